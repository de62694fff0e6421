/*
 * Defines the ofApp destructor, defaulted here rather than in the header.
 */
#include "src/ofApp.h"

ofApp::~ofApp() = default;
