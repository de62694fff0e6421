// The readings kept with the painting: each pixel's hue, saturation and brightness where the sampler
// looks for them, and never stale after the painting changes.
#include "src/colour/PixelReadings.h"

#include <gtest/gtest.h>

#include "platform/window/Image.h"

namespace {

struct Hsb {
  float hue, saturation, brightness;
};

Hsb at(const PixelReadings& r, int x, int y) {
  return {r.hueColumn(x)[y], r.saturationColumn(x)[y], r.brightnessColumn(x)[y]};
}

void expectHsb(const Hsb& got, const Hsb& want, const char* what) {
  EXPECT_FLOAT_EQ(got.hue, want.hue) << what;
  EXPECT_FLOAT_EQ(got.saturation, want.saturation) << what;
  EXPECT_FLOAT_EQ(got.brightness, want.brightness) << what;
}

TEST(PixelReadings, EachColumnHoldsItsPixelsTopDownOnTheScaleOf255) {
  platform::Image image;
  image.allocate(3, 2, platform::ImageType::Colour);
  image.setColor(0, 0, platform::Colour(255, 0, 0));
  image.setColor(1, 0, platform::Colour(0, 255, 0));
  image.setColor(2, 0, platform::Colour(0, 0, 255));
  image.setColor(0, 1, platform::Colour(128, 128, 128));
  image.setColor(1, 1, platform::Colour(255, 255, 0));
  image.setColor(2, 1, platform::Colour(0, 0, 0));

  PixelReadings readings;
  readings.follow(image);
  ASSERT_EQ(readings.width(), 3);
  ASSERT_EQ(readings.height(), 2);
  expectHsb(at(readings, 0, 0), {0.0f, 255.0f, 255.0f}, "red");
  expectHsb(at(readings, 1, 0), {85.0f, 255.0f, 255.0f}, "green");
  expectHsb(at(readings, 2, 0), {170.0f, 255.0f, 255.0f}, "blue");
  expectHsb(at(readings, 0, 1), {0.0f, 0.0f, 128.0f}, "grey");
  expectHsb(at(readings, 1, 1), {42.5f, 255.0f, 255.0f}, "yellow");
  expectHsb(at(readings, 2, 1), {0.0f, 0.0f, 0.0f}, "black");
  // A column's rows lie side by side, as the sampler sums them.
  EXPECT_EQ(readings.hueColumn(1) + 1, &readings.hueColumn(1)[1]);
  EXPECT_EQ(readings.hueColumn(2), readings.hueColumn(1) + 2);
}

TEST(PixelReadings, AChangedOrReplacedImageIsReadAgainAndAGreyOneReadsAsItsGrey) {
  platform::Image image;
  image.allocate(4, 4, platform::ImageType::Colour);
  image.setColor(2, 3, platform::Colour(255, 0, 0));
  PixelReadings readings;
  readings.follow(image);
  expectHsb(at(readings, 2, 3), {0.0f, 255.0f, 255.0f}, "before the change");

  image.setColor(2, 3, platform::Colour(0, 0, 255));
  readings.follow(image);
  expectHsb(at(readings, 2, 3), {170.0f, 255.0f, 255.0f}, "after the change");

  const std::size_t large = readings.bytes();
  platform::Image grey;
  grey.allocate(2, 1, platform::ImageType::Grey);
  grey.setColor(1, 0, platform::Colour(200));
  readings.follow(grey);
  EXPECT_EQ(readings.width(), 2);
  EXPECT_EQ(readings.height(), 1);
  expectHsb(at(readings, 1, 0), {0.0f, 0.0f, 200.0f}, "grey");
  EXPECT_LT(readings.bytes(), large) << "the smaller image keeps the larger one's memory";
}

}  // namespace
