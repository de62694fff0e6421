// The built program played from a MIDI controller and plugged in where the player asks, on a JACK
// server of the test's own: a controller client sends to "Vireplex MIDI In", and what the program
// made of it is read back from the screen, its recording and its files; its outputs are found where
// --audio, --audio-device and --midi-connect put them.
#include "src/panel/Controllers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/XmlSettings.h"
#include "src/panel/PanelSpots.h"
#include "src/panel/PresetsFile.h"
#include "support/ChildProcess.h"
#include "tests/integration/InstalledCopy.h"
#include "tests/integration/JackMidiSender.h"
#include "tests/integration/JackRecorder.h"
#include "tests/integration/JackServer.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using panel_spots::kMidiOut;
using panel_spots::octaveCell;
using panel_spots::Spot;

// Full JACK port names, client before the colon and port after it, as the port listing and the
// connection calls take them.
const std::string kMidiIn = "ofxMidiIn Client:Vireplex MIDI In";
const std::string kMidiOutPort = "ofxMidiOut Client:Vireplex MIDI Out";

// Takes the mean colour of the 9 by 9 pixels centred on the spot, then the mean of its three
// channels, so one odd pixel decides nothing. A mean of (200, 180, 160) gives 180 and counts as
// lit; exactly 170 does not.
bool lit(const platform::Image& shot, Spot at) {
  const test::Rgb c = test::meanColour(shot, at.x - 4, at.y - 4, 9, 9);
  return (c.r + c.g + c.b) / 3.0 > 170.0;
}

// One entry of the controllers file, on channel 1, which is the channel of the status bytes 0xB0,
// 0x90 and 0xC0 sent below. The texts go in unescaped, so a control name must hold no XML markup
// characters.
std::string binding(const std::string& control, const char* source, int number) {
  return "<binding><control>" + control + "</control><source>" + source +
         "</source><channel>1</channel><number>" + std::to_string(number) + "</number></binding>";
}

// Gives each test its own copy of the program and its own JACK server. A test calls
// startProgram(), then connectController(), then waitForThePainting(). Their ASSERTs return only
// from the helper itself, so the test has to look at HasFatalFailure() before it goes on.
class OnJack : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"jackd", "jack_lsp", "jack_midi_dump"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    ASSERT_TRUE(jack_.start(1024)) << "jackd did not come up:\n" << jack_.log();
  }
  // The clients close before the server they are connected to. This also runs after a skip or a
  // failure in SetUp(), when some of them were never opened.
  void TearDown() override {
    sender_.close();
    program_.stop();
    jack_.stop();
  }

  // With an ALSA sequencer the MIDI ports open there, out of the test's reach.
  static bool midiOnJack() { return ::access("/dev/snd/seq", F_OK) != 0; }

  // Reads the log of the latest start afresh on each call, so a wait that polls it sees what the
  // program has printed since.
  std::string output() const { return test::readFile(log_); }
  std::vector<std::string> command(const std::vector<std::string>& arguments) const {
    // The environment words come first, then the binary, then the program's own arguments.
    // `environment_` is read here, so a test has to fill it before it starts the program.
    std::vector<std::string> argv = test::programEnvironment(jack_.name(), environment_);
    argv.push_back(copy_.binary());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  // Starts the program and waits for its start-up line.
  void startProgram(const std::vector<std::string>& arguments) {
    // Every start writes a log of its own, output1.txt then output2.txt, so the wait below cannot
    // be met by the start-up line of an earlier run.
    log_ = copy_.root() + "/output" + std::to_string(++starts_) + ".txt";
    ASSERT_TRUE(program_.start(command(arguments), log_));
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
  }

  // The controller joined to the program's input.
  void connectController() {
    // The start-up line says nothing of the MIDI port, so the port has a wait of its own: there
    // must be something to connect to.
    ASSERT_TRUE(test::waitFor([&] { return jack_.portListed(kMidiIn); }, 60s)) << output();
    ASSERT_TRUE(sender_.open(jack_.name()));
    ASSERT_TRUE(sender_.connect(kMidiIn));
  }

  // Each picture is kept in the copy's folder under the name of its step. Callers check the
  // returned picture again rather than rely on the wait having succeeded.
  platform::Image screenWhen(const std::string& name,
                             const std::function<bool(const platform::Image&)>& shows) {
    return test::screenWhen(copy_.root() + "/" + name + ".png", shows, 60s);
  }

  // Past the loading phase, when the panel answers; the pointer left still on the painting.
  void waitForThePainting() {
    // Width 0 means not loaded yet; a second start in the same test uses the picture already
    // loaded.
    if (painting_.getWidth() == 0) painting_ = test::paintingShownFrom(copy_);
    ASSERT_TRUE(test::waitForThePainting(painting_, copy_.root() + "/painting.png", 60s))
        << "the loading phase did not end";
  }

  // Sends in the order given and waits until the messages have left. The program may not have
  // acted on them by then, so tests go on to poll the screen or a file.
  void send(const std::vector<std::vector<unsigned char>>& messages) {
    for (const auto& m : messages) ASSERT_TRUE(sender_.send(m));
    ASSERT_TRUE(sender_.waitSent());
  }

  test::InstalledCopy copy_;
  test::JackServer jack_;
  test::ChildProcess program_;
  test::JackMidiSender sender_;
  std::vector<std::string> environment_;
  std::string log_;
  int starts_ = 0;
  platform::Image painting_;
};

