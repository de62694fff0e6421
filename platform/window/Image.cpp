#include "platform/window/Image.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/files/BoundedFile.h"
#include "platform/files/DataPath.h"
#include "platform/window/Graphics.h"
#include "platform/window/PictureHeader.h"
#include "platform/window/VertexArrays.h"
#include "platform/window/Window.h"

namespace platform {
namespace {

const char* const kModule = "Image";

// What the decoders said during the current load on this thread: a reason to give the player.
thread_local std::string decoderMessage;

void keepDecoderMessage(FREE_IMAGE_FORMAT, const char* message) {
  // Kept short: a broken file can make a decoder say the same thing a thousand times.
  if (!message || decoderMessage.size() > 200) return;
  decoderMessage += (decoderMessage.empty() ? "" : "; ") + std::string(message);
}

// libtiff prints a line for every tag it does not know (some hundred for a camera's TIFF) straight
// to the terminal; FreeImage's own handler is not in its way. Its handlers are set through the
// library FreeImage already loaded, so that no second copy of it is linked in.
void quietTiffLibrary() {
  using Handler = void (*)(const char*, const char*, va_list);
  using SetHandler = Handler (*)(Handler);
  static const Handler quiet = [](const char*, const char*, va_list) {};
  for (const char* setter : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, setter))) set(quiet);
  }
}

void ensureFreeImage() {
  static const bool ready = [] {
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(&keepDecoderMessage);
    quietTiffLibrary();
    return true;
  }();
  (void)ready;
}

int channelsOf(ImageType type) {
  switch (type) {
    case ImageType::Grey:
      return 1;
    case ImageType::Colour:
      return 3;
    case ImageType::ColourAlpha:
      return 4;
  }
  return 3;
}

