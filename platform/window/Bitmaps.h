#pragma once

// FreeImage made ready once, and its bitmaps to and from the image's top-down pixel rows: shared by the
// image's pixel work and its files.

#include <FreeImage.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/Image.h"

namespace platform::bitmaps {

inline constexpr const char* kModule = "Image";

void ensureFreeImage();

// What the decoders said during the current load on this thread: a reason to give the player.
std::string& decoderMessage();

int channelsOf(ImageType type);

struct BitmapDeleter {
  void operator()(FIBITMAP* dib) const {
    if (dib != nullptr) FreeImage_Unload(dib);
  }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// FreeImage keeps rows bottom up and colour bytes in its own order; ours are top down RGBA.
Bitmap toBitmap(const std::vector<std::uint8_t>& pixels, int width, int height, ImageType type);

// Expects an 8, 24 or 32 bit bitmap of matching type.
void fromBitmap(FIBITMAP* dib, ImageType type, std::vector<std::uint8_t>& pixels, int& width, int& height);

// Brings any decoded bitmap to 8-bit grey, RGB or RGBA, keeping alpha only where the file has it.
Bitmap normalise(FIBITMAP* dib, ImageType& type);

// The rectangle (x0, y0)-(x1, y1) of the source scaled to the target's size times the factor the
// source allows, at most Image::kDetailLimit; false where the source has no more pixels than the target.
bool scaleDetail(FIBITMAP* source, int x0, int y0, int x1, int y1, int targetWidth, int targetHeight,
                 ImageType type, std::vector<std::uint8_t>& pixels, int& width, int& height);

}  // namespace platform::bitmaps
