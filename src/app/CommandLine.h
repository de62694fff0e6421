#pragma once

#include <string>
#include <vector>

// What the player asked for on the command line. Every field left at its default means the
// program runs exactly as it does when started with no arguments.
struct CommandLine {
  std::string picture;                   // the painting in place of the data folder's
  std::string soundsFolder;              // the 112 sounds in place of the data folder's audio/
  bool record = false;                   // start recording at once
  std::string renderPerformance;         // render this performance offline, no window
  std::string wavOut;                    // the rendered mix
  std::string midiOut;                   // the rendered MIDI
  std::string osc;                       // HOST:PORT to send the readings to
  std::string session;                   // a performance whose start block the instrument starts from
  int preset = -1;                       // 0..7: recalled as the loading phase ends, after any session
  bool midiIn = false;                   // open "Vireplex MIDI In"
  std::vector<std::string> midiConnect;  // connect "Vireplex MIDI Out" to the inputs these name
  std::string audio;                     // jack, pulse, alsa or none; empty: the first that answers
  std::string audioDevice;               // an output of that backend; empty: its default
  bool listDevices = false;              // list the outputs and exit
  bool fullScreen = false;               // start full screen
  int monitor = -1;                      // on this monitor; -1: the one under the pointer
  bool kiosk = false;                    // an unattended installation: full screen, no links, no keys
  std::vector<std::string> kioskAllow;   // with --kiosk: the panel's controls open to visitors
  double kioskResetSeconds = 0.0;        // with --kiosk: back to the start after this long idle; 0: never
  bool camera = false;                   // a camera's live picture as the painting
  std::string cameraName;                // that camera; empty: the default one
  bool listCameras = false;              // list the cameras and exit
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
