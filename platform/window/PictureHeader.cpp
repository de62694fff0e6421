/*
 * Recognises a picture's format by its first bytes and walks enough of its structure to learn its
 * size and to tell a file cut short from one that is malformed, without decoding pixels.
 * checkPictureHeader resets the results, then hands the bytes to the Checker method for that
 * format. The methods write size and reason straight into the caller's objects through references.
 * The byte readers do not test bounds, so a method compares offsets with the file's size before it
 * reads.
 */
#include "platform/window/PictureHeader.h"

#include <vector>

#include "platform/window/Image.h"

namespace platform {
namespace {

// Least significant byte first: 2C 01 gives 300. The caller must make sure that at + size lies
// within b, and size is at most 4 or the high bytes are shifted out.
std::uint32_t le(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int k = size - 1; k >= 0; --k)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

// Most significant byte first: 01 2C gives 300. The same preconditions hold as for le.
std::uint32_t be(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int k = 0; k < size; ++k)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

struct Checker {
  const std::string& b;
  PictureHeader& h;
  std::string& reason;

  PictureCheck cutShort(const std::string& what) {
    reason = "the picture is cut short: " + what;
    return PictureCheck::CutShort;
  }
  PictureCheck unreadable(const std::string& what) {
    reason = "the picture could not be decoded (" + what + ")";
    return PictureCheck::Unreadable;
  }

  PictureCheck png() {
    // 33 bytes are the signature (8) and the whole IHDR chunk: length 4, type 4, data 13 and
    // checksum 4.
    if (b.size() < 33) return cutShort("the file ends inside its header");
    if (b.compare(12, 4, "IHDR") != 0) return unreadable("its first chunk is not IHDR");
    h.width = be(b, 16, 4);
    h.height = be(b, 20, 4);
    // Chunks follow one another to IEND; one that runs past the end is a file cut short.
    std::size_t at = 8;
    // The 12 bytes are a chunk's length, type and checksum, which the stored length leaves out. An
    // empty chunk therefore still moves the walk forward.
    while (at + 12 <= b.size()) {
      const std::uint64_t length = be(b, at, 4);
      if (b.compare(at + 4, 4, "IEND") == 0) return PictureCheck::Readable;
      if (at + 12 + length > b.size()) break;
      at += 12 + static_cast<std::size_t>(length);
    }
    return cutShort("the file ends before its last pixels");
  }

  PictureCheck gif() {
    if (b.size() < 13) return cutShort("the file ends inside its header");
    h.width = le(b, 6, 2);
    h.height = le(b, 8, 2);
    std::size_t at = 13;
    const unsigned flags = static_cast<unsigned char>(b[10]);
    // The low three bits give the colour table's size: 7 means 3 << 8 = 768 bytes, or 256 colours
    // of three bytes. The table lies between the header and the first block.
    if (flags & 0x80) at += 3u << ((flags & 7) + 1);
    // Sub-blocks are a length byte and that many bytes, ended by a length of 0: for 02 AA BB 00,
    // at moves by 3 and then by 1. False means the file ended before that terminator.
    auto skipSubBlocks = [&]() {
      while (at < b.size()) {
        const std::size_t n = static_cast<unsigned char>(b[at]);
        at += 1 + n;
        if (n == 0) return true;
      }
      return false;
    };
    bool image = false;
    while (at < b.size()) {
      const unsigned char kind = static_cast<unsigned char>(b[at]);
      if (kind == 0x3B) return image ? PictureCheck::Readable : unreadable("it holds no image");
      if (kind == 0x21) {
        at += 2;
        if (!skipSubBlocks()) break;
      } else if (kind == 0x2C) {
        if (at + 10 > b.size()) break;
        // A frame larger than the screen it is drawn on is drawn at its own size by some decoders.
        const std::uint64_t right = le(b, at + 1, 2) + std::uint64_t{le(b, at + 5, 2)};
        const std::uint64_t bottom = le(b, at + 3, 2) + std::uint64_t{le(b, at + 7, 2)};
        // The size grows to hold the frame's far edge: on a screen 100 wide, a frame at 60 that is
        // 80 wide makes it 140.
        if (right > h.width) h.width = right;
        if (bottom > h.height) h.height = bottom;
        const unsigned local = static_cast<unsigned char>(b[at + 9]);
        at += 10;
        if (local & 0x80) at += 3u << ((local & 7) + 1);
        at += 1;  // LZW code size
        if (!skipSubBlocks()) break;
        // Set only after the frame's data reached its terminator, so a trailer alone does not make
        // a readable picture.
        image = true;
      } else {
        return unreadable("an unknown block");
      }
    }
    return cutShort("the file ends before its last pixels");
  }

