/*
 * Records pointer and key changes in the platform state first and then notifies the core events,
 * so a listener that asks what is held sees the state after the change. Both ways of giving a key
 * meet in pressPhysical and releasePhysical, which share one map of held keys.
 */
#include "platform/core/Input.h"

#include <cstdint>

#include "platform/core/Events.h"
#include "platform/core/PlatformState.h"

namespace platform {
namespace input {
namespace {

InputState& inputState() {
  return platform::state().input;
}

// Keys given only by their code get physical keys of their own, apart from the window's.
constexpr std::int64_t kCodeOnlyKeys = std::int64_t{1} << 32;

// The map entry decides what is a repeat, and its code wins over the new one: a key pressed as 'a'
// and again as 'A' announces 'a' twice.
void pressPhysical(std::int64_t physical, int key) {
  InputState& s = inputState();
  const auto held = s.keys.find(physical);
  const bool repeat = held != s.keys.end();
  const int code = repeat ? held->second : key;
  if (!repeat) s.keys.emplace(physical, key);
  if (code == 0) return;
  KeyEventArgs args{code, repeat};
  events().keyPressed.notify(args);
}

void releasePhysical(std::int64_t physical) {
  InputState& s = inputState();
  const auto held = s.keys.find(physical);
  if (held == s.keys.end()) return;
  // Copied out first, because the erase ends the iterator.
  const int code = held->second;
  s.keys.erase(held);
  if (code == 0) return;
  KeyEventArgs args{code};
  events().keyReleased.notify(args);
}

}  // namespace

void mouseMoved(float x, float y) {
  InputState& s = inputState();
  s.x = x;
  s.y = y;
  // The set is ordered, so a drag with several buttons held carries the lowest button number.
  MouseEventArgs args{x, y, s.buttons.empty() ? 0 : *s.buttons.begin()};
  if (s.buttons.empty()) {
    events().mouseMoved.notify(args);
  } else {
    events().mouseDragged.notify(args);
  }
}

void mousePressed(float x, float y, int button) {
  InputState& s = inputState();
  s.x = x;
  s.y = y;
  s.buttons.insert(button);
  MouseEventArgs args{x, y, button};
  events().mousePressed.notify(args);
}

void mouseReleased(float x, float y, int button) {
  InputState& s = inputState();
  s.x = x;
  s.y = y;
  // Unlike a key, a button that was not held still has its release announced.
  s.buttons.erase(button);
  MouseEventArgs args{x, y, button};
  events().mouseReleased.notify(args);
}

void physicalKeyPressed(int physicalKey, int key) {
  pressPhysical(physicalKey, key);
}
void physicalKeyReleased(int physicalKey) {
  releasePhysical(physicalKey);
}
void keyPressed(int key) {
  // The offset lies beyond the int range, so code 65 and physical key 65 are separate entries and
  // releasing one leaves the other held.
  pressPhysical(kCodeOnlyKeys + key, key);
}
void keyReleased(int key) {
  releasePhysical(kCodeOnlyKeys + key);
}
// Looks up the first key afresh each round, since listeners may change the map during a release.
void releaseAllKeys() {
  while (!inputState().keys.empty()) releasePhysical(inputState().keys.begin()->first);
}

float mouseX() {
  return inputState().x;
}
float mouseY() {
  return inputState().y;
}
bool anyKeyPressed() {
  return !inputState().keys.empty();
}
// Searches the values, as two physical keys can carry the same code; it stays true until both are
// up.
bool isKeyPressed(int key) {
  for (const auto& held : inputState().keys)
    if (held.second == key) return true;
  return false;
}
bool isPhysicalKeyPressed(int physicalKey) {
  return inputState().keys.count(physicalKey) > 0;
}
bool anyButtonPressed() {
  return !inputState().buttons.empty();
}
// Forgets what is held without announcing releases.
void reset() {
  inputState() = InputState();
}

}  // namespace input
}  // namespace platform
