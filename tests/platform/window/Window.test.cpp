// Keys as the window reports them: held from press to release, every key counted, repeats as presses.
#include "platform/window/Window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Events.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/window/Graphics.h"
#include "platform/window/Image.h"
#include "platform/window/System.h"
#include "support/ChildProcess.h"
#include "support/GlTestContext.h"
#include "support/Pixels.h"
#include "support/TempDir.h"

namespace {

namespace input = platform::input;

// One report of the window's key callback.
struct Report {
  // The order differs from the callback's, which takes the scan code before the action. Here it
  // comes last, with a default, so a brace list can leave it out.
  int key;
  int action;
  int mods;
  int scancode = 0;
};

// Plays reports through the window's own key callback and keeps the key events they raise, from no
// key held.
class WindowKeys : public testing::Test {
 protected:
  // Both listeners store the key code the event carries, which is platform::input's numbering or a
  // character, not the GLFW number that was played in.
  void SetUp() override {
    platform::events().keyPressed.add([this](platform::KeyEventArgs& a) { pressed.push_back(a.key); },
                                      platform::kPriorityApp);
    platform::events().keyReleased.add([this](platform::KeyEventArgs& a) { released.push_back(a.key); },
                                       platform::kPriorityApp);
  }

  // Calls the callback directly with a null window, so these tests need no display. play() swaps
  // scan code and action back into the callback's order.
  void play(const std::vector<Report>& reports) {
    for (const Report& r : reports) platform::windowKeyCallback(nullptr, r.key, r.scancode, r.action, r.mods);
  }

  // Codes in order of arrival. They pile up over a whole test, so each case clears them before it
  // plays.
  std::vector<int> pressed, released;
  // Declared after the two vectors and so destroyed before them: the listeners that push into the
  // vectors are gone while the vectors still exist.
  platform::PlatformScope scope_;  // the listeners and the keys held go with it
};

constexpr int kShift = GLFW_MOD_SHIFT;

}  // namespace

// A release must carry the code its press announced, not one worked out afresh from the modifiers.
// In the first case A goes down with Shift and comes up with modifiers 0, yet the release has to
// be 'A', not 'a'.
TEST_F(WindowKeys, AKeyIsReleasedAsItWasPressedWhateverTheModifiersDidMeanwhile) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    std::vector<int> pressed, released;
  };
  const int shift = input::kKeyShift;
  // In these reports a Shift key's own event shows the modifiers from before it: its press carries
  // 0 unless the other Shift is already down, and its release still carries kShift.
  const Case cases[] = {
      {"Shift goes up before the letter",
       {{GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, 0},
        {GLFW_KEY_A, GLFW_PRESS, kShift},
        {GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, kShift},
        {GLFW_KEY_A, GLFW_RELEASE, 0}},
       {shift, 'A'},
       {shift, 'A'}},
      {"Shift goes down while the letter is held",
       {{GLFW_KEY_A, GLFW_PRESS, 0},
        {GLFW_KEY_RIGHT_SHIFT, GLFW_PRESS, 0},
        {GLFW_KEY_A, GLFW_RELEASE, kShift},
        {GLFW_KEY_RIGHT_SHIFT, GLFW_RELEASE, kShift}},
       {'a', shift},
       {'a', shift}},
      {"both Shift keys, one let go",
       {{GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, 0},
        {GLFW_KEY_RIGHT_SHIFT, GLFW_PRESS, kShift},
        {GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, kShift},
        {GLFW_KEY_RIGHT_SHIFT, GLFW_RELEASE, kShift}},
       {shift, shift},
       {shift, shift}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pressed.clear(), released.clear();
    // Plays everything but the last report. Each case ends with the release of the one key still
    // down, so something must count as held here and nothing after the last report.
    play({c.reports.begin(), c.reports.end() - 1});
    EXPECT_TRUE(input::anyKeyPressed()) << "held until the last release";
    play({c.reports.back()});
    EXPECT_EQ(pressed, c.pressed);
    EXPECT_EQ(released, c.released);
    EXPECT_FALSE(input::anyKeyPressed());
    // Both forms of the letter are asked for, as a release matched to the wrong one would leave
    // the other held.
    EXPECT_FALSE(input::isKeyPressed('A'));
    EXPECT_FALSE(input::isKeyPressed('a'));
  }
}

