/*
 * Turns "HOST:PORT" text into a numeric IPv4 destination and sends OSC messages to it through
 * liblo. open() passes the text through splitHostAndPort and lookUp, then makes the liblo address
 * that send() uses until close() or the next open(). The first step to fail leaves its reason in
 * error_ and the object closed, so send() returns false.
 */
#include "platform/osc/OscOut.h"

#include <lo/lo.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>

namespace platform {

namespace {

// The host's first IPv4 address, as numbers: Debian's liblo sends over IPv4 only.
bool lookUp(const std::string& host, const std::string& port, std::string& numeric, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    error = "cannot find the host \"" + host + "\": " + ::gai_strerror(status);
    return false;
  }
  char text[NI_MAXHOST];
  // Reads the address inside the looked-up list, so the list is freed only afterwards.
  // NI_NUMERICHOST writes digits instead of doing a reverse name lookup.
  const int named =
      ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  ::freeaddrinfo(found);
  if (named != 0) {
    error = "cannot use the address of \"" + host + "\": " + ::gai_strerror(named);
    return false;
  }
  numeric = text;
  return true;
}

}  // namespace

bool splitHostAndPort(const std::string& text, std::string& host, std::string& port, std::string& error) {
  // The last colon splits: "::1:9000" gives host "::1" and port "9000", and the host is then
  // refused for its colons.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    error = "\"" + text + "\" has no port: give HOST:PORT";
    return false;
  }
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.find_first_of(":[]") != std::string::npos) {
    error = "\"" + text + "\": OSC goes out over IPv4; give a host name or an IPv4 address";
    return false;
  }
  if (host.empty()) {
    error = "\"" + text + "\" has no host: give HOST:PORT";
    return false;
  }
  // At most five digits reach std::stoi, so the largest, 99999, fits an int and the range check
  // refuses it; empty or non-digit text stops before the conversion, which would throw.
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
    error = "\"" + text + "\": the port must be a number from 1 to 65535";
    return false;
  }
  return true;
}

OscOut::OscOut() = default;

OscOut::~OscOut() {
  close();
}

bool OscOut::open(const std::string& hostAndPort) {
  close();
  error_.clear();
  std::string host, port, numeric;
  if (!splitHostAndPort(hostAndPort, host, port, error_)) return false;
  if (!lookUp(host, port, numeric, error_)) return false;
  lo_address address = lo_address_new_with_proto(LO_UDP, numeric.c_str(), port.c_str());
  if (!address) {
    error_ = "cannot send to " + numeric + " port " + port;
    return false;
  }
  address_ = address;
  destination_ = numeric + ":" + port;
  return true;
}

void OscOut::close() {
  if (address_) lo_address_free(static_cast<lo_address>(address_));
  // Nulling the pointer lets close() run again, as open() and the destructor both call it, without
  // a second free.
  address_ = nullptr;
  destination_.clear();
}

bool OscOut::send(const OscMessage& message) {
  if (!address_) return false;
  lo_message m = lo_message_new();
  if (!m) return false;
  for (const OscArgument& argument : message.arguments) {
    if (const auto* i = std::get_if<std::int32_t>(&argument)) {
      lo_message_add_int32(m, *i);
    } else if (const auto* f = std::get_if<float>(&argument)) {
      lo_message_add_float(m, *f);
    } else {
      // Only the string alternative is left here, so std::get cannot throw.
      lo_message_add_string(m, std::get<std::string>(argument).c_str());
    }
  }
  const int sent = lo_send_message(static_cast<lo_address>(address_), message.address.c_str(), m);
  lo_message_free(m);
  // liblo returns the byte count, or -1 on failure.
  return sent >= 0;
}

}  // namespace platform
