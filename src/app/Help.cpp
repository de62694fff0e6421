/*
 * Draws a help overlay over the instrument and, on a first start, a short hint. The draw listener
 * that configure registers runs after the panel; key presses and the end of loading just change
 * state that the drawing then reads. Open help takes the place of the hint, whose time runs on
 * meanwhile.
 */
#include "src/app/Help.h"

#include <algorithm>

#include "platform/core/Input.h"
#include "platform/window/Graphics.h"
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"

// The listener holds `this`, so it must go with the object; an id of 0 means none was added.
Help::~Help() {
  if (drawing_) platform::events().draw.remove(drawing_);
}

// A further call changes the folder and the first-start flag but adds no second listener.
void Help::configure(bool firstStart, const std::string& recordingsFolder) {
  firstStart_ = firstStart;
  recordingsFolder_ = recordingsFolder;
  if (!drawing_)
    drawing_ = platform::events().draw.add([this](platform::NoArgs&) { draw(app_.frameSeconds); },
                                           platform::kPriorityPanel + 1);
}

// Reads what configure stored, so configure comes first. On later starts hintFrom_ stays at -1,
// which keeps the hint off.
void Help::appeared(double seconds) {
  if (firstStart_) hintFrom_ = seconds;
}

bool Help::keyPressed(int key) {
  // ? comes as Shift and / on most keyboards.
  const bool question =
      key == '?' || (key == '/' && platform::input::isKeyPressed(platform::input::kKeyShift));
  if (key == platform::input::kKeyF1 || question) {
    showing_ = !showing_;
    return true;
  }
  // Escape is taken only while the help is open; otherwise the caller is told it is still free to
  // use.
  if (key == platform::input::kKeyEscape && showing_) {
    showing_ = false;
    return true;
  }
  return false;
}

// The end is excluded: appearing at 3.0 shows the hint from 3.0 until just before 13.0.
bool Help::hinting(double seconds) const {
  return hintFrom_ >= 0.0 && seconds >= hintFrom_ && seconds < hintFrom_ + kHintSeconds;
}

std::vector<std::string> Help::lines() const {
  return {
      "VIREPLEX: KEYS AND HELP",
      "",
      "Pointer     in POINTER mode the scan point follows it over the painting",
      "Click/drag  on the painting: pushes the point in BOUNCE mode (DRAG ON)",
      "            on a knob: turns it; on a switch or cell: switches it",
      "            over a matrix's cells with any key held: on; without: off",
      "Modes       POINTER, GRID, BOUNCE, VERTICAL, HORIZONTAL on the panel",
      "Octaves     the OCTAVES switches; PRESETS: top row saves, bottom loads",
      "",
      "R           start or stop a recording (.wav, .mid and .performance)",
      "S           save the session (a .performance for --session)",
      "L           learn: click a control, then move a MIDI controller",
      "F11         full screen and back; Escape leaves full screen",
      "F1 or ?     this help; again or Escape closes it",
      "",
      "Recordings and sessions go to " + recordingsFolder_,
      "Drop a picture on the window to play it",
      "To stop: close the window, or Ctrl+C in the terminal",
  };
}

void Help::draw(double seconds) const {
  const platform::TrueTypeFont& font = app_.fontMedium;
  platform::pushStyle();
  platform::fill();
  if (showing_) {
    const std::vector<std::string> text = lines();
    const float row = font.getLineHeight() + 4.0f;
    float width = 0.0f;
    for (const std::string& line : text) width = std::max(width, font.getStringBoundingBox(line, 0, 0).width);
    // 24 is left free on each side and 20 above and below, and a long recordings folder widens the
    // box. With a line height of 16 a row is 20, so the 18 lines need 18 * 20 + 40 = 400.
    const float boxWidth = width + 48.0f, boxHeight = row * static_cast<float>(text.size()) + 40.0f;
    const float left = (static_cast<float>(kWindowWidth) - boxWidth) / 2.0f,
                top = (static_cast<float>(kWindowHeight) - boxHeight) / 2.0f;
    platform::setColor(20, 20, 20, 240);
    platform::drawRect(left, top, boxWidth, boxHeight);
    platform::setColor(255, 255, 255, 255);
    // Text is placed by its baseline, taken as 0.8 of a row below the row's top.
    float y = top + 20.0f + row * 0.8f;
    for (const std::string& line : text) {
      font.drawString(line, left + 24.0f, y);
      y += row;
    }
  } else if (hinting(seconds)) {
    const float width = font.getStringBoundingBox(kHint, 0, 0).width + 16.0f;
    platform::setColor(20, 20, 20, 255);
    platform::drawRect(8.0f, 40.0f, width, 24.0f);
    platform::setColor(255, 255, 255, 255);
    font.drawString(kHint, 16.0f, 57.0f);
  }
  platform::popStyle();
}
