/*
 * Carries a square table of on/off numbers between memory and an XML document. A reader and a
 * writer hold the layout between them, and the text, load and save functions each wrap one of the
 * two around a fresh document of their own. Both sides build their tag names with the same helper
 * and walk the same nesting, so a change of layout has to be made in both or saved presets no
 * longer read back.
 */
#include "src/PresetsFile.h"

#include "platform/Log.h"
#include "platform/XmlSettings.h"

const char* const kPresetsFileName = "presets.xml";

namespace {

std::string octaveTag(int bank) {
  return "octave" + std::to_string(bank);
}

}  // namespace

void readPresets(platform::XmlSettings& xml, PresetTable& table, int presetCount) {
  // A negative count would turn into a huge unsigned size in the comparison and the resize below.
  if (presetCount <= 0) return;
  if (table.size() < static_cast<std::size_t>(presetCount)) table.resize(presetCount);

  xml.pushTag("presets");
  for (int p = 0; p < presetCount; ++p) {
    std::vector<int>& preset = table[p];
    if (preset.size() < static_cast<std::size_t>(presetCount)) preset.resize(presetCount, 0);
    // A missing "octaves" leaves the level where it was; reading there could pick up stray values
    // from the enclosing element, so the preset is simply all off.
    const bool entered = xml.pushTag("octaves", p);
    for (int b = 0; b < presetCount; ++b) preset[b] = entered ? xml.getValue(octaveTag(b), 0) : 0;
    xml.popTag();
  }
  xml.popTag();
}

void writePresets(platform::XmlSettings& xml, const PresetTable& table, int presetCount) {
  xml.clear();
  xml.addTag("presets");
  xml.pushTag("presets");
  for (int p = 0; p < presetCount; ++p) {
    // The presets share one tag name, so the index of the element just added is what selects it.
    const int index = xml.addTag("octaves");
    xml.pushTag("octaves", index);
    for (int b = 0; b < presetCount; ++b) {
      // With a count of 3 and a table of two rows, the third preset is still written, as three
      // zeros.
      const bool present =
          static_cast<std::size_t>(p) < table.size() && static_cast<std::size_t>(b) < table[p].size();
      xml.addValue(octaveTag(b), present ? table[p][b] : 0);
    }
    xml.popTag();
  }
  xml.popTag();
}

bool parsePresets(const std::string& text, PresetTable& table, int presetCount) {
  platform::XmlSettings xml;
  if (!xml.loadFromString(text)) return false;
  readPresets(xml, table, presetCount);
  return true;
}

bool loadPresetsFile(const std::string& path, PresetTable& table, int presetCount, std::ostream& out) {
  platform::XmlSettings xml;
  if (!xml.loadFile(path)) {
    platform::logError("presets.xml file did not load!", "");
    return false;
  }
  readPresets(xml, table, presetCount);
  out << "presets.xml loaded" << std::endl;
  return true;
}

bool savePresetsFile(const std::string& path, const PresetTable& table, int presetCount, std::ostream& out) {
  platform::XmlSettings xml;
  writePresets(xml, table, presetCount);
  if (!xml.saveFile(path)) return false;  // saveFile has logged the file and the reason
  out << "presets.xml saved" << std::endl;
  return true;
}
