/*
 * Starts programs for the tests, sends their output to a file and collects their exit status. A
 * child is reaped in running() or, after a kill, in stop(); both then set pid_ to -1 and leave the
 * result in status_. runProgram puts the pieces together: start, poll until the end or the
 * deadline, stop to get the status, then read and delete the output file.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace test {

namespace {

std::string temporaryOutputPath() {
  // The process id keeps test programs running side by side apart, the counter the calls within
  // one.
  static int counter = 0;
  return "/tmp/vireplex-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".out";
}

}  // namespace

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& outputFile) {
  // A program that has ended still counts as started until running() or stop() has reaped it.
  if (pid_ > 0 || argv.empty()) return false;
  const std::string& program = argv[0];
  // Checked beforehand because the program spawned is setpriv: its start succeeds even when the
  // program it is to run does not exist.
  if (program.find('/') != std::string::npos ? access(program.c_str(), X_OK) != 0 : !programOnPath(program))
    return false;
  // Spawned, not forked: a fork copies this large sanitized process's page tables and turns every
  // page it writes next into a copy, which stalls the test's real-time JACK recorder for a period
  // or more. setpriv ends the program with the test, even a killed one: a JACK server left behind
  // keeps one of the machine's few server slots.
  std::vector<std::string> command = {"setpriv", "--pdeathsig", "SIGTERM", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  // The pointers refer to the strings in command, which must stay unchanged until the spawn.
  for (const auto& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Close-on-exec drops these descriptors in the child, while the copies made by dup2 stay open as
  // its standard streams.
  const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool started = false;
  if (out >= 0 && in >= 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    pid_t pid = -1;
    started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // setpriv replaces itself with the program, so this is the program's own id and signals reach
    // it.
    if (started) pid_ = pid;
  }
  if (out >= 0) close(out);
  if (in >= 0) close(in);
  return started;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    // Once reaped, the id may be given to another process, so it must not be signalled again.
    pid_ = -1;
    return false;
  }
  return true;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
  // Returns the stored status for a program that has already ended, and 0 when none was started.
  if (!running()) return status_;
  kill(pid_, SIGTERM);
  const bool ended = waitFor([this] { return !running(); }, grace);
  if (!ended) {
    kill(pid_, SIGKILL);
    // May block, since SIGKILL cannot be caught or ignored.
    waitpid(pid_, &status_, 0);
    pid_ = -1;
  }
  return status_;
}

RunResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  RunResult result;
  const std::string out = temporaryOutputPath();
  ChildProcess child;
  if (!child.start(argv, out)) return result;
  result.finished = waitFor([&child] { return !child.running(); }, deadline);
  const int status = child.stop(std::chrono::milliseconds(500));
  // The exit code stays -1 after a missed deadline or an end by signal.
  if (result.finished && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.output = readFile(out);
  std::remove(out.c_str());
  return result;
}

bool programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty PATH entries are skipped, not taken as the current folder.
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test
