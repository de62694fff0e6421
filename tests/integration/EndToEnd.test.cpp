// The built program as a user runs it: its own copy of the program and data folder, a real window on
// the X display driven with xdotool, and a JACK server of its own (dummy driver) whose recorder hears
// the program's audio ports and whose MIDI receiver is connected to the program's MIDI port. It is judged by
// what a user would see, hear and keep: screenshots, the recording, the MIDI received and presets.xml.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/filesystem.hpp>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/core/Colour.h"
#include "platform/core/Log.h"
#include "platform/window/Image.h"
#include "resources/PaintingLayout.h"
#include "resources/ReferenceColours.h"
#include "src/colour/ColourAnalysis.h"
#include "src/notes/MidiMath.h"
#include "src/panel/PanelSpots.h"
#include "src/panel/PresetsFile.h"
#include "src/scan/ScanGeometry.h"
#include "support/ChildProcess.h"
#include "support/MidiFileReader.h"
#include "support/SoundFixtures.h"
#include "tests/integration/InstalledCopy.h"
#include "tests/integration/JackRecorder.h"
#include "tests/integration/JackServer.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kMidiPort = "ofxMidiOut Client:Vireplex MIDI Out";
constexpr int kPresets = 8;

using test::largestDifference;
using test::meanColour;
using test::Rgb;

const std::string kAudioLeft = "Vireplex:outport 0";
const std::string kAudioRight = "Vireplex:outport 1";

// RMS of each channel over recorded frames [from, to).
struct Levels {
  double leftRms = 0, rightRms = 0;
};
Levels recordingLevels(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
                       std::size_t to) {
  Levels levels;
  to = std::min(to, left.size());
  if (from >= to) return levels;
  double l = 0, r = 0;
  for (std::size_t f = from; f < to; ++f) l += double(left[f]) * left[f], r += double(right[f]) * right[f];
  levels.leftRms = std::sqrt(l / double(to - from));
  levels.rightRms = std::sqrt(r / double(to - from));
  return levels;
}

using Message = std::vector<int>;

// The messages jack_midi_dump printed, as bytes: "<time>: 90 3c 64 note on (channel 1)...".
std::vector<Message> parseMidiDump(const std::string& dump) {
  std::vector<Message> messages;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream words(line.substr(colon + 1));
    Message bytes;
    std::string word;
    while (words >> word && word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
           std::isxdigit(static_cast<unsigned char>(word[1]))) {
      bytes.push_back(std::stoi(word, nullptr, 16));
    }
    if (!bytes.empty() && bytes[0] >= 0x80) messages.push_back(bytes);
  }
  return messages;
}

// The note-ons among `messages` that no later note-off (or note-on of velocity 0) releases.
std::vector<Message> stillSounding(const std::vector<Message>& messages) {
  std::vector<Message> sounding;
  for (const Message& m : messages) {
    if (m.size() != 3) continue;
    const int kind = m[0] & 0xF0;
    const bool on = kind == 0x90 && m[2] > 0;
    if (!on && kind != 0x80 && kind != 0x90) continue;
    const auto same = [&](const Message& s) { return s[0] == (0x90 | (m[0] & 0x0F)) && s[1] == m[1]; };
    sounding.erase(std::remove_if(sounding.begin(), sounding.end(), same), sounding.end());
    if (on) sounding.push_back(m);
  }
  return sounding;
}

std::string describe(const std::vector<Message>& messages) {
  std::ostringstream out;
  for (const Message& m : messages) {
    for (int b : m) out << std::hex << b << " ";
    out << "\n";
  }
  return out.str();
}

// The messages of a Standard MIDI File of type 0 with the tick each falls on; meta events are left
// out. Empty when the file is not one.
struct TimedMessage {
  std::uint64_t tick;
  Message bytes;
};
std::vector<TimedMessage> readMidiFile(const std::string& path) {
  std::vector<TimedMessage> out;
  for (const test::MidiFileEvent& e : test::readMidiFile(test::readFile(path)).messages)
    out.push_back({e.tick, Message(e.bytes.begin(), e.bytes.end())});
  return out;
}

std::vector<Message> messagesOf(const std::vector<TimedMessage>& timed) {
  std::vector<Message> m;
  for (const TimedMessage& t : timed) m.push_back(t.bytes);
  return m;
}

// What the instrument makes of the painting under a 20 x 20 scan window centred on (x, y): the
// mean hue, saturation and brightness of its pixels, and the MIDI numbers of that colour.
struct ScanColour {
  float hue = 0, saturation = 0, brightness = 0;  // 0..255
  int note = 0, bend = 0, velocity = 0;
};

ScanColour scanColourAt(const platform::Image& painting, int x, int y) {
  ScanColour c;
  int n = 0;
  for (int px = x - 10; px < x + 10; ++px) {
    for (int py = y - 10; py < y + 10; ++py) {
      const platform::Colour p = painting.getColor(px, py);
      float h, s, v;
      platform::Colour::readHsb(p.r, p.g, p.b, h, s, v);
      c.hue += h, c.saturation += s, c.brightness += v, ++n;
    }
  }
  // The mean is held as an 8-bit colour and read back, as the swatch shows it.
  platform::Colour mean;
  mean.setHsb(c.hue / n, c.saturation / n, c.brightness / n);
  c.hue = std::max(mean.getHue(), 0.01f), c.saturation = mean.getSaturation(),
  c.brightness = mean.getBrightness();
  const float wavelength = hueToWavelengthNm(c.hue);
  const float sonic = static_cast<float>(299792458.0 / (wavelength / 1e9)) / std::exp2(44.0f);
  c.note = midiNoteForFrequency(sonic);
  c.bend = pitchBendOffset(sonic, c.note) + 8192;
  c.velocity = noteVelocity(c.brightness);
  return c;
}

// Screen positions of the panel's widgets (the window's top left is the screen's).
using panel_spots::gridCell;
using panel_spots::kBounce;
using panel_spots::kGrid;
using panel_spots::kMidiOut;
using panel_spots::octaveCell;
using panel_spots::presetLoadCell;
using panel_spots::presetSaveCell;
using panel_spots::Spot;

// Mean brightness of the middle of a toggle as shown: lit toggles are near white, unlit ones dark.
double toggleLight(const platform::Image& shot, Spot at) {
  const Rgb c = meanColour(shot, at.x - 4, at.y - 4, 9, 9);
  return (c.r + c.g + c.b) / 3.0;
}
constexpr double kLit = 170.0, kUnlit = 120.0;

