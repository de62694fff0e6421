// The real MIDI port through RtMidi, received by a real JACK MIDI client on a JACK server that the
// test starts with the dummy driver (no sound hardware needed).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/midi/MidiIn.h"
#include "platform/midi/MidiOut.h"
#include "src/app/ofApp.h"
#include "support/ChildProcess.h"
#include "tests/integration/JackServer.h"

namespace {

using namespace std::chrono_literals;

const char* const kClient = "ofxMidiOut Client";
const char* const kPort = "Vireplex MIDI Out";
const std::string kFullPort = std::string(kClient) + ":" + kPort;

bool alsaSequencerPresent() {
  return access("/dev/snd/seq", F_OK) == 0;
}

// Points this process and its children at a server of our own, and never lets libjack start one.
class JackEnvironment {
 public:
  explicit JackEnvironment(const std::string& serverName) {
    remember("JACK_DEFAULT_SERVER");
    remember("JACK_NO_START_SERVER");
    setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
  }
  ~JackEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value.second) {
        setenv(name.c_str(), value.first.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.push_back({name, {v ? v : "", v != nullptr}});
  }
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

std::string uniqueName(const char* what) {
  static int counter = 0;
  return std::string("vireplex-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

bool jackPortListed(const std::string& port) {
  const auto lsp = test::runProgram({"jack_lsp"}, 30s);
  return lsp.exitCode == 0 && lsp.output.find(port + "\n") != std::string::npos;
}

class MidiJack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::programOnPath("jackd")) GTEST_SKIP() << "jackd (Debian's jackd2) is not installed";
    if (alsaSequencerPresent()) {
      GTEST_SKIP() << "this system has an ALSA sequencer, so the port opens there, not on JACK";
    }
    serverName_ = uniqueName("jack");
    env_ = std::make_unique<JackEnvironment>(serverName_);
    jackdLog_ = "/tmp/" + serverName_ + ".jackd.log";
    ASSERT_TRUE(
        jackd_.start({"jackd", "-n", serverName_, "-d", "dummy", "-r", "48000", "-p", "256"}, jackdLog_));
    const bool up = test::waitFor(
        [this] { return jackd_.running() && test::runProgram({"jack_lsp"}, 30s).exitCode == 0; }, 60s);
    ASSERT_TRUE(up) << "jackd did not come up:\n" << test::readFile(jackdLog_);
  }

  void TearDown() override {
    dump_.stop();
    jackd_.stop();
    env_.reset();
    if (!jackdLog_.empty()) std::remove(jackdLog_.c_str());
    if (!dumpLog_.empty()) std::remove(dumpLog_.c_str());
    removeLeftoverSemaphores();
  }

  // jack_midi_dump, connected to our port.
  void connectReceiver() {
    dumpLog_ = "/tmp/" + serverName_ + ".dump.log";
    ASSERT_TRUE(dump_.start(test::midiDumpCommand(), dumpLog_));
    ASSERT_TRUE(test::waitFor([] { return jackPortListed("midi-monitor:input"); }, 10s))
        << test::readFile(dumpLog_);
    ASSERT_EQ(test::runProgram({"jack_connect", kFullPort, "midi-monitor:input"}).exitCode, 0);
  }

  // A server that stops while clients are attached leaves their semaphore files behind.
  void removeLeftoverSemaphores() {
    if (serverName_.empty()) return;
    DIR* dir = opendir("/dev/shm");
    if (!dir) return;
    const std::string mark = "_" + serverName_ + "_";
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind("jack_sem.", 0) == 0 && name.find(mark) != std::string::npos) names.push_back(name);
    }
    closedir(dir);
    for (const auto& name : names) std::remove(("/dev/shm/" + name).c_str());
  }

  std::string serverName_;
  std::unique_ptr<JackEnvironment> env_;
  test::ChildProcess jackd_;
  test::ChildProcess dump_;
  std::string jackdLog_;
  std::string dumpLog_;
};

