#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// One OSC message: an address pattern and its arguments, 32-bit ints, 32-bit floats or strings.
using OscArgument = std::variant<std::int32_t, float, std::string>;
struct OscMessage {
  std::string address;
  std::vector<OscArgument> arguments;
  bool operator==(const OscMessage& other) const {
    return address == other.address && arguments == other.arguments;
  }
  bool operator!=(const OscMessage& other) const { return !(*this == other); }
};

// "HOST:PORT" split and checked: a host name or IPv4 address (liblo sends over IPv4 only) and a port
// from 1 to 65535. False, with the reason in `error`, when it is not of that form.
bool splitHostAndPort(const std::string& text, std::string& host, std::string& port, std::string& error);

// OSC messages sent over UDP with liblo, each as one datagram. UDP cannot tell whether anyone listens:
// a message nobody receives is not an error.
class OscOut {
 public:
  OscOut();
  ~OscOut();
  OscOut(const OscOut&) = delete;
  OscOut& operator=(const OscOut&) = delete;

  // Checks "HOST:PORT" and looks the host up once, now, so that sending never waits on a name
  // server. False, with a one-line reason in error(), when the text is malformed or the host cannot be
  // found; nothing is sent then.
  bool open(const std::string& hostAndPort);
  void close();
  bool isOpen() const { return address_ != nullptr; }
  // The address messages go to, as numbers ("127.0.0.1:9000").
  const std::string& destination() const { return destination_; }
  const std::string& error() const { return error_; }

  // False when the message could not be handed to the network (it is then lost, not retried).
  bool send(const OscMessage& message);

 private:
  void* address_ = nullptr;  // lo_address
  std::string destination_;
  std::string error_;
};

}  // namespace platform
