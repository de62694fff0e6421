#include "platform/midi/MidiOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "support/RecordingMidiBackend.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Send = std::function<void(platform::MidiOut&)>;

struct Fixture {
  test::RecordingMidiBackend* backend;
  std::unique_ptr<platform::MidiOut> out;

  Fixture() {
    auto recording = std::make_unique<test::RecordingMidiBackend>();
    backend = recording.get();
    out = std::make_unique<platform::MidiOut>("ofxMidiOut Client", std::move(recording));
  }
  void open() { ASSERT_TRUE(out->openVirtualPort("Vireplex MIDI Out")); }
  // What went out, once the sender has handed on everything queued.
  const std::vector<Bytes>& sent() {
    EXPECT_TRUE(out->flush(test::kAllSent));
    return backend->messages;
  }
};

struct WireCase {
  const char* name;
  Send send;
  Bytes expected;
};

TEST(MidiOut, SendsTheWireBytesOfEachMessageKind) {
  const std::vector<WireCase> cases = {
      {"note on", [](auto& o) { o.sendNoteOn(1, 60, 100); }, {0x90, 0x3C, 0x64}},
      {"note off", [](auto& o) { o.sendNoteOff(1, 20, 0); }, {0x80, 0x14, 0x00}},
      {"note off with velocity", [](auto& o) { o.sendNoteOff(3, 64, 40); }, {0x82, 0x40, 0x28}},
      {"control change 52", [](auto& o) { o.sendControlChange(1, 52, 127); }, {0xB0, 0x34, 0x7F}},
      {"control change 10", [](auto& o) { o.sendControlChange(1, 10, 63); }, {0xB0, 0x0A, 0x3F}},
      {"pitch bend 440 nm", [](auto& o) { o.sendPitchBend(1, 7898); }, {0xE0, 0x5A, 0x3D}},
      {"pitch bend 380 nm", [](auto& o) { o.sendPitchBend(1, 10102); }, {0xE0, 0x76, 0x4E}},
      {"pitch bend centre", [](auto& o) { o.sendPitchBend(1, 8192); }, {0xE0, 0x00, 0x40}},
      {"pitch bend lowest", [](auto& o) { o.sendPitchBend(1, 0); }, {0xE0, 0x00, 0x00}},
      {"pitch bend highest", [](auto& o) { o.sendPitchBend(1, 16383); }, {0xE0, 0x7F, 0x7F}},
      {"panic's last", [](auto& o) { o.sendNoteOff(16, 127, 0); }, {0x8F, 0x7F, 0x00}},
      {"raw",
       [](auto& o) {
         o.sendMessage({0xC5, 0x11});
       },
       {0xC5, 0x11}},
      {"raw system exclusive",
       [](auto& o) {
         o.sendMessage({0xF0, 0x7D, 0x01, 0xF7});
       },
       {0xF0, 0x7D, 0x01, 0xF7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open();
    platform::LogCapture log;
    c.send(*f.out);
    ASSERT_EQ(f.sent().size(), 1u);
    EXPECT_EQ(f.sent()[0], c.expected);
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(MidiOut, ChannelsOneToSixteenGoInTheLowNibbleOfTheStatus) {
  Fixture f;
  f.open();
  for (int channel = 1; channel <= 16; ++channel) {
    f.out->sendNoteOn(channel, 1, 2);
    f.out->sendNoteOff(channel, 1, 2);
    f.out->sendControlChange(channel, 1, 2);
    f.out->sendPitchBend(channel, 8192);
  }
  ASSERT_EQ(f.sent().size(), 64u);
  const unsigned char kinds[] = {0x90, 0x80, 0xB0, 0xE0};
  for (int i = 0; i < 64; ++i) {
    const int channel = i / 4 + 1;
    EXPECT_EQ(f.sent()[i][0], kinds[i % 4] + channel - 1) << "message " << i;
  }
}

TEST(MidiOut, OutOfRangeValuesAreClampedSoNoDataByteReaches128) {
  const std::vector<WireCase> cases = {
      {"channel 0", [](auto& o) { o.sendNoteOn(0, 60, 100); }, {0x90, 0x3C, 0x64}},
      {"channel 17", [](auto& o) { o.sendNoteOn(17, 60, 100); }, {0x9F, 0x3C, 0x64}},
      {"note 128", [](auto& o) { o.sendNoteOn(1, 128, 100); }, {0x90, 0x7F, 0x64}},
      {"note -1", [](auto& o) { o.sendNoteOff(1, -1, 0); }, {0x80, 0x00, 0x00}},
      {"velocity 300", [](auto& o) { o.sendNoteOn(1, 60, 300); }, {0x90, 0x3C, 0x7F}},
      // a scan point right of the margin maps past 127
      {"controller value 131", [](auto& o) { o.sendControlChange(1, 10, 131); }, {0xB0, 0x0A, 0x7F}},
      {"controller value -2", [](auto& o) { o.sendControlChange(1, 10, -2); }, {0xB0, 0x0A, 0x00}},
      {"controller 200", [](auto& o) { o.sendControlChange(1, 200, 5); }, {0xB0, 0x7F, 0x05}},
      {"bend 16384", [](auto& o) { o.sendPitchBend(1, 16384); }, {0xE0, 0x7F, 0x7F}},
      {"bend -1", [](auto& o) { o.sendPitchBend(1, -1); }, {0xE0, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open();
    c.send(*f.out);
    ASSERT_EQ(f.sent().size(), 1u);
    EXPECT_EQ(f.sent()[0], c.expected);
  }

  Fixture f;
  f.open();
  for (int v = -300; v <= 20000; v += 7) {
    f.out->sendNoteOn(1, v, v);
    f.out->sendControlChange(1, v, v);
    f.out->sendPitchBend(1, v);
  }
  for (const auto& m : f.sent()) {
    EXPECT_GE(m[0], 0x80);
    EXPECT_LT(m[1], 0x80);
    EXPECT_LT(m[2], 0x80);
  }
}

TEST(MidiOut, MalformedRawMessagesAreRefusedWithOneLineEach) {
  const std::vector<Bytes> cases = {
      {0x90, 0x90, 0x40},        // a status byte as data
      {0x3C, 0x40},              // no status byte first
      {0xB0, 0x0A, 0x80},        // controller value 128
      {0xF0, 0x7D, 0xF7, 0x01},  // end marker inside a system exclusive message
  };
  for (const auto& bytes : cases) {
    Fixture f;
    f.open();
    platform::LogCapture log;
    f.out->sendMessage(bytes);
    EXPECT_TRUE(f.sent().empty());
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("couldn't send message: "), std::string::npos);
  }
}

TEST(MidiOut, NothingIsSentOrLoggedWhileNoPortIsOpen) {
  const auto sendAll = [](platform::MidiOut& o) {
    o.sendNoteOn(1, 60, 100);
    o.sendNoteOff(1, 60, 0);
    o.sendControlChange(1, 52, 10);
    o.sendPitchBend(1, 8192);
    o.sendMessage({0x90, 0x3C, 0x64});
    o.sendMessage({0x90, 0x90});  // malformed, but unopened comes first
  };

  Fixture never;
  platform::LogCapture log;
  sendAll(*never.out);
  EXPECT_FALSE(never.out->isOpen());

  Fixture closed;
  closed.open();
  closed.out->closePort();
  EXPECT_FALSE(closed.out->isOpen());
  sendAll(*closed.out);

  EXPECT_TRUE(never.sent().empty());
  EXPECT_TRUE(closed.sent().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(MidiOut, AFailedOpenLogsOneLineWithTheQuotedNameAndLaterSendsStaySilent) {
  Fixture f;
  f.backend->refuseOpenWith = "no sequencer; no JACK server";
  platform::LogCapture log;

  EXPECT_FALSE(f.out->openVirtualPort("Vireplex MIDI Out"));
  EXPECT_FALSE(f.out->isOpen());
  for (int i = 0; i < 100; ++i) {
    f.out->sendNoteOn(1, 60, 100);
    f.out->sendPitchBend(1, 9541);
  }

  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.errors(),
            std::vector<std::string>{"MidiOut: couldn't open virtual port \"Vireplex MIDI Out\": "
                                     "no sequencer; no JACK server"});
  EXPECT_TRUE(f.sent().empty());
}

TEST(MidiOut, OpeningClosesTheHeldPortFirstAndTheDestructorClosesTheLast) {
  Fixture f;
  f.open();
  EXPECT_TRUE(f.out->isOpen());
  EXPECT_EQ(f.out->portName(), "Vireplex MIDI Out");
  ASSERT_TRUE(f.out->openVirtualPort("Second"));
  EXPECT_EQ(f.backend->opened,
            (std::vector<std::string>{"ofxMidiOut Client:Vireplex MIDI Out", "ofxMidiOut Client:Second"}));
  EXPECT_EQ(f.backend->closes, 1);
  EXPECT_TRUE(f.backend->portOpen);

  // The backend dies with the MidiOut, so look at it from inside its own close.
  struct Watch : test::RecordingMidiBackend {
    bool* sawClose;
    void closePort() override { *sawClose = true; }
  };
  bool sawClose = false;
  {
    auto watch = std::make_unique<Watch>();
    watch->sawClose = &sawClose;
    platform::MidiOut out("c", std::move(watch));
    ASSERT_TRUE(out.openVirtualPort("p"));
  }
  EXPECT_TRUE(sawClose);
}

TEST(MidiOut, ASendTheSystemRefusesIsLoggedWithItsReason) {
  Fixture f;
  f.open();
  f.backend->refuseSendWith = "queue full";
  platform::LogCapture log;
  f.out->sendNoteOn(1, 60, 100);
  f.sent();
  EXPECT_EQ(log.errors(), std::vector<std::string>{"MidiOut: couldn't send message: queue full"});
}

// A panic's worth of messages, 16 channels x 128 notes.
void sendPanic(platform::MidiOut& out) {
  for (int channel = 1; channel <= 16; ++channel) {
    for (int note = 0; note < 128; ++note) out.sendNoteOff(channel, note, 0);
  }
}

void expectPanicInOrder(const std::vector<Bytes>& messages) {
  ASSERT_EQ(messages.size(), 2048u);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    ASSERT_EQ(messages[i],
              (Bytes{static_cast<unsigned char>(0x80 + i / 128), static_cast<unsigned char>(i % 128), 0}))
        << "message " << i;
  }
}

// A receiver that takes nothing until the test lets it.
struct GatedBackend : test::RecordingMidiBackend {
  std::mutex mutex;
  std::condition_variable changed;
  bool openGate = false;
  bool entered = false;

  bool sendMessage(const Message& bytes, std::string& reason) override {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return openGate; });
    lock.unlock();
    return test::RecordingMidiBackend::sendMessage(bytes, reason);
  }
  void waitUntilEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex);
    openGate = true;
    changed.notify_all();
  }
};

}  // namespace

