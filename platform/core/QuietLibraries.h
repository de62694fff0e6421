#pragma once

#include <iosfwd>
#include <memory>
#include <sstream>

namespace platform {

// Probing a MIDI or sound service that is not there makes ALSA, JACK and the Rt libraries each
// print their own lines (RtMidi and RtAudio also print to std::cerr before they throw). While one
// of these lives, all of that goes nowhere; the caller reports what came of it once.
class QuietLibraries {
 public:
  QuietLibraries();
  ~QuietLibraries();
  QuietLibraries(const QuietLibraries&) = delete;
  QuietLibraries& operator=(const QuietLibraries&) = delete;

 private:
  std::ostringstream swallowed_;
  std::streambuf* savedCerr_;
};

// While set, JACK's own error lines go nowhere: the sound device, which holds a JACK client or is
// waiting for its server to come back, reports what matters in a line of its own. Main thread.
void swallowJackErrors(bool swallow);

}  // namespace platform
