// The real program with a video as its painting, on a JACK server of the test's own, under X.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/Image.h"
#include "support/ChildProcess.h"
#include "support/SoundFixtures.h"
#include "support/VideoFixtures.h"
#include "tests/integration/InstalledCopy.h"
#include "tests/integration/JackServer.h"
#include "tests/integration/PipeWireSession.h"

namespace {

using namespace std::chrono_literals;

// Both channels' level over each 100 ms, in dB.
std::vector<double> levels(const test::StereoSound& s) {
  std::vector<double> out;
  const std::size_t window = static_cast<std::size_t>(s.rate / 10);
  for (std::size_t from = 0; window > 0 && from + window <= s.left.size(); from += window) {
    double sum = 0;
    for (std::size_t k = from; k < from + window; ++k) sum += s.left[k] * s.left[k] + s.right[k] * s.right[k];
    out.push_back(10.0 * std::log10(sum / (2.0 * window) + 1e-12));
  }
  return out;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class VideoPainting : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import", "gst-launch-1.0"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    // As an install ships them: preset 0 has banks on, so the video's colours sound.
    copy_.writeData("presets.xml", test::readFile(VIREPLEX_DESKTOP_DIR "/presets.xml"));
    ASSERT_TRUE(jack_.start(256)) << jack_.log();
  }

  void start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = test::programEnvironment(jack_.name());
    argv.push_back(copy_.binary());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    log_ = copy_.root() + "/output.txt";
    ASSERT_TRUE(program_.start(argv, log_));
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
    ASSERT_TRUE(test::movePointer(401, 401));
    ASSERT_TRUE(test::movePointer(400, 400));
  }
  std::string output() const { return test::readFile(log_); }

  test::InstalledCopy copy_;
  test::JackServer jack_;
  test::ChildProcess program_;
  std::string log_;
};

bool near(const test::Rgb& seen, const test::Rgb& wanted) {
  return test::largestDifference(seen, wanted) < 60.0;
}

}  // namespace

