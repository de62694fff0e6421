// A colour change in a camera's picture to the sound: from the moment the camera hands over the first
// frame of the new colour (a virtual camera of the bench's own, offered to a private PipeWire session
// as a webcam's node is) through PipeWire, GStreamer's pipewiresrc, the cover and the readings on the
// video's thread, the update that takes the frame, to the output callback that hands the new sound's
// first non-silent sample to the device, plus the output latency the device reports for what comes
// after the mix. The instrument runs in its own loop at 60 frames a second; the sound goes to a JACK
// server (scripts/bench starts one with the dummy driver at 256-frame periods). The bench starts its
// PipeWire (dbus-daemon, pipewire, wireplumber) in a folder of its own and stops it at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/LatencyClock.h"
#include "platform/core/Clock.h"
#include "platform/sound/PeakLimiter.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"
#include "tests/support/Percentile.h"

extern char** environ;

namespace {

using bench::AfterLoading;
using bench::nanosOf;
using bench::Steady;

// dbus-daemon, pipewire and wireplumber in a runtime folder of their own; this process is made their
// client (its PipeWire variables point there) before GStreamer looks for cameras.
class PrivatePipeWire {
 public:
  bool start() {
    char name[] = "/tmp/vireplex-bench-pipewire-XXXXXX";
    if (!mkdtemp(name)) return false;
    folder_ = name;
    ::chmod(folder_.c_str(), 0700);
    boost::filesystem::create_directories(folder_ + "/home");
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"XDG_RUNTIME_DIR", folder_},
        {"PIPEWIRE_RUNTIME_DIR", folder_},
        {"PIPEWIRE_REMOTE", "pipewire-0"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/bus"}};
    for (const auto& v : variables) ::setenv(v.first.c_str(), v.second.c_str(), 1);
    // The servers keep their state in a home of their own.
    extra_ = {"HOME=" + folder_ + "/home", "XDG_CONFIG_HOME=" + folder_ + "/config",
              "XDG_STATE_HOME=" + folder_ + "/state", "XDG_DATA_HOME=" + folder_ + "/data"};
    if (!spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                "--address=unix:path=" + folder_ + "/bus"}) ||
        !waitFor(folder_ + "/bus") || !spawn({"pipewire"}) || !waitFor(folder_ + "/pipewire-0") ||
        !spawn({"wireplumber"}))
      return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
  }
  ~PrivatePipeWire() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      ::kill(*it, SIGTERM);
      ::waitpid(*it, nullptr, 0);
    }
    if (!folder_.empty()) boost::filesystem::remove_all(folder_);
  }

 private:
  bool spawn(const std::vector<std::string>& argv) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& mine : extra_)
        if (entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), extra_.begin(), extra_.end());
    std::vector<char*> args, envs;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "/" + argv[0] + ".log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    children_.push_back(pid);
    return true;
  }
  static bool waitFor(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
      if (boost::filesystem::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string folder_;
  std::vector<std::string> extra_;
  std::vector<pid_t> children_;
};

// A webcam's node in the session: flat frames of one colour at 30 a second (GStreamer's test source),
// YUY2 as webcams give them. It runs in a process of its own (this program started again with kProviderFlag):
// PipeWire's GStreamer sink crashes when its consumer is in the same process. Colours come on its standard
// input as "RRGGBB" lines; for each it answers with the steady clock's nanoseconds (one clock for the whole
// machine) when the first frame of it was handed to PipeWire.
constexpr const char* kProviderFlag = "--offer-bench-camera";

// The YUY2 bytes (Y, U, V) of an RGB colour, BT.601 as videotestsrc makes them.
std::array<int, 3> yuv(unsigned colour) {
  const double r = colour >> 16, g = (colour >> 8) & 0xff, b = colour & 0xff;
  return {static_cast<int>(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b)),
          static_cast<int>(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b)),
          static_cast<int>(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b))};
}

// The first frame of the colour asked for, as it leaves the test source: its time is noted.
struct Watch {
  std::atomic<unsigned> wanted{0};
  std::atomic<std::int64_t> seenAt{0};
};

GstPadProbeReturn frameOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->seenAt.load() != 0) return GST_PAD_PROBE_OK;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  const std::array<int, 3> want = yuv(watch->wanted.load());
  const bool match = map.size >= 4 && std::abs(map.data[0] - want[0]) <= 3 &&
                     std::abs(map.data[1] - want[1]) <= 3 && std::abs(map.data[3] - want[2]) <= 3;
  gst_buffer_unmap(buffer, &map);
  if (match) watch->seenAt.store(nanosOf(Steady::now()));
  return GST_PAD_PROBE_OK;
}

