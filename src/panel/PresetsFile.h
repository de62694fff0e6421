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

// What loading found: a file read, no file at all, or a file there that could not be read (not XML,
// cut short, UTF-16, unreadable bytes). An unreadable file is the user's and is kept at the save.
enum class PresetsFileState { Loaded, Missing, Unreadable };

// Loads the presets file (relative names resolve through the data path). When it cannot be read or is
// not XML, logs the error "presets.xml file did not load!" and leaves the table as it is; for a file
// that is there, the message gives the reason (with the line and column for XML mistakes) and says
// that the file is kept as presets.xml.unreadable at exit. Otherwise reads it and prints
// "presets.xml loaded" on `out`.
PresetsFileState loadPresetsFile(const std::string& path, PresetTable& table, int presetCount,
                                 std::ostream& out = std::cout);

// Two instances on one presets file: what another stored since this one loaded is kept. Each preset
// this instance left as it loaded it (`asLoaded`) takes what the file at `path` holds now; the presets
// it changed stay its own. When the file cannot be read now, `ours` as it is.
PresetTable withPresetsStoredSince(const std::string& path, const PresetTable& asLoaded,
                                   const PresetTable& ours, int presetCount);
// The same over the tables, the file's present one given.
PresetTable mergePresets(const PresetTable& asLoaded, const PresetTable& ours, const PresetTable& now,
                         int presetCount);

// Saves the presets so that the old file is replaced only by a complete new one. Prints
// "presets.xml saved" on `out` only when the file was written; otherwise the one error logged names the
// file and the reason, and the old file is left as it was.
// With `keepOldFile` (the file could not be read at start-up), the file there is first moved aside to
// XmlSettings::unreadableCopyName, replacing an older one; if it cannot be moved, nothing is saved and the
// error says so, so that the file is never lost to the save. A presets file that is a symbolic link
// stays one: the file it points to is kept aside and replaced, in its own folder.
bool savePresetsFile(const std::string& path, const PresetTable& table, int presetCount,
                     std::ostream& out = std::cout, bool keepOldFile = false);
