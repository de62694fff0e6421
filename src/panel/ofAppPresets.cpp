// The octave presets file, read once at start-up and written once at exit.
#include "platform/core/Log.h"
#include "src/app/ofApp.h"
#include "src/panel/PresetsFile.h"

void ofApp::XMLload() {
  // With no file of the user's own to read, the shipped presets are the start.
  const std::string& file = files.presetsFile.empty() ? files.presetsSeed : files.presetsFile;
  const PresetsFileState state = loadPresetsFile(file, presetTable, presetCount);
  presetsFileUnreadable = state == PresetsFileState::Unreadable;
  // Only the user's own file can have changed under us; the shipped one is never written.
  if (state == PresetsFileState::Loaded && file == files.presetsFile) presetsAsLoaded = presetTable;
}

void ofApp::XMLsave() {
  if (files.presetsFile.empty()) {
    platform::logError("presets.xml", "not saved: there is no home folder to keep it in");
    return;
  }
  preparePresetsFolder(files);
  if (!presetsAsLoaded.empty())
    presetTable = withPresetsStoredSince(files.presetsFile, presetsAsLoaded, presetTable, presetCount);
  savePresetsFile(files.presetsFile, presetTable, presetCount, std::cout, presetsFileUnreadable);
}
