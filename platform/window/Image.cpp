/*
 * Keeps an image's pixels in memory and copies, moves, resizes, crops, flattens and edits them.
 * Changes of the pixels go through markChanged, which makes the texture stale, takes a new
 * revision and drops the finer copy, so code that wants to keep a finer copy has to set it after
 * that call. A texture belongs to one object at a time: copies begin without one, moves hand it
 * over, and an object releases its own before taking another's. Failed or refused operations leave
 * the pixels as they were, while an empty target size or crop clears the image.
 */
#include "platform/window/Image.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/window/Bitmaps.h"

namespace platform {

using namespace bitmaps;

std::uint64_t Image::nextRevision() {
  static std::atomic<std::uint64_t> counter{0};
  // Relaxed order is enough because only uniqueness matters, also between threads; no other data
  // is published through the counter. Counting starts at 1.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Image::markChanged() {
  textureStale_ = true;
  revision_ = nextRevision();
  detail_.reset();
}

Image::~Image() {
  releaseTexture();
}

// The texture and revision members are left to their defaults in the class: no texture yet, a
// revision of its own, and an upload due at the first draw. The finer copy is shared, not
// duplicated, so it must be replaced and never edited in place.
Image::Image(const Image& other)
    : width_(other.width_),
      height_(other.height_),
      type_(other.type_),
      pixels_(other.pixels_),
      anchorX_(other.anchorX_),
      anchorY_(other.anchorY_),
      detail_(other.detail_) {}

Image& Image::operator=(const Image& other) {
  if (this == &other) return *this;
  releaseTexture();
  width_ = other.width_;
  height_ = other.height_;
  type_ = other.type_;
  pixels_ = other.pixels_;
  anchorX_ = other.anchorX_;
  anchorY_ = other.anchorY_;
  // Has to come before detail_ is set, because it resets it.
  markChanged();
  detail_ = other.detail_;
  return *this;
}

// The new object takes the texture along with its stale flag, so one that is up to date need not
// be uploaded again. Being noexcept lets a growing std::vector move images instead of copying
// them.
Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      type_(other.type_),
      pixels_(std::move(other.pixels_)),
      anchorX_(other.anchorX_),
      anchorY_(other.anchorY_),
      texture_(std::exchange(other.texture_, 0u)),
      textureContext_(other.textureContext_),
      textureStale_(std::exchange(other.textureStale_, true)),
      detail_(std::move(other.detail_)) {
  other.pixels_.clear();
  // The emptied source gets a new revision too, so results worked out from its former pixels are
  // seen to be stale.
  other.markChanged();
}

Image& Image::operator=(Image&& other) noexcept {
  if (this == &other) return *this;
  // Must precede taking the other's texture, or the name of the one held here would be overwritten
  // and never released.
  releaseTexture();
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  type_ = other.type_;
  pixels_ = std::move(other.pixels_);
  other.pixels_.clear();
  anchorX_ = other.anchorX_;
  anchorY_ = other.anchorY_;
  texture_ = std::exchange(other.texture_, 0u);
  textureContext_ = other.textureContext_;
  textureStale_ = std::exchange(other.textureStale_, true);
  detail_ = std::move(other.detail_);
  // Only the revision is renewed: markChanged would mark the texture just taken as stale and drop
  // the finer copy that came with it.
  revision_ = nextRevision();
  other.markChanged();
  return *this;
}

int Image::channels() const {
  return channelsOf(type_);
}

// The pixels start at zero: black, and fully transparent where the type has alpha. The texture is
// kept and only marked stale.
void Image::allocate(int width, int height, ImageType type) {
  if (width <= 0 || height <= 0) {
    clear();
    return;
  }
  width_ = width;
  height_ = height;
  type_ = type;
  pixels_.assign(static_cast<std::size_t>(width) * height * channelsOf(type), 0);
  markChanged();
}

void Image::swapPixels(std::vector<std::uint8_t>& pixels, int width, int height, ImageType type) {
  // A buffer that does not match the stated size and type is refused without a word, and both
  // sides keep what they had.
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * height * channelsOf(type))
    return;
  width_ = width;
  height_ = height;
  type_ = type;
  pixels_.swap(pixels);
  markChanged();
}

// The type and the anchor stay as they were.
void Image::clear() {
  releaseTexture();
  width_ = 0;
  height_ = 0;
  pixels_.clear();
  markChanged();
}

