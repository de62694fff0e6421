// An installation left to its visitors: what their clicks reach, what is never written, and the way
// back to the start after they leave.
#include "src/app/Installation.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "platform/core/Input.h"
#include "tests/src/PanelTest.h"
#include "ui/VxRotarySlider.h"

namespace {

class InstallationTest : public test::PanelTest {
 protected:
  void SetUp() override {
    test::PanelTest::SetUp();
    if (HasFatalFailure()) return;
    app_->loading = false;
    app_->files.presetsFile = data_.file("presets.xml");
    // The window's events reach the application before the panel, as they do when it runs.
    platform::events().mousePressed.add(
        [this](platform::MouseEventArgs& a) { app_->mousePressed(int(a.x), int(a.y), a.button); },
        platform::kPriorityApp);
  }

  void install(const std::vector<std::string>& allowed, double resetSeconds = 0.0) {
    CommandLine options;
    options.kiosk = true;
    options.kioskAllow = allowed;
    options.kioskResetSeconds = resetSeconds;
    app_->stage.configure(options);
    app_->installation.configure(options);
    app_->installation.open();
    app_->installation.started(clock_.nowSeconds());
  }

  // A press at the knob's centre and a drag up from it, as a visitor turns a knob.
  void turn(const std::string& knob) {
    const VxRectangle* r = widget(knob)->getRect();
    const float x = r->getX(true) + r->getHalfWidth(), y = r->getY(true) + r->getHalfHeight();
    platform::input::mousePressed(x, y, 0);
    platform::input::mouseMoved(x + 15, y - 30);
    platform::input::mouseReleased(x + 15, y - 30, 0);
  }

  // The arrow keys step a knob the pointer rests on.
  void keyOver(const std::string& name, int key) {
    const VxRectangle* r = widget(name)->getRect();
    platform::input::mouseMoved(r->getX(true) + r->getHalfWidth(), r->getY(true) + r->getHalfHeight());
    platform::input::keyPressed(key);
    platform::input::keyReleased(key);
  }

  void frames(double seconds) {
    for (double t = 0.0; t < seconds; t += 0.5) player().frame(500.0);
  }
};

TEST_F(InstallationTest, VisitorsPlayButChangeNothingOfThePieceUnlessAControlIsOpened) {
  player().control("GRID", true);  // the piece's own mode, set before the visitors come
  install({"AUDIO ON", "PRESETS"});
  const float speed = app_->speed;

  for (const char* closed : {"MIDI OUT", "OCTAVES(2,0)", "BOUNCE", "MOUSE", "PAN OUT", "SATURATION OUT"})
    click(closed);
  turn("SPEED-RS");
  keyOver("SPEED-RS", platform::input::kKeyUp);
  EXPECT_FALSE(app_->midiOutOn);
  EXPECT_EQ(app_->octaveStates[2], 0);
  EXPECT_TRUE(app_->gridMode);
  EXPECT_FALSE(app_->panOut || app_->saturationOut);
  EXPECT_EQ(app_->speed, speed);
  EXPECT_FALSE(app_->gui->isMinified());

  // The grid's cells are played in GRID mode, as the painting is; an opened control acts.
  click("GRID-MATRIX(3,4)");
  EXPECT_EQ(app_->lastGridCellName, "GRID-MATRIX(3,4)");
  click("AUDIO ON");
  EXPECT_FALSE(isOn("AUDIO ON"));
  click("PRESETS(1,1)");
  EXPECT_TRUE(isOn("PRESETS(1,1)"));
}

TEST_F(InstallationTest, NeitherThePresetsNorTheControllersFileIsWritten) {
  install({"PRESETS"});
  player().control("OCTAVES(1,0)", true);  // as the artist's controller would
  click("PRESETS(0,0)");                   // the save cell, opened
  app_->exit();
  EXPECT_FALSE(boost::filesystem::exists(data_.file("presets.xml")));
  EXPECT_FALSE(boost::filesystem::exists(data_.file("controllers.xml")));
}

TEST_F(InstallationTest, AfterTheResetTimeWithoutInputThePieceIsBackAtItsStart) {
  writeSounds(112);
  loadEveryBankReadyToPlay();
  player().control("OCTAVES(3,0)", true);
  install({"OCTAVES", "SPEED-RS", "MIDI OUT"}, 30.0);
  const float speed = app_->speed;
  click("OCTAVES(5,0)");
  click("OCTAVES(3,0)");
  click("MIDI OUT");
  turn("SPEED-RS");
  ASSERT_EQ(app_->octaveStates[5], 1);
  ASSERT_TRUE(app_->midiOutOn);
  ASSERT_NE(app_->speed, speed);

  frames(29.0);
  EXPECT_EQ(app_->octaveStates[5], 1) << "reset before its time";
  platform::input::mouseMoved(300, 300);  // a visitor still there
  frames(29.0);
  EXPECT_EQ(app_->octaveStates[5], 1) << "reset while a visitor played";
  frames(2.0);
  EXPECT_EQ(app_->octaveStates[5], 0);
  EXPECT_EQ(app_->octaveStates[3], 1);
  EXPECT_TRUE(isOn("OCTAVES(3,0)"));
  EXPECT_FALSE(isOn("OCTAVES(5,0)"));
  EXPECT_FALSE(app_->midiOutOn);
  EXPECT_FALSE(isOn("MIDI OUT"));
  EXPECT_EQ(app_->speed, speed);
}

}  // namespace
