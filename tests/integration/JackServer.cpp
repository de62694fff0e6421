/*
 * Runs jackd as a child process and talks to it through JACK's command-line tools. start() picks
 * the name and log path, and launch() builds the command from stored fields, so restart() can
 * bring the same server back after kill(). stop() forgets the name, so only start() may follow it.
 */
#include "tests/integration/JackServer.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace test {
using namespace std::chrono_literals;

namespace {
bool realTimeAllowed() {
  static const bool allowed = runProgram({"chrt", "-f", "1", "true"}).exitCode == 0;
  return allowed;
}
}  // namespace

JackServer::~JackServer() {
  stop();
}

bool JackServer::start(unsigned periodFrames) {
  static int counter = 0;
  // The pid separates test processes and the counter the servers within one: process 4711's second
  // is vireplex-e2e-4711-2.
  name_ = "vireplex-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  logFile_ = "/tmp/" + name_ + ".jackd.log";
  periodFrames_ = periodFrames;
  rate_ = 48000;
  return launch();
}

bool JackServer::launch() {
  // Before -d, -R and -r turn real-time scheduling on or off; after it, -r is the dummy driver's
  // sample rate.
  std::vector<std::string> argv = {"jackd", "-n", name_, realTimeAllowed() ? "-R" : "-r"};
  for (const char* word : {"-d", "dummy", "-r"}) argv.push_back(word);
  argv.push_back(std::to_string(rate_));
  argv.push_back("-p");
  argv.push_back(std::to_string(periodFrames_));
  // A running process may not accept clients yet, so only an answer to jack_lsp counts as up.
  cameUp_ = jackd_.start(argv, logFile_) &&
            waitFor([this] { return jackd_.running() && client({"jack_lsp"}).exitCode == 0; }, 60s);
  return cameUp_;
}

void JackServer::kill() {
  if (jackd_.running()) ::kill(jackd_.pid(), SIGKILL);
  jackd_.stop(0ms);
}

// A given rate is stored: after restart(44100), a plain restart() stays at 44100.
bool JackServer::restart(unsigned rate) {
  jackd_.stop();
  if (rate != 0) rate_ = rate;
  return launch();
}

bool JackServer::setPeriod(unsigned frames) const {
  return client({"jack_bufsize", std::to_string(frames)}).exitCode == 0;
}

void JackServer::stop() {
  if (name_.empty()) return;
  jackd_.stop();
  // The server names the client behind each xrun; VIREPLEX_KEEP_JACK_LOG keeps that for a look.
  if (!std::getenv("VIREPLEX_KEEP_JACK_LOG")) std::remove(logFile_.c_str());
  // A server that stops while clients are attached leaves their semaphore files behind.
  if (DIR* dir = opendir("/dev/shm")) {
    // The closing underscore keeps server ...-1 from matching the files of ...-12.
    const std::string mark = "_" + name_ + "_";
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      const std::string n = entry->d_name;
      if (n.rfind("jack_sem.", 0) == 0 && n.find(mark) != std::string::npos) names.push_back(n);
    }
    closedir(dir);
    for (const auto& n : names) std::remove(("/dev/shm/" + n).c_str());
  }
  // Cleared last, as the mark above needs it; a second stop(), such as the destructor's, then
  // returns at once.
  name_.clear();
}

std::string JackServer::log() const {
  std::string text = readFile(logFile_);
  // A JACK client killed by hand can leave the shared registry behind; every server then hangs.
  if (!cameUp_)
    text +=
        "\n(if no jackd runs on this machine, a stale JACK registry may be the cause: "
        "remove /dev/shm/jack* and the semaphore with key 0x282929 (ipcrm -S 0x282929))\n";
  return text;
}

// JACK_NO_START_SERVER makes a tool fail when the server is down instead of starting one, which
// launch() relies on while polling.
RunResult JackServer::client(const std::vector<std::string>& argv) const {
  std::vector<std::string> withServer = {"env", "JACK_DEFAULT_SERVER=" + name_, "JACK_NO_START_SERVER=1"};
  withServer.insert(withServer.end(), argv.begin(), argv.end());
  return runProgram(withServer, 30s);
}

// The newline keeps "out_1" from matching "out_10".
bool JackServer::portListed(const std::string& port) const {
  const RunResult lsp = client({"jack_lsp"});
  return lsp.exitCode == 0 && lsp.output.find(port + "\n") != std::string::npos;
}

std::vector<std::string> midiDumpCommand() {
  // stdbuf: it writes through stdio, and line buffering lets us read it while it runs.
  std::vector<std::string> command = {"stdbuf", "-oL", "jack_midi_dump", "-a"};
  // Goes in front, so that stdbuf and the dump it starts inherit the priority.
  if (realTimeAllowed()) command.insert(command.begin(), {"chrt", "-f", "1"});
  return command;
}

}  // namespace test
