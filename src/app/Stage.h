#pragma once

#include "platform/window/Window.h"
#include "src/app/CommandLine.h"

// How the instrument meets its screen: the window it asks for (at 1280 x 800 unless the screen is
// smaller, full screen when asked) and what an installation closes to its visitors.
class Stage {
 public:
  void configure(const CommandLine& options);
  platform::WindowSettings windowSettings() const;

  // An installation runs unattended: no link opens a browser and no key of the program's own
  // (recording, sessions, learning, full screen) does anything, so a visitor can only play.
  bool linksOpen() const { return !kiosk_; }
  bool programKeysOpen() const { return !kiosk_; }

 private:
  bool kiosk_ = false;
  bool fullScreen_ = false;
  int monitor_ = -1;
};
