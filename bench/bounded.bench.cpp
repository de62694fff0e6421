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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/files/BoundedFile.h"
#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundSystem.h"
#include "platform/svg/VectorDrawing.h"
#include "platform/svg/VectorDrawingLimits.h"
#include "platform/window/Image.h"
#include "src/panel/Controllers.h"
#include "src/panel/PresetsFile.h"
#include "src/performance/Performance.h"
#include "src/performance/Recorder.h"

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
    // The inputs are hundreds of megabytes: gone with the run.
    std::atexit([] {
      boost::system::error_code ignored;
      fs::remove_all(folder(), ignored);
    });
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
        std::string error;
        platform::BoundedFile file;
        Performance p;
        return file.open(path, kPerformanceFile) && readPerformance(file, p, error);
      },
      kPerformanceLargestBytes);
}

// 64 KiB of user-dirs.dirs: comment lines, then the music folder's.
void UserDirsAtCap(benchmark::State& state) {
  std::string text;
  const std::string music = "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  while (text.size() + 64 + music.size() <= kUserDirsFile.cap) text += "# " + std::string(60, 'x') + "\n";
  text += music;
  const std::string path = written("user-dirs.dirs", text);
  report(
      state,
      [&] {
        std::string bytes, reason;
        return platform::readBoundedFile(path, kUserDirsFile, bytes, reason) &&
               musicFolderIn(bytes, "/home/player") == "/home/player/Music";
      },
      text.size());
}

// One sound as large as the decoded budget lets a single file be: its samples and the mixer's copy
// of them fill the budget. A sparse WAV of silence: what costs is the count of samples.
void SoundAtBudget(benchmark::State& state) {
  const std::size_t sampleBytes = platform::kDecodedSoundBudgetBytes / 2;
  const std::string path = folder() + "/long.wav";
  if (!fs::exists(path)) {
    auto le = [](std::uint32_t v, int n) {
      std::string b;
      for (int k = 0; k < n; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
      return b;
    };
    const std::uint32_t data = static_cast<std::uint32_t>(sampleBytes);
    const std::string header = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                               le(48000, 4) + le(48000 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(data, 4);
    written("long.wav", header);
    fs::resize_file(path, header.size() + sampleBytes);
  }
  quiet();
  report(
      state,
      [&] {
        platform::DecodedSound sound;
        platform::DecodeLimits limits;
        limits.maxBytes = sampleBytes;
        return platform::decodeSoundFile(path, sound, limits) == platform::DecodeResult::Decoded;
      },
      fs::file_size(path));
}

// The largest flat picture each format read may be, made the painting: 100 megapixels, or less where
// the 256 MiB file cap (BMP) or the memory a picture may take (WebP decoded whole, palette pictures
// made colour) comes first. Flat: what costs is the pixel count, and a flat file is quick to make.
struct PictureFormat {
  FREE_IMAGE_FORMAT format;
  const char* name;
  int side;
  unsigned bitsPerPixel;
  int saveFlags;
};
constexpr PictureFormat kPictureFormats[] = {
    {FIF_JPEG, "jpg", 10000, 24, JPEG_QUALITYNORMAL},
    {FIF_PNG, "png", 10000, 24, PNG_Z_BEST_SPEED},
    {FIF_BMP, "bmp", 9000, 24, 0},
    {FIF_TIFF, "tif", 10000, 24, TIFF_LZW},
    {FIF_WEBP, "webp", 8100, 24, WEBP_LOSSLESS},
    {FIF_GIF, "gif", 8600, 8, 0},
};

void PictureAtCap(benchmark::State& state) {
  const PictureFormat& f = kPictureFormats[state.range(0)];
  state.SetLabel(std::string(f.name) + " " + std::to_string(f.side) + " x " + std::to_string(f.side));
  const std::string path = folder() + "/flat." + f.name;
  if (!fs::exists(path)) {
    const unsigned side = static_cast<unsigned>(f.side);
    FIBITMAP* dib = FreeImage_Allocate(f.side, f.side, static_cast<int>(f.bitsPerPixel));
    if (f.bitsPerPixel == 8) {
      RGBQUAD* palette = FreeImage_GetPalette(dib);
      for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
      for (unsigned y = 0; y < side; ++y)
        std::memset(FreeImage_GetScanLine(dib, static_cast<int>(y)), 128, side);
    } else {
      RGBQUAD grey{128, 128, 128, 0};
      FreeImage_FillBackground(dib, &grey, 0);
    }
    FreeImage_Save(f.format, dib, path.c_str(), f.saveFlags);
    FreeImage_Unload(dib);
  }
  quiet();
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
BENCHMARK(UserDirsAtCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SoundAtBudget)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PictureAtCap)->DenseRange(0, 5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
