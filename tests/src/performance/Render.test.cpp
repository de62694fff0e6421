// Rendering a performance offline through the instrument, and a recording that cannot be written.
#include "src/performance/Render.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Image.h"
#include "src/app/CommandLine.h"
#include "src/app/ofApp.h"
#include "src/performance/Recorder.h"
#include "support/MidiFileReader.h"
#include "support/RecordingMidiBackend.h"
#include "support/TempDir.h"
#include "tests/src/Player.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Two seconds of horizontal sweep with banks 1 and 3 on, then bank 4 joins, then a grid cell.
const char* const kPerformance =
    "vireplex performance 1\n"
    "start 30\n"
    "octaves 1 0 1 0 0 0 0 0\n"
    "mode horizontal\n"
    "midi on\n"
    "speed 1\n"
    "sweep 0.3 0.00075\n"
    "frames 60\n"
    "control 1 OCTAVES(3,0)\n"
    "frames 30\n"
    "control 1 GRID\n"
    "frames 30\n"
    "end 32.5\n";

class Render : public testing::Test {
 protected:
  int render(const std::string& performance, const std::string& name) {
    dir_.write("p.performance", performance);
    CommandLine options;
    options.renderPerformance = dir_.file("p.performance");
    return render(options, name);
  }
  int render(CommandLine options, const std::string& name) {
    options.wavOut = dir_.file(name + ".wav");
    options.midiOut = dir_.file(name + ".mid");
    ofApp app;
    return renderPerformance(app, options);
  }
  // What the render prints on stderr is kept in `printed_`.
  template <typename Run>
  int capturingStderr(Run run) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* capture = std::fopen(dir_.file("stderr").c_str(), "w");
    ::dup2(::fileno(capture), STDERR_FILENO);
    const int status = run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(capture);
    printed_ = dir_.read("stderr");
    return status;
  }
  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it may be given, after the log it holds
  platform::LogCapture log_;
  test::TempDir dir_;
  std::string printed_;
};

TEST_F(Render, TwiceGivesTheSameBytesAndPlaysThePerformanceOnItsClock) {
  ASSERT_EQ(render(kPerformance, "a"), 0);
  ASSERT_EQ(render(kPerformance, "b"), 0);
  ASSERT_FALSE(dir_.read("a.wav").empty());
  EXPECT_TRUE(dir_.read("a.wav") == dir_.read("b.wav")) << "the mixes differ";
  EXPECT_TRUE(dir_.read("a.mid") == dir_.read("b.mid")) << "the MIDI files differ";

  // The mix lasts from start to end exactly, and sounds.
  SF_INFO info{};
  SNDFILE* f = sf_open(dir_.file("a.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> mix(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_float(f, mix.data(), info.frames);
  sf_close(f);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.frames, 120000);
  float loudest = 0.0f;
  for (float v : mix) loudest = std::max(loudest, std::fabs(v));
  EXPECT_GT(loudest, 0.05f);

  const auto messages = test::readMidiFile(dir_.read("a.mid")).messages;
  ASSERT_FALSE(messages.empty());
  // Every note struck in bank 1 is struck two octaves up in bank 3 at the same moment, and in
  // bank 4 as well once it joined, with the 61st frame (just past a second in).
  std::map<std::uint64_t, std::set<int>> struckAt;
  for (const auto& [tick, m] : messages) {
    if (m[0] == 0x90 && m[2] > 0) struckAt[tick].insert(m[1]);
  }
  ASSERT_GE(struckAt.size(), 3u);
  int withFourth = 0;
  for (const auto& [tick, notes] : struckAt) {
    const int lowest = *notes.begin();
    EXPECT_TRUE(notes.count(lowest + 24)) << "at " << tick << " ms";
    if (tick >= 1017) {
      EXPECT_TRUE(notes.count(lowest + 36)) << "at " << tick << " ms";
      ++withFourth;
    } else {
      EXPECT_EQ(notes.size(), 2u) << "at " << tick << " ms";
    }
  }
  EXPECT_GT(withFourth, 0);

  // The grid's cell re-sends its note on every frame of a 0.2 s rise: at frame times of the
  // performance's clock, 1/60 s apart, as long as it lasts.
  std::vector<std::uint64_t> resends;
  for (const auto& [tick, m] : messages) {
    if (tick >= 1500 && m[0] == 0xE0) resends.push_back(tick);
  }
  ASSERT_GE(resends.size(), 12u);
  for (std::size_t k = 1; k < 12; ++k) {
    const std::uint64_t gap = resends[k] - resends[k - 1];
    EXPECT_TRUE(gap == 16 || gap == 17)
        << "between re-sends " << k - 1 << " and " << k << ": " << gap << " ms";
  }
  EXPECT_GE(resends[11] - resends[0], 180u);
}

TEST_F(Render, AMalformedPerformanceOrAnUnknownControlIsOneLineAndNoFiles) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"vireplex performance 1\nframes 2\nmove 1\n",
       "line 3: expected the pointer y, found the end of the line"},
      {"vireplex performance 1\nframe\ncontrol 1 LOUDER\n",
       "line 3: expected the name of a control of the panel, found \"LOUDER\""},
  };
  for (const Case& c : cases) {
    const int status = capturingStderr([&] { return render(c.text, "bad"); });
    EXPECT_EQ(status, 1) << c.text;
    EXPECT_EQ(printed_, "vireplex: " + dir_.file("p.performance") + ": " + c.line + "\n");
    EXPECT_FALSE(boost::filesystem::exists(dir_.file("bad.wav")));
    EXPECT_FALSE(boost::filesystem::exists(dir_.file("bad.mid")));
  }
}

