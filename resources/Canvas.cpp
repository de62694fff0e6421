/*
 * Draws soft-edged shapes, noise and text into a floating-point RGBA buffer, encodes it as PNG or
 * JPEG in memory and writes the bytes to disk only when they differ from what is there. Colour
 * channels run from 0 to 255 and alpha from 0 to 1 until encoding. Shapes hand paint a bounding
 * box and a coverage function, while text renders glyph by glyph and goes through blend. Failures
 * in encoding travel as empty byte vectors, which the final write refuses.
 */
#include "resources/Canvas.h"

#include <FreeImage.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace resources {

// All three inputs run from 0 to 255, and 0.0235294122 is 6/255, so the whole part of h6 picks a
// sixth of the colour wheel and f is the position within it. Hue 106.25 at full saturation and
// brightness gives h6 = 2.5, sector 2, t = 127 and so {0, 255, 127}.
Rgb8 hsbToRgb(float hue, float saturation, float brightness) {
  float s = std::min(255.0f, std::max(0.0f, saturation));
  float v = std::min(255.0f, std::max(0.0f, brightness));
  if (v == 0) return {0, 0, 0};
  if (s == 0) return {int(v), int(v), int(v)};
  float h6 = hue * 0.0235294122f;
  int sector = int(std::floor(h6));
  float f = h6 - float(sector);
  float sn = s * 0.00392156886f;
  // Hue is not wrapped: outside the wheel the result is black. Sector 6 is let through because hue
  // 255 lands exactly there with f = 0, and the default case then gives the same red as hue 0.
  if (sector < 0 || sector > 6) return {0, 0, 0};
  int p = int((1 - sn) * v);
  int q = int((1 - f * sn) * v);
  int t = int(((f - 1) * sn + 1) * v);
  int vi = int(v);
  switch (sector) {
    case 1:
      return {q, vi, p};
    case 2:
      return {p, vi, t};
    case 3:
      return {p, q, vi};
    case 4:
      return {t, p, vi};
    case 5:
      return {vi, p, q};
    default:
      return {vi, t, p};
  }
}

// 120 degrees becomes 85 and 100 percent becomes 255. 480 degrees becomes 340, which is sector 8
// and so black; callers must reduce the angle first.
Rgb8 hsbDegreesToRgb(float hueDegrees, float saturationPercent, float brightnessPercent) {
  return hsbToRgb(hueDegrees * 255.0f / 360.0f, saturationPercent * 2.55f, brightnessPercent * 2.55f);
}

Canvas::Canvas(int width, int height, Colour fill)
    : width_(width), height_(height), pixels_(std::size_t(width) * height * 4) {
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = fill.r;
    pixels_[i + 1] = fill.g;
    pixels_[i + 2] = fill.b;
    pixels_[i + 3] = fill.a;
  }
}

// Source-over blending with colours not premultiplied by alpha, so the weights are divided by the
// resulting alpha. Painting alpha 0.5 over alpha 0.5 gives oa = 0.75, with 2/3 of the new colour
// and 1/3 of the old. Pixels outside the canvas are ignored, so callers need not clip.
void Canvas::blend(int x, int y, const Colour& c, float amount) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  float a = clamp01(c.a * amount);
  if (a <= 0) return;
  float* p = at(x, y);
  float da = p[3];
  float oa = a + da * (1 - a);
  if (oa <= 0) return;
  float kd = da * (1 - a) / oa, ks = a / oa;
  p[0] = c.r * ks + p[0] * kd;
  p[1] = c.g * ks + p[1] * kd;
  p[2] = c.b * ks + p[2] * kd;
  p[3] = oa;
}

void Canvas::fillCircle(float cx, float cy, float r, const Colour& c) {
  // The extra pixel on each side leaves room for the soft edge, which would otherwise be cut off
  // at the box.
  paint(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1, c,
        [&](float x, float y) { return coverage(sdCircle(x, y, cx, cy, r)); });
}

// Taking the absolute distance to the circle turns the disc into a ring: r = 10 and lineWidth = 4
// cover radii 8 to 12, and the box reaches 13.
void Canvas::strokeCircle(float cx, float cy, float r, float lineWidth, const Colour& c) {
  float o = r + lineWidth / 2 + 1;
  paint(cx - o, cy - o, cx + o, cy + o, c,
        [&](float x, float y) { return coverage(std::fabs(sdCircle(x, y, cx, cy, r)) - lineWidth / 2); });
}