// The frame loop sends: a receiver that takes nothing must not hold it up.
TEST(MidiOut, SendsReturnWhileTheReceiverTakesNothingAndAllGoOutOnceItDoes) {
  auto gated = std::make_unique<GatedBackend>();
  GatedBackend* backend = gated.get();
  platform::MidiOut out("ofxMidiOut Client", std::move(gated));
  ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));

  sendPanic(out);
  backend->waitUntilEntered();
  EXPECT_FALSE(out.flush(std::chrono::milliseconds(0)));
  backend->open();
  ASSERT_TRUE(out.flush(test::kAllSent));
  expectPanicInOrder(backend->messages);
}

TEST(MidiOut, ABurstGoesOutWholeInOrderAtMost64InAny5Milliseconds) {
  Fixture f;
  f.open();
  sendPanic(*f.out);
  expectPanicInOrder(f.sent());

  // Message i goes no sooner than 5 ms after message i - 64: no 5 ms holds more than 64.
  const auto& at = f.backend->sentAt;
  ASSERT_EQ(at.size(), 2048u);
  for (std::size_t i = platform::MidiOut::kPaceMessages; i < at.size(); ++i) {
    ASSERT_GE(at[i] - at[i - platform::MidiOut::kPaceMessages], platform::MidiOut::kPaceWindow)
        << "message " << i;
  }
}