TEST_F(Render, EveryMessageGoesStraightToTheFileAtItsFramesTickWithNoPortOpened) {
  // Forty panics, 2048 note-offs each: more than a paced port's queue holds, sent faster than it
  // lets them out.
  std::string performance = "vireplex performance 1\nstart 2\nmidi on\n";
  for (int k = 0; k < 40; ++k) performance += "control 1 MIDI PANIC\nframe\n";
  performance += "end\n";
  ASSERT_EQ(render(performance, "panics"), 0);

  const auto messages = test::readMidiFile(dir_.read("panics.mid")).messages;
  ASSERT_EQ(messages.size(), 40u * 2048u);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::size_t frame = i / 2048, channel = i % 2048 / 128, note = i % 128;
    const auto& [tick, m] = messages[i];
    // A panic is taken in after the frame before it, and is kept at that frame's time, as live.
    ASSERT_EQ(tick, static_cast<std::uint64_t>(std::llround(frame * 1000.0 / 60.0))) << "message " << i;
    ASSERT_EQ(m, (Bytes{static_cast<unsigned char>(0x80 + channel), static_cast<unsigned char>(note), 0}))
        << "message " << i;
  }
  // Nothing about sending: no port was opened to send through.
  for (const std::string& line : log_.lines()) EXPECT_NE(line.rfind("MidiOut:", 0), 0u) << line;
}

