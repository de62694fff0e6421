#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/Events.h"
#include "ui/VxAppCBGlue.h"
#include "ui/VxEventArgs.h"
#include "ui/VxWidget.h"

namespace platform {
class TrueTypeFont;
}

// The container that owns, places, draws and feeds widgets and delivers their events to listeners of
// `widgetEvent`. While visible it is subscribed to the window's events at kPriorityPanel, after the
// application's own handlers; a hidden canvas receives nothing at all.
//
// Ownership: every widget in `widgets` (embedded ones included: adding a widget adds its embedded
// widgets first), the three fonts unless borrowed from another canvas, and `eventArgs`.
class VxCanvas : public VxWidget, public VxAppCBGlue {
 public:
  // Fonts are loaded from fontName ("Courier.ttf") unless borrowed from `sharedResources`.
  explicit VxCanvas(const VxRectangle& r, VxCanvas* sharedResources = nullptr);
  ~VxCanvas() override;

  // Widget slots.
  void update() override;
  void draw() override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void windowResized(int w, int h) override;
  void setVisible(bool v) override;
  void toggleVisible() override;
  void triggerEvent(VxWidget* widget) override;
  void stateChange() override;
  void addWidget(VxWidget* widget) override;
  // Removes and deletes the widget with its embedded widgets. A widget the canvas does not hold, or
  // an embedded widget whose owner it still holds, is left alone (it goes with its owner).
  void removeWidget(VxWidget* widget) override;
  void addModalWidget(VxWidget* widget) override;
  void removeModalWidget(VxWidget* widget) override;

  // Canvas slots.
  virtual bool saveSettings(const std::string& file);
  virtual bool loadSettings(const std::string& file);
  void exit() override;
  using VxWidget::isHit;
  virtual bool isHit(int x, int y);
  virtual void autoSizeToFitWidgets();
  virtual void alignWidgetsVertically(VxWidget* a, VxWidget* b);
  virtual void centerWidgetsOnCanvas(bool horizontal = true, bool vertical = true);
  virtual void centerWidgetsHorizontallyOnCanvas();
  virtual void centerWidgetsVerticallyOnCanvas();
  virtual void centerWidgets();
  virtual void removeWidgets();
  // Forgets every widget without deleting it.
  virtual void clearWidgets();
  virtual void setPosition(int x, int y);
  virtual void setHeight(float h);
  virtual void setWidth(float w);
  virtual void setDimensions(float w, float h);

  // Loads the large (10), medium (8) and small (6) fonts. The font objects are reloaded in place, so
  // widgets that hold them stay valid. True when all three loaded; only then is fontName replaced.
  using VxWidget::setFont;
  bool setFont(const std::string& file, bool antialiased = true, bool fullCharacterSet = true,
               bool makeContours = false, float simplifyAmount = 0.0f, int dpi = 150);
  platform::TrueTypeFont* getFontLarge() const { return largeFont; }
  platform::TrueTypeFont* getFontMedium() const { return mediumFont; }
  platform::TrueTypeFont* getFontSmall() const { return smallFont; }

  // Placement. Coordinates written are relative to the canvas rectangle; the reference is the last
  // placed widget (position) or the first widget of the given name (South-of, East-of).
  VxWidget* addWidgetPosition(VxWidget* widget, int position, int alignment = VX_ALIGN_LEFT,
                              bool reAdd = false);
  VxWidget* addWidgetDown(VxWidget* widget, int alignment = VX_ALIGN_LEFT, bool reAdd = false);
  VxWidget* addWidgetUp(VxWidget* widget, int alignment = VX_ALIGN_LEFT, bool reAdd = false);
  VxWidget* addWidgetLeft(VxWidget* widget, int alignment = VX_ALIGN_FREE, bool reAdd = false);
  VxWidget* addWidgetRight(VxWidget* widget, int alignment = VX_ALIGN_FREE, bool reAdd = false);
  VxWidget* addWidgetSouthOf(VxWidget* widget, const std::string& referenceName, bool reAdd = false);
  VxWidget* addWidgetEastOf(VxWidget* widget, const std::string& referenceName, bool reAdd = false);
  void resetPlacer() { placementHistory.clear(); }

  // The first-added widget of that name; with an id, the one of that name with that id if any.
  VxWidget* getWidget(const std::string& name, int id = -1) const;
  const std::vector<VxWidget*>& getWidgets() const { return widgets; }

  // Subscribes to (or leaves) the window's update, draw, exit, pointer, resize and key events.
  void EnableCallbacks();
  void DisableCallbacks();
  bool isEnabled() const { return enabled; }

  void setDrawWidgetPadding(bool b);
  static constexpr float kDefaultWidgetSpacing = 4.0f;
  void setWidgetSpacing(float s) { widgetSpacing = s; }
  float getWidgetSpacing() const { return widgetSpacing; }

  platform::Event<VxEventArgs> widgetEvent;
  platform::TrueTypeFont* largeFont = nullptr;
  platform::TrueTypeFont* mediumFont = nullptr;
  platform::TrueTypeFont* smallFont = nullptr;
  VxEventArgs* eventArgs = nullptr;
  bool sharesResources = false;
  std::multimap<std::string, VxWidget*> widgetsByName;
  std::vector<VxWidget*> widgets;
  std::map<std::string, VxWidget*> modalWidgets;
  std::vector<VxWidget*> widgetsWithState;
  std::vector<VxWidget*> placementHistory;
  bool highlightOutlineOnOver = false;
  bool highlightFillOnDown = false;
  bool enabled = false;
  bool triggerOnLoad = true;
  int nextId = 0;
  float widgetSpacing = kDefaultWidgetSpacing;
  std::string fontName = "Courier.ttf";
  int defaultPosition = VX_WIDGET_POSITION_DOWN;
  int defaultAlignment = VX_ALIGN_LEFT;
  bool widgetPaddingDrawn = false;
  bool widgetPaddingOutlineDrawn = false;

 protected:
  // The widget part of a settings file, shared with the super canvas, which adds its own element.
  void writeWidgetStates(platform::XmlSettings& settings);
  void readWidgetStates(platform::XmlSettings& settings);

  void init(int x, int y, int w, int h, VxCanvas* sharedCanvas);
  void pushWidget(VxWidget* widget, bool addToFront = false);
  bool holds(const VxWidget* widget) const;
  // Drops the widget and its embedded widgets from every list and deletes them.
  void dropAndDelete(VxWidget* widget);

 private:
  VxWidget* addWidgetBeside(VxWidget* widget, const std::string& referenceName, bool reAdd, bool south);
  struct Subscriptions {
    platform::ListenerId update, draw, exit, released, pressed, moved, dragged, resized, keyPressed,
        keyReleased;
  };
  Subscriptions subscriptions_{};
  bool subscribed_ = false;
};