// Adds what the panel tests need: a display, the tools that move the pointer and take pictures,
// and MIDI ports that open on JACK.
class MidiController : public OnJack {
 protected:
  void SetUp() override {
    OnJack::SetUp();
    // A skip or a failed ASSERT in the base class returns only from its own SetUp(), so without
    // this check the set-up would carry on here.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    if (!midiOnJack()) GTEST_SKIP() << "the MIDI ports open on the ALSA sequencer";
  }
};

TEST_F(MidiController, ItPlaysThePanelAndTheScanPointAndIsRecordedAsThePanelIs) {
  // Written before the start, since the program opens its MIDI input because of this mapping. It
  // covers a knob, a button toggled by a note and both axes of the scan point.
  copy_.writeData(kControllersFileName, "<controllers>" + binding("SPEED-RS", "cc", 21) +
                                            binding("MIDI OUT", "note", 60) + binding(kScanX, "cc", 1) +
                                            binding(kScanY, "cc", 2) + "</controllers>");
  // Only preset 3 has banks on, so cells 1 and 3 lit together point to that preset and no other.
  PresetTable presets(8, std::vector<int>(8, 0));
  presets[3] = {0, 1, 0, 1, 0, 0, 0, 0};
  platform::XmlSettings xml;
  writePresets(xml, presets, 8);
  copy_.writeData("presets.xml", xml.toString());
  // A home inside the copy, with its own music folder setting, keeps the run away from the
  // settings of whoever runs the tests.
  const std::string home = copy_.root() + "/home";
  fs::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Sounds\"\n";
  environment_ = {"HOME=" + home, "XDG_CONFIG_HOME="};

  // The mapping alone opens the input; no option is needed.
  startProgram({"--record"});
  connectController();
  waitForThePainting();
  if (HasFatalFailure()) return;

  // Controllers 33 and 34 carry the low seven bits of 1 and 2: 64 * 128 + 0 = 8192 and 32 * 128 +
  // 0 = 4096. Presets count from 0, as the program change number does.
  send({{0xB0, 21, 127},  // SPEED-RS to the top of its range
        {0x90, 60, 100},  // MIDI OUT toggled on
        {0xB0, 1, 64},
        {0xB0, 33, 0},  // scan X: 8192 of 16383
        {0xB0, 2, 32},
        {0xB0, 34, 0},  // scan Y: 4096 of 16383
        {0xC0, 3}});    // preset 3
  // Cell 0 has to be dark as well, so a picture that is bright all over does not pass.
  const platform::Image shot = screenWhen("played", [](const platform::Image& s) {
    return lit(s, kMidiOut) && lit(s, octaveCell(1)) && lit(s, octaveCell(3)) && !lit(s, octaveCell(0));
  });
  EXPECT_TRUE(lit(shot, kMidiOut));
  EXPECT_TRUE(lit(shot, octaveCell(1)) && lit(shot, octaveCell(3))) << "preset 3 was not recalled";

  // The recording is closed as the program ends, so its output and files are read only after the
  // stop.
  ASSERT_EQ(program_.stop(60s), 0) << output();
  const std::string finished = "recording finished: ";
  const std::vector<std::string> lines = test::linesContaining(output(), finished);
  ASSERT_EQ(lines.size(), 1u) << output();
  // Takes the text between the marker and " (": "recording finished: /a/take (9 s)" gives
  // "/a/take". The second argument is a length, hence the subtraction, and it holds only while the
  // line begins with the marker.
  const std::string base = lines[0].substr(finished.size(), lines[0].find(" (") - finished.size());
  const std::string performance = test::readFile(base + ".performance");

  // What a click or a drag would have recorded, and where the pointer would have moved.
  for (const char* expected : {"\ncontrol 1 SPEED-RS\n", "\ncontrol 1 MIDI OUT\n",
                               "\ncontrol 1 PRESETS(3,1)\n", "\nmove 403 200\n"}) {
    // The line breaks around each expected text make it match a whole line. On a painting 805 by
    // 800, 8192 / 16383 of the width is 402.5 and 4096 / 16383 of the height is 200.0, which gives
    // the move to 403 200.
    EXPECT_NE(performance.find(expected), std::string::npos) << expected << " is not in\n" << performance;
  }
}

