#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace test {

// A private JACK server with the dummy driver (no sound hardware), named uniquely so it never meets
// another test's or the machine's own. Clients reach it with JACK_DEFAULT_SERVER=name(); this
// process's own environment is left alone. Stopped, with the files it leaves, when it goes.
class JackServer {
 public:
  JackServer() = default;
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // False, with the server's output in log(), when it did not come up within a few seconds. The
  // server runs at real-time priority where the system allows it, so its clients' threads do too; a
  // test whose subject is not latency takes a long period, which a loaded machine seldom misses.
  bool start(unsigned periodFrames = 256);
  void stop();
  // Ends the server abruptly (SIGKILL, as a crash would) and leaves it down; restart() brings it
  // back under the same name and period, as a user starting it again would, at the rate it had or at
  // the one given.
  void kill();
  bool restart(unsigned rate = 0);
  // Changes the period of the running server (jack_bufsize).
  bool setPeriod(unsigned frames) const;
  const std::string& name() const { return name_; }
  std::string log() const;

  // Runs a JACK command-line client (jack_lsp, jack_connect...) against this server.
  RunResult client(const std::vector<std::string>& argv) const;
  bool portListed(const std::string& port) const;

 private:
  bool launch();

  std::string name_;
  std::string logFile_;
  unsigned periodFrames_ = 256;
  unsigned rate_ = 48000;
  bool cameUp_ = false;
  ChildProcess jackd_;
};

// The command of a jack_midi_dump receiver whose output can be read while it runs. It keeps at most
// 127 events between two looks of its reader; a loaded machine would hold that reader up for periods
// on end, so it runs at the lowest real-time priority where the system allows, as a synthesiser's
// MIDI thread would. With -a every event is stamped with its frame counted from the receiver's
// start: the events of one period share a stamp.
std::vector<std::string> midiDumpCommand();

}  // namespace test
