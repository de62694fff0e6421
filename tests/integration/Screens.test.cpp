// The real program on the screens players bring, each a display of its own: it shows the whole
// instrument scaled, takes clicks and the pointer through the scale, goes full screen and back, and,
// as an installation, opens no page and keeps its keys to itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Fit.h"
#include "platform/window/Image.h"
#include "resources/PaintingLayout.h"
#include "src/panel/PanelSpots.h"
#include "support/ChildProcess.h"
#include "tests/integration/InstalledCopy.h"

namespace {

using namespace std::chrono_literals;
using test::Rgb;

// An X server of the given size for this test alone; the test's own display comes back after it.
class PrivateDisplay {
 public:
  bool start(int width, int height, const std::string& log) {
    for (int number = 140; number < 200; ++number) {
      if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
      name_ = ":" + std::to_string(number);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      if (!server_.start({"Xvfb", name_, "-screen", "0", screen, "-nolisten", "tcp"}, log)) return false;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (!test::waitFor([&] { return access(socket.c_str(), F_OK) == 0 || !server_.running(); }, 20s) ||
          !server_.running())
        continue;
      const char* own = std::getenv("DISPLAY");
      saved_ = own ? own : "";
      setenv("DISPLAY", name_.c_str(), 1);
      return true;
    }
    return false;
  }
  ~PrivateDisplay() {
    if (name_.empty()) return;
    if (saved_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", saved_.c_str(), 1);
    }
    server_.stop(5s);
  }

