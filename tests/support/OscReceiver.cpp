/*
 * Receives OSC messages over UDP through liblo and keeps them in arrival order for tests to
 * examine. No thread is started here: liblo calls collect from inside lo_server_recv_noblock, so
 * network messages come in only while received, waitFor or waitForAddress runs, and at() and
 * types() show just what those have taken in. collect passes each message to store, which appends
 * to messages_ and types_ together, so one index fits both. Without a server the port is 0 and the
 * waits return at once.
 */
#include "support/OscReceiver.h"

#include <lo/lo.h>

#include <cstdint>
#include <cstring>

namespace test {

namespace {

void ignoreError(int, const char*, const char*) {}

int collect(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
  platform::OscMessage message{path, {}};
  // liblo hands out arguments at 4-byte offsets inside the packet, short of its union's alignment:
  // read them as bytes.
  for (int i = 0; i < argc; ++i) {
    const void* at = argv[i];
    switch (types[i]) {
      case 'i': {
        std::int32_t value;
        std::memcpy(&value, at, sizeof value);
        message.arguments.emplace_back(value);
        break;
      }
      case 'f': {
        float value;
        std::memcpy(&value, at, sizeof value);
        message.arguments.emplace_back(value);
        break;
      }
      case 's':
        message.arguments.emplace_back(std::string(static_cast<const char*>(at)));
        break;
      default:
        // An argument of another type is kept as a marker, such as "?d" for a double, so argument
        // positions still match the type letters.
        message.arguments.emplace_back(std::string("?") + types[i]);
        break;
    }
  }
  auto* receiver = static_cast<OscReceiver*>(self);
  receiver->store(std::move(message), types);
  // Zero tells liblo that the message is handled and no further method need be tried.
  return 0;
}

}  // namespace

OscReceiver::OscReceiver() {
  lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, ignoreError);
  if (!server) return;
  // The null path and type string match every message. The server keeps `this`, so the receiver
  // must stay at its address while the server lives.
  lo_server_add_method(server, nullptr, nullptr, collect, this);
  server_ = server;
}

OscReceiver::~OscReceiver() {
  if (server_) lo_server_free(static_cast<lo_server>(server_));
}

int OscReceiver::port() const {
  return server_ ? lo_server_get_port(static_cast<lo_server>(server_)) : 0;
}

std::string OscReceiver::target() const {
  return "127.0.0.1:" + std::to_string(port());
}

void OscReceiver::store(platform::OscMessage message, const std::string& types) {
  messages_.push_back(std::move(message));
  types_.push_back(types);
}

const std::vector<platform::OscMessage>& OscReceiver::received() {
  if (server_) {
    // A timeout of 0 does not wait, and a positive result means a packet was read, so this loops
    // until the queue is empty.
    while (lo_server_recv_noblock(static_cast<lo_server>(server_), 0) > 0) {
    }
  }
  return messages_;
}

const std::vector<platform::OscMessage>& OscReceiver::waitFor(std::size_t count,
                                                              std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // `count` includes messages from before the call: with 3 already held, waitFor(5, ...) waits for
  // two more.
  while (server_ && messages_.size() < count && std::chrono::steady_clock::now() < end) {
    // Waiting in slices of at most 20 ms lets the loop notice the deadline soon after it passes.
    lo_server_recv_noblock(static_cast<lo_server>(server_), 20);
  }
  // This last drain can return more than `count` messages; after a timeout there may be fewer.
  return received();
}

bool OscReceiver::waitForAddress(const std::string& address, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // Starting at 0 lets a message received before this call count as well; keeping the index
  // between passes means each message is compared once.
  std::size_t looked = 0;
  while (server_) {
    received();
    for (; looked < messages_.size(); ++looked) {
      if (messages_[looked].address == address) return true;
    }
    // The deadline is checked after the scan, so even a zero deadline finds a message that has
    // already arrived.
    if (std::chrono::steady_clock::now() >= end) return false;
    lo_server_recv_noblock(static_cast<lo_server>(server_), 20);
  }
  return false;
}

std::vector<platform::OscMessage> OscReceiver::at(const std::string& address) const {
  std::vector<platform::OscMessage> found;
  for (const platform::OscMessage& m : messages_) {
    if (m.address == address) found.push_back(m);
  }
  return found;
}

}  // namespace test
