// The sound layer on the real OpenAL Soft mixer: what it renders is read through its block tap (no
// sound card needed), and, on a private JACK server, from the program's own output ports.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/files/Directory.h"
#include "platform/sound/PeakLimiter.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/sound/SoundSystem.h"
#include "support/ChildProcess.h"
#include "support/SoundFixtures.h"
#include "tests/integration/JackRecorder.h"
#include "tests/integration/JackServer.h"

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using platform::SoundPlayer;
using platform::SoundSystem;

namespace {

// Everything the mixer rendered since the tap was set, interleaved stereo.
class TapRecording {
 public:
  TapRecording() {
    SoundSystem::instance().setBlockTap(
        [this](const float* stereo, std::size_t frames, unsigned rate, std::uint64_t) {
          std::lock_guard<std::mutex> lock(mutex_);
          samples_.insert(samples_.end(), stereo, stereo + 2 * frames);
          largestBlock_ = std::max(largestBlock_, frames);
          rate_ = rate;
        });
  }
  ~TapRecording() { SoundSystem::instance().setBlockTap(nullptr); }
  TapRecording(const TapRecording&) = delete;
  TapRecording& operator=(const TapRecording&) = delete;

  std::size_t frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size() / 2;
  }
  // Waits until `seconds` more of the mix have been rendered.
  bool waitFor(double seconds) {
    const std::size_t target = frames() + static_cast<std::size_t>(seconds * 48000);
    return test::waitFor([&] { return frames() >= target; }, 10s);
  }
  std::vector<float> samples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }
  std::size_t largestBlock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return largestBlock_;
  }
  unsigned rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<float> samples_;
  std::size_t largestBlock_ = 0;
  unsigned rate_ = 0;
};

double rms(const std::vector<float>& stereo, int channel, std::size_t from, std::size_t to) {
  double sum = 0.0;
  to = std::min(to, stereo.size() / 2);
  if (from >= to) return 0.0;
  for (std::size_t f = from; f < to; ++f) sum += double(stereo[2 * f + channel]) * stereo[2 * f + channel];
  return std::sqrt(sum / double(to - from));
}

// The largest change from one sample to the next, in either channel, over frames [from, to).
double largestStep(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
  double largest = 0.0;
  to = std::min(to, stereo.size() / 2);
  for (std::size_t f = std::max<std::size_t>(from, 1); f < to; ++f) {
    for (int c = 0; c < 2; ++c)
      largest = std::max(largest, double(std::fabs(stereo[2 * f + c] - stereo[2 * (f - 1) + c])));
  }
  return largest;
}

// A loop that starts and ends on a full-scale sample, as a player's own untrimmed recording may.
bool writeFullScaleLoop(const std::string& path, double frequency, double seconds = 0.25) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const long frames = std::lround(seconds * info.samplerate);
  const double cycles = std::round(frequency * seconds);
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (long f = 0; f < frames; ++f)
    samples[f] = static_cast<float>(std::cos(2.0 * M_PI * cycles * f / (frames - 1)));
  const bool written = sf_writef_float(file, samples.data(), frames) == frames;
  return sf_close(file) == 0 && written;
}

