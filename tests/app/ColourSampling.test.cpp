/*
 * Checks the path from painted pixels to sound values: setColor averages a window round a point
 * into hue, saturation and brightness and may raise noteTrigger, scaleColour derives the matching
 * values and the volume, and convertFrequencies derives wavelength and frequencies from the hue.
 * The tests paint or set fields of an application object, call these steps and read the fields
 * they leave. A repeated point is not sampled again, so a test that repaints must also move the
 * point.
 */
#include <gtest/gtest.h>

#include "src/ofApp.h"

using platform::Colour;

namespace {

// An application whose painting is a small image painted by the test.
class Sampling : public testing::Test {
 protected:
  void SetUp() override { app_.painting.allocate(100, 80, platform::ImageType::Colour); }

  void fillRect(int x0, int y0, int w, int h, Colour c) {
    for (int x = x0; x < x0 + w; ++x)
      for (int y = y0; y < y0 + h; ++y) app_.painting.setColor(x, y, c);
  }

  ofApp app_;
};

}  // namespace

TEST_F(Sampling, UniformRedGreyAndBlackWindows) {
  struct Case {
    Colour paint;
    float hue, saturation, brightness;
  };
  const Case cases[] = {
      {{255, 0, 0}, 0, 255, 255},
      {{90, 90, 90}, 0, 0, 90},
      {{0, 0, 0}, 0, 0, 0},
  };
  int x = 30;
  for (const Case& c : cases) {
    fillRect(0, 0, 100, 80, c.paint);
    app_.setColor(++x, 40);
    EXPECT_FLOAT_EQ(app_.hue, c.hue);
    EXPECT_FLOAT_EQ(app_.saturation, c.saturation);
    EXPECT_FLOAT_EQ(app_.brightness, c.brightness);
    EXPECT_EQ(app_.sampledColour, c.paint);
  }
  fillRect(0, 0, 100, 80, {255, 0, 0});
  app_.setColor(50, 50);
  app_.scaleColour();
  // A hue of 0 comes out as 0.01, and 0.01 * 360 / 255 gives the 0.014 degrees.
  EXPECT_FLOAT_EQ(app_.hue, 0.01f);
  EXPECT_NEAR(app_.hueDegrees, 0.014f, 1e-3);
  EXPECT_FLOAT_EQ(app_.targetVolume, 1.0f);
}

TEST_F(Sampling, RedAndBlueHalvesAverageToGreen) {
  fillRect(0, 0, 50, 80, {255, 0, 0});
  fillRect(50, 0, 50, 80, {0, 0, 255});
  app_.setColor(50, 40);  // 20 x 20 window from x 40 to 59
  // Hues are averaged, not channels: ten columns of 0 and ten of 170 give 85, pure green.
  EXPECT_EQ(app_.sampledColour, Colour(0, 255, 0));
  EXPECT_FLOAT_EQ(app_.hue, 85.0f);
}

TEST_F(Sampling, SamePointChangesNothingAndRaisesNoTrigger) {
  fillRect(0, 0, 100, 80, {0, 200, 0});
  app_.setColor(40, 40);
  ASSERT_TRUE(app_.noteTrigger);
  app_.noteTrigger = false;
  fillRect(0, 0, 100, 80, {0, 0, 200});
  app_.setColor(40, 40);
  EXPECT_FALSE(app_.noteTrigger);
  // A second sampling would have given blue's 170.
  EXPECT_FLOAT_EQ(app_.hue, 85.0f);
}

TEST_F(Sampling, ChangeTestUsesInclusiveStepsAndIgnoresDarkColours) {
  // hue of (255, g, 0) is g / 255 * 42.5: pick g for exact hues.
  app_.lastTriggerHue = 20.0f;
  app_.lastTriggerSaturation = 255.0f;
  fillRect(0, 0, 100, 80, {255, 180, 0});  // hue 30: exactly the step away
  app_.setColor(10, 10);
  // A difference of exactly 10 is not yet a change; the 10.5 below is.
  EXPECT_FALSE(app_.noteTrigger);

  fillRect(0, 0, 100, 80, {255, 183, 0});  // hue 30.5
  app_.setColor(11, 10);
  EXPECT_TRUE(app_.noteTrigger);
  EXPECT_FLOAT_EQ(app_.lastTriggerHue, 30.5f);

  app_.noteTrigger = false;
  fillRect(0, 0, 100, 80, {0, 0, 9});  // changed, but brightness 9
  app_.setColor(12, 10);
  EXPECT_FALSE(app_.noteTrigger);
  // A refused colour does not become the reference for the next comparison.
  EXPECT_FLOAT_EQ(app_.lastTriggerHue, 30.5f);
  fillRect(0, 0, 100, 80, {0, 0, 10});  // brightness 10 triggers
  app_.setColor(13, 10);
  EXPECT_TRUE(app_.noteTrigger);
}

TEST_F(Sampling, WindowPastTheEdgeAveragesOnlyPixelsOnThePainting) {
  fillRect(0, 0, 100, 80, {200, 200, 200});
  app_.setColor(99, 79);  // three quarters of the window lie off the painting
  // Counting the missing pixels as black would darken this grey.
  EXPECT_EQ(app_.sampledColour, Colour(200, 200, 200));
  app_.setColor(500, 500);  // nothing on the painting: the last colour stays
  EXPECT_EQ(app_.sampledColour, Colour(200, 200, 200));
  EXPECT_EQ(app_.scanX, 500);
}

TEST(ColourScaling, DarkColoursDivideTheMatchSaturation) {
  ofApp app;
  struct Case {
    float brightness, saturation, matchSaturation;
  };
  // Brightness 25 still divides by five: 153 of 255 is 60 per cent, which becomes 12.
  const Case cases[] = {{25, 153, 12}, {26, 153, 60}, {0, 0, 0}};
  for (const Case& c : cases) {
    app.brightness = c.brightness;
    app.saturation = c.saturation;
    app.scaleColour();
    EXPECT_NEAR(app.matchSaturation, c.matchSaturation, 1e-4) << c.brightness;
  }
  // Left by the last case, so brightness 0 still gives a volume of 0.2.
  EXPECT_FLOAT_EQ(app.targetVolume, 0.2f);
}

TEST(FrequencyStep, GreenHueGivesFiveHundredNanometresAndNineHarmonics) {
  ofApp app;
  app.hue = 106.25f;
  app.convertFrequencies();
  EXPECT_FLOAT_EQ(app.wavelength, 500.0f);
  EXPECT_NEAR(app.lightFrequency, 5.9958492e14f, 1e8);
  EXPECT_EQ(app.lightFrequencyText, "6.00e+14");
  // The light frequency halved 44 times; doubling this eight times gives the ninth entry, 8725.11.
  EXPECT_NEAR(app.sonicFrequency, 34.082f, 1e-3);
  ASSERT_EQ(app.harmonics.size(), 9u);
  EXPECT_NEAR(app.harmonics[8], 8725.11f, 0.01f);

  app.hue = 0.0f;  // no wavelength: the text keeps what it had
  app.convertFrequencies();
  EXPECT_EQ(app.wavelength, 0.0f);
  EXPECT_EQ(app.lightFrequencyText, "6.00e+14");
  EXPECT_EQ(app.harmonics.size(), 9u);
}
