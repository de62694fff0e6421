// Playing the panel from a MIDI controller: the mapping file, what each kind of message does to the
// panel, and learning a binding with L and a click.
#include "src/panel/Controllers.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/Events.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "support/BoundedRun.h"
#include "support/FedMidiInput.h"
#include "support/TempDir.h"
#include "tests/src/PanelTest.h"
#include "ui/VxButton.h"
#include "ui/VxToggleMatrix.h"

namespace {

platform::MidiMessage message(int status, int data1, int data2 = -1) {
  platform::MidiMessage m;
  m.bytes = {static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
             static_cast<unsigned char>(data2 < 0 ? 0 : data2)};
  m.size = data2 < 0 ? 2 : 3;
  return m;
}

std::string bindingXml(const std::string& control, const std::string& source, int channel, int number) {
  return "<binding><control>" + control + "</control><source>" + source + "</source><channel>" +
         std::to_string(channel) + "</channel><number>" + std::to_string(number) + "</number></binding>";
}

TEST(ControllerMap, ReadsWhatItWritesAndLeavesOutWhatItCannotUnderstand) {
  const std::vector<ControllerBinding> written = {
      {ControllerBinding::Source::Controller, 1, 21, "SPEED-RS"},
      {ControllerBinding::Source::Note, 16, 60, "MIDI OUT"},
      {ControllerBinding::Source::Program, 2, 7, "OCTAVES(0,3)"},
      {ControllerBinding::Source::Controller, 1, 1, kScanX},
  };
  ControllerMapRead read;
  ASSERT_TRUE(parseControllerMap(controllerMapText(written), read));
  ASSERT_EQ(read.bindings.size(), written.size());
  for (std::size_t k = 0; k < written.size(); ++k) {
    EXPECT_TRUE(read.bindings[k].sameSource(written[k])) << k;
    EXPECT_EQ(read.bindings[k].control, written[k].control);
  }
  EXPECT_EQ(read.skipped, 0);

  const std::string bad = "<controllers>" + bindingXml("SPEED-RS", "cc", 0, 1) +  // channel 0
                          bindingXml("SPEED-RS", "cc", 17, 1) +                   // channel 17
                          bindingXml("SPEED-RS", "cc", 1, 128) +                  // number 128
                          bindingXml("SPEED-RS", "aftertouch", 1, 1) +            // no such source
                          bindingXml("", "cc", 1, 1) +                            // no control
                          bindingXml(
                              "A\x01"
                              "B",
                              "cc", 1, 1) +                               // unprintable
                          bindingXml(std::string(65, 'x'), "cc", 1, 1) +  // too long
                          bindingXml("GRID", "note", 3, 64) +
                          "</controllers>";
  ASSERT_TRUE(parseControllerMap(bad, read));
  ASSERT_EQ(read.bindings.size(), 1u);
  EXPECT_EQ(read.bindings[0].control, "GRID");
  EXPECT_EQ(read.skipped, 7);

  EXPECT_FALSE(parseControllerMap("<controllers><binding>", read));

  std::string many = "<controllers>";
  for (std::size_t k = 0; k < kMostBindings + 5; ++k) many += bindingXml("GRID", "note", 1, 1);
  ASSERT_TRUE(parseControllerMap(many + "</controllers>", read));
  EXPECT_EQ(read.bindings.size(), kMostBindings);
  EXPECT_EQ(read.skipped, 5);
}

// A mapping file within its size cap that holds nothing but empty bindings once took minutes (each
// binding was found by walking its siblings from the first); bindings left out count to the cap too.
TEST(ControllerMap, AFileOfEmptyBindingsIsReadInLinearTimeAndLeftOutBindingsCountToTheCap) {
  std::string text = "<controllers>";
  while (text.size() + 10 + 14 <= kControllersLargestBytes) text += "<binding/>";
  text += "</controllers>";
  const int count = static_cast<int>((text.size() - 27) / 10);
  const test::BoundedOutcome run = test::runBounded(
      [&]() -> std::string {
        ControllerMapRead read;
        if (!parseControllerMap(text, read)) return "not read";
        if (!read.bindings.empty()) return "bindings read";
        return read.skipped == count ? "" : "skipped " + std::to_string(read.skipped);
      },
      std::chrono::seconds(20), 512);
  std::cout << "[ figures  ] " << count << " empty bindings (" << text.size() << " bytes): " << run.summary()
            << "\n";
  EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
}

class ControllersPlay : public test::PanelTest {
 protected:
  void SetUp() override {
    test::PanelTest::SetUp();
    if (HasFatalFailure()) return;
    app_->loading = false;
    app_->files.presetsFile = data_.file("presets.xml");
    app_->midiIn.setBackend(std::make_unique<test::FedMidiInput>());
    // The window's events reach the application before the panel, as they do when it runs; the
    // listener goes with the test's platform state.
    platform::events().mousePressed.add(
        [this](platform::MouseEventArgs& a) { app_->mousePressed(int(a.x), int(a.y), a.button); },
        platform::kPriorityApp);
  }
  // Presses and releases at the middle of a panel widget, as the pointer would.
  void clickOn(const std::string& name) {
    VxWidget* w = app_->gui->getWidget(name);
    ASSERT_NE(w, nullptr) << name;
    const float x = w->getRect()->getX(true) + w->getRect()->getHalfWidth();
    const float y = w->getRect()->getY(true) + w->getRect()->getHalfHeight();
    platform::input::mousePressed(x, y, 0);
    platform::input::mouseReleased(x, y, 0);
  }