  PictureCheck bmp() {
    if (b.size() < 26) return cutShort("the file ends inside its header");
    const std::uint32_t offset = le(b, 10, 4);
    const std::uint32_t headerSize = le(b, 14, 4);
    std::uint64_t bits = 0, compression = 0;
    std::int64_t height = 0;
    if (headerSize == 12) {
      h.width = le(b, 18, 2);
      height = le(b, 20, 2);
      bits = le(b, 24, 2);
    } else if (headerSize >= 40) {
      if (b.size() < 54) return cutShort("the file ends inside its header");
      h.width = le(b, 18, 4);
      // Read as signed because a negative height marks rows stored top down. Widening to 64 bits
      // lets even the lowest 32-bit value be negated below.
      height = static_cast<std::int32_t>(le(b, 22, 4));
      bits = le(b, 28, 2);
      compression = le(b, 30, 4);
      if (static_cast<std::int32_t>(le(b, 18, 4)) < 0) return unreadable("a negative width");
    } else {
      return unreadable("an unknown header");
    }
    h.height = static_cast<std::uint64_t>(height < 0 ? -height : height);
    // Uncompressed rows are padded to four bytes; every one must be in the file.
    if (compression == 0 || compression == 3 || compression == 6) {
      // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
      // 4 words, so 16 bytes.
      const std::uint64_t stride = (h.width * bits + 31) / 32 * 4;
      if (std::uint64_t{offset} + stride * h.height > b.size())
        return cutShort("the file ends before its last pixels");
    } else if (offset >= b.size()) {
      return cutShort("the file ends before its pixels");
    }
    return PictureCheck::Readable;
  }

  PictureCheck webp() {
    // The furthest size field read below ends at byte 30, so this one test covers the three chunk
    // kinds.
    if (b.size() < 30) return cutShort("the file ends inside its header");
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself.
    if (std::uint64_t{le(b, 4, 4)} + 8 > b.size()) return cutShort("the file ends before its last pixels");
    const std::string chunk = b.substr(12, 4);
    if (chunk == "VP8 ") {
      h.width = le(b, 26, 2) & 0x3FFF;
      h.height = le(b, 28, 2) & 0x3FFF;
    } else if (chunk == "VP8L") {
      // Both sides are stored less one, in 14 bits each: 100 x 50 is held as 99 in the low bits
      // and 49 above them.
      const std::uint32_t bits = le(b, 21, 4);
      h.width = (bits & 0x3FFF) + 1;
      h.height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (chunk == "VP8X") {
      h.width = le(b, 24, 3) + 1;
      h.height = le(b, 27, 3) + 1;
    } else {
      return unreadable("an unknown WebP chunk");
    }
    return PictureCheck::Readable;
  }

  PictureCheck jpeg() {
    // Markers up to the first frame header, which gives the size; the decoder reports a file cut
    // short in the entropy-coded data itself.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
      if (static_cast<unsigned char>(b[at]) != 0xFF) return unreadable("a marker is missing");
      const unsigned marker = static_cast<unsigned char>(b[at + 1]);
      // Extra FF bytes may pad the space before a marker; stepping by one keeps the last of them
      // as the marker's own prefix.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      // These markers stand alone. Reading a length after them would take the next marker's bytes
      // for one.
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        at += 2;
        continue;
      }
      const std::size_t length = be(b, at + 2, 2);
      // C4, C8 and CC lie in the range of frame headers but are not frames, so they are skipped by
      // length like other segments.
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        if (at + 9 > b.size()) break;
        // Height comes before width here, after the length and one byte of sample precision.
        h.height = be(b, at + 5, 2);
        h.width = be(b, at + 7, 2);
        return PictureCheck::Readable;
      }
      if (length < 2) return unreadable("a marker of no length");
      // The length counts its own two bytes but not the marker's: a length of 16 moves at by 18.
      at += 2 + length;
    }
    return cutShort("the file ends before its frame header");
  }

