// The picture header checks on arbitrary bytes, before any decoder: they must never crash or read
// outside the bytes (AddressSanitizer watches), take time linear in the size, and say why in one
// line whenever a file is not taken.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/window/PictureHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  platform::PictureHeader header;
  std::string reason;
  const platform::PictureCheck result = platform::checkPictureHeader(bytes, header, reason);
  if (result == platform::PictureCheck::Readable) {
    check(reason.empty());
    check(header.format != platform::PictureHeader::Format::Unknown);
  } else {
    check(!reason.empty() && reason.find('\n') == std::string::npos);
  }
  if (result == platform::PictureCheck::NotAPicture)
    check(header.format == platform::PictureHeader::Format::Unknown);
  return 0;
}
