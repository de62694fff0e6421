#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "src/app/ofApp.h"
#include "support/TempDir.h"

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
  EXPECT_FLOAT_EQ(app_.hue, 0.01f);
  EXPECT_NEAR(app_.hueDegrees, 0.014f, 1e-3);
  EXPECT_FLOAT_EQ(app_.targetVolume, 1.0f);
}

TEST_F(Sampling, RedAndBlueHalvesAverageToGreen) {
  fillRect(0, 0, 50, 80, {255, 0, 0});
  fillRect(50, 0, 50, 80, {0, 0, 255});
  app_.setColor(50, 40);  // 20 x 20 window from x 40 to 59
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
  EXPECT_FLOAT_EQ(app_.hue, 85.0f);
}

TEST_F(Sampling, ChangeTestUsesInclusiveStepsAndIgnoresDarkColours) {
  // hue of (255, g, 0) is g / 255 * 42.5: pick g for exact hues.
  app_.lastTriggerHue = 20.0f;
  app_.lastTriggerSaturation = 255.0f;
  fillRect(0, 0, 100, 80, {255, 180, 0});  // hue 30: exactly the step away
  app_.setColor(10, 10);
  EXPECT_FALSE(app_.noteTrigger);

  fillRect(0, 0, 100, 80, {255, 183, 0});  // hue 30.5
  app_.setColor(11, 10);
  EXPECT_TRUE(app_.noteTrigger);
  EXPECT_FLOAT_EQ(app_.lastTriggerHue, 30.5f);

  app_.noteTrigger = false;
  fillRect(0, 0, 100, 80, {0, 0, 9});  // changed, but brightness 9
  app_.setColor(12, 10);
  EXPECT_FALSE(app_.noteTrigger);
  EXPECT_FLOAT_EQ(app_.lastTriggerHue, 30.5f);
  fillRect(0, 0, 100, 80, {0, 0, 10});  // brightness 10 triggers
  app_.setColor(13, 10);
  EXPECT_TRUE(app_.noteTrigger);
}

TEST_F(Sampling, WindowPastTheEdgeAveragesOnlyPixelsOnThePainting) {
  fillRect(0, 0, 100, 80, {200, 200, 200});
  app_.setColor(99, 79);  // three quarters of the window lie off the painting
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
  const Case cases[] = {{25, 153, 12}, {26, 153, 60}, {0, 0, 0}};
  for (const Case& c : cases) {
    app.brightness = c.brightness;
    app.saturation = c.saturation;
    app.scaleColour();
    EXPECT_NEAR(app.matchSaturation, c.matchSaturation, 1e-4) << c.brightness;
  }
  EXPECT_FLOAT_EQ(app.targetVolume, 0.2f);
}

TEST(FrequencyStep, GreenHueGivesFiveHundredNanometresAndNineHarmonics) {
  ofApp app;
  app.hue = 106.25f;
  app.convertFrequencies();
  EXPECT_FLOAT_EQ(app.wavelength, 500.0f);
  EXPECT_NEAR(app.lightFrequency, 5.9958492e14f, 1e8);
  EXPECT_EQ(app.lightFrequencyText, "6.00e+14");
  EXPECT_NEAR(app.sonicFrequency, 34.082f, 1e-3);
  ASSERT_EQ(app.harmonics.size(), 9u);
  EXPECT_NEAR(app.harmonics[8], 8725.11f, 0.01f);

  app.hue = 0.0f;  // no wavelength: the text keeps what it had
  app.convertFrequencies();
  EXPECT_EQ(app.wavelength, 0.0f);
  EXPECT_EQ(app.lightFrequencyText, "6.00e+14");
  EXPECT_EQ(app.harmonics.size(), 9u);
}