void Image::flattenOver(const Colour& background) {
  if (type_ != ImageType::ColourAlpha || !isAllocated()) return;
  std::vector<std::uint8_t> opaque(static_cast<std::size_t>(width_) * height_ * 3);
  const int under[3] = {background.r, background.g, background.b};
  const std::uint8_t* src = pixels_.data();
  for (std::uint8_t* dst = opaque.data(); dst != opaque.data() + opaque.size(); dst += 3, src += 4) {
    const int alpha = src[3];
    // Rounded to the nearest level, as blending in the frame buffer rounds.
    for (int c = 0; c < 3; ++c) {
      // Adding 127 rounds to nearest: 150 at alpha 100 over black gives (15000 + 127) / 255 = 59,
      // where plain division would give 58.
      dst[c] = static_cast<std::uint8_t>((src[c] * alpha + under[c] * (255 - alpha) + 127) / 255);
    }
  }
  pixels_ = std::move(opaque);
  type_ = ImageType::Colour;
  markChanged();
}

void Image::resize(int width, int height) {
  if (!isAllocated()) return;
  if (width <= 0 || height <= 0) {
    clear();
    return;
  }
  if (width == width_ && height == height_) return;
  ensureFreeImage();
  Bitmap source = toBitmap(pixels_, width_, height_, type_);
  Bitmap scaled(source ? FreeImage_Rescale(source.get(), width, height, FILTER_BICUBIC) : nullptr);
  // Nothing of the image has been changed up to here, so a failure leaves it whole.
  if (!scaled) {
    logError(kModule, "could not resize image to " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  auto detail = std::make_shared<Image>();
  detail->type_ = type_;
  bool finer = false;
  // True when both sides shrink by at least 1.25 and at most 4 times: 2000 x 1500 to 1000 x 800
  // keeps the old pixels. From 5000 x 3000 to 1000 x 600 is beyond that, and scaleDetail makes
  // 4000 x 2400 instead.
  if (width_ <= kDetailLimit * width && height_ <= kDetailLimit * height && width_ * 4 >= width * 5 &&
      height_ * 4 >= height * 5) {
    // Kept as they are, without a copy: drawing scales them into place.
    detail->pixels_ = std::move(pixels_);
    detail->width_ = width_;
    detail->height_ = height_;
    finer = true;
  } else {
    finer = scaleDetail(source.get(), 0, 0, width_, height_, width, height, type_, detail->pixels_,
                        detail->width_, detail->height_);
  }
  // Overwrites the size and the pixels, so the finer copy must have taken the old ones by now.
  fromBitmap(scaled.get(), type_, pixels_, width_, height_);
  markChanged();
  // Set last, since markChanged has just dropped whatever was there.
  if (finer) detail_ = std::move(detail);
}

// The part outside the image is cut off, not shifted: x = -10 with a width of 50 leaves columns 0
// to 39.
void Image::crop(int x, int y, int width, int height) {
  if (!isAllocated()) return;
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  // In 64 bits so that huge rectangles cannot overflow.
  const long long right = std::min<long long>(static_cast<long long>(x) + width, width_);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + height, height_);
  if (right <= left || bottom <= top) {
    clear();
    return;
  }
  const int newWidth = static_cast<int>(right) - left;
  const int newHeight = static_cast<int>(bottom) - top;
  const int ch = channels();
  std::vector<std::uint8_t> cropped(static_cast<std::size_t>(newWidth) * newHeight * ch);
  for (int row = 0; row < newHeight; ++row) {
    const auto from = pixels_.begin() + (static_cast<std::size_t>(top + row) * width_ + left) * ch;
    std::copy(from, from + static_cast<std::ptrdiff_t>(newWidth) * ch,
              cropped.begin() + static_cast<std::size_t>(row) * newWidth * ch);
  }
  pixels_ = std::move(cropped);
  width_ = newWidth;
  height_ = newHeight;
  markChanged();
}

Colour Image::getColor(int x, int y) const {
  Colour colour;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    colour.r = colour.g = colour.b = colour.a = 0;
    return colour;
  }
  const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * channels();
  switch (type_) {
    case ImageType::Grey:
      // Alpha is not touched for types without it and keeps the value a new Colour has.
      colour.r = colour.g = colour.b = p[0];
      break;
    case ImageType::Colour:
      colour.r = p[0];
      colour.g = p[1];
      colour.b = p[2];
      break;
    case ImageType::ColourAlpha:
      colour.r = p[0];
      colour.g = p[1];
      colour.b = p[2];
      colour.a = p[3];
      break;
  }
  return colour;
}

void Image::setColor(int x, int y, const Colour& colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * channels();
  switch (type_) {
    case ImageType::Grey:
      // Grey keeps the brightest channel, not an average: (200, 50, 10) is stored as 200.
      p[0] = std::max({colour.r, colour.g, colour.b});
      break;
    case ImageType::ColourAlpha:
      p[3] = colour.a;
      [[fallthrough]];
    case ImageType::Colour:
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      break;
  }
  // Every call counts as a change of the whole image, with a new revision and the finer copy
  // dropped; to replace many pixels, swapPixels does this once.
  markChanged();
}

}  // namespace platform
