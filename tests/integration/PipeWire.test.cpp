// The built program on PipeWire, as most desktops now have it: a private PipeWire started here, the
// program's sound through PipeWire's JACK (pw-jack), its PulseAudio server (pipewire-pulse) or its
// own stream API (--audio pipewire), and
// what a listener hears recorded at the null sink's monitor. The pointer is driven with xdotool on
// the X display, as in EndToEnd.test.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/core/Log.h"
#include "resources/PaintingLayout.h"
#include "support/ChildProcess.h"
#include "support/Percentile.h"
#include "tests/integration/InstalledCopy.h"
#include "tests/integration/PipeWireSession.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double rms(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
           std::size_t to) {
  to = std::min(to, left.size());
  if (from >= to) return 0.0;
  double sum = 0;
  for (std::size_t f = from; f < to; ++f) sum += double(left[f]) * left[f] + double(right[f]) * right[f];
  return std::sqrt(sum / double(2 * (to - from)));
}

// The longest run of frames in [from, to) where both channels are silent.
std::size_t longestSilence(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
                           std::size_t to) {
  std::size_t longest = 0, run = 0;
  for (std::size_t f = from; f < std::min(to, left.size()); ++f) {
    run = std::fabs(left[f]) < 1e-6f && std::fabs(right[f]) < 1e-6f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The first frame from `from` on, and before `until`, that holds a sound other than the one heard
// just before `from`. One colour's sound is a mono mix panned once, so one channel is the other
// scaled; a new colour's sound, panned elsewhere, breaks that ratio from its first sample.
std::optional<std::size_t> newSoundOnset(const std::vector<float>& left, const std::vector<float>& right,
                                         std::size_t from, std::size_t until, std::size_t rate) {
  const std::size_t window = rate * 3 / 10;
  if (from < window || from > left.size()) return std::nullopt;
  double ll = 0, rr = 0, lr = 0;
  for (std::size_t f = from - window; f < from; ++f)
    ll += double(left[f]) * left[f], rr += double(right[f]) * right[f], lr += double(left[f]) * right[f];
  const bool leftLeads = ll >= rr;
  const std::vector<float>& lead = leftLeads ? left : right;
  const std::vector<float>& other = leftLeads ? right : left;
  const double ratio = (leftLeads ? ll : rr) > 0 ? lr / (leftLeads ? ll : rr) : 0.0;
  double floor = 0;
  for (std::size_t f = from - window; f < from; ++f)
    floor = std::max(floor, std::fabs(other[f] - ratio * lead[f]));
  const double threshold = std::max(1e-4, 4 * floor);
  for (std::size_t f = from; f < std::min(until, left.size()); ++f) {
    if (std::fabs(other[f] - ratio * lead[f]) > threshold) return f;
  }
  return std::nullopt;
}

// The long-term spectrum of frames [from, to) of both channels summed: magnitudes of Hann-windowed
// 8192-frame stretches, half overlapping, averaged. Bin k is k * rate / 8192 Hz.
constexpr std::size_t kSpectrumFrames = 8192;
std::vector<double> averageSpectrum(const std::vector<float>& left, const std::vector<float>& right,
                                    std::size_t from, std::size_t to) {
  constexpr std::size_t n = kSpectrumFrames;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<double> sum(n / 2, 0.0);
  to = std::min(to, left.size());
  std::vector<std::complex<double>> x(n);
  for (std::size_t start = from; start + n <= to; start += n / 2) {
    for (std::size_t i = 0; i < n; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n));
      x[i] = window * (double(left[start + i]) + double(right[start + i]));
    }
    // In place, radix 2: bit-reversed order, then the butterflies.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j |= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
      const std::complex<double> turn = std::polar(1.0, -2 * kPi / double(length));
      for (std::size_t block = 0; block < n; block += length) {
        std::complex<double> w = 1.0;
        for (std::size_t k = 0; k < length / 2; ++k, w *= turn) {
          const std::complex<double> a = x[block + k], b = w * x[block + k + length / 2];
          x[block + k] = a + b;
          x[block + k + length / 2] = a - b;
        }
      }
    }
    for (std::size_t k = 0; k < n / 2; ++k) sum[k] += std::abs(x[k]);
  }
  return sum;
}

