/*
 * Owns a set of widgets and stands between them and the window: it subscribes to the core events,
 * hands input and drawing on to the widgets, and announces their events through widgetEvent.
 * Adding a widget adopts its embedded widgets first, then files it in the draw and input list and
 * the name index; widgets with state also join the list that settings files are built from.
 * Removal has to purge those lists, the modal map and the placement history before the delete.
 * Placement calls position a newcomer against the last entry of that history, so the order of
 * calls shapes the layout.
 */
#include "ui/VxCanvas.h"

#include <algorithm>

#include "platform/files/XmlSettings.h"
#include "platform/window/Graphics.h"
#include "platform/window/TrueTypeFont.h"
#include "ui/VxLabel.h"

namespace {

// Drops every occurrence and keeps the order of the rest. The placement history can hold a widget
// more than once, since placing it again with reAdd appends it again.
void eraseFrom(std::vector<VxWidget*>& list, const VxWidget* widget) {
  list.erase(std::remove(list.begin(), list.end(), widget), list.end());
}

}  // namespace

VxCanvas::VxCanvas(const VxRectangle& r, VxCanvas* sharedResources) {
  init(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height),
       sharedResources);
}

void VxCanvas::init(int x, int y, int w, int h, VxCanvas* sharedCanvas) {
  initRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  name = "VX_WIDGET_CANVAS";
  kind = VX_WIDGET_CANVAS;
  sharesResources = sharedCanvas != nullptr;
  // Only the pointers are copied, so the lending canvas must outlive this one's use of them. If
  // the lender loads another face, it does so into the same font objects.
  if (sharesResources) {
    largeFont = sharedCanvas->largeFont;
    mediumFont = sharedCanvas->mediumFont;
    smallFont = sharedCanvas->smallFont;
  } else {
    // Creates the three font objects even if loading fails, so the font pointers are set either
    // way.
    setFont(fontName, true, true, false, 0.0f, 150);
  }
  font = mediumFont;
  eventArgs = new VxEventArgs(this);
  if (!enabled) {
    enabled = true;
    visible = true;
    EnableCallbacks();
  }
}

VxCanvas::~VxCanvas() {
  if (enabled) {
    enabled = false;
    visible = false;
  }
  // The subscribed handlers capture `this`, so they have to be gone before the members are torn
  // down. The call returns at once if the canvas was already hidden and unsubscribed.
  DisableCallbacks();
  delete eventArgs;
  if (!sharesResources) {
    delete largeFont;
    delete mediumFont;
    delete smallFont;
  }
  // Embedded widgets have entries of their own here, so one flat pass reaches them too.
  for (VxWidget* w : widgets) delete w;
  widgets.clear();
}

bool VxCanvas::setFont(const std::string& file, bool antialiased, bool fullCharacterSet, bool makeContours,
                       float simplifyAmount, int dpi) {
  if (sharesResources) {
    // Borrowed fonts belong to the other canvas: load our own instead of reloading theirs.
    largeFont = mediumFont = smallFont = nullptr;
    sharesResources = false;
  }
  bool ok = true;
  const int sizes[3] = {10, 8, 6};
  platform::TrueTypeFont** slots[3] = {&largeFont, &mediumFont, &smallFont};
  for (int i = 0; i < 3; ++i) {
    // An existing object is loaded again in place, which keeps pointers already handed to labels
    // or borrowing canvases valid.
    if (!*slots[i]) *slots[i] = new platform::TrueTypeFont();
    // The load stands to the left of `&& ok` so that one failure does not skip the remaining
    // sizes. The result is true only if the three loads succeed.
    ok =
        (*slots[i])->load(file, sizes[i], antialiased, fullCharacterSet, makeContours, simplifyAmount, dpi) &&
        ok;
  }
  font = mediumFont;
  if (ok) fontName = file;
  return ok;
}

// Adding.

bool VxCanvas::holds(const VxWidget* widget) const {
  return std::find(widgets.begin(), widgets.end(), widget) != widgets.end();
}

