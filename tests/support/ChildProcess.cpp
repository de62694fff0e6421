#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
  static int counter = 0;
  return "/tmp/vireplex-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".out";
}

}  // namespace

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& outputFile) {
  if (pid_ > 0 || argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) {
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    return false;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(out);
    close(in);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Ends with the test even if the test is killed: a JACK server left behind keeps one of the
    // machine's few server slots.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execvp(args[0], args.data());
    const char failed = 1;
    (void)!write(ready[1], &failed, 1);
    _exit(127);
  }
  close(out);
  close(in);
  close(ready[1]);
  char failed = 0;
  const bool execFailed = pid > 0 && read(ready[0], &failed, 1) == 1;
  close(ready[0]);
  if (pid < 0) return false;
  pid_ = pid;
  if (execFailed) {
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return false;
  }
  return true;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (!running()) return status_;
  kill(pid_, SIGTERM);
  const bool ended = waitFor([this] { return !running(); }, grace);
  if (!ended) {
    kill(pid_, SIGKILL);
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
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test
