#pragma once

// The controllers' mapping file, controllers.xml: what each bound message drives.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {
class XmlSettings;
}

// What a hardware controller's message drives: a control of the panel by its widget's name (a
// matrix cell by its cell name), or the scan point's "scan X" or "scan Y".
struct ControllerBinding {
  enum class Source { Controller, Note, Program };
  Source source = Source::Controller;
  int channel = 1;  // 1..16
  int number = 0;   // the controller, note or program, 0..127
  std::string control;

  bool sameSource(const ControllerBinding& other) const {
    return source == other.source && channel == other.channel && number == other.number;
  }
};

extern const char* const kControllersFileName;  // "controllers.xml"
extern const char* const kScanX;                // "scan X"
extern const char* const kScanY;                // "scan Y"

// How many bindings a mapping file may hold, and how large it may be; the panel has far fewer controls.
constexpr std::size_t kMostBindings = 256;
constexpr std::size_t kControllersLargestBytes = 1u << 20;

// The mapping file: <controllers><binding><control>SPEED-RS</control><source>cc</source>
// <channel>1</channel><number>21</number></binding>...</controllers>. Sources are "cc", "note" and
// "program". Bindings that cannot be understood are left out and counted in `skipped`.
struct ControllerMapRead {
  std::vector<ControllerBinding> bindings;
  int skipped = 0;
};
// False when the text is not XML.
bool parseControllerMap(const std::string& text, ControllerMapRead& read);
std::string controllerMapText(const std::vector<ControllerBinding>& bindings);
// The same, on a file already read or to be written.
void readControllerMap(platform::XmlSettings& xml, ControllerMapRead& read);
void writeControllerMap(platform::XmlSettings& xml, const std::vector<ControllerBinding>& bindings);
