/*
 * Declares the application class, derived from the platform's application base.
 */
#pragma once

#include "platform/App.h"

class ofApp : public platform::AppBase {
 public:
  ~ofApp() override;
};