// A JACK server hands everything queued during a period to the next one; periods of 8 ms are longer
// than the pace window, so pacing by time alone would put up to 128 messages into one.
TEST(MidiOut, AServiceThatDeliversInRoundsGetsAtMost64ARound) {
  Fixture f;
  f.backend->nextRound();
  f.open();
  std::atomic<bool> running{true};
  std::thread server([&] {
    while (running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
      f.backend->nextRound();
    }
  });
  sendPanic(*f.out);
  const bool drained = f.out->flush(test::kAllSent);
  running = false;
  server.join();
  f.backend->nextRound();

  ASSERT_TRUE(drained);
  expectPanicInOrder(f.backend->messages);
  std::size_t largest = 0, total = 0;
  for (std::size_t n : f.backend->roundSizes()) largest = std::max(largest, n), total += n;
  EXPECT_EQ(total, 2048u);
  EXPECT_LE(largest, 64u);
}

// RtMidi's JACK client takes all its queue holds whenever it runs; on a loaded machine it can miss
// periods that other clients see, and then hands the receiver everything at once. Paced by what it
// took, it never holds more than 64, however seldom it runs; a client that stops taking altogether
// does not stop the port for good.
TEST(MidiOut, AServiceThatTakesLateNeverHoldsMoreThan64) {
  Fixture f;
  f.backend->nextRound();
  f.backend->takeOutstanding();
  f.open();
  std::atomic<bool> running{true};
  std::thread server([&] {
    for (int period = 0; running; ++period) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      f.backend->nextRound();
      if (period % 5 == 4) f.backend->takeOutstanding();  // runs in one period of five
    }
  });
  sendPanic(*f.out);
  const bool drained = f.out->flush(test::kAllSent);
  running = false;
  server.join();
  f.backend->takeOutstanding();

  ASSERT_TRUE(drained);
  expectPanicInOrder(f.backend->messages);
  std::size_t largest = 0, total = 0;
  for (std::size_t n : f.backend->takenBatches()) largest = std::max(largest, n), total += n;
  EXPECT_EQ(total, 2048u);
  EXPECT_LE(largest, 64u);

  // Rounds go by and nothing is taken any more: the rest still goes out, kPaceMessages at a time.
  Fixture stalled;
  stalled.backend->nextRound();
  stalled.backend->takeOutstanding();
  stalled.open();
  running = true;
  std::thread rounds([&] {
    while (running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stalled.backend->nextRound();
    }
  });
  sendPanic(*stalled.out);
  const bool stalledDrained = stalled.out->flush(test::kAllSent);
  running = false;
  rounds.join();
  EXPECT_TRUE(stalledDrained);
  EXPECT_EQ(stalled.backend->messages.size(), 2048u);
}

