#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Colour.h"

namespace platform {

enum class ImageType { Grey, Colour, ColourAlpha };

// The pictures a player's painting may be, as README, the manual page and the desktop entry list them.
constexpr const char* kPictureFormats = "JPEG, PNG, BMP, TIFF, WebP or GIF";

// How a source of one size is scaled and cropped to cover a target: scaled to scaledWidth x
// scaledHeight (one of them the target's, the other at least the target's), then the target's
// rectangle is taken from (cropX, cropY), the overflow split evenly between the two sides.
struct CoverFit {
  int scaledWidth, scaledHeight, cropX, cropY;
};
CoverFit coverFit(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

// An 8-bit image kept in memory, top row first, with a GL texture uploaded the
// first time it is drawn after a change. A failed load logs once and leaves the
// image empty, so drawing it does nothing.
class Image {
 public:
  Image() = default;
  ~Image();
  Image(const Image& other);
  Image& operator=(const Image& other);
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;

  void allocate(int width, int height, ImageType type);
  // Takes `pixels` (width x height of `type`, top row first) as its own and gives back the ones it
  // held, copying neither: a video's frames become the image one after another this way.
  void swapPixels(std::vector<std::uint8_t>& pixels, int width, int height, ImageType type);
  // JPEG or PNG (or any of kPictureFormats); relative names resolve in the data folder. A JPEG with an EXIF
  // orientation loads turned upright.
  bool load(const std::string& fileName);
  // A picture from anywhere, not only the data folder, made an opaque colour image that covers
  // width x height (with finer pixels for drawing kept as resize keeps them): composited over `background`
  // where transparent, scaled with its proportions kept to the smallest size that covers the rectangle,
  // centred, and the overflow cropped. A file that is missing, empty, not a picture, or above `maxPixels`
  // before scaling is refused with the reason and leaves the image as it was. Nothing is logged: the caller
  // names the file.
  bool loadCovering(const std::string& path, int width, int height, const Colour& background,
                    std::uint64_t maxPixels, std::string& reason);
  bool save(const std::string& path) const;
  void clear();

  // Bicubic. Shrinking keeps the finer pixels (at most kDetailLimit times the new size) for drawing
  // in a window shown scaled up; every other change of the pixels lets them go.
  void resize(int width, int height);
  static constexpr int kDetailLimit = 4;
  bool hasDetail() const { return detail_ != nullptr; }
  // Composites an image with alpha over the colour, leaving it opaque colour; what shows through its
  // transparent parts is then in its own pixels. Images without alpha are left as they are.
  void flattenOver(const Colour& background);
  // Keeps the part of the rectangle that lies on the image.
  void crop(int x, int y, int width, int height);

  bool isAllocated() const { return width_ > 0 && height_ > 0; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  ImageType getType() const { return type_; }
  int channels() const;
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  // Changes with every change of the pixels or the size and is never the same for two states of
  // any two images, so whatever is worked out from an image's pixels can tell when it is stale.
  std::uint64_t revision() const { return revision_; }

  // Out-of-range coordinates give transparent black.
  Colour getColor(int x, int y) const;
  void setColor(int x, int y, const Colour& colour);

  void setAnchorPoint(float x, float y);
  void resetAnchor();

  void draw(float x, float y) const;
  // From the finer pixels, where kept, when the composition is drawn scaled up.
  void draw(float x, float y, float width, float height) const;
  // Draws the source rectangle (sx, sy, sw, sh) of the image's own pixels scaled into (x, y, width,
  // height).
  void drawSubsection(float x, float y, float width, float height, float sx, float sy, float sw,
                      float sh) const;

 private:
  void markChanged();
  void drawQuad(float left, float top, float width, float height, float u0, float v0, float u1,
                float v1) const;
  void bindTexture() const;
  void releaseTexture();
  static std::uint64_t nextRevision();

  int width_ = 0;
  int height_ = 0;
  ImageType type_ = ImageType::Colour;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t revision_ = nextRevision();
  float anchorX_ = 0.0f;
  float anchorY_ = 0.0f;
  mutable unsigned int texture_ = 0;
  mutable int textureContext_ = 0;
  mutable bool textureStale_ = true;
  // The same picture with more pixels, drawn in its place when the composition is scaled up.
  std::shared_ptr<Image> detail_;
};

}  // namespace platform
