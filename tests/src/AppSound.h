#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <boost/filesystem.hpp>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include "platform/files/DataPath.h"
#include "platform/sound/SoundSystem.h"
#include "src/app/ofApp.h"
#include "support/DataFolderCopy.h"
#include "support/RecordingSoundBackend.h"
#include "support/SoundFixtures.h"
#include "support/TempDir.h"
#include "tests/src/Player.h"

namespace test {

// Collects what is written to standard output while it lives.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string take() {
    std::string s = text_.str();
    text_.str("");
    return s;
  }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

// An application whose data folder is a temporary one with a generated "audio/" folder, playing
// into a recording sound backend on a manual clock, in a platform state of its own.
class AppSoundTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::setDataPathRoot(data_.path() + "/");
    platform::setClock(&clock_);
    clock_.setSeconds(20.0);
    boost::filesystem::create_directories(data_.file("audio"));
    app_ = std::make_unique<ofApp>();
    app_->octaveStates.assign(8, 0);
    app_->octavesLoaded.assign(8, 0);
    app_->referenceColours.assign(std::begin(kReferenceColours), std::end(kReferenceColours));
  }
  void TearDown() override { app_.reset(); }

  // The panel, as setup builds it, on the font and images of the test program's data folder; the
  // height the window would give it, so that presses reach it.
  void buildPanel() {
    for (const char* name : {"Courier.ttf", "blank.png", "vline.png"}) {
      if (!boost::filesystem::exists(data_.file(name)))
        boost::filesystem::create_symlink(test::dataFolderCopy() + name, data_.file(name));
    }
    app_->setGUISC();
    ASSERT_TRUE(app_->gui);
    app_->gui->setHeight(800.0f);
  }
  test::Player player() { return test::Player(*app_, clock_); }
  // Banks switched on at their switches of the panel.
  void switchOn(std::initializer_list<int> banks) {
    for (int b : banks) player().control(VxToggleMatrix::cellName("OCTAVES", b, 0), true);
  }

  // Short mono tones named 1.wav .. count.wav, a different pitch each.
  void writeSounds(int count) {
    for (int n = 1; n <= count; ++n) {
      ASSERT_TRUE(test::writeSineFile(audioFile(std::to_string(n) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                      1, 0.02, 100.0 + 10 * n, 8000));
    }
  }
  std::string audioFile(const std::string& name) const { return data_.file("audio/" + name); }

  // Lists the folder as setup does; the standard output line goes to `out` when given.
  void setUpBank(std::string* out = nullptr) {
    CoutCapture capture;
    app_->setupSoundBank();
    if (out) *out = capture.take();
  }

  // Waits for the decoding thread to finish what it was asked, then runs the start of a frame: the
  // sound service hands the sounds over and the banks whose files are all in are noted.
  void finishDecoding() {
    platform::SoundSystem::instance().waitForDecodes();
    serviceFrame();
  }
  void serviceFrame() {
    platform::SoundSystem::instance().update();
    app_->noteDecodedBanks();
  }

  // Every bank loaded and decoded, the pointer on the painting at full level: ready to sound.
  void loadEveryBankReadyToPlay() {
    setUpBank();
    for (int b = 0; b < 8; ++b) app_->loadOctaveBank(b);
    finishDecoding();
    app_->octavesLoaded.assign(8, 1);
    app_->painting.allocate(805, 800, platform::ImageType::Colour);
    app_->edgeMargin = 10;
    app_->scanX = 10;
    app_->targetVolume = 0.8f;
    app_->soundReady = true;
  }

  platform::SoundPlayer& player(int bank, int sound) {
    return app_->soundPlayers[bank * kSoundsPerBank + sound];
  }
  test::RecordingSoundBackend& backend() { return sound_.backend(); }

  TempDir data_;
  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after all that plays
  test::ScopedRecordingSound sound_;
  std::unique_ptr<ofApp> app_;  // goes before the backend it plays into
};

}  // namespace test
