// vireplex-make-resources OUTPUT_DIR FONT_FILE [FONT_LICENCE [DESKTOP_DIR]]
// Writes the default data folder, and into DESKTOP_DIR what an installation adds to it.
// Every file comes out byte for byte the same on every run, and a file whose bytes would
// not change is left untouched, so the build stays quick. An existing presets.xml belongs to the user and is
// never touched.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "resources/Canvas.h"
#include "resources/Generators.h"

namespace {

bool copyFile(const std::string& from, const std::string& to) {
  resources::Bytes bytes;
  if (!resources::readFile(from, bytes) || bytes.empty()) {
    std::fprintf(stderr, "vireplex-make-resources: cannot read \"%s\"\n", from.c_str());
    return false;
  }
  return resources::writeIfChanged(to, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR FONT_FILE [FONT_LICENCE [DESKTOP_DIR]]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string fontFile = argv[2];
  const std::string licence = argc > 3 ? argv[3] : "/usr/share/doc/fonts-liberation2/copyright";
  const std::string desktopFolder = argc > 4 ? argv[4] : "";

  auto start = std::chrono::steady_clock::now();
  bool ok = true;
  ok &= copyFile(fontFile, folder + "/Courier New.ttf");
  ok &= copyFile(fontFile, folder + "/Courier.ttf");
  ok &= copyFile(licence, folder + "/LICENSE-fonts.txt");

  resources::Typeface font(fontFile);
  ok &= font.ok();
  std::string timings;
  auto timed = [&](const char* name, auto step) {
    auto begin = std::chrono::steady_clock::now();
    ok &= step();
    char text[64];
    std::snprintf(text, sizeof text, " %s %.2f s,", name,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    timings += text;
  };
  timed("images", [&] { return resources::writeImages(folder, font) && resources::writeWheels(folder); });
  timed("paths", [&] { return resources::writePaths(folder); });
  timed("painting", [&] { return resources::writePainting(folder); });
  timed("sounds", [&] { return resources::writeSounds(folder); });
  ok &= resources::writeWindowIcon(folder + "/vireplex-icon.png");
  // Only where there is none yet: once there, presets.xml is the player's.
  if (!std::ifstream(folder + "/presets.xml")) {
    const std::string presets = resources::firstPresets();
    ok &=
        resources::writeIfChanged(folder + "/presets.xml", resources::Bytes(presets.begin(), presets.end()));
  }
  if (!desktopFolder.empty()) timed("desktop", [&] { return resources::writeDesktopFiles(desktopFolder); });

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("vireplex-make-resources: %s in %.2f s (%s)\n",
              ok ? "data folder ready" : "data folder INCOMPLETE", seconds,
              timings.substr(1, timings.size() - 2).c_str());
  return ok ? 0 : 1;
}
