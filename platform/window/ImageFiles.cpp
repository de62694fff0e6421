#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/files/BoundedFile.h"
#include "platform/files/DataPath.h"
#include "platform/window/Bitmaps.h"
#include "platform/window/Image.h"
#include "platform/window/PictureHeader.h"

// Pictures read from their files and brought to cover the painting, and written back.

namespace platform {

using namespace bitmaps;

namespace {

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
// decoderMessage().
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
    decoderMessage().clear();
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
  if (decoderMessage().find("remature end") != std::string::npos)
    return "the picture is cut short: the file ends before its last pixels";
  const std::string reason = "the picture could not be decoded";
  return decoderMessage().empty() ? reason : reason + " (" + decoderMessage() + ")";
}

// Pixel values are read as stored: sampled colours must match what the file holds. Photographs
// are turned upright by their EXIF orientation, as every photo viewer shows them.
int readFlags(FREE_IMAGE_FORMAT format) {
  return format == FIF_JPEG ? JPEG_ACCURATE | JPEG_EXIFROTATE : (format == FIF_PNG ? PNG_IGNOREGAMMA : 0);
}

// libjpeg decodes a JPEG already shrunk by 1/2, 1/4 or 1/8 in a fraction of the time and memory of
// the whole. The most of these that still leaves every pixel the painting and its finer detail show
// (Image::kDetailLimit times the covering size), whichever way round the EXIF turns the picture.
int jpegShrink(int w, int h, int targetWidth, int targetHeight) {
  for (int shrink : {8, 4, 2}) {
    bool keepsDetail = true;
    for (const auto& [across, down] : {std::pair{w, h}, std::pair{h, w}}) {
      const CoverFit fit = coverFit(across, down, targetWidth, targetHeight);
      keepsDetail = keepsDetail && across / shrink >= std::int64_t{fit.scaledWidth} * Image::kDetailLimit &&
                    down / shrink >= std::int64_t{fit.scaledHeight} * Image::kDetailLimit;
    }
    if (keepsDetail) return shrink;
  }
  return 1;
}

// FreeImage asks libjpeg for the most shrinking that keeps the longer side at least the size given
// in the flags' top 16 bits.
int shrinkFlags(int w, int h, int shrink) {
  return shrink > 1 ? (std::max(w, h) / shrink) << 16 : 0;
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

}  // namespace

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
  if (!decoded || decoderMessage().find("remature end") != std::string::npos) {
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
  // FreeImage has no header-only load for WebP: the whole picture is decoded at once, into
  // libwebp's RGBA and then FreeImage's own copy, up to 8 bytes a pixel held together.
  if (format == FIF_WEBP) {
    const std::uint64_t decoding = file.fileBytes() + said.width * said.height * 8;
    if (decoding > kPictureMemoryBudget) {
      reason = std::to_string(said.width) + " x " + std::to_string(said.height) +
               " pixels would take about " + std::to_string(decoding >> 20) +
               " MB to decode, more than the " + std::to_string(kPictureMemoryBudget >> 20) +
               " MB a picture may take";
      return false;
    }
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
  const int shrink = format == FIF_JPEG ? jpegShrink(sourceWidth, sourceHeight, width, height) : 1;
  const int decodeWidth = (sourceWidth + shrink - 1) / shrink,
            decodeHeight = (sourceHeight + shrink - 1) / shrink;
  // Turned upright while decoding, the picture may come out the other way round.
  const std::uint64_t peak =
      file.fileBytes() +
      std::max(
          coverPlan(decodeWidth, decodeHeight, FreeImage_GetBPP(header.get()), opaqueAsRead, width, height)
              .peakBytes,
          coverPlan(decodeHeight, decodeWidth, FreeImage_GetBPP(header.get()), opaqueAsRead, width, height)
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
    decoded = file.load(readFlags(format) | shrinkFlags(sourceWidth, sourceHeight, shrink));
  }
  file.release();
  // libjpeg fills what is missing with grey and only warns: a painting mostly grey is not the
  // player's picture.
  if (!decoded || FreeImage_GetWidth(decoded.get()) == 0 || FreeImage_GetHeight(decoded.get()) == 0 ||
      decoderMessage().find("remature end") != std::string::npos) {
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

}  // namespace platform