TEST_F(MidiController, AControlLearnedByAClickIsKeptAndPlaysAfterARestart) {
  startProgram({"--midi-in"});
  connectController();
  waitForThePainting();
  if (HasFatalFailure()) return;

  ASSERT_EQ(test::runProgram({"xdotool", "key", "l"}).exitCode, 0);
  ASSERT_TRUE(test::movePointer(kMidiOut.x, kMidiOut.y));
  ASSERT_TRUE(test::click());
  // The control chosen is not operated; the next controller moved binds to it.
  const std::string map = copy_.data(kControllersFileName);
  // Value 0 binds the controller without asking for the button to be on, so a lit button
  // afterwards would mean that the click had operated it.
  send({{0xB0, 20, 0}});
  // The saved file is the sign that learning is over; the 127 sent later must reach a finished
  // binding.
  ASSERT_TRUE(test::waitFor([&] { return test::readFile(map).find("MIDI OUT") != std::string::npos; }, 30s))
      << output();
  ControllerMapRead read;
  ASSERT_TRUE(parseControllerMap(test::readFile(map), read));
  ASSERT_EQ(read.bindings.size(), 1u);
  EXPECT_EQ(read.bindings[0].number, 20);
  // This condition accepts the first picture taken, as there is no change to wait for.
  EXPECT_FALSE(lit(screenWhen("learned", [](const platform::Image&) { return true; }), kMidiOut));

  send({{0xB0, 20, 127}});
  EXPECT_TRUE(lit(screenWhen("on", [](const platform::Image& s) { return lit(s, kMidiOut); }), kMidiOut));

  // Read again at the next start, which opens the input for it.
  ASSERT_EQ(program_.stop(60s), 0) << output();
  // connectController() opens the sender again, and the port it was joined to ended with the
  // program.
  sender_.close();
  startProgram({});
  connectController();
  waitForThePainting();
  if (HasFatalFailure()) return;
  send({{0xB0, 20, 127}});
  EXPECT_TRUE(lit(screenWhen("again", [](const platform::Image& s) { return lit(s, kMidiOut); }), kMidiOut));
}

// Most people click a knob in the middle: that chooses it in learn mode, and does not turn it.
TEST_F(MidiController, LearnTakesAKnobClickedAtItsCentreWithoutTurningIt) {
  startProgram({"--midi-in"});
  connectController();
  waitForThePainting();
  if (HasFatalFailure()) return;
  using panel_spots::kSpeedKnob;
  // The mean of a 40 by 40 square centred on the knob, taken before and after, shows a turn as a
  // change of colour.
  const auto knob = [](const platform::Image& s) {
    return test::meanColour(s, kSpeedKnob.x - 20, kSpeedKnob.y - 20, 40, 40);
  };
  const test::Rgb before = knob(screenWhen("before", [](const platform::Image&) { return true; }));

  ASSERT_EQ(test::runProgram({"xdotool", "key", "l"}).exitCode, 0);
  ASSERT_TRUE(test::movePointer(kSpeedKnob.x, kSpeedKnob.y));
  ASSERT_TRUE(test::click());
  const std::string map = copy_.data(kControllersFileName);
  // Value 127 is the top of the range, so 0 applied to the knob would turn it down; the comparison
  // below covers this message as well as the click.
  send({{0xB0, 21, 0}});
  ASSERT_TRUE(test::waitFor([&] { return test::readFile(map).find("SPEED-RS") != std::string::npos; }, 30s))
      << output();
  // Puts the pointer back over the painting, where it was for the first picture, so that it does
  // not count as a difference on the knob.
  ASSERT_TRUE(test::movePointer(400, 400));
  const test::Rgb after = knob(screenWhen("after", [](const platform::Image&) { return true; }));
  EXPECT_LT(test::largestDifference(before, after), 2.0)
      << "the knob turned: " << before << " then " << after;
}

// Where the sound and the MIDI go.
class Outputs : public OnJack {};

