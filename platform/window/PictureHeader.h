#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What a picture file says of itself before any pixel is decoded, read from its bytes by our own
// code so that no decoder runs on a file that is not one of the formats named, that claims more
// pixels than may be shown, or that ends before the data its headers point to.
struct PictureHeader {
  enum class Format { Unknown, Jpeg, Png, Bmp, Tiff, WebP, Gif };
  Format format = Format::Unknown;
  std::uint64_t width = 0, height = 0;  // 0 when the header does not say (then the decoder is asked)
};

enum class PictureCheck { Readable, NotAPicture, CutShort, Unreadable };

// Reads the header of a whole file held in memory; linear in its size. `reason` is set (one line,
// without the file's name) for anything but Readable.
PictureCheck checkPictureHeader(const std::string& bytes, PictureHeader& header, std::string& reason);

}  // namespace platform
