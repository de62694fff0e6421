#pragma once

#include <string>

#include "src/performance/Performance.h"
#include "src/performance/Recorder.h"

class ofApp;

// Recording what is played, as R starts and stops it, and the session file S writes. The
// application owns one and calls it at named points: the start of a frame (`begin`), its end
// (`frame`), each pointer or panel event a player raises (`event`), drawing (`draw`) and exit
// (`stop`). It reads the instrument's state through the application.
class Recording {
 public:
  explicit Recording(ofApp& app) : app_(app) {}

  // Empty: the user's recordings folder. Set before the first recording.
  std::string root;
  // --record: the first frame starts a recording.
  bool fromStart = false;

  bool active() const { return recorder_.recording(); }
  const Recorder& recorder() const { return recorder_; }

  void toggle();
  // The files go to the recordings folder, named by the date and time it started; false with one
  // line when they cannot be made.
  bool start();
  void stop();
  void begin();
  // Ends a recorded frame; a failure to write stops the recording with one line.
  void frame();
  void event(const PerformanceEvent& event);
  // The red mark and the time recorded, right of the title.
  void draw() const;
  // Writes the current state as a session file beside the recordings, with one line naming it.
  void saveSession() const;

 private:
  void detach();
  std::string folder() const;

  ofApp& app_;
  Recorder recorder_;
  std::size_t cameraReadings_ = 0;  // kept by this recording
};
