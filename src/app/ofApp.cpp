// Start-up, shutdown and the frame cycle.
#include "src/app/ofApp.h"

#include <boost/filesystem.hpp>
#include <iostream>
#include <iterator>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadAnnotations.h"
#include "platform/files/DataPath.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Graphics.h"
#include "src/files/DataFolderImages.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/instrument/ProgramTime.h"
#include "src/performance/Recorder.h"
#include "ui/VxToggle.h"
#include "ui/VxToggleMatrix.h"

namespace {

struct ImageEntry {
  platform::Image ofApp::*member;
  DataFolderImage image;
  int resizeWidth, resizeHeight;  // 0: kept at the file's size
  // Composited over the window's background as it loads: the painting is both drawn and sampled,
  // and the two must see the same pixels where it is transparent.
  bool overBackground = false;
};

struct FontEntry {
  platform::TrueTypeFont ofApp::*member;
  int size;
  float lineHeight;
};

constexpr float kLetterSpacing = 1.037f;
constexpr double kLoadingPhaseMillis = 10000.0;

}  // namespace

ofApp::ofApp() = default;

ofApp::~ofApp() {
  // Normally exit has deleted the panel already. Without exit (a run cut short, a test building
  // only the panel) it goes here, before the images its spacers show.
  gui.reset();
}

void ofApp::beginStart() {
  platform::onFrameThread();
  if (started_) return;
  started_ = true;
  // Whatever goes wrong from here on is shown on screen too.
  status.watchLog();
  status.keepLog(logFile);
  files = findFileLocations(platform::executableFolder(), platform::userConfigFolder("vireplex"));
  platform::setDataPathRoot(files.dataFolder);
}

bool ofApp::drawFirst() {
  platform::onFrameThread();
  beginStart();
  splashTried_ = true;
  if (!splashImage.load(kSplashImage.file)) return false;
  platform::setColor(255);
  splashImage.draw(0, 0);
  return true;
}

void ofApp::setup() {
  platform::onFrameThread();
  beginStart();
  // An installed program whose user has no configuration folder yet starts for the first time.
  const bool firstStart = files.layout == DataLayout::Installed && !files.presetsFile.empty() &&
                          !boost::filesystem::exists(platform::userConfigFolder("vireplex"));
  help.configure(firstStart && !installation.locked(), recordingsFolder());
  seedUserPresets(files);
  setupFromDataFolder();
  openOsc();
  controllers.open();
  installation.open();
  livePainting.openAtStart();
}

void ofApp::confirm(const std::string& text) {
  status.take(text, platform::clock().nowSeconds(), StatusLine::Kind::Confirmation);
}

void ofApp::announce(const std::string& line) {
  platform::logNotice("ofApp", line);
  status.take(line, platform::clock().nowSeconds(), StatusLine::Kind::Confirmation);
}

platform::Colour ofApp::windowBackground() {
  platform::Colour colour;
  colour.setHsb(58.791668f, 102.0f, 112.2f);
  return colour;
}