struct BitmapDeleter {
  void operator()(FIBITMAP* dib) const {
    if (dib != nullptr) FreeImage_Unload(dib);
  }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// FreeImage keeps rows bottom up and colour bytes in its own order; ours are top down RGBA.
Bitmap toBitmap(const std::vector<std::uint8_t>& pixels, int width, int height, ImageType type) {
  const int ch = channelsOf(type);
  Bitmap dib(
      FreeImage_Allocate(width, height, ch * 8, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  if (!dib) return dib;
  for (int y = 0; y < height; ++y) {
    BYTE* line = FreeImage_GetScanLine(dib.get(), height - 1 - y);
    const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(y) * width * ch;
    for (int x = 0; x < width; ++x, src += ch, line += ch) {
      if (ch == 1) {
        line[0] = src[0];
        continue;
      }
      line[FI_RGBA_RED] = src[0];
      line[FI_RGBA_GREEN] = src[1];
      line[FI_RGBA_BLUE] = src[2];
      if (ch == 4) line[FI_RGBA_ALPHA] = src[3];
    }
  }
  return dib;
}

// Expects an 8, 24 or 32 bit bitmap of matching type.
void fromBitmap(FIBITMAP* dib, ImageType type, std::vector<std::uint8_t>& pixels, int& width, int& height) {
  const int ch = channelsOf(type);
  width = static_cast<int>(FreeImage_GetWidth(dib));
  height = static_cast<int>(FreeImage_GetHeight(dib));
  pixels.assign(static_cast<std::size_t>(width) * height * ch, 0);
  for (int y = 0; y < height; ++y) {
    const BYTE* line = FreeImage_GetScanLine(dib, height - 1 - y);
    std::uint8_t* dst = pixels.data() + static_cast<std::size_t>(y) * width * ch;
    for (int x = 0; x < width; ++x, dst += ch, line += ch) {
      if (ch == 1) {
        dst[0] = line[0];
        continue;
      }
      dst[0] = line[FI_RGBA_RED];
      dst[1] = line[FI_RGBA_GREEN];
      dst[2] = line[FI_RGBA_BLUE];
      if (ch == 4) dst[3] = line[FI_RGBA_ALPHA];
    }
  }
}

// Brings any decoded bitmap to 8-bit grey, RGB or RGBA, keeping alpha only where the file has it.
Bitmap normalise(FIBITMAP* dib, ImageType& type) {
  const FREE_IMAGE_TYPE imageType = FreeImage_GetImageType(dib);
  const FREE_IMAGE_COLOR_TYPE colourType = FreeImage_GetColorType(dib);
  const bool alpha = colourType == FIC_RGBALPHA || FreeImage_IsTransparent(dib) || imageType == FIT_RGBA16 ||
                     imageType == FIT_RGBAF;
  const bool grey = !alpha && (colourType == FIC_MINISBLACK || imageType == FIT_UINT16);
  if (grey) {
    type = ImageType::Grey;
    if (imageType == FIT_BITMAP && FreeImage_GetBPP(dib) == 8 && colourType == FIC_MINISBLACK) {
      return Bitmap(FreeImage_Clone(dib));
    }
    return Bitmap(imageType == FIT_BITMAP ? FreeImage_ConvertToGreyscale(dib)
                                          : FreeImage_ConvertTo8Bits(dib));
  }
  if (alpha) {
    type = ImageType::ColourAlpha;
    return Bitmap(FreeImage_ConvertTo32Bits(dib));
  }
  type = ImageType::Colour;
  return Bitmap(FreeImage_ConvertTo24Bits(dib));
}

// Why `path` cannot be read as a picture without opening it, or empty when it can be: anything
// that is not a regular file (a FIFO would block the open for ever, a device never ends).
std::string notARegularFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT ? "there is no such file" : std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a folder, not a picture";
  if (!S_ISREG(info.st_mode))
    return "it is not a regular file (a pipe, a device or a socket), so it is not read";
  if (info.st_size == 0) return "the file is empty";
  return "";
}

// What showing one picture may take at most, whatever the file: the decoded picture and every
// step between it and the painting together.
constexpr std::uint64_t kPictureMemoryBudget = std::uint64_t{512} << 20;

// The BMP headers FreeImage reads are of 12, 40 and 64 bytes; the V4 and V5 headers (108 and 124)
// that ImageMagick and GIMP write begin with the 40-byte one and add masks and colour-space fields.
// Rewritten with the 40-byte header (its masks follow it where a 40-byte header's do, and its palette
// is moved up behind them; the pixels stay where the file header says), the file is the same picture.
constexpr std::size_t kBmpFileHeader = 14;
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int k = size - 1; k >= 0; --k)
    value = (value << 8) | static_cast<BYTE>(bytes[at + static_cast<std::size_t>(k)]);
  return value;
}
bool rewriteLongBmpHeader(std::string& bytes) {
  if (bytes.size() < kBmpFileHeader + 40 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint32_t headerSize = littleEndian(bytes, kBmpFileHeader, 4);
  if (headerSize != 108 && headerSize != 124) return false;
  const std::uint32_t bitCount = littleEndian(bytes, kBmpFileHeader + 14, 2);
  std::uint32_t compression = littleEndian(bytes, kBmpFileHeader + 16, 4);
  std::uint64_t colours = littleEndian(bytes, kBmpFileHeader + 32, 4);
  if (colours == 0 && bitCount <= 8) colours = std::uint64_t{1} << bitCount;
  // BI_ALPHABITFIELDS reads as BI_BITFIELDS: the colour masks are the same, the alpha one is left.
  if (compression == 6) compression = 3;
  const std::size_t masks = compression == 3 ? 12 : 0;
  const std::size_t paletteFrom = kBmpFileHeader + headerSize;
  const std::size_t paletteTo = kBmpFileHeader + 40 + masks;
  const std::size_t paletteBytes = static_cast<std::size_t>(std::min<std::uint64_t>(colours, 256) * 4);
  if (paletteFrom + paletteBytes > bytes.size()) return false;
  std::memmove(bytes.data() + paletteTo, bytes.data() + paletteFrom, paletteBytes);
  for (int k = 0; k < 4; ++k) {
    bytes[kBmpFileHeader + static_cast<std::size_t>(k)] = static_cast<char>((40u >> (8 * k)) & 0xFF);
    bytes[kBmpFileHeader + 16 + static_cast<std::size_t>(k)] =
        static_cast<char>((compression >> (8 * k)) & 0xFF);
  }
  return true;
}

// A picture file read whole through the bounded reader and checked by its header before FreeImage
// sees it (only the formats named are decoded; a file cut short is refused), then decoded from
// memory; a BMP with a long header is rewritten first. Any decoder message of the last load is in
// decoderMessage.
class PictureFile {
 public:
  explicit PictureFile(const std::string& path) {
    BoundedFile file;
    if (!file.open(path, fileKinds::kPicture) || !file.readAll(bytes_)) {
      refusal_ = file.reason();
      bytes_.clear();
      return;
    }
    check_ = checkPictureHeader(bytes_, header_, refusal_);
    if (check_ != PictureCheck::Readable) {
      bytes_.clear();
      return;
    }
    using F = PictureHeader::Format;
    switch (header_.format) {
      case F::Jpeg:
        format_ = FIF_JPEG;
        break;
      case F::Png:
        format_ = FIF_PNG;
        break;
      case F::Bmp:
        format_ = FIF_BMP;
        break;
      case F::Tiff:
        format_ = FIF_TIFF;
        break;
      case F::WebP:
        format_ = FIF_WEBP;
        break;
      case F::Gif:
        format_ = FIF_GIF;
        break;
      case F::Unknown:
        break;
    }
    if (format_ == FIF_BMP) {
      const std::uint32_t headerSize = littleEndian(bytes_, kBmpFileHeader, 4);
      if ((headerSize == 108 || headerSize == 124) && !rewriteLongBmpHeader(bytes_)) {
        refusal_ = "the picture could not be decoded (its header is cut short)";
        bytes_.clear();
        format_ = FIF_UNKNOWN;
      }
    }
  }

  // FIF_UNKNOWN when the file was refused, for refusal().
  FREE_IMAGE_FORMAT format() const { return format_; }
  const std::string& refusal() const { return refusal_; }
  const PictureHeader& header() const { return header_; }
  std::uint64_t fileBytes() const { return bytes_.size(); }

  Bitmap load(int flags) const {
    decoderMessage.clear();
    if (bytes_.empty()) return Bitmap();
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes_.data())),
                                            static_cast<DWORD>(bytes_.size()));
    if (!memory) return Bitmap();
    Bitmap loaded(FreeImage_LoadFromMemory(format_, memory, flags));
    FreeImage_CloseMemory(memory);
    return loaded;
  }

  // The file's bytes are not needed once the pixels are decoded.
  void release() {
    bytes_.clear();
    bytes_.shrink_to_fit();
  }

 private:
  FREE_IMAGE_FORMAT format_ = FIF_UNKNOWN;
  PictureCheck check_ = PictureCheck::Unreadable;
  PictureHeader header_;
  std::string refusal_;
  std::string bytes_;
};