TEST(MidiOut, ClosingLetsTheQueueGoOutFirst) {
  // The backend dies with the port: what it saw is kept outside.
  struct Watch : test::RecordingMidiBackend {
    std::vector<std::size_t>* sentAtClose;
    void closePort() override { sentAtClose->push_back(messages.size()); }
  };
  std::vector<std::size_t> sentAtClose;
  auto watch = std::make_unique<Watch>();
  watch->sentAtClose = &sentAtClose;
  Watch* backend = watch.get();
  platform::LogCapture log;
  {
    platform::MidiOut out("ofxMidiOut Client", std::move(watch));
    ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));
    sendPanic(out);
    out.closePort();
    expectPanicInOrder(backend->messages);

    // The destructor closes the same way.
    ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));
    out.sendNoteOff(1, 60, 0);
  }
  EXPECT_EQ(sentAtClose, (std::vector<std::size_t>{2048, 2049}));
  EXPECT_TRUE(log.lines().empty());
}

// A service that stops taking messages (a stalled server) holds up the close for a bounded time; what
// could not go out is reported, once.
TEST(MidiOut, AQueueThatCannotDrainIsGivenUpAfterTheDrainLimitWithOneLine) {
  Fixture f;
  f.backend->nextRound();  // rounds that never advance
  f.open();
  platform::LogCapture log;
  sendPanic(*f.out);
  f.out->closePort();

  EXPECT_EQ(f.backend->messages.size(), static_cast<std::size_t>(platform::MidiOut::kPaceMessages));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "MidiOut: couldn't send 1984 messages: the port closed before they went out"});
}