// Takes ownership of the widget and gives it the canvas's padding, fonts and colours. It does not
// choose a position; the placement methods do that afterwards.
void VxCanvas::addWidget(VxWidget* widget) {
  // Adding a widget twice would make the canvas delete it twice.
  if (!widget || widget == this || holds(widget)) return;
  // Done before the recursion below, so an owner is saved ahead of its embedded widgets, while in
  // `widgets` it comes after them.
  if (widget->hasState()) widgetsWithState.push_back(widget);
  widget->setPadding(padding);
  // The recursive call ends by making the canvas the parent, so the real owner and its rect must
  // be set after it returns. From then on the embedded widget's position is relative to its owner.
  for (VxWidget* e : widget->embeddedWidgets) {
    addWidget(e);
    e->setParent(widget);
    e->setRectParent(widget->getRect());
  }
  if (widget->getKind() == VX_WIDGET_LABEL) {
    if (auto* label = dynamic_cast<VxLabel*>(widget)) {
      switch (label->getSize()) {
        case VX_FONT_LARGE:
          label->setFont(largeFont);
          break;
        case VX_FONT_MEDIUM:
          label->setFont(mediumFont);
          break;
        case VX_FONT_SMALL:
          label->setFont(smallFont);
          break;
        default:
          break;
      }
    }
  }
  // These calls replace the look the widget had before, so colours meant for one widget must be
  // set after it has been added.
  widget->setDrawPaddingOutline(widgetPaddingOutlineDrawn);
  widget->setDrawPadding(widgetPaddingDrawn);
  widget->setColorBack(colorBack);
  widget->setColorOutline(colorOutline);
  widget->setColorOutlineHighlight(colorOutlineHighlight);
  widget->setColorFill(colorFill);
  widget->setColorFillHighlight(colorFillHighlight);
  widget->setColorPadded(colorPadded);
  widget->setColorPaddedOutline(colorPaddedOutline);
  widget->setParent(this);
  widget->setRectParent(rect);
  pushWidget(widget);
}

// The name index takes the name the widget has at this moment and accepts duplicates; the rising
// id tells widgets with equal names apart.
void VxCanvas::pushWidget(VxWidget* widget, bool addToFront) {
  widget->setID(nextId++);
  // Records that deletion is now the canvas's job, as opposed to a container that was never added
  // and frees its own cells.
  widget->canvasOwned = true;
  if (addToFront) {
    widgets.insert(widgets.begin(), widget);
  } else {
    widgets.push_back(widget);
  }
  widgetsByName.insert({widget->getName(), widget});
}

// Places the widget beside the last one in the history, then applies the alignment. With reAdd the
// widget is only moved and not adopted, so it should already be on the canvas.
VxWidget* VxCanvas::addWidgetPosition(VxWidget* widget, int position, int alignment, bool reAdd) {
  if (!widget) return nullptr;
  if (!reAdd) addWidget(widget);
  VxRectangle* r = widget->getRect();
  if (!r) return widget;
  // Neighbours are measured in window coordinates but positions are stored relative to the canvas,
  // hence the subtraction of the canvas origin below.
  const float cx = rect->getX(true);
  const float cy = rect->getY(true);
  if (!placementHistory.empty()) {
    const VxWidget* last = placementHistory.back();
    const VxRectangle* lp = last->getPaddingRect();
    const VxRectangle* lr = last->getRect();
    const VxRectangle* wp = widget->getPaddingRect();
    switch (position) {
      case VX_WIDGET_POSITION_DOWN:
        // With the canvas at y 50, the last padded box at y 60 with height 29 and a spacing of 2,
        // the new y is 60 + 29 - 50 + 2 = 41.
        r->setY(lp->getY(true) + lp->height - cy + widgetSpacing);
        break;
      case VX_WIDGET_POSITION_UP:
        // A rect is placed by its top left corner, so going up or left has to subtract the
        // newcomer's own padded size.
        r->setY(lp->getY(true) - wp->height - cy);
        break;
      case VX_WIDGET_POSITION_LEFT:
        r->setX(lp->getX(true) - wp->width - cx);
        r->setY(lr->getY(true) - cy);
        break;
      case VX_WIDGET_POSITION_RIGHT:
        r->setX(lp->getX(true) + lp->width - cx + widgetSpacing);
        // Sideways placement lines up with the neighbour's own top edge, not with the top of its
        // padding.
        r->setY(lr->getY(true) - cy);
        break;
      default:
        break;
    }
  } else {
    // The first widget has no neighbour and starts one spacing from the top. For up and down, x is
    // left to the alignment.
    r->setY(widgetSpacing);
    if (position == VX_WIDGET_POSITION_LEFT || position == VX_WIDGET_POSITION_RIGHT) r->setX(widgetSpacing);
  }
  // Alignment runs last and overrides the position: VX_ALIGN_LEFT resets x even after a placement
  // to the right, so sideways rows need VX_ALIGN_FREE to keep their x. On a canvas 445 wide, a
  // widget 214 wide with a spacing of 2 gets x 229 when aligned right and 115.5 when centred.
  switch (alignment) {
    case VX_ALIGN_LEFT:
      r->setX(widgetSpacing);
      break;
    case VX_ALIGN_FREE:
      break;
    case VX_ALIGN_RIGHT:
      r->setX(rect->width - r->width - widgetSpacing);
      break;
    case VX_ALIGN_TOP:
      r->setY(widgetSpacing);
      break;
    case VX_ALIGN_BOTTOM:
      r->setY(rect->height - r->height - widgetSpacing);
      break;
    case VX_ALIGN_CENTER:
      r->setX((rect->width - r->width) * 0.5f);
      break;
    default:
      break;
  }
  // A zero-sized widget cannot serve as a reference for the next one.
  if (!(r->width == 0.0f && r->height == 0.0f)) placementHistory.push_back(widget);
  return widget;
}

