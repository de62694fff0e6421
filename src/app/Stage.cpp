#include "src/app/Stage.h"

#include "src/instrument/InstrumentSizes.h"

void Stage::configure(const CommandLine& options) {
  kiosk_ = options.kiosk;
  fullScreen_ = options.fullScreen || options.kiosk;
  monitor_ = options.monitor;
}

platform::WindowSettings Stage::windowSettings() const {
  platform::WindowSettings settings;
  settings.width = kWindowWidth;
  settings.height = kWindowHeight;
  // Any size the player gives it shows the whole instrument, scaled.
  settings.resizable = true;
  // As the desktop entry's StartupWMClass says, so a dock matches the window to its menu entry.
  settings.className = "vireplex";
  settings.iconFile = "vireplex-icon.png";
  settings.fullScreen = fullScreen_;
  settings.monitor = monitor_;
  settings.fullScreenKeys = !kiosk_;
  settings.pointerHidden = kiosk_;
  return settings;
}
