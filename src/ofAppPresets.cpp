// The octave presets file, read once at start-up and written once at exit.
#include "src/PresetsFile.h"
#include "src/ofApp.h"

void ofApp::XMLload() { loadPresetsFile(kPresetsFileName, presetTable, presetCount); }

void ofApp::XMLsave() { savePresetsFile(kPresetsFileName, presetTable, presetCount); }
