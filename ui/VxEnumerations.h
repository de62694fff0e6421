#pragma once

// Stored as plain ints: the canvas and the settings files read and write them as numbers.

// The kind of a widget; -1 until the widget's own initialisation sets it.
enum VxWidgetType : int {
  VX_WIDGET_NONE = -1,
  VX_WIDGET_LABEL = 0,
  VX_WIDGET_CANVAS = 1,
  VX_WIDGET_TOGGLE = 2,
  VX_WIDGET_BUTTON = 3,
  VX_WIDGET_NUMBERDIALER = 8,
  VX_WIDGET_IMAGE = 15,
  VX_WIDGET_TOGGLEMATRIX = 18,
  VX_WIDGET_ROTARYSLIDER = 21,
  VX_WIDGET_SPACER = 23,
  VX_WIDGET_SUPERCANVAS = 40,
};

// Where a placed widget goes relative to the reference widget.
enum VxWidgetPosition : int {
  VX_WIDGET_POSITION_DOWN = 0,
  VX_WIDGET_POSITION_UP = 1,
  VX_WIDGET_POSITION_LEFT = 2,
  VX_WIDGET_POSITION_RIGHT = 3,
};

enum VxWidgetAlignment : int {
  VX_ALIGN_LEFT = 0,
  VX_ALIGN_FREE = 1,  // keep the position computed from the reference widget
  VX_ALIGN_RIGHT = 2,
  VX_ALIGN_TOP = 3,
  VX_ALIGN_BOTTOM = 4,
  VX_ALIGN_CENTER = 5,  // horizontal
};

enum VxWidgetFontType : int {
  VX_FONT_LARGE = 0,
  VX_FONT_MEDIUM = 1,
  VX_FONT_SMALL = 2,
};

// Values of a widget's `state`.
enum VxWidgetState : int {
  VX_STATE_NORMAL = 0,
  VX_STATE_OVER = 1,
  VX_STATE_DOWN = 2,
};

// Bits of a widget's `triggerFlags`: when it raises its event.
enum VxTriggerFlag : int {
  VX_TRIGGER_ON_PRESS = 1,
  VX_TRIGGER_ON_DRAG = 2,
  VX_TRIGGER_ON_RELEASE = 4,
  VX_TRIGGER_ALL = 7,
};