// Why a picture could not be decoded, in the decoder's own words where it said any.
std::string decodeFailure() {
  if (decoderMessage.find("remature end") != std::string::npos)
    return "the picture is cut short: the file ends before its last pixels";
  const std::string reason = "the picture could not be decoded";
  return decoderMessage.empty() ? reason : reason + " (" + decoderMessage + ")";
}

// Pixel values are read as stored: sampled colours must match what the file holds. Photographs
// are turned upright by their EXIF orientation, as every photo viewer shows them.
int readFlags(FREE_IMAGE_FORMAT format) {
  return format == FIF_JPEG ? JPEG_ACCURATE | JPEG_EXIFROTATE : (format == FIF_PNG ? PNG_IGNOREGAMMA : 0);
}

// Scaling the whole picture to its covering size, to crop it after, is kept below this; past it
// (a long thin picture stretched until its short side covers) only the part that shows is scaled.
constexpr std::uint64_t kWholeScalingBytes = std::uint64_t{64} << 20;

// 24-bit colour as decoded: shown as it is, without a converted copy.
bool isOpaqueRgb(FIBITMAP* dib) {
  return FreeImage_GetImageType(dib) == FIT_BITMAP && FreeImage_GetBPP(dib) == 24;
}

// Bytes held while bicubic scaling a w x h 24-bit picture to sw x sh: the result, and the picture
// between the filter's two passes (whichever way round it runs).
std::uint64_t scalingBytes(std::uint64_t w, std::uint64_t h, std::uint64_t sw, std::uint64_t sh) {
  return 3 * (sw * sh + std::max(sw * h, w * sh));
}

struct CoverPlan {
  bool cropFirst = false;
  std::uint64_t peakBytes = 0;
};

