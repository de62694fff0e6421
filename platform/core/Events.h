#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Geometry.h"

namespace platform {

using ListenerId = std::uint64_t;

// An event with int-priority listeners: lower priorities run first, equal ones in
// the order they were added. Listeners may add or remove listeners, or notify the
// same event again, from inside their handler.
template <typename Args>
class Event {
 public:
  using Handler = std::function<void(Args&)>;

  ListenerId add(Handler handler, int priority) {
    const ListenerId id = ++lastId_;
    Listener listener{id, priority, std::move(handler)};
    auto at = std::upper_bound(listeners_.begin(), listeners_.end(), priority,
                               [](int p, const Listener& l) { return p < l.priority; });
    listeners_.insert(at, std::move(listener));
    return id;
  }

  void remove(ListenerId id) {
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; }),
        listeners_.end());
  }

  bool contains(ListenerId id) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; });
  }

  std::size_t size() const { return listeners_.size(); }

  void notify(Args& args) {
    // A snapshot keeps iteration valid when a handler changes the list; a listener
    // removed meanwhile is skipped.
    const std::vector<Listener> snapshot = listeners_;
    for (const Listener& l : snapshot) {
      if (contains(l.id)) l.handler(args);
    }
  }

 private:
  struct Listener {
    ListenerId id;
    int priority;
    Handler handler;
  };
  std::vector<Listener> listeners_;
  ListenerId lastId_ = 0;
};

struct NoArgs {};

struct MouseEventArgs {
  float x = 0.0f;
  float y = 0.0f;
  int button = 0;
};

struct KeyEventArgs {
  int key = 0;
  // The key was already held: the desktop's auto-repeat. Gestures read the key as still held;
  // what acts once per press skips these.
  bool repeat = false;
};

// Files dropped on the window, where the pointer was.
struct DragInfo {
  std::vector<std::string> files;
  Point position;
};

struct ResizeEventArgs {
  int width = 0;
  int height = 0;
};

// Listener priorities in use.
constexpr int kPriorityApp = 100;
constexpr int kPriorityPanel = 200;

struct CoreEvents {
  Event<NoArgs> setup;
  Event<NoArgs> update;
  Event<NoArgs> draw;
  Event<NoArgs> exit;
  Event<MouseEventArgs> mouseMoved;
  Event<MouseEventArgs> mousePressed;
  Event<MouseEventArgs> mouseDragged;
  Event<MouseEventArgs> mouseReleased;
  Event<KeyEventArgs> keyPressed;
  Event<KeyEventArgs> keyReleased;
  Event<ResizeEventArgs> windowResized;
  Event<DragInfo> filesDropped;
};

// The events of the one window.
CoreEvents& events();

}  // namespace platform
