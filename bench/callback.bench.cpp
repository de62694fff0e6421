// The mixer's callback on a JACK server at 64 frames (a private one, dummy driver) while the main
// thread switches sounds as fast as it can: the thread CPU time of each cycle of the callback's
// thread, its 99.9th percentile and worst, with the wall-clock time between cycles beside it.
// Target: CPU p99.9 below a quarter of the period (333 us at 48 kHz).
#include <benchmark/benchmark.h>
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
  std::vector<std::int64_t> cpu, wall;
  std::atomic<std::size_t> count{0};
  std::int64_t lastCpu = 0, lastWall = 0;
};

double percentile(std::vector<std::int64_t> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return double(v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))]) / 1000.0;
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

  Cycles cycles;
  cycles.cpu.resize(1 << 22);
  cycles.wall.resize(1 << 22);
  sound.setBlockTap([&cycles](const float*, std::size_t, unsigned) {
    const std::int64_t cpu = nanos(CLOCK_THREAD_CPUTIME_ID), wall = nanos(CLOCK_MONOTONIC);
    const std::size_t i = cycles.count.load(std::memory_order_relaxed);
    if (cycles.lastCpu != 0 && i < cycles.cpu.size()) {
      cycles.cpu[i] = cpu - cycles.lastCpu;
      cycles.wall[i] = wall - cycles.lastWall;
      cycles.count.store(i + 1, std::memory_order_release);
    }
    cycles.lastCpu = cpu;
    cycles.lastWall = wall;
  });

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
  const std::size_t n = cycles.count.load(std::memory_order_acquire);
  const std::vector<std::int64_t> cpu(cycles.cpu.begin(), cycles.cpu.begin() + long(n));
  const std::vector<std::int64_t> wall(cycles.wall.begin(), cycles.wall.begin() + long(n));
  state.counters["cycles"] = double(n);
  state.counters["switches"] = double(switches);
  state.counters["cpu_p50_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p999_us"] = percentile(cpu, 0.999);
  state.counters["cpu_worst_us"] = percentile(cpu, 1.0);
  state.counters["wall_p50_us"] = percentile(wall, 0.5);
  state.counters["wall_p999_us"] = percentile(wall, 0.999);
  state.counters["wall_worst_us"] = percentile(wall, 1.0);
  state.counters["period_us"] = kPeriod * 1e6 / 48000.0;

  players.clear();
  sound.setBackend(nullptr);
  kill(jackd, SIGTERM);
  waitpid(jackd, nullptr, 0);
}
BENCHMARK(BM_CallbackWhileSwitching)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