// Red for 3 s, then blue for 3 s, looped: the painting and the magnifier beside it show each colour in
// turn; a recording over it keeps each frame's media time, and its render, twice, gives the same bytes
// and sounds as the live mix did.
TEST_F(VideoPainting, PlaysLiveFollowedByTheScanAndRendersTheFramesTheRecordingSampled) {
  const std::string video = copy_.root() + "/red then blue.webm";
  ASSERT_TRUE(test::makeTwoColourVideo(video, "red", "blue", 3.0, 10));
  start({video});
  EXPECT_TRUE(test::waitFor(
      [&] { return !test::linesContaining(output(), "the painting is the video \"" + video + "\"").empty(); },
      30s))
      << output();

  const test::Rgb red{255, 0, 0}, blue{0, 0, 255};
  auto shows = [](const test::Rgb& colour) {
    return [colour](const platform::Image& shot) {
      // The painting away from the scan icon, and the magnifier of what is under the scan point.
      return near(test::meanColour(shot, 100, 600, 40, 40), colour) &&
             near(test::meanColour(shot, 850, 120, 50, 50), colour);
    };
  };
  // Recorded from the end of the loading phase, when the painting shows.
  platform::Image first = test::screenWhen(copy_.root() + "/first.png", shows(red), 60s);
  ASSERT_TRUE(shows(red)(first)) << "the painting does not show the video: see " << copy_.root();
  ASSERT_EQ(test::runProgram({"xdotool", "key", "r"}).exitCode, 0);
  for (const test::Rgb& colour : {blue, red, blue}) {
    const platform::Image shot = test::screenWhen(copy_.root() + "/shot.png", shows(colour), 30s);
    ASSERT_TRUE(shows(colour)(shot)) << "the painting does not follow the video: see " << copy_.root();
  }
  ASSERT_EQ(test::runProgram({"xdotool", "key", "r"}).exitCode, 0);
  std::vector<std::string> finished;
  ASSERT_TRUE(test::waitFor(
      [&] { return !(finished = test::linesContaining(output(), "recording finished: ")).empty(); }, 60s))
      << output();
  const int status = program_.stop(60s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  const std::string line = finished.front();
  const std::size_t from = line.find("recording finished: ") + std::string("recording finished: ").size();
  const std::string base = line.substr(from, line.find(" (", from) - from);

  // Every frame line names the video frame it sampled.
  const std::string performance = fileText(base + ".performance");
  EXPECT_NE(performance.find("painting " + video), std::string::npos) << performance.substr(0, 2000);
  std::istringstream lines(performance);
  int frames = 0, withMediaTime = 0;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("frame ", 0) != 0) continue;
    ++frames;
    std::istringstream words(l);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // frame T X Y MODE NANOS, and "at N" when it changed the mix.
    withMediaTime += w.size() >= 6 && w[5] != "at";
  }
  EXPECT_GT(frames, 100);
  EXPECT_EQ(withMediaTime, frames);

  std::vector<std::string> renders;
  for (int k = 0; k < 2; ++k) {
    const std::string out = copy_.root() + "/render" + std::to_string(k);
    const test::RunResult render =
        test::runProgram({"env", "-u", "DISPLAY", copy_.binary(), "--render", base + ".performance", "--wav",
                          out + ".wav", "--midi", out + ".mid"},
                         300s);
    ASSERT_TRUE(render.finished);
    ASSERT_EQ(render.exitCode, 0) << render.output;
    renders.push_back(out);
  }
  EXPECT_EQ(fileText(renders[0] + ".wav"), fileText(renders[1] + ".wav"));
  EXPECT_EQ(fileText(renders[0] + ".mid"), fileText(renders[1] + ".mid"));

  // The render's level against the live mix's, 100 ms at a time, where either sounds.
  const std::vector<double> live = levels(test::readStereoSound(base + ".wav")),
                            rendered = levels(test::readStereoSound(renders[0] + ".wav"));
  ASSERT_GT(live.size(), 20u);
  std::vector<double> differences;
  for (std::size_t k = 0; k < std::min(live.size(), rendered.size()); ++k) {
    if (live[k] < -60 && rendered[k] < -60) continue;
    differences.push_back(std::abs(live[k] - rendered[k]));
  }
  auto loudest = [](const std::vector<double>& l) {
    return l.empty() ? -200.0 : *std::max_element(l.begin(), l.end());
  };
  ASSERT_GT(differences.size(), 20u) << "too little sound was recorded";
  std::cout << "loudest 100 ms: live " << loudest(live) << " dB, rendered " << loudest(rendered) << " dB\n";
  std::sort(differences.begin(), differences.end());
  const double median = differences[differences.size() / 2];
  const double p90 = differences[differences.size() * 9 / 10];
  std::cout << "render against live, per 100 ms: median " << median << " dB, 90th percentile " << p90
            << " dB over " << differences.size() << " windows\n";
  std::cout << "largest difference " << differences.back() << " dB\n";
  EXPECT_LT(median, 1.0);
  EXPECT_LT(p90, 1.0);
}

