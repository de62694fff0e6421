// The built program as a performer and an installation's visitors meet it, through the window: keys
// held down with the desktop's auto-repeat, clicks on the panel, and what the screen and the log file
// say back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/XmlSettings.h"
#include "platform/window/Image.h"
#include "src/panel/PanelSpots.h"
#include "src/panel/PresetsFile.h"
#include "support/ChildProcess.h"
#include "tests/integration/InstalledCopy.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using panel_spots::Spot;

bool lit(const platform::Image& shot, Spot at) {
  const test::Rgb c = test::meanColour(shot, at.x - 4, at.y - 4, 9, 9);
  return (c.r + c.g + c.b) / 3.0 > 170.0;
}

// Relative luminance, as contrast ratios are worked out.
double luminance(const platform::Colour& c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

// The status box at the bottom left of the window: the rows it covers, its own colour and the text's.
struct StatusBox {
  int top = -1, bottom = -1;
  platform::Colour box, text;
  int textRows = 0;  // pixel rows holding text
  double contrast() const {
    const double a = luminance(box), b = luminance(text);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
  }
};

// The tallest of the boxes stacked at the bottom left: each a run of pixel rows whose left part,
// clear of the accent bar, is the box's dark colour.
StatusBox statusBox(const platform::Image& shot) {
  auto dark = [](const platform::Colour& c) {
    return std::abs(c.r - 24) <= 4 && std::abs(c.g - 24) <= 4 && std::abs(c.b - 24) <= 4;
  };
  auto boxRow = [&](int y) {
    for (int x = 14; x < 20; ++x)
      if (!dark(shot.getColor(x, y))) return false;
    return true;
  };
  StatusBox found;
  int bottom = -1;
  for (int y = 799; y > 500; --y) {
    if (boxRow(y) && bottom < 0) bottom = y;
    if (!boxRow(y) && bottom >= 0) {
      if (bottom - (y + 1) > found.bottom - found.top) found.top = y + 1, found.bottom = bottom;
      bottom = -1;
    }
  }
  if (found.top < 0) return found;
  found.box = shot.getColor(16, found.bottom - 1);
  double brightest = -1.0;
  for (int y = found.top; y <= found.bottom; ++y) {
    bool text = false;
    for (int x = 20; x < 600; ++x) {
      const platform::Colour c = shot.getColor(x, y);
      if (luminance(c) > brightest) brightest = luminance(c), found.text = c;
      text = text || luminance(c) > 0.5;
    }
    found.textRows += text;
  }
  return found;
}

// The height of the text in [x0, x1) x [y0, y1), from the top of its tallest glyph to its baseline:
// the last row where the text is dense, below which only descenders reach. Capitals' height for a
// label, ascenders' for a line of the status.
int glyphHeight(const platform::Image& shot, int x0, int y0, int x1, int y1) {
  std::vector<int> counts;
  for (int y = y0; y < y1; ++y) {
    int light = 0;
    for (int x = x0; x < x1; ++x) {
      const platform::Colour c = shot.getColor(x, y);
      light += (c.r + c.g + c.b) / 3 > 150;
    }
    counts.push_back(light);
  }
  const int most = *std::max_element(counts.begin(), counts.end());
  if (most == 0) return 0;
  const auto top = std::find_if(counts.begin(), counts.end(), [](int n) { return n > 0; });
  const auto base = std::find_if(counts.rbegin(), counts.rend(), [&](int n) { return 5 * n >= 2 * most; });
  return static_cast<int>(std::distance(top, base.base()));
}

class Visitors : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
    home_ = copy_.root() + "/home";
    fs::create_directories(home_ + "/.config");
    std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Sounds\"\n";
  }
  void TearDown() override { program_.stop(); }

  void start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = test::programEnvironment(
        "", {"HOME=" + home_, "XDG_CONFIG_HOME=", "XDG_STATE_HOME=" + copy_.root() + "/state"});
    argv.push_back(copy_.binary());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    log_ = copy_.root() + "/output" + std::to_string(++starts_) + ".txt";
    ASSERT_TRUE(program_.start(argv, log_));
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
  }
  // Past the loading phase, when the panel answers.
  void waitForThePainting() {
    if (painting_.getWidth() == 0) painting_ = test::paintingShownFrom(copy_);
    ASSERT_TRUE(test::waitForThePainting(painting_, copy_.root() + "/painting.png", 30s))
        << "the loading phase did not end";
  }
  std::string output() const { return test::readFile(log_); }
  std::string playerLog() const { return test::readFile(copy_.root() + "/state/vireplex/vireplex.log"); }
  platform::Image screen(const std::string& name, const std::function<bool(const platform::Image&)>& shows,
                         std::chrono::milliseconds deadline = 30s) {
    return test::screenWhen(copy_.root() + "/" + name + ".png", shows, deadline);
  }
  static void key(const char* name) { ASSERT_EQ(test::runProgram({"xdotool", "key", name}).exitCode, 0); }
  // Held down long enough for the desktop to repeat it many times.
  static void hold(const char* name, std::chrono::milliseconds held) {
    ASSERT_EQ(test::runProgram({"xdotool", "keydown", name}).exitCode, 0);
    std::this_thread::sleep_for(held);
    ASSERT_EQ(test::runProgram({"xdotool", "keyup", name}).exitCode, 0);
  }
  static void clickAt(Spot at) {
    ASSERT_TRUE(test::movePointer(at.x, at.y));
    ASSERT_TRUE(test::click());
  }
  std::size_t said(const std::string& fragment) const {
    return test::linesContaining(output(), fragment).size();
  }

  test::InstalledCopy copy_;
  test::ChildProcess program_;
  std::string home_, log_;
  int starts_ = 0;
  platform::Image painting_;
};