namespace {

struct Hsb {
  float hue, saturation, brightness;
};

// One pixel's readings by the HSB rule, written out from its definition rather than taken from
// the colour type, so that the sampler is checked against the rule itself.
Hsb hsbRule(int r, int g, int b) {
  const float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
  const float max = std::max({fr, fg, fb}), min = std::min({fr, fg, fb});
  if (max == min) return {0.0f, 0.0f, max};
  float h6;
  if (fr == max) {
    h6 = (fg - fb) / (max - min);
    if (h6 < 0.0f) h6 += 6.0f;
  } else if (fg == max) {
    h6 = (fb - fr) / (max - min) + 2.0f;
  } else {
    h6 = (fr - fg) / (max - min) + 4.0f;
  }
  return {h6 * 42.5f, (max - min) * 255.0f / max, max};
}

struct Expected {
  bool sampled;  // false: no pixel of the window lies on the painting
  Hsb sums;
  Hsb stored;
  Colour colour;
};

// What the sampler must store for a size x size window at (x, y), straight from the pixels: the
// single-precision running sums column by column over the pixels on the painting (zero when there
// are none), their means through an 8-bit colour, and that colour's readings.
Expected sampleDirectly(const platform::Image& painting, int x, int y, int size) {
  float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
  int count = 0;
  for (int px = x - size / 2; px < x - size / 2 + size; ++px) {
    for (int py = y - size / 2; py < y - size / 2 + size; ++py) {
      if (px < 0 || py < 0 || px >= painting.getWidth() || py >= painting.getHeight()) continue;
      const Colour c = painting.getColor(px, py);
      const Hsb h = hsbRule(c.r, c.g, c.b);
      hue += h.hue;
      saturation += h.saturation;
      brightness += h.brightness;
      ++count;
    }
  }
  Expected e{count > 0, {hue, saturation, brightness}, {}, {}};
  if (!e.sampled) return e;
  const float n = static_cast<float>(count);
  e.colour.setHsb(hue / n, saturation / n, brightness / n, 255.0f);
  e.stored = hsbRule(e.colour.r, e.colour.g, e.colour.b);
  return e;
}

// Odd sizes, so that windows of every size reach past each edge by different amounts.
constexpr int kFixtureWidth = 211, kFixtureHeight = 173;

// Four kinds of 16 x 16 tiles: random colours, a hue wheel at varied saturation and brightness,
// two channels tied at the maximum (the rule's red-then-green order), and greys with black.
void paintEveryKindOfColour(platform::Image& painting, platform::ImageType type) {
  painting.allocate(kFixtureWidth, kFixtureHeight, type);
  std::mt19937 random(19);  // its raw output is the same everywhere
  for (int x = 0; x < kFixtureWidth; ++x) {
    for (int y = 0; y < kFixtureHeight; ++y) {
      const std::uint32_t bits = random();
      const int a = bits & 0xff, b = (bits >> 8) & 0xff, c = (bits >> 16) & 0xff;
      Colour colour;
      switch ((x / 16 + y / 16) % 4) {
        case 0:
          colour = Colour(a, b, c);
          break;
        case 1:
          colour.setHsb(std::fmod(x * 1.7f + y * 0.9f, 255.0f), static_cast<float>(64 + a % 192),
                        static_cast<float>(32 + b % 224));
          break;
        case 2: {
          const int high = std::max(a, b), low = std::min(a, b);
          const int tie[3][3] = {{high, high, low}, {high, low, high}, {low, high, high}};
          const int* t = tie[c % 3];
          colour = Colour(t[0], t[1], t[2]);
          break;
        }
        default:
          colour = Colour(c % 5 == 0 ? 0 : a);
          break;
      }
      painting.setColor(x, y, colour);
    }
  }
}

class ExactSampling : public testing::Test {
 protected:
  // Samples a size x size window at (x, y), as the first sample there, and checks every value
  // the sampler stores against the direct computation, the change test included.
  void sampleAndCompare(int x, int y, int size, const std::string& where) {
    SCOPED_TRACE(where + " (" + std::to_string(x) + ", " + std::to_string(y) + "), window " +
                 std::to_string(size));
    const Expected e = sampleDirectly(app_.painting, x, y, size);
    const Hsb before{app_.hue, app_.saturation, app_.brightness};
    const Colour colourBefore = app_.sampledColour;
    const float triggerHue = app_.lastTriggerHue, triggerSaturation = app_.lastTriggerSaturation;
    const bool changed =
        e.sampled && !(triggerHue >= e.stored.hue - 10.0f && triggerHue <= e.stored.hue + 10.0f &&
                       triggerSaturation >= e.stored.saturation - 10.0f &&
                       triggerSaturation <= e.stored.saturation + 10.0f);
    const bool triggers = changed && e.stored.brightness >= 10.0f;

    app_.sampleWidth = app_.sampleHeight = size;
    app_.lastSampleX = x + 1;  // last sampled elsewhere
    app_.noteTrigger = false;
    app_.setColor(x, y);

    EXPECT_EQ(app_.hueSum, e.sums.hue);
    EXPECT_EQ(app_.saturationSum, e.sums.saturation);
    EXPECT_EQ(app_.brightnessSum, e.sums.brightness);
    const Hsb stored = e.sampled ? e.stored : before;
    EXPECT_EQ(app_.hue, stored.hue);
    EXPECT_EQ(app_.saturation, stored.saturation);
    EXPECT_EQ(app_.brightness, stored.brightness);
    EXPECT_EQ(app_.sampledColour, e.sampled ? e.colour : colourBefore);
    EXPECT_EQ(app_.noteTrigger, triggers);
    EXPECT_EQ(app_.lastTriggerHue, triggers ? e.stored.hue : triggerHue);
    EXPECT_EQ(app_.lastTriggerSaturation, triggers ? e.stored.saturation : triggerSaturation);
    EXPECT_EQ(app_.lastSampleX, x);
    EXPECT_EQ(app_.lastSampleY, y);
    triggered_ += triggers;
    untriggered_ += e.sampled && !triggers;
  }

