#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/osc/OscOut.h"
#include "src/instrument/InstrumentSizes.h"

// The readings of one frame as they go out over OSC.
struct OscReadings {
  float hueDegrees = 0, saturationPercent = 0, brightnessPercent = 0;
  float wavelength = 0;                          // nm
  float lightFrequency = 0, sonicFrequency = 0;  // Hz
  std::array<float, kHarmonics> harmonics{};
  int colourIndex = 0;
  std::string soundFile;                   // the file the matched colour plays in bank 0
  int scanX = 0, scanY = 0;                // painting pixels
  float scanXNormal = 0, scanYNormal = 0;  // 0..1 over the painting
  std::array<int, 8> octaves{};
};

// One message per reading, in this order: /vireplex/hsb, /wavelength, /frequency, /harmonics,
// /colour, /scan, /octaves.
std::vector<platform::OscMessage> oscMessages(const OscReadings& readings);

// A MIDI note as it is sent, with the octave bank that plays it: /vireplex/note.
platform::OscMessage oscNote(int note, int bank);

// Remembers what was last sent, so that a frame sends only the readings that changed.
class OscChanges {
 public:
  // The messages of `now` that differ from those last taken (all of them the first time), which
  // become the ones last taken.
  std::vector<platform::OscMessage> take(const OscReadings& now);

 private:
  std::vector<platform::OscMessage> sent_;
};

// The OSC the instrument sends when asked to (--osc HOST:PORT): after the MIDI stage of every
// running frame, the readings that changed, then the notes struck in that frame.
class OscSender {
 public:
  // Empty: no OSC. A target that cannot be used is one line, and the instrument plays on without.
  void open(const std::string& target);
  bool isOpen() const { return out_.isOpen(); }
  void noteStruck(int note, int bank);
  void send(const OscReadings& now);

 private:
  platform::OscOut out_;
  OscChanges changes_;
  std::vector<platform::OscMessage> notes_;  // struck this frame, sent after the readings
};