class SoundMix : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / fs::unique_path("vireplex-mix-%%%%%%");
    fs::create_directories(folder_);
    // No server or card of the machine's: the mix runs on its own clock, and the tap reads it.
    ::setenv("JACK_DEFAULT_SERVER", ("vireplex-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("PULSE_SERVER", ("unix:" + (folder_ / "no-pulse").string()).c_str(), 1);
    ::setenv("PIPEWIRE_REMOTE", (folder_ / "no-pipewire").string().c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // The sound system is made on first use, after SetUp has pointed it away from the machine's own.
  platform::PlatformScope scope_;
  fs::path folder_;
};

TEST_F(SoundMix, PanPlacesTheSoundInTheMixedStereoField) {
  struct Case {
    const char* file;
    int channels;
    float pan;
    bool leftHeard;
    bool rightHeard;
  };
  const Case cases[] = {
      {"left.wav", 1, -1.0f, true, false},
      {"right.wav", 2, 1.0f, false, true},
      {"centre.wav", 1, 0.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(test::writeSineFile(path(c.file), SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.channels, 0.25, 441.0));
    SoundPlayer player;
    ASSERT_TRUE(player.load(path(c.file)));
    ASSERT_TRUE(SoundSystem::instance().hasDevice());
    TapRecording tap;
    player.setVolume(1.0f);
    player.setLoop(true);  // the 0.25 s file repeats for the whole recording
    player.setPan(c.pan);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(tap.waitFor(0.4));
    SoundSystem::instance().update();
    EXPECT_TRUE(player.isPlaying()) << "a looping sound keeps playing";
    player.stop();

    const std::vector<float> mix = tap.samples();
    EXPECT_EQ(tap.rate(), 48000u);
    EXPECT_LE(tap.largestBlock(), 240u) << "blocks of 5 ms at most";
    // A half-scale sine is 0.35 RMS; the first 20 ms hold the start's rise.
    const double left = rms(mix, 0, 960, mix.size() / 2), right = rms(mix, 1, 960, mix.size() / 2);
    const double heard = 0.2, silent = 1e-4;
    EXPECT_TRUE(c.leftHeard ? left > heard : left < silent) << "left " << left;
    EXPECT_TRUE(c.rightHeard ? right > heard : right < silent) << "right " << right;
    if (c.leftHeard && c.rightHeard) {
      EXPECT_NEAR(left / right, 1.0, 0.02);
    }
  }
}

TEST_F(SoundMix, StartsStopsRestartsAndSuddenChangesGlideInsteadOfStepping) {
  // 220 Hz at full scale: about 0.029 from one sample to the next at 48 kHz at most. Started or
  // stopped dead, its first or last full-scale sample would step by up to 0.7 at this pan.
  ASSERT_TRUE(writeFullScaleLoop(path("full.wav"), 220.0));
  SoundPlayer a, b;
  ASSERT_TRUE(a.load(path("full.wav")));
  ASSERT_TRUE(b.load(path("full.wav")));
  for (SoundPlayer* p : {&a, &b}) {
    p->setLoop(true);
    p->setVolume(1.0f);
    p->setPan(0.0f);
  }
  TapRecording tap;
  a.play();
  ASSERT_TRUE(tap.waitFor(0.1));
  const std::size_t steadyFrom = tap.frames() - 2400;
  ASSERT_TRUE(tap.waitFor(0.05));
  const std::size_t steadyTo = tap.frames();
  std::vector<std::size_t> events;
  auto event = [&](auto&& action) {
    events.push_back(tap.frames());
    action();
    ASSERT_TRUE(tap.waitFor(0.05));
  };
  event([&] { a.play(); });  // restart over its own fading tail
  event([&] { a.setVolume(0.1f); });
  event([&] { a.setVolume(1.0f); });
  event([&] { a.setPan(-1.0f); });
  event([&] { b.play(); });
  event([&] { a.stop(); });
  event([&] { a.play(); });
  event([&] { SoundSystem::instance().stopAll(); });
  event([&] { a.play(); });
  events.push_back(tap.frames());
  SoundSystem::instance().shutdown();  // the close fades what plays, too
  const std::vector<float> mix = tap.samples();
  ASSERT_GT(mix.size() / 2, events.back());

  // Within 20 ms of each request (the mixer takes it up within one block) against the steady play
  // between them, which changes with the pan and the sounds that play.
  const std::size_t window = 960;
  double steady = largestStep(mix, steadyFrom, steadyTo), worst = 0.0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    worst = std::max(worst, largestStep(mix, events[i], events[i] + window));
    if (i + 1 < events.size()) steady = std::max(steady, largestStep(mix, events[i] + window, events[i + 1]));
  }
  worst = std::max(worst, largestStep(mix, events.back(), mix.size() / 2));
  EXPECT_GT(steady, 0.015);
  EXPECT_LE(worst, 1.5 * steady) << "largest step " << worst << " against " << steady << " in steady play";
  EXPECT_GT(rms(mix, 0, mix.size() / 2 - 960, mix.size() / 2), 0.1) << "the close came while it played";
  // The fade's last step of 1/384 of the level, as it lands on silence.
  EXPECT_LT(std::max(std::fabs(mix[mix.size() - 2]), std::fabs(mix.back())), 3e-3)
      << "and ended it in silence";
}

// A start that reaches the mixer before a period begins is heard in that period, at every period
// size: its rise begins on the period's second frame, and comes out after the master stage's
// look-ahead (at most 1 ms), still without a step.
TEST_F(SoundMix, AStartIsHeardInThePeriodThatTakesItUp) {
  ASSERT_TRUE(writeFullScaleLoop(path("full.wav"), 220.0));
  for (const platform::MasterStage stage :
       {platform::MasterStage::Unlimited, platform::MasterStage::Limited}) {
    for (const std::size_t period : {64u, 256u, 1024u}) {
      SCOPED_TRACE(testing::Message() << (stage == platform::MasterStage::Limited ? "limited" : "unlimited")
                                      << ", period " << period);
      SoundSystem::instance().setBackend(
          platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline, stage));
      SoundPlayer player;
      ASSERT_TRUE(player.load(path("full.wav")));
      player.setLoop(true);
      std::vector<float> mix(2 * period);
      ASSERT_TRUE(SoundSystem::instance().renderFrames(mix.data(), period));  // silence before
      player.play();
      ASSERT_TRUE(SoundSystem::instance().renderFrames(mix.data(), period));
      const std::size_t lookAhead =
          stage == platform::MasterStage::Limited ? platform::PeakLimiter(48000).lookAheadFrames() : 0;
      EXPECT_LE(lookAhead, 48u) << "1 ms at most";
      std::size_t first = period;
      for (std::size_t f = 0; f < period && first == period; ++f) {
        if (std::fabs(mix[2 * f]) > 1.0f / 32768.0f || std::fabs(mix[2 * f + 1]) > 1.0f / 32768.0f) first = f;
      }
      EXPECT_LE(first, lookAhead + 2) << "the first sample of the sound";
      EXPECT_GE(first, lookAhead + 1) << "held for one frame, from silence";
      // A full-scale 220 Hz at this pan steps by 0.02 at most; the rise lies under it.
      EXPECT_LT(largestStep(mix, 0, period), 0.03);
      player.unload();
    }
  }
}

TEST_F(SoundMix, AFramesChangesAreMarkedInTheFirstBlockThatPlaysThem) {
  ASSERT_TRUE(writeFullScaleLoop(path("full.wav"), 220.0));
  SoundSystem& sound = SoundSystem::instance();
  sound.setBackend(platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline));
  struct Block {
    std::uint64_t changes;
    bool sounds;
  };
  std::vector<Block> blocks;
  sound.setBlockTap([&blocks](const float* stereo, std::size_t frames, unsigned, std::uint64_t changes) {
    bool sounds = false;
    for (std::size_t i = 0; i < 2 * frames; ++i) sounds = sounds || stereo[i] != 0.0f;
    blocks.push_back({changes, sounds});
  });
  SoundPlayer player;
  ASSERT_TRUE(player.load(path("full.wav")));
  player.setLoop(true);
  std::vector<float> mix(2 * 256);
  ASSERT_TRUE(sound.renderFrames(mix.data(), 256));
  EXPECT_EQ(sound.markChanges(), 0u) << "a frame that asked nothing is not marked";
  player.play();
  const std::uint64_t mark = sound.markChanges();
  EXPECT_NE(mark, 0u);
  EXPECT_EQ(sound.markChanges(), 0u);
  ASSERT_TRUE(sound.renderFrames(mix.data(), 256));
  player.setVolume(0.5f);
  const std::uint64_t next = sound.markChanges();
  EXPECT_GT(next, mark);
  ASSERT_TRUE(sound.renderFrames(mix.data(), 256));
  sound.setBlockTap(nullptr);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks.front().changes, 0u);
  EXPECT_FALSE(blocks.front().sounds);
  // The period that took the start up: its first block shows the mark, and is where the sound begins.
  const auto first =
      std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.changes == mark; });
  ASSERT_NE(first, blocks.end());
  EXPECT_FALSE(std::any_of(blocks.begin(), first, [](const Block& b) { return b.sounds; }));
  EXPECT_EQ(blocks.back().changes, next);
  player.unload();
}