// How far, in cents, the sound of `heard` lies above that of `reference` (both long-term spectra at
// `rate`): the shift along a log-frequency axis from 150 Hz to 6 kHz that best lines their levels
// up. A sound played at a rate other than the one it was mixed at is shifted by that ratio as a
// whole, 44100 for 48000 by -147 cents, while the same sound at its pitch lines up at 0.
double pitchShiftCents(const std::vector<double>& reference, const std::vector<double>& heard, double rate) {
  constexpr double kLow = 150, kOctaves = 5.3;
  constexpr int kSteps = int(kOctaves * 1200), kMostShift = 300;
  const auto onLogAxis = [&](const std::vector<double>& spectrum) {
    std::vector<double> levels(kSteps);
    for (int c = 0; c < kSteps; ++c) {
      const double bin = kLow * std::exp2(c / 1200.0) * double(kSpectrumFrames) / rate;
      const std::size_t below = static_cast<std::size_t>(bin);
      const double part = bin - double(below);
      const double magnitude = spectrum[below] * (1 - part) + spectrum[below + 1] * part;
      levels[c] = 20 * std::log10(magnitude + 1e-9);
    }
    return levels;
  };
  const std::vector<double> a = onLogAxis(reference), b = onLogAxis(heard);
  std::vector<double> correlations;
  for (int shift = -kMostShift; shift <= kMostShift; ++shift) {
    // b[c + shift] against a[c], over where both are defined.
    const int from = std::max(0, -shift), to = std::min(kSteps, kSteps - shift);
    double ma = 0, mb = 0;
    for (int c = from; c < to; ++c) ma += a[c], mb += b[c + shift];
    ma /= to - from, mb /= to - from;
    double ab = 0, aa = 0, bb = 0;
    for (int c = from; c < to; ++c) {
      const double da = a[c] - ma, db = b[c + shift] - mb;
      ab += da * db, aa += da * da, bb += db * db;
    }
    correlations.push_back(aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -2);
  }
  const std::size_t best =
      std::size_t(std::max_element(correlations.begin(), correlations.end()) - correlations.begin());
  // Between whole cents: the peak of the parabola through the best and its neighbours.
  double between = 0;
  if (best > 0 && best + 1 < correlations.size()) {
    const double l = correlations[best - 1], m = correlations[best], r = correlations[best + 1];
    if (l - 2 * m + r < 0) between = 0.5 * (l - r) / (l - 2 * m + r);
  }
  return double(best) - kMostShift + between;
}

// The swatch's inside, where the colour under the pointer shows.
constexpr int kSwatchX = 940, kSwatchY = 105;

// How the program reaches PipeWire.
struct Path {
  const char* name;
  std::string audio;  // jack (through pw-jack), pulse or pipewire (its stream API), for --audio
  bool jack() const { return audio == "jack"; }
};

