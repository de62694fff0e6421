#pragma once

#include <iostream>
#include <string>
#include <vector>

namespace platform {
class XmlSettings;
}

// presetTable[p][b]: whether octave bank b is on in preset p (1 on, 0 off; other values are kept as read).
using PresetTable = std::vector<std::vector<int>>;

// The file as it is known in the data folder.
extern const char* const kPresetsFileName;  // "presets.xml"

// Reads presets 0..presetCount-1, banks 0..presetCount-1 from a document at its top level:
// <presets><octaves><octave0>1</octave0>...</octaves>...</presets>. A missing "octave" value or text
// that is not a number reads as 0; a missing "octaves" is logged and its preset reads as all 0, and
// since the level it then leaves is "presets" itself, every later preset reads as 0 too.
// Rows are widened to presetCount when short; anything beyond is left alone.
void readPresets(platform::XmlSettings& xml, PresetTable& table, int presetCount);

// Replaces the document with the presets in the layout readPresets reads. Entries missing from a
// short table are written as 0.
void writePresets(platform::XmlSettings& xml, const PresetTable& table, int presetCount);

// The presets loader over file text, without files or printing (also the fuzzing entry point).
// False, with the table untouched, when the text is not XML.
bool parsePresets(const std::string& text, PresetTable& table, int presetCount);

// Loads the presets file (relative names resolve through the data path). When it cannot be read or is
// not XML, logs the error "presets.xml file did not load!", leaves the table as it is and returns false;
// otherwise reads it and prints "presets.xml loaded" on `out`.
bool loadPresetsFile(const std::string& path, PresetTable& table, int presetCount,
                     std::ostream& out = std::cout);

// Saves the presets so that the old file is replaced only by a complete new one. Prints
// "presets.xml saved" on `out` only when the file was written; otherwise the one error logged names the
// file and the reason, and the old file is left as it was.
bool savePresetsFile(const std::string& path, const PresetTable& table, int presetCount,
                     std::ostream& out = std::cout);