  void writeMap(const std::string& bindings) {
    std::ofstream(data_.file("controllers.xml")) << "<controllers>" << bindings << "</controllers>";
  }
  void openWithMap(const std::string& bindings) {
    writeMap(bindings);
    app_->controllers.open();
  }
  std::string mapFileText() const {
    std::ifstream in(data_.file("controllers.xml"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  Controllers& controllers() { return app_->controllers; }

  platform::LogCapture log_;
};

TEST_F(ControllersPlay, AControllerDrivesAKnobOverItsRangeAndSwitchesLikeClicks) {
  openWithMap(bindingXml("SPEED-RS", "cc", 1, 21) + bindingXml("TURNTABLESIZE-ND", "cc", 1, 22) +
              bindingXml("MIDI OUT", "cc", 2, 23) + bindingXml("OCTAVES(2,0)", "note", 1, 60) +
              bindingXml("GRID", "cc", 1, 24) + bindingXml("MIDI PANIC", "note", 1, 62));
  ASSERT_EQ(controllers().bindings().size(), 6u);

  struct Case {
    int value;
    float speed;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{127, 1.0f}, Case{64, 64.0f / 127.0f}}) {
    controllers().handle(message(0xB0, 21, c.value));
    EXPECT_FLOAT_EQ(app_->speed, c.speed) << c.value;
  }
  controllers().handle(message(0xB0, 22, 127));
  EXPECT_FLOAT_EQ(app_->turntableSize, 100.0f);
  controllers().handle(message(0xB0, 22, 0));
  EXPECT_FLOAT_EQ(app_->turntableSize, 1.0f);
  // Another channel's controller 21 is not the one bound.
  controllers().handle(message(0xB1, 21, 127));
  EXPECT_FLOAT_EQ(app_->turntableSize, 1.0f);
  EXPECT_FLOAT_EQ(app_->speed, 64.0f / 127.0f);

  // A switch follows its controller: on from 64, off below, through its own event.
  controllers().handle(message(0xB1, 23, 64));
  EXPECT_TRUE(isOn("MIDI OUT"));
  EXPECT_TRUE(app_->midiOutOn);
  controllers().handle(message(0xB1, 23, 63));
  EXPECT_FALSE(app_->midiOutOn);

  // A note toggles; its note off does nothing.
  const std::string cell = VxToggleMatrix::cellName("OCTAVES", 2, 0);
  controllers().handle(message(0x90, 60, 100));
  EXPECT_TRUE(isOn(cell));
  EXPECT_EQ(app_->octaveStates[2], 1);
  controllers().handle(message(0x80, 60, 0));
  controllers().handle(message(0x90, 60, 0));  // a note on of velocity 0 is a note off
  EXPECT_EQ(app_->octaveStates[2], 1);
  controllers().handle(message(0x90, 60, 1));
  EXPECT_EQ(app_->octaveStates[2], 0);

  // A note presses and lets go of a push button, each time.
  for (int press = 0; press < 2; ++press) {
    forgetSent();
    controllers().handle(message(0x90, 62, 100));
    EXPECT_EQ(sent().size(), 16u * 128u) << "a panic releases every note on every channel";
    EXPECT_FALSE(dynamic_cast<VxButton*>(widget("MIDI PANIC"))->getValue());
  }

  // A mode is chosen from 64; a controller going down does not leave it.
  controllers().handle(message(0xB0, 24, 127));
  EXPECT_TRUE(app_->gridMode);
  EXPECT_FALSE(isOn("MOUSE"));
  controllers().handle(message(0xB0, 24, 0));
  EXPECT_TRUE(app_->gridMode);
  EXPECT_TRUE(isOn("GRID"));
}

TEST_F(ControllersPlay, AProgramChangeRecallsItsPresetUnlessLearnedForAControl) {
  app_->presetTable[3] = {1, 0, 1, 0, 0, 0, 0, 1};
  app_->presetTable[5] = {0, 1, 0, 0, 0, 0, 0, 0};
  openWithMap(bindingXml("MIDI OUT", "program", 1, 5));

  controllers().handle(message(0xC0, 3));
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(isOn(VxToggleMatrix::cellName("PRESETS", 3, 1)));

  controllers().handle(message(0xC0, 5));
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(app_->midiOutOn);

  controllers().handle(message(0xC0, 8));  // there is no preset 8
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 1}));
}

