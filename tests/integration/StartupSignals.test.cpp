// A close signal while the real program starts: during the window's opening and the setup it ends
// the program at once and nothing is written (setup may not have read whole what exit saves); in
// the loading phase it closes the program the normal way, saving the presets it loaded. Either way
// it ends within a second.
//
// A moment inside setup cannot be hit from outside by timing, so those signals come from strace,
// which delivers them as the program makes a given system call: the display's connection, the
// opening of its icon, of its painting or of its sounds folder (the last after the presets were
// read). strace's log gives the times of the signal and of the end. In the loading phase (the
// window shows its splash from before setup, so a frame on screen says nothing) the test sends the
// signal itself once strace's log shows the first sound opened, which the phase's first frame asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/XmlSettings.h"
#include "src/panel/PresetsFile.h"
#include "support/ChildProcess.h"
#include "tests/integration/InstalledCopy.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;  // strace's times are the wall clock's

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitized program takes several times as long over its close.
constexpr double kEndsWithinSeconds = 3.0;
#else
constexpr double kEndsWithinSeconds = 1.0;
#endif

constexpr int kPresets = 8;

std::string presetsText() {
  PresetTable table(kPresets, std::vector<int>(kPresets, 0));
  for (int p = 0; p < kPresets; ++p) table[p][p] = table[p][(p + 5) % kPresets] = 1;
  platform::XmlSettings xml;
  writePresets(xml, table, kPresets);
  // A comment the program's own save does not write: a rewritten file shows.
  return "<!-- as the player left it -->\n" + xml.toString();
}

double epochSeconds(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// A started program and how it ended. The test's own children stay its own to wait for: a SIGCHLD
// that is ignored would have the kernel reap them, and waitpid would fail.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const std::string& output) {
    ::signal(SIGCHLD, SIG_DFL);
    // Ended with the test, however it ends.
    std::vector<std::string> command = {"setpriv", "--pdeathsig", "SIGKILL", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The close signals as a terminal leaves them, whatever the test runner ignores or blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, closeSignals;
    sigemptyset(&none);
    sigemptyset(&closeSignals);
    for (int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&closeSignals, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &closeSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~Started() { endWithin(5s); }

  pid_t pid() const { return pid_; }
  bool running() {
    poll();
    return pid_ > 0 && !ended_;
  }
  // Waits (polling, never blocking) up to `limit`; killed past it. True when it ended by itself.
  bool endWithin(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return false;
    if (test::waitFor([this] { return !running(); }, limit)) return ended_;
    ::kill(pid_, SIGKILL);
    test::waitFor([this] { return !running(); }, 10s);
    return false;
  }
  bool ended() const { return ended_; }
  int status() const { return status_; }
  Clock::time_point endedAt() const { return endedAt_; }
  // Why waiting failed, when it did.
  const std::string& waitError() const { return waitError_; }

 private:
  void poll() {
    if (pid_ <= 0 || ended_ || !waitError_.empty()) return;
    const pid_t got = ::waitpid(pid_, &status_, WNOHANG);
    if (got == pid_) {
      ended_ = true;
      endedAt_ = Clock::now();
    } else if (got < 0) {
      waitError_ = std::string("waitpid failed: ") + std::strerror(errno);
    }
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  Clock::time_point endedAt_;
  std::string waitError_;
};

enum class Moment {
  DisplayOpens,   // glfwInit's connection to the X server
  WindowIconSet,  // the window is made; setup has not begun
  PaintingLoads,  // setup, before the presets are read
  SoundsListed,   // setup, after the presets were read
  LoadingPhase,   // the first sound is opened: the ten-second loading phase runs
};

struct Case {
  const char* name;
  Moment moment;
  int signal;
};

// "SIGTERM" for strace's inject option.
std::string signalName(int signal) {
  return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
}

// The time of strace's first line that holds `fragment`; 0 when none does.
double traceTime(const std::string& trace, const std::string& fragment) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(fragment) == std::string::npos) continue;
    std::istringstream fields(line);
    long pid = 0;
    double seconds = 0;
    if (fields >> pid >> seconds) return seconds;
  }
  return 0.0;
}

class StartupSignals : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    copy_.writeData("presets.xml", presetsText());
  }

  test::InstalledCopy copy_;
};

