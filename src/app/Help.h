#pragma once

#include <string>
#include <vector>

#include "platform/core/Events.h"

class ofApp;

// What the player can do, on a key: F1 or ? shows it over the instrument until pressed again or
// Escape. A first start of an installed program (no configuration folder yet) says so in one line
// for kHintSeconds once the instrument appears. The application owns one: `configure` at setup,
// `appeared` as the loading phase ends, `keyPressed` among the program's keys; it draws itself after the
// panel.
class Help {
 public:
  static constexpr double kHintSeconds = 10.0;
  static constexpr const char* kHint = "F1: keys and help";

  explicit Help(ofApp& app) : app_(app) {}
  ~Help();
  Help(const Help&) = delete;
  Help& operator=(const Help&) = delete;

  // Also starts drawing it over the panel, which is drawn after the application.
  void configure(bool firstStart, const std::string& recordingsFolder);
  void appeared(double seconds);
  // F1 and ? show or hide the help, Escape hides it; true when the key was taken.
  bool keyPressed(int key);
  bool showing() const { return showing_; }
  bool hinting(double seconds) const;
  // The overlay's lines, as drawn.
  std::vector<std::string> lines() const;
  void draw(double seconds) const;

 private:
  ofApp& app_;
  bool firstStart_ = false;
  bool showing_ = false;
  double hintFrom_ = -1.0;
  std::string recordingsFolder_;
  platform::ListenerId drawing_ = 0;
};
