// A performance's state put on the instrument, whatever the file held: what it accepts must put
// every control within its range, and nothing on the way may convert a number out of its type's
// range (UBSan's float-cast-overflow watches).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "src/app/ofApp.h"
#include "src/performance/Performance.h"
#include "src/performance/RecordedState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::setLogSink([](platform::LogLevel, const std::string&, const std::string&) {});
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Performance p;
  std::string error;
  if (!parsePerformance(text, p, error)) return 0;
  platform::PlatformScope scope;
  ofApp app;
  // The rows as a session's start puts them back (the banks' sounds are the sound system's).
  for (const RecordedField& field : recordedFields()) {
    if (field.apply) field.apply(app, p.state);
  }
  check(app.turntableSize >= 1.0f && app.turntableSize <= 100.0f);
  check(app.speed >= 0.0f && app.speed <= 1.0f);
  check(app.dragAmount >= 0.0f && app.dragAmount <= 1.0f);
  app.sweepAndGeometry();
  return 0;
}