TEST_F(MidiJack, AConnectedJackClientReceivesTheBytesSentOnTheVirtualPort) {
  platform::LogCapture log;
  platform::MidiOut out(kClient);
  ASSERT_TRUE(out.openVirtualPort(kPort));
  EXPECT_TRUE(log.lines().empty());
  ASSERT_TRUE(jackPortListed(kFullPort));
  connectReceiver();
  if (HasFatalFailure()) return;

  out.sendNoteOn(1, 60, 100);
  out.sendControlChange(1, 52, 64);
  out.sendPitchBend(1, 9541);
  out.sendNoteOff(1, 60, 0);
  out.sendNoteOff(16, 127, 0);
  out.sendControlChange(1, 10, 131);  // clamped to 127

  const std::vector<std::string> expected = {"90 3c 64", "b0 34 40", "e0 45 4a",
                                             "80 3c 00", "8f 7f 00", "b0 0a 7f"};
  const bool all =
      test::waitFor([&] { return test::readFile(dumpLog_).find(expected.back()) != std::string::npos; }, 60s);
  const std::string dump = test::readFile(dumpLog_);
  ASSERT_TRUE(all) << dump;
  size_t at = 0;
  for (const auto& bytes : expected) {
    const size_t found = dump.find(bytes, at);
    ASSERT_NE(found, std::string::npos) << bytes << " missing or out of order in:\n" << dump;
    at = found + bytes.size();
  }

  out.closePort();
  EXPECT_FALSE(jackPortListed(kFullPort));
  EXPECT_TRUE(log.lines().empty());
}

// "MIDI PANIC" is 2048 messages in one frame; a receiver that takes 127 a period gets them all when
// they are paced. The pace follows what RtMidi's client took, seen by the port's watch client
// listening to the port, so it holds however late that client runs.
TEST_F(MidiJack, APanicArrivesWholeAndInOrderAtAReceiverThatKeeps127EventsAPeriod) {
  platform::LogCapture log;
  ofApp app;
  ASSERT_TRUE(app.midiOut.openVirtualPort(kPort));
  connectReceiver();
  if (HasFatalFailure()) return;
  const auto connections = test::runProgram({"jack_lsp", "-c", kFullPort}, 30s);
  EXPECT_NE(connections.output.find(std::string(kClient) + " watch:taken"), std::string::npos)
      << connections.output;

  // A connection joins the server's graph some periods after it is made: a probe that arrives
  // shows the receiver is listening, and only what follows it counts.
  app.midiOut.sendControlChange(1, 3, 0);
  ASSERT_TRUE(
      test::waitFor([&] { return test::readFile(dumpLog_).find("b0 03 00") != std::string::npos; }, 10s))
      << test::readFile(dumpLog_);
  const std::string probed = test::readFile(dumpLog_);
  const std::size_t listening = probed.find('\n', probed.find("b0 03 00"));

  app.midiPanic();
  const bool whole =
      test::waitFor([&] { return test::readFile(dumpLog_).find("8f 7f 00") != std::string::npos; }, 10s);
  app.midiOut.closePort();
  dump_.stop();
  const std::string dump = test::readFile(dumpLog_).substr(listening + 1);

  // "<frame>: 8f 7f 00 note off ...".
  std::vector<std::string> received;
  std::map<long, int> perPeriod;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.size() < colon + 10) continue;
    const std::string bytes = line.substr(colon + 2, 8);
    if (!std::all_of(bytes.begin(), bytes.end(),
                     [](unsigned char c) { return c == ' ' || std::isxdigit(c); }))
      continue;
    received.push_back(bytes);
    ++perPeriod[std::stol(line.substr(0, colon))];
  }
  EXPECT_TRUE(whole);
  EXPECT_EQ(dump.find("ringbuffer was full"), std::string::npos);
  ASSERT_EQ(received.size(), 2048u) << dump.substr(0, 2000);
  for (std::size_t i = 0; i < received.size(); ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02x %02x 00", static_cast<unsigned>(0x80 + i / 128),
                  static_cast<unsigned>(i % 128));
    ASSERT_EQ(received[i], expected) << "message " << i;
  }
  for (const auto& [frame, count] : perPeriod) EXPECT_LE(count, 64) << "in the period at frame " << frame;
  EXPECT_TRUE(log.lines().empty());
}

const std::string kLost = "MidiOut: MIDI port \"Vireplex MIDI Out\" lost: the JACK server has shut down";