VxWidget* VxCanvas::addWidgetDown(VxWidget* widget, int alignment, bool reAdd) {
  return addWidgetPosition(widget, VX_WIDGET_POSITION_DOWN, alignment, reAdd);
}

VxWidget* VxCanvas::addWidgetUp(VxWidget* widget, int alignment, bool reAdd) {
  return addWidgetPosition(widget, VX_WIDGET_POSITION_UP, alignment, reAdd);
}

VxWidget* VxCanvas::addWidgetLeft(VxWidget* widget, int alignment, bool reAdd) {
  return addWidgetPosition(widget, VX_WIDGET_POSITION_LEFT, alignment, reAdd);
}

VxWidget* VxCanvas::addWidgetRight(VxWidget* widget, int alignment, bool reAdd) {
  return addWidgetPosition(widget, VX_WIDGET_POSITION_RIGHT, alignment, reAdd);
}

VxWidget* VxCanvas::addWidgetSouthOf(VxWidget* widget, const std::string& referenceName, bool reAdd) {
  return addWidgetBeside(widget, referenceName, reAdd, true);
}

VxWidget* VxCanvas::addWidgetEastOf(VxWidget* widget, const std::string& referenceName, bool reAdd) {
  return addWidgetBeside(widget, referenceName, reAdd, false);
}

// Places the widget next to a named one instead of the last one. If the name is unknown, only y is
// set, to one spacing from the top, and x stays as it was.
VxWidget* VxCanvas::addWidgetBeside(VxWidget* widget, const std::string& referenceName, bool reAdd,
                                    bool south) {
  if (!widget) return nullptr;
  if (!reAdd) addWidget(widget);
  VxRectangle* r = widget->getRect();
  if (!r) return widget;
  const VxWidget* ref = getWidget(referenceName);
  if (ref) {
    // Past the reference's padding on the side it is placed, in line with its own edge on the other.
    const VxRectangle* p = ref->getPaddingRect();
    const VxRectangle* q = ref->getRect();
    if (south) {
      r->setY(p->getY(true) + p->height - rect->getY(true) + widgetSpacing);
      r->setX(q->getX(true) - rect->getX(true));
    } else {
      r->setY(q->getY(true) - rect->getY(true));
      r->setX(p->getX(true) - rect->getX(true) + p->width + widgetSpacing);
    }
  } else {
    r->setY(widgetSpacing);
  }
  // Becomes the new reference, so a following addWidgetDown continues below this widget.
  placementHistory.push_back(widget);
  return widget;
}

