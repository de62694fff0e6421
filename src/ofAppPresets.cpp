// The octave presets file, read once at start-up and written once at exit.
#include "src/PresetsFile.h"
#include "src/ofApp.h"

void ofApp::XMLload() {
  presetsFileUnreadable =
      loadPresetsFile(kPresetsFileName, presetTable, presetCount) == PresetsFileState::Unreadable;
}

void ofApp::XMLsave() {
  savePresetsFile(kPresetsFileName, presetTable, presetCount, std::cout, presetsFileUnreadable);
}