TEST_P(StartupSignals, EndTheProgramWithinASecondWritingOnlyWhatWasLoaded) {
  const Case& c = GetParam();
  const std::vector<std::string> before = copy_.dataEntries();
  std::vector<std::string> argv =
      test::programEnvironment("", {"PULSE_SERVER=unix:/nonexistent/vireplex-no-pulse",
                                    "PIPEWIRE_REMOTE=/nonexistent/vireplex-no-pipewire"});
  const std::string trace = copy_.root() + "/trace.txt";
  const std::string output = copy_.root() + "/output.txt";
  const bool inSetup = c.moment != Moment::LoadingPhase;
  {
    const std::string inject = ":signal=" + signalName(c.signal) + ":when=1";
    std::vector<std::string> strace = {"strace", "-f", "-qq", "-ttt", "-o", trace};
    if (c.moment == Moment::LoadingPhase) {
      strace.insert(strace.end(), {"-P", copy_.data("audio/1.wav"), "-e", "trace=openat"});
    } else if (c.moment == Moment::DisplayOpens) {
      strace.insert(strace.end(), {"-e", "trace=connect", "-e", "inject=connect" + inject});
    } else {
      const std::string file = c.moment == Moment::WindowIconSet   ? copy_.data("vireplex-icon.png")
                               : c.moment == Moment::PaintingLoads ? copy_.data("Lumenfield2.jpg")
                                                                   : copy_.data("audio/");
      strace.insert(strace.end(), {"-P", file, "-e", "trace=openat", "-e", "inject=openat" + inject});
    }
    argv.insert(argv.end(), strace.begin(), strace.end());
  }
  argv.push_back(copy_.binary());

  const Clock::time_point spawned = Clock::now();
  Started program(argv, output);
  ASSERT_GT(program.pid(), 0) << "could not start " << argv[0];
  double signalled = 0.0;
  if (!inSetup) {
    pid_t vireplex = -1;
    test::waitFor(
        [&] {
          return !program.running() || ((vireplex = test::childNamed(program.pid(), "vireplex")) > 0 &&
                                        test::readFile(trace).find("audio/1.wav") != std::string::npos);
        },
        90s);
    ASSERT_TRUE(program.running()) << program.waitError() << test::readFile(output);
    ASSERT_GT(vireplex, 0) << "no first sound opened within 90 s:\n" << test::readFile(output);
    const Clock::time_point sent = Clock::now();
    // The program's clock starts after the spawn, so the phase is surely still on.
    ASSERT_LT(sent - spawned, 9s) << "the first sound came too late to be in the loading phase";
    ASSERT_EQ(::kill(vireplex, c.signal), 0) << std::strerror(errno);
    signalled = epochSeconds(sent);
  }
  const bool ended = program.endWithin(120s);
  ASSERT_TRUE(program.waitError().empty()) << program.waitError();
  ASSERT_TRUE(ended) << "still running, killed:\n" << test::readFile(output);
  const std::string log = test::readFile(output);
  const std::string traceText = test::readFile(trace);
  if (inSetup) signalled = traceTime(traceText, "--- " + signalName(c.signal) + " {");
  ASSERT_GT(signalled, 0.0) << "strace sent no signal:\n" << traceText.substr(0, 4000) << log;
  // strace shows the signal's end of the program; the test sees its own signal's (polled each 20 ms).
  const double end = inSetup ? traceTime(traceText, "+++ killed by " + signalName(c.signal))
                             : epochSeconds(program.endedAt());
  ASSERT_GT(end, 0.0) << "no end in strace's log:\n"
                      << traceText.substr(traceText.size() - std::min<std::size_t>(traceText.size(), 4000))
                      << log;
  const double seconds = end - signalled;
  std::cout << c.name << ": ended " << seconds << " s after " << signalName(c.signal) << "\n";
  EXPECT_LE(seconds, kEndsWithinSeconds) << log;

  const std::string presets = copy_.readData("presets.xml");
  if (inSetup) {
    // Ended by the signal's own action: nothing saved, nothing new beside it.
    ASSERT_TRUE(WIFSIGNALED(program.status())) << "status " << program.status() << ":\n" << log;
    EXPECT_EQ(WTERMSIG(program.status()), c.signal);
    EXPECT_EQ(presets, presetsText());
    EXPECT_TRUE(test::linesContaining(log, "presets.xml saved").empty()) << log;
    EXPECT_EQ(copy_.dataEntries(), before);
    EXPECT_EQ(test::linesContaining(log, "presets.xml loaded").size(),
              c.moment == Moment::SoundsListed ? 1u : 0u)
        << log;
  } else {
    // Closed the normal way: the presets it loaded saved as they were loaded.
    ASSERT_TRUE(WIFEXITED(program.status())) << "ended by signal " << WTERMSIG(program.status()) << ":\n"
                                             << log;
    EXPECT_EQ(WEXITSTATUS(program.status()), 0) << log;
    EXPECT_EQ(test::linesContaining(log, "presets.xml saved").size(), 1u) << log;
    PresetTable saved(kPresets, std::vector<int>(kPresets, -1)), given = saved;
    ASSERT_TRUE(parsePresets(presets, saved, kPresets)) << presets;
    ASSERT_TRUE(parsePresets(presetsText(), given, kPresets));
    EXPECT_EQ(saved, given);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StartupSignals,
    testing::Values(Case{"HangUpAsTheDisplayOpens", Moment::DisplayOpens, SIGHUP},
                    Case{"InterruptOnceTheWindowIsMade", Moment::WindowIconSet, SIGINT},
                    Case{"TerminateAsThePaintingLoads", Moment::PaintingLoads, SIGTERM},
                    Case{"HangUpAfterThePresetsWereRead", Moment::SoundsListed, SIGHUP},
                    Case{"TerminateAfterThePresetsWereRead", Moment::SoundsListed, SIGTERM},
                    Case{"TerminateInTheLoadingPhase", Moment::LoadingPhase, SIGTERM},
                    Case{"InterruptInTheLoadingPhase", Moment::LoadingPhase, SIGINT},
                    Case{"HangUpInTheLoadingPhase", Moment::LoadingPhase, SIGHUP}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
