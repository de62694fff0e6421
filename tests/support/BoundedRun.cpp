/*
 * Runs a test body in a forked child and turns the way the child ended into an outcome. The child
 * caps its own address space, runs the body and sends one message through a pipe: its starting
 * page count, then "ok" or "failed: " and the reason. The parent polls for the child's end, kills
 * it past the limit, and only then reads the pipe. A child that dies early leaves the pipe empty,
 * which is how a missing report is recognised.
 */
#include "support/BoundedRun.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace test {
namespace {

// Pages as /proc/self/statm counts them: total address space and resident set.
bool memoryPages(unsigned long& size, unsigned long& resident) {
  std::ifstream statm("/proc/self/statm");
  return static_cast<bool>(statm >> size >> resident);
}

}  // namespace

std::string BoundedOutcome::summary() const {
  std::ostringstream out;
  // The deadline is asked about first, because finished is false in that case too.
  out << (timedOut   ? "killed at the deadline after "
          : finished ? "finished in "
                     : "ended by a signal after ")
      << seconds << " s, resident memory grew by at most " << peakGrowthMB << " MB";
  if (!failure.empty()) out << ": " << failure;
  return out.str();
}

BoundedOutcome runBounded(const std::function<std::string()>& body, std::chrono::milliseconds limit,
                          std::size_t memoryMB) {
  BoundedOutcome outcome;
  unsigned long size = 0, resident = 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  int report[2];
  if (!memoryPages(size, resident) || ::pipe(report) != 0) {
    outcome.failure = "could not prepare the bounded run";
    return outcome;
  }
  // Text still waiting in stdio buffers would be copied by the fork and could come out twice.
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    rlimit cap{};
    // The limit counts the whole address space, so what is already reserved is added: 50000 pages
    // of 4096 bytes and 100 MB give 204800000 + 104857600 = 309657600 bytes.
    cap.rlim_cur = cap.rlim_max = size * static_cast<unsigned long>(page) + (memoryMB << 20);
    ::setrlimit(RLIMIT_AS, &cap);
    // What the copy holds at its start: pages the parent shares are not counted in it until touched.
    unsigned long childSize = 0, childResident = 0;
    memoryPages(childSize, childResident);
    const std::string failure = body();
    const std::string message =
        std::to_string(childResident) + " " + (failure.empty() ? "ok" : "failed: " + failure);
    (void)!::write(report[1], message.data(), message.size());
    ::_exit(0);  // no destructors or leak check of the parent's objects in the copy
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    outcome.failure = "could not fork";
    return outcome;
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    // Does not block, so the deadline can be checked between polls; wait4 also delivers this
    // child's own resource usage.
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      outcome.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string message;
  char buffer[4096];
  // Reaches end of file because the parent closed its write end after the fork and the child has
  // ended.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(report[0]);
  // The child's own resident pages at its start, then its report.
  const std::size_t space = message.find(' ');
  // Without a report, resident keeps the parent's count from before the fork.
  if (space != std::string::npos) {
    resident = std::stoul(message.substr(0, space));
    message.erase(0, space + 1);
  }
  // Linux gives ru_maxrss in kilobytes and resident is in pages: a peak of 51200 KB less 2560
  // pages of 4096 bytes is 40 MB.
  outcome.peakGrowthMB =
      (static_cast<double>(usage.ru_maxrss) * 1024.0 - static_cast<double>(resident) * page) / (1 << 20);
  if (outcome.peakGrowthMB < 0) outcome.peakGrowthMB = 0;
  // A body that reports a failure has still finished; the reason goes into failure.
  outcome.finished = !outcome.timedOut && WIFEXITED(status) && !message.empty();
  if (message.rfind("failed: ", 0) == 0) {
    // Skips the 8 characters of "failed: ".
    outcome.failure = message.substr(8);
  } else if (!outcome.timedOut && !WIFEXITED(status)) {
    outcome.failure = "ended by signal " + std::to_string(WTERMSIG(status));
  } else if (!outcome.finished && !outcome.timedOut) {
    outcome.failure = "ended without a report";
  }
  return outcome;
}

}  // namespace test
