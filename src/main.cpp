#include "src/ofApp.h"
#include "platform/Window.h"

int main() {
  platform::WindowSettings settings;
  settings.width = 1280;
  settings.height = 800;
  ofApp app;
  return platform::runApp(app, settings);
}
