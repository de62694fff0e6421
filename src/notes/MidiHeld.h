#pragma once

#include <array>
#include <vector>

// What a receiver is left holding by the channel-1 messages it was sent (the only channel the
// instrument plays on): the notes on with their velocities, the last pitch bend and each
// controller's last value. A recording begins by bringing a receiver there and ends by releasing
// what is held, so its file plays as what was heard.
class MidiHeld {
 public:
  using Message = std::vector<unsigned char>;

  // Values as the port clamps them: notes, velocities, controllers 0..127, bend 0..16383.
  void noteOn(int note, int velocity);
  void noteOff(int note);
  void bend(int value);
  void controller(int number, int value);
  // Any message as it went out; other channels and kinds change nothing.
  void take(const Message& bytes);

  int velocity(int note) const;            // 0: not held
  int bendValue() const { return bend_; }  // -1: none sent
  int controllerValue(int number) const;   // -1: none sent
  bool anyHeld() const;

  // The bend and controllers, then a note on for every note held.
  std::vector<Message> resume() const;
  // A note off for every note held, lowest first.
  std::vector<Message> release() const;

  bool operator==(const MidiHeld& other) const;

 private:
  std::array<int, 128> velocity_{};
  int bend_ = -1;
  std::array<int, 128> controllers_ = filled(-1);

  static std::array<int, 128> filled(int value) {
    std::array<int, 128> a{};
    a.fill(value);
    return a;
  }
};
