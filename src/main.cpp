#include "src/ofApp.h"
#include "platform/Window.h"

#ifdef VIREPLEX_SOAK
#include <cstdio>
#endif

int main() {
  platform::WindowSettings settings;
  settings.width = 1280;
  settings.height = 800;
  ofApp app;
#ifdef VIREPLEX_SOAK
  // The soak build (scripts/soak) draws as fast as the machine allows and tells how many frames it drew.
  settings.frameRateCap = 0.0;
  platform::AppRunner runner(app, settings);
  const int status = runner.run();
  std::printf("frames drawn: %llu\n", static_cast<unsigned long long>(runner.frameCount()));
  return status;
#else
  return platform::runApp(app, settings);
#endif
}
