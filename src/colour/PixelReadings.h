#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/window/Image.h"

// Every pixel's hue, saturation and brightness readings (0..255 scale) of one image, worked out
// once per state of the image instead of at every sample. Each table runs column by column, so
// the rows of one column of a sampling window lie side by side in memory, in the order they are
// summed.
class PixelReadings {
 public:
  // Rebuilds the tables when `image` is not the image, or not the state of it, they were built
  // from; otherwise costs one comparison.
  void follow(const platform::Image& image);
  // Built from pixels not yet an image (a video's frame, on its own thread), then handed over whole
  // with the image they become: `belongTo` makes them the readings of that state of it.
  void build(const std::uint8_t* pixels, int width, int height, int channels);
  void belongTo(const platform::Image& image) { revision_ = image.revision(); }

  int width() const { return width_; }
  int height() const { return height_; }
  // Column x, from row 0 down; x must lie on the image.
  const float* hueColumn(int x) const { return hue_.data() + columnStart(x); }
  const float* saturationColumn(int x) const { return saturation_.data() + columnStart(x); }
  const float* brightnessColumn(int x) const { return brightness_.data() + columnStart(x); }

  // Bytes the three tables hold.
  std::size_t bytes() const {
    return (hue_.capacity() + saturation_.capacity() + brightness_.capacity()) * sizeof(float);
  }

 private:
  std::size_t columnStart(int x) const { return static_cast<std::size_t>(x) * height_; }

  std::uint64_t revision_ = 0;  // no image has revision 0
  int width_ = 0;
  int height_ = 0;
  std::vector<float> hue_, saturation_, brightness_;
};