constexpr double kCrossfadeSeconds = 0.5;  // from one colour's sound to the next

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import", "jackd", "jack_midi_dump", "jack_connect", "jack_lsp"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    // With an ALSA sequencer the port would open there, not on the JACK server.
    midiOnJack_ = ::access("/dev/snd/seq", F_OK) != 0;
    // What these runs judge is the mix, the MIDI and the screen, not latency: a long period keeps
    // the dummy server from dropping periods on a loaded machine.
    ASSERT_TRUE(jack_.start(1024)) << "jackd did not come up:\n" << jack_.log();
  }

  void TearDown() override {
    dump_.stop();
    program_.stop();
    recorder_.close();
    jack_.stop();
  }

  std::string output() const { return test::readFile(log_); }
  double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

  // Starts the program as a user would and waits for its start-up line; connects the MIDI receiver.
  void startProgram() {
    log_ = copy_.root() + "/output.txt";
    std::vector<std::string> argv = test::programEnvironment(jack_.name(), environment_);
    argv.push_back(copy_.binary());
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    ASSERT_TRUE(program_.start(argv, log_));
    started_ = Clock::now();
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
    if (!midiOnJack_) return;
    ASSERT_TRUE(test::waitFor([&] { return jack_.portListed(kMidiPort); }, 60s)) << output();
    connectMidiReceiver("/midi.txt");
  }

  // A jack_midi_dump receiver connected to the program's MIDI port, writing to `file` in the copy.
  void connectMidiReceiver(const std::string& file) {
    dumpLog_ = copy_.root() + file;
    std::vector<std::string> dump = {"env", "JACK_DEFAULT_SERVER=" + jack_.name(), "JACK_NO_START_SERVER=1"};
    for (const std::string& word : test::midiDumpCommand()) dump.push_back(word);
    ASSERT_TRUE(dump_.start(dump, dumpLog_));
    ASSERT_TRUE(test::waitFor([&] { return jack_.portListed("midi-monitor:input"); }, 60s))
        << test::readFile(dumpLog_);
    ASSERT_EQ(jack_.client({"jack_connect", kMidiPort, "midi-monitor:input"}).exitCode, 0);
  }

  // Records the program's audio ports from now on.
  void recordAudio() {
    ASSERT_TRUE(test::waitFor([&] { return jack_.portListed(kAudioRight); }, 60s)) << output();
    ASSERT_TRUE(recorder_.open(jack_.name()));
    ASSERT_TRUE(recorder_.connect(kAudioLeft, kAudioRight));
  }

  // Screenshots until one shows what `shows` looks for, or the wait gives up: the last one taken.
  // The program is not timed: a loaded machine draws its frames late, but it draws them.
  platform::Image screenWhen(const std::string& name,
                             const std::function<bool(const platform::Image&)>& shows) {
    const platform::Image shot = test::screenWhen(copy_.root() + "/" + name + ".png", shows, 60s);
    EXPECT_GT(shot.getWidth(), 0) << name << ": no screenshot could be taken";
    return shot;
  }

  // The painting as the program shows it.
  const platform::Image& painting() {
    if (painting_.getWidth() == 0) {
      painting_ = test::paintingShownFrom(copy_);
      EXPECT_GT(painting_.getWidth(), 0);
    }
    return painting_;
  }
  bool showsPainting(const platform::Image& shot) { return test::showsPainting(shot, painting()); }

  // Past the loading phase: the painting shows (the pointer moved onto it first, since the first
  // synthetic move only reaches the old position).
  void waitForThePainting() {
    ASSERT_TRUE(test::waitForThePainting(painting(), copy_.root() + "/painting.png", 60s))
        << "the loading phase did not end";
  }

  // Where most runs begin: the program started, its ports recorded, its painting showing.
  void startAndRecordPastTheLoadingPhase() {
    startProgram();
    if (HasFatalFailure()) return;
    recordAudio();
    if (HasFatalFailure()) return;
    waitForThePainting();
  }

  // How far the swatch as shot is from the mean of the painting under the 20 x 20 scan window
  // centred on (x, y).
  double swatchOff(const platform::Image& shot, int x, int y) {
    return largestDifference(meanColour(shot, 940, 105, 80, 80),
                             meanColour(painting(), x - 10, y - 10, 20, 20));
  }
  std::function<bool(const platform::Image&)> swatchShows(int x, int y) {
    return [this, x, y](const platform::Image& shot) { return swatchOff(shot, x, y) <= 4.0; };
  }

  // The swatch as shot: the mean of the painting under the 20 x 20 scan window centred on (x, y).
  Rgb checkSwatch(const platform::Image& shot, int x, int y) {
    const Rgb swatch = meanColour(shot, 940, 105, 80, 80);  // inside the swatch's outline
    const Rgb under = meanColour(painting(), x - 10, y - 10, 20, 20);
    EXPECT_LE(largestDifference(swatch, under), 4.0)
        << "swatch " << swatch << ", painting at " << x << "," << y << " " << under;
    return swatch;
  }

  // Points at a painting area, waits for the frame that samples it and checks the swatch: the mean
  // of the painting under the scan window, recognised as the area's reference colour.
  void pointAtAndCheckSwatch(const resources::PaintingArea& area) {
    SCOPED_TRACE("area of reference colour " + std::to_string(area.index));
    ASSERT_TRUE(test::movePointer(area.x, area.y));
    const platform::Image shot = screenWhen("area" + std::to_string(area.index), swatchShows(area.x, area.y));
    const Rgb swatch = checkSwatch(shot, area.x, area.y);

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

  // Clicks a panel widget and waits for the frame that shows what the click did; the program takes
  // events in order, so that frame has also taken every click before it.
  platform::Image clickAt(Spot at, const std::string& name,
                          const std::function<bool(const platform::Image&)>& shows) {
    EXPECT_TRUE(test::movePointer(at.x, at.y));
    EXPECT_TRUE(test::click());
    return screenWhen(name, shows);
  }
  static std::function<bool(const platform::Image&)> lit(Spot at) {
    return [at](const platform::Image& shot) { return toggleLight(shot, at) > kLit; };
  }
  static std::function<bool(const platform::Image&)> unlit(Spot at) {
    return [at](const platform::Image& shot) { return toggleLight(shot, at) < kUnlit; };
  }

  // The messages received since the first `from`, once `complete` holds for them (or the wait gives up).
  std::vector<Message> midiWhen(std::size_t from,
                                const std::function<bool(const std::vector<Message>&)>& complete) {
    std::vector<Message> since;
    test::waitFor(
        [&] {
          const std::vector<Message> all = midiReceived();
          since.assign(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
          return complete(since);
        },
        30s);
    return since;
  }

  // Drags across the painting with the left button held, in small steps as a hand would.
  void drag(Spot from, Spot to) {
    ASSERT_TRUE(test::movePointer(from.x, from.y));
    ASSERT_EQ(test::runProgram({"xdotool", "mousedown", "1"}).exitCode, 0);
    for (int step = 1; step <= 5; ++step) {
      std::this_thread::sleep_for(40ms);
      ASSERT_TRUE(
          test::movePointer(from.x + (to.x - from.x) * step / 5, from.y + (to.y - from.y) * step / 5));
    }
    ASSERT_EQ(test::runProgram({"xdotool", "mouseup", "1"}).exitCode, 0);
  }

  // Closes the window the normal way (the program treats SIGTERM as a close) and waits for the end,
  // and for the receiver to print the notes the program released on its way out.
  int closeWindow() {
    const int status = program_.stop(60s);
    if (midiOnJack_) test::waitFor([&] { return stillSounding(midiReceived()).empty(); }, 60s);
    dump_.stop();
    return status;
  }

  std::vector<Message> midiReceived() const { return parseMidiDump(test::readFile(dumpLog_)); }

  // The frames of the recording that can be judged, away from the server's dropouts. A test that
  // has to set aside more than a tenth of what it recorded judges too little of the mix, and fails.
  std::vector<bool> judgeableFrames(const std::string& run) {
    const std::vector<bool> usable = recorder_.judgeable();
    const double share =
        usable.empty() ? 0.0
                       : double(std::count(usable.begin(), usable.end(), false)) / double(usable.size());
    std::cout << run << ": " << recorder_.breaks().size() << " xruns, " << share * 100
              << " % of the recording set aside\n";
    EXPECT_LE(share, 0.1) << "too many dropouts of the server to judge the mix";
    return usable;
  }

  test::InstalledCopy copy_;
  test::JackServer jack_;
  test::ChildProcess program_;
  test::ChildProcess dump_;
  test::JackRecorder recorder_;
  bool midiOnJack_ = true;
  std::vector<std::string> environment_;  // "NAME=value" entries the program starts with
  std::vector<std::string> arguments_;    // and its command line
  std::string log_, dumpLog_;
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

  // The splash covers the window through the loading phase: the first frame shows it. A machine so
  // loaded that the program drew nothing in the ten seconds the phase lasts shows the painting first.
  platform::Image splash;
  ASSERT_TRUE(splash.load(copy_.data("vireplex-splash.png")));
  const std::vector<std::array<int, 4>> splashRegions = {
      {0, 0, 1280, 800}, {100, 100, 200, 150}, {900, 500, 300, 250}};
  const platform::Image first = screenWhen("first-frame", [&](const platform::Image& shot) {
    return test::regionsShowing(shot, splash, splashRegions, 3.0) == 3 || showsPainting(shot);
  });
  if (showsPainting(first)) {
    EXPECT_GT(secondsSinceStart(), 10.0) << "the painting showed before the loading phase was over";
    std::cout << "the program drew its first frame after the loading phase; the splash was not seen\n";
  } else {
    for (auto [x, y, w, h] : splashRegions) {
      const Rgb shown = meanColour(first, x, y, w, h), expected = meanColour(splash, x, y, w, h);
      EXPECT_LE(largestDifference(shown, expected), 3.0)
          << "at " << x << "," << y << ": " << shown << " vs " << expected;
    }
  }

  recordAudio();
  if (HasFatalFailure()) return;

  // Past the loading phase: the painting, and the swatch follows the pointer.
  waitForThePainting();
  if (HasFatalFailure()) return;
  const resources::PaintingArea left = resources::kPaintingAreas[0];   // x 92
  const resources::PaintingArea right = resources::kPaintingAreas[2];  // x 740
  const resources::PaintingArea middle = resources::kPaintingAreas[5];
  for (const auto& area : {left, middle, right}) pointAtAndCheckSwatch(area);

  if (HasFatalFailure()) return;
  const double silentUntil = secondsSinceStart();

  // MIDI out and two octave banks on; the sound starts with the first bank, between its click and
  // the frame that shows it.
  constexpr int kBankA = 3, kBankB = 4;
  clickAt(kMidiOut, "midi-on", lit(kMidiOut));
  const double firstBankClickedAt = secondsSinceStart();
  clickAt(octaveCell(kBankA), "bank-on", lit(octaveCell(kBankA)));
  const double firstBankShownAt = secondsSinceStart();
  {
    const platform::Image shot = clickAt(octaveCell(kBankB), "banks-on", lit(octaveCell(kBankB)));
    for (Spot lit : {kMidiOut, octaveCell(kBankA), octaveCell(kBankB)}) {
      EXPECT_GT(toggleLight(shot, lit), kLit) << "at " << lit.x << "," << lit.y;
    }
    for (int bank : {0, 1, 2, 5, 6, 7})
      EXPECT_LT(toggleLight(shot, octaveCell(bank)), kUnlit) << "bank " << bank;
  }

  // Left, then right: each new colour is struck in both banks, panned to its side. The strike, which
  // comes with the sound's switch, is awaited; then the sound plays on long enough to be measured.
  struct Stretch {
    const char* name;
    resources::PaintingArea area;
    double from = 0, struck = 0, to = 0;
    std::vector<Message> midi;
  };
  Stretch stretches[] = {{"left", left, 0, 0, 0, {}}, {"right", right, 0, 0, 0, {}}};
  const double kHeard = 1.5;  // seconds of the new sound measured
  for (Stretch& stretch : stretches) {
    const std::size_t before = midiReceived().size();
    stretch.from = secondsSinceStart();
    ASSERT_TRUE(test::movePointer(stretch.area.x, stretch.area.y));
    if (midiOnJack_) {
      midiWhen(before, [](const std::vector<Message>& m) { return m.size() >= 5; });
    } else {
      screenWhen(stretch.name, swatchShows(stretch.area.x, stretch.area.y));
    }
    stretch.struck = secondsSinceStart();
    // The recording is placed on the test's clock within the first bank's click and frame.
    const double until =
        stretch.struck + kCrossfadeSeconds + kHeard + 0.4 + (firstBankShownAt - firstBankClickedAt);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, until - secondsSinceStart())));
    stretch.to = secondsSinceStart();
    const std::vector<Message> all = midiReceived();
    stretch.midi.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  }

  // Presets: banks A and B saved in preset 1; bank A off; preset 1 recalled turns it on again.
  constexpr int kPreset = 1;
  ASSERT_TRUE(test::movePointer(presetSaveCell(kPreset).x, presetSaveCell(kPreset).y));
  ASSERT_TRUE(test::click());
  const std::size_t beforeBankOff = midiReceived().size();
  {
    const platform::Image shot = clickAt(octaveCell(kBankA), "bank-off", unlit(octaveCell(kBankA)));
    EXPECT_LT(toggleLight(shot, octaveCell(kBankA)), kUnlit);
    EXPECT_GT(toggleLight(shot, octaveCell(kBankB)), kLit);
  }
  {
    const platform::Image shot = clickAt(presetLoadCell(kPreset), "preset-recalled", lit(octaveCell(kBankA)));
    for (int bank = 0; bank < 8; ++bank) {
      const double light = toggleLight(shot, octaveCell(bank));
      if (bank == kBankA || bank == kBankB) {
        EXPECT_GT(light, kLit) << "bank " << bank;
      } else {
        EXPECT_LT(light, kUnlit) << "bank " << bank;
      }
    }
    EXPECT_GT(toggleLight(shot, presetLoadCell(kPreset)), kLit);
  }

  // Grid scanning: the scan point goes to the centre of the chosen cell.
  const platform::Point centre = gridCellCentre(4, 4, resources::kPaintingWidth, resources::kPaintingHeight);
  const int centreX = static_cast<int>(centre.x), centreY = static_cast<int>(centre.y);
  ASSERT_TRUE(test::movePointer(kGrid.x, kGrid.y));
  ASSERT_TRUE(test::click());
  {
    const auto swatchAtCentre = swatchShows(centreX, centreY);
    const platform::Image shot = clickAt(gridCell(4, 4), "grid", [&](const platform::Image& s) {
      return lit(gridCell(4, 4))(s) && swatchAtCentre(s);
    });
    EXPECT_GT(toggleLight(shot, kGrid), kLit);
    EXPECT_GT(toggleLight(shot, gridCell(4, 4)), kLit);
    EXPECT_LT(toggleLight(shot, gridCell(0, 0)), kUnlit);
    SCOPED_TRACE("grid cell (4,4)");
    checkSwatch(shot, centreX, centreY);
  }

  // Bounce scanning: the point starts where the bounce left off (its start, never thrown yet), and a
  // drag across the painting throws it, so the colour under it keeps changing.
  {
    const auto swatchAtStart = swatchShows(100, 100);
    const platform::Image shot = clickAt(
        kBounce, "bounce", [&](const platform::Image& s) { return lit(kBounce)(s) && swatchAtStart(s); });
    EXPECT_GT(toggleLight(shot, kBounce), kLit);
    EXPECT_LT(toggleLight(shot, kGrid), kUnlit);
    SCOPED_TRACE("bounce start");
    checkSwatch(shot, 100, 100);
  }
  drag({200, 300}, {300, 360});
  {
    const Rgb thrown =
        meanColour(screenWhen("thrown", [](const platform::Image&) { return true; }), 940, 105, 80, 80);
    const platform::Image moved = screenWhen("bounced", [&](const platform::Image& shot) {
      return largestDifference(meanColour(shot, 940, 105, 80, 80), thrown) > 10.0;
    });
    EXPECT_GT(largestDifference(meanColour(moved, 940, 105, 80, 80), thrown), 10.0)
        << "the swatch stood still while bouncing: " << thrown;
  }

  // Every message of the bank switched off is out before the program is closed.
  if (midiOnJack_) {
    midiWhen(beforeBankOff, [&](const std::vector<Message>& m) {
      return std::count(m.begin(), m.end(), Message{0x80, 127, 0}) > 0 ||
             !test::linesContaining(test::readFile(dumpLog_), "ringbuffer was full").empty();
    });
  }

  const int status = closeWindow();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << output();
  const auto lines = test::linesContaining(output(), "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "presets.xml saved");
  // Nothing went wrong beyond the expected first-run line.
  std::size_t reports = 0;
  for (const char* level : {"[error] ", "[warning] "})
    reports += test::linesContaining(output(), level).size();
  EXPECT_EQ(reports, 1u) << output();

  // presets.xml: written at exit, eight presets of eight banks; only the one saved holds banks.
  PresetTable expected(kPresets, std::vector<int>(kPresets, 0));
  expected[kPreset][kBankA] = expected[kPreset][kBankB] = 1;
  PresetTable table;
  ASSERT_TRUE(parsePresets(copy_.readData("presets.xml"), table, kPresets)) << copy_.readData("presets.xml");
  EXPECT_EQ(table, expected);

  // The recording of the program's ports is silent until the first bank came on.
  judgeableFrames("levels");
  const std::vector<float> heardLeft = recorder_.left(), heardRight = recorder_.right();
  ASSERT_FALSE(heardLeft.empty()) << "nothing was recorded from the program's audio ports";
  std::size_t onset = 0;
  while (onset < heardLeft.size() && std::fabs(heardLeft[onset]) < 1e-3f &&
         std::fabs(heardRight[onset]) < 1e-3f)
    ++onset;
  ASSERT_LT(onset, heardLeft.size()) << "the recording is silent";
  const double onsetAt = std::chrono::duration<double>(recorder_.timeOfFrame(onset) - started_).count();
  EXPECT_GT(onsetAt, silentUntil);
  EXPECT_GE(onsetAt, firstBankClickedAt - 0.05);
  EXPECT_LE(onsetAt, firstBankShownAt + 1.0) << "the first sound came long after the bank showed on";
  for (const Stretch& stretch : stretches) {
    SCOPED_TRACE(stretch.name);
    // From the end of the crossfade to the new sound (struck by then at the latest) to the next move.
    const auto at = [&](double seconds) {
      return recorder_.frameAt(
          started_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    };
    const Levels levels = recordingLevels(heardLeft, heardRight, at(stretch.struck + kCrossfadeSeconds + 0.2),
                                          at(stretch.to - 0.2));
    std::cout << stretch.name << " stretch: RMS left " << levels.leftRms << ", right " << levels.rightRms
              << "\n";
    EXPECT_GT(levels.leftRms + levels.rightRms, 0.01);
    if (std::string(stretch.name) == "left") {
      EXPECT_GT(levels.leftRms, 1.5 * levels.rightRms);
    } else {
      EXPECT_GT(levels.rightRms, 1.5 * levels.leftRms);
    }
  }
  EXPECT_FALSE(jack_.portListed(kAudioLeft)) << "the audio ports outlived the program";

  if (!midiOnJack_) return;
  EXPECT_TRUE(test::waitFor([&] { return !jack_.portListed(kMidiPort); }, 60s))
      << "the port outlived the program";

  // One new colour, one strike: note off of the last note and note on of the new one in bank A,
  // the same in bank B twelve semitones up, then the bend to the colour's exact frequency.
  int previous = -1;
  for (const Stretch& stretch : stretches) {
    SCOPED_TRACE(stretch.name);
    const ScanColour colour = scanColourAt(painting(), stretch.area.x, stretch.area.y);
    ASSERT_EQ(stretch.midi.size(), 5u) << describe(stretch.midi);
    const std::vector<Message>& m = stretch.midi;
    if (previous < 0) previous = m[0][1] - 12 * kBankA;  // struck while the pointer crossed the panel
    const int banks[] = {kBankA, kBankB};
    for (int i = 0; i < 2; ++i) {
      const Message& off = m[2 * i];
      const Message& on = m[2 * i + 1];
      ASSERT_EQ(off.size(), 3u);
      ASSERT_EQ(on.size(), 3u);
      EXPECT_EQ(off, (Message{0x80, previous + 12 * banks[i], 0}));
      EXPECT_EQ(on[0], 0x90);
      EXPECT_EQ(on[1], colour.note + 12 * banks[i]);
      EXPECT_NEAR(on[2], colour.velocity, 1);
    }
    ASSERT_EQ(m[4].size(), 3u);
    EXPECT_EQ(m[4][0], 0xE0);
    EXPECT_NEAR(m[4][1] | (m[4][2] << 7), colour.bend, 30);
    previous = colour.note;
  }
  EXPECT_NE(stretches[0].midi, stretches[1].midi);

  // Switching a bank off releases every note on channel 1, in rising order, and every one of them
  // arrives, although the receiver keeps at most 127 messages a period.
  std::vector<Message> bankOffMidi = midiReceived();
  bankOffMidi.erase(bankOffMidi.begin(),
                    bankOffMidi.begin() + static_cast<long>(std::min(beforeBankOff, bankOffMidi.size())));
  std::size_t at = 0;
  while (at < bankOffMidi.size() && bankOffMidi[at] != Message{0x80, 0, 0}) ++at;
  ASSERT_GE(bankOffMidi.size(), at + 128) << describe(bankOffMidi);
  for (int note = 0; note < 128; ++note) {
    ASSERT_EQ(bankOffMidi[at + static_cast<std::size_t>(note)], (Message{0x80, note, 0}))
        << describe(bankOffMidi);
  }
  EXPECT_TRUE(test::linesContaining(test::readFile(dumpLog_), "ringbuffer was full").empty());

  // Nothing is left sounding on the receiver once the window has closed.
  EXPECT_TRUE(stillSounding(midiReceived()).empty()) << "no note off for:\n"
                                                     << describe(stillSounding(midiReceived()));
}

}  // namespace

