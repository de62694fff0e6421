#include "platform/window/TrueTypeFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/PlatformState.h"
#include "platform/files/BoundedFile.h"
#include "platform/files/DataPath.h"
#include "platform/window/Graphics.h"
#include "platform/window/VertexArrays.h"
#include "platform/window/Window.h"

namespace platform {
namespace {

const char* const kModule = "TrueTypeFont";
constexpr int kAtlasWidth = 1024;
constexpr int kGlyphPadding = 1;

int& globalDpiSetting() {
  return state().fontDpi;
}

struct Glyph {
  bool present = false;
  float advance = 0.0f;
  int left = 0;  // ink offset right of the pen
  int top = 0;   // ink top above the baseline
  int width = 0;
  int height = 0;
  int atlasX = 0;
  int atlasY = 0;
};

// Text is taken as UTF-8 where the bytes form Latin-1 characters, and as Latin-1 bytes otherwise.
std::vector<int> decode(const std::string& text) {
  std::vector<int> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if ((next & 0xC0) == 0x80) {
        out.push_back(((b & 0x1F) << 6) | (next & 0x3F));
        ++i;
        continue;
      }
    }
    out.push_back(b);
  }
  return out;
}

// The glyphs of one face at one pixel size, packed in rows of an alpha texture.
struct Atlas {
  std::array<Glyph, 256> glyphs{};
  std::vector<std::uint8_t> pixels;
  int height = 0;
  GLuint texture = 0;
  int textureContext = 0;

  bool empty() const { return pixels.empty(); }

  void releaseTexture() {
    if (texture != 0 && glContextAlive() && textureContext == glContextGeneration())
      glDeleteTextures(1, &texture);
    texture = 0;
  }

  bool bindTexture() {
    if (texture != 0 && textureContext != glContextGeneration()) texture = 0;
    if (texture != 0) {
      glBindTexture(GL_TEXTURE_2D, texture);
      return true;
    }
    glGenTextures(1, &texture);
    if (texture == 0) return false;
    textureContext = glContextGeneration();
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasWidth, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 pixels.data());
    return true;
  }
};

// How a face was asked for, so that it can be rasterised again at a larger size.
struct Face {
  std::string path;
  int size = 0;
  int resolution = 0;
  FT_Int32 flags = 0;
  int lastCode = 0;
};

// Rasterises the face at its size times `scale`; false with the reason when FreeType cannot.
bool rasterise(const Face& wanted, float scale, Atlas& out, float& lineHeight, std::string& reason) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    reason = "FreeType did not start; cannot load \"" + wanted.path + "\"";
    return false;
  }
  // Read whole within a font's cap, so that FreeType never opens what the bounded reader would not.
  std::string bytes, refused;
  if (!readBoundedFile(wanted.path, fileKinds::kFont, bytes, refused)) {
    FT_Done_FreeType(library);
    reason = "could not load font \"" + wanted.path + "\": " + refused;
    return false;
  }
  FT_Face face = nullptr;
  const auto charSize = static_cast<FT_F26Dot6>(std::lround(wanted.size * 64.0f * scale));
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), 0, &face) != 0 ||
      FT_Set_Char_Size(face, 0, charSize, wanted.resolution, wanted.resolution) != 0) {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    reason = "could not load font \"" + wanted.path + "\"";
    return false;
  }
  lineHeight = static_cast<float>(face->size->metrics.height) / 64.0f;

  // Glyph bitmaps as 8-bit coverage, packed afterwards in rows of the atlas.
  std::vector<std::vector<std::uint8_t>> bitmaps(256);
  for (int code = 32; code <= wanted.lastCode; ++code) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (index == 0 && code != ' ') continue;
    if (FT_Load_Glyph(face, index, wanted.flags) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph& g = out.glyphs[code];
    g.present = true;
    g.advance = static_cast<float>(slot->advance.x) / 64.0f;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bitmap.width);
    g.height = static_cast<int>(bitmap.rows);
    // Wider than the atlas cannot happen at sane sizes; such a glyph keeps its advance and shows no ink.
    if (g.width + 2 * kGlyphPadding > kAtlasWidth) g.width = g.height = 0;
    std::vector<std::uint8_t>& coverage = bitmaps[code];
    coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    for (int row = 0; row < g.height; ++row) {
      const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
      for (int col = 0; col < g.width; ++col) {
        const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        const std::uint8_t value = mono ? ((src[col / 8] >> (7 - col % 8)) & 1 ? 255 : 0) : src[col];
        coverage[static_cast<std::size_t>(row) * g.width + col] = value;
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  int penX = kGlyphPadding;
  int penY = kGlyphPadding;
  int rowHeight = 0;
  for (Glyph& g : out.glyphs) {
    if (!g.present || g.width == 0 || g.height == 0) continue;
    if (penX + g.width + kGlyphPadding > kAtlasWidth) {
      penX = kGlyphPadding;
      penY += rowHeight + kGlyphPadding;
      rowHeight = 0;
    }
    g.atlasX = penX;
    g.atlasY = penY;
    penX += g.width + kGlyphPadding;
    rowHeight = std::max(rowHeight, g.height);
  }
  out.height = std::max(1, penY + rowHeight + kGlyphPadding);
  out.pixels.assign(static_cast<std::size_t>(kAtlasWidth) * out.height, 0);
  for (int code = 0; code < 256; ++code) {
    const Glyph& g = out.glyphs[code];
    for (int row = 0; row < g.height && g.width > 0; ++row) {
      std::copy_n(bitmaps[code].begin() + static_cast<std::ptrdiff_t>(row) * g.width, g.width,
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(g.atlasY + row) * kAtlasWidth + g.atlasX);
    }
  }
  return true;
}

}  // namespace

