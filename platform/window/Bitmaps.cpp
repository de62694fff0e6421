/*
 * Carries pictures between FreeImage's bitmaps and packed top-down rows of 1, 3 or 4 bytes a
 * pixel. A decoded bitmap passes through normalise, which settles its type and depth, and then
 * through fromBitmap, which relies on both; toBitmap goes the other way, for pixels that FreeImage
 * is to rescale. scaleDetail takes a part of a larger source and leaves it in the packed form with
 * more pixels than the target needs. ensureFreeImage comes before any decoding, since it installs
 * the handler that gathers the decoders' messages per thread.
 */
#include "platform/window/Bitmaps.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>

namespace platform::bitmaps {

// One string per thread, so loads running side by side do not mix their messages. It is handed out
// by reference and keeps growing until a caller empties it.
std::string& decoderMessage() {
  thread_local std::string message;
  return message;
}

namespace {

void keepDecoderMessage(FREE_IMAGE_FORMAT, const char* message) {
  // Kept short: a broken file can make a decoder say the same thing a thousand times.
  if (!message || decoderMessage().size() > 200) return;
  // The length is tested before appending, so the last message goes in whole: at 190 characters a
  // message of 50 still joins, making 242 with the separator, and the next one is dropped.
  decoderMessage() += (decoderMessage().empty() ? "" : "; ") + std::string(message);
}

// libtiff prints a line for every tag it does not know (some hundred for a camera's TIFF) straight
// to the terminal; FreeImage's own handler is not in its way. Its handlers are set through the
// library FreeImage already loaded, so that no second copy of it is linked in.
void quietTiffLibrary() {
  using Handler = void (*)(const char*, const char*, va_list);
  using SetHandler = Handler (*)(Handler);
  static const Handler quiet = [](const char*, const char*, va_list) {};
  for (const char* setter : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
    // dlsym gives null where no loaded library exports the name, and that setter is then skipped.
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, setter))) set(quiet);
  }
}

}  // namespace

void ensureFreeImage() {
  // A static local is initialised once even when several threads arrive together; the others wait
  // until it is done.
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
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new type is not handled.
  return 3;
}

Bitmap toBitmap(const std::vector<std::uint8_t>& pixels, int width, int height, ImageType type) {
  const int ch = channelsOf(type);
  // A failed allocation comes back as an empty Bitmap, which the caller has to test for.
  Bitmap dib(
      FreeImage_Allocate(width, height, ch * 8, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  if (!dib) return dib;
  for (int y = 0; y < height; ++y) {
    // Each row is looked up because FreeImage pads rows to 4 bytes while ours are packed: 5 RGB
    // pixels take 16 bytes there and 15 here. With 4 rows, our row 0 is its scanline 3.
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

// The bytes read per pixel follow from `type` alone, so the bitmap must already have that depth.
// The size is taken from the bitmap and written to `width` and `height`.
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

Bitmap normalise(FIBITMAP* dib, ImageType& type) {
  const FREE_IMAGE_TYPE imageType = FreeImage_GetImageType(dib);
  const FREE_IMAGE_COLOR_TYPE colourType = FreeImage_GetColorType(dib);
  // Alpha is decided before grey, so a grey picture with a transparent palette entry becomes RGBA
  // rather than losing its transparency.
  const bool alpha = colourType == FIC_RGBALPHA || FreeImage_IsTransparent(dib) || imageType == FIT_RGBA16 ||
                     imageType == FIT_RGBAF;
  const bool grey = !alpha && (colourType == FIC_MINISBLACK || imageType == FIT_UINT16);
  if (grey) {
    type = ImageType::Grey;
    if (imageType == FIT_BITMAP && FreeImage_GetBPP(dib) == 8 && colourType == FIC_MINISBLACK) {
      // Already in the right form, but cloned all the same: the result is owned separately and the
      // caller keeps `dib`.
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

bool scaleDetail(FIBITMAP* source, int x0, int y0, int x1, int y1, int targetWidth, int targetHeight,
                 ImageType type, std::vector<std::uint8_t>& pixels, int& width, int& height) {
  if (source == nullptr || targetWidth <= 0 || targetHeight <= 0) return false;
  // The tighter axis decides: 10000 x 2000 for a target of 1000 x 1000 gives min(4, 10, 2) = 2, so
  // the detail becomes 2000 x 2000.
  const double factor =
      std::min({double(Image::kDetailLimit), double(x1 - x0) / targetWidth, double(y1 - y0) / targetHeight});
  // Less than a quarter more pixels per side is not worth keeping; an empty rectangle ends here
  // too, with a factor of 0.
  if (factor < 1.25) return false;
  // A view of the part, sharing the source's pixels: a copy of most of a 100-megapixel picture would
  // take as much again as its decoding.
  Bitmap part(x0 == 0 && y0 == 0 && x1 == static_cast<int>(FreeImage_GetWidth(source)) &&
                      y1 == static_cast<int>(FreeImage_GetHeight(source))
                  ? nullptr
                  : FreeImage_CreateView(source, static_cast<unsigned>(x0), static_cast<unsigned>(y0),
                                         static_cast<unsigned>(x1), static_cast<unsigned>(y1)));
  FIBITMAP* from = part ? part.get() : source;
  // A part within the limit on both axes is copied unscaled: 3000 x 2000 for a target of 1000 x
  // 800 stays 3000 x 2000, although the factor is 2.5.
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

}  // namespace platform::bitmaps