class PipeWire : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import", "dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse",
                             "pw-jack", "pw-record", "pw-metadata", "pactl", "pw-cli"}) {
      ASSERT_TRUE(test::programOnPath(tool))
          << tool << " is not installed (scripts/install-deps installs it)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    // As an install ships them: preset 0 has banks on, so the end of the loading phase sounds.
    copy_.writeData("presets.xml", test::readFile(VIREPLEX_DESKTOP_DIR "/presets.xml"));
    ASSERT_TRUE(pipewire_.start()) << "the private PipeWire did not come up:\n" << pipewire_.log();
    ASSERT_TRUE(recorder_.start(pipewire_, copy_.root() + "/sink.raw")) << pipewire_.log();
  }

  void TearDown() override {
    program_.stop();
    recorder_.stop();
    pipewire_.stop();
  }

  std::string output() const { return test::readFile(log_); }

  void startProgram() {
    log_ = copy_.root() + "/output.txt";
    std::vector<std::string> argv;
    if (GetParam().jack()) {
      // PipeWire's JACK takes a server name as the name of a PipeWire to reach.
      argv = {"env", "-u", "JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER=1"};
      for (const std::string& entry : pipewire_.environment()) argv.push_back(entry);
      argv.insert(argv.end(), {"pw-jack", copy_.binary(), "--audio=jack"});
    } else {
      // No JACK server is found, by the MIDI port's JACK client either.
      argv = test::programEnvironment("", pipewire_.environment());
      argv.insert(argv.end(), {copy_.binary(), "--audio=" + GetParam().audio});
    }
    ASSERT_TRUE(program_.start(argv, log_));
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
  }

  // Past the loading phase: the painting shows (the first synthetic move only reaches the old
  // position, so the pointer goes onto the painting first).
  void waitForThePainting() {
    ASSERT_TRUE(
        test::waitForThePainting(test::paintingShownFrom(copy_), copy_.root() + "/painting.png", 120s))
        << "the loading phase did not end\n"
        << output();
  }

  // The servers die under the program as it plays (SIGKILL, as a crash would) and start again in the
  // same session: one line of the program's own says so, its frames go on (the swatch follows the
  // pointer), within 3 s of the PulseAudio server's answering again a line says its output opened
  // again, and the sink hears it. The lines are counted once the program has closed.
  void killTheServersAndBringThemBack() {
    // The recording takes in the last of the sound before, which reaches it a quantum or so late;
    // then the test's recorder goes first: only the program is left to meet the servers' death.
    std::this_thread::sleep_for(300ms);
    recorder_.stop();
    pipewire_.killServers();
    const auto killed = Clock::now();
    ASSERT_TRUE(
        test::waitFor([&] { return !test::linesContaining(output(), "sound device lost: ").empty(); }, 10s))
        << output();
    const double lostSeconds = seconds(Clock::now() - killed);
    const platform::Image painting = test::paintingShownFrom(copy_);
    for (const resources::PaintingArea& area : {resources::kPaintingAreas[5], resources::kPaintingAreas[9]}) {
      ASSERT_TRUE(test::movePointer(area.x, area.y));
      const test::Rgb under = test::meanColour(painting, area.x - 10, area.y - 10, 20, 20);
      const auto swatchShows = [&](const platform::Image& shot) {
        return test::largestDifference(test::meanColour(shot, kSwatchX, kSwatchY, 80, 80), under) <= 4.0;
      };
      const std::string name = copy_.root() + "/swatch" + std::to_string(area.index) + ".png";
      EXPECT_TRUE(swatchShows(test::screenWhen(name, swatchShows, 10s)))
          << "no frame followed the pointer to area " << area.index << "\n"
          << output();
    }
    EXPECT_TRUE(program_.running()) << output();
    EXPECT_TRUE(test::linesContaining(output(), "opened again").empty()) << "no server to open again\n"
                                                                         << output();

    ASSERT_TRUE(pipewire_.restartServers()) << pipewire_.log();
    const Clock::time_point back = pipewire_.pulseAnswered();
    const auto awaitOpened = [&] {
      EXPECT_TRUE(
          test::waitFor([&] { return !test::linesContaining(output(), "opened again: ").empty(); }, 10s))
          << output();
      return seconds(Clock::now() - back);
    };
    double openedSeconds = 0;
    if (GetParam().jack()) {
      // PipeWire's JACK takes the program back before there is a sink, as a desktop's card comes
      // after its server answers; the output goes to the sink once its ports appear.
      openedSeconds = awaitOpened();
      ASSERT_TRUE(pipewire_.addSink()) << pipewire_.log();
    } else {
      ASSERT_TRUE(pipewire_.addSink()) << pipewire_.log();
      openedSeconds = awaitOpened();
    }
    EXPECT_LE(openedSeconds, 3.0) << output();
    test::SinkRecorder after;
    ASSERT_TRUE(after.start(pipewire_, copy_.root() + "/sink-after.raw")) << pipewire_.log();
    const std::size_t from = after.frameAt(Clock::now()), rate = test::SinkRecorder::kRate;
    ASSERT_TRUE(test::waitFor([&] { return after.frames() >= from + 2 * rate; }, 20s));
    after.stop();
    const double level = rms(after.left(), after.right(), from, from + 2 * rate);
    EXPECT_GT(level, 0.001) << "silent once the servers were back";
    std::cout << GetParam().name << ": servers killed: told " << lostSeconds * 1000
              << " ms later; the output opened again within " << openedSeconds * 1000
              << " ms of the PulseAudio server's answering again; RMS " << level << " at the sink after\n";
  }

  test::InstalledCopy copy_;
  test::PipeWireSession pipewire_;
  test::SinkRecorder recorder_;
  test::ChildProcess program_;
  std::string log_;
};