TEST_F(SoundMix, ACrossfadeIsHeardAsTwoStraightLines) {
  ASSERT_TRUE(test::writeSineFile(path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.25, 440.0));
  SoundPlayer out, in;
  ASSERT_TRUE(out.load(path("tone.wav")));
  ASSERT_TRUE(in.load(path("tone.wav")));
  out.setLoop(true);
  in.setLoop(true);
  out.setPan(-1.0f);  // the falling sound on the left, the rising one on the right
  in.setPan(1.0f);
  out.setVolume(0.8f);
  TapRecording tap;
  out.play();
  ASSERT_TRUE(tap.waitFor(0.05));
  in.setVolume(0.0f);
  in.play();
  in.setVolume(0.8f, 0.5);
  out.setVolume(0.0f, 0.5);
  // The mixer starts both lines with the next block it renders.
  const std::size_t start = tap.frames();
  ASSERT_TRUE(tap.waitFor(0.7));
  const std::vector<float> mix = tap.samples();
  // A 0.8 x half-scale sine is 0.283 RMS; a quarter, half and three quarters of the way.
  const double full = 0.8 * 0.5 / std::sqrt(2.0);
  for (double at : {0.125, 0.25, 0.375}) {
    SCOPED_TRACE(at);
    const std::size_t from = start + static_cast<std::size_t>((at - 0.01) * 48000);
    const std::size_t to = start + static_cast<std::size_t>((at + 0.01) * 48000);
    EXPECT_NEAR(rms(mix, 1, from, to) / full, at / 0.5, 0.06);
    EXPECT_NEAR(rms(mix, 0, from, to) / full, 1.0 - at / 0.5, 0.06);
  }
  const std::size_t after = start + static_cast<std::size_t>(0.55 * 48000);
  EXPECT_LT(rms(mix, 0, after, mix.size() / 2), 1e-4);
  EXPECT_NEAR(rms(mix, 1, after, mix.size() / 2) / full, 1.0, 0.02);
}