// How a w x h picture decoded at `bitsPerPixel` is brought to cover the target, and the most memory
// that takes at any one step (each step's input and output live together).
CoverPlan coverPlan(int w, int h, unsigned bitsPerPixel, bool opaqueAsRead, int targetWidth,
                    int targetHeight) {
  const CoverFit fit = coverFit(w, h, targetWidth, targetHeight);
  CoverPlan plan;
  plan.cropFirst = scalingBytes(w, h, fit.scaledWidth, fit.scaledHeight) > kWholeScalingBytes;
  const std::uint64_t decoded =
      std::uint64_t{static_cast<unsigned>(w)} * static_cast<unsigned>(h) * bitsPerPixel / 8;
  std::uint64_t sw = static_cast<unsigned>(w), sh = static_cast<unsigned>(h);  // what is scaled
  std::uint64_t scaledW = static_cast<unsigned>(fit.scaledWidth),
                scaledH = static_cast<unsigned>(fit.scaledHeight);
  std::uint64_t first = 0;  // cutting out the part that shows
  if (plan.cropFirst) {
    const double sx = static_cast<double>(fit.scaledWidth) / w,
                 sy = static_cast<double>(fit.scaledHeight) / h;
    sw = std::min<std::uint64_t>(sw, static_cast<std::uint64_t>(std::ceil(targetWidth / sx)) + 5);
    sh = std::min<std::uint64_t>(sh, static_cast<std::uint64_t>(std::ceil(targetHeight / sy)) + 5);
    scaledW = static_cast<std::uint64_t>(std::ceil(sw * sx));
    scaledH = static_cast<std::uint64_t>(std::ceil(sh * sy));
    first = decoded + sw * sh * bitsPerPixel / 8;
  }
  const std::uint64_t input = sw * sh * bitsPerPixel / 8, pixels = sw * sh;
  // Decoded, then made 8-bit (at most four bytes a pixel), then opaque colour, then scaled.
  const std::uint64_t converting = opaqueAsRead ? input : input + 4 * pixels;
  const std::uint64_t compositing = opaqueAsRead ? input : 7 * pixels;
  const std::uint64_t scaling = 3 * pixels + scalingBytes(sw, sh, scaledW, scaledH);
  plan.peakBytes = std::max({first, converting, compositing, scaling});
  return plan;
}

// The rectangle (x0, y0)-(x1, y1) of the source scaled to the target's size times the factor the
// source allows, at most Image::kDetailLimit; false where the source has no more pixels than the target.
bool scaleDetail(FIBITMAP* source, int x0, int y0, int x1, int y1, int targetWidth, int targetHeight,
                 ImageType type, std::vector<std::uint8_t>& pixels, int& width, int& height) {
  if (source == nullptr || targetWidth <= 0 || targetHeight <= 0) return false;
  const double factor =
      std::min({double(Image::kDetailLimit), double(x1 - x0) / targetWidth, double(y1 - y0) / targetHeight});
  if (factor < 1.25) return false;
  Bitmap part(x0 == 0 && y0 == 0 && x1 == static_cast<int>(FreeImage_GetWidth(source)) &&
                      y1 == static_cast<int>(FreeImage_GetHeight(source))
                  ? nullptr
                  : FreeImage_Copy(source, x0, y0, x1, y1));
  FIBITMAP* from = part ? part.get() : source;
  const bool withinLimit =
      x1 - x0 <= Image::kDetailLimit * targetWidth && y1 - y0 <= Image::kDetailLimit * targetHeight;
  Bitmap scaled(withinLimit ? nullptr
                            : FreeImage_Rescale(from, static_cast<int>(std::lround(targetWidth * factor)),
                                                static_cast<int>(std::lround(targetHeight * factor)),
                                                FILTER_BICUBIC));
  if (!withinLimit && !scaled) return false;
  fromBitmap(withinLimit ? from : scaled.get(), type, pixels, width, height);
  return true;
}

}  // namespace

std::uint64_t Image::nextRevision() {
  static std::atomic<std::uint64_t> counter{0};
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
  markChanged();
  detail_ = other.detail_;
  return *this;
}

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
  other.markChanged();
}

Image& Image::operator=(Image&& other) noexcept {
  if (this == &other) return *this;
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
  revision_ = nextRevision();
  other.markChanged();
  return *this;
}

int Image::channels() const {
  return channelsOf(type_);
}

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
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * height * channelsOf(type))
    return;
  width_ = width;
  height_ = height;
  type_ = type;
  pixels_.swap(pixels);
  markChanged();
}

