// What a desktop installation adds to the data folder: the application icon, drawn once as shapes
// and written both as SVG and as a 256 x 256 PNG, and the presets.xml that each user's own
// presets file starts as.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/Canvas.h"
#include "resources/Generators.h"
#include "resources/ReferenceColours.h"

namespace resources {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSize = 256;
constexpr float kCentre = 128;
constexpr float kWheelOuter = 100, kWheelInner = 58;
constexpr float kDisc = 46, kRing = 26, kRingWidth = 6, kDot = 7;

// The icon, back to front: the window's green, a wheel of the fourteen reference colours clockwise
// from the top, and the scan icon's dark disc with its ring in the middle.
struct Shape {
  enum Kind { RoundSquare, Wedge, Disc, Ring } kind;
  Rgb8 colour;
  float from = 0, to = 0;  // wedge angles, radians clockwise from the top
};

std::vector<Shape> iconShapes() {
  std::vector<Shape> shapes;
  shapes.push_back({Shape::RoundSquare, {94, 112, 67}});
  const int n = static_cast<int>(std::size(kReferenceColours));
  for (int i = 0; i < n; ++i) {
    const ReferenceColour& c = kReferenceColours[i];
    const float step = 2 * kPi / n;
    shapes.push_back(
        {Shape::Wedge, hsbDegreesToRgb(c.hue, c.saturation, c.brightness), i * step, (i + 1) * step});
  }
  shapes.push_back({Shape::Disc, {34, 34, 38}});
  shapes.push_back({Shape::Ring, {248, 245, 236}});
  return shapes;
}

bool covers(const Shape& s, float x, float y) {
  const float dx = x - kCentre, dy = y - kCentre, r = std::hypot(dx, dy);
  switch (s.kind) {
    case Shape::RoundSquare:
      return sdRoundBox(dx, dy, 112, 112, 40) < 0;
    case Shape::Wedge: {
      if (r < kWheelInner || r > kWheelOuter) return false;
      float angle = std::atan2(dx, -dy);  // clockwise from the top
      if (angle < 0) angle += 2 * kPi;
      return angle >= s.from && angle < s.to;
    }
    case Shape::Disc:
      return r < kDisc;
    case Shape::Ring:
      return std::fabs(r - kRing) < kRingWidth / 2 || r < kDot;
  }
  return false;
}

Bytes iconPng(const std::vector<Shape>& shapes) {
  Canvas canvas(static_cast<int>(kSize), static_cast<int>(kSize));
  constexpr int kSub = 4;  // samples per pixel and axis: the edges come out smooth
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const float px = x + (sx + 0.5f) / kSub, py = y + (sy + 0.5f) / kSub;
          for (auto s = shapes.rbegin(); s != shapes.rend(); ++s) {
            if (!covers(*s, px, py)) continue;
            r += s->colour.r, g += s->colour.g, b += s->colour.b, a += 1;
            break;
          }
        }
      if (a > 0) canvas.blend(x, y, rgb(r / a, g / a, b / a), a / (kSub * kSub));
    }
  return canvas.encodePng(true);
}

std::string hex(Rgb8 c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

std::string point(float radius, float angle) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f %.3f", kCentre + radius * std::sin(angle),
                kCentre - radius * std::cos(angle));
  return text;
}

std::string iconSvg(const std::vector<Shape>& shapes) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
  char text[256];
  for (const Shape& s : shapes) {
    const std::string fill = hex(s.colour);
    switch (s.kind) {
      case Shape::RoundSquare:
        svg += "  <rect x=\"16\" y=\"16\" width=\"224\" height=\"224\" rx=\"40\" fill=\"" + fill + "\"/>\n";
        break;
      case Shape::Wedge:
        std::snprintf(text, sizeof text, "M %s A %g %g 0 0 1 %s L %s A %g %g 0 0 0 %s Z",
                      point(kWheelOuter, s.from).c_str(), kWheelOuter, kWheelOuter,
                      point(kWheelOuter, s.to).c_str(), point(kWheelInner, s.to).c_str(), kWheelInner,
                      kWheelInner, point(kWheelInner, s.from).c_str());
        svg += "  <path d=\"" + std::string(text) + "\" fill=\"" + fill + "\"/>\n";
        break;
      case Shape::Disc:
        std::snprintf(text, sizeof text, "  <circle cx=\"128\" cy=\"128\" r=\"%g\" fill=\"%s\"/>\n", kDisc,
                      fill.c_str());
        svg += text;
        break;
      case Shape::Ring:
        std::snprintf(text, sizeof text,
                      "  <circle cx=\"128\" cy=\"128\" r=\"%g\" fill=\"none\" stroke=\"%s\" "
                      "stroke-width=\"%g\"/>\n  <circle cx=\"128\" cy=\"128\" r=\"%g\" fill=\"%s\"/>\n",
                      kRing, fill.c_str(), kRingWidth, kDot, fill.c_str());
        svg += text;
        break;
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace

// Laid out as the program's own save writes it, so that a first start and exit leave it as it was.
std::string firstPresets() {
  std::string xml = "<presets>\n";
  for (int p = 0; p < 8; ++p) {
    xml += "    <octaves>\n";
    for (int b = 0; b < 8; ++b) {
      const bool on = p == 0 && (b == kFirstPresetBanks[0] || b == kFirstPresetBanks[1]);
      xml += "        <octave" + std::to_string(b) + ">" + (on ? "1" : "0") + "</octave" + std::to_string(b) +
             ">\n";
    }
    xml += "    </octaves>\n";
  }
  xml += "</presets>\n";
  return xml;
}

namespace {

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace

bool writeWindowIcon(const std::string& path) {
  return writeIfChanged(path, iconPng(iconShapes()));
}

bool writeDesktopFiles(const std::string& folder) {
  const std::vector<Shape> shapes = iconShapes();
  bool ok = writeIfChanged(folder + "/vireplex.svg", bytesOf(iconSvg(shapes)));
  ok &= writeIfChanged(folder + "/vireplex.png", iconPng(shapes));
  ok &= writeIfChanged(folder + "/presets.xml", bytesOf(firstPresets()));
  return ok;
}

}  // namespace resources