TEST(MidiOut, MessagesBeyondTheQueueLimitAreDroppedWithOneLine) {
  auto gated = std::make_unique<GatedBackend>();
  GatedBackend* backend = gated.get();
  platform::MidiOut out("ofxMidiOut Client", std::move(gated));
  ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));
  platform::LogCapture log;

  out.sendNoteOn(1, 60, 100);
  backend->waitUntilEntered();  // the first is in the receiver's hands, the rest wait in the queue
  for (std::size_t i = 0; i < platform::MidiOut::kQueueLimit + 10; ++i) out.sendNoteOff(1, 60, 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "MidiOut: couldn't send message: more than 65536 messages are waiting to go out; later ones are "
            "dropped until there is room");

  // More than the sender can pass on within the drain limit.
  backend->open();
  out.closePort();
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1].rfind("MidiOut: couldn't send ", 0), 0u) << log.lines()[1];
  EXPECT_NE(log.lines()[1].find(" messages: the port closed before they went out"), std::string::npos);
}

TEST(MidiOut, ANewBackendClosesTheHeldPortAndTakesTheLaterSends) {
  struct Watch : test::RecordingMidiBackend {
    bool* sawClose;
    void closePort() override { *sawClose = true; }
  };
  bool sawClose = false;
  auto watch = std::make_unique<Watch>();
  watch->sawClose = &sawClose;
  platform::MidiOut out("ofxMidiOut Client", std::move(watch));
  ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));

  auto second = std::make_unique<test::RecordingMidiBackend>();
  test::RecordingMidiBackend* next = second.get();
  out.setBackend(std::move(second));
  EXPECT_TRUE(sawClose);
  EXPECT_FALSE(out.isOpen());
  out.sendNoteOn(1, 60, 100);  // no port: dropped
  ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));
  out.sendNoteOn(1, 61, 100);
  ASSERT_TRUE(out.flush(test::kAllSent));
  EXPECT_EQ(next->opened, std::vector<std::string>{"ofxMidiOut Client:Vireplex MIDI Out"});
  EXPECT_EQ(next->messages, (std::vector<Bytes>{{0x90, 61, 100}}));
}

namespace {

std::vector<std::string> linesWith(const platform::LogCapture& log, const std::string& fragment) {
  std::vector<std::string> found;
  for (const std::string& line : log.lines())
    if (line.find(fragment) != std::string::npos) found.push_back(line);
  return found;
}

}  // namespace

TEST(MidiOutConnect, JoinsMatchingInputsNowAndAsTheyAppearButNeverTheProgramsOwn) {
  platform::LogCapture log;
  Fixture f;
  f.open();
  f.backend->inputs = {"synth:in", "ofxMidiIn Client:Vireplex MIDI In", "Other:midi synth", "drums:in"};
  f.out->connectTo({"synth", "Vireplex"}, {"ofxMidiOut Client", "ofxMidiIn Client"});
  EXPECT_EQ(f.backend->connected, (std::vector<std::string>{"synth:in", "Other:midi synth"}));
  EXPECT_EQ(linesWith(log, "connected to").size(), 2u);
  // The program's own ports are no match: the pattern that found only them is said on its own.
  EXPECT_EQ(linesWith(log, "no MIDI input matches").size(), 1u);
  EXPECT_EQ(linesWith(log, "no MIDI input matches \"Vireplex\" yet").size(), 1u);

  // Only a port that appears makes it look again; one already joined is not joined twice.
  f.backend->inputs.push_back("late synth:in");
  f.out->service();
  EXPECT_EQ(f.backend->connected.size(), 2u);
  f.backend->appeared = 1;
  f.out->service();
  EXPECT_EQ(f.backend->connected,
            (std::vector<std::string>{"synth:in", "Other:midi synth", "late synth:in"}));
  EXPECT_EQ(linesWith(log, "connected to").size(), 3u);
  EXPECT_NE(linesWith(log, "connected to")[2].find("\"late synth:in\""), std::string::npos);
}