struct TrueTypeFont::Impl {
  bool loaded = false;
  Face face;
  float lineHeight = 0.0f;
  float letterSpacing = 1.0f;
  // Laid out and measured at the loaded size, always; drawn from `fine` when the composition is shown
  // scaled up, so text is rasterised at the size it is seen.
  Atlas atlas;
  Atlas fine;
  float fineScale = 0.0f;    // what `fine` was made for (empty if it could not be)
  std::vector<float> quads;  // kept between strings so drawing text stops allocating once warm

  // Calls visit(code, glyph, penX, baseline) for every known character, in drawing order.
  template <typename Visit>
  void layout(const std::string& text, float x, float y, Visit visit) const {
    float penX = x;
    float baseline = y;
    for (int code : decode(text)) {
      if (code == '\n') {
        penX = x;
        baseline += lineHeight;
        continue;
      }
      if (code < 0 || code > 255 || !atlas.glyphs[code].present) continue;
      const Glyph& g = atlas.glyphs[code];
      visit(code, g, penX, baseline);
      penX += g.advance * letterSpacing;
    }
  }

  // The atlas to draw from at this scale. A face that cannot be read again keeps the loaded size.
  Atlas& atlasFor(float scale) {
    if (scale <= 1.0f) return atlas;
    if (std::fabs(scale - fineScale) > 1e-3f) {
      fine.releaseTexture();
      fine = Atlas();
      fineScale = scale;
      float unusedLineHeight = 0.0f;
      std::string reason;
      if (!rasterise(face, scale, fine, unusedLineHeight, reason)) {
        logWarning(kModule, reason + " at " + std::to_string(scale) + " times its size; drawn at its own");
        fine = Atlas();
      }
    }
    return fine.empty() ? atlas : fine;
  }

  void releaseTextures() {
    atlas.releaseTexture();
    fine.releaseTexture();
  }
};

TrueTypeFont::TrueTypeFont() : impl_(std::make_unique<Impl>()) {}

TrueTypeFont::~TrueTypeFont() {
  impl_->releaseTextures();
}

void TrueTypeFont::setGlobalDpi(int dpi) {
  if (dpi > 0) globalDpiSetting() = dpi;
}

int TrueTypeFont::globalDpi() {
  return globalDpiSetting();
}

// Outlines are never drawn here, so the contour options are accepted and not used.
bool TrueTypeFont::load(const std::string& fileName, int size, bool antialiased, bool fullCharacterSet,
                        bool /*makeContours*/, float /*simplifyAmount*/, int dpi) {
  impl_->releaseTextures();
  *impl_ = Impl();
  Face face;
  face.path = toDataPath(fileName);
  if (size <= 0) {
    logError(kModule, "cannot load \"" + face.path + "\" at size " + std::to_string(size));
    return false;
  }
  face.size = size;
  face.resolution = dpi > 0 ? dpi : globalDpiSetting();
  face.lastCode = fullCharacterSet ? 255 : 127;
  face.flags =
      FT_LOAD_RENDER | (antialiased ? FT_LOAD_TARGET_NORMAL : (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME));
  Impl loaded;
  std::string reason;
  if (!rasterise(face, 1.0f, loaded.atlas, loaded.lineHeight, reason)) {
    logError(kModule, reason);
    return false;
  }
  loaded.face = face;
  loaded.loaded = true;
  *impl_ = std::move(loaded);
  return true;
}