 private:
  test::ChildProcess server_;
  std::string name_;
  std::string saved_;
};

struct Screen {
  const char* name;
  int width, height;
  std::vector<std::string> options;
  bool fullAtStart;
  bool installation;
};

std::ostream& operator<<(std::ostream& out, const Screen& s) {
  return out << s.name;
}

class OnAnyScreen : public testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    ASSERT_TRUE(display_.start(GetParam().width, GetParam().height, copy_.root() + "/xvfb.txt"))
        << test::readFile(copy_.root() + "/xvfb.txt");
    // A browser that only notes what it was asked to open.
    const std::string bin = copy_.root() + "/fake-bin";
    mkdir(bin.c_str(), 0755);
    opened_ = copy_.root() + "/opened.txt";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened_ << "'\n";
    chmod((bin + "/xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    std::vector<std::string> argv =
        test::programEnvironment("", {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")});
    argv.push_back(copy_.binary());
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    log_ = copy_.root() + "/output.txt";
    ASSERT_TRUE(program_.start(argv, log_));
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
    painting_ = test::paintingShownFrom(copy_);
    ASSERT_GT(painting_.getWidth(), 0);
  }
  void TearDown() override {
    if (program_.running()) program_.stop(30s);
  }

  std::string output() const { return test::readFile(log_); }

  // The window's size, as the X server has it.
  static std::pair<int, int> windowSize() {
    const test::RunResult r =
        test::runProgram({"xdotool", "search", "--name", "^Vireplex$", "getwindowgeometry"}, 30s);
    const std::size_t at = r.output.find("Geometry: ");
    int w = 0, h = 0;
    if (at != std::string::npos) std::sscanf(r.output.c_str() + at, "Geometry: %dx%d", &w, &h);
    return {w, h};
  }
  bool windowBecomes(std::pair<int, int> size) {
    return test::waitFor([&] { return windowSize() == size; }, 20s);
  }
  // Where the window's composition lies on the screen (the window sits at the top left: no window
  // manager here).
  void takeFit() {
    const auto [w, h] = windowSize();
    fit_ = platform::fitInside(1280, 800, w, h);
  }
  int screenX(float x) const { return fit_.x + static_cast<int>(x * fit_.scale); }
  int screenY(float y) const { return fit_.y + static_cast<int>(y * fit_.scale); }
  bool pointAt(float x, float y) { return test::movePointer(screenX(x), screenY(y)); }
  bool clickAt(float x, float y) { return pointAt(x, y) && test::click(); }
  static bool key(const char* name) { return test::runProgram({"xdotool", "key", name}, 30s).exitCode == 0; }

  // A screenshot brought back to the instrument's 1280 x 800, so that the window's own places apply.
  platform::Image instrument(const platform::Image& shot) const {
    platform::Image shown = shot;
    shown.crop(fit_.x, fit_.y, fit_.width, fit_.height);
    if (fit_.width != 1280) shown.resize(1280, 800);
    return shown;
  }
  platform::Image instrumentWhen(const std::string& name,
                                 const std::function<bool(const platform::Image&)>& shows) {
    const platform::Image shot = test::screenWhen(
        copy_.root() + "/" + name + ".png", [&](const platform::Image& s) { return shows(instrument(s)); },
        60s);
    return instrument(shot);
  }
  double swatchOff(const platform::Image& shown, int x, int y) const {
    return test::largestDifference(test::meanColour(shown, 940, 105, 80, 80),
                                   test::meanColour(painting_, x - 10, y - 10, 20, 20));
  }
  static double light(const platform::Image& shown, panel_spots::Spot at) {
    const Rgb c = test::meanColour(shown, at.x - 6, at.y - 6, 12, 12);
    return (c.r + c.g + c.b) / 3.0;
  }

  // The instrument as seen: the painting, a colour sampled under the pointer, a panel switch clicked.
  void playsThroughTheScale() {
    takeFit();
    ASSERT_TRUE(pointAt(400, 400));  // the first synthetic move only reaches the old position
    const platform::Image shown = instrumentWhen(
        "painting", [&](const platform::Image& s) { return test::showsPainting(s, painting_); });
    ASSERT_TRUE(test::showsPainting(shown, painting_))
        << "the painting is not shown whole: see " << copy_.root();

    const resources::PaintingArea area = resources::kPaintingAreas[5];
    ASSERT_TRUE(pointAt(area.x + 0.5f, area.y + 0.5f));
    const platform::Image sampled = instrumentWhen(
        "sampled", [&](const platform::Image& s) { return swatchOff(s, area.x, area.y) <= 6.0; });
    EXPECT_LE(swatchOff(sampled, area.x, area.y), 6.0) << "the swatch is not the colour under the pointer";

    const panel_spots::Spot bank = panel_spots::octaveCell(5);
    ASSERT_TRUE(clickAt(bank.x, bank.y));
    const platform::Image lit =
        instrumentWhen("clicked", [&](const platform::Image& s) { return light(s, bank) > 170.0; });
    EXPECT_GT(light(lit, bank), 170.0) << "the click did not reach the octave switch";
    EXPECT_TRUE(test::waitFor([&] { return output().find("octavesLoaded[5]: 1") != std::string::npos; }, 60s))
        << output();
  }

  // An installation never writes the presets; any other run saves them as it closes.
  void closes(bool installation) {
    const int status = program_.stop(60s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
    EXPECT_EQ(output().find("presets.xml saved") != std::string::npos, !installation) << output();
  }

  test::InstalledCopy copy_;
  PrivateDisplay display_;
  test::ChildProcess program_;
  std::string log_, opened_;
  platform::Image painting_;
  platform::Fit fit_;
};

}  // namespace

TEST_P(OnAnyScreen, ShowsTheWholeInstrumentAndPlaysThroughTheScale) {
  const Screen& screen = GetParam();
  const bool fullAtStart = screen.fullAtStart;
  const platform::Fit windowed = platform::fitInside(1280, 800, screen.width, screen.height);
  const std::pair<int, int> openedWindow = screen.width >= 1280 && screen.height >= 800
                                               ? std::make_pair(1280, 800)
                                               : std::make_pair(windowed.width, windowed.height);
  const std::pair<int, int> full{screen.width, screen.height};
  ASSERT_TRUE(windowBecomes(fullAtStart ? full : openedWindow))
      << "the window is " << windowSize().first << " x " << windowSize().second;
  playsThroughTheScale();
  if (HasFatalFailure()) return;

  // The credit line opens its page, except at an installation.
  const int before = static_cast<int>(test::linesContaining(test::readFile(opened_), "http").size());
  ASSERT_TRUE(clickAt(900, 760));
  if (screen.installation) {
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(test::readFile(opened_), "") << "an installation opened a page";
    // Its keys do nothing: it stays full screen and records nothing.
    for (const char* k : {"F11", "Escape", "r", "s", "l"}) ASSERT_TRUE(key(k));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(windowSize(), full);
    EXPECT_TRUE(test::linesContaining(output(), "recording to").empty()) << output();
    EXPECT_TRUE(test::linesContaining(output(), "session saved").empty()) << output();
  } else {
    EXPECT_TRUE(test::waitFor(
        [&] {
          return static_cast<int>(test::linesContaining(test::readFile(opened_), "http").size()) > before;
        },
        20s))
        << "the credit line opened nothing";
  }

  // F11 goes full screen and back; Escape also comes back.
  if (!screen.installation) {
    pointAt(400, 400);
    for (const char* back : {"F11", "Escape"}) {
      SCOPED_TRACE(back);
      if (!fullAtStart) {
        ASSERT_TRUE(key("F11"));
        ASSERT_TRUE(windowBecomes(full));
      }
      takeFit();
      ASSERT_TRUE(pointAt(400, 400));
      const platform::Image shown =
          instrumentWhen("full", [&](const platform::Image& s) { return test::showsPainting(s, painting_); });
      EXPECT_TRUE(test::showsPainting(shown, painting_)) << "full screen: see " << copy_.root();
      ASSERT_TRUE(key(back));
      ASSERT_TRUE(windowBecomes(openedWindow));
      if (fullAtStart) break;
    }
  }
  closes(screen.installation);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OnAnyScreen,
    testing::Values(Screen{"Projector720p", 1280, 720, {}, false, false},
                    // The octave switches opened to visitors, so the click through the scale shows.
                    Screen{
                        "LaptopInstallation", 1366, 768, {"--kiosk", "--kiosk-allow", "OCTAVES"}, true, true},
                    Screen{"Desktop1080p", 1920, 1080, {}, false, false},
                    Screen{"FullScreen4K", 3840, 2160, {"--fullscreen", "0"}, true, false}),
    [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });
