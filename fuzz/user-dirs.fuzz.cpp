// The music folder from a user-dirs.dirs file's text: it must never crash, and what it names is an
// absolute folder under which recordings go, never the home folder itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "src/performance/Recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string home = "/home/ann";
  const std::string music = musicFolderIn(text, home);
  if (music.empty()) return 0;
  check(music[0] == '/');
  check(music != home && music != home + "/");
  check(music.find('\n') == std::string::npos);
  check(music.size() == 1 || music.back() != '/');
  return 0;
}
