// The presets loader on arbitrary text: it must never crash, must leave the table alone when the
// text is not XML, must always leave a full 8 x 8 table otherwise, and what it read must survive
// being written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/core/Log.h"
#include "platform/files/XmlSettings.h"
#include "src/panel/PresetsFile.h"

namespace {

constexpr int kPresets = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::setLogSink([](platform::LogLevel, const std::string&, const std::string&) {});
    return true;
  }();
  (void)quiet;

  const std::string text(reinterpret_cast<const char*>(data), size);
  const PresetTable before(kPresets, std::vector<int>(kPresets, 7));
  PresetTable table = before;
  if (!parsePresets(text, table, kPresets)) {
    check(table == before);
    return 0;
  }
  check(table.size() == static_cast<std::size_t>(kPresets));
  for (const auto& row : table) check(row.size() == static_cast<std::size_t>(kPresets));

  platform::XmlSettings xml;
  writePresets(xml, table, kPresets);
  PresetTable reread(kPresets, std::vector<int>(kPresets, -1));
  check(parsePresets(xml.toString(), reread, kPresets));
  check(reread == table);
  return 0;
}
