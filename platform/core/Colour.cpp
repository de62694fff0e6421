/*
 * Converts between 8-bit RGBA and hue, saturation and brightness. Each getter runs the shared
 * readHsb and keeps one of its three results. In the other direction setHsb writes the channels in
 * place, and fromHsb applies it to black.
 */
#include "platform/core/Colour.h"

#include <algorithm>
#include <cmath>

namespace platform {

// The casts keep the low eight bits and clamp nothing: 256 becomes 0 and -1 becomes 255.
Colour::Colour(int red, int green, int blue, int alpha)
    : r(static_cast<std::uint8_t>(red)),
      g(static_cast<std::uint8_t>(green)),
      b(static_cast<std::uint8_t>(blue)),
      a(static_cast<std::uint8_t>(alpha)) {}

Colour::Colour(int grey, int alpha) : Colour(grey, grey, grey, alpha) {}

Colour Colour::fromHsb(float hue, float saturation, float brightness, float alpha) {
  Colour c(0, 0, 0, 255);
  c.setHsb(hue, saturation, brightness, alpha);
  return c;
}

float Colour::getBrightness() const {
  float h, s, v;
  readHsb(r, g, b, h, s, v);
  return v;
}

float Colour::getSaturation() const {
  float h, s, v;
  readHsb(r, g, b, h, s, v);
  return s;
}

float Colour::getHue() const {
  float h, s, v;
  readHsb(r, g, b, h, s, v);
  return h;
}

void Colour::setHsb(float hue, float saturation, float brightness, float alpha) {
  const float s = std::min(255.0f, std::max(0.0f, saturation));
  const float v = std::min(255.0f, std::max(0.0f, brightness));
  // Black and grey are settled first, so hue is ignored for them.
  if (v == 0.0f) {
    r = g = b = 0;
  } else if (s == 0.0f) {
    r = g = b = static_cast<std::uint8_t>(v);
  } else {
    // The factor is 6/255. Hue 100 gives about 2.35, so sector 2 with f 0.35; at saturation 255
    // and brightness 200 that makes r 0, g 200, b 70.
    const float h6 = hue * 0.0235294122f;
    const int sector = static_cast<int>(std::floor(h6));
    if (sector >= 0 && sector <= 6) {
      const float f = h6 - static_cast<float>(sector);
      const float sn = s * 0.00392156886f;
      const auto p = static_cast<std::uint8_t>((1.0f - sn) * v);
      const auto q = static_cast<std::uint8_t>((1.0f - f * sn) * v);
      const auto t = static_cast<std::uint8_t>(((f - 1.0f) * sn + 1.0f) * v);
      const auto vv = static_cast<std::uint8_t>(v);
      switch (sector) {
        case 0:
        // Hue 255 lands in sector 6 and gives the same red as hue 0.
        case 6:
          r = vv, g = t, b = p;
          break;
        case 1:
          r = q, g = vv, b = p;
          break;
        case 2:
          r = p, g = vv, b = t;
          break;
        case 3:
          r = p, g = q, b = vv;
          break;
        case 4:
          r = t, g = p, b = vv;
          break;
        default:
          r = vv, g = p, b = q;
          break;
      }
    }
  }
  // Set even when the sector was out of range.
  a = static_cast<std::uint8_t>(alpha);
}

}  // namespace platform
