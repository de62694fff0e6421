/*
 * Drives a MidiIn through a fake backend that keeps the callback handed over at open and calls it
 * whenever a test feeds bytes, either on the test's own thread or on a second one. The tests take
 * the messages back with poll() and compare them with what was fed. A refused open or a lost port
 * is scripted by setting a string on the fake, which takes effect when the MidiIn next opens the
 * port or asks about its state. Captured log lines show how drops and port trouble are reported,
 * and the tests of intervals sleep in real time.
 */
#include "platform/midi/MidiIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"

namespace {

// A service that hands messages in from a thread of its own, as RtMidi's does.
class FeedingBackend final : public platform::MidiInBackend {
 public:
  bool openVirtualPort(const std::string& client, const std::string& port, Deliver deliver, void* context,
                       std::string& reason) override {
    // Counted ahead of the refusal check, so a refused try shows up too; the reconnect test needs
    // this because such tries leave no log line.
    ++tries;
    if (!refuseWith.empty()) {
      reason = refuseWith;
      return false;
    }
    opened = client + ":" + port;
    deliver_ = deliver;
    context_ = context;
    return true;
  }
  // With the callback gone, feed() does nothing and portLost() answers false, so a closed port
  // can't be reported as lost.
  void closePort() override { deliver_ = nullptr; }
  bool portLost(std::string& reason) const override {
    reason = lostWith;
    return deliver_ && !lostWith.empty();
  }
  // The callback runs on the calling thread. deliver_ and context_ have no lock, so a test opens
  // the port before it starts a feeding thread and joins that thread before the Port goes away.
  void feed(const std::vector<unsigned char>& bytes) {
    if (deliver_) deliver_(bytes.data(), bytes.size(), context_);
  }

  std::string refuseWith, opened, lostWith;
  int tries = 0;

 private:
  Deliver deliver_ = nullptr;
  void* context_ = nullptr;
};

struct Port {
  // Not owned: the backend belongs to the MidiIn. It is declared before in because members are
  // initialised in this order, and the pointer has to be read before the unique_ptr is moved from.
  FeedingBackend* service;
  platform::MidiIn in;
  Port() : Port(std::make_unique<FeedingBackend>()) {}
  explicit Port(std::unique_ptr<FeedingBackend> backend)
      : service(backend.get()), in("ofxMidiIn Client", std::move(backend)) {}
};

TEST(MidiIn, WhatTheServiceThreadSendsArrivesWholeAndInOrderAndLongMessagesAreLeftOut) {
  Port port;
  ASSERT_TRUE(port.in.openVirtualPort("Vireplex MIDI In"));
  EXPECT_EQ(port.service->opened, "ofxMidiIn Client:Vireplex MIDI In");

  constexpr int kMessages = 20000;
  std::atomic<int> taken{0};
  std::thread service([&] {
    for (int k = 0; k < kMessages; ++k) {
      // Never more than the ring holds ahead of the reader.
      while (k - taken.load() > 512) std::this_thread::yield();
      // Two hundred of these are mixed in, one before every hundredth message. If one got through,
      // every later index in got would shift and the checks below would fail.
      if (k % 100 == 0) port.service->feed({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
      // Both sides can be worked out from k alone. For k = 300 the bytes are 0xBC, 44, 2, read
      // back as channel 13, data1 44 and data2 2; odd k gives a two-byte message on channel 6.
      if (k % 2 == 0) {
        port.service->feed({static_cast<unsigned char>(0xB0 | (k % 16)), static_cast<unsigned char>(k % 128),
                            static_cast<unsigned char>((k / 128) % 128)});
      } else {
        port.service->feed({0xC5, static_cast<unsigned char>(k % 128)});
      }
    }
  });
  platform::LogCapture log;
  std::vector<platform::MidiMessage> got;
  while (static_cast<int>(got.size()) < kMessages) {
    platform::MidiMessage m;
    if (port.in.poll(m)) {
      got.push_back(m);
      // Publishes the reader's progress to the feeding thread, which waits while it is more than
      // 512 ahead; got itself is touched by this thread alone.
      taken.store(static_cast<int>(got.size()));
    }
  }
  service.join();
  platform::MidiMessage extra;
  EXPECT_FALSE(port.in.poll(extra));
  for (int k = 0; k < kMessages; ++k) {
    const platform::MidiMessage& m = got[static_cast<std::size_t>(k)];
    if (k % 2 == 0) {
      ASSERT_EQ(m.size, 3) << k;
      EXPECT_EQ(m.kind(), 0xB0);
      EXPECT_EQ(m.channel(), k % 16 + 1);
      EXPECT_EQ(m.data1(), k % 128);
      EXPECT_EQ(m.data2(), (k / 128) % 128);
    } else {
      ASSERT_EQ(m.size, 2) << k;
      EXPECT_EQ(m.kind(), 0xC0);
      EXPECT_EQ(m.channel(), 6);
      EXPECT_EQ(m.data1(), k % 128);
    }
  }
  EXPECT_TRUE(log.lines().empty());
}

// The owner's loop is woken for each message taken in; a message left out wakes nothing.
std::atomic<int> arrivals{0};

TEST(MidiIn, EachMessageTakenInSignalsItsArrival) {
  Port port;
  port.in.setArrivalSignal([] { arrivals.fetch_add(1); });
  ASSERT_TRUE(port.in.openVirtualPort("Vireplex MIDI In"));
  EXPECT_FALSE(port.in.waiting());
  std::thread service([&] {
    port.service->feed({0xB0, 7, 100});
    port.service->feed({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});  // left out
    port.service->feed({0x90, 60, 90});
  });
  // Joined before anything is checked, so the count is final and both kept messages are there to
  // poll.
  service.join();
  EXPECT_EQ(arrivals.load(), 2);
  platform::MidiMessage m;
  EXPECT_TRUE(port.in.waiting());
  EXPECT_TRUE(port.in.poll(m));
  EXPECT_TRUE(port.in.poll(m));
  EXPECT_FALSE(port.in.waiting());
}

TEST(MidiIn, AFullRingKeepsTheOldestAndSaysOnceHowManyWereDropped) {
  platform::LogCapture log;
  Port port;
  ASSERT_TRUE(port.in.openVirtualPort("Vireplex MIDI In"));
  // 76 more than the ring holds, with nothing polled in between, so exactly the last 76 find no
  // room.
  const std::size_t sent = platform::MidiIn::kRingMessages + 76;
  for (std::size_t k = 0; k < sent; ++k) port.service->feed({0x90, static_cast<unsigned char>(k % 128), 100});
  // Also the expected sequence number: data1 must run on from 0 without a gap, which shows that
  // the oldest messages were the ones kept.
  std::size_t got = 0;
  platform::MidiMessage m;
  while (port.in.poll(m)) EXPECT_EQ(m.data1(), static_cast<int>(got++ % 128));
  EXPECT_EQ(got, platform::MidiIn::kRingMessages);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("76 incoming messages dropped"), std::string::npos) << log.lines()[0];
  // The 76 are already reported, so polling the empty ring again must not repeat the line.
  port.in.poll(m);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(MidiIn, UnopenedItTakesNothingAndAFailedOpenIsOneLineNamingThePort) {
  platform::LogCapture log;
  Port port;
  EXPECT_FALSE(port.in.isOpen());
  EXPECT_TRUE(port.service->opened.empty());
  port.service->refuseWith = "no JACK server \"default\" is running";
  EXPECT_FALSE(port.in.openVirtualPort("Vireplex MIDI In"));
  EXPECT_FALSE(port.in.isOpen());
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0],
            "MidiIn: couldn't open virtual port \"Vireplex MIDI In\": no JACK server \"default\" is running");
}

}  // namespace

