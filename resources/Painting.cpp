// "Lumenfield2.jpg": a colour-field painting with one broad, flat area for each
// reference colour, so that every sound of a bank can be found by pointing, set
// in soft glows, greys, black, white and near-black darks.

#include <FreeImage.h>

#include <cmath>
#include <vector>

#include "resources/Canvas.h"
#include "resources/Generators.h"
#include "resources/PaintingLayout.h"
#include "resources/ReferenceColours.h"
#include "src/files/DataFolderImages.h"

namespace resources {
namespace {

constexpr int kWidth = kPaintingImage.width;
constexpr int kHeight = kPaintingImage.height;
constexpr float kScaleX = float(kWidth) / kPaintingWidth;
constexpr float kScaleY = float(kHeight) / kPaintingHeight;
constexpr float kPi = 3.14159265358979f;

enum class Kind { Ellipse, RoundBox };

// A form in 805 x 800 design units.
struct Form {
  Kind kind;
  float cx, cy;
  float halfW, halfH;  // radii for an ellipse
  float angleDegrees;
  float corner;   // round boxes only
  float feather;  // width of the soft edge
  Colour colour;

  float distance(float u, float v) const {
    float a = -angleDegrees * kPi / 180.0f;
    float dx = u - cx, dy = v - cy;
    float x = dx * std::cos(a) - dy * std::sin(a);
    float y = dx * std::sin(a) + dy * std::cos(a);
    return kind == Kind::Ellipse ? sdEllipse(x, y, halfW, halfH) : sdRoundBox(x, y, halfW, halfH, corner);
  }
  float reach() const { return std::max(halfW, halfH) + feather; }
};

struct AreaShape {
  Kind kind;
  float halfW, halfH, angleDegrees, corner;
};

// Shape of each reference area, in index order; centres come from the layout table.
constexpr AreaShape kAreaShapes[14] = {
    {Kind::RoundBox, 70, 125, 3, 18}, {Kind::RoundBox, 88, 58, -2, 10}, {Kind::RoundBox, 58, 78, 4, 14},
    {Kind::Ellipse, 82, 66, -12, 0},  {Kind::RoundBox, 75, 66, 8, 12},  {Kind::Ellipse, 76, 76, 0, 0},
    {Kind::Ellipse, 70, 88, 10, 0},   {Kind::Ellipse, 70, 70, 0, 0},    {Kind::RoundBox, 165, 60, -3, 30},
    {Kind::RoundBox, 80, 62, -6, 16}, {Kind::RoundBox, 78, 66, 5, 12},  {Kind::Ellipse, 80, 80, 0, 0},
    {Kind::Ellipse, 68, 68, 0, 0},    {Kind::RoundBox, 90, 56, -3, 10}};

// The colour painted for a reference area. Two are moved inside their matching window
// so that the instrument recognises them robustly. The near-black blue-grey is lifted
// above 10 % brightness, because darker colours count as grey; it is given as RGB
// because at this level JPEG's colour conversion only keeps chroma steps of about 7,
// and this is the value that survives compression unchanged. The red is kept away
// from hue 0, where a few pixels across the wrap would pull the mean hue far off.
Colour areaColour(int index) {
  if (index == 2) return rgb(40, 44, 47);  // 206 degrees, 15 %, 18 %
  ReferenceColour c = kReferenceColours[index];
  if (index == 3) c.hue = 7.0f;
  return fromRgb8(hsbDegreesToRgb(c.hue, c.saturation, c.brightness));
}

Form areaForm(const PaintingArea& area) {
  const AreaShape& s = kAreaShapes[area.index];
  return Form{s.kind,   float(area.x), float(area.y),         s.halfW, s.halfH, s.angleDegrees,
              s.corner, 4.0f,          areaColour(area.index)};
}

struct Glow {
  float cx, cy, radius, sigma, strength;
  Colour colour;
};

// Soft light and shade under the forms: corner tones, then glows.
Colour background(float u, float v, const std::vector<Glow>& glows) {
  float tx = u / kPaintingWidth, ty = v / kPaintingHeight;
  Colour top = mix(rgb(238, 228, 206), rgb(212, 222, 228), smoothstep(0.0f, 1.0f, tx));
  Colour bottom = mix(rgb(176, 152, 128), rgb(66, 74, 102), smoothstep(0.0f, 1.0f, tx));
  Colour c = mix(top, bottom, smoothstep(0.05f, 1.0f, ty));
  for (const Glow& g : glows) {
    float d = std::max(0.0f, std::hypot(u - g.cx, v - g.cy) - g.radius) / g.sigma;
    float k = g.strength * std::exp(-d * d);
    if (k > 0.002f) c = mix(c, g.colour, k);
  }
  return c;
}

void paintForm(Canvas& canvas, const Form& f) {
  float reach = f.reach() + 2;
  canvas.paint((f.cx - reach) * kScaleX, (f.cy - reach) * kScaleY, (f.cx + reach) * kScaleX,
               (f.cy + reach) * kScaleY, f.colour, [&](float x, float y) {
                 float d = f.distance(x / kScaleX, y / kScaleY);
                 return 1.0f - smoothstep(-f.feather / 2, f.feather / 2, d);
               });
}

// A soft-edged stroke along a circle, in design units.
void paintRing(Canvas& canvas, float cx, float cy, float r, float width, const Colour& c) {
  float reach = r + width + 2;
  canvas.paint((cx - reach) * kScaleX, (cy - reach) * kScaleY, (cx + reach) * kScaleX, (cy + reach) * kScaleY,
               c, [&](float x, float y) {
                 float d = std::fabs(std::hypot(x / kScaleX - cx, y / kScaleY - cy) - r) - width / 2;
                 return 1.0f - smoothstep(-0.35f, 0.35f, d);
               });
}

void paintStroke(Canvas& canvas, float ax, float ay, float bx, float by, float width, const Colour& c) {
  float reach = width + 2;
  canvas.paint((std::min(ax, bx) - reach) * kScaleX, (std::min(ay, by) - reach) * kScaleY,
               (std::max(ax, bx) + reach) * kScaleX, (std::max(ay, by) + reach) * kScaleY, c,
               [&](float x, float y) {
                 float d = sdSegment(x / kScaleX, y / kScaleY, ax, ay, bx, by) - width / 2;
                 return 1.0f - smoothstep(-0.4f, 0.4f, d);
               });
}

}  // namespace

bool writePainting(const std::string& folder) {
  std::vector<Form> areas;
  for (const PaintingArea& a : kPaintingAreas) areas.push_back(areaForm(a));

  // Every area spills a little of its light onto the ground around it.
  std::vector<Glow> glows;
  for (const Form& f : areas) glows.push_back({f.cx, f.cy, std::min(f.halfW, f.halfH), 55, 0.42f, f.colour});
  glows.push_back({60, 40, 40, 120, 0.55f, rgb(255, 248, 232)});
  glows.push_back({805, 800, 60, 160, 0.6f, rgb(24, 22, 38)});
  glows.push_back({0, 800, 40, 110, 0.5f, rgb(40, 30, 30)});
  glows.push_back({400, 400, 20, 90, 0.25f, rgb(250, 240, 220)});

  // The smooth ground is computed at a quarter of the size and enlarged.
  const int bw = kWidth / 4 + 2, bh = kHeight / 4 + 2;
  std::vector<Colour> ground(std::size_t(bw) * bh);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x)
      ground[std::size_t(y) * bw + x] = background((x * 4.0f) / kScaleX, (y * 4.0f) / kScaleY, glows);

