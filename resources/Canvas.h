#pragma once

// Shared drawing helpers of the data-folder generator: a float RGBA canvas with
// anti-aliased shapes from signed distances, the colour rule of the instrument,
// a seeded random source, FreeType text and encoders that return bytes so that a
// file is only rewritten when its content changes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace resources {

using Bytes = std::vector<std::uint8_t>;

struct Rgb8 {
  int r = 0;
  int g = 0;
  int b = 0;
};

// The instrument's own HSB-to-RGB rule (0..255 scale, single precision, truncation).
Rgb8 hsbToRgb(float hue, float saturation, float brightness);
// Hue in degrees, saturation and brightness in per cent.
Rgb8 hsbDegreesToRgb(float hueDegrees, float saturationPercent, float brightnessPercent);

struct Colour {
  float r = 0, g = 0, b = 0;  // 0..255
  float a = 1;                // 0..1, straight
};
inline Colour rgb(float r, float g, float b, float a = 1) {
  return Colour{r, g, b, a};
}
inline Colour grey(float v, float a = 1) {
  return Colour{v, v, v, a};
}
inline Colour fromRgb8(Rgb8 c, float a = 1) {
  return Colour{float(c.r), float(c.g), float(c.b), a};
}
inline Colour mix(const Colour& x, const Colour& y, float t) {
  return Colour{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

inline float clamp01(float v) {
  return std::min(1.0f, std::max(0.0f, v));
}
inline float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
// Coverage of a pixel by the inside (d < 0) of a distance field given in pixels.
inline float coverage(float d, float soft = 1.0f) {
  return clamp01(0.5f - d / soft);
}

// Signed distances (negative inside).
inline float sdCircle(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}
inline float sdRoundBox(float px, float py, float halfW, float halfH, float radius) {
  float qx = std::fabs(px) - halfW + radius;
  float qy = std::fabs(py) - halfH + radius;
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}
inline float sdSegment(float px, float py, float ax, float ay, float bx, float by) {
  float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  float len2 = vx * vx + vy * vy;
  float t = len2 > 0 ? clamp01((wx * vx + wy * vy) / len2) : 0.0f;
  return std::hypot(wx - vx * t, wy - vy * t);
}
// Approximate distance to an ellipse, good enough for soft edges.
inline float sdEllipse(float px, float py, float rx, float ry) {
  float k = std::hypot(px / rx, py / ry);
  return (k - 1.0f) * std::min(rx, ry);
}

class Canvas {
 public:
  Canvas(int width, int height, Colour fill = Colour{0, 0, 0, 0});

  int width() const { return width_; }
  int height() const { return height_; }
  float* at(int x, int y) { return &pixels_[(std::size_t(y) * width_ + x) * 4]; }
  const float* at(int x, int y) const { return &pixels_[(std::size_t(y) * width_ + x) * 4]; }

  // Source-over with straight alpha; the colour's own alpha is multiplied by amount.
  void blend(int x, int y, const Colour& c, float amount);

  // Paints every pixel of the rectangle [x0, x1) x [y0, y1) whose coverage, given by
  // f(pixelCentreX, pixelCentreY) in 0..1, is above zero.
  template <typename CoverageFn>
  void paint(float x0, float y0, float x1, float y1, const Colour& c, CoverageFn f) {
    int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
    int ix1 = std::min(width_, int(std::ceil(x1))), iy1 = std::min(height_, int(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y)
      for (int x = ix0; x < ix1; ++x) {
        float k = f(x + 0.5f, y + 0.5f);
        if (k > 0) blend(x, y, c, k);
      }
  }

  void fillCircle(float cx, float cy, float r, const Colour& c);
  void strokeCircle(float cx, float cy, float r, float lineWidth, const Colour& c);
  void fillRoundRect(float x, float y, float w, float h, float radius, const Colour& c);
  void line(float ax, float ay, float bx, float by, float lineWidth, const Colour& c);

  Bytes encodePng(bool withAlpha) const;
  Bytes encodeJpeg(int flags) const;

 private:
  int width_;
  int height_;
  std::vector<float> pixels_;
};

// splitmix64: the same numbers on every machine and every run.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double symmetric() { return uniform() * 2.0 - 1.0; }                            // [-1, 1)

 private:
  std::uint64_t state_;
};

// Smooth value noise in -1..1 on an integer lattice of unit spacing.
float valueNoise(float x, float y, std::uint32_t seed);

// Text drawn from a TrueType file; glyphs are rendered at the requested pixel size.
class Typeface {
 public:
  explicit Typeface(const std::string& fontFile);
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  bool ok() const { return face_ != nullptr; }
  // Width in pixels of the text at the given em size, letter spacing added between glyphs.
  float measure(const std::string& text, float pixelSize, float spacing, float bold) const;
  // Draws with the left edge at x and the baseline at y.
  void draw(Canvas& canvas, const std::string& text, float x, float baseline, float pixelSize, float spacing,
            float bold, const Colour& c) const;
  // Height of capital letters at the given em size.
  float capHeight(float pixelSize) const;

 private:
  void* library_ = nullptr;
  void* face_ = nullptr;
};

// Writes bytes to path unless the file already holds exactly these bytes.
// Creates missing parent folders. False (with a message on stderr) on failure.
bool writeIfChanged(const std::string& path, const Bytes& bytes);
bool readFile(const std::string& path, Bytes& out);

}  // namespace resources