// An id that matches none of the widgets with this name falls back to the first of them, so a
// non-null result does not prove that the id was found. An id of -1 skips the id search.
VxWidget* VxCanvas::getWidget(const std::string& widgetName, int widgetId) const {
  const auto range = widgetsByName.equal_range(widgetName);
  if (range.first == range.second) return nullptr;
  if (widgetId != -1) {
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second->getID() == widgetId) return it->second;
    }
  }
  return range.first->second;
}

// Removal.

void VxCanvas::removeWidget(VxWidget* widget) {
  // The search compares addresses only, so a pointer the canvas does not hold is ignored without
  // being read.
  if (!widget || !holds(widget)) return;
  // An embedded widget goes only together with its owner, which would otherwise keep a pointer to
  // a deleted child.
  if (widget->isEmbedded() && holds(widget->getParent())) return;
  dropAndDelete(widget);
}

void VxCanvas::dropAndDelete(VxWidget* widget) {
  // Walks a copy so that tearing down a child cannot disturb the loop.
  const std::vector<VxWidget*> embeddedCopy = widget->embeddedWidgets;
  for (VxWidget* e : embeddedCopy) {
    if (holds(e)) dropAndDelete(e);
  }
  // Leaves no pointers to the deleted children in the widget for the rest of its teardown.
  widget->clearEmbeddedWidgets();
  if (widget->isModal()) {
    auto it = modalWidgets.find(widget->getName());
    // The map holds one widget per name, and another with the same name may have taken the entry;
    // that one has to stay.
    if (it != modalWidgets.end() && it->second == widget) modalWidgets.erase(it);
  }
  // Searches by pointer rather than by name, so other widgets with the same name keep their
  // entries.
  for (auto it = widgetsByName.begin(); it != widgetsByName.end();) {
    it = it->second == widget ? widgetsByName.erase(it) : std::next(it);
  }
  eraseFrom(widgetsWithState, widget);
  eraseFrom(widgets, widget);
  // The widget placed before it may become the last entry again, and the next placement then
  // refers to that one.
  eraseFrom(placementHistory, widget);
  delete widget;
}

void VxCanvas::removeWidgets() {
  for (VxWidget* w : widgets) delete w;
  clearWidgets();
}

// Forgets the widgets without deleting them. Called on its own, it leaves freeing them to the
// caller.
void VxCanvas::clearWidgets() {
  widgetsByName.clear();
  widgets.clear();
  modalWidgets.clear();
  widgetsWithState.clear();
  placementHistory.clear();
}

// A modal widget also gets moves and presses outside the canvas rect while it is visible. A second
// one with the same name replaces the first.
void VxCanvas::addModalWidget(VxWidget* widget) {
  if (widget) modalWidgets[widget->getName()] = widget;
}

void VxCanvas::removeModalWidget(VxWidget* widget) {
  if (!widget) return;
  auto it = modalWidgets.find(widget->getName());
  if (it != modalWidgets.end() && it->second == widget) modalWidgets.erase(it);
}

// Events and visibility.

void VxCanvas::triggerEvent(VxWidget* widget) {
  // eventArgs is shared by nested notifications: a listener that raises another event from inside
  // its handler must still see its own widget afterwards.
  VxWidget* previous = eventArgs->widget;
  eventArgs->widget = widget;
  widgetEvent.notify(*eventArgs);
  eventArgs->widget = previous;
}

// Showing and hiding also subscribe to and unsubscribe from the core events, so a hidden canvas
// gets no updates, drawing or input. If the canvas is already in the wanted state, the
// subscriptions are left alone.
void VxCanvas::setVisible(bool v) {
  if (v && !enabled) {
    enabled = true;
    visible = true;
    EnableCallbacks();
  } else if (!v && enabled) {
    enabled = false;
    visible = false;
    DisableCallbacks();
  } else {
    visible = v;
  }
}

void VxCanvas::toggleVisible() {
  setVisible(!enabled);
}