// RtMidi would wait forever for a dead server to take its queued bytes; the port reports the loss
// once, at the frame's service, and then behaves like one that never opened.
TEST_F(MidiJack, AServerThatGoesAwayIsReportedOnceAndSendsDoNotBlock) {
  platform::LogCapture log;
  platform::MidiOut out(kClient);
  ASSERT_TRUE(out.openVirtualPort(kPort));
  jackd_.stop();

  // One message at a time stays far below what RtMidi's queue holds, until the loss is noticed.
  const bool reported = test::waitFor(
      [&] {
        out.sendNoteOn(1, 60, 100);
        out.service();
        return !log.lines().empty();
      },
      60s);
  ASSERT_TRUE(reported);
  EXPECT_FALSE(out.isOpen());
  for (int i = 0; i < 5000; ++i) out.sendNoteOff(1 + i / 128 % 16, i % 128, 0);
  out.service();
  out.closePort();

  EXPECT_EQ(log.lines(), std::vector<std::string>{kLost});
}

// The server dies (SIGKILL) and is started again under the same name, and the process has a client
// on the new one (as the sound's output, opened again) before the dead ports close: their close must
// not reach into the new server through the old clients, which crashed the program on its way out.
TEST_F(MidiJack, PortsWhoseServerDiedCloseSafelyWhileAnotherPortIsOpenOnTheServerBack) {
  platform::LogCapture log;
  platform::MidiOut out(kClient);
  ASSERT_TRUE(out.openVirtualPort(kPort));
  platform::MidiIn in("ofxMidiIn Client");
  ASSERT_TRUE(in.openVirtualPort("Vireplex MIDI In"));
  ::kill(jackd_.pid(), SIGKILL);
  jackd_.stop(0ms);
  ASSERT_TRUE(test::waitFor(
      [&] {
        out.sendNoteOn(1, 60, 100);
        out.service();
        return !log.lines().empty();
      },
      60s));
  ASSERT_TRUE(
      jackd_.start({"jackd", "-n", serverName_, "-d", "dummy", "-r", "48000", "-p", "256"}, jackdLog_));
  ASSERT_TRUE(test::waitFor(
      [this] { return jackd_.running() && test::runProgram({"jack_lsp"}, 30s).exitCode == 0; }, 60s))
      << test::readFile(jackdLog_);
  platform::MidiOut next("Vireplex next");
  ASSERT_TRUE(next.openVirtualPort(kPort)) << ::testing::PrintToString(log.lines());
  ASSERT_TRUE(test::waitFor([] { return jackPortListed("Vireplex next:" + std::string(kPort)); }, 10s));

  out.closePort();
  in.closePort();
  EXPECT_EQ(log.lines(), std::vector<std::string>{kLost});
  EXPECT_TRUE(jackPortListed("Vireplex next:" + std::string(kPort)));
  next.closePort();
}

// Neither an ALSA sequencer nor a JACK server: one line, nothing on the console, no server started.
TEST(MidiNoSystem, AFailedOpenGivesOneLineAndStartsNoServer) {
  if (alsaSequencerPresent()) GTEST_SKIP() << "this system has an ALSA sequencer";
  const std::string server = uniqueName("absent");
  JackEnvironment env(server);
  platform::LogCapture log;

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  {
    platform::MidiOut out(kClient);
    EXPECT_FALSE(out.openVirtualPort(kPort));
    out.sendNoteOn(1, 60, 100);
    out.sendPitchBend(1, 8192);
    out.closePort();
  }
  const std::string console =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(console, "");
  ASSERT_EQ(log.lines().size(), 1u);
  const std::string prefix = "MidiOut: couldn't open virtual port \"Vireplex MIDI Out\": ";
  EXPECT_EQ(log.lines()[0].rfind(prefix, 0), 0u) << log.lines()[0];
  EXPECT_GT(log.lines()[0].size(), prefix.size()) << "the reason is missing";
  if (test::programOnPath("jack_lsp")) {
    EXPECT_NE(test::runProgram({"jack_lsp"}, 30s).exitCode, 0) << "a JACK server was started";
  }
}

}  // namespace