bool Image::load(const std::string& fileName) {
  ensureFreeImage();
  const std::string path = toDataPath(fileName);
  // Whatever the outcome, the old allocation goes: a failed load leaves the image empty.
  clear();
  const std::string notRegular = notARegularFile(path);
  if (!notRegular.empty()) {
    logError(kModule, "could not load image \"" + path + "\": " + notRegular);
    return false;
  }
  PictureFile file(path);
  const FREE_IMAGE_FORMAT format = file.format();
  if (format == FIF_UNKNOWN) {
    logError(kModule, "could not load image \"" + path + "\": " + file.refusal());
    return false;
  }
  Bitmap decoded = file.load(readFlags(format));
  file.release();
  if (!decoded || decoderMessage.find("remature end") != std::string::npos) {
    logError(kModule, "could not load image \"" + path + "\"");
    return false;
  }
  ImageType type = ImageType::Colour;
  Bitmap converted = normalise(decoded.get(), type);
  if (!converted || FreeImage_GetWidth(converted.get()) == 0 || FreeImage_GetHeight(converted.get()) == 0) {
    logError(kModule, "could not convert image \"" + path + "\"");
    return false;
  }
  type_ = type;
  fromBitmap(converted.get(), type_, pixels_, width_, height_);
  markChanged();
  return true;
}

CoverFit coverFit(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
  CoverFit fit{targetWidth, targetHeight, 0, 0};
  // Compared as cross products so that a source of exactly the target's proportions is never
  // rounded one pixel off.
  const long long wide = static_cast<long long>(sourceWidth) * targetHeight;
  const long long tall = static_cast<long long>(sourceHeight) * targetWidth;
  if (wide > tall) {
    fit.scaledWidth = std::max<int>(
        targetWidth,
        static_cast<int>((static_cast<long long>(sourceWidth) * targetHeight * 2 + sourceHeight) /
                         (2LL * sourceHeight)));
  } else if (tall > wide) {
    fit.scaledHeight = std::max<int>(
        targetHeight,
        static_cast<int>((static_cast<long long>(sourceHeight) * targetWidth * 2 + sourceWidth) /
                         (2LL * sourceWidth)));
  }
  fit.cropX = (fit.scaledWidth - targetWidth) / 2;
  fit.cropY = (fit.scaledHeight - targetHeight) / 2;
  return fit;
}

