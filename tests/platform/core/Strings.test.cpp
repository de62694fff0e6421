/*
 * Checks the lenient reading of integers, splitting that keeps empty fields, and readouts rounded
 * to a fixed number of decimals.
 */
#include "platform/core/Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Strings, ConversionsAndReadoutFormatting) {
  EXPECT_EQ(platform::toInt("  -12abc"), -12);
  EXPECT_EQ(platform::toInt("abc"), 0);
  EXPECT_EQ(platform::splitString("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  struct Case {
    float value;
    int decimals;
    const char* text;
  };
  // 99.996 carries into a new digit, and 804.5, an exact tie, goes to the even 804.
  const Case cases[] = {{32.0f, 1, "32.0"},    {186.4f, 0, "186"},    {0.014f, 1, "0.0"},
                        {99.996f, 1, "100.0"}, {-2.345f, 2, "-2.35"}, {804.5f, 0, "804"}};
  for (const Case& c : cases) EXPECT_EQ(platform::formatReadout(c.value, c.decimals), c.text) << c.value;
}