TEST_F(WindowKeys, EveryKeyTheWindowReportsIsHeld) {
  struct Case {
    int key, scancode;
    int code;  // 0: held but not announced
  };
  // Function keys count up from kKeyF1, so F5 is kKeyF1 + 4 and F25 is kKeyF1 + 24. Keypad keys
  // are expected under the character or key they stand for.
  const Case cases[] = {
      {GLFW_KEY_F5, 0, input::kKeyF1 + 4},
      {GLFW_KEY_F25, 0, input::kKeyF1 + 24},
      {GLFW_KEY_KP_7, 0, '7'},
      {GLFW_KEY_KP_ADD, 0, '+'},
      {GLFW_KEY_KP_ENTER, 0, input::kKeyReturn},
      {GLFW_KEY_HOME, 0, input::kKeyHome},
      {GLFW_KEY_END, 0, input::kKeyEnd},
      {GLFW_KEY_PAGE_DOWN, 0, input::kKeyPageDown},
      {GLFW_KEY_LEFT_SUPER, 0, input::kKeySuper},
      {GLFW_KEY_CAPS_LOCK, 0, 0},
      {GLFW_KEY_UNKNOWN, 171, 0},  // a key GLFW has no name for, known by its scan code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GLFW key " << c.key << " scan code " << c.scancode);
    pressed.clear(), released.clear();
    play({{c.key, GLFW_PRESS, 0, c.scancode}});
    EXPECT_TRUE(input::anyKeyPressed());
    // A key without a code can only be seen through anyKeyPressed(), as there is nothing to ask
    // isKeyPressed() for.
    if (c.code != 0) {
      EXPECT_TRUE(input::isKeyPressed(c.code));
    }
    play({{c.key, GLFW_RELEASE, 0, c.scancode}});
    EXPECT_FALSE(input::anyKeyPressed());
    // One event each way for a key with a code, none for a key without.
    const std::vector<int> announced = c.code != 0 ? std::vector<int>{c.code} : std::vector<int>{};
    EXPECT_EQ(pressed, announced);
    EXPECT_EQ(released, announced);
  }

  // Two unnamed keys are two keys.
  play({{GLFW_KEY_UNKNOWN, GLFW_PRESS, 0, 171}, {GLFW_KEY_UNKNOWN, GLFW_PRESS, 0, 172}});
  // Both keys arrive as GLFW_KEY_UNKNOWN, so only the scan code tells them apart. Letting go of
  // 171 must leave 172 held; tracking by GLFW key alone would drop both.
  play({{GLFW_KEY_UNKNOWN, GLFW_RELEASE, 0, 171}});
  EXPECT_TRUE(input::anyKeyPressed());
  play({{GLFW_KEY_UNKNOWN, GLFW_RELEASE, 0, 172}});
  EXPECT_FALSE(input::anyKeyPressed());
}

TEST_F(WindowKeys, AKeyHeldDownRepeatsAsPressesOfTheSameKey) {
  // The second half of the test adds to this list as well, so it is compared before that half
  // plays.
  std::vector<bool> repeats;
  platform::events().keyPressed.add([&](platform::KeyEventArgs& a) { repeats.push_back(a.repeat); },
                                    platform::kPriorityApp);
  // One press and two repeats make three keyPressed events, flagged false, true, true, and no
  // release until the key really goes up.
  play({{GLFW_KEY_RIGHT, GLFW_PRESS, 0}, {GLFW_KEY_RIGHT, GLFW_REPEAT, 0}, {GLFW_KEY_RIGHT, GLFW_REPEAT, 0}});
  EXPECT_EQ(pressed, std::vector<int>(3, input::kKeyRight));
  EXPECT_EQ(repeats, (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(released.empty());
  play({{GLFW_KEY_RIGHT, GLFW_RELEASE, 0}});
  EXPECT_EQ(released, std::vector<int>{input::kKeyRight});
  EXPECT_FALSE(input::anyKeyPressed());

  // Shift coming down during the repeats does not turn the held letter into another key.
  pressed.clear(), released.clear();
  // The repeat of A arrives with kShift set and must still be 'a', the code from its press. That
  // gives 'a', Shift, 'a' for the presses and one release for each key.
  play({{GLFW_KEY_A, GLFW_PRESS, 0},
        {GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, 0},
        {GLFW_KEY_A, GLFW_REPEAT, kShift},
        {GLFW_KEY_A, GLFW_RELEASE, kShift},
        {GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, kShift}});
  EXPECT_EQ(pressed, (std::vector<int>{'a', input::kKeyShift, 'a'}));
  EXPECT_EQ(released, (std::vector<int>{'a', input::kKeyShift}));
  EXPECT_FALSE(input::anyKeyPressed());
}

// What the window does when it loses the focus, where no releases reach it.
TEST_F(WindowKeys, ReleasingAllKeysAnnouncesEachHeldKeyOnce) {
  // Three keys are held, reaching the input state by two routes: two through the window's callback
  // and 'x' straight through input::keyPressed(). The unnamed one has no code, so only two
  // releases are announced.
  play({{GLFW_KEY_UNKNOWN, GLFW_PRESS, 0, 171}, {GLFW_KEY_B, GLFW_PRESS, 0}});
  input::keyPressed('x');
  input::releaseAllKeys();
  EXPECT_FALSE(input::anyKeyPressed());
  // Sorted because the order in which held keys are let go is not part of what is promised here.
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<int>{'b', 'x'}));
  // The window's own release of a key it no longer holds is not announced twice.
  play({{GLFW_KEY_B, GLFW_RELEASE, 0}});
  EXPECT_EQ(released.size(), 2u);
}

