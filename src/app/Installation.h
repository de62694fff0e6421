#pragma once

#include <string>
#include <vector>

#include "platform/core/Events.h"
#include "src/app/CommandLine.h"
#include "src/performance/Performance.h"

class ofApp;

// An installation left to its visitors (--kiosk): the painting stays playable, and the grid cells in
// GRID mode, but the controls that change the piece ignore them unless --kiosk-allow opens one by
// its panel name (a matrix's name opens all its cells); the player's files (presets.xml,
// controllers.xml) are never written; and with --kiosk-reset the instrument goes back to the
// preset, mode and values the run started with after that long without a visitor's input.
//
// The application owns one and calls it at named points: `configure` before setup, `open` at the
// end of setup (closes the panel), `started` as the loading phase ends, `frame` every running
// frame. Without --kiosk it opens nothing, closes nothing and changes nothing.
class Installation {
 public:
  explicit Installation(ofApp& app) : app_(app) {}
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  void configure(const CommandLine& options);
  void open();
  void started(double seconds);
  void frame(double seconds);

  bool locked() const { return kiosk_; }
  // Whether presets.xml and controllers.xml may be written.
  bool writesPlayerFiles() const { return !kiosk_; }
  // Whether a visitor's press there reaches the panel: anywhere off the panel's controls, an open
  // control, or a grid cell in GRID mode.
  bool opensAt(float x, float y) const;
  // Whether the control of that name (a cell by its cell name) is open to visitors.
  bool opens(const std::string& control) const;

 private:
  void reset();

  ofApp& app_;
  bool kiosk_ = false;
  std::vector<std::string> allowed_;
  double resetSeconds_ = 0.0;  // 0: never
  bool started_ = false;
  PerformanceState start_;
  bool touched_ = false;    // input came since the start or the last reset
  bool inputSeen_ = false;  // input came since the last frame
  double lastInput_ = 0.0;
  std::vector<platform::ListenerId> listeners_;
};
