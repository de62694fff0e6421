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

// JACK's own lines (a lost socket, repeated, as its server dies) say nothing a player can act on,
// and every part that holds a JACK client says what matters in a line of its own: they never reach
// the terminal. Set once, on the first call, and never changed after, so none of JACK's threads
// reads the handlers while they change; every path that makes a JACK client calls it before its
// first JACK call (a QuietLibraries does too). Any thread.
void keepJackQuiet();

}  // namespace platform