TEST_F(SoundMix, StopSilencesAndAShortSoundEndsByItself) {
  ASSERT_TRUE(test::writeSineFile(path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.05));
  SoundPlayer looping, once;
  ASSERT_TRUE(looping.load(path("short.wav")));
  ASSERT_TRUE(once.load(path("short.wav")));
  looping.setLoop(true);
  looping.play();
  once.play();
  looping.stop();
  EXPECT_FALSE(looping.isPlaying());
  // 0.05 s of sound, and a few milliseconds of fade: poll for their ends rather than guess a delay.
  EXPECT_TRUE(test::waitFor([&] { return !once.isPlaying(); }, 5s));
  EXPECT_TRUE(test::waitFor(
      [&] {
        SoundSystem::instance().update();
        return SoundSystem::instance().stats().activeVoices == 0;
      },
      5s));
}

TEST_F(SoundMix, ThirtyThreeStartsFadeTheTakenVoiceOut) {
  ASSERT_TRUE(writeFullScaleLoop(path("full.wav"), 110.0));
  std::vector<SoundPlayer> players(platform::kMaxSoundVoices + 1);
  for (auto& p : players) {
    ASSERT_TRUE(p.load(path("full.wav")));
    p.setLoop(true);
    p.setVolume(1.0f / platform::kMaxSoundVoices);
  }
  TapRecording tap;
  for (int i = 0; i < platform::kMaxSoundVoices; ++i) players[i].play();
  ASSERT_TRUE(tap.waitFor(0.1));
  EXPECT_EQ(SoundSystem::instance().stats().activeVoices, platform::kMaxSoundVoices);
  // Taken from player 0 for a sound far louder than the rest: its own fade is what is left to hear.
  players.back().setVolume(0.0f);
  const std::size_t at = tap.frames();
  players.back().play();
  ASSERT_TRUE(tap.waitFor(0.05));
  EXPECT_FALSE(players[0].isPlaying());
  EXPECT_TRUE(players.back().isPlaying());
  const std::vector<float> mix = tap.samples();
  // All 32 play the same loop in step: together they step as one full-scale sound does.
  const double steady = largestStep(mix, at - 2400, at);
  EXPECT_LE(largestStep(mix, at, mix.size() / 2), 1.5 * steady);
}