  PictureCheck tiff() {
    // The first letter sets the byte order for the whole file, and get applies it to each number
    // read.
    const bool little = b[0] == 'I';
    auto get = [&](std::size_t at, int size) -> std::uint64_t {
      return little ? le(b, at, size) : be(b, at, size);
    };
    if (b.size() < 8) return cutShort("the file ends inside its header");
    const std::uint64_t ifd = get(4, 4);
    if (ifd + 2 > b.size()) return cutShort("the file ends before its first directory");
    const std::uint64_t entries = get(static_cast<std::size_t>(ifd), 2);
    if (ifd + 2 + entries * 12 > b.size()) return cutShort("the file ends inside its first directory");
    struct Field {
      std::uint64_t type = 0, count = 0, valueAt = 0;
    };
    Field offsets, counts;
    for (std::uint64_t e = 0; e < entries; ++e) {
      const std::size_t at = static_cast<std::size_t>(ifd + 2 + e * 12);
      const std::uint64_t tag = get(at, 2), type = get(at + 2, 2), count = get(at + 4, 4);
      // Only 16-bit (3) and 32-bit (4) integers are followed; fields of other types are passed
      // over.
      const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
      if (size == 0) continue;
      // Values that fit in four bytes sit in the entry itself, otherwise it holds their offset:
      // two 16-bit values are inline, three take 6 bytes and lie elsewhere.
      const std::uint64_t valueAt = count * static_cast<unsigned>(size) <= 4 ? at + 8 : get(at + 8, 4);
      if (valueAt + count * static_cast<unsigned>(size) > b.size()) {
        // Only the tables that locate the pixels are essential; another field running past the end
        // is ignored.
        if (tag == 273 || tag == 279 || tag == 324 || tag == 325)
          return cutShort("the file ends before the table of its pixels");
        continue;
      }
      const Field field{type, count, valueAt};
      if (tag == 256) h.width = get(static_cast<std::size_t>(valueAt), size);
      if (tag == 257) h.height = get(static_cast<std::size_t>(valueAt), size);
      if (tag == 273 || tag == 324) offsets = field;
      if (tag == 279 || tag == 325) counts = field;
    }
    // Offsets and byte counts are paired by index, so the two tables must be equally long.
    if (offsets.count == 0 || counts.count != offsets.count)
      return unreadable("it says not where its pixels are");
    auto value = [&](const Field& f, std::uint64_t i) {
      const int size = f.type == 3 ? 2 : 4;
      return get(static_cast<std::size_t>(f.valueAt + i * static_cast<unsigned>(size)), size);
    };
    // Both tables were found to lie inside the file, which bounds this loop and its reads. Each
    // piece of pixel data must end within the file too.
    for (std::uint64_t i = 0; i < offsets.count; ++i) {
      if (value(offsets, i) + value(counts, i) > b.size())
        return cutShort("the file ends before its last pixels");
    }
    return PictureCheck::Readable;
  }
};

}  // namespace

// On Readable the reason stays empty. On failure the header may already hold a format and a size,
// so the result decides, not the header.
PictureCheck checkPictureHeader(const std::string& bytes, PictureHeader& header, std::string& reason) {
  header = PictureHeader{};
  reason.clear();
  Checker c{bytes, header, reason};
  using F = PictureHeader::Format;
  // The length is passed explicitly because the TIFF signatures contain a zero byte, where a C
  // string would end.
  auto starts = [&](const char* magic, std::size_t n) {
    return bytes.size() >= n && bytes.compare(0, n, magic, n) == 0;
  };
  PictureCheck result;
  if (starts("\xFF\xD8\xFF", 3)) {
    header.format = F::Jpeg;
    result = c.jpeg();
  } else if (starts("\x89PNG\r\n\x1A\n", 8)) {
    header.format = F::Png;
    result = c.png();
  } else if (starts("BM", 2)) {
    header.format = F::Bmp;
    result = c.bmp();
  } else if (starts("II*\0", 4) || starts("MM\0*", 4)) {
    header.format = F::Tiff;
    result = c.tiff();
  } else if (bytes.size() >= 12 && starts("RIFF", 4) && bytes.compare(8, 4, "WEBP") == 0) {
    header.format = F::WebP;
    result = c.webp();
  } else if (starts("GIF87a", 6) || starts("GIF89a", 6)) {
    header.format = F::Gif;
    result = c.gif();
  } else {
    reason = std::string("it is not a picture that can be read (") + kPictureFormats + ")";
    return PictureCheck::NotAPicture;
  }
  return result;
}

}  // namespace platform
