// The mixer's callback on a JACK server at 64 frames (a private one, dummy driver) while the main
// thread switches sounds as fast as it can: the thread CPU time of each cycle of the callback's
// thread, its 99.9th percentile and worst, with the wall-clock time between cycles beside it.
// Target: CPU p99.9 below a quarter of the period (333 us at 48 kHz).
//
// A control client on the same server, doing nothing in its callback, is measured the same way
// at the same time (ctl_*): on a virtual machine that does not report stolen time, a vCPU taken
// away mid-cycle counts as CPU time of whichever thread was running, and the control shows how
// much of the tail is the machine's rather than the mixer's.
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/Directory.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/sound/SoundSystem.h"
#include "tests/support/Percentile.h"

extern char** environ;

namespace {

constexpr unsigned kPeriod = 64;

std::int64_t nanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Filled on the callback's thread into room taken beforehand.
struct Cycles {
  Cycles() : cpu(1 << 22), wall(1 << 22) {}
  std::vector<std::int64_t> cpu, wall;
  std::atomic<std::size_t> count{0};
  std::int64_t lastCpu = 0, lastWall = 0;

  // Callback's thread: the time since it last called.
  void mark() {
    const std::int64_t nowCpu = nanos(CLOCK_THREAD_CPUTIME_ID), nowWall = nanos(CLOCK_MONOTONIC);
    const std::size_t i = count.load(std::memory_order_relaxed);
    if (lastCpu != 0 && i < cpu.size()) {
      cpu[i] = nowCpu - lastCpu;
      wall[i] = nowWall - lastWall;
      count.store(i + 1, std::memory_order_release);
    }
    lastCpu = nowCpu;
    lastWall = nowWall;
  }
};

// Of nanoseconds, in microseconds.
double percentile(const std::vector<std::int64_t>& v, double p) {
  return test::percentile(std::vector<double>(v.begin(), v.end()), p) / 1000.0;
}

void BM_CallbackWhileSwitching(benchmark::State& state) {
  const std::string server = "vireplex-bench-" + std::to_string(getpid());
  const std::string period = std::to_string(kPeriod);
  const char* argv[] = {"jackd", "-n",    server.c_str(), "-d",           "dummy",
                        "-r",    "48000", "-p",           period.c_str(), nullptr};
  pid_t jackd = -1;
  if (posix_spawnp(&jackd, "jackd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    state.SkipWithError("jackd could not be started");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);

  platform::SoundSystem& sound = platform::SoundSystem::instance();
  sound.setBackend(nullptr);
  if (!sound.hasDevice() || sound.backend().outputName() != "jack") {
    state.SkipWithError("the mixer did not open on the JACK server");
    kill(jackd, SIGTERM);
    waitpid(jackd, nullptr, 0);
    return;
  }
  platform::Directory audio;
  audio.listDir(std::string(VIREPLEX_RESOURCES_DIR) + "/audio/");
  audio.sort();
  std::vector<platform::SoundPlayer> players(audio.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    players[i].load(audio.getPath(i));
    players[i].setLoop(true);
  }

  Cycles cycles, control;
  sound.setBlockTap([&cycles](const float*, std::size_t, unsigned, std::uint64_t) { cycles.mark(); });
  jack_client_t* controlClient = jack_client_open("control", JackNoStartServer, nullptr);
  if (controlClient) {
    jack_set_process_callback(
        controlClient,
        [](jack_nframes_t, void* arg) {
          static_cast<Cycles*>(arg)->mark();
          return 0;
        },
        &control);
    jack_activate(controlClient);
  }

  std::uint64_t switches = 0;
  for (auto _ : state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0));
    int colour = 0;
    while (std::chrono::steady_clock::now() < end) {
      // One colour change in all 8 banks, as the sound stage makes it, and the frame's service.
      const int previous = colour;
      colour = (colour + 5) % 14;
      for (int bank = 0; bank < 8 && std::size_t(bank * 14 + 13) < players.size(); ++bank) {
        players[bank * 14 + previous].setVolume(0.0f, 0.5);
        players[bank * 14 + colour].setVolume(0.8f);
        players[bank * 14 + colour].setPan(0.3f);
        players[bank * 14 + colour].play();
      }
      for (int i = 0; i < 14; ++i)
        if (i != colour && i != previous)
          for (int bank = 0; bank < 8 && std::size_t(bank * 14 + i) < players.size(); ++bank)
            players[bank * 14 + i].stop();
      sound.update();
      ++switches;
    }
  }
  sound.setBlockTap(nullptr);
  if (controlClient) jack_client_close(controlClient);
  auto report = [&state](const Cycles& measured, const std::string& prefix) {
    const std::size_t n = measured.count.load(std::memory_order_acquire);
    const std::vector<std::int64_t> cpu(measured.cpu.begin(), measured.cpu.begin() + long(n));
    const std::vector<std::int64_t> wall(measured.wall.begin(), measured.wall.begin() + long(n));
    state.counters[prefix + "cycles"] = double(n);
    state.counters[prefix + "cpu_p50_us"] = percentile(cpu, 0.5);
    state.counters[prefix + "cpu_p999_us"] = percentile(cpu, 0.999);
    state.counters[prefix + "cpu_worst_us"] = percentile(cpu, 1.0);
    state.counters[prefix + "wall_p999_us"] = percentile(wall, 0.999);
    state.counters[prefix + "wall_worst_us"] = percentile(wall, 1.0);
  };
  report(cycles, "");
  report(control, "ctl_");
  state.counters["switches"] = double(switches);
  state.counters["period_us"] = kPeriod * 1e6 / 48000.0;

  players.clear();
  sound.setBackend(nullptr);
  kill(jackd, SIGTERM);
  waitpid(jackd, nullptr, 0);
}
BENCHMARK(BM_CallbackWhileSwitching)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