TEST_F(Render, AnInputThatCannotBeUsedEndsTheRenderBeforeAnythingIsWritten) {
  dir_.write("p.performance", "vireplex performance 1\nframes 3\n");
  dir_.write("notapicture.png", "plain text");
  boost::filesystem::create_directories(dir_.file("nosounds"));
  dir_.write("nosounds/readme.txt", "plain text");
  dir_.write("nosounds/.hidden.wav", "");
  dir_.write("afile", "x");
  boost::filesystem::create_directories(dir_.file("empty"));
  struct Case {
    std::string picture, sounds, performance;
    std::string line;
  };
  const std::string performance = dir_.file("p.performance");
  const Case cases[] = {
      {dir_.file("nothere.png"), "", performance,
       "\"" + dir_.file("nothere.png") + "\" cannot be the painting: there is no such file"},
      {dir_.file("notapicture.png"), "", performance,
       "\"" + dir_.file("notapicture.png") +
           "\" cannot be the painting: it is not a picture that can be read (JPEG, PNG, BMP, TIFF, WebP or "
           "GIF)"},
      {"", dir_.file("nothere"), performance,
       "the sounds folder \"" + dir_.file("nothere") + "\" cannot be used: there is no such folder"},
      {"", dir_.file("afile"), performance,
       "the sounds folder \"" + dir_.file("afile") + "\" cannot be used: it is not a folder"},
      {"", dir_.file("empty"), performance,
       "the sounds folder \"" + dir_.file("empty") + "\" cannot be used: it holds no sound"},
      {"", dir_.file("nosounds"), performance,
       "the sounds folder \"" + dir_.file("nosounds") + "\" cannot be used: it holds no sound"},
      {"", "", dir_.file("nothere.performance"),
       "cannot read the performance \"" + dir_.file("nothere.performance") + "\": No such file or directory"},
      {"", "", dir_.file("empty"),
       "cannot read the performance \"" + dir_.file("empty") + "\": it is a folder"},
  };
  for (const Case& c : cases) {
    CommandLine options;
    options.picture = c.picture;
    options.soundsFolder = c.sounds;
    options.renderPerformance = c.performance;
    EXPECT_EQ(capturingStderr([&] { return render(options, "out"); }), 1) << c.line;
    EXPECT_EQ(printed_, "vireplex: " + c.line + "\n");
    EXPECT_FALSE(boost::filesystem::exists(dir_.file("out.wav"))) << c.line;
    EXPECT_FALSE(boost::filesystem::exists(dir_.file("out.mid"))) << c.line;
  }
}

struct Stereo {
  std::vector<float> mix;  // interleaved
  int rate = 0;
};

Stereo readWav(const std::string& path) {
  Stereo s;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return s;
  s.mix.resize(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_float(f, s.mix.data(), info.frames);
  sf_close(f);
  s.rate = info.samplerate;
  return s;
}

// The level of one channel over frames [from, from + count), in dBFS.
double windowDb(const Stereo& s, std::size_t from, std::size_t count, int channel) {
  double sum = 0.0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double v = s.mix[2 * i + static_cast<std::size_t>(channel)];
    sum += v * v;
  }
  return 10.0 * std::log10(std::max(sum / static_cast<double>(count), 1e-20));
}

// The instrument played as it runs live, offline: before each frame the mix of what the device has
// taken by then, then the frame's stages. The device's clock runs `pace` times the program's and takes
// whole periods of `period` frames (0: exactly up to each frame's time), as a sound card does.
struct LivePlay {
  int frames = 0;
  int recordFrom = 0;                // the frame whose update starts the recording
  std::function<int(int)> pointerX;  // where the pointer is at frame k, at y 400
  std::size_t period = 0;
  double pace = 1.0;
};

// The recording's WAV; the performance lies beside it.
std::string playLive(const CommandLine& options, const LivePlay& play, const std::string& recordings,
                     platform::ManualClock& clock) {
  double t = 20.0;
  clock.setSeconds(t);
  platform::setClock(&clock);
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  sound.setBackend(platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline));
  ofApp app;
  test::Player player(app, clock);
  app.midiOut.setBackend(std::make_unique<test::RecordingMidiBackend>());
  app.recording.root = recordings;
  app.playerFiles.configure(options);
  app.setup();
  PerformanceState state;
  state.startSeconds = t;
  state.octaves = {1, 0, 0, 0, 0, 0, 0, 0};
  app.applyPerformanceState(state);
  sound.waitForDecodes();
  std::int64_t mixed = 0;
  std::vector<float> block;
  for (int k = 0; k < play.frames; ++k) {
    player.move(play.pointerX(k), 400);
    t += kPerformanceFrameSeconds;
    const std::int64_t due = std::llround((t - 20.0) * play.pace * 48000);
    const std::int64_t step = play.period > 0 ? static_cast<std::int64_t>(play.period) : due - mixed;
    while (step > 0 && mixed + step <= due) {
      block.resize(static_cast<std::size_t>(2 * step));
      sound.renderFrames(block.data(), static_cast<std::size_t>(step));
      mixed += step;
    }
    if (k == play.recordFrom) {
      EXPECT_TRUE(app.recording.start());
    }
    player.frame();
    sound.waitForDecodes();
  }
  app.recording.stop();
  const std::string wav = app.recording.recorder().files().wav;
  sound.shutdown();
  return wav;
}