  ofApp app_;
  int triggered_ = 0, untriggered_ = 0;
};

}  // namespace

TEST_F(ExactSampling, FixtureHoldsEverySectorTiesAndGreys) {
  paintEveryKindOfColour(app_.painting, platform::ImageType::Colour);
  int sectors[6] = {}, greys = 0, blacks = 0, ties = 0;
  for (int x = 0; x < kFixtureWidth; ++x) {
    for (int y = 0; y < kFixtureHeight; ++y) {
      const Colour c = app_.painting.getColor(x, y);
      const int high = std::max({c.r, c.g, c.b});
      if (c.r == c.g && c.g == c.b) {
        ++(high == 0 ? blacks : greys);
        continue;
      }
      ties += (c.r == high) + (c.g == high) + (c.b == high) > 1;
      ++sectors[static_cast<int>(hsbRule(c.r, c.g, c.b).hue / 42.5f)];
    }
  }
  for (int s = 0; s < 6; ++s) EXPECT_GT(sectors[s], 100) << "sector " << s;
  EXPECT_GT(greys, 100);
  EXPECT_GT(blacks, 100);
  EXPECT_GT(ties, 100);
}

// Every window size at points across the painting, along its edges, at its corners and past
// them: the stored values are those of the direct computation to the last bit.
TEST_F(ExactSampling, EveryWindowSizeEverywhereMatchesTheDirectComputation) {
  const int w = kFixtureWidth, h = kFixtureHeight;
  struct Point {
    const char* where;
    int x, y;
  };
  const Point points[] = {
      {"top left corner", 0, 0},
      {"top right corner", w - 1, 0},
      {"bottom left corner", 0, h - 1},
      {"bottom right corner", w - 1, h - 1},
      {"top edge", w / 2, 0},
      {"bottom edge", 77, h - 1},
      {"left edge", 0, h / 3},
      {"right edge", w - 1, 101},
      {"near the top left", 3, 4},
      {"near the bottom right", w - 5, h - 2},
      {"centre", w / 2, h / 2},
      {"inside", 61, 45},
      {"inside", 150, 120},
      {"past the right edge", w + 20, 90},
      {"past the top left corner", -30, -25},
  };
  for (const platform::ImageType type :
       {platform::ImageType::Colour, platform::ImageType::ColourAlpha, platform::ImageType::Grey}) {
    paintEveryKindOfColour(app_.painting, type);
    for (const Point& p : points) {
      for (int size = 1; size <= 100; ++size) sampleAndCompare(p.x, p.y, size, p.where);
    }
  }
  // Both ways through the change test were taken.
  EXPECT_GT(triggered_, 50);
  EXPECT_GT(untriggered_, 50);
}

// However the painting is changed or replaced, the next sample reads the painting as it is now.
TEST_F(ExactSampling, SamplesFollowEveryChangeOfThePainting) {
  test::TempDir folder;
  platform::Image other;
  paintEveryKindOfColour(other, platform::ImageType::Colour);
  other.crop(40, 30, 120, 90);
  ASSERT_TRUE(other.save(folder.file("other.png")));

  paintEveryKindOfColour(app_.painting, platform::ImageType::Colour);
  sampleAndCompare(60, 50, 30, "first painting");

  struct Change {
    const char* what;
    std::function<void(platform::Image&)> apply;
  };
  const Change changes[] = {
      {"a block repainted",
       [](platform::Image& p) {
         for (int x = 15; x < 27; ++x)
           for (int y = 14; y < 26; ++y) p.setColor(x, y, Colour(255, 0, 0));
       }},
      {"assigned another image", [&](platform::Image& p) { p = other; }},
      {"moved in another image", [&](platform::Image& p) { p = platform::Image(other); }},
      {"loaded from a file", [&](platform::Image& p) { ASSERT_TRUE(p.load(folder.file("other.png"))); }},
      {"resized", [](platform::Image& p) { p.resize(70, 50); }},
      {"cropped", [](platform::Image& p) { p.crop(10, 5, 40, 35); }},
      {"allocated anew", [](platform::Image& p) { p.allocate(90, 70, platform::ImageType::Colour); }},
      {"cleared", [](platform::Image& p) { p.clear(); }},
  };
  for (const Change& change : changes) {
    paintEveryKindOfColour(app_.painting, platform::ImageType::Colour);
    sampleAndCompare(20, 20, 25, std::string("before: ") + change.what);
    const platform::Image previous = app_.painting;
    change.apply(app_.painting);
    sampleAndCompare(21, 20, 25, change.what);
    // Readings left over from the painting before the change would have shown.
    EXPECT_NE(app_.sampledColour, sampleDirectly(previous, 21, 20, 25).colour) << change.what;
  }
}
