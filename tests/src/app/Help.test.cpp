// Help on a key, and the one line that tells a first-time player where it is.
#include "src/app/Help.h"

#include <gtest/gtest.h>

#include "platform/core/Input.h"
#include "tests/src/PanelTest.h"

namespace {

using HelpKeys = test::PanelTest;
namespace input = platform::input;

TEST_F(HelpKeys, F1OrQuestionMarkShowsItUntilPressedAgainOrEscape) {
  app_->loading = false;
  struct Case {
    int open, close;
  };
  for (const Case& c : {Case{input::kKeyF1, input::kKeyF1}, Case{'?', '?'}, Case{input::kKeyF1, '?'},
                        Case{'?', input::kKeyEscape}}) {
    SCOPED_TRACE(testing::Message() << c.open << " then " << c.close);
    app_->keyPressed(c.open);
    EXPECT_TRUE(app_->help.showing());
    app_->keyPressed('x');  // any other key leaves it
    EXPECT_TRUE(app_->help.showing());
    app_->keyPressed(c.close);
    EXPECT_FALSE(app_->help.showing());
  }
  // ? is Shift and / on most keyboards; / alone is not.
  app_->keyPressed('/');
  EXPECT_FALSE(app_->help.showing());
  input::keyPressed(input::kKeyShift);
  app_->keyPressed('/');
  EXPECT_TRUE(app_->help.showing());
  app_->keyPressed('/');
  EXPECT_FALSE(app_->help.showing());
  input::keyReleased(input::kKeyShift);

  // Escape with no help shown is not the help's.
  EXPECT_FALSE(app_->help.keyPressed(input::kKeyEscape));

  // It says what the player can do and where their files go.
  app_->help.configure(false, "/home/ana/Music/Vireplex");
  std::string all;
  for (const std::string& line : app_->help.lines()) all += line + "\n";
  for (const char* said : {"\nR ", "\nS ", "\nL ", "\nF11 ", "Escape", "F1 or ?", "GRID", "BOUNCE", "drag",
                           "/home/ana/Music/Vireplex", "close the window"})
    EXPECT_NE(all.find(said), std::string::npos) << said << " is not in\n" << all;
}

TEST_F(HelpKeys, AFirstStartHintsAtItForTenSecondsOnceTheInstrumentAppears) {
  for (const bool first : {true, false}) {
    Help help(*app_);
    help.configure(first, "");
    EXPECT_FALSE(help.hinting(0.0)) << "not over the splash";
    help.appeared(10.0);
    EXPECT_EQ(help.hinting(10.0), first);
    EXPECT_EQ(help.hinting(19.9), first);
    EXPECT_FALSE(help.hinting(20.0));
  }
}

}  // namespace