TEST_F(SoundMix, CorruptFileAndFolderEntryCannotBeLoaded) {
  {
    std::ofstream corrupt(path("corrupt.wav"), std::ios::binary);
    std::mt19937 random(11);
    for (int i = 0; i < 8192; ++i) corrupt.put(static_cast<char>(random()));
  }
  fs::create_directories(folder_ / "entry.wav");
  for (const std::string name : {"corrupt.wav", "entry.wav"}) {
    platform::LogCapture log;
    SoundPlayer player;
    EXPECT_FALSE(player.load(path(name)));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0].rfind("SoundPlayer: loadSound(): could not load \"" + path(name) + "\": ", 0),
              0u)
        << log.errors()[0];
    EXPECT_FALSE(player.isLoaded());
    player.setLoop(true);
    player.play();
    EXPECT_FALSE(player.isPlaying());
  }
}

// The program's outputs on a JACK server: its own ports, joined to the server's playback ports,
// carrying the mix in blocks of the server's period; a recorder of our own hears the pan.
TEST(SoundOnJack, ThePortsCarryTheMixToThePlaybackPorts) {
  if (!test::programOnPath("jackd")) GTEST_SKIP() << "jackd is not installed (scripts/install-deps)";
  test::JackServer jack;
  ASSERT_TRUE(jack.start()) << jack.log();
  ::setenv("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  const fs::path folder = fs::temp_directory_path() / fs::unique_path("vireplex-jack-%%%%%%");
  fs::create_directories(folder);
  const std::string tone = (folder / "tone.wav").string();
  ASSERT_TRUE(test::writeSineFile(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.25, 441.0));

  SoundSystem::instance().setBackend(nullptr);
  ASSERT_TRUE(SoundSystem::instance().hasDevice());
  platform::SoundBackend& mixer = SoundSystem::instance().backend();
  EXPECT_EQ(mixer.outputName(), "jack");
  EXPECT_EQ(mixer.sampleRate(), 48000u);
  EXPECT_EQ(mixer.periodFrames(), 256u);
  EXPECT_GT(mixer.outputLatencySeconds(), 0.0);
  EXPECT_LT(mixer.outputLatencySeconds(), 0.05);
  const test::RunResult connections = jack.client({"jack_lsp", "-c"});
  EXPECT_NE(connections.output.find("Vireplex:outport 0\n   system:playback_1"), std::string::npos)
      << connections.output;
  EXPECT_NE(connections.output.find("Vireplex:outport 1\n   system:playback_2"), std::string::npos)
      << connections.output;

  test::JackRecorder recorder;
  ASSERT_TRUE(recorder.open(jack.name()));
  ASSERT_TRUE(recorder.connect("Vireplex:outport 0", "Vireplex:outport 1"));
  SoundPlayer player;
  ASSERT_TRUE(player.load(tone));
  player.setLoop(true);
  player.setVolume(1.0f);
  player.setPan(-1.0f);
  player.play();
  const std::size_t from = recorder.frames();
  ASSERT_TRUE(test::waitFor([&] { return recorder.frames() > from + 24000; }, 10s));
  const std::vector<float> left = recorder.left(), right = recorder.right();
  double l = 0, r = 0;
  for (std::size_t f = from + 4800; f < left.size(); ++f)
    l += double(left[f]) * left[f], r += double(right[f]) * right[f];
  const double n = double(left.size() - from - 4800);
  EXPECT_GT(std::sqrt(l / n), 0.3) << "a half-scale sine is 0.35 RMS";
  EXPECT_LT(std::sqrt(r / n), 1e-4);

  recorder.close();
  SoundSystem::instance().setBackend(nullptr);
  EXPECT_FALSE(jack.portListed("Vireplex:outport 0")) << "the ports go with the mixer";
  ::setenv("JACK_DEFAULT_SERVER", "vireplex-none", 1);
  fs::remove_all(folder);
}

// The instrument's own sound bank through the master stage, rendered offline: sound i of the banks
// switched on, at one level and pan.
class MasterLimiter : public testing::Test {
 protected:
  static constexpr std::size_t kFrames = 48000;

  // The left channel of one second of sound `sound` in `banks`; by default at full level and hard
  // left, where a mono sound is loudest.
  std::vector<float> render(platform::MasterStage stage, const std::vector<int>& banks, int sound,
                            float volume = 1.0f, float pan = -1.0f) {
    SoundSystem::instance().setBackend(
        platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline, stage));
    platform::Directory audio;
    audio.listDir("audio/");
    audio.sort();
    EXPECT_EQ(audio.size(), 112u);
    std::vector<SoundPlayer> players(banks.size());
    for (std::size_t i = 0; i < banks.size(); ++i) {
      EXPECT_TRUE(players[i].load(audio.getPath(static_cast<std::size_t>(banks[i] * 14 + sound))));
      players[i].setLoop(true);
      players[i].setVolume(volume);
      players[i].setPan(pan);
      players[i].play();
    }
    std::vector<float> stereo(2 * kFrames), left(kFrames);
    EXPECT_TRUE(SoundSystem::instance().renderFrames(stereo.data(), kFrames));
    for (std::size_t f = 0; f < kFrames; ++f) left[f] = stereo[2 * f];
    for (SoundPlayer& p : players) p.unload();
    return left;
  }

  static float peakOf(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float s : samples) p = std::max(p, std::fabs(s));
    return p;
  }

  platform::PlatformScope scope_;
};

