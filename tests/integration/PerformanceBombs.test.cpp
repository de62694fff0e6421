// Performances made to exhaust the renderer, and a sounds folder that cannot be played: the real
// program, its time bounded by the test and its peak memory read from the kernel when it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "tests/integration/InstalledCopy.h"

namespace {

using namespace std::chrono_literals;

// Each run of the installed program is timed from outside: a child is forked with its output sent
// to a file, polled until it ends or its deadline passes, then described by this record. The tests
// feed it performances, a session or a sounds folder through the fixture's own copy, and check the
// exit code, the exact text printed and the peak memory together. Exit code -1 stands for a child
// ended by a signal, so it cannot be mistaken for a real status.
struct MeasuredRun {
  bool finished = false;  // false: killed at the deadline
  int exitCode = -1;
  long peakKiB = 0;  // the most memory it held at once
  std::string output;
};

MeasuredRun runMeasured(const std::vector<std::string>& argv, const std::string& outputFile,
                        std::chrono::seconds deadline) {
  MeasuredRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Both streams share one open file, and so one write position, which keeps their lines in the
    // order written. Truncating matters because a test may run the program several times with the
    // same output file.
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    std::vector<char*> args;
    // execvp wants pointers to non-const characters but does not change them; the strings stay
    // alive in argv until the new program replaces this one.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  rusage usage{};
  for (;;) {
    // wait4 gives the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak among all children reaped so far, so an earlier, bigger run would hide a
    // smaller one.
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run.finished = true;
      break;
    }
    // The second wait4 blocks until the killed child is reaped, so no zombie is left and status
    // and usage are filled in on this path too.
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  run.output = test::readFile(outputFile);
  return run;
}

class PerformanceBombs : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(copy_.ok()) << copy_.error(); }

  MeasuredRun render(const std::string& performance, std::chrono::seconds deadline) {
    const std::string file = copy_.root() + "/bomb.performance";
    // The temporary stream closes at the end of this statement, so the whole performance is on
    // disk before the child opens it.
    std::ofstream(file, std::ios::binary) << performance;
    std::vector<std::string> argv = test::programEnvironment();
    for (const std::string& a : {copy_.binary(), std::string("--render"), file, std::string("--wav"), wav()})
      argv.push_back(a);
    return runMeasured(argv, copy_.root() + "/output.txt", deadline);
  }
  std::string wav() const { return copy_.root() + "/out.wav"; }

  test::InstalledCopy copy_;
};

TEST_F(PerformanceBombs, ALongGapBetweenFramesIsWrittenAsItIsRenderedNotHeldInMemory) {
  const MeasuredRun small = render("vireplex performance 1\noctaves 1 0 1 0 0 0 0 0\nframe\nend\n", 120s);
  ASSERT_TRUE(small.finished);
  ASSERT_EQ(small.exitCode, 0) << small.output;

  // Ten minutes of sound between two frames: gathered before it was written, 230 MB of samples.
  const MeasuredRun gap =
      render("vireplex performance 1\noctaves 1 0 1 0 0 0 0 0\nframe\nframe 600\nend 600.5\n", 300s);
  ASSERT_TRUE(gap.finished);
  ASSERT_EQ(gap.exitCode, 0) << gap.output;
  // Subtracting the one-frame run takes out what the program needs anyway. The 64 MiB left over is
  // far below the 230 MB that holding the gap would add.
  EXPECT_LT(gap.peakKiB - small.peakKiB, 64 * 1024)
      << "peak " << gap.peakKiB << " KiB against " << small.peakKiB << " KiB for one frame";
  SF_INFO info{};
  SNDFILE* f = sf_open(wav().c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  sf_close(f);
  // Both renders write the same WAV path, so this is the second one: 600.5 s at 48000 Hz, 28824000
  // frames.
  EXPECT_EQ(info.frames, 600 * 48000 + 24000);
}

TEST_F(PerformanceBombs, TimesNoPerformanceCanHaveAreOneLineAtOnce) {
  struct Case {
    const char* performance;
    const char* line;
  };
  const Case cases[] = {
      {"vireplex performance 1\nframes 100000000\n",
       "line 2: expected a number of frames that ends within 6 hours of the start, found \"100000000\""},
      {"vireplex performance 1\nframe 100000\n",
       "line 2: expected a time within 6 hours of the start, found "
       "\"100000\""},
      {"vireplex performance 1\nframe\nend 100000\n",
       "line 3: expected an end within 6 hours of the start, found \"100000\""},
      {"vireplex performance 1\nframe 1e12\n",
       "line 2: expected a time within 6 hours of the start, found \"1e12\""},
      {"vireplex performance 1\nstart 1e15\n",
       "line 2: expected the seconds it starts at, 0 to 10000000, found \"1e15\""},
  };
  for (const Case& c : cases) {
    const MeasuredRun run = render(c.performance, 60s);
    ASSERT_TRUE(run.finished) << c.performance;
    EXPECT_EQ(run.exitCode, 1) << c.performance;
    // The whole output is compared, so one extra line from the program fails the case.
    EXPECT_EQ(run.output, "vireplex: " + copy_.root() + "/bomb.performance: " + c.line + "\n");
    EXPECT_LT(run.peakKiB, 1024 * 1024) << c.performance;
  }
}

TEST_F(PerformanceBombs, ASoundsFolderThatCannotBePlayedStopsALiveStartWithStatusTwo) {
  const std::string empty = copy_.root() + "/no-sounds";
  boost::filesystem::create_directories(empty);
  // The folder exists and is not empty, so the refusal must come from its having no sound.
  std::ofstream(empty + "/notes.txt") << "no sound here";
  struct Case {
    std::string folder, reason;
  };
  const Case cases[] = {{copy_.root() + "/nothere", "there is no such folder"}, {empty, "it holds no sound"}};
  for (const Case& c : cases) {
    std::vector<std::string> argv = test::programEnvironment();
    argv.push_back(copy_.binary());
    argv.push_back("--sounds");
    argv.push_back(c.folder);
    // No display is needed: it ends before any window would open.
    argv.insert(argv.begin() + 1, "--unset=DISPLAY");
    const MeasuredRun run = runMeasured(argv, copy_.root() + "/output.txt", 60s);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output,
              "vireplex: the sounds folder \"" + c.folder + "\" cannot be used: " + c.reason + "\n");
  }
}

TEST_F(PerformanceBombs, AMalformedSessionIsOneLineWithItsLineNumberAndStatusOne) {
  const std::string session = copy_.root() + "/bad.performance";
  std::ofstream(session) << "vireplex performance 1\nmode sideways\n";
  std::vector<std::string> argv = test::programEnvironment();
  for (const std::string& a : {copy_.binary(), std::string("--session"), session}) argv.push_back(a);
  // env reads its options before any assignment or command, so this goes straight after the first
  // word; appended at the end, it would reach the program as an argument.
  argv.insert(argv.begin() + 1, "--unset=DISPLAY");
  const MeasuredRun run = runMeasured(argv, copy_.root() + "/output.txt", 60s);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "vireplex: " + session +
                ": line 2: expected pointer, grid, bounce, vertical or horizontal, found \"sideways\"\n");
}

}  // namespace