// The level of each channel in every 100 ms window of the recording and its render: the worst
// difference in dB where either is above -60 dBFS, and how many windows sounded.
struct Agreement {
  double worst = 0.0;
  int sounding = 0;
};
Agreement agreement(const Stereo& live, const Stereo& again) {
  Agreement a;
  const std::size_t window = 4800, length = std::min(live.mix.size(), again.mix.size()) / 2;
  for (std::size_t from = 0; from + window <= length; from += window) {
    bool sounded = false;
    for (int channel : {0, 1}) {
      const double heard = windowDb(live, from, window, channel),
                   rendered = windowDb(again, from, window, channel);
      if (heard < -60.0 && rendered < -60.0) continue;
      sounded = true;
      a.worst = std::max(a.worst, std::fabs(rendered - heard));
    }
    a.sounding += sounded;
  }
  return a;
}

// A picture of one colour, or of two halves.
std::string paintingOf(test::TempDir& dir, const std::string& name, platform::Colour left,
                       platform::Colour right) {
  platform::Image picture;
  picture.allocate(80, 80, platform::ImageType::Colour);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) picture.setColor(x, y, x < 40 ? left : right);
  }
  EXPECT_TRUE(picture.save(dir.file(name)));
  return dir.file(name);
}

TEST_F(Render, ARecordingStartedOverAPannedSoundRendersAtItsPan) {
  // One colour all over: the sound that starts where the pointer rests plays on, at its pan, as the
  // pointer slides across.
  CommandLine options;
  options.picture =
      paintingOf(dir_, "blue.png", platform::Colour(30, 60, 220), platform::Colour(30, 60, 220));
  LivePlay play;
  play.frames = 250;
  play.recordFrom = 130;
  // Rests at the right until its sound has risen, slides left, and on after the recording starts.
  play.pointerX = [](int k) { return k < 90 ? 760 : (k < 130 ? 760 - 5 * (k - 90) : 560 - 3 * (k - 130)); };
  const std::string recorded = playLive(options, play, dir_.file("recordings"), clock_);
  options.renderPerformance = recorded.substr(0, recorded.size() - 4) + ".performance";
  ASSERT_EQ(render(options, "rendered"), 0);

  const Stereo live = readWav(recorded), again = readWav(dir_.file("rendered.wav"));
  ASSERT_EQ(live.rate, 48000);
  ASSERT_EQ(again.rate, 48000);
  const std::size_t window = 4800, length = std::min(live.mix.size(), again.mix.size()) / 2;
  ASSERT_GE(length, 10 * window);
  EXPECT_NEAR(static_cast<double>(live.mix.size()), static_cast<double>(again.mix.size()), 2.0 * 48);
  // The sound goes on where it was in its loop, at the pan it had where it started, far right of
  // where the pointer is now: each channel's level agrees in every window of both.
  for (std::size_t from = 0; from + window <= length; from += window) {
    SCOPED_TRACE(testing::Message() << "window at " << from / window * 100 << " ms");
    const double liveRight = windowDb(live, from, window, 1), liveLeft = windowDb(live, from, window, 0);
    ASSERT_GT(liveRight, -40.0);
    EXPECT_GT(liveRight - liveLeft, 10.0);
  }
  const Agreement a = agreement(live, again);
  std::cout << "worst 100 ms window between the recording and its render: " << a.worst << " dB\n";
  EXPECT_LT(a.worst, 1.0);
  EXPECT_GE(a.sounding, 10);
}

