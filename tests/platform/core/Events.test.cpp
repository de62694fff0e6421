/*
 * Checks the order in which an event calls its listeners, and that a handler may change or
 * re-enter the event while it is being notified.
 */
#include "platform/core/Events.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Event, ListenersRunByPriorityThenInsertionOrder) {
  platform::Event<platform::NoArgs> event;
  std::vector<std::string> order;
  event.add([&](platform::NoArgs&) { order.push_back("panel"); }, platform::kPriorityPanel);
  event.add([&](platform::NoArgs&) { order.push_back("app"); }, platform::kPriorityApp);
  event.add([&](platform::NoArgs&) { order.push_back("app2"); }, platform::kPriorityApp);
  event.add([&](platform::NoArgs&) { order.push_back("first"); }, 0);
  platform::NoArgs none;
  event.notify(none);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "app", "app2", "panel"}));
}

TEST(Event, HandlersMayRemoveListenersAndNotifyAgain) {
  platform::Event<int> event;
  std::vector<int> seen;
  // Declared ahead of the first handler, which captures it by reference and reads the id only when
  // notified, after the second add has set it.
  platform::ListenerId later = 0;
  event.add(
      [&](int& depth) {
        seen.push_back(depth);
        event.remove(later);  // removed during notification: must not run
        if (depth == 0) {
          int inner = 1;
          event.notify(inner);
        }
      },
      100);
  later = event.add([&](int& depth) { seen.push_back(100 + depth); }, 200);
  int depth = 0;
  event.notify(depth);
  // The nested call adds 1 and removes the same id a second time without effect; the removed
  // listener would have added 100 or 101.
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  EXPECT_EQ(event.size(), 1u);
}