TEST_P(
    PipeWire,
    ItSoundsAfterTheLoadingPhaseFollowsTheColoursKeepsPlayingAsTheQuantumChangesAndTheServersDieAndCloses) {
  platform::LogCapture quiet;
  startProgram();
  if (HasFatalFailure()) return;
  waitForThePainting();
  if (HasFatalFailure()) return;
  const std::size_t rate = test::SinkRecorder::kRate;

  // The sound takes the way asked for, and no other.
  if (GetParam().jack()) {
    EXPECT_NE(pipewire_.jackPorts().find("Vireplex:outport 0"), std::string::npos) << pipewire_.jackPorts();
  } else {
    const std::string inputs = pipewire_.client({"pactl", "list", "short", "sink-inputs"}).output;
    EXPECT_NE(inputs.find("float32le 2ch 48000Hz"), std::string::npos) << inputs;
    EXPECT_EQ(pipewire_.jackPorts().find("Vireplex:outport"), std::string::npos) << pipewire_.jackPorts();
    // PipeWire's PulseAudio server names the clients it serves; a stream of our own is not one.
    const std::string clients = pipewire_.client({"pactl", "list", "sink-inputs"}).output;
    EXPECT_EQ(clients.find("client.api = \"pipewire-pulse\"") == std::string::npos,
              GetParam().audio == "pipewire")
        << clients;
  }
  EXPECT_TRUE(test::linesContaining(output(), "no sound device").empty()) << output();
  EXPECT_TRUE(test::linesContaining(output(), "sound device lost").empty()) << output();

  // The shipped preset 0 sounds as the loading phase ends.
  const std::size_t shown = recorder_.frameAt(Clock::now());
  // A loaded machine drops some of the graph's cycles: the 2 s may take a little longer to come.
  ASSERT_TRUE(test::waitFor([&] { return recorder_.frames() >= shown + 2 * rate; }, 10s));
  {
    const std::vector<float> left = recorder_.left(), right = recorder_.right();
    ASSERT_GE(left.size(), shown + 2 * rate);
    const double level = rms(left, right, shown, shown + 2 * rate);
    std::cout << GetParam().name << ": RMS " << level << " in the 2 s after the painting showed\n";
    EXPECT_GT(level, 0.001) << "silent after the loading phase";
  }

  // Colour to sound: the pointer goes from one colour to another, each panned to its side, and the
  // new sound's first sample is looked for in the recording.
  const resources::PaintingArea sides[2] = {resources::kPaintingAreas[0], resources::kPaintingAreas[2]};
  ASSERT_TRUE(test::movePointer(sides[0].x, sides[0].y));
  std::this_thread::sleep_for(1500ms);
  struct Move {
    Clock::time_point asked, sent;
  };
  std::vector<Move> moves;
  std::ostringstream marks;  // where things were done, for a look at the recording kept
  constexpr int kMoves = 12;
  for (int i = 0; i < kMoves; ++i) {
    const resources::PaintingArea& to = sides[(i + 1) % 2];
    Move move;
    move.asked = Clock::now();
    ASSERT_TRUE(test::movePointer(to.x, to.y));
    move.sent = Clock::now();
    moves.push_back(move);
    marks << "move " << recorder_.frameAt(move.asked) << "\n";
    // Past the 0.5 s crossfade: only the new colour's sound is left when the next move comes.
    std::this_thread::sleep_until(move.asked + 1100ms);
  }

  // The quantum changes while the program plays, and back to the graph's own choice.
  const std::string ownQuantum = pipewire_.setting("clock.quantum");
  const unsigned graphQuantum = ownQuantum.empty() ? 1024u : static_cast<unsigned>(std::stoul(ownQuantum));
  struct Change {
    unsigned quantum;
    Clock::time_point at;
  };
  std::vector<Change> changes;
  for (unsigned quantum : {512u, 128u, 1024u, 0u}) {
    changes.push_back({quantum, Clock::now()});
    marks << "quantum " << quantum << " " << recorder_.frameAt(changes.back().at) << "\n";
    ASSERT_TRUE(pipewire_.setSetting("clock.force-quantum", std::to_string(quantum))) << pipewire_.log();
    std::this_thread::sleep_for(2s);
  }
  const Clock::time_point changesEnd = Clock::now();
  marks << "servers killed " << recorder_.frameAt(changesEnd) << "\n";
  killTheServersAndBringThemBack();
  if (HasFatalFailure()) return;

  const auto closing = Clock::now();
  const int status = program_.stop(30s);
  const double closeSeconds = seconds(Clock::now() - closing);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << output();
  const std::vector<std::string> lines = test::linesContaining(output(), "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "presets.xml saved") << output();
  EXPECT_LE(closeSeconds, 5.0) << output();
  std::cout << GetParam().name << ": closed " << closeSeconds << " s after SIGTERM\n";
  EXPECT_EQ(test::linesContaining(output(), "sound device lost").size(), 1u) << output();
  EXPECT_EQ(test::linesContaining(output(), "sound device opened again").size(), 1u) << output();
  // None of RtAudio's, JACK's, PipeWire's or PulseAudio's own lines.
  for (const char* raw :
       {"RtApi", "RtAudio", "Cannot ", "Jack", "jack_", "[E][", "[W][", "pw.", "spa.", "E: [", "W: [",
        "Assertion", "ALSA lib", "pa_", "Connection terminated", "Connection refused"}) {
    EXPECT_TRUE(test::linesContaining(output(), raw).empty())
        << "a line of the library's own (" << raw << "):\n"
        << output();
  }
  if (GetParam().jack()) {
    EXPECT_EQ(pipewire_.jackPorts().find("Vireplex:outport"), std::string::npos)
        << "the ports outlived the program";
  }

  const std::vector<float> left = recorder_.left(), right = recorder_.right();
  std::cout << GetParam().name << ": " << double(left.size()) / rate << " s recorded in "
            << recorder_.secondsSpanned() << " s\n";
  if (const char* keep = std::getenv("VIREPLEX_KEEP_PIPEWIRE_RECORDING")) {
    std::ofstream(std::string(keep) + "-" + GetParam().name + ".raw", std::ios::binary)
        << test::readFile(copy_.root() + "/sink.raw");
    std::ofstream(std::string(keep) + "-" + GetParam().name + ".txt") << marks.str();
  }
  std::vector<double> latencies;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const std::size_t from = recorder_.frameAt(moves[i].asked);
    const std::optional<std::size_t> onset = newSoundOnset(left, right, from, from + 2 * rate, rate);
    EXPECT_TRUE(onset.has_value()) << "move " << i << ": the new colour was not heard within 2 s";
    if (onset) latencies.push_back(seconds(recorder_.timeOfFrame(*onset) - moves[i].sent));
  }
  if (!latencies.empty()) {
    std::cout << GetParam().name << ": colour to sound over " << latencies.size() << " moves, median "
              << test::percentile(latencies, 0.5) * 1000 << " ms, 10th-90th percentile "
              << test::percentile(latencies, 0.1) * 1000 << "-" << test::percentile(latencies, 0.9) * 1000
              << " ms (all:";
    for (double l : latencies) std::cout << " " << std::lround(l * 1000);
    std::cout << ")\n";
  }

  // A change costs PipeWire's own clients one period of the new quantum; the program may miss about
  // one more, never more than that.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const unsigned before = i == 0                   ? graphQuantum
                            : changes[i - 1].quantum ? changes[i - 1].quantum
                                                     : graphQuantum;
    const unsigned after = changes[i].quantum ? changes[i].quantum : graphQuantum;
    const Clock::time_point end = i + 1 < changes.size() ? changes[i + 1].at : changesEnd;
    const std::size_t gap =
        longestSilence(left, right, recorder_.frameAt(changes[i].at), recorder_.frameAt(end));
    std::cout << GetParam().name << ": force-quantum " << changes[i].quantum << ": longest silence " << gap
              << " frames\n";
    EXPECT_LE(gap, 2 * std::max(before, after)) << "quantum " << changes[i].quantum;
    EXPECT_GT(rms(left, right, recorder_.frameAt(changes[i].at), recorder_.frameAt(end)), 0.001)
        << "quantum " << changes[i].quantum;
  }
}

