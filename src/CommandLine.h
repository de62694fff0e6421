#pragma once

#include <string>

// What the player asked for on the command line. Every field left at its default means the
// program runs exactly as it does when started with no arguments.
struct CommandLine {
  std::string picture;            // the painting in place of the data folder's
  std::string soundsFolder;       // the 112 sounds in place of the data folder's audio/
  bool record = false;            // start recording at once
  std::string renderPerformance;  // render this performance offline, no window
  std::string wavOut;             // the rendered mix
  std::string midiOut;            // the rendered MIDI
  std::string osc;                // HOST:PORT to send the readings to
  std::string session;            // a performance whose start block the instrument starts from
  int preset = -1;                // 0..7: recalled as the loading phase ends, after any session
};

struct CommandLineParse {
  CommandLine options;
  // Set when the program must stop at once (help, version, or a mistake): print `text`
  // (to stdout when the status is 0, else to stderr) and return `status`.
  bool exit = false;
  int status = 0;
  std::string text;
};

CommandLineParse parseCommandLine(int argc, const char* const argv[]);
