#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/midi/MidiIn.h"
#include "src/panel/ControllerMap.h"

class ofApp;

// Playing the panel from a MIDI controller: the input port "Vireplex MIDI In", bindings learned
// with L and a click, kept in controllers.xml beside presets.xml, and where "Vireplex MIDI Out" is
// connected. The application owns one and calls it at named points: after setup (`open`), at the
// start of each running frame before its stages (`frame`), on a key or a press (`keyPressed`,
// `pointerPressed`), drawing (`draw`) and exit (`close`). Unused (no --midi-in, no mapping file,
// no L) it opens nothing and changes nothing.
//
// A message acts through the panel, as a player's click or drag would: the same widget events,
// recorded the same way. A control change drives a knob or dialer over its range (0..127
// linearly), and sets a switch or cell on at 64 and above, off below (a latching controller keeps
// the switch as it shows; a momentary one holds it on while pressed); a note on toggles a switch or
// cell; a program change N recalls preset N (0..7) unless it was learned for a control. "scan X"
// and "scan Y" move the scan point in pointer mode, as the pointer would, with 14-bit control
// changes (controller n and n + 32 for n < 32) taken as they come.
class Controllers {
 public:
  explicit Controllers(ofApp& app) : app_(app) {}

  // From the command line, before setup: --midi-in, --midi-connect.
  void configure(bool openInput, std::vector<std::string> connectPatterns);
  // End of setup: reads the mapping, opens the input when asked for or a mapping was kept, and
  // connects the output where asked.
  void open();
  // Start of every frame: the output's new connections; then, when running, what came in acts.
  void frame();
  // Whether a message came in that the next frame() takes; the input's thread wakes the frame
  // loop for it.
  bool inputWaiting() const;
  // L starts or cancels learning, Escape cancels it; true when the key was taken.
  bool keyPressed(int key);
  // While learning, a press on a control chooses it (and does not operate it), a press on the
  // painting starts learning the scan point; true when the press was taken.
  bool pointerPressed(int x, int y);
  void draw() const;
  void close();

  bool learning() const { return learn_ != Learn::Off; }
  // Shown on screen while learning.
  std::string learnText() const;
  const std::vector<ControllerBinding>& bindings() const { return bindings_; }
  // Where the mapping is kept; set by open().
  const std::string& mapFile() const { return mapFile_; }

  // One message, as frame() takes it from the port.
  void handle(const platform::MidiMessage& message);

 private:
  enum class Learn { Off, ChooseControl, AwaitMessage, AwaitScanX, AwaitScanY };

  bool openInput();
  // False when there is no mapping file; a file that cannot be read is reported and kept aside later.
  bool loadMap();
  void saveMap();
  void bind(ControllerBinding binding);
  void learnFrom(const platform::MidiMessage& message);
  void act(const ControllerBinding& binding, const platform::MidiMessage& message);
  void moveScan(bool isX, int value14);
  // The panel control under the point, empty when none.
  std::string controlAt(int x, int y) const;

  ofApp& app_;
  bool inputAsked_ = false;
  std::vector<std::string> connectPatterns_;
  std::vector<ControllerBinding> bindings_;
  std::string mapFile_;
  bool mapUnreadable_ = false;  // kept aside at the first save
  Learn learn_ = Learn::Off;
  std::string chosen_;         // the control a learn binds
  int scanXController_ = -1;   // the controller bound to "scan X" while learning "scan Y"
  int scanMsb_[2] = {0, 0};    // the last coarse value of X and Y
  int scanPoint_[2] = {0, 0};  // where the controllers put the scan point
  bool scanPointKnown_ = false;
  std::array<platform::MidiMessage, platform::MidiIn::kRingMessages> batch_{};  // one frame's messages
};