namespace {

using panel_spots::kAudioOn;

struct ClickRun {
  const char* name;
  bool fixtureBank;  // loops that start and end on a full-scale sample, in place of the default bank
  int banks;         // banks 0 .. banks - 1 are played
};

// The largest change from one sample to the next, in either channel, over frames [from, to).
double largestStep(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
                   std::size_t to) {
  double largest = 0.0;
  to = std::min(to, left.size());
  for (std::size_t f = std::max<std::size_t>(from, 1); f < to; ++f) {
    largest = std::max(
        {largest, double(std::fabs(left[f] - left[f - 1])), double(std::fabs(right[f] - right[f - 1]))});
  }
  return largest;
}

// A musician's ear on the mix from the program's ports: near every start, stop, restart and switch
// (octaves on and off, presets saved and recalled, "AUDIO ON" off and on, the window closed) the
// mix steps no further from one sample to the next than during steady play of the same banks.
class NoClicks : public EndToEnd, public testing::WithParamInterface<ClickRun> {
 protected:
  // Sound i of bank b: a cosine at full scale whose first and last samples are full scale.
  void writeFixtureBank() {
    for (int n = 0; n < 112; ++n) {
      const std::string name = "audio/" + std::to_string(n + 1) + ".wav";
      copy_.removeData(name);  // written anew, never through the build's own file
      SF_INFO info{};
      info.samplerate = 44100;
      info.channels = 1;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      SNDFILE* file = sf_open(copy_.data(name).c_str(), SFM_WRITE, &info);
      ASSERT_NE(file, nullptr) << name;
      const double frequency = (80.0 + 8.0 * (n % 14)) * (1.0 + 0.25 * (n / 14));
      const long frames = 44100;
      const double cycles = std::round(frequency);
      std::vector<float> samples(frames);
      for (long f = 0; f < frames; ++f)
        samples[f] = static_cast<float>(std::cos(2.0 * M_PI * cycles * f / (frames - 1)));
      EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
      sf_close(file);
    }
  }
};

TEST_P(NoClicks, AtAnyStartStopOrSwitch) {
  const ClickRun run = GetParam();
  if (run.fixtureBank) writeFixtureBank();
  if (HasFatalFailure()) return;
  startAndRecordPastTheLoadingPhase();
  if (HasFatalFailure()) return;
  const resources::PaintingArea first = resources::kPaintingAreas[0];
  const resources::PaintingArea second = resources::kPaintingAreas[5];
  ASSERT_TRUE(test::movePointer(first.x, first.y));

  // Each event is given time for its crossfade and stop pass to be over before the next.
  std::vector<Clock::time_point> events;
  const auto settle = [] { std::this_thread::sleep_for(2000ms); };
  const auto click = [&](Spot at) {
    events.push_back(Clock::now());
    EXPECT_TRUE(test::movePointer(at.x, at.y));
    EXPECT_TRUE(test::click());
    settle();
  };
  const auto point = [&](const resources::PaintingArea& area) {
    events.push_back(Clock::now());
    ASSERT_TRUE(test::movePointer(area.x, area.y));
    settle();
  };
  settle();
  for (int bank = 0; bank < run.banks; ++bank) click(octaveCell(bank));  // a start, then restarts
  point(second);
  point(first);
  click(kAudioOn);  // off: every sound stops
  click(kAudioOn);  // on again
  click(presetSaveCell(1));
  click(octaveCell(run.banks - 1));  // off
  click(octaveCell(run.banks - 1));  // on
  click(octaveCell(0));              // off
  click(presetLoadCell(1));          // bank 0 on again
  point(second);
  const std::size_t closedAt = recorder_.frameAt(Clock::now());
  const int status = closeWindow();
  ASSERT_TRUE(WIFEXITED(status)) << output();
  EXPECT_TRUE(test::linesContaining(output(), "no sound device").empty()) << output();

  const std::vector<float> left = recorder_.left(), right = recorder_.right();
  ASSERT_GT(left.size(), closedAt);
  const std::size_t rate = recorder_.sampleRate();
  // On a loaded machine the JACK server itself drops periods now and then (xruns): what surrounds
  // such a break, which the recorder is told of, belongs to neither measure.
  std::vector<bool> usable = judgeableFrames(run.name);
  usable.resize(left.size(), true);
  const auto stepIn = [&](std::size_t from, std::size_t to) {
    double largest = 0.0;
    for (std::size_t f = std::max<std::size_t>(from, 1); f < std::min(to, left.size()); ++f) {
      if (usable[f] && usable[f - 1]) largest = std::max(largest, largestStep(left, right, f, f + 1));
    }
    return largest;
  };
  // An event is heard once the program's next frame has taken it: well within 1.2 s on a loaded
  // machine, crossfade and stop pass included. It counts from 20 ms before it.
  std::vector<std::size_t> at;
  for (Clock::time_point t : events) at.push_back(recorder_.frameAt(t));
  double eventStep = stepIn(closedAt - rate / 50, left.size());
  double steadyStep = 0.0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const std::size_t heardUntil = at[i] + rate * 12 / 10;
    const std::size_t next = i + 1 < at.size() ? at[i + 1] : closedAt;
    eventStep = std::max(eventStep, stepIn(at[i] - rate / 50, heardUntil));
    if (next > heardUntil + rate / 50)
      steadyStep = std::max(steadyStep, stepIn(heardUntil, next - rate / 50));
  }
  std::cout << run.name << ": largest step " << eventStep << " near events, " << steadyStep
            << " in steady play (" << eventStep / steadyStep << " times)\n";
  EXPECT_GT(steadyStep, 1e-3) << "the banks were never heard";
  EXPECT_LE(eventStep, 1.5 * steadyStep);
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, NoClicks,
    testing::Values(ClickRun{"DefaultBankTwoBanks", false, 2}, ClickRun{"DefaultBankFourBanks", false, 4},
                    ClickRun{"FullScaleBankTwoBanks", true, 2}, ClickRun{"FullScaleBankFourBanks", true, 4}),
    [](const testing::TestParamInfo<ClickRun>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Where the stretch of `wav` from `from`, `length` frames long, lies in the recording `heard`,
// searching from `after` up to `before`: the offset at which every sample agrees within 16-bit
// rounding, or -1. Near-silent stretches match silence for many samples at each offset, so the
// search must stay short once the recording's place in what was heard is known.
long findStretch(const test::StereoSound& wav, std::size_t from, std::size_t length,
                 const std::vector<float>& heardLeft, const std::vector<float>& heardRight, std::size_t after,
                 std::size_t before) {
  constexpr float kTolerance = 2.0f / 32768.0f;
  for (std::size_t at = after; at + length <= std::min(before, heardLeft.size()); ++at) {
    std::size_t k = 0;
    while (k < length && std::fabs(heardLeft[at + k] - wav.left[from + k]) <= kTolerance &&
           std::fabs(heardRight[at + k] - wav.right[from + k]) <= kTolerance) {
      ++k;
    }
    if (k == length) return static_cast<long>(at);
  }
  return -1;
}

}  // namespace

TEST_F(EndToEnd, ARecordingKeepsTheMixAndTheMidiAndItsPerformanceRendersTheSameMidi) {
  platform::LogCapture quiet;
  if (!midiOnJack_) GTEST_SKIP() << "the MIDI port opens on the ALSA sequencer, out of the test's reach";
  const std::string home = copy_.root() + "/home";
  fs::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Sounds\"\n";
  environment_ = {"HOME=" + home, "XDG_CONFIG_HOME="};
  startAndRecordPastTheLoadingPhase();
  if (HasFatalFailure()) return;
  const std::size_t before = midiReceived().size();

  ASSERT_EQ(test::runProgram({"xdotool", "key", "r"}).exitCode, 0);
  const std::string started = "recording to ";
  ASSERT_TRUE(test::waitFor([&] { return !test::linesContaining(output(), started).empty(); }, 60s))
      << output();
  const std::string line = test::linesContaining(output(), started)[0];
  const std::string base = line.substr(started.size(), line.find(".wav") - started.size());
  EXPECT_EQ(base.rfind(home + "/Sounds/Vireplex/", 0), 0u) << base;
  {
    const platform::Image shot = screenWhen("recording", [](const platform::Image& shot) {
      const Rgb mark = meanColour(shot, 1166, 41, 70, 10);
      return mark.r > mark.g + 10.0;
    });
    const Rgb mark = meanColour(shot, 1166, 41, 70, 10);
    EXPECT_GT(mark.r, mark.g + 10.0) << "no red mark right of the title: " << mark;
  }

  // MIDI out, bank 2 on, then three colours.
  clickAt(kMidiOut, "rec-midi-on", lit(kMidiOut));
  clickAt(octaveCell(1), "rec-bank-on", lit(octaveCell(1)));
  for (int area : {0, 5, 2}) {
    const resources::PaintingArea& a = resources::kPaintingAreas[area];
    const std::size_t sent = midiReceived().size();
    ASSERT_TRUE(test::movePointer(a.x, a.y));
    screenWhen("rec-area" + std::to_string(area), swatchShows(a.x, a.y));
    midiWhen(sent, [](const std::vector<Message>& m) {
      return std::any_of(m.begin(), m.end(), [](const Message& x) { return (x[0] & 0xF0) == 0xE0; });
    });
  }
  ASSERT_EQ(test::runProgram({"xdotool", "key", "r"}).exitCode, 0);
  ASSERT_TRUE(test::waitFor(
      [&] { return !test::linesContaining(output(), "recording finished: " + base).empty(); }, 60s))
      << output();

  // The MIDI file holds what the port sent while recording, byte for byte and in order, then, where
  // the recording stopped, a note off for each note the port left held.
  const std::vector<TimedMessage> recorded = readMidiFile(base + ".mid");
  ASSERT_GE(recorded.size(), 6u);
  std::size_t releasesFrom = recorded.size();
  while (releasesFrom > 0 && recorded[releasesFrom - 1].tick == recorded.back().tick &&
         (recorded[releasesFrom - 1].bytes[0] & 0xF0) == 0x80)
    --releasesFrom;
  const std::vector<Message> recordedMessages = messagesOf(
      std::vector<TimedMessage>(recorded.begin(), recorded.begin() + static_cast<long>(releasesFrom)));
  std::set<int> held;
  for (const Message& m : recordedMessages) {
    if ((m[0] & 0xF0) == 0x90 && m[2] > 0) held.insert(m[1]);
    if ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0)) held.erase(m[1]);
  }
  std::set<int> released;
  for (std::size_t k = releasesFrom; k < recorded.size(); ++k) released.insert(recorded[k].bytes[1]);
  EXPECT_FALSE(held.empty()) << "the recording stopped with no note held";
  EXPECT_EQ(released, held);
  const std::vector<Message> received = midiWhen(before, [&](const std::vector<Message>& m) {
    return m.size() >= recordedMessages.size() &&
           std::equal(recordedMessages.begin(), recordedMessages.end(), m.end() - recordedMessages.size());
  });
  ASSERT_GE(received.size(), recordedMessages.size());
  EXPECT_EQ(describe(std::vector<Message>(received.end() - recordedMessages.size(), received.end())),
            describe(recordedMessages));

  // The WAV is the mix as the sound card was given it: each stretch of it with sound in it is found
  // in what the JACK recorder heard, in order, sample for sample but for the WAV's 16-bit rounding.
  judgeableFrames("recording");
  const test::StereoSound wav = test::readStereoSound(base + ".wav");
  ASSERT_EQ(wav.rate, static_cast<int>(recorder_.sampleRate()));
  const std::vector<float> heardLeft = recorder_.left(), heardRight = recorder_.right();
  const std::size_t stretch = static_cast<std::size_t>(wav.rate / 10);
  int sounding = 0, found = 0;
  std::size_t after = 0, offset = 0;
  for (std::size_t from = 0; from + stretch <= wav.left.size(); from += stretch) {
    const Levels levels = recordingLevels(wav.left, wav.right, from, from + stretch);
    if (levels.leftRms + levels.rightRms < 0.01) continue;
    ++sounding;
    // Once one stretch is found, the others lie where the same offset puts them, give or take the
    // periods a dropout shifts them by.
    const std::size_t before =
        found == 0 ? heardLeft.size() : from + offset + stretch + static_cast<std::size_t>(wav.rate);
    const long at = findStretch(wav, from, stretch, heardLeft, heardRight, after, before);
    if (at < 0) continue;
    ++found;
    after = static_cast<std::size_t>(at) + stretch;
    offset = static_cast<std::size_t>(at) - from;
  }
  EXPECT_GE(sounding, 10) << "too little sound was recorded";
  // A dropout of the loaded machine loses a stretch of what JACK heard; the rest must be there.
  EXPECT_GE(found, sounding - 1 - static_cast<int>(recorder_.breaks().size()))
      << found << " of " << sounding << " sounding stretches found";

  // The performance, played again offline, sends the same messages at the same milliseconds.
  const std::string rendered = copy_.root() + "/rendered";
  const test::RunResult render = test::runProgram({copy_.binary(), "--render", base + ".performance",
                                                   "--midi", rendered + ".mid", "--wav", rendered + ".wav"},
                                                  120s);
  ASSERT_TRUE(render.finished);
  ASSERT_EQ(render.exitCode, 0) << render.output;
  const std::vector<TimedMessage> replayed = readMidiFile(rendered + ".mid");
  EXPECT_EQ(describe(messagesOf(replayed)), describe(messagesOf(recorded)));
  ASSERT_EQ(replayed.size(), recorded.size());
  for (std::size_t k = 0; k < recorded.size(); ++k)
    EXPECT_EQ(replayed[k].tick, recorded[k].tick) << "message " << k;
  // Its mix is the recording's, each colour change heard from the sample it was heard at live: as
  // long, and as loud in every 100 ms window of each channel, crossfades included.
  const test::StereoSound again = test::readStereoSound(rendered + ".wav");
  EXPECT_EQ(again.left.size(), wav.left.size());
  double worst = 0.0;
  int compared = 0;
  const auto db = [](double rms) { return 20.0 * std::log10(std::max(rms, 1e-6)); };
  for (std::size_t from = 0; from + stretch <= std::min(wav.left.size(), again.left.size());
       from += stretch) {
    const Levels heard = recordingLevels(wav.left, wav.right, from, from + stretch);
    const Levels made = recordingLevels(again.left, again.right, from, from + stretch);
    for (const auto& [h, m] :
         {std::make_pair(heard.leftRms, made.leftRms), std::make_pair(heard.rightRms, made.rightRms)}) {
      if (db(h) < -60.0 && db(m) < -60.0) continue;
      ++compared;
      worst = std::max(worst, std::fabs(db(h) - db(m)));
    }
  }
  std::cout << "worst 100 ms window between the live recording and its render: " << worst << " dB over "
            << compared << " windows\n";
  EXPECT_GE(compared, 20);
  EXPECT_LT(worst, 1.0);
  closeWindow();
}

