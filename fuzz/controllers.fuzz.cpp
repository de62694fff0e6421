// The controller map reader on arbitrary text: it must never crash, keep no more bindings than the
// cap and none it cannot act on, count what it leaves out, and read back what it writes.
#include "src/panel/Controllers.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/core/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::setLogSink([](platform::LogLevel, const std::string&, const std::string&) {});
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ControllerMapRead read;
  if (!parseControllerMap(text, read)) return 0;
  check(read.bindings.size() <= kMostBindings);
  check(read.skipped >= 0);
  for (const ControllerBinding& b : read.bindings) {
    check(b.channel >= 1 && b.channel <= 16);
    check(b.number >= 0 && b.number <= 127);
    check(!b.control.empty());
  }
  ControllerMapRead again;
  check(parseControllerMap(controllerMapText(read.bindings), again));
  check(again.skipped == 0 && again.bindings.size() == read.bindings.size());
  for (std::size_t i = 0; i < again.bindings.size(); ++i) {
    check(again.bindings[i].sameSource(read.bindings[i]));
    check(again.bindings[i].control == read.bindings[i].control);
  }
  return 0;
}