// PipeWire changes its graph's rate under running clients. Its PulseAudio server resamples a stream,
// so that sound goes on as it was. PipeWire's JACK hands a client the new rate; the program's mixer
// follows it, and says so in one line each way. Either way the sound goes on at its own pitch: its
// spectrum while forced to 44100 Hz, and forced back to 48000, lines up with the one heard before.
TEST_P(PipeWire, ARateForcedDuringPlayIsResampledOrToldInOneLineAndTheSoundGoesOn) {
  platform::LogCapture quiet;
  startProgram();
  if (HasFatalFailure()) return;
  waitForThePainting();
  if (HasFatalFailure()) return;
  // A stretch at the graph's own rate, to compare with.
  std::this_thread::sleep_for(3s);

  const auto told = [&](const std::string& change) {
    return test::linesContaining(output(), "rate changed from " + change + " Hz: the sound follows it");
  };
  const Clock::time_point forced = Clock::now();
  ASSERT_TRUE(pipewire_.setSetting("clock.force-rate", "44100")) << pipewire_.log();
  if (GetParam().jack()) {
    EXPECT_TRUE(test::waitFor([&] { return !told("48000 to 44100").empty(); }, 10s)) << output();
  }
  std::this_thread::sleep_for(3500ms);
  // Lifted, the force left the graph at 44100 Hz when tried here; forced back, it goes back.
  const Clock::time_point released = Clock::now();
  ASSERT_TRUE(pipewire_.setSetting("clock.force-rate", "48000")) << pipewire_.log();
  if (GetParam().jack()) {
    EXPECT_TRUE(test::waitFor([&] { return !told("44100 to 48000").empty(); }, 10s)) << output();
  }
  std::this_thread::sleep_for(3500ms);
  ASSERT_TRUE(pipewire_.setSetting("clock.force-rate", "0")) << pipewire_.log();

  const int status = program_.stop(30s);
  recorder_.stop();
  ASSERT_TRUE(WIFEXITED(status)) << output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << output();
  const std::vector<std::string> lines = test::linesContaining(output(), "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "presets.xml saved") << output();
  const std::size_t changeLines = GetParam().jack() ? 1u : 0u;
  EXPECT_EQ(told("48000 to 44100").size(), changeLines) << output();
  EXPECT_EQ(told("44100 to 48000").size(), changeLines) << output();
  EXPECT_EQ(test::linesContaining(output(), "output's rate").size(), 2 * changeLines) << output();
  EXPECT_TRUE(test::linesContaining(output(), "sound device lost").empty()) << output();

  const std::vector<float> left = recorder_.left(), right = recorder_.right();
  const auto at = [&](Clock::time_point t, double later) {
    return recorder_.frameAt(
        t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(later)));
  };
  const double during = rms(left, right, at(forced, 0.5), at(released, 0.0));
  const double after = rms(left, right, at(released, 0.5), at(released, 2.5));
  const std::size_t gap = longestSilence(left, right, at(forced, 0.0), at(released, 2.5));
  std::cout << GetParam().name << ": RMS " << during << " while forced to 44100 Hz, " << after
            << " back at 48000; longest silence " << gap << " frames\n";
  EXPECT_GT(during, 0.001) << "silent while PipeWire ran at 44100 Hz";
  EXPECT_GT(after, 0.001) << "silent once back at 48000 Hz";

  // The changes themselves, and what PipeWire does about them, are left out of the stretches.
  const double rate = test::SinkRecorder::kRate;
  const std::vector<double> before = averageSpectrum(left, right, at(forced, -2.7), at(forced, -0.2));
  const double shiftForced =
      pitchShiftCents(before, averageSpectrum(left, right, at(forced, 0.8), at(released, -0.1)), rate);
  const double shiftAfter =
      pitchShiftCents(before, averageSpectrum(left, right, at(released, 0.8), at(released, 3.3)), rate);
  std::cout << GetParam().name << ": pitch against the stretch before the change: " << shiftForced
            << " cents while forced to 44100 Hz, " << shiftAfter << " cents back at 48000 Hz\n";
  // Off pitch would be -147 cents (44100 / 48000); a cent or so is the measure's own spread.
  EXPECT_LE(std::fabs(shiftForced), 15.0) << "off pitch while PipeWire ran at 44100 Hz";
  EXPECT_LE(std::fabs(shiftAfter), 15.0) << "off pitch back at 48000 Hz";
}

INSTANTIATE_TEST_SUITE_P(Paths, PipeWire,
                         testing::Values(Path{"pw-jack", "jack"}, Path{"pipewire-pulse", "pulse"},
                                         Path{"pipewire", "pipewire"}),
                         [](const testing::TestParamInfo<Path>& info) {
                           if (info.param.jack()) return std::string("PwJack");
                           return std::string(info.param.audio == "pulse" ? "PipeWirePulse"
                                                                          : "PipeWireNative");
                         });

}  // namespace