  Canvas canvas(kWidth, kHeight, rgb(0, 0, 0));
  for (int y = 0; y < kHeight; ++y) {
    float gy = (y + 0.5f) / 4.0f;
    int y0 = std::min(bh - 2, int(gy));
    float ty = gy - y0;
    for (int x = 0; x < kWidth; ++x) {
      float gx = (x + 0.5f) / 4.0f;
      int x0 = std::min(bw - 2, int(gx));
      float tx = gx - x0;
      const Colour& a = ground[std::size_t(y0) * bw + x0];
      const Colour& b = ground[std::size_t(y0) * bw + x0 + 1];
      const Colour& c = ground[std::size_t(y0 + 1) * bw + x0];
      const Colour& d = ground[std::size_t(y0 + 1) * bw + x0 + 1];
      Colour top = mix(a, b, tx), bottom = mix(c, d, tx), m = mix(top, bottom, ty);
      float* p = canvas.at(x, y);
      p[0] = m.r;
      p[1] = m.g;
      p[2] = m.b;
    }
  }

  // Lines, neutral blocks and darks, under the coloured forms.
  paintRing(canvas, 410, 400, 330, 2.2f, rgb(20, 18, 24, 0.85f));
  paintRing(canvas, 560, 330, 205, 1.4f, rgb(60, 58, 64, 0.6f));
  paintRing(canvas, 205, 300, 120, 1.0f, rgb(250, 250, 250, 0.7f));
  paintStroke(canvas, 215, 230, 390, 470, 7.0f, rgb(12, 11, 16));
  paintStroke(canvas, 400, 200, 560, 560, 1.3f, rgb(30, 28, 34, 0.8f));
  paintStroke(canvas, 20, 560, 420, 610, 1.2f, rgb(245, 245, 245, 0.8f));
  const Form neutrals[] = {
      {Kind::RoundBox, 40, 780, 210, 30, 0, 6, 10, rgb(16, 14, 22)},  // near-black band
      {Kind::RoundBox, 560, 775, 58, 20, 0, 4, 5, grey(128)},         // mid grey
      {Kind::RoundBox, 789, 560, 14, 95, 0, 6, 5, grey(208)},         // light grey
      {Kind::RoundBox, 395, 95, 5, 95, 0, 3, 3, grey(70)},            // charcoal bar
      {Kind::Ellipse, 210, 52, 40, 40, 0, 0, 5, grey(255)},           // white
      {Kind::Ellipse, 772, 186, 22, 22, 0, 0, 4, grey(0)},            // black
      {Kind::Ellipse, 200, 720, 26, 26, 0, 0, 5, rgb(14, 12, 18)},    // near-black
      {Kind::RoundBox, 560, 390, 20, 58, 30, 6, 5, grey(236)},        // pale grey
      {Kind::Ellipse, 20, 40, 60, 26, -20, 0, 8, rgb(22, 20, 30)},    // dark corner
  };
  for (const Form& f : neutrals) paintForm(canvas, f);