void VxCanvas::EnableCallbacks() {
  // A second subscription would deliver each event twice, and a button press would then flip its
  // value and flip it straight back.
  if (subscribed_) return;
  platform::CoreEvents& ev = platform::events();
  const int p = platform::kPriorityPanel;
  subscriptions_.update = ev.update.add([this](platform::NoArgs& a) { onUpdate(a); }, p);
  subscriptions_.draw = ev.draw.add([this](platform::NoArgs& a) { onDraw(a); }, p);
  subscriptions_.exit = ev.exit.add([this](platform::NoArgs& a) { onExit(a); }, p);
  subscriptions_.released =
      ev.mouseReleased.add([this](platform::MouseEventArgs& e) { onMouseReleased(e); }, p);
  subscriptions_.pressed = ev.mousePressed.add([this](platform::MouseEventArgs& e) { onMousePressed(e); }, p);
  subscriptions_.moved = ev.mouseMoved.add([this](platform::MouseEventArgs& e) { onMouseMoved(e); }, p);
  subscriptions_.dragged = ev.mouseDragged.add([this](platform::MouseEventArgs& e) { onMouseDragged(e); }, p);
  subscriptions_.resized =
      ev.windowResized.add([this](platform::ResizeEventArgs& e) { onWindowResized(e); }, p);
  subscriptions_.keyPressed = ev.keyPressed.add([this](platform::KeyEventArgs& e) { onKeyPressed(e); }, p);
  subscriptions_.keyReleased = ev.keyReleased.add([this](platform::KeyEventArgs& e) { onKeyReleased(e); }, p);
  subscribed_ = true;
}

// Each stored handle goes back to the event that issued it, so a new subscription needs its
// matching line here as well.
void VxCanvas::DisableCallbacks() {
  if (!subscribed_) return;
  platform::CoreEvents& ev = platform::events();
  ev.update.remove(subscriptions_.update);
  ev.draw.remove(subscriptions_.draw);
  ev.exit.remove(subscriptions_.exit);
  ev.mouseReleased.remove(subscriptions_.released);
  ev.mousePressed.remove(subscriptions_.pressed);
  ev.mouseMoved.remove(subscriptions_.moved);
  ev.mouseDragged.remove(subscriptions_.dragged);
  ev.windowResized.remove(subscriptions_.resized);
  ev.keyPressed.remove(subscriptions_.keyPressed);
  ev.keyReleased.remove(subscriptions_.keyReleased);
  subscribed_ = false;
}

// Input routing. Indexes rather than iterators: a handler may add or remove widgets.

void VxCanvas::update() {
  if (!visible) return;
  // Hidden widgets are updated too; only the canvas's own visibility stops the updates.
  for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->update();
}

namespace {

// Returns a snapshot, so a handler that opens or closes a modal widget does not change the map
// being walked.
std::vector<VxWidget*> visibleModal(const std::map<std::string, VxWidget*>& modal) {
  std::vector<VxWidget*> out;
  for (const auto& entry : modal) {
    if (entry.second->isVisible()) out.push_back(entry.second);
  }
  return out;
}

}  // namespace

void VxCanvas::mouseMoved(int x, int y) {
  // Outside the canvas only open modal widgets hear of the pointer, since they may reach past the
  // border.
  if (rect->inside(static_cast<float>(x), static_cast<float>(y))) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      if (widgets[i]->isVisible()) widgets[i]->mouseMoved(x, y);
    }
  } else {
    for (VxWidget* w : visibleModal(modalWidgets)) w->mouseMoved(x, y);
  }
}

void VxCanvas::mousePressed(int x, int y, int button) {
  if (rect->inside(static_cast<float>(x), static_cast<float>(y))) {
    // The size is read again on every turn, so a widget that a handler appends still gets this
    // same press.
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      if (widgets[i]->isVisible()) widgets[i]->mousePressed(x, y, button);
    }
  } else {
    for (VxWidget* w : visibleModal(modalWidgets)) w->mousePressed(x, y, button);
  }
}

// Drags and releases reach every widget wherever the pointer is, so a press that leaves the canvas
// still ends at the widget that started it.
void VxCanvas::mouseDragged(int x, int y, int button) {
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i]->isVisible()) widgets[i]->mouseDragged(x, y, button);
  }
}

void VxCanvas::mouseReleased(int x, int y, int button) {
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i]->isVisible()) widgets[i]->mouseReleased(x, y, button);
  }
}