bool Image::loadCovering(const std::string& path, int width, int height, const Colour& background,
                         std::uint64_t maxPixels, std::string& reason) {
  ensureFreeImage();
  reason = notARegularFile(path);
  if (!reason.empty()) return false;
  PictureFile file(path);
  const FREE_IMAGE_FORMAT format = file.format();
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
    reason = file.refusal();
    return false;
  }
  // Judged on what the header says, before any decoder allocates for it.
  const PictureHeader& said = file.header();
  if (said.width > maxPixels || said.height > maxPixels ||
      (said.width != 0 && said.height > maxPixels / said.width)) {
    reason = std::to_string(file.header().width) + " x " + std::to_string(file.header().height) +
             " pixels is more than the " + std::to_string(maxPixels / 1000000) + " megapixels accepted";
    return false;
  }
  // The header first, where the format allows it, so that a huge picture is refused before its
  // pixels take the memory.
  Bitmap header = file.load(FIF_LOAD_NOPIXELS);
  if (!header) {
    reason = decodeFailure();
    return false;
  }
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(FreeImage_GetWidth(header.get())) * FreeImage_GetHeight(header.get());
  if (pixels > maxPixels) {
    reason = std::to_string(FreeImage_GetWidth(header.get())) + " x " +
             std::to_string(FreeImage_GetHeight(header.get())) + " pixels is more than the " +
             std::to_string(maxPixels / 1000000) + " megapixels accepted";
    return false;
  }
  const int sourceWidth = static_cast<int>(FreeImage_GetWidth(header.get()));
  const int sourceHeight = static_cast<int>(FreeImage_GetHeight(header.get()));
  const bool opaqueAsRead = isOpaqueRgb(header.get());
  // Turned upright while decoding, the picture may come out the other way round.
  const std::uint64_t peak =
      file.fileBytes() +
      std::max(
          coverPlan(sourceWidth, sourceHeight, FreeImage_GetBPP(header.get()), opaqueAsRead, width, height)
              .peakBytes,
          coverPlan(sourceHeight, sourceWidth, FreeImage_GetBPP(header.get()), opaqueAsRead, width, height)
              .peakBytes);
  if (peak > kPictureMemoryBudget) {
    reason = std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) +
             " pixels would take about " + std::to_string(peak >> 20) + " MB to show, more than the " +
             std::to_string(kPictureMemoryBudget >> 20) + " MB a picture may take";
    return false;
  }
  Bitmap decoded;
  if (FreeImage_HasPixels(header.get())) {
    decoded = std::move(header);
  } else {
    header.reset();
    decoded = file.load(readFlags(format));
  }
  file.release();
  // libjpeg fills what is missing with grey and only warns: a painting mostly grey is not the
  // player's picture.
  if (!decoded || FreeImage_GetWidth(decoded.get()) == 0 || FreeImage_GetHeight(decoded.get()) == 0 ||
      decoderMessage.find("remature end") != std::string::npos) {
    reason = decodeFailure();
    return false;
  }
  const int decodedWidth = static_cast<int>(FreeImage_GetWidth(decoded.get()));
  const int decodedHeight = static_cast<int>(FreeImage_GetHeight(decoded.get()));
  CoverFit fit = coverFit(decodedWidth, decodedHeight, width, height);
  if (coverPlan(decodedWidth, decodedHeight, FreeImage_GetBPP(decoded.get()), opaqueAsRead, width, height)
          .cropFirst) {
    // Only the part that shows is scaled, with a few pixels around it for the filter to read.
    const double sx = static_cast<double>(fit.scaledWidth) / decodedWidth;
    const double sy = static_cast<double>(fit.scaledHeight) / decodedHeight;
    const int x0 = std::max(0, static_cast<int>(std::floor(fit.cropX / sx)) - 2);
    const int y0 = std::max(0, static_cast<int>(std::floor(fit.cropY / sy)) - 2);
    const int x1 = std::min(decodedWidth, static_cast<int>(std::ceil((fit.cropX + width) / sx)) + 2);
    const int y1 = std::min(decodedHeight, static_cast<int>(std::ceil((fit.cropY + height) / sy)) + 2);
    decoded.reset(FreeImage_Copy(decoded.get(), x0, y0, x1, y1));
    if (!decoded) {
      reason = "there is not enough memory to scale the picture";
      return false;
    }
    fit.scaledWidth = std::max(width, static_cast<int>(std::lround((x1 - x0) * sx)));
    fit.scaledHeight = std::max(height, static_cast<int>(std::lround((y1 - y0) * sy)));
    fit.cropX = std::clamp(fit.cropX - static_cast<int>(std::lround(x0 * sx)), 0, fit.scaledWidth - width);
    fit.cropY = std::clamp(fit.cropY - static_cast<int>(std::lround(y0 * sy)), 0, fit.scaledHeight - height);
  }
  Bitmap opaque;
  if (isOpaqueRgb(decoded.get())) {
    opaque = std::move(decoded);  // already what is shown: no copy
  } else {
    ImageType decodedType = ImageType::Colour;
    Bitmap normal = normalise(decoded.get(), decodedType);
    decoded.reset();
    if (!normal || FreeImage_GetWidth(normal.get()) == 0 || FreeImage_GetHeight(normal.get()) == 0) {
      reason = "the picture could not be decoded";
      return false;
    }
    if (decodedType == ImageType::ColourAlpha) {
      RGBQUAD under{};
      under.rgbRed = static_cast<BYTE>(background.r);
      under.rgbGreen = static_cast<BYTE>(background.g);
      under.rgbBlue = static_cast<BYTE>(background.b);
      opaque.reset(FreeImage_Composite(normal.get(), FALSE, &under, nullptr));
    } else {
      opaque.reset(FreeImage_ConvertTo24Bits(normal.get()));
    }
  }
  // The part that shows, from the picture's own pixels where it has more than the target.
  auto detail = std::make_shared<Image>();
  bool finer = false;
  if (opaque) {
    const double across = FreeImage_GetWidth(opaque.get()) / double(fit.scaledWidth);
    const double down = FreeImage_GetHeight(opaque.get()) / double(fit.scaledHeight);
    finer =
        scaleDetail(opaque.get(), static_cast<int>(fit.cropX * across), static_cast<int>(fit.cropY * down),
                    static_cast<int>(std::lround((fit.cropX + width) * across)),
                    static_cast<int>(std::lround((fit.cropY + height) * down)), width, height,
                    ImageType::Colour, detail->pixels_, detail->width_, detail->height_);
  }
  Bitmap scaled;
  if (opaque && (fit.scaledWidth != static_cast<int>(FreeImage_GetWidth(opaque.get())) ||
                 fit.scaledHeight != static_cast<int>(FreeImage_GetHeight(opaque.get())))) {
    scaled.reset(FreeImage_Rescale(opaque.get(), fit.scaledWidth, fit.scaledHeight, FILTER_BICUBIC));
  } else {
    scaled = std::move(opaque);
  }
  opaque.reset();
  Bitmap covering(
      scaled ? FreeImage_Copy(scaled.get(), fit.cropX, fit.cropY, fit.cropX + width, fit.cropY + height)
             : nullptr);
  if (!covering) {
    reason = "there is not enough memory to scale the picture";
    return false;
  }
  releaseTexture();
  type_ = ImageType::Colour;
  fromBitmap(covering.get(), type_, pixels_, width_, height_);
  markChanged();
  if (finer) detail_ = std::move(detail);
  return true;
}

