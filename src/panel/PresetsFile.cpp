/*
 * Keeps the presets as a table of integers, one row per preset, and moves it to and from XML.
 * Loading tells a missing file from one that is there but cannot be read, because the latter has
 * to be set aside before a save replaces it. To take in what was stored in the file since loading,
 * withPresetsStoredSince needs the table as it was loaded as well as the current one. The same
 * presetCount bounds both the rows and the values in each row.
 */
#include "src/panel/PresetsFile.h"

#include "platform/core/Log.h"
#include "platform/files/DataPath.h"
#include "platform/files/XmlSettings.h"

const char* const kPresetsFileName = "presets.xml";

namespace {

std::string octaveTag(int bank) {
  return "octave" + std::to_string(bank);
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void readPresets(platform::XmlSettings& xml, PresetTable& table, int presetCount) {
  // Leaves the table as it is, and keeps a negative count from becoming a huge size in the casts
  // below.
  if (presetCount <= 0) return;
  // Tables and rows only grow: whatever lies beyond presetCount stays untouched.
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
    const int index = xml.addTag("octaves");
    xml.pushTag("octaves", index);
    for (int b = 0; b < presetCount; ++b) {
      // A short table is padded with zeros, so the file always holds presetCount rows of
      // presetCount values. With a count of 8 and 3 rows, presets 3 to 7 are written all off.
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

PresetsFileState loadPresetsFile(const std::string& path, PresetTable& table, int presetCount,
                                 std::ostream& out) {
  platform::XmlSettings xml;
  if (!xml.loadFile(path)) {
    if (xml.lastLoadFoundNoFile()) {
      platform::logError("presets.xml file did not load!", "");
      return PresetsFileState::Missing;
    }
    // Through a link, the file kept is the one linked to, in its own folder.
    const std::string file = platform::toDataPath(path);
    const std::string linked = platform::followLinks(file);
    const std::string kept = platform::XmlSettings::unreadableCopyName(linked);
    // The copy's bare name is enough when it sits beside the given path; through a link its full
    // path is shown, since it lies elsewhere.
    platform::logError("presets.xml file did not load!", xml.lastError() + "; at exit it is kept as \"" +
                                                             (linked == file ? fileNameOf(kept) : kept) +
                                                             "\" and a new \"" + fileNameOf(path) +
                                                             "\" is written");
    return PresetsFileState::Unreadable;
  }
  readPresets(xml, table, presetCount);
  out << "presets.xml loaded" << std::endl;
  return PresetsFileState::Loaded;
}

// A three-way merge by whole rows: a preset unchanged since loading takes the file's row, a
// changed one stays ours even if the file's changed too. Loaded {1,0} and ours {1,0} with {0,1} in
// the file gives {0,1}; ours {1,1} stays {1,1}. Rows compare equal only at the same length, and a
// row missing from any of the tables leaves ours.
PresetTable mergePresets(const PresetTable& asLoaded, const PresetTable& ours, const PresetTable& now,
                         int presetCount) {
  PresetTable merged = ours;
  for (int p = 0; p < presetCount; ++p) {
    const auto row = static_cast<std::size_t>(p);
    if (row >= now.size() || row >= asLoaded.size() || row >= merged.size()) continue;
    if (merged[row] == asLoaded[row]) merged[row] = now[row];
  }
  return merged;
}

PresetTable withPresetsStoredSince(const std::string& path, const PresetTable& asLoaded,
                                   const PresetTable& ours, int presetCount) {
  platform::XmlSettings xml;
  // With nothing readable to merge, our table goes back unchanged.
  if (!xml.loadFile(path)) return ours;
  PresetTable now;
  // `now` starts empty and is filled to presetCount rows, so a preset absent from the file counts
  // as all off in the merge.
  readPresets(xml, now, presetCount);
  return mergePresets(asLoaded, ours, now, presetCount);
}

bool savePresetsFile(const std::string& path, const PresetTable& table, int presetCount, std::ostream& out,
                     bool keepOldFile) {
  // This must come before the save, which would overwrite the old file; if keeping it fails,
  // nothing is written.
  if (keepOldFile) {
    // A link stays and keeps pointing at the new file; what it pointed to is kept beside that.
    // No file any more (removed by hand since start-up) leaves nothing to keep.
    if (!platform::XmlSettings::keepUnreadable(platform::followLinks(platform::toDataPath(path)),
                                               "presets.xml"))
      return false;
  }
  platform::XmlSettings xml;
  writePresets(xml, table, presetCount);
  if (!xml.saveFile(path)) return false;  // saveFile has logged the file and the reason
  out << "presets.xml saved" << std::endl;
  return true;
}