TEST_F(Render, EachChangeIsRenderedAtTheSampleItWasHeardAtLiveWhateverTheDevicesClock) {
  // Red on the left, blue on the right: the pointer crosses every second, and each crossing
  // crossfades to the other colour's sounds; the recording starts over a steady sound. The device takes
  // 1024-frame periods on a clock 3 % slower than the program's, so a change is heard live up to a period
  // after its frame, and later and later against the frame's time.
  CommandLine options;
  options.picture =
      paintingOf(dir_, "halves.png", platform::Colour(220, 30, 30), platform::Colour(30, 60, 220));
  LivePlay play;
  play.frames = 420;
  play.recordFrom = 50;
  play.pointerX = [](int k) { return (k / 60) % 2 == 0 ? 200 : 600; };
  play.period = 1024;
  play.pace = 0.97;
  const std::string recorded = playLive(options, play, dir_.file("recordings"), clock_);
  const std::string performance = recorded.substr(0, recorded.size() - 4) + ".performance";
  const std::string text = dir_.read(performance.substr(dir_.file("").size()));
  EXPECT_NE(text.find(" at "), std::string::npos) << "no frame says where it was heard";
  options.renderPerformance = performance;
  ASSERT_EQ(render(options, "rendered"), 0);

  const Stereo live = readWav(recorded), again = readWav(dir_.file("rendered.wav"));
  ASSERT_EQ(again.rate, 48000);
  EXPECT_EQ(again.mix.size(), live.mix.size());
  const Agreement a = agreement(live, again);
  std::cout << "worst 100 ms window between the recording and its render: " << a.worst << " dB\n";
  EXPECT_LT(a.worst, 1.0);
  EXPECT_GE(a.sounding, 40);
  ASSERT_EQ(render(options, "again"), 0);
  EXPECT_TRUE(dir_.read("rendered.wav") == dir_.read("again.wav")) << "two renders differ";
}

TEST(Recorder, TheMidiFileBeginsWithWhatSoundsAndEndsWithItsReleaseWhenTheRecordingStops) {
  test::TempDir dir;
  PerformanceState state;
  state.startSeconds = 10.0;
  state.heldMidi.bend(9000);
  state.heldMidi.controller(10, 64);
  state.heldMidi.noteOn(29, 90);
  state.heldMidi.noteOn(53, 80);
  Recorder recorder;
  ASSERT_TRUE(recorder.start({"", dir.file("r.mid"), ""}, state, 48000)) << recorder.error();
  recorder.midi({0x80, 29, 0}, 10.5);
  recorder.midi({0x90, 60, 100}, 10.5);
  ASSERT_TRUE(recorder.frame(10.5, 0, 0, "pointer"));
  ASSERT_TRUE(recorder.stop(12.25));

  const std::vector<test::MidiFileEvent> expected = {
      {0, {0xE0, 9000 & 0x7F, 9000 >> 7}},
      {0, {0xB0, 10, 64}},
      {0, {0x90, 29, 90}},
      {0, {0x90, 53, 80}},
      {500, {0x80, 29, 0}},
      {500, {0x90, 60, 100}},
      {2250, {0x80, 53, 0}},
      {2250, {0x80, 60, 0}},
  };
  const test::MidiFileTrack track = test::readMidiFile(dir.read("r.mid"));
  EXPECT_EQ(track.messages, expected);
  EXPECT_EQ(track.endTick, 2250u);
}