void ofApp::setupFromDataFolder() {
  accentColour.setHsb(22.666666f, 221.85f, 247.35f);
  backgroundColour = windowBackground();
  outlineHighlightColour.setHsb(0.0f, 0.0f, 127.5f);
  platform::setBackgroundColour(backgroundColour);

  // Loaded in this order; each is allocated first so a failed load still has a size to report. The
  // table is kept in here, as the fonts' is, because it names images no other code may reach.
  static const ImageEntry kImages[] = {
      {&ofApp::painting, kPaintingImage, kPaintingWidth, kPaintingHeight, true},
      {&ofApp::titleImage, kTitleImage, 0, 0},
      {&ofApp::turntableImage, kTurntableImage, 100, 100},
      {&ofApp::logoImage, kLogoImage, 160, 28},
      {&ofApp::wheelColourImage, kWheelColourImage, 190, 190},
      {&ofApp::wheelBlackImage, kWheelBlackImage, 190, 190},
      {&ofApp::cursorImage, kCursorImage, 20, 22},
      {&ofApp::splashImage, kSplashImage, 0, 0},
  };
  for (const ImageEntry& entry : kImages) {
    platform::Image& image = this->*entry.member;
    // Loaded before setup already, or reported (drawFirst).
    if (&image == &splashImage && splashTried_) continue;
    image.allocate(entry.image.width, entry.image.height,
                   entry.image.alpha ? platform::ImageType::ColourAlpha : platform::ImageType::Colour);
    // A failed load is logged by the image and leaves it empty; start-up goes on.
    if (!image.load(entry.image.file)) continue;
    // Before the resize, so that the resampling blends composited colours, not those under alpha 0.
    if (entry.overBackground) image.flattenOver(platform::backgroundColour());
    if (entry.resizeWidth > 0) image.resize(entry.resizeWidth, entry.resizeHeight);
  }
  if (!playerFiles.picture().empty()) playerFiles.replacePainting(playerFiles.picture());
  // Now rather than at the first sample, which would stall a frame of the running instrument.
  paintingReadings.follow(painting);

  platform::TrueTypeFont::setGlobalDpi(72);
  static const FontEntry kFonts[] = {
      {&ofApp::fontLarge, 15, 18.0f},
      {&ofApp::fontMedium, 13, 15.0f},
      {&ofApp::fontSmall, 10, 12.0f},
  };
  // One file at three sizes: when it cannot be read, trying the other sizes would only repeat the report.
  bool fontReadable = true;
  for (const FontEntry& entry : kFonts) {
    platform::TrueTypeFont& font = this->*entry.member;
    if (fontReadable) fontReadable = font.load("Courier New.ttf", entry.size, true, true, false, 0.3f, 0);
    font.setLineHeight(entry.lineHeight);
    font.setLetterSpacing(kLetterSpacing);
  }

  platform::enableSmoothing();

  // The panel stays hidden for the whole loading phase.
  drawWidgetPadding = false;
  setGUISC();
  gui->setDrawBack(false);
  gui->setDrawWidgetPadding(drawWidgetPadding);
  gui->toggleVisible();

  midiOut.openVirtualPort("Vireplex MIDI Out");  // a refusal is logged; sends then reach nobody
  previousMidiNote = 0;
  octaveStates.assign(kOctaveBanks, 0);
  for (int i = 0; i < presetCount; ++i) presetTable.push_back(octaveStates);
  XMLload();

  recallPreset(0);

  sweep.setup(0);
  sweep.setWindowSizePosition(platform::Rect{0.0f, 0.0f, static_cast<float>(painting.getWidth()),
                                             static_cast<float>(painting.getHeight())});

  mouseMode = true;
  speed = 0.15f;
  edgeMargin = static_cast<int>(turntableImage.getWidth() * 0.5f);
  harmonics.assign(kHarmonics, 0.0f);
  setupSoundBank();
  octavesLoaded.assign(kOctaveBanks, 0);
  referenceColours.assign(std::begin(kReferenceColours), std::end(kReferenceColours));
}

void ofApp::update() {
  platform::onFrameThread();
  platform::SoundSystem::instance().update();
  noteDecodedBanks();
  frameSeconds = platform::clock().nowSeconds();
  elapsedMillis = wholeMillis(frameSeconds);
  recording.begin();
  controllers.frame();
  livePainting.frame();
  if (loading) {
    loadingPhaseStep();
  } else {
    installation.frame(frameSeconds);
    runStages();
  }
  recording.frame();
  // What came in up to here (the controllers' scan moves included) this update has acted on.
  inputToActOn_ = false;
}

void ofApp::loadingPhaseStep() {
  // Reloaded on every frame of the phase; the sound cache makes that free, a file still decoding is
  // not asked for twice, and a file that cannot be read is reported once.
  loadOctaveBank(0);
  octavesLoaded[0] = 1;
  if (elapsedMillis > kLoadingPhaseMillis) {
    loading = false;
    soundReady = true;
    if (gui) gui->toggleVisible();
    startSession();
    recallPresetAtStart();
    installation.started(frameSeconds);
    // The loading phase ends in a frame's update, on the frame's thread.
    platform::onFrameThread();
    status.appeared(frameSeconds);
    help.appeared(frameSeconds);
  }
}

void ofApp::recallPresetAtStart() {
  if (presetAtStart < 0) return;
  recallPreset(presetAtStart);
  presetAtStart = -1;
}

void ofApp::runStages() {
  sweepAndGeometry();
  // The colour sampled before this update, in degrees, per cent and frequencies.
  scaleColour();
  convertFrequencies();
  if (!mouseMode && !gridMode) sampleSweep();
  if (gridMode) sampleGrid();
  updateActiveOctaves();
  playOrSilence();
  if (midiOutOn && noteTrigger) sendMidiNotes();

  if (osc.isOpen()) sendOsc();
}

void ofApp::exit() {
  recording.stop();
  livePainting.stop();
  releaseSoundingNotes();
  controllers.close();
  midiOut.closePort();  // lets what is queued go out first
  // Before the players go; they stay loaded but silent.
  if (platform::SoundSystem* sound = platform::SoundSystem::existing()) sound->shutdown();
  gui.reset();  // its widgets go with it
  if (const Session::PresetTable* kept = session.presetsToSave()) presetTable = *kept;
  // An installation starts the same each time: what visitors did is not kept.
  if (installation.writesPlayerFiles()) XMLsave();
}

// The application itself ignores these; the panel listens to them on its own.
void ofApp::windowResized(int, int) {}
void ofApp::keyReleased(int) {}
void ofApp::mouseReleased(int, int, int) {}
void ofApp::gotMessage(platform::Message) {}

bool ofApp::actsOnInputNow() {
  if (loading || !mouseMode || gridMode) return false;
  return inputToActOn_ || controllers.inputWaiting();
}

void ofApp::dragEvent(platform::DragInfo dragInfo) {
  playerFiles.dropped(dragInfo);
}
