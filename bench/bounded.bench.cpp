// The largest input of each kind the program accepts, read as the program reads it: the time and the
// peak memory above what the process held before (measured in a forked copy, its peak reset first).
// These are the figures the caps are chosen by: each within 5 s and 512 MB.
#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/files/BoundedFile.h"
#include "platform/svg/VectorDrawing.h"
#include "platform/svg/VectorDrawingLimits.h"
#include "platform/window/Image.h"
#include "src/panel/Controllers.h"
#include "src/panel/PresetsFile.h"
#include "src/performance/Performance.h"

namespace {

namespace fs = boost::filesystem;

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

struct Measured {
  double seconds = 0, peakMB = 0;
  bool ok = false;
};

// Runs `read` in a child whose peak resident memory starts at what it holds.
Measured measure(const std::function<bool()>& read) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is held now
    const long before = statusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    Measured m;
    m.ok = read();
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMB = static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
    if (::write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  Measured m;
  if (::read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m = Measured{};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return m;
}

std::string folder() {
  static const std::string root = [] {
    const fs::path p = fs::temp_directory_path() / fs::unique_path("vireplex-bounded-bench-%%%%%%");
    fs::create_directories(p);
    return p.string();
  }();
  return root;
}

std::string written(const std::string& name, const std::string& bytes) {
  const std::string path = folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

void report(benchmark::State& state, const std::function<bool()>& read, std::uint64_t bytes) {
  for (auto _ : state) {
    const Measured m = measure(read);
    if (!m.ok) state.SkipWithError("the largest accepted input was refused");
    state.SetIterationTime(m.seconds);
    state.counters["peak_MB"] = m.peakMB;
    state.counters["input_MB"] = static_cast<double>(bytes) / (1 << 20);
  }
}

void quiet() {
  platform::setLogSink([](platform::LogLevel, const std::string&, const std::string&) {});
}

// 1 MiB of empty bindings: the most elements the file can hold.
void ControllersXmlAtCap(benchmark::State& state) {
  std::string text = "<controllers>";
  while (text.size() + 10 + 14 <= kControllersLargestBytes) text += "<binding/>";
  text += "</controllers>";
  const std::string path = written("controllers.xml", text);
  quiet();
  report(
      state,
      [&] {
        std::string bytes, reason;
        ControllerMapRead read;
        return platform::readBoundedFile(
                   path, platform::FileKind{kControllersLargestBytes, "a controller map"}, bytes, reason) &&
               parseControllerMap(bytes, read);
      },
      text.size());
}

// 4 MiB of presets: octave values, the most elements a settings file of that size holds.
void PresetsXmlAtCap(benchmark::State& state) {
  std::string text = "<presets><octaves>";
  const std::string value = "<octave0>1</octave0>";
  while (text.size() + value.size() + 21 <= platform::fileKinds::kSettings.cap) text += value;
  text += "</octaves></presets>";
  const std::string path = written("presets.xml", text);
  quiet();
  report(
      state,
      [&] {
        PresetTable table(8, std::vector<int>(8, 0));
        std::ostringstream out;
        return loadPresetsFile(path, table, 8, out) == PresetsFileState::Loaded;
      },
      text.size());
}

// A drawing just within its element cap, each element a line drawn (two sweep points each).
void DrawingAtCap(benchmark::State& state) {
  using Limits = platform::VectorDrawingLimits;
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"805\" height=\"800\">";
  for (std::size_t i = 0; i + 2 < Limits::kMaxElements && text.size() + 40 < Limits::kMaxFileBytes; ++i)
    text += "<line x2=\"5\"/>";
  text += "</svg>";
  const std::string path = written("drawing.svg", text);
  quiet();
  report(
      state,
      [&] {
        platform::VectorDrawing drawing;
        drawing.load(path, platform::VectorViewport{805, 800}, std::size_t{1} << 23);
        return !drawing.empty();
      },
      text.size());
}

// 256 MiB of performance: frame lines to their cap, pointer moves to theirs, padded with blank lines.
void PerformanceAtCap(benchmark::State& state) {
  std::string text = "vireplex performance 1\n";
  text.reserve(kPerformanceLargestBytes);
  // Six hours of frames at 60 a second: the longest a performance lasts.
  for (std::size_t f = 0; f + 1 < 6 * 3600 * 60; ++f) {
    if (2 * f + 2 <= kPerformanceMostEvents) text += "move 1 1\nmove 2 2\n";
    text += "frame\n";
  }
  text += "end\n";
  text.resize(kPerformanceLargestBytes, '\n');
  const std::string path = written("big.performance", text);
  text = std::string();
  report(
      state,
      [&] {
        std::string bytes, reason, error;
        Performance p;
        return platform::readBoundedFile(path, kPerformanceFile, bytes, reason) &&
               parsePerformance(bytes, p, error);
      },
      kPerformanceLargestBytes);
}

// A flat 100-megapixel JPEG, the most pixels a picture may have, made the painting.
void PictureAtCap(benchmark::State& state) {
  const std::string path = folder() + "/flat.jpg";
  if (!fs::exists(path)) {
    FIBITMAP* dib = FreeImage_Allocate(10000, 10000, 24);
    RGBQUAD grey{128, 128, 128, 0};
    FreeImage_FillBackground(dib, &grey, 0);
    FreeImage_Save(FIF_JPEG, dib, path.c_str(), JPEG_QUALITYNORMAL);
    FreeImage_Unload(dib);
  }
  report(
      state,
      [&] {
        platform::Image image;
        std::string reason;
        return image.loadCovering(path, 805, 800, platform::Colour{0, 0, 0, 255}, 100'000'000, reason);
      },
      fs::file_size(path));
}

}  // namespace

BENCHMARK(ControllersXmlAtCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PresetsXmlAtCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawingAtCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PerformanceAtCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PictureAtCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
