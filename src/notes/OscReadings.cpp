/*
 * Puts the instrument's readings into OSC messages and sends those that changed since the last
 * call, followed by the notes struck meanwhile. OscSender gathers notes through noteStruck and
 * empties them in send, while OscChanges remembers the last full set of messages.
 */
#include "src/notes/OscReadings.h"

#include <iostream>

using platform::OscMessage;

std::vector<OscMessage> oscMessages(const OscReadings& r) {
  OscMessage harmonics{"/vireplex/harmonics", {}};
  for (float h : r.harmonics) harmonics.arguments.emplace_back(h);
  OscMessage octaves{"/vireplex/octaves", {}};
  for (int state : r.octaves) octaves.arguments.emplace_back(static_cast<std::int32_t>(state));
  // OscChanges compares messages by their place in this list, so the order and number must stay
  // the same from call to call.
  return {
      {"/vireplex/hsb", {r.hueDegrees, r.saturationPercent, r.brightnessPercent}},
      {"/vireplex/wavelength", {r.wavelength}},
      {"/vireplex/frequency", {r.lightFrequency, r.sonicFrequency}},
      harmonics,
      {"/vireplex/colour", {static_cast<std::int32_t>(r.colourIndex), r.soundFile}},
      {"/vireplex/scan",
       {static_cast<std::int32_t>(r.scanX), static_cast<std::int32_t>(r.scanY), r.scanXNormal,
        r.scanYNormal}},
      octaves,
  };
}

OscMessage oscNote(int note, int bank) {
  return {"/vireplex/note", {static_cast<std::int32_t>(note), static_cast<std::int32_t>(bank)}};
}

std::vector<OscMessage> OscChanges::take(const OscReadings& now) {
  std::vector<OscMessage> messages = oscMessages(now);
  std::vector<OscMessage> changed;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // On the first call sent_ is empty, so every message counts as changed.
    if (i >= sent_.size() || messages[i] != sent_[i]) changed.push_back(messages[i]);
  }
  // Moved only after the loop has read it. The whole set is kept, not just the changes, so that
  // places still match next time.
  sent_ = std::move(messages);
  return changed;
}

void OscSender::open(const std::string& target) {
  if (target.empty()) return;
  if (!out_.open(target)) {
    std::cerr << "vireplex: --osc " << out_.error() << "; playing on without OSC" << std::endl;
    return;
  }
  std::cout << "sending OSC to " << out_.destination() << std::endl;
}

void OscSender::noteStruck(int note, int bank) {
  // Notes struck while the output is closed are dropped, not saved for later.
  if (out_.isOpen()) notes_.push_back(oscNote(note, bank));
}

void OscSender::send(const OscReadings& now) {
  // Readings go out before notes, so a receiver has the new colour when the note arrives. Notes
  // skip the change test: the same note struck twice is sent twice.
  for (const OscMessage& message : changes_.take(now)) out_.send(message);
  for (const OscMessage& note : notes_) out_.send(note);
  notes_.clear();
}