TEST_F(MasterLimiter, AllEightBanksOverEveryColourStayBelowFullScale) {
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
  int overFullScale = 0;
  std::printf("colour  unlimited peak  limited peak (8 banks, full level, hard left)\n");
  for (int sound = 0; sound < 14; ++sound) {
    const float unlimited = peakOf(render(platform::MasterStage::Unlimited, all, sound));
    const float limited = peakOf(render(platform::MasterStage::Limited, all, sound));
    std::printf("%6d  %7.3f %+6.1f dB  %7.3f %+6.1f dB\n", sound, unlimited, 20 * std::log10(unlimited),
                limited, 20 * std::log10(limited));
    if (unlimited >= 1.0f) ++overFullScale;
    EXPECT_LE(limited, platform::PeakLimiter::kCeiling * 1.0001f) << "colour " << sound;
  }
  EXPECT_GT(overFullScale, 0) << "the bank at full level clips unless limited";
}

TEST_F(MasterLimiter, TwoBanksBelowTheCeilingComeOutAsTheMixDelayed) {
  // At the level of a colour of middling brightness, in the middle of the field.
  for (int sound : {0, 6, 13}) {
    const std::vector<float> unlimited = render(platform::MasterStage::Unlimited, {0, 3}, sound, 0.6f, 0.0f);
    const std::vector<float> limited = render(platform::MasterStage::Limited, {0, 3}, sound, 0.6f, 0.0f);
    ASSERT_LT(peakOf(unlimited), platform::PeakLimiter::kCeiling) << "colour " << sound;
    ASSERT_GT(peakOf(unlimited), 0.05f) << "colour " << sound;
    const std::size_t delay = platform::PeakLimiter(48000).lookAheadFrames();
    for (std::size_t f = delay; f < kFrames; ++f) {
      ASSERT_EQ(limited[f], unlimited[f - delay]) << "colour " << sound << ", frame " << f;
    }
  }
}