void VxCanvas::keyPressed(int key) {
  // Unlike pointer input, keys reach hidden widgets as well, so a key binding works while its
  // widget is not shown.
  for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->keyPressed(key);
}

void VxCanvas::keyReleased(int key) {
  for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->keyReleased(key);
}

void VxCanvas::windowResized(int w, int h) {
  for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->windowResized(w, h);
}

void VxCanvas::exit() {}

// Open modal widgets extend the hit area past the canvas's own rect.
bool VxCanvas::isHit(int x, int y) {
  if (enabled && rect->inside(static_cast<float>(x), static_cast<float>(y))) return true;
  for (VxWidget* w : visibleModal(modalWidgets)) {
    if (w->isHit(static_cast<float>(x), static_cast<float>(y))) return true;
  }
  return false;
}

// Drawing.

void VxCanvas::draw() {
  // Paired with popStyle at the end, so colours and line settings made while drawing do not leak
  // into whatever is drawn next.
  platform::pushStyle();
  platform::enableAlphaBlending();
  platform::setLineWidth(1.0f);
  drawPadded();
  drawPaddedOutline();
  drawBack();
  drawFill();
  drawFillHighlight();
  drawOutline();
  drawOutlineHighlight();
  // Last added first, so earlier widgets (a caption before its owner) end up on top. Widgets that
  // reach or cross the border are left out unless modal.
  for (std::size_t i = widgets.size(); i-- > 0;) {
    VxWidget* w = widgets[i];
    if (!w->isVisible()) continue;
    if (w->isModal() || (w->getRect() && w->getRect()->rInside(*rect))) w->draw();
  }
  platform::popStyle();
}

void VxCanvas::stateChange() {
  switch (state) {
    case VX_STATE_OVER:
      drawFillHighlightOn = false;
      drawOutlineHighlightOn = highlightOutlineOnOver;
      break;
    case VX_STATE_DOWN:
      drawFillHighlightOn = highlightFillOnDown;
      drawOutlineHighlightOn = false;
      break;
    default:
      drawFillHighlightOn = false;
      drawOutlineHighlightOn = false;
      break;
  }
}

void VxCanvas::setDrawWidgetPadding(bool b) {
  for (VxWidget* w : widgets) w->setDrawPadding(b);
  // Remembered so that addWidget can give widgets added later the same setting.
  widgetPaddingDrawn = b;
}

// Geometry.

void VxCanvas::setPosition(int x, int y) {
  // Widget rects have this one as their parent, so they move with the canvas and keep their
  // relative positions.
  rect->setX(static_cast<float>(x));
  rect->setY(static_cast<float>(y));
}

void VxCanvas::setDimensions(float w, float h) {
  rect->setWidth(w);
  rect->setHeight(h);
  // The padding counts on both sides: a width of 200 with a padding of 2 gives a padded width of
  // 204.
  paddedRect->setWidth(w + padding * 2.0f);
  paddedRect->setHeight(h + padding * 2.0f);
}

void VxCanvas::setWidth(float w) {
  setDimensions(w, rect->height);
}
void VxCanvas::setHeight(float h) {
  setDimensions(rect->width, h);
}

// Shrinks or grows the canvas to the furthest right and bottom extents of its visible widgets.
// With none visible, the size becomes 0 by 0.
void VxCanvas::autoSizeToFitWidgets() {
  float w = 0.0f;
  float h = 0.0f;
  const float cx = rect->getX(true);
  const float cy = rect->getY(true);
  for (VxWidget* widget : widgets) {
    if (!widget->isVisible()) continue;
    const VxRectangle* r = widget->getRect();
    const VxRectangle* p = widget->getPaddingRect();
    if (!r || !p) continue;
    // Adds the padded width to the unpadded left edge, which leaves a margin on the far side: an
    // edge at 822 and a padded width of 218 on a canvas at 820 give 220, where the padded box
    // itself ends at 218.
    const float a = r->getX(true) + p->width - cx;
    const float b = p->getX(true) + p->width - cx;
    if (a > w) {
      w = a;
    } else if (b > w) {
      w = b;
    }
    const float c = r->getY(true) + p->height - cy;
    const float d = p->getY(true) + p->height - cy;
    if (c > h) {
      h = c;
    } else if (d > h) {
      h = d;
    }
  }
  setDimensions(w, h);
}