void Canvas::fillRoundRect(float x, float y, float w, float h, float radius, const Colour& c) {
  float cx = x + w / 2, cy = y + h / 2;
  // sdRoundBox works relative to the centre and with half sizes, hence the shift by cx, cy and the
  // halving.
  paint(x - 1, y - 1, x + w + 1, y + h + 1, c,
        [&](float px, float py) { return coverage(sdRoundBox(px - cx, py - cy, w / 2, h / 2, radius)); });
}

void Canvas::line(float ax, float ay, float bx, float by, float lineWidth, const Colour& c) {
  float o = lineWidth / 2 + 1;
  paint(std::min(ax, bx) - o, std::min(ay, by) - o, std::max(ax, bx) + o, std::max(ay, by) + o, c,
        [&](float x, float y) { return coverage(sdSegment(x, y, ax, ay, bx, by) - lineWidth / 2); });
}

namespace {

BYTE toByte(float v) {
  // Clamping comes before the cast, since a BYTE would wrap 256 round to 0.
  return BYTE(std::lround(std::min(255.0f, std::max(0.0f, v))));
}

// Returns an empty vector on any failure. The bytes are copied out because the acquired pointer
// belongs to the memory stream and dies when it is closed.
Bytes encode(FIBITMAP* dib, FREE_IMAGE_FORMAT format, int flags) {
  Bytes out;
  FIMEMORY* memory = FreeImage_OpenMemory();
  if (memory && FreeImage_SaveToMemory(format, dib, memory, flags)) {
    BYTE* data = nullptr;
    DWORD size = 0;
    if (FreeImage_AcquireMemory(memory, &data, &size)) out.assign(data, data + size);
  }
  if (memory) FreeImage_CloseMemory(memory);
  return out;
}

// The caller must unload the returned bitmap. Without alpha the colour is stored as it stands, not
// blended onto a background.
FIBITMAP* toBitmap(const Canvas& canvas, bool withAlpha) {
  int bpp = withAlpha ? 32 : 24;
  FIBITMAP* dib = FreeImage_Allocate(canvas.width(), canvas.height(), bpp);
  if (!dib) return nullptr;
  int step = bpp / 8;
  for (int y = 0; y < canvas.height(); ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, canvas.height() - 1 - y);  // bottom-up storage
    for (int x = 0; x < canvas.width(); ++x) {
      const float* p = canvas.at(x, y);
      BYTE* q = row + x * step;
      q[FI_RGBA_RED] = toByte(p[0]);
      q[FI_RGBA_GREEN] = toByte(p[1]);
      q[FI_RGBA_BLUE] = toByte(p[2]);
      if (withAlpha) q[FI_RGBA_ALPHA] = toByte(p[3] * 255.0f);
    }
  }
  return dib;
}

}  // namespace

Bytes Canvas::encodePng(bool withAlpha) const {
  FIBITMAP* dib = toBitmap(*this, withAlpha);
  if (!dib) return {};
  Bytes out = encode(dib, FIF_PNG, PNG_Z_DEFAULT_COMPRESSION);
  FreeImage_Unload(dib);
  return out;
}

Bytes Canvas::encodeJpeg(int flags) const {
  FIBITMAP* dib = toBitmap(*this, false);
  if (!dib) return {};
  Bytes out = encode(dib, FIF_JPEG, flags);
  FreeImage_Unload(dib);
  return out;
}

// Each call steps the state by a fixed odd constant and scrambles a copy, so equal starting states
// give equal sequences; unsigned overflow is intended.
std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {
float lattice(int x, int y, std::uint32_t seed) {
  std::uint32_t h = std::uint32_t(x) * 0x8DA6B343u ^ std::uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  // The low 24 bits fit a float exactly: 0 maps to -1 and 16777215 to 1.
  return float(h & 0xFFFFFFu) * (2.0f / 16777215.0f) - 1.0f;
}
}  // namespace

