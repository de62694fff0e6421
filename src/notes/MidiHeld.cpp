/*
 * Follows the messages sent to a receiver and keeps the state they leave it in, one slot per note
 * and controller plus the bend. Messages come in through take, which splits them up for the
 * setters, or through the setters directly. resume and release turn the state back into messages
 * without changing it.
 */
#include "src/notes/MidiHeld.h"

#include <algorithm>

namespace {

int clamped(int value, int high) {
  return std::min(std::max(value, 0), high);
}
unsigned char byte(int value) {
  return static_cast<unsigned char>(value);
}

}  // namespace

void MidiHeld::noteOn(int note, int velocity) {
  // A note on at velocity 0 is a note off, as a receiver reads it.
  velocity_[static_cast<std::size_t>(clamped(note, 127))] = clamped(velocity, 127);
}

void MidiHeld::noteOff(int note) {
  velocity_[static_cast<std::size_t>(clamped(note, 127))] = 0;
}

void MidiHeld::bend(int value) {
  bend_ = clamped(value, 16383);
}

void MidiHeld::controller(int number, int value) {
  controllers_[static_cast<std::size_t>(clamped(number, 127))] = clamped(value, 127);
}

void MidiHeld::take(const Message& m) {
  // The low four bits of the status byte are the channel, 0 standing for channel 1. Two-byte
  // messages, such as a program change, are dropped here by their size.
  if (m.size() != 3 || (m[0] & 0x0F) != 0) return;
  switch (m[0] & 0xF0) {
    case 0x80:
      noteOff(m[1]);
      break;
    case 0x90:
      noteOn(m[1], m[2]);
      break;
    case 0xB0:
      controller(m[1], m[2]);
      break;
    case 0xE0:
      // The low seven bits come first: data bytes 0 and 64 give 64 << 7 = 8192, the centre.
      bend(m[1] | (m[2] << 7));
      break;
    default:
      break;
  }
}

int MidiHeld::velocity(int note) const {
  // Unlike the setters, the queries do not clamp: noteOn(200, v) is stored at note 127, while
  // velocity(200) is 0.
  return note < 0 || note > 127 ? 0 : velocity_[static_cast<std::size_t>(note)];
}

int MidiHeld::controllerValue(int number) const {
  return number < 0 || number > 127 ? -1 : controllers_[static_cast<std::size_t>(number)];
}

bool MidiHeld::anyHeld() const {
  return std::any_of(velocity_.begin(), velocity_.end(), [](int v) { return v > 0; });
}

std::vector<MidiHeld::Message> MidiHeld::resume() const {
  std::vector<Message> out;
  // Bend and controllers go before the notes, so that each note starts already bent and set. The
  // test is >= 0 because 0 is a real value and only -1 means none was sent.
  if (bend_ >= 0) out.push_back({0xE0, byte(bend_ & 0x7F), byte(bend_ >> 7)});
  for (int c = 0; c < 128; ++c) {
    if (controllers_[static_cast<std::size_t>(c)] >= 0)
      out.push_back({0xB0, byte(c), byte(controllers_[static_cast<std::size_t>(c)])});
  }
  for (int n = 0; n < 128; ++n) {
    if (velocity_[static_cast<std::size_t>(n)] > 0)
      out.push_back({0x90, byte(n), byte(velocity_[static_cast<std::size_t>(n)])});
  }
  return out;
}

std::vector<MidiHeld::Message> MidiHeld::release() const {
  std::vector<Message> out;
  for (int n = 0; n < 128; ++n) {
    if (velocity_[static_cast<std::size_t>(n)] > 0) out.push_back({0x80, byte(n), 0});
  }
  return out;
}

bool MidiHeld::operator==(const MidiHeld& other) const {
  // A controller never sent (-1) differs from one sent as 0.
  return velocity_ == other.velocity_ && bend_ == other.bend_ && controllers_ == other.controllers_;
}