// Of a frame's program changes only the last acts: a thousand toggles of a learned switch (an even
// number, which one by one would leave it as it was) turn it on once, and a recall between them
// leaves the preset of the last one.
TEST_F(ControllersPlay, AFramesProgramChangesAreTakenAsTheLastOfThem) {
  auto port = std::make_unique<test::FedMidiInput>();
  test::FedMidiInput* flood = port.get();
  app_->midiIn.setBackend(std::move(port));
  app_->presetTable[3] = {1, 0, 1, 0, 0, 0, 0, 1};
  app_->presetTable[4] = {0, 1, 0, 0, 0, 0, 0, 0};
  openWithMap(bindingXml("MIDI OUT", "program", 1, 5));
  ASSERT_TRUE(app_->midiIn.isOpen());
  const bool before = app_->midiOutOn;
  for (int k = 0; k < 1000; ++k) flood->feedMessage(message(0xC0, 5));
  controllers().frame();
  EXPECT_NE(app_->midiOutOn, before);

  for (int k = 0; k < 1000; ++k) flood->feedMessage(message(0xC0, k % 2 == 0 ? 4 : 3));
  controllers().frame();
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(ControllersPlay, TwoControllersMoveTheScanPointInPointerModeWithFourteenBits) {
  openWithMap(bindingXml(kScanX, "cc", 1, 1) + bindingXml(kScanY, "cc", 1, 2));
  app_->painting.allocate(805, 800, platform::ImageType::Colour);
  player().control("MOUSE", true);

  controllers().handle(message(0xB0, 1, 127));
  controllers().handle(message(0xB0, 33, 127));  // the fine half: all the way
  controllers().handle(message(0xB0, 2, 64));    // the coarse half alone: 8192 / 16383
  EXPECT_EQ(app_->lastPointerY, 400);
  const int margin = app_->edgeMargin;
  EXPECT_EQ(app_->scanX, 805 - margin);
  EXPECT_EQ(app_->scanY, 400);

  controllers().handle(message(0xB0, 1, 0));
  EXPECT_EQ(app_->scanX, margin);
  EXPECT_EQ(app_->scanY, 400);

  // Other modes keep their own scan point.
  player().control("BOUNCE", true);
  controllers().handle(message(0xB0, 2, 127));
  EXPECT_EQ(app_->scanY, 400);
}

// An installation takes no key of the program's own: L learns nothing there.
TEST_F(ControllersPlay, AnInstallationIgnoresTheLearnKey) {
  app_->controllers.open();
  CommandLine kiosk;
  kiosk.kiosk = true;
  app_->stage.configure(kiosk);
  app_->keyPressed('l');
  EXPECT_FALSE(controllers().learning());
  app_->stage.configure(CommandLine());
  app_->keyPressed('l');
  EXPECT_TRUE(controllers().learning());
}

TEST_F(ControllersPlay, LearnChoosesAControlWithoutOperatingItAndKeepsTheBinding) {
  app_->controllers.open();
  EXPECT_FALSE(controllers().learning());
  EXPECT_TRUE(controllers().keyPressed('l'));
  ASSERT_TRUE(controllers().learning());
  EXPECT_EQ(controllers().learnText(), "learn: click a control");

  clickOn("MIDI OUT");
  EXPECT_FALSE(isOn("MIDI OUT")) << "the click that chooses a control does not operate it";
  EXPECT_TRUE(controllers().learning());
  EXPECT_EQ(controllers().learnText().rfind("learn: click a control", 0), 0u);

  controllers().handle(message(0xB3, 20, 0));  // bound, not acted on
  EXPECT_FALSE(controllers().learning());
  EXPECT_FALSE(isOn("MIDI OUT"));
  ASSERT_EQ(controllers().bindings().size(), 1u);
  EXPECT_EQ(mapFileText(), controllerMapText({{ControllerBinding::Source::Controller, 4, 20, "MIDI OUT"}}));

  controllers().handle(message(0xB3, 20, 127));
  EXPECT_TRUE(app_->midiOutOn);

  // Learning the same message for another control moves it there.
  controllers().keyPressed('L');
  clickOn("PAN OUT");
  EXPECT_FALSE(app_->panOut);
  controllers().handle(message(0xB3, 20, 0));
  ASSERT_EQ(controllers().bindings().size(), 1u);
  EXPECT_EQ(controllers().bindings()[0].control, "PAN OUT");

  // L again and Escape cancel, and nothing is bound.
  for (int key : {int('l'), platform::input::kKeyEscape}) {
    controllers().keyPressed('l');
    ASSERT_TRUE(controllers().learning());
    EXPECT_TRUE(controllers().keyPressed(key));
    EXPECT_FALSE(controllers().learning());
  }
  EXPECT_FALSE(controllers().keyPressed(platform::input::kKeyEscape))
      << "Escape is not taken when not learning";
}

// Most people click a knob in the middle: anywhere on a control chooses it, and none is turned.
TEST_F(ControllersPlay, LearnTakesAControlClickedAnywhereOnIt) {
  app_->controllers.open();
  struct Case {
    const char* clicked;
    const char* chosen;
  };
  const Case cases[] = {{"SPEED-RS", "SPEED-RS"},        // the knob's centre, inside its ring
                        {"SPEED-ND", "SPEED-ND"},        // its digits
                        {"SPEED-L", "SPEED-RS"},         // the caption naming the pair: the knob's label
                        {"MIDI OUT LABEL", "MIDI OUT"},  // a switch's label
                        {"OCTAVES(3,0)", "OCTAVES(3,0)"}};
  int number = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    const float speed = app_->speed;
    controllers().keyPressed('l');
    clickOn(c.clicked);
    EXPECT_EQ(app_->speed, speed);
    EXPECT_FALSE(app_->midiOutOn);
    EXPECT_EQ(app_->octaveStates[3], 0);
    controllers().handle(message(0xB0, number, 0));
    EXPECT_FALSE(controllers().learning());
    ASSERT_FALSE(controllers().bindings().empty());
    EXPECT_EQ(controllers().bindings().back().control, c.chosen);
    EXPECT_EQ(controllers().bindings().back().number, number++);
  }
}