// A tone playing on a private JACK server, its ports recorded by a client of the test's own.
class SoundOnJackServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::programOnPath("jackd") || !test::programOnPath("jack_bufsize"))
      GTEST_SKIP() << "jackd is not installed (scripts/install-deps)";
    ASSERT_TRUE(jack_.start(256)) << jack_.log();
    ::setenv("JACK_DEFAULT_SERVER", jack_.name().c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    folder_ = fs::temp_directory_path() / fs::unique_path("vireplex-jack-%%%%%%");
    fs::create_directories(folder_);
    const std::string tone = (folder_ / "tone.wav").string();
    ASSERT_TRUE(test::writeSineFile(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.25, 441.0));
    SoundSystem::instance().setBackend(nullptr);
    ASSERT_TRUE(SoundSystem::instance().hasDevice());
    ASSERT_EQ(SoundSystem::instance().backend().outputName(), "jack");
    ASSERT_TRUE(listen());
    ASSERT_TRUE(player_.load(tone));
    player_.setLoop(true);
    player_.setVolume(1.0f);
    player_.play();
  }
  void TearDown() override {
    recorder_.close();
    player_.unload();
    SoundSystem::instance().setBackend(nullptr);
    ::setenv("JACK_DEFAULT_SERVER", "vireplex-none", 1);
    jack_.stop();
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  bool listen() {
    return recorder_.open(jack_.name()) && recorder_.connect("Vireplex:outport 0", "Vireplex:outport 1");
  }

  // Kills the server and runs frames until the program has said the device is lost, or 10 s passed.
  bool killAndHearItLost(const platform::LogCapture& log) {
    jack_.kill();
    return test::waitFor(
        [&] {
          SoundSystem::instance().update();
          return log.contains("sound device lost: ");
        },
        10s);
  }

  // Runs frames of the program's main loop (the sound service) for `seconds`.
  void serviceFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      SoundSystem::instance().update();
      std::this_thread::sleep_for(16ms);
    }
  }

  // The longest stretch of frames in [from, to) in which both channels are silent.
  static std::size_t longestSilence(const std::vector<float>& left, const std::vector<float>& right,
                                    std::size_t from, std::size_t to) {
    std::size_t longest = 0, run = 0;
    for (std::size_t f = from; f < std::min(to, left.size()); ++f) {
      run = std::fabs(left[f]) < 1e-6f && std::fabs(right[f]) < 1e-6f ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  }

  static double tailRms(const std::vector<float>& samples, std::size_t frames) {
    double sum = 0.0;
    frames = std::min(frames, samples.size());
    for (std::size_t f = samples.size() - frames; f < samples.size(); ++f)
      sum += double(samples[f]) * samples[f];
    return frames ? std::sqrt(sum / double(frames)) : 0.0;
  }

  test::JackServer jack_;
  test::JackRecorder recorder_;
  fs::path folder_;
  SoundPlayer player_;
};

// The server's period changes while the tone plays: the outputs carry it on in blocks of every new
// size, with no gap longer than one period, and the mixer closes at once afterwards.
TEST_F(SoundOnJackServer, FollowsEveryChangeOfPeriodAndClosesAtOnce) {
  const platform::SoundBackend& mixer = SoundSystem::instance().backend();
  EXPECT_EQ(mixer.periodFrames(), 256u);
  ASSERT_TRUE(test::waitFor([&] { return recorder_.frames() > 24000; }, 10s));
  const std::size_t from = recorder_.frames();
  for (unsigned period : {512u, 128u, 1024u}) {
    SCOPED_TRACE("period " + std::to_string(period));
    ASSERT_TRUE(jack_.setPeriod(period)) << jack_.log();
    EXPECT_TRUE(test::waitFor([&] { return mixer.periodFrames() == period; }, 10s)) << mixer.periodFrames();
    const std::size_t now = recorder_.frames();
    ASSERT_TRUE(test::waitFor([&] { return recorder_.frames() > now + 24000; }, 10s));
  }
  const std::vector<float> left = recorder_.left(), right = recorder_.right();
  EXPECT_LE(longestSilence(left, right, from, left.size()), 1024u);
  EXPECT_GT(tailRms(left, 4800), 0.1) << "the tone still sounds at the last period";

  recorder_.close();
  const auto closing = std::chrono::steady_clock::now();
  SoundSystem::instance().setBackend(nullptr);
  // The fades' 250 ms, then at most one wait for a callback and one for the server to let go.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 250ms + 2 * platform::SoundDevice::kCloseWait);
  EXPECT_FALSE(jack_.portListed("Vireplex:outport 0"));
}