// The server's period changes while the program plays: its sound goes on at every size, and the
// window's close still ends the program, with the presets saved.
TEST_F(EndToEnd, ThePeriodChangesDuringPlayAndTheCloseStillSavesThePresets) {
  if (!test::programOnPath("jack_bufsize")) GTEST_SKIP() << "jack_bufsize is not installed";
  startAndRecordPastTheLoadingPhase();
  if (HasFatalFailure()) return;
  clickAt(octaveCell(0), "bank-0-on", lit(octaveCell(0)));
  const resources::PaintingArea area = resources::kPaintingAreas[5];
  ASSERT_TRUE(test::movePointer(area.x, area.y));
  std::this_thread::sleep_for(2s);

  const std::size_t from = recorder_.frames();
  for (unsigned period : {512u, 128u, 1024u}) {
    ASSERT_TRUE(jack_.setPeriod(period)) << jack_.log();
    std::this_thread::sleep_for(2s);
  }
  const std::size_t to = recorder_.frames();
  const auto closing = Clock::now();
  const int status = closeWindow();
  const double closeSeconds = std::chrono::duration<double>(Clock::now() - closing).count();
  ASSERT_TRUE(WIFEXITED(status)) << output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << output();
  EXPECT_EQ(test::linesContaining(output(), "presets.xml saved").size(), 1u) << output();
  std::cout << "closed " << closeSeconds << " s after the close was asked\n";

  // Sound all through, but where the server itself dropped periods.
  const std::vector<float> left = recorder_.left(), right = recorder_.right();
  ASSERT_GT(to, from + 3 * 48000);
  const std::size_t rate = recorder_.sampleRate();
  std::vector<bool> usable(left.size(), true);
  for (std::size_t b : recorder_.breaks()) {
    for (std::size_t f = b > rate / 5 ? b - rate / 5 : 0; f < std::min(left.size(), b + rate / 5); ++f)
      usable[f] = false;
  }
  std::size_t longest = 0, run = 0;
  for (std::size_t f = from; f < to; ++f) {
    const bool silent = usable[f] && std::fabs(left[f]) < 1e-6f && std::fabs(right[f]) < 1e-6f;
    run = silent ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 1024u) << "frames of silence in a row";
}

