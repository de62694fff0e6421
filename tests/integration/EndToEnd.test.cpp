// The built program as a user runs it: its own copy of the program and data folder, a real window on
// the X display driven with xdotool, OpenAL Soft writing what it plays to a WAV file, and a JACK
// server of its own with a MIDI receiver connected to the program's port. It is judged by what a user
// would see, hear and keep: screenshots, the recording, the MIDI received and presets.xml.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "platform/Colour.h"
#include "platform/Image.h"
#include "platform/Log.h"
#include "resources/PaintingLayout.h"
#include "resources/ReferenceColours.h"
#include "src/PresetsFile.h"
#include "support/ChildProcess.h"
#include "support/InstalledCopy.h"
#include "support/JackServer.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kMidiPort = "ofxMidiOut Client:Vireplex MIDI Out";
constexpr int kPresets = 8;

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb meanColour(const platform::Image& image, int x0, int y0, int width, int height) {
  Rgb sum;
  int n = 0;
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) {
      const platform::Colour c = image.getColor(x, y);
      sum.r += c.r, sum.g += c.g, sum.b += c.b, ++n;
    }
  }
  if (n > 0) sum.r /= n, sum.g /= n, sum.b /= n;
  return sum;
}

double largestDifference(const Rgb& a, const Rgb& b) {
  return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

struct Levels {
  bool ok = false;
  int channels = 0;
  double seconds = 0;
  double leftRms = 0, rightRms = 0;
};

// RMS of each channel of a stretch of the recording, in seconds from its start (to < 0: its end).
Levels recordingLevels(const std::string& wav, double from = 0, double to = -1) {
  Levels levels;
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  if (!file) return levels;
  levels.channels = info.channels;
  levels.seconds = static_cast<double>(info.frames) / info.samplerate;
  const sf_count_t first = static_cast<sf_count_t>(from * info.samplerate);
  const sf_count_t last = to < 0 ? info.frames : std::min<sf_count_t>(info.frames, to * info.samplerate);
  if (info.channels < 1 || first >= last || sf_seek(file, first, SEEK_SET) < 0) {
    sf_close(file);
    return levels;
  }
  std::vector<float> samples(static_cast<std::size_t>(last - first) * info.channels);
  const sf_count_t got = sf_readf_float(file, samples.data(), last - first);
  sf_close(file);
  double left = 0, right = 0;
  for (sf_count_t f = 0; f < got; ++f) {
    const float l = samples[static_cast<std::size_t>(f) * info.channels];
    const float r = info.channels > 1 ? samples[static_cast<std::size_t>(f) * info.channels + 1] : l;
    left += double(l) * l, right += double(r) * r;
  }
  levels.ok = got > 0;
  if (got > 0) levels.leftRms = std::sqrt(left / got), levels.rightRms = std::sqrt(right / got);
  return levels;
}

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import", "jackd", "jack_midi_dump", "jack_connect"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    // With an ALSA sequencer the port would open there, not on the JACK server.
    midiOnJack_ = ::access("/dev/snd/seq", F_OK) != 0;
    if (midiOnJack_) {
      ASSERT_TRUE(jack_.start()) << "jackd did not come up:\n" << jack_.log();
    }
    wav_ = copy_.root() + "/out.wav";
    std::ofstream(copy_.root() + "/alsoft.conf") << "[general]\ndrivers=wave\n[wave]\nfile=" << wav_ << "\n";
  }

  void TearDown() override {
    dump_.stop();
    program_.stop();
    jack_.stop();
  }

  std::string output() const { return test::readFile(log_); }
  double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

  // Starts the program as a user would and waits for its start-up line; connects the MIDI receiver.
  void startProgram() {
    log_ = copy_.root() + "/output.txt";
    const std::string server = midiOnJack_ ? jack_.name() : "";
    std::vector<std::string> argv = test::programEnvironment(server, {"ALSOFT_CONF=" + copy_.root() + "/alsoft.conf"});
    argv.push_back(copy_.binary());
    ASSERT_TRUE(program_.start(argv, log_));
    started_ = Clock::now();
    ASSERT_TRUE(test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 30s))
        << output();
    if (!midiOnJack_) return;
    ASSERT_TRUE(test::waitFor([&] { return jack_.portListed(kMidiPort); }, 10s)) << output();
    dumpLog_ = copy_.root() + "/midi.txt";
    ASSERT_TRUE(dump_.start({"env", "JACK_DEFAULT_SERVER=" + jack_.name(), "JACK_NO_START_SERVER=1", "stdbuf", "-oL",
                             "jack_midi_dump"},
                            dumpLog_));
    ASSERT_TRUE(test::waitFor([&] { return jack_.portListed("midi-monitor:input"); }, 10s)) << test::readFile(dumpLog_);
    ASSERT_EQ(jack_.client({"jack_connect", kMidiPort, "midi-monitor:input"}).exitCode, 0);
  }

  // A screenshot of the display, read back; fails the test when it cannot be taken.
  platform::Image screenshot(const std::string& name) {
    const std::string path = copy_.root() + "/" + name + ".png";
    platform::Image shot;
    EXPECT_TRUE(test::screenshot(path)) << name;
    EXPECT_TRUE(shot.load(path)) << name;
    return shot;
  }

  void waitUntil(double secondsAfterStart) {
    const double wait = secondsAfterStart - secondsSinceStart();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }

  // The painting as the program shows it.
  const platform::Image& painting() {
    if (painting_.getWidth() == 0) {
      EXPECT_TRUE(painting_.load(copy_.data("Lumenfield2.jpg")));
      painting_.resize(resources::kPaintingWidth, resources::kPaintingHeight);
    }
    return painting_;
  }

  // Points at a painting area, lets a few frames pass and checks the swatch: the mean of the
  // painting under the 20 x 20 scan window, recognised as the area's reference colour.
  void pointAtAndCheckSwatch(const resources::PaintingArea& area) {
    SCOPED_TRACE("area of reference colour " + std::to_string(area.index));
    ASSERT_TRUE(test::movePointer(area.x, area.y));
    std::this_thread::sleep_for(500ms);
    const platform::Image shot = screenshot("area" + std::to_string(area.index));
    const Rgb swatch = meanColour(shot, 940, 105, 80, 80);  // inside the swatch's outline
    const Rgb under = meanColour(painting(), area.x - 10, area.y - 10, 20, 20);
    EXPECT_LE(largestDifference(swatch, under), 4.0) << "swatch " << swatch << ", painting " << under;

    const platform::Colour c(static_cast<int>(std::lround(swatch.r)), static_cast<int>(std::lround(swatch.g)),
                             static_cast<int>(std::lround(swatch.b)));
    const resources::ReferenceColour& ref = resources::kReferenceColours[area.index];
    const double hue = c.getHue() * 360.0 / 255.0, hueOff = std::fabs(hue - ref.hue);
    EXPECT_LE(std::min(hueOff, 360.0 - hueOff), 15.0) << "hue " << hue;
    EXPECT_NEAR(c.getSaturation() * 100.0 / 255.0, ref.saturation, 7.0);
    EXPECT_NEAR(c.getBrightness() * 100.0 / 255.0, ref.brightness, 12.0);

    // The painting itself is on screen beside the scan icon.
    const Rgb shown = meanColour(shot, area.x + 25, area.y - 10, 15, 20);
    const Rgb expected = meanColour(painting(), area.x + 25, area.y - 10, 15, 20);
    EXPECT_LE(largestDifference(shown, expected), 4.0) << "shown " << shown << ", painting " << expected;
  }

  // Closes the window the normal way (the program treats SIGTERM as a close) and waits for the end.
  int closeWindow() {
    const int status = program_.stop(20s);
    dump_.stop();
    return status;
  }

  std::vector<std::string> midiReceived() const {
    return test::linesContaining(test::readFile(dumpLog_), "(channel");
  }

  test::InstalledCopy copy_;
  test::JackServer jack_;
  test::ChildProcess program_;
  test::ChildProcess dump_;
  bool midiOnJack_ = true;
  std::string wav_, log_, dumpLog_;
  Clock::time_point started_;
  platform::Image painting_;
};