bool Image::save(const std::string& path) const {
  ensureFreeImage();
  if (!isAllocated()) {
    logError(kModule, "cannot save an empty image to \"" + path + "\"");
    return false;
  }
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format != FIF_PNG && format != FIF_JPEG) {
    logError(kModule, "cannot save \"" + path + "\": only PNG and JPEG are written");
    return false;
  }
  Bitmap dib = toBitmap(pixels_, width_, height_, type_);
  if (dib && format == FIF_JPEG && type_ == ImageType::ColourAlpha)
    dib.reset(FreeImage_ConvertTo24Bits(dib.get()));
  const int flags = format == FIF_JPEG ? JPEG_QUALITYSUPERB : 0;
  if (!dib || !FreeImage_Save(format, dib.get(), path.c_str(), flags)) {
    logError(kModule, "could not save image \"" + path + "\"");
    return false;
  }
  return true;
}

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
  if (!scaled) {
    logError(kModule, "could not resize image to " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  auto detail = std::make_shared<Image>();
  detail->type_ = type_;
  bool finer = false;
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
  fromBitmap(scaled.get(), type_, pixels_, width_, height_);
  markChanged();
  if (finer) detail_ = std::move(detail);
}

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
  markChanged();
}

void Image::setAnchorPoint(float x, float y) {
  anchorX_ = x;
  anchorY_ = y;
}

void Image::resetAnchor() {
  setAnchorPoint(0.0f, 0.0f);
}

void Image::draw(float x, float y) const {
  draw(x, y, static_cast<float>(width_), static_cast<float>(height_));
}

void Image::draw(float x, float y, float width, float height) const {
  if (detail_ && isAllocated() && drawScale() > 1.0f) {
    detail_->drawQuad(x - anchorX_, y - anchorY_, width, height, 0.0f, 0.0f, 1.0f, 1.0f);
    return;
  }
  drawSubsection(x, y, width, height, 0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_));
}

void Image::drawSubsection(float x, float y, float width, float height, float sx, float sy, float sw,
                           float sh) const {
  if (!isAllocated()) return;
  drawQuad(x - anchorX_, y - anchorY_, width, height, sx / width_, sy / height_, (sx + sw) / width_,
           (sy + sh) / height_);
}

void Image::drawQuad(float left, float top, float width, float height, float u0, float v0, float u1,
                     float v1) const {
  bindTexture();
  if (texture_ == 0) return;
  const Colour tint = currentColour();
  glColor4ub(tint.r, tint.g, tint.b, tint.a);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const auto quad = texturedQuad(left, top, left + width, top + height, u0, v0, u1, v1);
  drawTexturedVertices(GL_QUADS, quad.data(), 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void Image::bindTexture() const {
  // A texture made in a context that has since gone is not ours to delete or use.
  if (texture_ != 0 && textureContext_ != glContextGeneration()) {
    texture_ = 0;
    textureStale_ = true;
  }
  if (texture_ == 0) {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return;
    texture_ = id;
    textureContext_ = glContextGeneration();
    textureStale_ = true;
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (!textureStale_) return;
  static const GLenum formats[] = {GL_LUMINANCE, GL_RGB, GL_RGBA};
  const GLenum format = formats[channels() == 1 ? 0 : (channels() == 3 ? 1 : 2)];
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width_, height_, 0, format, GL_UNSIGNED_BYTE,
               pixels_.data());
  textureStale_ = false;
}

void Image::releaseTexture() {
  if (texture_ != 0 && glContextAlive() && textureContext_ == glContextGeneration()) {
    const GLuint id = texture_;
    glDeleteTextures(1, &id);
  }
  texture_ = 0;
  textureStale_ = true;
}

}  // namespace platform