bool TrueTypeFont::isLoaded() const {
  return impl_->loaded;
}
int TrueTypeFont::getSize() const {
  return impl_->face.size;
}

void TrueTypeFont::setLineHeight(float height) {
  impl_->lineHeight = height;
}
float TrueTypeFont::getLineHeight() const {
  return impl_->lineHeight;
}
void TrueTypeFont::setLetterSpacing(float spacing) {
  impl_->letterSpacing = spacing;
}
float TrueTypeFont::getLetterSpacing() const {
  return impl_->letterSpacing;
}

float TrueTypeFont::stringWidth(const std::string& text) const {
  return getStringBoundingBox(text, 0, 0).width;
}

float TrueTypeFont::stringHeight(const std::string& text) const {
  return getStringBoundingBox(text, 0, 0).height;
}

// Horizontally the box spans each character's advance as well as its ink, so spaces count;
// vertically it spans the ink only.
Rect TrueTypeFont::getStringBoundingBox(const std::string& text, float x, float y) const {
  Rect box{x, y, 0.0f, 0.0f};
  if (!impl_->loaded) return box;
  constexpr float kNone = std::numeric_limits<float>::max();
  float minX = kNone, maxX = -kNone, minY = kNone, maxY = -kNone;
  impl_->layout(text, x, y, [&](int, const Glyph& g, float penX, float baseline) {
    minX = std::min(minX, penX);
    maxX = std::max(maxX, penX + g.advance * impl_->letterSpacing);
    if (g.width == 0 || g.height == 0) return;
    minX = std::min(minX, penX + g.left);
    maxX = std::max(maxX, penX + g.left + g.width);
    minY = std::min(minY, baseline - g.top);
    maxY = std::max(maxY, baseline - g.top + g.height);
  });
  if (minX == kNone) return box;
  box.x = minX;
  box.width = maxX - minX;
  if (minY != kNone) {
    box.y = minY;
    box.height = maxY - minY;
  }
  return box;
}

void TrueTypeFont::drawString(const std::string& text, float x, float y) const {
  if (!impl_->loaded || text.empty()) return;
  const float scale = std::max(1.0f, drawScale());
  Atlas& atlas = impl_->atlasFor(scale);
  if (!atlas.bindTexture()) return;
  const float drawn = &atlas == &impl_->atlas ? 1.0f : scale;
  const float atlasWidth = static_cast<float>(kAtlasWidth);
  const float atlasHeight = static_cast<float>(atlas.height);
  const Colour tint = currentColour();
  // Glyph edges are coverage in alpha, so text needs blending whatever the style says.
  const GLboolean blending = glIsEnabled(GL_BLEND);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4ub(tint.r, tint.g, tint.b, tint.a);
  std::vector<float>& quads = impl_->quads;
  quads.clear();
  impl_->layout(text, x, y, [&](int code, const Glyph&, float penX, float baseline) {
    const Glyph& g = atlas.glyphs[code];
    if (g.width == 0 || g.height == 0) return;
    // Whole drawn pixels keep the rasterised glyphs sharp; the pen moves as at the loaded size, so
    // text takes the same room at every scale.
    const float left = std::round(penX * drawn + g.left) / drawn;
    const float top = std::round(baseline * drawn - g.top) / drawn;
    const float u0 = g.atlasX / atlasWidth;
    const float v0 = g.atlasY / atlasHeight;
    const float u1 = (g.atlasX + g.width) / atlasWidth;
    const float v1 = (g.atlasY + g.height) / atlasHeight;
    const auto quad = texturedQuad(left, top, left + g.width / drawn, top + g.height / drawn, u0, v0, u1, v1);
    quads.insert(quads.end(), quad.begin(), quad.end());
  });
  drawTexturedVertices(GL_QUADS, quads.data(), static_cast<int>(quads.size() / 4));
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  if (!blending) glDisable(GL_BLEND);
}

}  // namespace platform