// A port whose server went away is closed with one line, tried again quietly every retry interval,
// and once the server is back takes messages again, with one line.
TEST(MidiIn, APortLostWithItsServerComesBackWhenTheServerDoes) {
  platform::LogCapture log;
  Port port;
  ASSERT_TRUE(port.in.openVirtualPort("Vireplex MIDI In"));
  port.service->lostWith = "the JACK server has shut down";
  // The fake can't announce a loss by itself; it comes out when service() has the backend asked.
  port.in.service();
  EXPECT_FALSE(port.in.isOpen());
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "MidiIn: MIDI port \"Vireplex MIDI In\" lost: the JACK server has shut down"});

  port.service->lostWith.clear();
  port.service->refuseWith = "no JACK server \"default\" is running";
  const int tries = port.service->tries;
  port.in.service();
  EXPECT_EQ(port.service->tries, tries) << "tried again before the interval";
  std::this_thread::sleep_for(platform::LostPort::kRetryInterval + std::chrono::milliseconds(50));
  // Two calls but one try: the refused first one starts a new interval, which the second falls
  // within.
  port.in.service();
  port.in.service();
  EXPECT_EQ(port.service->tries, tries + 1);
  EXPECT_FALSE(port.in.isOpen());
  EXPECT_EQ(log.lines().size(), 1u) << "a refused try is quiet";

  port.service->refuseWith.clear();
  std::this_thread::sleep_for(platform::LostPort::kRetryInterval + std::chrono::milliseconds(50));
  port.in.service();
  ASSERT_TRUE(port.in.isOpen());
  EXPECT_EQ(port.in.portName(), "Vireplex MIDI In");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1], "MidiIn: MIDI port \"Vireplex MIDI In\" opened again");
  port.service->feed({0x90, 60, 100});
  platform::MidiMessage m;
  ASSERT_TRUE(port.in.poll(m));
  EXPECT_EQ(m.data1(), 60);

  // Closed by its owner while lost, it is no longer looked for.
  port.service->lostWith = "the JACK server has shut down";
  port.in.service();
  port.in.closePort();
  port.service->lostWith.clear();
  std::this_thread::sleep_for(platform::LostPort::kRetryInterval + std::chrono::milliseconds(50));
  // Read just before service(), so a difference could come only from that call.
  const int closedTries = port.service->tries;
  port.in.service();
  EXPECT_EQ(port.service->tries, closedTries);
  EXPECT_FALSE(port.in.isOpen());
}

// A flood overflows the ring at every frame; its drops are one line a second with the count since
// the last line, not a line a frame.
TEST(MidiIn, AFloodsDropsAreReportedAtMostOnceASecondWithTheirCount) {
  platform::LogCapture log;
  Port port;
  ASSERT_TRUE(port.in.openVirtualPort("Vireplex MIDI In"));
  platform::MidiMessage m;
  // Fills the empty ring, overflows it by extra and drains it again, so each call drops exactly
  // extra messages and leaves the ring empty for the next.
  auto frame = [&](std::size_t extra) {
    for (std::size_t k = 0; k < platform::MidiIn::kRingMessages + extra; ++k) port.service->feed({0xC0, 3});
    while (port.in.poll(m)) {
    }
  };
  frame(10);
  // These 100 drops fall within a second of the first line, so they are only counted. After the
  // sleep, frame(1) adds one more and the second line says 20 * 5 + 1 = 101.
  for (int f = 0; f < 20; ++f) frame(5);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("10 incoming messages dropped"), std::string::npos) << log.lines()[0];
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  frame(1);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_NE(log.lines()[1].find("101 incoming messages dropped"), std::string::npos) << log.lines()[1];
}
