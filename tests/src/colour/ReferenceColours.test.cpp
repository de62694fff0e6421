#include "src/colour/ReferenceColours.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "src/app/ofApp.h"

namespace {

const std::vector<ReferenceColour> kTable(std::begin(kReferenceColours), std::end(kReferenceColours));

}  // namespace

TEST(ReferenceColours, MatchingTable) {
  struct Case {
    const char* what;
    float hue, saturation, brightness;
    int current, expected;
  };
  const Case cases[] = {
      {"red floor of the hue scale", 0.014f, 84.0f, 86.0f, 0, 3},
      {"in the windows of 5 and 10: the higher wins", 240.0f, 85.6f, 74.0f, 0, 10},
      {"in the windows of 11 and 12: the higher wins", 40.0f, 95.0f, 90.0f, 0, 12},
      {"15 degrees above 11 is outside", 66.0f, 94.4f, 91.0f, 6, 6},
      {"15 degrees below 12 is outside", 12.0f, 99.5f, 85.9f, 6, 6},
      {"just inside 12", 12.01f, 99.5f, 85.9f, 6, 12},
      {"15 degrees above 12 leaves only 11", 42.0f, 99.5f, 85.9f, 6, 11},
      {"12 per cent darker than 11 is outside", 51.0f, 94.4f, 79.0f, 6, 6},
      {"no wrap-around at 360", 358.0f, 84.5f, 85.9f, 6, 6},
      {"nothing matches: the index stays", 100.0f, 30.0f, 50.0f, 6, 6},
      {"white", 0.014f, 0.0f, 100.0f, 6, 1},
      {"mid grey", 0.014f, 0.0f, 50.0f, 6, 1},
      {"black", 0.014f, 0.0f, 0.0f, 6, 1},
      {"in the windows of 2, but match saturation below 5", 205.0f, 4.0f, 9.0f, 6, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findReferenceColour(kTable, MatchTolerances{}, c.hue, c.saturation, c.brightness, c.current),
              c.expected)
        << c.what;
  }
}

// Through the colour conversion, which divides the saturation of very dark colours by 5.
TEST(ReferenceColours, ApplicationMatchesTheConvertedColour) {
  struct Case {
    float hue, saturation, brightness;  // 0..255
    int expected;
  };
  const Case cases[] = {
      {0.0f, 214.2f, 219.3f, 3},   // hue lifted to its floor, 84 %, 86 %
      {100.0f, 51.0f, 24.99f, 1},  // 9.8 % bright, 20 % saturated: match saturation 4
  };
  for (const Case& c : cases) {
    ofApp app;
    app.referenceColours = kTable;
    app.colourIndex = 6;
    app.hue = c.hue;
    app.saturation = c.saturation;
    app.brightness = c.brightness;
    app.scaleColour();
    app.matchReferenceColour();
    EXPECT_EQ(app.colourIndex, c.expected) << c.hue << " " << c.saturation << " " << c.brightness;
  }
}
