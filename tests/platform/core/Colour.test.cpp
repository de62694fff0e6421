/*
 * Checks the conversion between RGB channels and hue, saturation and brightness, with all three on
 * a 0 to 255 scale. Tables drive both directions: computed floats are compared within a tolerance,
 * built colours exactly.
 */
#include "platform/core/Colour.h"

#include <gtest/gtest.h>

#include "platform/core/MathUtil.h"

using platform::Colour;

struct HsbCase {
  Colour rgb;
  float hue, saturation, brightness;
};

// A sixth of the hue circle is 42.5. For {247, 146, 32} the channel spread is 215, so hue is (146
// - 32) / 215 * 42.5 = 22.535 and saturation is 215 / 247 * 255 = 221.964.
TEST(Colour, ReadsHueSaturationBrightnessOnTheByteScale) {
  const HsbCase cases[] = {
      {{255, 0, 0}, 0.0f, 255.0f, 255.0f},
      {{0, 255, 0}, 85.0f, 255.0f, 255.0f},
      {{0, 0, 255}, 170.0f, 255.0f, 255.0f},
      {{255, 0, 255}, 212.5f, 255.0f, 255.0f},  // magenta: the red branch wraps past 6
      {{255, 0, 1}, 254.83333f, 255.0f, 255.0f},
      {{128, 128, 128}, 0.0f, 0.0f, 128.0f},
      {{0, 0, 0}, 0.0f, 0.0f, 0.0f},
      {{247, 146, 32}, 22.534883f, 221.96356f, 247.0f},
  };
  for (const HsbCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b));
    EXPECT_NEAR(c.rgb.getHue(), c.hue, 1e-3);
    EXPECT_NEAR(c.rgb.getSaturation(), c.saturation, 1e-3);
    EXPECT_FLOAT_EQ(c.rgb.getBrightness(), c.brightness);
  }
}

TEST(Colour, BuildsFromHueSaturationBrightness) {
  struct Case {
    float h, s, v;
    Colour expected;
  };
  // Channels are truncated, not rounded: 127.5 gives 127, and the accent's green works out at
  // about 146.93 and gives 146.
  const Case cases[] = {
      {22.666666f, 221.85f, 247.35f, {247, 146, 32}},  // the accent colour
      {58.791668f, 102.0f, 112.2f, {94, 112, 67}},     // the background colour
      {0.0f, 0.0f, 127.5f, {127, 127, 127}},
      {85.0f, 255.0f, 255.0f, {0, 255, 0}},
      {0.0f, 300.0f, 300.0f, {255, 0, 0}},  // saturation and brightness clamp to 255
      {10.0f, 200.0f, 0.0f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.v);
    EXPECT_EQ(Colour::fromHsb(c.h, c.s, c.v), c.expected);
  }
}

TEST(Colour, RedAndBlueHalvesAverageToGreen) {
  const float meanHue = (Colour(255, 0, 0).getHue() + Colour(0, 0, 255).getHue()) / 2.0f;
  EXPECT_FLOAT_EQ(meanHue, 85.0f);
  EXPECT_EQ(Colour::fromHsb(meanHue, 255.0f, 255.0f), Colour(0, 255, 0));
}

// A hue below 0 leaves red, green and blue alone, but the alpha passed with it still applies.
TEST(Colour, OutOfRangeHueKeepsTheChannels) {
  Colour c(10, 20, 30, 40);
  c.setHsb(-50.0f, 200.0f, 200.0f, 99.0f);
  EXPECT_EQ(c, Colour(10, 20, 30, 99));
}
