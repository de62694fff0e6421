// MIDI output: the current colour as notes, pitch bend and controllers on channel 1.
#include <algorithm>

#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/notes/MidiMath.h"

namespace {

constexpr int kChannel = 1;
constexpr int kSaturationController = 52;
constexpr int kPanController = 10;
// Pitch bend travels as a 14-bit value whose rest position is 8192, so the offset worked out from
// the frequency is added to it before sending.
constexpr int kBendCentre = 8192;

}  // namespace

// Works on a pending noteTrigger and clears it at the end, so one trigger gives one round of
// messages. With the output off it returns earlier and the trigger stays pending.
void ofApp::sendMidiNotes() {
  if (!midiOutOn || !noteTrigger) return;

  midiNote = midiNoteForFrequency(sonicFrequency);
  midiNoteFrequency = noteFrequencyHz(midiNote);
  pitchBendValue = pitchBendOffset(sonicFrequency, midiNote);

  const int velocity = noteVelocity(brightness);
  const int banks = std::min(kOctaveBanks, static_cast<int>(octaveStates.size()));
  for (int b = 0; b < banks; ++b) {
    if (octaveStates[b] != 1) continue;
    // Released in every bank that is on now, also one that was off when it was struck.
    noteOff(kChannel, previousMidiNote + 12 * b);
    // Banks lie 12 semitones apart: with midiNote 60, bank 2 strikes 84.
    noteOn(midiNote + 12 * b, velocity);
    osc.noteStruck(midiNote + 12 * b, b);
  }
  if (anyOctaveActive) {
    // Bend acts on the whole channel, so one message serves the notes of all banks.
    midiOut.sendPitchBend(kChannel, pitchBendValue + kBendCentre);
    midiHeld.bend(pitchBendValue + kBendCentre);
  }
  if (saturationOut) {
    const int value = saturationControllerValue(saturation);
    midiOut.sendControlChange(kChannel, kSaturationController, value);
    midiHeld.controller(kSaturationController, value);
  }
  if (panOut) {
    panControllerValue = panControllerValueFor(scanX, edgeMargin, kPaintingWidth);
    midiOut.sendControlChange(kChannel, kPanController, panControllerValue);
    midiHeld.controller(kPanController, panControllerValue);
  }

  // Remembered so that the next round can release this note before it strikes its own.
  previousMidiNote = midiNote;
  noteTrigger = false;
}

void ofApp::releaseAllNotes() {
  for (int note = 0; note < 128; ++note) noteOff(kChannel, note);
}

void ofApp::midiPanic() {
  for (int channel = 1; channel <= 16; ++channel) {
    for (int note = 0; note < 128; ++note) noteOff(channel, note);
  }
}

// Goes through the banks whether they are on or off, so a bank switched off since its note was
// struck is released too.
void ofApp::releaseCurrentNotes() {
  if (!midiOutOn) return;
  for (int k = 0; k < kOctaveBanks; ++k) {
    noteOff(kChannel, previousMidiNote + 12 * k);
    noteOff(kChannel, midiNote + 12 * k);
  }
}

void ofApp::releaseSoundingNotes() {
  for (int note = 0; note < 128; ++note) {
    if (midiHeld.velocity(note) > 0) noteOff(kChannel, note);
  }
}

void ofApp::noteOn(int note, int velocity) {
  midiOut.sendNoteOn(kChannel, note, velocity);
  midiHeld.noteOn(note, velocity);  // clamped as the port clamps it
}

void ofApp::noteOff(int channel, int note) {
  midiOut.sendNoteOff(channel, note, 0);
  // midiHeld follows channel 1 alone; a panic on the other channels leaves it as it is.
  if (channel == kChannel) midiHeld.noteOff(note);
}