// The help overlay covers the middle of the window in a dark box; this strip is its margin above the
// text, over the painting's light middle.
bool helpShown(const platform::Image& shot) {
  const test::Rgb margin = test::meanColour(shot, 600, 214, 80, 10);
  return margin.r < 40 && margin.g < 40 && margin.b < 40;
}

}  // namespace

TEST_F(Visitors, AKeyActsOncePerPressHoweverLongItIsHeld) {
  start({});
  waitForThePainting();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(helpShown(painting_ /* as a screen would show it: the same strip of the painting */))
      << "the painting is dark where the help is looked for";

  hold("s", 2000ms);
  ASSERT_TRUE(test::waitFor([&] { return said("session saved to ") > 0; }, 30s)) << output();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(said("session saved to "), 1u) << output();
  EXPECT_EQ(fs::exists(home_ + "/Sounds/Vireplex")
                ? std::distance(fs::directory_iterator(home_ + "/Sounds/Vireplex"), fs::directory_iterator())
                : 0,
            1);
  // Said where the player looks, in a neutral box, and kept in the log.
  const platform::Image saved =
      screen("saved", [](const platform::Image& s) { return statusBox(s).top >= 0; });
  EXPECT_GE(statusBox(saved).top, 0) << "no confirmation on screen";
  EXPECT_NE(playerLog().find("done: session saved: "), std::string::npos) << playerLog();

  hold("r", 1500ms);
  ASSERT_TRUE(test::waitFor([&] { return said("recording to ") > 0; }, 30s)) << output();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(said("recording to "), 1u) << output();
  EXPECT_EQ(said("recording finished: "), 0u) << output();
  key("r");
  ASSERT_TRUE(test::waitFor([&] { return said("recording finished: ") > 0; }, 30s)) << output();
  EXPECT_EQ(said("recording to "), 1u) << output();

  // F1 held shows the help once, and it stays until F1 again or Escape.
  hold("F1", 1500ms);
  EXPECT_TRUE(helpShown(screen("help", helpShown))) << "F1 held left no help on screen";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(helpShown(screen("help-stays", helpShown)));
  key("Escape");
  EXPECT_FALSE(helpShown(screen("help-gone", [](const platform::Image& s) { return !helpShown(s); })));
  key("question");
  EXPECT_TRUE(helpShown(screen("help-again", helpShown)));
  key("question");
  EXPECT_FALSE(helpShown(screen("help-gone-again", [](const platform::Image& s) { return !helpShown(s); })));

  EXPECT_EQ(program_.stop(60s), 0) << output();
  EXPECT_NE(playerLog().find("done: recording finished"), std::string::npos) << playerLog();
}

