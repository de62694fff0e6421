/*
 * Checks the order in which an event calls its listeners, what a listener may do to the event
 * while it is being called, and the conversions between strings and numbers. The listeners record
 * their calls in a vector, which is then compared.
 */
#include "platform/Events.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Strings.h"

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
  // Declared before the first handler, which captures it by reference; the real id arrives only
  // when the second listener is added.
  platform::ListenerId later = 0;
  event.add(
      [&](int& depth) {
        seen.push_back(depth);
        event.remove(later);  // removed during notification: must not run
        // Only depth 0 notifies again, which ends the recursion: 0 and 1 are recorded, never 100
        // or 101.
        if (depth == 0) {
          int inner = 1;
          event.notify(inner);
        }
      },
      100);
  later = event.add([&](int& depth) { seen.push_back(100 + depth); }, 200);
  int depth = 0;
  event.notify(depth);
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  EXPECT_EQ(event.size(), 1u);
}

TEST(Strings, ConversionsAndReadoutFormatting) {
  EXPECT_EQ(platform::toInt("  -12abc"), -12);
  EXPECT_EQ(platform::toInt("abc"), 0);
  EXPECT_EQ(platform::splitString("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  struct Case {
    float value;
    int decimals;
    const char* text;
  };
  // 804.5 is an exact tie and goes to the even 804; -2.345f is stored slightly beyond its tie,
  // hence -2.35.
  const Case cases[] = {{32.0f, 1, "32.0"}, {186.4f, 0, "186"}, {0.014f, 1, "0.0"},
                        {99.996f, 1, "100.0"}, {-2.345f, 2, "-2.35"}, {804.5f, 0, "804"}};
  for (const Case& c : cases) EXPECT_EQ(platform::formatReadout(c.value, c.decimals), c.text) << c.value;
}