float valueNoise(float x, float y, std::uint32_t seed) {
  // Floor, not truncation, keeps cells even across zero: x = -0.25 lies in cell -1 with tx = 0.75.
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float tx = x - fx, ty = y - fy;
  // Smoothing flattens the slope at lattice points so cell borders do not show; 0.25 becomes
  // 0.15625.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

Typeface::Typeface(const std::string& fontFile) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  // Stored before the font is opened, so the destructor frees the library even when the font
  // fails. A null face_ then makes measuring return 0 and drawing do nothing.
  library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0) {
    std::fprintf(stderr, "vireplex-make-resources: cannot read the font \"%s\"\n", fontFile.c_str());
    return;
  }
  face_ = face;
}

Typeface::~Typeface() {
  // The face must go first, because freeing the library destroys the faces still open in it.
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

namespace {
// Loads and renders one glyph; false when the font has no such character.
bool renderGlyph(FT_Face face, char ch, float pixelSize, float bold) {
  // FreeType sizes are in 1/64 units, and at 72 dpi a point equals a pixel: 12.5 pixels is passed
  // as 800.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixelSize * 64)), 72, 72);
  // Text is taken one byte per character; the unsigned cast keeps bytes above 127 from becoming
  // huge codes.
  FT_UInt index = FT_Get_Char_Index(face, FT_ULong(static_cast<unsigned char>(ch)));
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return false;
  // Emboldening changes the outline, so it must happen before rendering turns it into a bitmap.
  if (bold > 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Embolden(&face->glyph->outline, FT_Pos(std::lround(bold * 64)));
  return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}
}  // namespace

// Spacing goes between characters, not after the last: two advances of 10 with bold 1 and spacing
// 2 give 11 + 2 + 11 = 24.
float Typeface::measure(const std::string& text, float pixelSize, float spacing, float bold) const {
  if (!face_) return 0;
  FT_Face face = static_cast<FT_Face>(face_);
  float width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!renderGlyph(face, text[i], pixelSize, bold)) continue;
    width += float(face->glyph->advance.x) / 64.0f + bold;
    if (i + 1 < text.size()) width += spacing;
  }
  return width;
}

float Typeface::capHeight(float pixelSize) const {
  if (!face_) return 0;
  FT_Face face = static_cast<FT_Face>(face_);
  if (!renderGlyph(face, 'H', pixelSize, 0)) return 0;
  return float(face->glyph->metrics.height) / 64.0f;
}

void Typeface::draw(Canvas& canvas, const std::string& text, float x, float baseline, float pixelSize,
                    float spacing, float bold, const Colour& c) const {
  if (!face_) return;
  FT_Face face = static_cast<FT_Face>(face_);
  float pen = x;
  for (char ch : text) {
    if (!renderGlyph(face, ch, pixelSize, bold)) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // Only the glyph's position is rounded while the pen keeps its fraction, so rounding errors do
    // not add up along the text.
    int left = int(std::lround(pen)) + face->glyph->bitmap_left;
    // bitmap_top counts upwards from the baseline while canvas rows grow downwards: baseline 100
    // and bitmap_top 20 start at row 80.
    int top = int(std::lround(baseline)) - face->glyph->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col) {
        unsigned char v = bm.buffer[row * unsigned(bm.pitch) + col];
        if (v) canvas.blend(left + int(col), top + int(row), c, v / 255.0f);
      }
    pen += float(face->glyph->advance.x) / 64.0f + bold + spacing;
  }
}

bool readFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Read as bytes: taken through char, every byte past 127 would change its sign on the way in.
  out.clear();
  char piece[1 << 16];
  // The last, short read fails but still delivers bytes, which gcount catches: 70000 bytes arrive
  // as 65536 and then 4464.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece);
    out.insert(out.end(), bytes, bytes + in.gcount());
  }
  return !in.bad();
}

bool writeIfChanged(const std::string& path, const Bytes& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "vireplex-make-resources: nothing was produced for \"%s\"\n", path.c_str());
    return false;
  }
  Bytes existing;
  // An unchanged file is left untouched, so it keeps its modification time.
  if (readFile(path, existing) && existing == bytes) return true;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Written beside the target and renamed, so an interrupted build never leaves half a file.
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "vireplex-make-resources: cannot write \"%s\"\n", temporary.c_str());
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    // The message is printed before the cleanup, since remove overwrites ec.
    std::fprintf(stderr, "vireplex-make-resources: cannot write \"%s\": %s\n", path.c_str(),
                 ec.message().c_str());
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace resources