  for (const Form& f : areas) paintForm(canvas, f);

  // Small echoes of the palette, kept clear of the flat areas.
  paintForm(canvas, {Kind::Ellipse, 390, 610, 9, 9, 0, 0, 2, areaColour(11)});
  paintForm(canvas, {Kind::Ellipse, 250, 255, 7, 7, 0, 0, 2, areaColour(6)});
  paintForm(canvas, {Kind::Ellipse, 640, 520, 8, 8, 0, 0, 2, areaColour(12)});
  paintForm(canvas, {Kind::Ellipse, 780, 370, 6, 6, 0, 0, 2, grey(255)});

  // Brush grain: the same whole-level offset on all three channels, so hue and
  // chroma stay as painted while the surface looks worked by hand.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float u = x / kScaleX, v = y / kScaleY;
      float stroke = valueNoise(u * 0.08f + v * 0.03f, v * 0.28f - u * 0.09f, 11u);
      float patch = valueNoise(u * 0.025f, v * 0.025f, 17u);
      float fine = valueNoise(x * 0.35f, y * 0.35f, 23u);
      float* p = canvas.at(x, y);
      float level = std::max(p[0], std::max(p[1], p[2]));
      float amount = 0.8f + 2.2f * smoothstep(8.0f, 60.0f, level);
      float grain = std::round(amount * (0.55f * stroke + 0.6f * patch + 0.3f * fine));
      for (int c = 0; c < 3; ++c) p[c] = std::round(p[c]) + grain;
    }

  return writeIfChanged(folder + "/" + kPaintingImage.file,
                        canvas.encodeJpeg(JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444 | JPEG_OPTIMIZE));
}

}  // namespace resources
