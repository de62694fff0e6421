#include "src/colour/ColourAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(HueToWavelength, FollowsTheTableAndItsBoundaries) {
  struct Case {
    float hue;
    float nm;
  };
  const Case cases[] = {
      {0.01f, 719.9329f},      // the red floor
      {85.0f / 6.0f, 625.0f},  // closed above
      {14.2f, 624.9341f},        {31.875f, 590.0f},  {100.0f, 507.6471f}, {106.25f, 500.0f},
      {2125.0f / 12.0f, 440.0f}, {244.375f, 380.0f},  // violet, reached from below
      {244.5f, 779.2941f},                            // jumps to deep red just above
      {250.0f, 748.2353f},       {0.0f, 0.0f},       {255.0f, 0.0f},      {-3.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(hueToWavelengthNm(c.hue), c.nm, 1e-3) << "hue " << c.hue;
}

TEST(ScientificText, TwoDecimalsAndTwoExponentDigits) {
  EXPECT_EQ(scientificText(4.164e14f, "old"), "4.16e+14");
  EXPECT_EQ(scientificText(5.9958492e14f, "old"), "6.00e+14");
  EXPECT_EQ(scientificText(3.0e-5f, "old"), "3.00e-05");
  // Non-finite values have no exponent: the previous text stays.
  EXPECT_EQ(scientificText(std::numeric_limits<float>::infinity(), "old"), "old");
  EXPECT_EQ(scientificText(std::nanf(""), "kept"), "kept");
}
