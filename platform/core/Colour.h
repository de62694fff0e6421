#pragma once

#include <cstdint>

namespace platform {

// 8-bit RGBA colour. Hue, saturation and brightness are on a 0..255 scale
// (hue 0 <= h < 255), and the conversions are exact to the last bit because
// sampled colours are compared and shown from them.
struct Colour {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  std::uint8_t a = 255;

  Colour() = default;
  Colour(int red, int green, int blue, int alpha = 255);
  explicit Colour(int grey, int alpha = 255);

  static Colour fromHsb(float hue, float saturation, float brightness, float alpha = 255.0f);

  float getHue() const;
  float getSaturation() const;
  float getBrightness() const;

  // All three readings in one pass; the same values the three getters give.
  static void readHsb(int red, int green, int blue, float& hue, float& saturation, float& brightness) {
    const float fr = static_cast<float>(red), fg = static_cast<float>(green), fb = static_cast<float>(blue);
    const float max = fr > fg ? (fr > fb ? fr : fb) : (fg > fb ? fg : fb);
    const float min = fr < fg ? (fr < fb ? fr : fb) : (fg < fb ? fg : fb);
    brightness = max;
    if (max == min) {
      hue = 0.0f;
      saturation = 0.0f;
      return;
    }
    saturation = (max - min) * 255.0f / max;
    float h6;
    if (fr == max) {
      h6 = (fg - fb) / (max - min);
      if (h6 < 0.0f) h6 += 6.0f;
    } else if (fg == max) {
      h6 = (fb - fr) / (max - min) + 2.0f;
    } else {
      h6 = (fr - fg) / (max - min) + 4.0f;
    }
    hue = h6 * 42.5f;
  }

  // Out-of-range sectors leave r, g and b as they were.
  void setHsb(float hue, float saturation, float brightness, float alpha = 255.0f);

  bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Colour& o) const { return !(*this == o); }
};

}  // namespace platform