// The server is killed while the tone plays: one line of ours, the mix goes on on the clock (its
// tap still reads it), and when the server is back the ports are there again, carrying the tone.
TEST_F(SoundOnJackServer, AServerThatGoesAwayIsOneLineAndItsReturnReopensTheOutput) {
  TapRecording tap;
  ASSERT_TRUE(test::waitFor([&] { return recorder_.frames() > 9600; }, 10s));
  recorder_.close();
  platform::LogCapture log;
  ASSERT_TRUE(killAndHearItLost(log));
  const std::size_t heard = tap.frames();
  serviceFor(500ms);
  EXPECT_GT(tap.frames(), heard + 12000) << "the mix goes on without the server";
  EXPECT_FALSE(SoundSystem::instance().backend().hasOutputDevice());

  ASSERT_TRUE(jack_.restart()) << jack_.log();
  const auto back = std::chrono::steady_clock::now();
  EXPECT_TRUE(test::waitFor(
      [&] {
        SoundSystem::instance().update();
        return SoundSystem::instance().backend().outputName() == "jack";
      },
      3s));
  EXPECT_LE(std::chrono::steady_clock::now() - back, 3s + 100ms);
  EXPECT_EQ(log.lines().size(), 2u) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(log.lines().size() > 1 ? log.lines()[1] : "", "SoundSystem: sound device opened again: jack");

  ASSERT_TRUE(listen());
  ASSERT_TRUE(test::waitFor([&] { return recorder_.frames() > 14400; }, 10s));
  const std::vector<float> left = recorder_.left();
  EXPECT_GT(tailRms(left, 4800), 0.1);
}

// The tone's pitch over the last second of `left`, recorded at `rate`: from the median time between
// its rising zero crossings, so that the seams of its loop (a quarter second, not a whole number of
// cycles) and a period the server dropped while recording do not move it.
double pitchOfTheLastSecond(const std::vector<float>& left, unsigned rate) {
  std::vector<double> rising, cycles;
  for (std::size_t f = left.size() - rate; f < left.size(); ++f) {
    if (left[f - 1] < 0.0f && left[f] >= 0.0f)
      rising.push_back(double(f - 1) + left[f - 1] / (left[f - 1] - left[f]));
  }
  for (std::size_t i = 1; i < rising.size(); ++i) cycles.push_back(rising[i] - rising[i - 1]);
  if (cycles.empty()) return 0.0;
  std::nth_element(cycles.begin(), cycles.begin() + long(cycles.size() / 2), cycles.end());
  return rate / cycles[cycles.size() / 2];
}

// The server comes back at another rate than the one the mixer opened with: the mixer follows it,
// with one line saying so, and the tone keeps its pitch at the new rate instead of dropping with it.
TEST_F(SoundOnJackServer, AServerThatComesBackAtAnotherRateHasTheMixerFollowIt) {
  ASSERT_TRUE(test::waitFor([&] { return recorder_.frames() > 2 * 48000; }, 10s));
  const double before = pitchOfTheLastSecond(recorder_.left(), 48000);
  recorder_.close();
  platform::LogCapture log;
  ASSERT_TRUE(killAndHearItLost(log));
  ASSERT_TRUE(jack_.restart(44100)) << jack_.log();
  EXPECT_TRUE(test::waitFor(
      [&] {
        SoundSystem::instance().update();
        return SoundSystem::instance().backend().outputName() == "jack";
      },
      3s));
  EXPECT_EQ(SoundSystem::instance().backend().sampleRate(), 44100u);
  ASSERT_EQ(log.lines().size(), 3u) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(log.lines()[1],
            "SoundSystem: the output's rate changed from 48000 to 44100 Hz: the sound follows it");
  EXPECT_EQ(log.lines()[2], "SoundSystem: sound device opened again: jack");

  ASSERT_TRUE(listen());
  ASSERT_EQ(recorder_.sampleRate(), 44100u);
  ASSERT_TRUE(test::waitFor([&] { return recorder_.frames() > 2 * 44100; }, 10s));
  const std::vector<float> left = recorder_.left();
  const double after = pitchOfTheLastSecond(left, 44100);
  std::cout << "the tone at 48000 Hz: " << before << " Hz; at 44100 Hz: " << after << " Hz\n";
  // Left at 48000, the mixer would drop it by 8 %, to about 405 Hz.
  EXPECT_GT(before, 400.0);
  EXPECT_NEAR(after, before, 0.5);
  EXPECT_GT(tailRms(left, 4410), 0.1);
}

}  // namespace
