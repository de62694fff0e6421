#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/SpscRing.h"

namespace test {

// A JACK client of the test's own with one MIDI output, as a hardware controller's bridge would be:
// what the test sends goes out in the next period, in order.
// Threads: open, connect, send, waitSent and close are the test's; process() runs on JACK's thread
// and only takes from the ring.
class JackMidiSender {
 public:
  JackMidiSender() = default;
  ~JackMidiSender();
  JackMidiSender(const JackMidiSender&) = delete;
  JackMidiSender& operator=(const JackMidiSender&) = delete;

  // False when the server is not there.
  bool open(const std::string& server);
  bool connect(const std::string& destination);
  void close();
  // One message of at most three bytes; false when more than the ring holds are waiting.
  bool send(const std::vector<unsigned char>& bytes);
  // True once everything sent has gone out, within `limit`.
  bool waitSent(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Message {
    std::array<unsigned char, 3> bytes{};
    std::size_t size = 0;
  };
  static int process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  platform::SpscRing<Message> ring_{1024};
  std::uint64_t queued_ = 0;
  std::atomic<std::uint64_t> sent_{0};
};

}  // namespace test
