/*
 * Exercises OSC output from address text to the values a listener decodes. Address parsing is
 * checked alone first, then through open(), which must leave a closed sender and a one-line error
 * when it fails. The delivery tests send over loopback to a receiver in the same process, taking
 * the port number from it, so no fixed port is needed.
 */
#include "platform/osc/OscOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/OscReceiver.h"

namespace {

using namespace std::chrono_literals;
using platform::OscMessage;
using platform::OscOut;

TEST(OscOut, TheAddressIsHostColonPortAndAMistakeIsSaid) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
    const char* reason;  // in the error when not ok
  };
  // The port is judged as text as well as by value: "0009000" would read as 9000 and is still
  // refused. 1 and 65535 are the accepted ends, 0 and 65536 their refused neighbours. More than
  // one colon, bracketed or not, gets the IPv4 message instead of a port error.
  const Case cases[] = {
      {"localhost:9000", true, "localhost", "9000", ""},
      {"192.168.1.20:1", true, "192.168.1.20", "1", ""},
      {"studio.local:65535", true, "studio.local", "65535", ""},
      {"localhost", false, "", "", "has no port"},
      {":9000", false, "", "", "has no host"},
      {"localhost:", false, "", "", "port must be a number from 1 to 65535"},
      {"localhost:0", false, "", "", "port must be a number from 1 to 65535"},
      {"localhost:65536", false, "", "", "port must be a number from 1 to 65535"},
      {"localhost:90a", false, "", "", "port must be a number from 1 to 65535"},
      {"localhost:-5", false, "", "", "port must be a number from 1 to 65535"},
      {"localhost:0009000", false, "", "", "port must be a number from 1 to 65535"},
      {"[::1]:9000", false, "", "", "over IPv4"},
      {"::1:9000", false, "", "", "over IPv4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host, port, error;
    EXPECT_EQ(platform::splitHostAndPort(c.text, host, port, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_NE(error.find(c.text), std::string::npos) << "the error quotes what was given: " << error;
    }
  }
}

TEST(OscOut, AHostThatCannotBeFoundOrAMalformedAddressOpensNothing) {
  // One text for each way to fail: a name under the reserved .invalid domain, which never
  // resolves, a missing port, and a port out of range.
  for (const char* text : {"no-such-host.invalid:9000", "localhost", "localhost:99999"}) {
    SCOPED_TRACE(text);
    OscOut out;
    EXPECT_FALSE(out.open(text));
    EXPECT_FALSE(out.isOpen());
    EXPECT_FALSE(out.error().empty());
    EXPECT_EQ(out.error().find('\n'), std::string::npos) << "one line";
    EXPECT_FALSE(out.send({"/x", {1}}));
  }
  OscOut out;
  out.open("no-such-host.invalid:9000");
  EXPECT_NE(out.error().find("cannot find the host \"no-such-host.invalid\""), std::string::npos)
      << out.error();
}

// What a real receiver decodes: every kind of argument, in order, each message once.
TEST(OscOut, AReceiverGetsEachMessageWithItsTypesAndValues) {
  test::OscReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  OscOut out;
  ASSERT_TRUE(out.open("localhost:" + std::to_string(receiver.port()))) << out.error();
  EXPECT_EQ(out.destination(), "127.0.0.1:" + std::to_string(receiver.port()));

  // The explicit int32 values pin the argument type as well as the number, with -1 and the largest
  // int32 testing sign and width. Floats travel as 32 bits, so exact equality holds.
  const std::vector<OscMessage> sent = {
      {"/vireplex/hsb", {212.5f, 40.25f, 97.0f}},
      {"/vireplex/colour", {std::int32_t{13}, std::string("14.wav")}},
      {"/vireplex/frequency", {5.6e14f, 31.8f}},
      {"/vireplex/note", {std::int32_t{-1}, std::int32_t{2147483647}}},
      {"/empty", {}},
  };
  for (const OscMessage& m : sent) EXPECT_TRUE(out.send(m));
  EXPECT_EQ(receiver.waitFor(sent.size(), 30s), sent);
  EXPECT_EQ(receiver.types(), (std::vector<std::string>{"fff", "is", "ff", "ii", ""}));
}

TEST(OscOut, SendingToAPortNobodyListensOnIsNotAnError) {
  // UDP cannot tell: the message is handed to the network and lost there.
  OscOut out;
  // The receiver lives only in the inner block, so its port is closed again before the first send.
  int port = 0;
  {
    test::OscReceiver gone;
    port = gone.port();
  }
  ASSERT_TRUE(out.open("127.0.0.1:" + std::to_string(port)));
  // On one machine a refused datagram can surface as an error on a later send over a connected
  // socket, so a single send would not prove the point.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(out.send({"/vireplex/wavelength", {520.0f}}));
}

}  // namespace
