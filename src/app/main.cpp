#include <cstdio>
#include <cstdlib>

#include "platform/core/Platform.h"
#include "platform/core/QuietLibraries.h"
#include "platform/core/Strings.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundSystem.h"
#include "platform/video/VideoSource.h"
#include "platform/window/Window.h"
#include "src/app/CommandLine.h"
#include "src/app/ofApp.h"
#include "src/files/PlayerFiles.h"
#include "src/performance/Render.h"
#include "src/performance/Session.h"

int main(int argc, char* argv[]) {
  // Before any part of the program, or a library it loads, makes a JACK client: none of JACK's own
  // lines reaches the terminal.
  platform::keepJackQuiet();
  const CommandLineParse parse = parseCommandLine(argc, argv);
  if (parse.exit) {
    std::fputs(parse.text.c_str(), parse.status == 0 ? stdout : stderr);
    return parse.status;
  }
  CommandLine options = parse.options;
  if (options.listDevices) {
    for (const std::string& line : platform::SoundDevice::listOutputs("Vireplex"))
      std::printf("%s\n", line.c_str());
    return 0;
  }
  if (options.listCameras) {
    for (const platform::CameraInfo& camera : platform::listCameras())
      std::printf("%s%s\n", camera.name.c_str(), camera.isDefault ? " (default)" : "");
    return 0;
  }
  Session session;
  if (!options.session.empty()) {
    std::string error;
    if (!session.load(options.session, error)) {
      std::fprintf(stderr, "vireplex: %s\n", error.c_str());
      return 1;
    }
    // The command line's own picture and sounds come first.
    if (options.picture.empty() && !options.camera) options.picture = session.state()->painting;
    // A session played over a camera starts with that camera, unless the command line names a painting.
    if (options.picture.empty() && !options.camera && session.state()->cameraGiven) {
      options.camera = true;
      options.cameraName = session.state()->camera;
    }
    if (options.soundsFolder.empty()) options.soundsFolder = session.state()->soundsFolder;
  }
  if (options.renderPerformance.empty() && !options.soundsFolder.empty()) {
    // A player who typed a folder wants those sounds, not silence.
    const std::string reason = soundsFolderRefusal(options.soundsFolder);
    if (!reason.empty()) {
      std::fprintf(stderr, "vireplex: the sounds folder \"%s\" cannot be used: %s\n",
                   platform::printableText(options.soundsFolder).c_str(), reason.c_str());
      return 2;
    }
  }
  // Everything the media layer keeps lives here and goes, sound first, when main returns: after the
  // application, whose players and images it outlives.
  platform::Platform platform;
  if (!options.audio.empty() || !options.audioDevice.empty()) {
    // The player named an output: one that cannot be opened stops the start, before a window opens.
    platform::SoundSystem& sound = platform::SoundSystem::instance();
    sound.setOutputChoice({options.audio, options.audioDevice});
    sound.hasDevice();
    const std::string refusal = sound.backend().outputRefusal();
    if (!refusal.empty()) {
      std::fprintf(stderr, "vireplex: the sound output asked for cannot be opened: %s\n", refusal.c_str());
      return 2;
    }
  }

  ofApp app;
  if (!options.renderPerformance.empty()) return renderPerformance(app, options);
  app.session = session;
  app.playerFiles.configure(options);
  app.livePainting.configure(options.camera, options.cameraName);
  app.recording.fromStart = options.record;
  app.presetAtStart = options.preset;
  app.oscTarget = options.osc;
  app.controllers.configure(options.midiIn, options.midiConnect);
  app.stage.configure(options);
  app.installation.configure(options);
  // Where the reasons go for a player started from the menu, with no terminal.
  app.logFile = StatusLine::logFileLocation(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));

  platform::WindowSettings settings = app.stage.windowSettings();
#ifdef VIREPLEX_SOAK
  // The soak build (scripts/soak) draws as fast as the machine allows and tells how many frames it drew.
  settings.frameRateCap = 0.0;
  platform::AppRunner runner(app, settings);
  const int status = runner.run();
  std::printf("frames drawn: %llu\n", static_cast<unsigned long long>(runner.frameCount()));
  return status;
#else
  return platform::runApp(app, settings);
#endif
}