TEST(MidiOutConnect, NothingToJoinIsOneLineAndARefusalIsTriedAgainBeforeItIsReported) {
  platform::LogCapture log;
  Fixture f;
  f.open();
  f.backend->inputs = {"drums:in"};
  f.out->connectTo({"synth"}, {});
  EXPECT_TRUE(f.backend->connected.empty());
  ASSERT_EQ(linesWith(log, "no MIDI input matches \"synth\"").size(), 1u) << log.lines().size();

  // A client's port refuses for a moment before the client runs.
  f.backend->inputs.push_back("synth:in");
  f.backend->refuseConnects = 3;
  f.backend->appeared = 1;
  for (int frame = 0; frame < 4; ++frame) f.out->service();
  EXPECT_EQ(f.backend->connected, std::vector<std::string>{"synth:in"});
  EXPECT_TRUE(linesWith(log, "couldn't connect").empty());

  // One that keeps refusing is given up with one line.
  f.backend->inputs.push_back("synth2:in");
  f.backend->refuseConnects = 100000;
  f.backend->appeared = 2;
  for (int frame = 0; frame < 3 * platform::MidiOut::kConnectRetries; ++frame) f.out->service();
  EXPECT_EQ(linesWith(log, "couldn't connect").size(), 1u);
  EXPECT_EQ(f.backend->connected.size(), 1u);
}

// The server goes with the port and its connections: one line, nothing sent meanwhile, a quiet try
// every retry interval, and once the server is back the port opens with one line, joined again to
// the inputs that match, and sends again.
TEST(MidiOutConnect, APortLostWithItsServerComesBackJoinedAsBefore) {
  using std::chrono::milliseconds;
  platform::LogCapture log;
  Fixture f;
  f.open();
  f.backend->inputs = {"synth:in"};
  f.out->connectTo({"synth"}, {});
  ASSERT_EQ(f.backend->connected, std::vector<std::string>{"synth:in"});
  f.out->sendNoteOn(1, 60, 100);
  ASSERT_EQ(f.sent().size(), 1u);
  const std::size_t before = log.lines().size();

  f.backend->lostWith = "the JACK server has shut down";
  f.out->service();
  EXPECT_FALSE(f.out->isOpen());
  EXPECT_EQ(f.backend->closes, 1);
  ASSERT_EQ(log.lines().size(), before + 1);
  EXPECT_EQ(log.lines().back(),
            "MidiOut: MIDI port \"Vireplex MIDI Out\" lost: the JACK server has shut down");
  f.out->sendNoteOn(1, 61, 100);  // reaches nobody, and says nothing

  f.backend->lostWith.clear();
  f.backend->connected.clear();
  f.backend->refuseOpenWith = "no JACK server \"default\" is running";
  f.out->service();
  EXPECT_EQ(f.backend->openTries, 1) << "tried again before the interval";
  std::this_thread::sleep_for(platform::LostPort::kRetryInterval + milliseconds(50));
  f.out->service();
  f.out->service();
  EXPECT_EQ(f.backend->openTries, 2);
  EXPECT_FALSE(f.out->isOpen());
  EXPECT_EQ(log.lines().size(), before + 1) << "a refused try is quiet";

  f.backend->refuseOpenWith.clear();
  std::this_thread::sleep_for(platform::LostPort::kRetryInterval + milliseconds(50));
  f.out->service();
  ASSERT_TRUE(f.out->isOpen());
  EXPECT_EQ(f.out->portName(), "Vireplex MIDI Out");
  EXPECT_EQ(f.backend->connected, std::vector<std::string>{"synth:in"});
  ASSERT_EQ(log.lines().size(), before + 3) << log.lines().back();
  EXPECT_EQ(log.lines()[before + 1], "MidiOut: MIDI port \"Vireplex MIDI Out\" opened again");
  EXPECT_NE(log.lines()[before + 2].find("connected to \"synth:in\""), std::string::npos);
  f.out->sendNoteOn(1, 62, 100);
  EXPECT_EQ(f.sent(), (std::vector<Bytes>{{0x90, 60, 100}, {0x90, 62, 100}}));
}