void VxCanvas::alignWidgetsVertically(VxWidget* a, VxWidget* b) {
  if (!a || !b || !a->getRect() || !b->getRect()) return;
  // Centres a vertically on b, keeping a's parent frame.
  VxRectangle* ra = a->getRect();
  const VxRectangle* rb = b->getRect();
  // Absolute minus relative y gives the top of a's parent: 80 - 30 = 50. With b at 100 and 40 high
  // and a 20 high, a's new relative y is 100 + 10 - 50 = 60.
  const float frameTop = ra->getY(true) - ra->y;
  ra->setY(rb->getY(true) + (rb->height - ra->height) * 0.5f - frameTop);
}

// Moves the widgets as one block and keeps their distances. The extents start from 0, so space
// between the canvas edge and the first widget counts as part of the block.
void VxCanvas::centerWidgetsOnCanvas(bool horizontal, bool vertical) {
  float minX = 0.0f;
  float minY = 0.0f;
  float maxX = 0.0f;
  float maxY = 0.0f;
  for (VxWidget* w : widgets) {
    const VxRectangle* r = w->getRect();
    if (!r) continue;
    minX = std::min(minX, r->x);
    minY = std::min(minY, r->y);
    maxX = std::max(maxX, r->x + r->width);
    maxY = std::max(maxY, r->y + r->height);
  }
  for (VxWidget* w : widgets) {
    VxRectangle* r = w->getRect();
    // Embedded widgets are positioned relative to their owner and move along with it; shifting
    // them too would move them twice.
    if (!r || !w->isVisible() || w->isEmbedded()) continue;
    // With a half width of 200, a block reaching from 0 to 100 and a padding of 2, the shift is
    // 200 - 50 - 2 = 148.
    if (horizontal) r->setX(r->x + rect->halfWidth - (maxX - minX) * 0.5f - padding);
    if (vertical) r->setY(r->y + rect->halfHeight - (maxY - minY) * 0.5f - padding);
  }
}

void VxCanvas::centerWidgetsHorizontallyOnCanvas() {
  centerWidgetsOnCanvas(true, false);
}
void VxCanvas::centerWidgetsVerticallyOnCanvas() {
  centerWidgetsOnCanvas(false, true);
}
void VxCanvas::centerWidgets() {
  centerWidgetsOnCanvas(true, true);
}

// Settings files.

void VxCanvas::writeWidgetStates(platform::XmlSettings& settings) {
  for (VxWidget* w : widgetsWithState) {
    const int index = settings.addTag("Widget");
    // The index picks the tag just added among those of the same name. Each push needs its pop, or
    // the next widget would be nested inside this one.
    settings.pushTag("Widget", index);
    settings.addValue("Kind", static_cast<int>(w->getKind()));
    settings.addValue("Name", w->getName());
    w->saveState(&settings);
    settings.popTag();
  }
}

void VxCanvas::readWidgetStates(platform::XmlSettings& settings) {
  const int count = settings.getNumTags("Widget");
  for (int i = 0; i < count; ++i) {
    settings.pushTag("Widget", i);
    // Entries are matched by name, not by order, so widgets with state need unique names. An entry
    // whose name is not on the canvas is skipped, and a widget the file does not mention keeps its
    // state.
    VxWidget* w = getWidget(settings.getValue("Name", "NULL"));
    if (w && w->hasState()) {
      w->loadState(&settings);
      // Raised after loadState, so listeners find the loaded state in place.
      if (triggerOnLoad) triggerEvent(w);
    }
    settings.popTag();
  }
}

bool VxCanvas::saveSettings(const std::string& file) {
  platform::XmlSettings settings;
  writeWidgetStates(settings);
  return settings.saveFile(file);
}

bool VxCanvas::loadSettings(const std::string& file) {
  platform::XmlSettings settings;
  const bool loaded = settings.loadFile(file);
  readWidgetStates(settings);
  // Tells whether the file was loaded, not whether a widget took a state from it.
  return loaded;
}
