/*
 * Records pointer position, held buttons and held keys, then notifies the core events. Each
 * function updates the record before notifying, so a listener that calls the query functions sees
 * the state after the event.
 */
#include "platform/Input.h"

#include <set>

#include "platform/Events.h"

namespace platform {
namespace input {
namespace {

struct State {
  float x = 0.0f;
  float y = 0.0f;
  std::set<int> buttons;
  std::set<int> keys;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void mouseMoved(float x, float y) {
  State& s = state();
  s.x = x;
  s.y = y;
  // The set is ordered, so a drag with buttons 2 and 0 held reports 0; a plain move also reports
  // 0.
  MouseEventArgs args{x, y, s.buttons.empty() ? 0 : *s.buttons.begin()};
  if (s.buttons.empty()) {
    events().mouseMoved.notify(args);
  } else {
    events().mouseDragged.notify(args);
  }
}

void mousePressed(float x, float y, int button) {
  State& s = state();
  s.x = x;
  s.y = y;
  s.buttons.insert(button);
  MouseEventArgs args{x, y, button};
  events().mousePressed.notify(args);
}

void mouseReleased(float x, float y, int button) {
  State& s = state();
  s.x = x;
  s.y = y;
  s.buttons.erase(button);
  MouseEventArgs args{x, y, button};
  events().mouseReleased.notify(args);
}

void keyPressed(int key) {
  // A repeated press leaves one entry, so a single release clears it, but each press still
  // notifies.
  state().keys.insert(key);
  KeyEventArgs args{key};
  events().keyPressed.notify(args);
}

void keyReleased(int key) {
  state().keys.erase(key);
  KeyEventArgs args{key};
  events().keyReleased.notify(args);
}

float mouseX() { return state().x; }
float mouseY() { return state().y; }
bool anyKeyPressed() { return !state().keys.empty(); }
bool isKeyPressed(int key) { return state().keys.count(key) > 0; }
bool anyButtonPressed() { return !state().buttons.empty(); }
// Forgets everything held without sending release events.
void reset() { state() = State(); }

}  // namespace input
}  // namespace platform