TEST(Recorder, AFileThatCannotBeWrittenStopsTheRecordingWithOneLine) {
  test::TempDir dir;
  Recorder recorder;
  const Recorder::Files files{dir.file("r.wav"), dir.file("r.mid"), dir.file("r.performance")};
  ASSERT_TRUE(recorder.start(files, PerformanceState{}, 48000)) << recorder.error();

  // Files may grow to 256 KiB, as on a disk about to be full.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 256 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::vector<float> block(2 * 4800, 0.25f);
  int frames = 0;
  bool ok = true;
  for (; ok && frames < 100; ++frames) {
    recorder.audio(block.data(), 4800);
    recorder.midi({0x90, 60, 100}, 0.1 * frames);
    ok = recorder.frame(0.1 * frames, 1, 2, "pointer");
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_FALSE(ok);
  EXPECT_LT(frames, 20);
  EXPECT_FALSE(recorder.recording());
  EXPECT_EQ(recorder.error().rfind("could not write \"" + files.wav + "\": ", 0), 0u) << recorder.error();
  EXPECT_EQ(recorder.error().find('\n'), std::string::npos);
  // What was written before reads: the MIDI file and the performance are whole.
  Performance p;
  std::string error;
  EXPECT_TRUE(parsePerformance(dir.read("r.performance"), p, error)) << error;
  EXPECT_EQ(p.frames.size(), static_cast<std::size_t>(frames - 1));
  // Every note on kept, and the note it left held released where the recording stopped.
  const auto messages = test::readMidiFile(dir.read("r.mid")).messages;
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(frames) + 1);
  EXPECT_EQ(messages.back().bytes, (Bytes{0x80, 60, 0}));
}

// A recording that cannot open all its files does not start, and leaves none of them behind.
TEST(Recorder, AStartThatFailsLeavesNoEmptyFiles) {
  test::TempDir dir;
  Recorder recorder;
  const Recorder::Files files{dir.file("r.wav"), dir.file("missing/r.mid"), dir.file("r.performance")};
  EXPECT_FALSE(recorder.start(files, PerformanceState{}, 48000));
  EXPECT_NE(recorder.error().find("missing/r.mid"), std::string::npos) << recorder.error();
  EXPECT_FALSE(recorder.recording());
  EXPECT_TRUE(dir.entries().empty());
}

// The output's rate changed under a recording (PipeWire does it to running clients): what follows is
// resampled to the WAV's rate, keeping its pitch and its length in seconds, and back at the WAV's
// rate it is kept as it comes.
TEST(Recorder, BlocksAtAnotherRateKeepTheirPitchAndTheirTime) {
  test::TempDir dir;
  Recorder recorder;
  ASSERT_TRUE(recorder.start({dir.file("r.wav"), "", ""}, PerformanceState{}, 48000)) << recorder.error();
  // One second of 441 Hz at 44100 in blocks of 441 frames, then a second of it at 48000.
  auto second = [&](unsigned rate) {
    std::vector<float> block(2 * 441);
    const std::size_t blockFrames = rate / 100;
    block.resize(2 * blockFrames);
    for (std::size_t b = 0; b < 100; ++b) {
      for (std::size_t i = 0; i < blockFrames; ++i) {
        const double t = static_cast<double>(b * blockFrames + i) / rate;
        block[2 * i] = block[2 * i + 1] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * t));
      }
      recorder.audio(block.data(), blockFrames, rate);
      ASSERT_TRUE(recorder.flush());
    }
  };
  second(44100);
  second(48000);
  ASSERT_TRUE(recorder.stop(2.0));
  const Stereo kept = readWav(dir.file("r.wav"));
  ASSERT_EQ(kept.rate, 48000);
  EXPECT_NEAR(static_cast<double>(kept.mix.size() / 2), 96000.0, 2.0);
  // Rising zero crossings in each second: the tone's frequency.
  for (const std::size_t from : {std::size_t(0), std::size_t(48000)}) {
    int rising = 0;
    for (std::size_t i = from + 1; i < from + 48000 && i < kept.mix.size() / 2; ++i)
      rising += kept.mix[2 * (i - 1)] < 0.0f && kept.mix[2 * i] >= 0.0f;
    EXPECT_NEAR(rising, 441, 2) << "the second from frame " << from;
  }
}

}  // namespace
