#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace test {

// A program started by a test, its output (stdout and stderr) going to a file. Stopped when it
// goes out of scope: asked to end, then killed if it does not within a bounded wait.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Looks the program up on PATH; inherits the environment. False if it could not be started.
  bool start(const std::vector<std::string>& argv, const std::string& outputFile);
  bool running();
  // SIGTERM, up to `grace` for it to end, then SIGKILL. Returns the exit status as from waitpid.
  int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

struct RunResult {
  bool finished = false;  // false: it was killed when the deadline passed
  int exitCode = -1;
  std::string output;
};

// Runs a program to its end (bounded by `deadline`) and returns its output.
RunResult runProgram(const std::vector<std::string>& argv,
                     std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

bool programOnPath(const std::string& name);

std::string readFile(const std::string& path);

// Polls `condition` every 20 ms until it holds or `deadline` passes; returns its last result.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace test