// What cannot be played is one line naming the file and the reason, and the data folder's painting
// stays: a FIFO, a file cut short, a header that claims 100000 x 100000 pixels (see the platform's
// tests for the last two's reasons).
TEST_F(VideoPainting, AVideoThatCannotBePlayedIsOneLineAndThePaintingStays) {
  const std::string pipe = copy_.root() + "/pipe.webm";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  start({pipe});
  const platform::Image painting = test::paintingShownFrom(copy_);
  const platform::Image shot = test::screenWhen(
      copy_.root() + "/shot.png", [&](const platform::Image& s) { return test::showsPainting(s, painting); },
      90s);
  EXPECT_TRUE(test::showsPainting(shot, painting));
  const std::vector<std::string> refusal = test::linesContaining(output(), "cannot be the painting");
  ASSERT_EQ(refusal.size(), 1u) << output();
  EXPECT_NE(refusal[0].find(pipe), std::string::npos) << refusal[0];
  EXPECT_NE(refusal[0].find("not a regular file"), std::string::npos) << refusal[0];
  const int status = program_.stop(60s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}

namespace {

// What a recording's "recording finished: BASE (N s)" line names.
std::string recordingBase(const std::string& line) {
  const std::size_t from = line.find("recording finished: ") + std::string("recording finished: ").size();
  return line.substr(from, line.find(" (", from) - from);
}

// Renders a performance twice, with no display: false (and the test fails) when a render fails.
std::vector<std::string> renderTwice(const std::string& binary, const std::string& performance,
                                     const std::string& folder) {
  std::vector<std::string> renders;
  for (int k = 0; k < 2; ++k) {
    const std::string out = folder + "/render" + std::to_string(k);
    const test::RunResult render = test::runProgram({"env", "-u", "DISPLAY", binary, "--render", performance,
                                                     "--wav", out + ".wav", "--midi", out + ".mid"},
                                                    300s);
    EXPECT_TRUE(render.finished);
    EXPECT_EQ(render.exitCode, 0) << render.output;
    renders.push_back(out);
  }
  return renders;
}

// A virtual camera inside a private PipeWire session: GStreamer's test source offered as a video
// source node (pipewiresink in provide mode), as a webcam's node would be, and the program's sound on
// a JACK server of the test's own.
class CameraPipeWire : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool :
         {"xdotool", "import", "gst-launch-1.0", "dbus-daemon", "pipewire", "wireplumber"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    copy_.writeData("presets.xml", test::readFile(VIREPLEX_DESKTOP_DIR "/presets.xml"));
    ASSERT_TRUE(pipewire_.start()) << "the private PipeWire did not come up:\n" << pipewire_.log();
    ASSERT_TRUE(jack_.start(256)) << jack_.log();
  }
  void TearDown() override {
    program_.stop();
    camera_.stop();
    pipewire_.stop();
  }

  std::vector<std::string> inSession(const std::vector<std::string>& command) const {
    std::vector<std::string> argv = test::programEnvironment(jack_.name(), pipewire_.environment());
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }
  // `pattern` is one of videotestsrc's; the SMPTE bars move across the picture, so the colour under a
  // still scan point changes from frame to frame. YUY2, as webcams give: a node whose format is left
  // to negotiation reaches pipewiresrc (0.3.65) as caps without a format, which nothing can convert.
  bool offerCamera(const std::string& pattern) {
    return camera_.start(
        inSession({"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "pattern=" + pattern,
                   "horizontal-speed=4", "!", "video/x-raw,format=YUY2,width=320,height=240,framerate=15/1",
                   "!", "pipewiresink", "mode=provide",
                   "stream-properties=props,media.class=Video/Source,node.name=vireplex_test_camera,"
                   "node.description=VireplexTestCamera"}),
        copy_.root() + "/camera.txt");
  }
  bool listed() const {
    const test::RunResult list = test::runProgram(inSession({copy_.binary(), "--list-cameras"}), 20s);
    return list.exitCode == 0 && list.output.find("VireplexTestCamera (default)") != std::string::npos;
  }
  void start(const std::vector<std::string>& arguments, const std::string& log) {
    log_ = copy_.root() + "/" + log;
    std::vector<std::string> command = {copy_.binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(program_.start(inSession(command), log_));
  }
  std::string output() const { return test::readFile(log_); }
  bool said(const std::string& fragment) const { return !test::linesContaining(output(), fragment).empty(); }

  test::InstalledCopy copy_;
  test::PipeWireSession pipewire_;
  test::JackServer jack_;
  test::ChildProcess camera_, program_;
  std::string log_;
};

// The painting where the camera's picture shows, away from the scan icon.
test::Rgb paintingColour(const platform::Image& shot) {
  return test::meanColour(shot, 100, 600, 40, 40);
}

}  // namespace

// A name that is not there is one line and the painting stays.
TEST_F(CameraPipeWire, ACameraThatIsNotThereIsOneLineAndThePaintingStays) {
  start({"--audio=none", "--camera", "NoSuchCamera"}, "output.txt");
  ASSERT_TRUE(test::waitFor([&] { return said("cannot be the painting"); }, 60s)) << output();
  const std::vector<std::string> refusal = test::linesContaining(output(), "cannot be the painting");
  ASSERT_EQ(refusal.size(), 1u) << output();
  EXPECT_NE(refusal[0].find("the camera \"NoSuchCamera\""), std::string::npos) << refusal[0];
  EXPECT_NE(refusal[0].find("there is no camera called"), std::string::npos) << refusal[0];
  EXPECT_NE(refusal[0].find("the painting stays as it was"), std::string::npos) << refusal[0];
  const platform::Image painting = test::paintingShownFrom(copy_);
  const platform::Image shot = test::screenWhen(
      copy_.root() + "/shot.png", [&](const platform::Image& s) { return test::showsPainting(s, painting); },
      90s);
  EXPECT_TRUE(test::showsPainting(shot, painting));
  const int status = program_.stop(60s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}

// The virtual camera is listed with the default marked and plays as the painting. A recording over it
// runs while the camera is taken away (one line; the painting stays on its last picture) and brought
// back (taken up again, showing what it shows now); the recording's render, twice, gives the same
// bytes and sounds as the live mix did, and a session from it starts with the camera again.
TEST_F(CameraPipeWire, PlaysGoesAwayComesBackAndARecordingOverItRendersAsItSounded) {
  ASSERT_TRUE(offerCamera("smpte"));
  ASSERT_TRUE(test::waitFor([&] { return listed(); }, 30s)) << "the camera is not listed";

  start({"--audio=jack", "--camera", "VireplexTestCamera"}, "output.txt");
  ASSERT_TRUE(test::waitFor([&] { return said("the painting is the camera \"VireplexTestCamera\""); }, 120s))
      << output();
  ASSERT_TRUE(test::waitFor([&] { return said("audio.getAbsolutePath(): "); }, 120s)) << output();
  ASSERT_TRUE(test::movePointer(401, 401));
  ASSERT_TRUE(test::movePointer(400, 400));
  // Once the loading phase is over the panel shows, and the painting is the camera's picture.
  const platform::Image painting = test::paintingShownFrom(copy_);
  const test::Rgb panel{94, 112, 67};
  auto playing = [&](const platform::Image& s) {
    return test::largestDifference(test::meanColour(s, 1265, 380, 10, 10), panel) < 30.0 &&
           !test::showsPainting(s, painting);
  };
  const platform::Image live = test::screenWhen(copy_.root() + "/live.png", playing, 60s);
  ASSERT_TRUE(playing(live)) << "the camera's picture does not show: see " << copy_.root();

  ASSERT_EQ(test::runProgram({"xdotool", "key", "r"}).exitCode, 0);
  ASSERT_TRUE(test::waitFor([&] { return said("recording to "); }, 30s)) << output();
  std::this_thread::sleep_for(4s);

  // Taken away: one line, and the last picture stays.
  camera_.stop();
  ASSERT_TRUE(test::waitFor([&] { return said("went away"); }, 30s)) << output();
  const std::vector<std::string> gone = test::linesContaining(output(), "went away");
  ASSERT_EQ(gone.size(), 1u) << output();
  EXPECT_NE(gone[0].find("the camera \"VireplexTestCamera\""), std::string::npos) << gone[0];
  EXPECT_NE(gone[0].find("the painting stays on its last picture"), std::string::npos) << gone[0];
  const platform::Image after = test::screenWhen(
      copy_.root() + "/gone1.png", [](const platform::Image&) { return true; }, 5s);
  std::this_thread::sleep_for(2s);
  const platform::Image later = test::screenWhen(
      copy_.root() + "/gone2.png", [](const platform::Image&) { return true; }, 5s);
  EXPECT_LT(test::largestDifference(paintingColour(after), paintingColour(later)), 1.0) << output();
  EXPECT_GT(test::largestDifference(paintingColour(after), test::meanColour(painting, 100, 600, 40, 40)), 1.0)
      << "the painting went back to the still picture";

  // Brought back, showing red now: taken up again.
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(offerCamera("red"));
  ASSERT_TRUE(test::waitFor([&] { return said("\"VireplexTestCamera\" is back"); }, 30s)) << output();
  std::cout << "the camera was taken up "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count()
            << " s after it was offered again\n";
  const test::Rgb red{255, 0, 0};
  const platform::Image shot = test::screenWhen(
      copy_.root() + "/back.png", [&](const platform::Image& s) { return near(paintingColour(s), red); },
      30s);
  EXPECT_TRUE(near(paintingColour(shot), red))
      << "the camera's new picture does not show: see " << copy_.root();
  std::this_thread::sleep_for(2s);

  ASSERT_EQ(test::runProgram({"xdotool", "key", "r"}).exitCode, 0);
  std::vector<std::string> finished;
  ASSERT_TRUE(test::waitFor(
      [&] { return !(finished = test::linesContaining(output(), "recording finished: ")).empty(); }, 60s))
      << output();
  const int status = program_.stop(60s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  // The camera's library says nothing of its own on the terminal.
  EXPECT_TRUE(test::linesContaining(output(), "-CRITICAL").empty()) << output();
  const std::string base = recordingBase(finished.front());

  const std::string performance = fileText(base + ".performance");
  EXPECT_NE(performance.find("\ncamera VireplexTestCamera\n"), std::string::npos)
      << performance.substr(0, 2000);
  EXPECT_NE(performance.find("\ncameraframe\nsampled "), std::string::npos) << performance.substr(0, 4000);

  const std::vector<std::string> renders = renderTwice(copy_.binary(), base + ".performance", copy_.root());
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_EQ(fileText(renders[0] + ".wav"), fileText(renders[1] + ".wav"));
  EXPECT_EQ(fileText(renders[0] + ".mid"), fileText(renders[1] + ".mid"));
  const std::vector<double> heard = levels(test::readStereoSound(base + ".wav")),
                            rendered = levels(test::readStereoSound(renders[0] + ".wav"));
  std::vector<double> differences;
  for (std::size_t k = 0; k < std::min(heard.size(), rendered.size()); ++k) {
    if (heard[k] < -60 && rendered[k] < -60) continue;
    differences.push_back(std::abs(heard[k] - rendered[k]));
  }
  ASSERT_GT(differences.size(), 20u) << "too little sound was recorded";
  std::sort(differences.begin(), differences.end());
  std::cout << "loudest 100 ms: live " << *std::max_element(heard.begin(), heard.end()) << " dB, rendered "
            << *std::max_element(rendered.begin(), rendered.end()) << " dB\n";
  std::cout << "camera render against live, per 100 ms: median " << differences[differences.size() / 2]
            << " dB, 90th percentile " << differences[differences.size() * 9 / 10] << " dB, largest "
            << differences.back() << " dB over " << differences.size() << " windows\n";
  EXPECT_LT(differences[differences.size() / 2], 1.0);
  EXPECT_LT(differences[differences.size() * 9 / 10], 1.0);

  // A session from the recording starts with the camera, offered afresh: PipeWire's sink in provide
  // mode (0.3.65) does not always serve a second reader after the first has gone.
  camera_.stop();
  ASSERT_TRUE(offerCamera("red"));
  ASSERT_TRUE(test::waitFor([&] { return listed(); }, 30s)) << "the camera is not listed again";
  start({"--audio=none", "--session", base + ".performance"}, "session.txt");
  EXPECT_TRUE(test::waitFor([&] { return said("the painting is the camera \"VireplexTestCamera\""); }, 90s))
      << output();
}
