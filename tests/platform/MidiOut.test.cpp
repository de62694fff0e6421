/*
 * Drives a MidiOut through a backend that records what it is given, so the tests can read the
 * exact bytes sent, the ports opened and the closes. The MidiOut owns that backend; a test keeps a
 * plain pointer taken before the handover and looks through it after the calls. Sends need an open
 * port, then go to the backend's message list, or to an error line when refused. Where a
 * LogCapture is created decides which steps its line count covers.
 */
#include "platform/MidiOut.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "support/RecordingMidiBackend.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Send = std::function<void(platform::MidiOut&)>;

// The raw pointer is for looking in only: out owns the backend, so backend is valid just as long
// as out holds it.
struct Fixture {
  test::RecordingMidiBackend* backend;
  std::unique_ptr<platform::MidiOut> out;

  Fixture() {
    auto recording = std::make_unique<test::RecordingMidiBackend>();
    backend = recording.get();
    out = std::make_unique<platform::MidiOut>("ofxMidiOut Client", std::move(recording));
  }
  // The fatal assertion needs a function returning void, which a constructor isn't, so opening is
  // a step of its own. On failure it leaves open() only, and the test goes on.
  void open() { ASSERT_TRUE(out->openVirtualPort("Vireplex MIDI Out")); }
};

struct WireCase {
  const char* name;
  Send send;
  Bytes expected;
};

TEST(MidiOut, SendsTheWireBytesOfEachMessageKind) {
  // A bend is split into two seven-bit halves, low one first: 7898 = 61 * 128 + 90 goes out as
  // 0x5A, 0x3D, and the centre 8192 = 64 * 128 as 0x00, 0x40. Channels count from 1, so channel 3
  // gives status 0x82.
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
    // A new pair for each case, so the count of one message below can't include an earlier send.
    Fixture f;
    f.open();
    platform::LogCapture log;
    c.send(*f.out);
    ASSERT_EQ(f.backend->messages.size(), 1u);
    EXPECT_EQ(f.backend->messages[0], c.expected);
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
  ASSERT_EQ(f.backend->messages.size(), 64u);
  // Same order as the four sends above, as the index is worked back to its call: message 37 has
  // channel 37 / 4 + 1 = 10 and kind 37 % 4 = 1, so its status must be 0x80 + 9 = 0x89.
  const unsigned char kinds[] = {0x90, 0x80, 0xB0, 0xE0};
  for (int i = 0; i < 64; ++i) {
    const int channel = i / 4 + 1;
    EXPECT_EQ(f.backend->messages[i][0], kinds[i % 4] + channel - 1) << "message " << i;
  }
}

TEST(MidiOut, OutOfRangeValuesAreClampedSoNoDataByteReaches128) {
  // Out-of-range arguments still give a message, with the nearest legal value: channel 17 becomes
  // 16 and gives 0x9F, note -1 becomes 0. Masking would not do: 128 & 0x7F is 0, not the 0x7F
  // expected here.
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
    ASSERT_EQ(f.backend->messages.size(), 1u);
    EXPECT_EQ(f.backend->messages[0], c.expected);
  }

  Fixture f;
  f.open();
  // Steps of 7 run from below zero to past 16383, so notes, controllers, values and bends meet
  // both of their limits. These calls also put out-of-range numbers in two arguments at once.
  for (int v = -300; v <= 20000; v += 7) {
    f.out->sendNoteOn(1, v, v);
    f.out->sendControlChange(1, v, v);
    f.out->sendPitchBend(1, v);
  }
  for (const auto& m : f.backend->messages) {
    EXPECT_GE(m[0], 0x80);
    EXPECT_LT(m[1], 0x80);
    EXPECT_LT(m[2], 0x80);
  }
}

TEST(MidiOut, MalformedRawMessagesAreRefusedWithOneLineEach) {
  // Raw bytes are refused whole rather than clamped like the typed sends: 0x80 as a controller
  // value isn't turned into 0x7F.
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
    EXPECT_TRUE(f.backend->messages.empty());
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

  // Having no port has two forms: never opened, and opened then closed. One capture stands over
  // both, so the final check covers twelve sends.
  Fixture never;
  platform::LogCapture log;
  sendAll(*never.out);
  EXPECT_FALSE(never.out->isOpen());

  Fixture closed;
  closed.open();
  closed.out->closePort();
  EXPECT_FALSE(closed.out->isOpen());
  sendAll(*closed.out);

  EXPECT_TRUE(never.backend->messages.empty());
  EXPECT_TRUE(closed.backend->messages.empty());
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
  EXPECT_TRUE(f.backend->messages.empty());
}

TEST(MidiOut, OpeningClosesTheHeldPortFirstAndTheDestructorClosesTheLast) {
  Fixture f;
  f.open();
  EXPECT_TRUE(f.out->isOpen());
  EXPECT_EQ(f.out->portName(), "Vireplex MIDI Out");
  ASSERT_TRUE(f.out->openVirtualPort("Second"));
  EXPECT_EQ(f.backend->opened,
            (std::vector<std::string>{"ofxMidiOut Client:Vireplex MIDI Out", "ofxMidiOut Client:Second"}));
  // One close for two opens: the second open gives up the first port. portOpen being true shows
  // the close came before that open and not after.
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
  EXPECT_EQ(log.errors(), std::vector<std::string>{"MidiOut: couldn't send message: queue full"});
}

}  // namespace

TEST(MidiOut, ANewBackendClosesTheHeldPortAndTakesTheLaterSends) {
  struct Watch : test::RecordingMidiBackend {
    bool* sawClose;
    void closePort() override { *sawClose = true; }
  };
  // Declared before out, so it is destroyed after it and a closePort() call during teardown still
  // has a valid target.
  bool sawClose = false;
  auto watch = std::make_unique<Watch>();
  watch->sawClose = &sawClose;
  platform::MidiOut out("ofxMidiOut Client", std::move(watch));
  ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));

  auto second = std::make_unique<test::RecordingMidiBackend>();
  test::RecordingMidiBackend* next = second.get();
  out.setBackend(std::move(second));
  EXPECT_TRUE(sawClose);
  // The port isn't carried over: after the swap the caller has to open one again before sends get
  // through.
  EXPECT_FALSE(out.isOpen());
  out.sendNoteOn(1, 60, 100);  // no port: dropped
  ASSERT_TRUE(out.openVirtualPort("Vireplex MIDI Out"));
  out.sendNoteOn(1, 61, 100);
  EXPECT_EQ(next->opened, std::vector<std::string>{"ofxMidiOut Client:Vireplex MIDI Out"});
  // Only note 61 arrives, so note 60 was dropped for good and not held back until the port opened.
  EXPECT_EQ(next->messages, (std::vector<Bytes>{{0x90, 61, 100}}));
}