TEST_F(ControllersPlay, LearningTheScanPointTakesTwoDistinctControllers) {
  app_->painting.allocate(805, 800, platform::ImageType::Colour);
  app_->controllers.open();
  controllers().keyPressed('l');
  EXPECT_TRUE(controllers().pointerPressed(400, 400));
  controllers().handle(message(0x90, 60, 100));  // not a controller: ignored
  controllers().handle(message(0xB0, 39, 5));    // the fine half of controller 7
  controllers().handle(message(0xB0, 7, 5));     // the same controller again
  EXPECT_TRUE(controllers().learning());
  controllers().handle(message(0xB0, 8, 5));
  EXPECT_FALSE(controllers().learning());
  ASSERT_EQ(controllers().bindings().size(), 2u);
  EXPECT_EQ(controllers().bindings()[0].control, kScanX);
  EXPECT_EQ(controllers().bindings()[0].number, 7);
  EXPECT_EQ(controllers().bindings()[1].control, kScanY);
  EXPECT_EQ(controllers().bindings()[1].number, 8);
}

TEST_F(ControllersPlay, ABrokenMappingIsOneLineAndKeptAsideWhenANewOneIsLearned) {
  std::ofstream(data_.file("controllers.xml")) << "<controllers><binding>";
  app_->controllers.open();
  EXPECT_TRUE(controllers().bindings().empty());
  std::vector<std::string> errors;
  for (const std::string& line : log_.lines())
    if (line.find("controllers.xml") != std::string::npos) errors.push_back(line);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("controllers.xml: did not load", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("kept as \"controllers.xml.unreadable\""), std::string::npos) << errors[0];

  controllers().keyPressed('l');
  clickOn("MIDI OUT");
  controllers().handle(message(0x90, 61, 90));
  std::ifstream kept(data_.file("controllers.xml.unreadable"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "<controllers><binding>");
  ControllerMapRead read;
  ASSERT_TRUE(parseControllerMap(mapFileText(), read));
  ASSERT_EQ(read.bindings.size(), 1u);
  EXPECT_EQ(read.bindings[0].control, "MIDI OUT");
}

}  // namespace
