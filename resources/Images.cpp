// The small images of the screen: title, logo, turntable icon, pointing hand,
// splash, panel separator and the transparent blank.

#include <cmath>
#include <string>

#include "resources/Canvas.h"
#include "resources/Generators.h"
#include "resources/ReferenceColours.h"
#include "src/files/DataFolderImages.h"

namespace resources {
namespace {

// Builds the interface pictures in memory and writes them as PNG files into the data folder. Each
// builder makes a Canvas of the size given in the DataFolderImage table, paints it back to front
// and returns the encoded bytes; writeImages passes these to writeIfChanged, so unchanged files
// are left alone. The lettering goes through drawFitted, which needs the caller's Typeface. The
// builders share only constants, so they can run in any order, but within one the paint order
// decides what covers what.
constexpr float kPi = 3.14159265358979f;
const Colour kAccent = rgb(247, 146, 32);
const Colour kLight = rgb(248, 245, 236);

// Text of the given cap height, spaced to fill at most maxWidth, centred on cx.
void drawFitted(Canvas& canvas, const Typeface& font, const std::string& text, float cx, float baseline,
                float capHeight, float maxWidth, float maxSpacing, float bold, const Colour& c) {
  // Cap height is taken as proportional to em size, so the ratio at 100 px gives the em size
  // wanted. The 0.01 floor prevents division by zero when the font reports no cap height.
  float size = capHeight / std::max(0.01f, font.capHeight(100.0f) / 100.0f);
  float plain = font.measure(text, size, 0, bold);
  if (plain > maxWidth) {
    size *= maxWidth / plain;
    plain = font.measure(text, size, 0, bold);
  }
  // Leftover width is shared among the gaps, one fewer than the characters. Eight letters
  // measuring 174 in a maxWidth of 244 get 70 / 7 = 10 each, unless maxSpacing is lower. Empty or
  // one-character text has no gap, and the test avoids dividing by zero or by a wrapped size.
  float spacing = text.size() > 1 ? std::min(maxSpacing, (maxWidth - plain) / float(text.size() - 1)) : 0;
  // After shrinking, the text can still measure slightly over maxWidth; without this the letters
  // would be pulled together.
  spacing = std::max(0.0f, spacing);
  float width = font.measure(text, size, spacing, bold);
  font.draw(canvas, text, cx - width / 2, baseline, size, spacing, bold, c);
}

Bytes title(const Typeface& font) {
  Canvas canvas(kTitleImage.width, kTitleImage.height);
  // The shadow goes first, one pixel right and down, so that the light text covers it.
  drawFitted(canvas, font, "VIREPLEX", 126, 25, 20, 244, 12, 1.3f, rgb(0, 0, 0, 0.35f));
  drawFitted(canvas, font, "VIREPLEX", 125, 24, 20, 244, 12, 1.3f, kLight);
  return canvas.encodePng(true);
}

Bytes logo(const Typeface& font) {
  Canvas canvas(kLogoImage.width, kLogoImage.height);
  // Emblem: a record seen from above, rings and label only.
  const float cx = 88, cy = 88;
  for (int y = 0; y < 176; ++y)
    for (int x = 0; x < 176; ++x) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // A ring is the distance to its middle radius less half its width: this one spans 68 to 80.
      // The shapes are joined by the largest coverage and blended once, so soft edges are not
      // blended twice.
      float a = coverage(std::fabs(d - 74) - 6);
      a = std::max(a, coverage(std::fabs(d - 56) - 2.5f));
      a = std::max(a, coverage(std::fabs(d - 44) - 2.5f));
      a = std::max(a, coverage(d - 20));
      canvas.blend(x, y, kLight, a);
    }
  drawFitted(canvas, font, "ORVANT", 600, 140, 118, 790, 60, 7.0f, kLight);
  return canvas.encodePng(true);
}

Bytes turntable() {
  Canvas canvas(kTurntableImage.width, kTurntableImage.height);
  const float cx = 165, cy = 167.5f;
  canvas.fillCircle(cx, cy, 152, rgb(196, 198, 204));  // rim
  canvas.fillCircle(cx, cy, 146, rgb(30, 30, 36));     // record
  for (float r = 58; r < 140; r += 6) canvas.strokeCircle(cx, cy, r, 1.2f, rgb(62, 62, 72, 0.9f));
  // Light catching the grooves.
  canvas.paint(cx - 146, cy - 146, cx + 146, cy + 146, rgb(255, 255, 255), [&](float x, float y) {
    float d = std::hypot(x - cx, y - cy);
    if (d > 140 || d < 54) return 0.0f;
    float angle = std::atan2(y - cy, x - cx);
    // The high power narrows the light to two opposite beams along 0.8 radians: 10 degrees off the
    // axis about 69 % is left, 30 degrees off about 3 %.
    float sheen = std::pow(std::fabs(std::cos(angle - 0.8f)), 24.0f);
    return 0.22f * sheen;
  });
  canvas.fillCircle(cx, cy, 48, kAccent);  // label
  canvas.strokeCircle(cx, cy, 34, 1.5f, rgb(255, 220, 170, 0.8f));
  canvas.fillCircle(cx, cy, 7, rgb(225, 228, 232));  // spindle
  // Tone arm from its pivot at the top right down to the head shell on the record.
  const float px = 292, py = 44, hx = 222, hy = 222;
  canvas.fillCircle(px, py, 24, rgb(70, 72, 80));
  canvas.fillCircle(px, py, 16, rgb(210, 212, 218));
  canvas.line(px, py, hx, hy, 9, rgb(214, 216, 222));
  // Continues the arm's line beyond the pivot, so it must follow if either end of the arm moves.
  canvas.line(px, py, px + 12, py - 30, 14, rgb(90, 92, 100));  // counterweight
  float angle = std::atan2(hy - py, hx - px);
  float ux = std::cos(angle), uy = std::sin(angle);
  canvas.paint(hx - 30, hy - 30, hx + 30, hy + 30, rgb(232, 234, 238), [&](float x, float y) {
    // Turns the pixel into the arm's frame, lx along it and ly across. The box reaches 26 px
    // forward and 10 px sideways, a corner distance of about 28, which fits the 30 px paint area
    // at any angle.
    float lx = (x - hx) * ux + (y - hy) * uy, ly = -(x - hx) * uy + (y - hy) * ux;
    return coverage(sdRoundBox(lx - 8, ly, 18, 10, 3));
  });
  return canvas.encodePng(true);
}

// Signed distance of the hand, a union of capsules and boxes, in image pixels.
float handDistance(float x, float y) {
  auto capsule = [&](float ax, float ay, float bx, float by, float r) {
    return sdSegment(x, y, ax, ay, bx, by) - r;
  };
  // The smallest distance gives the union, so overlapping parts merge without inner outlines.
  float d = capsule(40, 15, 40, 78, 12);                    // index finger
  d = std::min(d, sdRoundBox(x - 68, y - 98, 36, 28, 14));  // palm
  d = std::min(d, capsule(64, 66, 64, 84, 11));             // middle finger
  d = std::min(d, capsule(84, 69, 84, 86, 10.5f));          // ring finger
  d = std::min(d, capsule(102, 74, 102, 90, 9.5f));         // little finger
  d = std::min(d, capsule(32, 110, 16, 88, 10));            // thumb
  d = std::min(d, sdRoundBox(x - 72, y - 124, 31, 9, 4));   // cuff
  return d;
}

Bytes pointingHand() {
  Canvas canvas(kCursorImage.width, kCursorImage.height);
  for (int y = 0; y < kCursorImage.height; ++y)
    for (int x = 0; x < kCursorImage.width; ++x) {
      float d = handDistance(x + 0.5f, y + 0.5f);
      // The dark shape ends about 3 px outside the hand and the white starts about 1 px inside,
      // leaving a 4 px outline. White coverage is zero wherever the dark one is, so skipping loses
      // nothing.
      float outer = coverage(d - 3.0f);
      if (outer <= 0) continue;
      canvas.blend(x, y, rgb(10, 10, 12), outer);
      canvas.blend(x, y, rgb(255, 255, 255), coverage(d + 1.0f));
    }
  // Creases between the folded fingers and a line at the cuff.
  const Colour crease = rgb(10, 10, 12);
  // The union hides the borders between fingers, so these x positions follow the capsule edges in
  // handDistance and must move with them.
  canvas.line(53, 74, 53, 92, 3, crease);
  canvas.line(74, 76, 74, 94, 3, crease);
  canvas.line(93, 80, 93, 96, 3, crease);
  canvas.line(42, 115, 103, 115, 3, crease);
  return canvas.encodePng(true);
}

Bytes splash(const Typeface& font) {
  Canvas canvas(kSplashImage.width, kSplashImage.height, rgb(0, 0, 0));
  for (int y = 0; y < kSplashImage.height; ++y)
    for (int x = 0; x < kSplashImage.width; ++x) {
      // The divisors are the last column and row of a 1280 x 800 image, so both blends run exactly
      // from 0 to 1.
      float tx = x / 1279.0f, ty = y / 799.0f;
      Colour c =
          mix(mix(rgb(22, 24, 44), rgb(46, 26, 52), tx), mix(rgb(14, 30, 40), rgb(28, 16, 30), tx), ty);
      float d = std::hypot(x - 640.0f, y - 380.0f) / 520.0f;
      c = mix(c, rgb(94, 112, 67), 0.35f * std::exp(-d * d * 2.5f));
      // Writes colour only; alpha keeps the 1 of the opaque fill.
      float* p = canvas.at(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  // The fourteen reference colours around the title, each a soft disc.
  for (int i = 0; i < 14; ++i) {
    const ReferenceColour& rc = kReferenceColours[i];
    // Brightness is raised to at least 55 % so that dark reference colours still show on the dark
    // ground.
    Colour c = fromRgb8(hsbDegreesToRgb(rc.hue, rc.saturation, std::max(rc.brightness, 55.0f)));
    // Starts at the top and runs clockwise, since y grows downwards: index 0 lies at (640, 130).
    float angle = (i / 14.0f) * 2 * kPi - kPi / 2;
    float x = 640 + std::cos(angle) * 480, y = 380 + std::sin(angle) * 250;
    // At 60 px the halo has faded to under 2 %, so the edge of the square does not show.
    canvas.paint(x - 60, y - 60, x + 60, y + 60, c, [&](float px, float py) {
      float r = std::hypot(px - x, py - y);
      return 0.35f * std::exp(-(r / 34) * (r / 34)) + coverage(r - 16);
    });
  }
  // Waves running through the ring, as sound leaving the colours.
  for (int w = 0; w < 3; ++w) {
    float amplitude = 26.0f - w * 7, phase = w * 1.3f, wavelength = 180.0f + w * 60;
    Colour c = w == 0 ? rgb(247, 146, 32, 0.8f) : rgb(230, 230, 240, 0.35f);
    float previousY = 0;
    for (int x = 0; x <= kSplashImage.width; x += 4) {
      // The second sine is an envelope, zero at both image edges and one in the middle, so each
      // wave swells from a flat line and returns to it.
      float y = 560 + w * 14 +
                amplitude * std::sin(x / wavelength * 2 * kPi + phase) *
                    std::sin(float(x) / kSplashImage.width * kPi);
      // The first point has no predecessor, so drawing starts with the second.
      if (x > 0) canvas.line(float(x - 4), previousY, float(x), y, w == 0 ? 2.5f : 1.5f, c);
      previousY = y;
    }
  }
  drawFitted(canvas, font, "VIREPLEX", 643, 413, 88, 760, 40, 5.0f, rgb(0, 0, 0, 0.45f));
  drawFitted(canvas, font, "VIREPLEX", 640, 410, 88, 760, 40, 5.0f, kLight);
  drawFitted(canvas, font, "the colours of a painting, played", 640, 470, 18, 700, 3, 0.0f,
             rgb(230, 226, 214));
  drawFitted(canvas, font, "by Quillfen for ORVANT", 640, 745, 14, 500, 2, 0.0f, rgb(170, 170, 184));
  return canvas.encodePng(false);
}

Bytes separator() {
  Canvas canvas(kSeparatorImage.width, kSeparatorImage.height);
  for (int y = 0; y < kSeparatorImage.height; ++y) {
    // Fades over six rows at each end: row 0 gets 0.5 / 6, about 0.08, and row 6 reaches 1. The
    // 39.5 is symmetric only for a height of 40 and must change with it.
    float fade = std::min(1.0f, std::min(y + 0.5f, 39.5f - y) / 6.0f);
    canvas.blend(0, y, rgb(255, 255, 255), 0.75f * fade);
    canvas.blend(1, y, rgb(255, 255, 255), 0.3f * fade);
  }
  return canvas.encodePng(true);
}

}  // namespace

bool writeImages(const std::string& folder, const Typeface& font) {
  const auto in = [&folder](const DataFolderImage& image) { return folder + "/" + image.file; };
  // The &= does not short-circuit, so a failed write still lets the later images be made, while
  // the result stays false.
  bool ok = writeIfChanged(in(kTitleImage), title(font));
  ok &= writeIfChanged(in(kLogoImage), logo(font));
  ok &= writeIfChanged(in(kTurntableImage), turntable());
  ok &= writeIfChanged(in(kCursorImage), pointingHand());
  ok &= writeIfChanged(in(kSplashImage), splash(font));
  ok &= writeIfChanged(in(kSeparatorImage), separator());
  // The default canvas fill has zero alpha, so nothing needs drawing.
  ok &= writeIfChanged(in(kBlankImage), Canvas(kBlankImage.width, kBlankImage.height).encodePng(true));
  return ok;
}

}  // namespace resources