TEST_F(Outputs, TheSoundGoesToTheBackendAndDeviceNamedOrTheStartStopsWithOneLine) {
  const test::RunResult list = test::runProgram(command({"--list-devices"}), 30s);
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // Only the JACK line is checked whole, since the test runs that server itself; what follows the
  // other two prefixes depends on the machine.
  for (const char* line : {"jack: system (default)\n", "pulse: ", "alsa: "})
    EXPECT_NE(list.output.find(line), std::string::npos) << line << " is not in\n" << list.output;

  // `server` tells whether the command names the test's JACK server; without it the plain
  // environment is used, to get the message for no server.
  struct Refused {
    std::vector<std::string> arguments;
    bool server;
    std::string says;
  };
  for (const Refused& r : std::vector<Refused>{
           {{"--audio", "jack"}, false, "no JACK server is running"},
           {{"--audio", "jack", "--audio-device", "nowhere"},
            true,
            "JACK has no client \"nowhere\" with audio inputs"},
           {{"--audio-device", "nowhere"}, true, "no output \"nowhere\" could be opened"},
       }) {
    std::vector<std::string> argv = r.server ? command(r.arguments) : test::programEnvironment();
    if (!r.server) {
      argv.push_back(copy_.binary());
      argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
    }
    const test::RunResult run = test::runProgram(argv, 30s);
    // A refusal is exit status 2, one line with the reason in it, and no start-up line.
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(
        test::linesContaining(run.output, "vireplex: the sound output asked for cannot be opened: ").size(),
        1u)
        << run.output;
    EXPECT_NE(run.output.find(r.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("audio.getAbsolutePath"), std::string::npos) << "it started anyway";
  }

  // Silent by request, beside a running server: no ports of its own there.
  startProgram({"--audio", "none"});
  // A port that must not appear cannot be waited for, so the program gets two seconds in which it
  // could have opened one.
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(jack_.portListed("Vireplex:outport 0"));
  EXPECT_EQ(program_.stop(60s), 0) << output();

  // Into a client of the player's choosing rather than the speakers.
  test::JackRecorder recorder;
  ASSERT_TRUE(recorder.open(jack_.name()));
  // The end of the recorder's client name is not known here, so it is read from the port list,
  // from the known prefix up to the colon.
  const std::string ports = jack_.client({"jack_lsp"}).output;
  const std::size_t at = ports.find("vireplex-recorder-");
  ASSERT_NE(at, std::string::npos) << ports;
  const std::string client = ports.substr(at, ports.find(':', at) - at);
  startProgram({"--audio", "jack", "--audio-device", client});
  ASSERT_TRUE(test::waitFor([&] { return jack_.portListed("Vireplex:outport 1"); }, 60s)) << output();
  // Lists the port with its connections below it: the recorder has to be there, and the system
  // client, the default output, must not be.
  const std::string connections = jack_.client({"jack_lsp", "-c", "Vireplex:outport 0"}).output;
  EXPECT_NE(connections.find(client + ":"), std::string::npos) << connections;
  EXPECT_EQ(connections.find("system:"), std::string::npos) << connections;
  EXPECT_EQ(program_.stop(60s), 0) << output();
}

TEST_F(Outputs, MidiOutJoinsMatchingReceiversStartedBeforeAndAfterTheProgram) {
  if (!midiOnJack()) GTEST_SKIP() << "the MIDI ports open on the ALSA sequencer";
  // The monitors run outside command(), so they are pointed at the test's server here and kept
  // from starting one of their own.
  std::vector<std::string> dump = {"env", "JACK_DEFAULT_SERVER=" + jack_.name(), "JACK_NO_START_SERVER=1"};
  for (const std::string& word : test::midiDumpCommand()) dump.push_back(word);
  test::ChildProcess before, after;
  ASSERT_TRUE(before.start(dump, copy_.root() + "/before.txt"));
  // The first monitor's port has to exist before the program starts, or this would not be the case
  // of a receiver that was there first.
  ASSERT_TRUE(test::waitFor([&] { return jack_.portListed("midi-monitor:input"); }, 60s));

  // The second name matches nothing; it must neither stop the start nor add a line to those
  // counted below.
  startProgram({"--midi-connect", "monitor", "--midi-connect", "no such synth"});
  const std::string joined = "\"Vireplex MIDI Out\" connected to ";
  ASSERT_TRUE(test::waitFor([&] { return test::linesContaining(output(), joined).size() == 1; }, 60s))
      << output();
  EXPECT_NE(output().find(joined + "\"midi-monitor:input\""), std::string::npos) << output();

  ASSERT_TRUE(after.start(dump, copy_.root() + "/after.txt"));
  ASSERT_TRUE(test::waitFor([&] { return test::linesContaining(output(), joined).size() == 2; }, 60s))
      << output();
  // Asks JACK itself rather than trusting the program's messages. The MIDI out port's own line
  // does not contain "midi-monitor", so two matching lines are the two receivers.
  const std::string connections = jack_.client({"jack_lsp", "-c", kMidiOutPort}).output;
  const std::vector<std::string> monitors = test::linesContaining(connections, "midi-monitor");
  EXPECT_EQ(monitors.size(), 2u) << connections;
  EXPECT_EQ(program_.stop(60s), 0) << output();
  // The monitors are clients of the server that TearDown() stops, so they end first.
  after.stop();
  before.stop();
}

}  // namespace
