#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/Colour.h"
#include "ui/VxEnumerations.h"
#include "ui/VxRectangle.h"

namespace platform {
class TrueTypeFont;
class XmlSettings;
}  // namespace platform

// The polymorphic base of every widget and of the canvas. Geometry lives in `rect`, relative to the
// parent's rectangle once placed; `paddedRect` (relative to `rect`) takes in the visible embedded
// widgets and is what the placer lays widgets out by.
//
// Ownership: a widget owns its two rectangles. Its embedded widgets (captions, matrix cells) belong to
// the canvas once the widget has been added to one; until then the widget deletes them itself, so a
// widget that never reaches a canvas does not leak them.
//
// The fields are public: the canvas and composite widgets work on other widgets' fields directly.
// The five layer flags carry an "On" suffix because C++ cannot give a field and the layer's drawing
// operation the same name.
class VxWidget {
 public:
  VxWidget();
  virtual ~VxWidget();
  VxWidget(const VxWidget&) = delete;

  virtual VxWidget& operator=(const VxWidget& other);
  virtual void initRect(float x, float y, float w, float h);
  virtual void initPaddingRect();
  virtual void calculatePaddingRect();
  virtual void setup() {}
  virtual void update() {}
  virtual void draw();
  virtual void drawBack();
  virtual void drawOutline();
  virtual void drawOutlineHighlight();
  virtual void drawFill();
  virtual void drawFillHighlight();
  virtual void drawPadded();
  virtual void drawPaddedOutline();
  virtual void mouseMoved(int x, int y);
  virtual void mouseDragged(int x, int y, int button);
  virtual void mousePressed(int x, int y, int button);
  virtual void mouseReleased(int x, int y, int button);
  virtual void keyPressed(int key);
  virtual void keyReleased(int key);
  virtual void windowResized(int w, int h);
  virtual void setParent(VxWidget* p);
  virtual VxWidget* getParent() const;
  virtual void setName(const std::string& n);
  virtual std::string getName() const;
  virtual void setModal(bool m);
  virtual bool isModal() const;
  virtual void setVisible(bool v);
  virtual bool isVisible() const;
  virtual void toggleVisible();
  virtual void setEmbedded(bool e);
  virtual bool isEmbedded() const;
  virtual void setKind(VxWidgetType k);
  virtual VxWidgetType getKind() const;
  virtual bool isDraggable() const;
  virtual bool hasLabel() const;
  virtual void triggerEvent(VxWidget* widget);
  virtual void triggerSelf();
  virtual void stateChange() {}
  virtual bool isHit(float x, float y);
  virtual void addWidget(VxWidget* /*widget*/) {}
  virtual void removeWidget(VxWidget* /*widget*/) {}
  virtual void addEmbeddedWidget(VxWidget* widget);
  virtual void clearEmbeddedWidgets();
  virtual int getEmbeddedWidgetsSize() const;
  virtual void setState(int s);
  virtual void setFont(platform::TrueTypeFont* f);
  virtual void setPadding(float p);
  virtual float getPadding() const;
  virtual VxRectangle* getRect() const;
  virtual VxRectangle* getPaddingRect() const;
  virtual void setRectParent(VxRectangle* r);
  virtual void setDrawPadding(bool b);
  virtual bool getDrawPadding() const;
  virtual void setDrawPaddingOutline(bool b);
  virtual bool getDrawPaddingOutline() const;
  virtual void setDrawBack(bool b);
  virtual bool getDrawBack() const;
  virtual void setDrawOutline(bool b);
  virtual bool getDrawOutline() const;
  virtual void setDrawFill(bool b);
  virtual bool getDrawFill() const;
  virtual void setDrawFillHighLight(bool b);
  virtual bool getDrawFillHighLight() const;
  virtual void setDrawOutlineHighLight(bool b);
  virtual bool getDrawOutlineHighLight() const;
  virtual void setColorBack(const platform::Colour& c);
  virtual void setColorOutline(const platform::Colour& c);
  virtual void setColorOutlineHighlight(const platform::Colour& c);
  virtual void setColorFill(const platform::Colour& c);
  virtual void setColorFillHighlight(const platform::Colour& c);
  virtual void setColorPadded(const platform::Colour& c);
  virtual void setColorPaddedOutline(const platform::Colour& c);
  virtual void addModalWidget(VxWidget* widget);
  virtual void removeModalWidget(VxWidget* widget);
  virtual bool hasState() const;
  virtual bool getIsBindedToKey(int key) const;
  virtual void bindToKey(int key);
  virtual void unbindToKey(int key);
  virtual void unbindAllKeys();
  virtual void saveState(platform::XmlSettings* /*settings*/) {}
  virtual void loadState(platform::XmlSettings* /*settings*/) {}

  void setID(int i) { id = i; }
  int getID() const { return id; }
  const platform::Colour& getColorBack() const { return colorBack; }
  const platform::Colour& getColorFill() const { return colorFill; }
  // Entry i modulo the list length; only meaningful while the list is non-empty.
  VxWidget* getEmbeddedWidget(int i) const;
  // Drops one entry from the embedded list without deleting it.
  void removeEmbeddedWidget(VxWidget* widget);
  int getState() const { return state; }
  void setTriggerFlags(int flags) { triggerFlags = flags; }
  int getTriggerFlags() const { return triggerFlags; }

  VxWidget* parent = nullptr;
  VxRectangle* rect = nullptr;
  platform::TrueTypeFont* font = nullptr;
  std::string name = "base";
  VxWidgetType kind = VX_WIDGET_NONE;
  bool visible = true;
  int id = -1;
  bool hit = false;
  int state = VX_STATE_NORMAL;
  int triggerFlags = VX_TRIGGER_ALL;
  bool embedded = false;
  bool modal = false;
  bool drawBackOn = true;
  bool drawOutlineOn = false;
  bool drawOutlineHighlightOn = false;
  bool drawFillOn = false;
  bool drawFillHighlightOn = false;
  platform::Colour colorBack{0, 0, 0, 100};
  platform::Colour colorOutline{255, 255, 255, 100};
  platform::Colour colorOutlineHighlight{255, 255, 255, 200};
  platform::Colour colorFill{255, 255, 255, 200};
  platform::Colour colorFillHighlight{255, 255, 255, 255};
  float padding = 2.0f;
  VxRectangle* paddedRect = nullptr;
  bool drawPadding = false;
  bool drawPaddingOutline = false;
  platform::Colour colorPadded{0, 0, 0, 100};
  platform::Colour colorPaddedOutline{255, 255, 255, 200};
  std::vector<VxWidget*> embeddedWidgets;
  bool keyHit = false;
  std::map<int, bool> boundKeys;
  // Set by the canvas that holds the widget; from then on the canvas deletes its embedded widgets.
  bool canvasOwned = false;
};
