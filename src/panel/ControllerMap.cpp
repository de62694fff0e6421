/*
 * Turns the controllers' mapping between XML and a list of bindings, in both directions. Reading
 * goes through readControllerMap, whether the XML came from a string or was loaded by the caller,
 * and it checks each binding before it enters the list. Writing makes no such checks, so a binding
 * outside the limits is written but left out at the next read.
 */
#include "src/panel/ControllerMap.h"

#include "platform/core/Strings.h"
#include "platform/files/XmlSettings.h"

const char* const kControllersFileName = "controllers.xml";
const char* const kScanX = "scan X";
const char* const kScanY = "scan Y";

namespace {

// The longest control name a mapping may hold; the panel's are far shorter.
constexpr std::size_t kLongestControlName = 64;

const char* sourceWord(ControllerBinding::Source source) {
  switch (source) {
    case ControllerBinding::Source::Note:
      return "note";
    case ControllerBinding::Source::Program:
      return "program";
    case ControllerBinding::Source::Controller:
      break;
  }
  return "cc";
}

}  // namespace

void readControllerMap(platform::XmlSettings& xml, ControllerMapRead& read) {
  // Results of an earlier read are dropped first, so XML without a "controllers" element gives an
  // empty mapping with nothing skipped.
  read = {};
  if (!xml.tagExists("controllers")) return;
  xml.pushTag("controllers");
  const int count = xml.getNumTags("binding");
  for (int i = 0; i < count; ++i) {
    // Bindings left out count too: past the cap nothing more is read, whatever it holds.
    if (static_cast<std::size_t>(i) >= kMostBindings) {
      // With 300 bindings the loop stops at i = 256 and adds the remaining 44 to the count.
      read.skipped += count - i;
      break;
    }
    xml.pushTag("binding", i);
    ControllerBinding b;
    const std::string source = xml.getValue("source", "");
    b.control = xml.getValue("control", "");
    b.channel = xml.getValue("channel", 0);
    // The fallbacks for channel and number lie outside the accepted ranges, so a binding lacking
    // either is skipped instead of landing on channel 1 or number 0.
    b.number = xml.getValue("number", -1);
    xml.popTag();
    const bool known = source == "cc" || source == "note" || source == "program";
    // An unknown word also becomes Controller here; `known` is what keeps it out below.
    b.source = source == "note"      ? ControllerBinding::Source::Note
               : source == "program" ? ControllerBinding::Source::Program
                                     : ControllerBinding::Source::Controller;
    if (!known || b.channel < 1 || b.channel > 16 || b.number < 0 || b.number > 127 || b.control.empty() ||
        b.control.size() > kLongestControlName || platform::printableText(b.control) != b.control) {
      ++read.skipped;
      continue;
    }
    read.bindings.push_back(b);
  }
}

bool parseControllerMap(const std::string& text, ControllerMapRead& read) {
  platform::XmlSettings xml;
  // On failure `read` keeps what it held, as only readControllerMap resets it.
  if (!xml.loadFromString(text)) return false;
  readControllerMap(xml, read);
  return true;
}

void writeControllerMap(platform::XmlSettings& xml, const std::vector<ControllerBinding>& bindings) {
  xml.clear();
  xml.addTag("controllers");
  xml.pushTag("controllers");
  for (const ControllerBinding& b : bindings) {
    const int which = xml.addTag("binding");
    xml.pushTag("binding", which);
    xml.addValue("control", b.control);
    xml.addValue("source", sourceWord(b.source));
    xml.addValue("channel", b.channel);
    xml.addValue("number", b.number);
    xml.popTag();
  }
  xml.popTag();
}

std::string controllerMapText(const std::vector<ControllerBinding>& bindings) {
  platform::XmlSettings xml;
  writeControllerMap(xml, bindings);
  return xml.toString();
}
