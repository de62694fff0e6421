/*
 * Lets tests work the control panel by widget name and read the MIDI messages that result. Setup
 * adds a recording MIDI backend to the sound fixture's application and opens its port before
 * building the panel. Clicks go through the platform's input, and sent messages are read or
 * cleared only after a flush, so none is still queued.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Input.h"
#include "support/RecordingMidiBackend.h"
#include "tests/src/AppSound.h"
#include "ui/VxToggle.h"

namespace test {

// The panel's files beside a generated sound folder, the MIDI port recorded.
class PanelTest : public test::AppSoundTest {
 protected:
  using Bytes = std::vector<unsigned char>;

  void SetUp() override {
    test::AppSoundTest::SetUp();
    auto recording = std::make_unique<test::RecordingMidiBackend>();
    // Kept before the move, as midiOut owns the backend afterwards.
    port_ = recording.get();
    app_->midiOut.setBackend(std::move(recording));
    ASSERT_TRUE(app_->midiOut.openVirtualPort("Vireplex MIDI Out"));
    app_->presetTable.assign(8, std::vector<int>(8, 0));
    buildPanel();
  }

  VxWidget* widget(const std::string& name) const { return app_->gui->getWidget(name); }
  VxToggle* toggle(const std::string& name) const { return dynamic_cast<VxToggle*>(widget(name)); }
  // False also when the widget is missing or not a toggle.
  bool isOn(const std::string& name) const {
    VxToggle* t = toggle(name);
    return t && t->getValue();
  }

  void click(const std::string& name) {
    VxWidget* w = widget(name);
    ASSERT_NE(w, nullptr) << name;
    // Presses the middle of the widget's rectangle.
    const float x = w->getRect()->getX(true) + w->getRect()->getHalfWidth();
    const float y = w->getRect()->getY(true) + w->getRect()->getHalfHeight();
    platform::input::mousePressed(x, y, 0);
    platform::input::mouseReleased(x, y, 0);
  }

  // What went out, once the sender has handed on everything queued.
  const std::vector<Bytes>& sent() {
    EXPECT_TRUE(app_->midiOut.flush(test::kAllSent));
    return port_->messages;
  }
  void forgetSent() {
    EXPECT_TRUE(app_->midiOut.flush(test::kAllSent));
    port_->messages.clear();
  }

  test::RecordingMidiBackend* port_ = nullptr;
};

}  // namespace test