TEST_F(Visitors, AnInstallationsVisitorsChangeNothingButWhatIsOpenedAndItComesBackToItsStart) {
  using namespace panel_spots;
  PresetTable presets(8, std::vector<int>(8, 0));
  presets[1] = {0, 1, 0, 1, 1, 0, 0, 1};
  platform::XmlSettings xml;
  writePresets(xml, presets, 8);
  copy_.writeData("presets.xml", xml.toString());
  const std::string before = copy_.readData("presets.xml");

  start({"--kiosk", "--preset", "1", "--kiosk-allow", "MIDI OUT", "--kiosk-reset", "4"});
  waitForThePainting();
  if (HasFatalFailure()) return;
  auto startState = [](const platform::Image& s) {
    return lit(s, octaveCell(1)) && lit(s, octaveCell(3)) && lit(s, octaveCell(4)) && lit(s, octaveCell(7)) &&
           !lit(s, octaveCell(0)) && lit(s, kAudioOn) && !lit(s, kMidiOut);
  };
  ASSERT_TRUE(startState(screen("start", startState))) << "preset 1 was not recalled";

  for (const Spot& visitor : {octaveCell(0), octaveCell(3), presetSaveCell(1), kAudioOn, kBounce, kGrid})
    clickAt(visitor);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(startState(screen("clicked", [](const platform::Image&) { return true; })))
      << "a visitor's click changed the piece";

  // The control opened acts, and the piece comes back once the visitors leave it alone.
  clickAt(kMidiOut);
  const auto midiOn = [](const platform::Image& s) { return lit(s, kMidiOut); };
  ASSERT_TRUE(midiOn(screen("opened", midiOn))) << "MIDI OUT was opened to visitors";
  const auto back = std::chrono::steady_clock::now();
  EXPECT_TRUE(startState(screen("reset", startState, 20s))) << "no reset";
  EXPECT_GE(std::chrono::steady_clock::now() - back, 3s) << "reset before its time";

  EXPECT_EQ(program_.stop(60s), 0) << output();
  EXPECT_EQ(copy_.readData("presets.xml"), before) << "an installation wrote the presets";
  EXPECT_FALSE(fs::exists(copy_.data("controllers.xml")));
}

TEST_F(Visitors, StatusLinesAreReadWhereThePlayerLooksWrappedWithTheReasonAndKeptWholeInTheLog) {
  const std::string notes = copy_.root() + "/a list of things to buy for the weekend at the market.txt";
  std::ofstream(notes) << "a shopping list\n";
  start({notes});
  // Raised over the splash, it is still there once the instrument appears (the panel answers), and
  // in two rows rather than one cut short: more pixel rows than one line of the font holds.
  const auto wrappedOverThePanel = [](const platform::Image& s) {
    const StatusBox b = statusBox(s);
    return b.top >= 0 && b.bottom - b.top >= 2 * 15 && lit(s, panel_spots::kAudioOn);
  };
  const platform::Image shot = screen("status", wrappedOverThePanel, 60s);
  ASSERT_TRUE(wrappedOverThePanel(shot)) << "no wrapped status line once the instrument appeared";
  const StatusBox box = statusBox(shot);
  EXPECT_GE(box.contrast(), 4.5);
  EXPECT_GE(box.textRows, 2 * 7);
  // Its first row's glyphs (inside the box's padding and one line) stand at least as tall as the
  // labels beside the switches, right of AUDIO ON's and MIDI OUT's lights.
  const int status = glyphHeight(shot, 20, box.top, 600, box.top + 21);
  for (const panel_spots::Spot& at : {panel_spots::kAudioOn, panel_spots::kMidiOut}) {
    const int label = glyphHeight(shot, at.x + 14, at.y - 12, at.x + 82, at.y + 9);
    EXPECT_GE(label, 7) << "no label measured at " << at.x << "," << at.y;
    EXPECT_GE(status, label) << "status text lower than the label at " << at.x << "," << at.y;
  }

  // No MIDI server here: the port could not be opened, and a mark under MIDI OUT's row says so.
  int red = 0;
  for (int y = panel_spots::kMidiOut.y + 2; y < panel_spots::kMidiOut.y + 22; ++y)
    for (int x = panel_spots::kMidiOut.x + 80; x < 1280; ++x) {
      const platform::Colour c = shot.getColor(x, y);
      red += c.r > 150 && c.g < 90 && c.b < 90;
    }
  if (said("couldn't open virtual port") > 0) {
    EXPECT_GE(red, 10) << "no \"no MIDI port\" mark";
  }

  EXPECT_EQ(program_.stop(60s), 0) << output();
  const std::string log = playerLog();
  EXPECT_NE(log.find("\"" + notes + "\" cannot be the painting"), std::string::npos) << log;
}