TEST_F(EndToEnd, AFirstStartWithTheShippedPresetsSoundsAsTheLoadingPhaseEnds) {
  copy_.writeData("presets.xml", test::readFile(VIREPLEX_DESKTOP_DIR "/presets.xml"));
  startAndRecordPastTheLoadingPhase();
  if (HasFatalFailure()) return;
  const std::size_t shown = recorder_.frameAt(Clock::now());
  EXPECT_EQ(test::linesContaining(output(), "presets.xml loaded").size(), 1u) << output();
  EXPECT_TRUE(test::linesContaining(output(), "did not load").empty()) << output();
  // The screenshot came a little after the phase ended; two seconds from the end hold the sound.
  std::this_thread::sleep_for(2s);
  const std::size_t rate = recorder_.sampleRate();
  const std::vector<float> left = recorder_.left(), right = recorder_.right();
  ASSERT_GE(left.size(), shown + 2 * rate);
  const Levels levels = recordingLevels(left, right, shown, shown + 2 * rate);
  EXPECT_GT(std::max(levels.leftRms, levels.rightRms), 0.001) << "a first start is silent";
  EXPECT_TRUE(lit(octaveCell(3))(screenWhen("first-start", lit(octaveCell(3)))));
  EXPECT_TRUE(lit(octaveCell(4))(screenWhen("first-start-4", lit(octaveCell(4)))));
}

namespace {

// Red text in the row below MIDI OUT, right of the switches: the "no MIDI port" mark.
int noMidiPortMark(const platform::Image& shot) {
  int red = 0;
  for (int y = kMidiOut.y + 2; y < kMidiOut.y + 22; ++y)
    for (int x = kMidiOut.x + 80; x < shot.getWidth(); ++x) {
      const platform::Colour c = shot.getColor(x, y);
      red += c.r > 150 && c.g < 90 && c.b < 90;
    }
  return red;
}

}  // namespace

// The JACK server is killed under the program as it sends MIDI, and started again, six times (a raw
// line of libjack's came through in one restart of six). Each time the MIDI ports go in one line
// each, with the "no MIDI port" mark beside MIDI OUT, and once the server answers again "Vireplex
// MIDI Out" and "Vireplex MIDI In" are back in it, each said in one line, the mark gone, and a
// receiver joined to the output hears the program. The log file keeps every line; the terminal
// holds none of the libraries' own.
TEST_F(EndToEnd, EachJackRestartBringsTheMidiPortBackWithOneLineEachWay) {
  if (!midiOnJack_) GTEST_SKIP() << "the MIDI port opens on the ALSA sequencer here, not on JACK";
  platform::LogCapture quiet;
  environment_ = {"XDG_STATE_HOME=" + copy_.root() + "/state"};
  arguments_ = {"--midi-in"};
  copy_.writeData("presets.xml", test::readFile(VIREPLEX_DESKTOP_DIR "/presets.xml"));
  startProgram();
  if (HasFatalFailure()) return;
  waitForThePainting();
  if (HasFatalFailure()) return;
  clickAt(kMidiOut, "midi-on", lit(kMidiOut));
  const auto marked = [](const platform::Image& s) { return noMidiPortMark(s) >= 10; };
  const auto unmarked = [](const platform::Image& s) { return noMidiPortMark(s) == 0; };
  EXPECT_TRUE(unmarked(screenWhen("midi-open", unmarked))) << "a mark while the port is open";
  dump_.stop();

  const std::string lost = "MidiOut: MIDI port \"Vireplex MIDI Out\" lost: the JACK server has shut down";
  const std::string back = "MidiOut: MIDI port \"Vireplex MIDI Out\" opened again";
  const std::string inBack = "MidiIn: MIDI port \"Vireplex MIDI In\" opened again";
  const std::string inPort = "ofxMidiIn Client:Vireplex MIDI In";
  ASSERT_TRUE(jack_.portListed(inPort)) << jack_.client({"jack_lsp"}).output;
  std::vector<double> listedMs, saidMs;
  constexpr std::size_t kRestarts = 6;
  for (std::size_t restart = 1; restart <= kRestarts; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    const std::string n = std::to_string(restart);
    jack_.kill();
    ASSERT_TRUE(test::waitFor([&] { return test::linesContaining(output(), lost).size() == restart; }, 10s))
        << output();
    EXPECT_TRUE(marked(screenWhen("midi-lost-" + n, marked))) << "no \"no MIDI port\" mark";
    EXPECT_TRUE(program_.running()) << output();

    ASSERT_TRUE(jack_.restart()) << jack_.log();
    const auto answered = Clock::now();
    const auto since = [&] {
      return std::chrono::duration<double, std::milli>(Clock::now() - answered).count();
    };
    ASSERT_TRUE(test::waitFor([&] { return jack_.portListed(kMidiPort); }, 10s))
        << jack_.client({"jack_lsp"}).output << output();
    listedMs.push_back(since());
    ASSERT_TRUE(test::waitFor([&] { return test::linesContaining(output(), back).size() == restart; }, 10s))
        << output();
    saidMs.push_back(since());
    EXPECT_TRUE(test::waitFor([&] { return test::linesContaining(output(), inBack).size() == restart; }, 10s))
        << output();
    EXPECT_TRUE(jack_.portListed(inPort)) << jack_.client({"jack_lsp"}).output;
    EXPECT_TRUE(unmarked(screenWhen("midi-back-" + n, unmarked))) << "the mark stayed";
  }
  // The port that came back is the one the program sends on: colours pointed at are heard.
  connectMidiReceiver("/midi-after.txt");
  if (HasFatalFailure()) return;
  pointAtAndCheckSwatch(resources::kPaintingAreas[5]);
  pointAtAndCheckSwatch(resources::kPaintingAreas[9]);
  EXPECT_FALSE(midiWhen(0, [](const std::vector<Message>& m) { return !m.empty(); }).empty())
      << "nothing heard from the port that came back";

  std::cout << "from the server answering again: \"Vireplex MIDI Out\" listed after";
  for (double ms : listedMs) std::cout << " " << std::lround(ms);
  std::cout << " ms, its line after";
  for (double ms : saidMs) std::cout << " " << std::lround(ms);
  std::cout << " ms\n";

  const int status = program_.stop(60s);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << output();
  // One line each way per restart, and nothing else of the port's (no failed sends to the dead one).
  EXPECT_EQ(test::linesContaining(output(), "MidiOut").size(), 2 * kRestarts) << output();
  EXPECT_EQ(test::linesContaining(output(), "MidiIn").size(), 2 * kRestarts) << output();
  EXPECT_EQ(test::linesContaining(output(), "sound device lost").size(), kRestarts) << output();
  EXPECT_EQ(test::linesContaining(output(), "sound device opened again").size(), kRestarts) << output();
  for (const char* raw : {"Cannot ", "RtApiJack", "MidiOutJack", "MidiInJack", "JackClient", "JackSocket",
                          "jack_client", "JackShm", "ALSA lib", "RtMidi"}) {
    EXPECT_TRUE(test::linesContaining(output(), raw).empty())
        << "a line of the library's own (" << raw << "):\n"
        << output();
  }
  const std::string log = test::readFile(copy_.root() + "/state/vireplex/vireplex.log");
  EXPECT_EQ(test::linesContaining(log, "warning: " + lost).size(), kRestarts) << log;
  EXPECT_EQ(test::linesContaining(log, "notice: " + back).size(), kRestarts) << log;
}

