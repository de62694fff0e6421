#include "platform/core/Fit.h"

#include <gtest/gtest.h>

namespace {

// The instrument's 1280 x 800 on the screens players bring, and a window made narrow by hand.
TEST(Fit, TheCompositionFillsOneSideCentredAndThePointerMapsBackIntoIt) {
  struct Case {
    int areaWidth, areaHeight;
    float scale;
    int x, y, width, height;
  };
  const Case cases[] = {
      {1280, 800, 1.0f, 0, 0, 1280, 800},     {1280, 720, 0.9f, 64, 0, 1152, 720},
      {1366, 768, 0.96f, 68, 0, 1229, 768},   {1920, 1080, 1.35f, 96, 0, 1728, 1080},
      {3840, 2160, 2.7f, 192, 0, 3456, 2160}, {2560, 1600, 2.0f, 0, 0, 2560, 1600},
      {640, 800, 0.5f, 0, 200, 640, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.areaWidth) + " x " + std::to_string(c.areaHeight));
    const platform::Fit fit = platform::fitInside(1280, 800, c.areaWidth, c.areaHeight);
    EXPECT_FLOAT_EQ(fit.scale, c.scale);
    EXPECT_EQ(fit.x, c.x);
    EXPECT_EQ(fit.y, c.y);
    EXPECT_EQ(fit.width, c.width);
    EXPECT_EQ(fit.height, c.height);
    EXPECT_EQ(fit.identity(), c.areaWidth == 1280 && c.areaHeight == 800);
    // The composition's corners and a point inside come back from where they are drawn.
    for (const platform::Point p :
         {platform::Point{0, 0}, platform::Point{1280, 800}, platform::Point{402, 617}}) {
      const platform::Point back = fit.toComposition(fit.x + p.x * fit.scale, fit.y + p.y * fit.scale);
      EXPECT_NEAR(back.x, p.x, 1e-3f);
      EXPECT_NEAR(back.y, p.y, 1e-3f);
    }
    // On the bars the pointer lies outside the composition, where nothing takes it.
    if (fit.x > 0) {
      EXPECT_LT(fit.toComposition(fit.x / 2.0f, c.areaHeight / 2.0f).x, 0.0f);
    }
    if (fit.y > 0) {
      EXPECT_LT(fit.toComposition(c.areaWidth / 2.0f, fit.y / 2.0f).y, 0.0f);
    }
  }
  // No area (a minimised window) leaves the drawing as it is.
  EXPECT_TRUE(platform::fitInside(1280, 800, 0, 0).identity());
}

}  // namespace
