#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/osc/OscOut.h"

namespace test {

// A real OSC receiver: a liblo server on a free UDP port of this machine, which keeps every message
// it receives with its arguments as liblo decoded them.
class OscReceiver {
 public:
  OscReceiver();
  ~OscReceiver();
  OscReceiver(const OscReceiver&) = delete;
  OscReceiver& operator=(const OscReceiver&) = delete;

  bool ok() const { return server_ != nullptr; }
  int port() const;
  // "127.0.0.1:PORT"
  std::string target() const;

  // Receives until `count` messages in all have come or `deadline` passes; returns all received.
  const std::vector<platform::OscMessage>& waitFor(std::size_t count, std::chrono::milliseconds deadline);
  // Receives until a message at `address` has come (true) or `deadline` passes.
  bool waitForAddress(const std::string& address, std::chrono::milliseconds deadline);
  // Receives what has arrived so far, without waiting.
  const std::vector<platform::OscMessage>& received();
  // The argument types of each message received, in liblo's letters ("fff", "is"...).
  const std::vector<std::string>& types() const { return types_; }

  // The messages received at `address`, in order.
  std::vector<platform::OscMessage> at(const std::string& address) const;

  // Called by the server for each message.
  void store(platform::OscMessage message, const std::string& types);

 private:
  void* server_ = nullptr;  // lo_server
  std::vector<platform::OscMessage> messages_;
  std::vector<std::string> types_;
};

}  // namespace test
