/*
 * Checks linear mapping between ranges, with and without clamping, including reversed and empty
 * ranges.
 */
#include "platform/core/MathUtil.h"

#include <gtest/gtest.h>

TEST(LinearMap, MapsUnclampedAndClamped) {
  using platform::mapLinear;
  EXPECT_FLOAT_EQ(mapLinear(127.5f, 0, 255, 0, 100), 50.0f);
  EXPECT_FLOAT_EQ(mapLinear(300.0f, 0, 255, 0, 100), 300.0f / 2.55f);
  EXPECT_FLOAT_EQ(mapLinear(300.0f, 0, 255, 0, 100, true), 100.0f);
  // Clamping must cope with an output range that runs downwards: -5 is held at the end that maps
  // to 10, where unclamped it would give 15.
  EXPECT_FLOAT_EQ(mapLinear(-5.0f, 0, 10, 10, 0, true), 10.0f);  // reversed output range
  EXPECT_FLOAT_EQ(mapLinear(5.0f, 0, 10, 10, 0, true), 5.0f);
  EXPECT_FLOAT_EQ(mapLinear(3.0f, 2, 2, 7, 9), 7.0f);  // empty input range
  EXPECT_FLOAT_EQ(mapLinear(3.0f, 0, 7, -2, 2), -2.0f + 4.0f * 3.0f / 7.0f);
  EXPECT_DOUBLE_EQ(platform::mapLinearDouble(150.0, 0, 100, 0, 1, true), 1.0);
}