namespace {

// What the player sees first is on screen before setup begins, and only an application that draws
// one gets an extra swap.
class FirstDrawingApp : public platform::AppBase {
 public:
  // The call is noted before hasFirst is looked at, so the order can be checked for both kinds of
  // application. False tells the runner that nothing was drawn.
  bool drawFirst() override {
    calls.push_back("drawFirst");
    if (!hasFirst) return false;
    platform::setColor(0, 0, 255);
    platform::drawRect(0, 0, 640, 400);
    return true;
  }
  void setup() override {
    calls.push_back("setup");
    // Reads the screen from inside setup(), the only moment that shows whether the first drawing
    // was already up by then.
    if (runner) seenAtSetup = test::screenPixel(*runner, 320, 200);
  }
  // Red, where the first drawing is blue, so that one pixel tells which of the two is on screen.
  void draw() override {
    platform::setColor(255, 0, 0);
    platform::drawRect(0, 0, 640, 400);
  }
  bool hasFirst = true;
  // Not owned. While it is null, setup() leaves the screen unread.
  platform::AppRunner* runner = nullptr;
  std::vector<std::string> calls;
  platform::Colour seenAtSetup;
};

TEST(WindowStart, TheFirstDrawingIsOnScreenBeforeSetupBegins) {
  if (test::GlTestContext::noDisplay()) GTEST_SKIP() << "needs an X display";
  for (const bool hasFirst : {true, false}) {
    SCOPED_TRACE(hasFirst ? "with a first drawing" : "without one");
    FirstDrawingApp app;
    app.hasFirst = hasFirst;
    platform::WindowSettings settings;
    settings.width = 640;
    settings.height = 400;
    settings.frameRateCap = 0;
    settings.title = "vireplex-first";
    platform::AppRunner runner(app, settings);
    // Has to be set before start(), which runs setup() and with it the pixel read.
    app.runner = &runner;
    ASSERT_TRUE(runner.start());
    // The same two calls are expected in both rounds: an application is asked for a first drawing
    // even when it has none.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"drawFirst", "setup"}));
    if (hasFirst) {
      EXPECT_TRUE(app.seenAtSetup.b > 250 && app.seenAtSetup.r < 5) << "not the first drawing";
      EXPECT_GT(runner.firstShownSeconds(), 0.0);
    } else {
      // Zero stands for no first drawing shown.
      EXPECT_EQ(runner.firstShownSeconds(), 0.0);
    }
    // The frames that follow are the application's own.
    ASSERT_TRUE(runner.frame());
    EXPECT_GT(test::screenPixel(runner, 320, 200).r, 250);
    runner.finish();
  }
}

// Overrides nothing, since the identity test needs a window but no picture in it.
class NothingApp : public platform::AppBase {};

// What a dock reads to match the window to its menu entry and show its icon.
TEST(WindowIdentity, TheClassAndTheIconReachTheDesktop) {
  if (test::GlTestContext::noDisplay()) GTEST_SKIP() << "needs an X display";
  if (!test::programOnPath("xprop")) GTEST_SKIP() << "xprop is not installed";
  test::TempDir dir;
  platform::Image icon;
  // The size matters: the test later looks for "Icon (16 x 16)" in what xprop prints.
  icon.allocate(16, 16, platform::ImageType::ColourAlpha);
  icon.setColor(3, 5, platform::Colour(200, 30, 30, 255));
  ASSERT_TRUE(icon.save(dir.file("icon.png")));

  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "class and icon given" : "neither given");
    NothingApp app;
    platform::WindowSettings settings;
    settings.width = 120;
    settings.height = 80;
    settings.frameRateCap = 0;
    // xprop finds the window by its title, so each round has a title of its own.
    settings.title = given ? "vireplex-identity-given" : "vireplex-identity-default";
    if (given) {
      settings.className = "vireplex-test";
      settings.iconFile = dir.file("icon.png");
    }
    platform::AppRunner runner(app, settings);
    ASSERT_TRUE(runner.start());
    ASSERT_TRUE(runner.frame());
    // xprop is a separate program asking the X server, so it has to run while the window is open.
    // The output is kept and judged after finish().
    const test::RunResult props =
        test::runProgram({"xprop", "-name", settings.title, "WM_CLASS", "_NET_WM_ICON"});
    runner.finish();
    ASSERT_EQ(props.exitCode, 0) << props.output;
    // WM_CLASS holds two strings, the instance and the class; both are expected to be the given
    // name.
    const bool classSet =
        props.output.find("WM_CLASS(STRING) = \"vireplex-test\", \"vireplex-test\"") != std::string::npos;
    const bool iconSet = props.output.find("Icon (16 x 16)") != std::string::npos;
    // Compared with `given` rather than with true, so the second round proves that neither
    // property shows these values unless the settings ask for them.
    EXPECT_EQ(classSet, given) << props.output;
    EXPECT_EQ(iconSet, given) << props.output;
  }
}