int offerCamera() {
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  // PipeWire's sink (0.3.65) takes frames only from its own pool, as a source that asks it for
  // buffers gives them: GStreamer's test source does, an application source does not.
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc name=feed is-live=true pattern=solid-color foreground-color=0xff202020 ! "
      "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1 ! "
      "pipewiresink mode=provide stream-properties=\"props,media.class=Video/Source,"
      "node.name=vireplex_bench_camera,node.description=VireplexBenchCamera\"",
      &error);
  if (!pipeline) return 1;
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "feed");
  Watch watch;
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &frameOut, &watch, nullptr);
  gst_object_unref(pad);
  watch.seenAt = 1;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return 1;
  char line[32];
  while (std::fgets(line, sizeof line, stdin)) {
    const unsigned colour = static_cast<unsigned>(std::strtoul(line, nullptr, 16));
    watch.wanted = colour;
    watch.seenAt = 0;
    g_object_set(source, "foreground-color", 0xff000000u | colour, nullptr);
    for (int i = 0; i < 300 && watch.seenAt.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("%lld\n", static_cast<long long>(watch.seenAt.load()));
    std::fflush(stdout);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(source);
  gst_object_unref(pipeline);
  return 0;
}

// The bench's end of the camera process: colours in, the times their first frames went out back.
class VirtualCamera {
 public:
  static constexpr const char* kName = "VireplexBenchCamera";

  bool start() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char self[] = "/proc/self/exe";
    char flag[64];
    std::snprintf(flag, sizeof flag, "%s", kProviderFlag);
    char* argv[] = {self, flag, nullptr};
    const int failed = posix_spawn(&pid_, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toCamera_ = in[1];
    fromCamera_ = ::fdopen(out[0], "r");
    if (failed != 0) return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
  }
  ~VirtualCamera() {
    if (toCamera_ >= 0) ::close(toCamera_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (fromCamera_) std::fclose(fromCamera_);
  }
  // Shows the colour from the next frame on; the steady clock's nanoseconds when it went out, or 0.
  std::int64_t show(unsigned colour) {
    char line[16];
    const int n = std::snprintf(line, sizeof line, "%06x\n", colour);
    if (::write(toCamera_, line, static_cast<std::size_t>(n)) != n) return 0;
    long long at = 0;
    return std::fscanf(fromCamera_, "%lld", &at) == 1 ? at : 0;
  }

 private:
  pid_t pid_ = -1;
  int toCamera_ = -1;
  std::FILE* fromCamera_ = nullptr;
};

void BM_CameraColourToSound(benchmark::State& state) {
  PrivatePipeWire session;
  if (!session.start()) {
    state.SkipWithError("no private PipeWire session (dbus-daemon, pipewire, wireplumber)");
    return;
  }
  VirtualCamera camera;
  if (!camera.start()) {
    state.SkipWithError("the virtual camera could not be offered");
    return;
  }
  AfterLoading appClock;
  platform::setClock(&appClock);
  ofApp app;
  app.livePainting.configure(true, VirtualCamera::kName);
  platform::AppRunner runner(app, platform::WindowSettings{});
  if (!runner.start()) {
    state.SkipWithError("no display");
    platform::setClock(nullptr);
    return;
  }
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  if (!sound.hasDevice() || sound.backend().outputName() != "jack" || !app.livePainting.isCamera()) {
    state.SkipWithError(app.livePainting.isCamera() ? "no JACK server (scripts/bench starts one)"
                                                    : "the camera did not play");
    runner.finish();
    platform::setClock(nullptr);
    return;
  }
  const unsigned rate = sound.backend().sampleRate();
  const double lookAhead = static_cast<double>(platform::PeakLimiter(rate).lookAheadFrames()) / rate;
  const double outputLatency = sound.backend().outputLatencySeconds() - lookAhead;
  std::atomic<bool> armed{false};
  std::atomic<std::int64_t> heardAt{0};
  sound.setBlockTap([&](const float* stereo, std::size_t frames, unsigned blockRate, std::uint64_t) {
    if (!armed.load(std::memory_order_acquire) || heardAt.load(std::memory_order_relaxed) != 0) return;
    if (const std::int64_t at = bench::firstAudibleNanos(stereo, frames, blockRate))
      heardAt.store(at, std::memory_order_release);
  });

  runner.frame();  // ends the loading phase
  app.octaveStates.assign(8, 0);
  app.octaveStates[0] = 1;
  // Reference colours 10, 11 and 8, away from where the hue wraps round.
  const unsigned colours[] = {0x1428e6, 0xe8c80d, 0x42b7f5};
  camera.show(colours[0]);
  for (int i = 0; i < 60; ++i) runner.frame();
  std::vector<double> latencies;
  int next = 1;
  for (auto _ : state) {
    app.soundReady = false;
    for (int i = 0; i < 6; ++i) runner.frame();
    app.soundReady = true;
    heardAt = 0;
    armed = true;
    for (int i = 0; i < 6; ++i) runner.frame();
    armed = false;
    if (heardAt != 0) {
      state.SkipWithError("something sounded before the camera's colour changed");
      break;
    }
    heardAt = 0;
    armed = true;
    // The colour goes out while the loop waits or draws; the frames run on meanwhile.
    std::atomic<std::int64_t> changedAt{0};
    const unsigned colour = colours[next];
    std::thread change([&camera, &changedAt, colour] { changedAt = camera.show(colour); });
    next = (next + 1) % 3;
    for (int i = 0; i < 120 && (heardAt.load(std::memory_order_acquire) == 0 || changedAt == 0); ++i)
      runner.frame();
    change.join();
    armed = false;
    if (heardAt == 0 || changedAt == 0) {
      std::fprintf(stderr, "iteration %zu: colour %06x (hue now %.1f, index %d) out at %lld, heard at %lld\n",
                   latencies.size(), colour, static_cast<double>(app.hue), app.colourIndex,
                   static_cast<long long>(changedAt.load()), static_cast<long long>(heardAt.load()));
      state.SkipWithError("the new colour was never heard");
      break;
    }
    const double seconds = static_cast<double>(heardAt - changedAt) / 1e9 + outputLatency;
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1000.0);
  }
  sound.setBlockTap(nullptr);
  runner.finish();
  platform::setClock(nullptr);
  if (latencies.empty()) return;
  state.counters["median_ms"] = test::percentile(latencies, 0.5);
  state.counters["p10_ms"] = test::percentile(latencies, 0.1);
  state.counters["p90_ms"] = test::percentile(latencies, 0.9);
  state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
  state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
  state.counters["outputLatency_ms"] = outputLatency * 1000.0;
  state.counters["periodFrames"] = static_cast<double>(sound.backend().periodFrames());
}
BENCHMARK(BM_CameraColourToSound)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kProviderFlag) == 0) return offerCamera();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