TEST_F(EndToEnd, AUserStartsPointsAtColoursAndClosesTheWindow) {
  platform::LogCapture quiet;  // the images this test reads are its own business
  startProgram();
  if (HasFatalFailure()) return;

  // Start-up: the data folder beside the program, no presets yet (a first run), sound and MIDI found.
  const std::string audio = fs::canonical(copy_.data("audio")).string();
  EXPECT_EQ(test::linesContaining(output(), "audio.getAbsolutePath(): "),
            std::vector<std::string>{"audio.getAbsolutePath(): " + audio});
  EXPECT_EQ(test::linesContaining(output(), "presets.xml file did not load!").size(), 1u) << output();
  if (midiOnJack_) {
    EXPECT_TRUE(test::linesContaining(output(), "MidiOut").empty()) << output();
  }
  EXPECT_TRUE(test::linesContaining(output(), "no sound device").empty()) << output();

  // The splash covers the window through the loading phase.
  waitUntil(5.0);
  {
    const platform::Image shot = screenshot("splash");
    platform::Image splash;
    ASSERT_TRUE(splash.load(copy_.data("vireplex-splash.png")));
    for (auto [x, y, w, h] : {std::array{0, 0, 1280, 800}, {100, 100, 200, 150}, {900, 500, 300, 250}}) {
      const Rgb shown = meanColour(shot, x, y, w, h), expected = meanColour(splash, x, y, w, h);
      EXPECT_LE(largestDifference(shown, expected), 3.0) << "at " << x << "," << y << ": " << shown << " vs " << expected;
    }
  }

  // Past the loading phase: the painting, and the swatch follows the pointer.
  waitUntil(11.0);
  ASSERT_TRUE(test::movePointer(400, 400));  // the first synthetic move only reaches the old position
  const resources::PaintingArea left = resources::kPaintingAreas[0];   // x 92
  const resources::PaintingArea right = resources::kPaintingAreas[2];  // x 740
  const resources::PaintingArea middle = resources::kPaintingAreas[5];
  for (const auto& area : {left, middle, right}) pointAtAndCheckSwatch(area);

  // TODO when the control panel lands: turn MIDI out and two octave banks on, point left then right
  // (noting secondsSinceStart() for each stretch), save a preset and recall another, switch to grid
  // and bounce scanning; then check midiReceived(), recordingLevels() per stretch and presets.xml.

  const int status = closeWindow();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << output();
  const auto lines = test::linesContaining(output(), "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "presets.xml saved");
  // Nothing went wrong beyond the expected first-run line.
  std::size_t reports = 0;
  for (const char* level : {"[error] ", "[warning] "}) reports += test::linesContaining(output(), level).size();
  EXPECT_EQ(reports, 1u) << output();

  // presets.xml: written at exit, eight presets of eight banks, all off on a first run.
  PresetTable table;
  ASSERT_TRUE(parsePresets(copy_.readData("presets.xml"), table, kPresets)) << copy_.readData("presets.xml");
  EXPECT_EQ(table, PresetTable(kPresets, std::vector<int>(kPresets, 0)));

  // The recording runs from the device's opening to the close: stereo, as long as the run, and
  // silent, since no octave bank was on.
  const Levels whole = recordingLevels(wav_);
  ASSERT_TRUE(whole.ok) << "no recording at " << wav_;
  EXPECT_EQ(whole.channels, 2);
  EXPECT_GT(whole.seconds, 11.0);
  EXPECT_LT(whole.leftRms + whole.rightRms, 1e-4);

  // MIDI out is off until switched on: the port was there and connected, and carried nothing.
  if (midiOnJack_) {
    EXPECT_TRUE(midiReceived().empty()) << test::readFile(dumpLog_);
    EXPECT_FALSE(jack_.portListed(kMidiPort)) << "the port outlived the program";
  }
}

}  // namespace
