#include "src/colour/PixelReadings.h"

#include "platform/core/Colour.h"

void PixelReadings::follow(const platform::Image& image) {
  if (image.revision() == revision_) return;
  revision_ = image.revision();
  build(image.pixels().data(), image.getWidth(), image.getHeight(), image.channels());
}

void PixelReadings::build(const std::uint8_t* pixels, int width, int height, int channels) {
  width_ = width;
  height_ = height;
  const std::size_t count = static_cast<std::size_t>(width_) * height_;
  hue_.resize(count);
  saturation_.resize(count);
  brightness_.resize(count);
  // A replaced painting of another size must not keep the old one's memory.
  hue_.shrink_to_fit();
  saturation_.shrink_to_fit();
  brightness_.shrink_to_fit();

  const std::size_t stride = static_cast<std::size_t>(width_) * channels;
  // A grey image holds one channel, read as red, green and blue alike.
  const int green = channels >= 3 ? 1 : 0, blue = channels >= 3 ? 2 : 0;
  std::size_t i = 0;
  for (int x = 0; x < width_; ++x) {
    const std::uint8_t* p = pixels + static_cast<std::size_t>(x) * channels;
    for (int y = 0; y < height_; ++y, p += stride, ++i) {
      platform::Colour::readHsb(p[0], p[green], p[blue], hue_[i], saturation_[i], brightness_[i]);
    }
  }
}
