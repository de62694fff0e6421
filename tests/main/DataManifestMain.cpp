// Records the build's data folder before the tests and checks after them that it is exactly as it
// was: the tests work on copies of it and must never write to it.
//   vireplex-data-manifest snapshot FOLDER FILE   records FOLDER in FILE
//   vireplex-data-manifest check FOLDER FILE      compares FOLDER with FILE, then removes FILE
#include <cstdio>
#include <iostream>
#include <string>

#include "support/DataManifest.h"

namespace {

int usage() {
  std::cerr << "usage: vireplex-data-manifest snapshot|check FOLDER FILE\n";
  return 2;
}

std::size_t filesIn(const test::Manifest& m) {
  std::size_t files = 0;
  for (const auto& line : m.lines) files += line.rfind("f ", 0) == 0 ? 1 : 0;
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  const std::string command = argv[1], folder = argv[2], file = argv[3];

  if (command == "snapshot") {
    const test::Manifest now = test::takeManifest(folder);
    if (!now.ok()) {
      std::cerr << now.error << "\n";
      return 1;
    }
    // An empty folder would make the check after the tests prove nothing.
    if (filesIn(now) == 0) {
      std::cerr << folder << " holds no files: build the data folder first\n";
      return 1;
    }
    if (!test::writeManifest(file, now)) {
      std::cerr << "cannot write " << file << "\n";
      return 1;
    }
    std::cout << filesIn(now) << " files and " << now.lines.size() - filesIn(now) << " other entries of "
              << folder << " recorded in " << file << "\n";
    return 0;
  }

  if (command == "check") {
    // Each check needs the record its own run made: a record left from an earlier run is not reused.
    const test::Manifest before = test::readManifest(file);
    std::remove(file.c_str());
    if (!before.ok()) {
      std::cerr << before.error << ": no record of " << folder << " from before the tests\n";
      return 1;
    }
    const test::Manifest after = test::takeManifest(folder);
    if (!after.ok()) {
      std::cerr << after.error << "\n";
      return 1;
    }
    const auto differences = test::manifestDifferences(before.lines, after.lines);
    for (const auto& d : differences) std::cerr << d << "\n";
    if (!differences.empty()) {
      std::cerr << folder << " was changed while the tests ran\n";
      return 1;
    }
    std::cout << folder << " is as it was before the tests: " << filesIn(after) << " files, "
              << after.lines.size() - filesIn(after) << " other entries, same bytes, times and modes\n";
    return 0;
  }
  return usage();
}