// Draws a red composition and keeps what reaches it.
class ScaledApp : public platform::AppBase {
 public:
  // Fills the whole 640 x 400 composition, so a red pixel lies inside it and any other colour
  // means a bar around it.
  void draw() override {
    platform::setColor(255, 0, 0);
    platform::drawRect(0, 0, 640, 400);
  }
  void mouseMoved(int x, int y) override { moves.push_back({static_cast<float>(x), static_cast<float>(y)}); }
  void keyPressed(int key) override { keys.push_back(key); }
  std::vector<platform::Point> moves;
  std::vector<int> keys;
};

class WindowScaling : public testing::Test {
 protected:
  // A skip in SetUp() keeps the test body from running as well. Tests change these settings before
  // they build a runner from them.
  void SetUp() override {
    if (test::GlTestContext::noDisplay()) GTEST_SKIP() << "needs an X display";
    settings.width = 640;
    settings.height = 400;
    settings.resizable = true;
    settings.frameRateCap = 0;
    settings.title = "vireplex-scaling";
  }
  // Goes to the current window, so a runner must have been started. One press and one release,
  // without repeats or modifiers.
  static void pressKey(int glfwKey) {
    platform::windowKeyCallback(platform::currentWindow(), glfwKey, 0, GLFW_PRESS, 0);
    platform::windowKeyCallback(platform::currentWindow(), glfwKey, 0, GLFW_RELEASE, 0);
  }
  static std::pair<int, int> windowSize() {
    int w = 0, h = 0;
    glfwGetWindowSize(platform::currentWindow(), &w, &h);
    return {w, h};
  }
  // Frames until the window has the size, as the X server answers in its own time.
  static bool framesUntil(platform::AppRunner& runner, std::pair<int, int> size) {
    // Up to 200 rounds with 5 ms of sleep between them, so at least a second before giving up.
    // When the size matches, one more frame runs so that the pixels read next come from a frame
    // begun at that size. False also means that frame() itself returned false.
    for (int i = 0; i < 200; ++i) {
      if (!runner.frame()) return false;
      if (windowSize() == size) return runner.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static platform::Colour pixel(const platform::AppRunner& runner, int x, int y) {
    return test::screenPixel(runner, x, y);
  }
  static bool red(const platform::Colour& c) { return c.r > 250 && c.g < 5 && c.b < 5; }

  platform::WindowSettings settings;
  ScaledApp app;
};

TEST_F(WindowScaling, AnyWindowSizeShowsTheWholeCompositionAndThePointerLandsWhereItPoints) {
  platform::AppRunner runner(app, settings);
  ASSERT_TRUE(runner.start());
  ASSERT_TRUE(runner.frame());
  // The last pixel of the composition: at its own size the picture reaches the window's corner
  // with no bars.
  EXPECT_TRUE(red(pixel(runner, 639, 399)));
  EXPECT_EQ(platform::getWindowWidth(), 640);

  // Square: the composition is drawn 400 x 250, 75 pixels below the top, bars above and below.
  glfwSetWindowSize(platform::currentWindow(), 400, 400);
  ASSERT_TRUE(framesUntil(runner, {400, 400}));
  // The scale is 400 / 640 = 0.625, so the picture is 250 rows high and covers rows 75 to 324. Row
  // 70 is in the upper bar, 80 and 322 are in the picture, and 330 is in the lower bar.
  EXPECT_FALSE(red(pixel(runner, 200, 70)));
  EXPECT_TRUE(red(pixel(runner, 200, 80)));
  EXPECT_TRUE(red(pixel(runner, 398, 322)));
  EXPECT_FALSE(red(pixel(runner, 200, 330)));
  EXPECT_EQ(platform::getWindowWidth(), 640) << "the application keeps drawing in its own size";
  EXPECT_EQ(platform::getWindowHeight(), 400);

  // The window sits at the screen's top left (no window manager under test).
  const test::RunResult moved = test::runProgram({"xdotool", "mousemove", "200", "200"});
  ASSERT_EQ(moved.exitCode, 0) << moved.output;
  // The move comes from another program by way of the X server, so frames run until it arrives, 50
  // at most. Window point 200, 200 maps to 200 / 0.625 = 320 across and (200 - 75) / 0.625 = 200
  // down.
  for (int i = 0; i < 50 && (app.moves.empty() || app.moves.back().x != 320); ++i) {
    runner.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app.moves.empty());
  EXPECT_EQ(app.moves.back().x, 320);
  EXPECT_EQ(app.moves.back().y, 200);
  runner.finish();
}

TEST_F(WindowScaling, F11GoesFullScreenAndF11OrEscapeComesBack) {
  platform::AppRunner runner(app, settings);
  ASSERT_TRUE(runner.start());
  ASSERT_TRUE(runner.frame());
  int screenWidth = 0, screenHeight = 0;
  const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
  ASSERT_NE(mode, nullptr);
  screenWidth = mode->width;
  screenHeight = mode->height;

  // Each round goes in with F11 and out with one of the two keys, and has to end at 640 x 400 so
  // that the next starts windowed.
  for (const int leave : {GLFW_KEY_F11, GLFW_KEY_ESCAPE}) {
    SCOPED_TRACE(leave == GLFW_KEY_F11 ? "F11 back" : "Escape back");
    pressKey(GLFW_KEY_F11);
    EXPECT_TRUE(runner.fullScreen());
    ASSERT_TRUE(framesUntil(runner, {screenWidth, screenHeight}));
    const platform::Fit fit = platform::fitInside(640, 400, screenWidth, screenHeight);
    // Two pixels in from the far corner of the fitted rectangle, which must be picture whatever
    // bars the screen's shape leaves.
    EXPECT_TRUE(red(pixel(runner, fit.x + fit.width - 2, fit.y + fit.height - 2)));
    pressKey(leave);
    EXPECT_FALSE(runner.fullScreen());
    ASSERT_TRUE(framesUntil(runner, {640, 400}));
  }
  EXPECT_TRUE(app.keys.empty()) << "F11 and Escape were the window's";
  // Windowed, Escape is the application's again.
  pressKey(GLFW_KEY_ESCAPE);
  EXPECT_EQ(app.keys, std::vector<int>{input::kKeyEscape});

  // Held down, each key acts once per press: F11 goes full screen once whatever its repeats, and the
  // application hears a held letter once while the key still counts as held.
  app.keys.clear();
  // Neither key is released in this loop, so both are down at the checks below. If repeats of F11
  // switched too, one press and five repeats would make six switches and end windowed again.
  for (const int key : {GLFW_KEY_F11, GLFW_KEY_R}) {
    platform::windowKeyCallback(platform::currentWindow(), key, 0, GLFW_PRESS, 0);
    for (int i = 0; i < 5; ++i)
      platform::windowKeyCallback(platform::currentWindow(), key, 0, GLFW_REPEAT, 0);
  }
  EXPECT_TRUE(runner.fullScreen());
  EXPECT_EQ(app.keys, std::vector<int>{'r'});
  EXPECT_TRUE(input::isKeyPressed('r'));
  for (const int key : {GLFW_KEY_F11, GLFW_KEY_R})
    platform::windowKeyCallback(platform::currentWindow(), key, 0, GLFW_RELEASE, 0);
  // A fresh press after the release acts again, which also brings the window back before the
  // runner finishes.
  pressKey(GLFW_KEY_F11);
  EXPECT_FALSE(runner.fullScreen());
  runner.finish();

  // Without the keys, both are the application's and the window stays as it is.
  settings.fullScreenKeys = false;
  // A second application, so its key list starts empty and holds only what this runner passes on.
  ScaledApp other;
  platform::AppRunner without(other, settings);
  ASSERT_TRUE(without.start());
  pressKey(GLFW_KEY_F11);
  ASSERT_TRUE(without.frame());
  EXPECT_FALSE(without.fullScreen());
  // F11 is ten past F1 in the key codes.
  EXPECT_EQ(other.keys, std::vector<int>{input::kKeyF1 + 10});
  without.finish();
}

TEST_F(WindowScaling, OpensAsLargeAsTheScreenHoldsOrFullScreenWhenAsked) {
  const GLFWvidmode* mode = nullptr;
  {
    // Twice the screen's size in both directions, then in one.
    platform::AppRunner runner(app, settings);
    // GLFW must be initialised before it can name a monitor or its mode, so a runner is started
    // just to learn the screen's size.
    ASSERT_TRUE(runner.start());
    mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(mode, nullptr);
    runner.finish();
  }
  const int screenWidth = mode->width, screenHeight = mode->height;
  struct Case {
    int width, height;
    std::pair<int, int> opened;
  };
  // A window too large is shrunk in proportion, not cut. On a 1920 x 1080 screen, 3840 x 1080 is
  // twice too wide, so both sides are halved to 1920 x 540; 960 x 540 fits and opens as it is.
  const Case cases[] = {{screenWidth * 2, screenHeight * 2, {screenWidth, screenHeight}},
                        {screenWidth * 2, screenHeight, {screenWidth, screenHeight / 2}},
                        {screenWidth / 2, screenHeight / 2, {screenWidth / 2, screenHeight / 2}}};
  for (const Case& c : cases) {
    settings.width = c.width;
    settings.height = c.height;
    platform::AppRunner runner(app, settings);
    ASSERT_TRUE(runner.start());
    EXPECT_EQ(windowSize(), c.opened) << c.width << " x " << c.height;
    runner.finish();
  }

  // Full screen from the start; a monitor that is not there is one line and the one under the pointer.
  settings.width = 640;
  settings.height = 400;
  settings.fullScreen = true;
  // Monitors 0 and -1 must open without a warning. 7 stands for one that is not there: it logs one
  // warning and the window still opens full screen.
  for (const int monitor : {0, -1, 7}) {
    std::vector<std::string> warnings;
    platform::setLogSink([&](platform::LogLevel level, const std::string&, const std::string& message) {
      if (level >= platform::LogLevel::Warning) warnings.push_back(message);
    });
    settings.monitor = monitor;
    platform::AppRunner runner(app, settings);
    ASSERT_TRUE(runner.start());
    EXPECT_TRUE(runner.fullScreen());
    EXPECT_EQ(windowSize(), std::make_pair(screenWidth, screenHeight)) << "monitor " << monitor;
    runner.finish();
    // The sink writes into this round's `warnings` by reference, so it is taken out before that
    // vector goes.
    platform::setLogSink(nullptr);
    EXPECT_EQ(warnings.size(), monitor == 7 ? 1u : 0u) << "monitor " << monitor;
  }
}

TEST_F(WindowScaling, AnInstallationKeepsThePointerHidden) {
  settings.pointerHidden = true;
  platform::AppRunner runner(app, settings);
  ASSERT_TRUE(runner.start());
  EXPECT_EQ(glfwGetInputMode(platform::currentWindow(), GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
  platform::showCursor();  // as the application does when the pointer leaves a link
  EXPECT_EQ(glfwGetInputMode(platform::currentWindow(), GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
  runner.finish();

  settings.pointerHidden = false;
  // The same test without the setting: the pointer is normal, so the hidden mode above came from
  // pointerHidden.
  platform::AppRunner plain(app, settings);
  ASSERT_TRUE(plain.start());
  EXPECT_EQ(glfwGetInputMode(platform::currentWindow(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
  plain.finish();
}

}  // namespace