// The JACK server dies under the program as it plays the shipped presets (SIGKILL, as a crash would)
// and is started again. The program goes on drawing, says in one line of its own that the sound device
// was lost, with none of the libraries' own lines, and within 3 s of the server's return says in one
// line that its output opened again; its ports are back and sound, and the close saves the presets.
TEST_F(EndToEnd, AJackServerKilledDuringPlayIsOneLineAndItsReturnBringsTheSoundBack) {
  platform::LogCapture quiet;
  copy_.writeData("presets.xml", test::readFile(VIREPLEX_DESKTOP_DIR "/presets.xml"));
  startAndRecordPastTheLoadingPhase();
  if (HasFatalFailure()) return;
  // The MIDI port is on the same server, and sends as the server dies.
  clickAt(kMidiOut, "midi-on", lit(kMidiOut));
  std::this_thread::sleep_for(1500ms);
  {
    const std::vector<float> left = recorder_.left(), right = recorder_.right();
    const Levels levels = recordingLevels(left, right, left.size() - recorder_.sampleRate(), left.size());
    ASSERT_GT(std::max(levels.leftRms, levels.rightRms), 0.001) << "silent before the server went away";
  }
  // The test's own clients go first: only the program is left to meet the server's death.
  recorder_.close();
  dump_.stop();

  jack_.kill();
  const auto killed = Clock::now();
  ASSERT_TRUE(
      test::waitFor([&] { return !test::linesContaining(output(), "sound device lost: ").empty(); }, 10s))
      << output();
  const double lostSeconds = std::chrono::duration<double>(Clock::now() - killed).count();
  EXPECT_TRUE(program_.running()) << output();
  // Frames are still drawn: the swatch follows the pointer, and the sound it switches goes on the clock.
  pointAtAndCheckSwatch(resources::kPaintingAreas[5]);
  pointAtAndCheckSwatch(resources::kPaintingAreas[9]);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(program_.running()) << output();
  EXPECT_TRUE(test::linesContaining(output(), "opened again").empty()) << "no server to open again\n"
                                                                       << output();

  ASSERT_TRUE(jack_.restart()) << jack_.log();
  const auto restarted = Clock::now();
  test::JackRecorder after;
  ASSERT_TRUE(after.open(jack_.name(), 20.0));
  const auto opened = [&] { return test::linesContaining(output(), "sound device opened again: jack"); };
  EXPECT_TRUE(test::waitFor([&] { return !opened().empty(); }, 3s)) << output();
  const double openedSeconds = std::chrono::duration<double>(Clock::now() - restarted).count();
  ASSERT_TRUE(
      test::waitFor([&] { return jack_.portListed(kAudioLeft) && jack_.portListed(kAudioRight); }, 3s))
      << jack_.client({"jack_lsp"}).output << output();
  ASSERT_TRUE(after.connect(kAudioLeft, kAudioRight));
  const auto connected = Clock::now();
  const std::size_t rate = after.sampleRate();
  const std::size_t from = after.frameAt(connected);
  ASSERT_TRUE(test::waitFor([&] { return after.frames() >= from + 2 * rate; }, 20s));
  const std::vector<float> left = after.left(), right = after.right();
  std::size_t firstSound = left.size();
  for (std::size_t f = from; f < left.size() && firstSound == left.size(); ++f)
    if (std::fabs(left[f]) > 1e-4f || std::fabs(right[f]) > 1e-4f) firstSound = f;
  const Levels levels = recordingLevels(left, right, from + rate / 2, from + 2 * rate);
  EXPECT_GT(std::max(levels.leftRms, levels.rightRms), 0.001) << "silent once the server was back";
  const auto since = [&](Clock::time_point t) {
    return std::chrono::duration<double>(t - restarted).count();
  };
  std::cout << "server killed: told " << lostSeconds * 1000
            << " ms later; once it answered again, the output "
            << "opened again within " << openedSeconds * 1000 << " ms, the ports were connected to at "
            << since(connected) * 1000 << " ms and sounded from "
            << (firstSound < left.size() ? since(after.timeOfFrame(firstSound)) * 1000 : -1.0) << " ms; RMS "
            << std::max(levels.leftRms, levels.rightRms) << "\n";
  after.close();

  const int status = program_.stop(60s);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << output();
  const std::vector<std::string> lines = test::linesContaining(output(), "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "presets.xml saved") << output();
  EXPECT_EQ(test::linesContaining(output(), "sound device lost").size(), 1u) << output();
  EXPECT_EQ(opened().size(), 1u) << output();
  // The MIDI port went with the server and came back with it: one line each way.
  EXPECT_EQ(test::linesContaining(output(), "MidiOut").size(), midiOnJack_ ? 2u : 0u) << output();
  for (const char* raw : {"Cannot ", "RtApiJack", "MidiOutJack", "JackClient", "JackSocket", "jack_client",
                          "JackShmReadWritePtr", "ALSA lib"}) {
    EXPECT_TRUE(test::linesContaining(output(), raw).empty())
        << "a line of the library's own (" << raw << "):\n"
        << output();
  }
  std::cout << "the program's lines from the kill on:\n";
  for (const std::string& line : lines) {
    if (line.find("sound device") != std::string::npos || line.find("MidiOut") != std::string::npos)
      std::cout << "  " << line << "\n";
  }
}
