#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/App.h"
#include "platform/core/Colour.h"
#include "platform/files/Directory.h"
#include "platform/midi/MidiIn.h"
#include "platform/midi/MidiOut.h"
#include "platform/osc/OscOut.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/window/Image.h"
#include "platform/window/TrueTypeFont.h"
#include "src/app/CommandLine.h"
#include "src/app/Help.h"
#include "src/app/Installation.h"
#include "src/app/Stage.h"
#include "src/app/StatusLine.h"
#include "src/colour/PixelReadings.h"
#include "src/colour/ReferenceColours.h"
#include "src/files/LivePainting.h"
#include "src/files/PlayerFiles.h"
#include "src/files/UserFiles.h"
#include "src/instrument/FadeTimer.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/notes/MidiHeld.h"
#include "src/notes/OscReadings.h"
#include "src/panel/Controllers.h"
#include "src/panel/PanelNames.h"
#include "src/performance/Performance.h"
#include "src/performance/Recording.h"
#include "src/performance/Session.h"
#include "src/scan/animate.h"
#include "ui/VxRectangle.h"
#include "ui/VxSuperCanvas.h"
#include "ui/VxToggleMatrix.h"

class VxButton;
class VxEventArgs;
class VxNumberDialer;
class VxRotarySlider;
class VxToggle;

// The instrument: its state is held here as plain members, and each subsystem's operations live in
// a source of their own (ofApp*.cpp). What goes beyond it (recording, sessions, OSC) lives in
// collaborators it owns and calls at named points of the frame.
class ofApp : public platform::AppBase {
 public:
  ofApp();
  ~ofApp() override;

  void setup() override;
  // The splash alone, before setup: the window shows it at once.
  bool drawFirst() override;
  void update() override;
  void draw() override;
  void exit() override;
  void windowResized(int w, int h) override;
  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void dragEvent(platform::DragInfo dragInfo) override;
  void gotMessage(platform::Message msg) override;
  // In pointer mode: whether input since the last update changed the colour under the scan point
  // or a control (a panel event), or a MIDI message waits; the animated modes stay on the frame's
  // clock.
  bool actsOnInputNow() override;

  // setup once the data folder is set: tests point the folder elsewhere and call this directly.
  void setupFromDataFolder();

  // The state a performance starts from, and putting the instrument in it.
  PerformanceState performanceState() const;
  void applyPerformanceState(const PerformanceState& state);
  // Starts the sounds the state found playing, at their level and pan, once their banks are decoded.
  void resumeSounds(const PerformanceState& state);
  // A recorded event played again as it came; false with the reason when the performance names a
  // control the panel does not have.
  bool replayEvent(const PerformanceEvent& event, std::string& error);
  std::string scanModeName() const;
  // A panel event as a performance keeps it: the switch's value, or the float a knob or dialer edits.
  PerformanceEvent controlEvent(const std::string& name, bool value) const;
  // The float a knob or dialer of that name edits; nullptr for any other widget.
  float* controlledValue(const std::string& name);

  // Control panel and its events.
  void setGUISC();
  // Column, row and value (1 on, 0 off) of the matrix cell NAME(column,row) that raised `args`.
  std::vector<int> getToggleMatrixValues(std::string name, VxEventArgs& args);
  void resetGrid();
  // Switches a panel toggle and makes it raise its own event, as a click would; the nested event is
  // handled completely before the one that caused it goes on.
  void clickPanelToggle(const std::string& name, bool on);
  // Through the preset's load cell, as a click on it would.
  void recallPreset(int preset);

  // Loading phase and running stages of update.
  void loadingPhaseStep();
  void runStages();

  // Presets file.
  void XMLload();
  void XMLsave();

  // Colour analysis.
  void setColor(int x, int y);
  void scaleColour();
  void convertFrequencies();

  // Sound bank and playback.
  void setupSoundBank();
  void loadOctaveBank(int bank);
  void updateActiveOctaves();
  void loadNewOctaveBanks();
  // Every frame, after the sound service: a bank whose files have all been decoded is loaded.
  void noteDecodedBanks();
  void matchReferenceColour();
  // The sound of the frame: the matched colour's sounds while audio is on, every sound stopped while off.
  void playOrSilence();
  void updatePlayback();

  // MIDI output.
  void sendMidiNotes();
  void releaseAllNotes();
  void midiPanic();
  void releaseCurrentNotes();

  // OSC out, when asked for: opened at the end of setup, sent after the MIDI stage of every running frame.
  void openOsc();
  void sendOsc();

  // Scanning: the stages that move the scan point and sample under it.
  void sweepAndGeometry();
  void sampleSweep();
  void sampleGrid();

  // --- Sweep animation
  animate sweep;

  // --- OSC out (--osc HOST:PORT; empty: none)
  std::string oscTarget;
  OscSender osc;

  // --- Speed and pointer mode
  float speed = 0.0f;
  bool mouseMode = false;

  // --- MIDI ports
  // Held closed unless the player plays the panel from a controller (`controllers` opens it).
  platform::MidiIn midiIn{"ofxMidiIn Client"};
  platform::MidiOut midiOut{"ofxMidiOut Client"};

  // --- MIDI state
  int midiNote = 0;
  int previousMidiNote = 0;
  int midiNoteFrequency = 0;
  int pitchBendValue = 0;
  int panControllerValue = 0;
  float soundPan = 0.0f;
  bool midiOutOn = false;
  bool noteTrigger = false;
  MidiHeld midiHeld;  // what channel 1 was left sounding: notes held, the last bend and controllers

  // --- Panel
  // Built in setup, deleted in exit; the destructor deletes it when exit never ran.
  std::unique_ptr<VxSuperCanvas> gui;

  // --- Widget handles (the panel owns the widgets; the blank image is ours and outlives it)
  std::unique_ptr<platform::Image> blankImage;
  VxToggleMatrix* gridMatrix = nullptr;
  VxToggleMatrix* octaveMatrix = nullptr;
  VxToggleMatrix* presetMatrix = nullptr;
  VxToggle* mouseToggle = nullptr;
  VxToggle* gridToggle = nullptr;
  VxToggle* bounceToggle = nullptr;
  VxToggle* verticalToggle = nullptr;
  VxToggle* horizontalToggle = nullptr;
  VxToggle* dragOnToggle = nullptr;
  VxToggle* audioOnToggle = nullptr;
  VxToggle* midiOutToggle = nullptr;
  VxToggle* saturationOutToggle = nullptr;
  VxToggle* panOutToggle = nullptr;
  VxButton* midiPanicButton = nullptr;
  VxRotarySlider* turntableSizeKnob = nullptr;
  VxRotarySlider* dragAmountKnob = nullptr;
  VxRotarySlider* speedKnob = nullptr;
  VxNumberDialer* turntableSizeDialer = nullptr;
  VxNumberDialer* dragAmountDialer = nullptr;
  VxNumberDialer* speedDialer = nullptr;

  // --- Scan mode
  bool gridMode = false;
  std::string lastGridCellName = VxToggleMatrix::cellName(kGridMatrix, 0, 0);
  bool dragOn = false;
  float dragAmount = 0.0f;
  bool saturationOut = false;
  bool panOut = false;

  // --- Grid fade
  FadeTimer gridFade;
  bool gridFadePending = false;

  // --- Octave selection and presets
  std::vector<int> octaveStates;
  std::vector<std::vector<int>> presetTable;
  bool anyOctaveActive = false;
  int presetCount = kPresetCount;
  // The data folder and the presets file, as built or as installed (set by setup).
  FileLocations files;

  // --- Images
  platform::Image painting;
  platform::Image logoImage;
  platform::Image wheelColourImage;

  // --- Colour values (0..255 scale unless named otherwise)
  float hue = 0.0f;
  float saturation = 0.0f;
  float brightness = 0.0f;
  float wavelength = 0.0f;
  float lightFrequency = 0.0f;
  float sonicFrequency = 0.0f;
  float lastTriggerHue = 0.0f;
  float lastTriggerSaturation = 0.0f;
  float hueChangeStep = 10.0f;
  float saturationChangeStep = 10.0f;

  // --- Scan point and grid
  int lastPointerY = 0;
  int scanX = 0;
  int scanY = 0;
  int lastSampleX = 0;
  int lastSampleY = 0;
  std::vector<int> gridCells = std::vector<int>(kGridCells, 0);
  int edgeMargin = 5;

  // --- Colours
  platform::Colour accentColour{255, 255, 255, 255};
  platform::Colour backgroundColour{255, 255, 255, 255};
  // What setup makes backgroundColour: a render composites its painting over it before setup.
  static platform::Colour windowBackground();
  platform::Colour sampledColour{255, 255, 255, 255};
  platform::Colour outlineHighlightColour{255, 255, 255, 255};

  // --- Sample and icon size
  int sampleWidth = 20;
  int sampleHeight = 20;
  float turntableSize = 20.0f;

  // --- Sample sums, and every painting pixel's readings that they add up (built with the painting)
  PixelReadings paintingReadings;
  float hueSum = 0.0f;
  float saturationSum = 0.0f;
  float brightnessSum = 0.0f;

  // --- Fonts
  platform::TrueTypeFont fontMedium;
  platform::TrueTypeFont fontSmall;

  // --- Text and readouts
  float hueDegrees = 0.0f;
  float matchSaturation = 0.0f;
  float saturationPercent = 0.0f;
  float brightnessPercent = 0.0f;
  std::string lightFrequencyText;
  std::vector<float> harmonics;

  // --- Pointer image
  bool overLink = false;

  // --- Sound bank
  platform::Directory audioDir;
  std::vector<platform::SoundPlayer> soundPlayers;

  // --- Audio state
  bool soundReady = false;

  // --- Reference colours
  std::vector<ReferenceColour> referenceColours;
  int colourIndex = 0;
  int previousColourIndex = 0;

  // --- Crossfade
  FadeTimer crossfade;
  bool crossfadeRunning = false;
  float targetVolume = 0.0f;
  float previousTargetVolume = 0.0f;
  float outgoingVolume = 0.0f;
  // The level the incoming sounds rise to, fixed at their switch.
  float incomingTargetVolume = 0.0f;
  // Sound indices falling to silence until the crossfade ends; the outgoing index of a switch is
  // gone from previousColourIndex by the next frame.
  std::vector<int> outgoingSounds;

  // --- Splash
  platform::Image splashImage;

  // --- Loading phase
  bool loading = true;
  double elapsedMillis = 0.0;
  double frameSeconds = 0.0;  // the clock as this frame's update read it

  // --- The window asked for (--fullscreen, --kiosk) and what an installation closes
  Stage stage;

  // --- The player's own painting and sounds (the command line, a dropped picture)
  PlayerFiles playerFiles{*this};
  // --- A video or a camera as the painting (a video named or dropped, --camera)
  LivePainting livePainting{*this};
  // Shown on the status line as a warning would be, and logged as a notice.
  void announce(const std::string& line);

  // --- Recording (R), sessions (S and --session), the preset --preset recalls (-1: none)
  Recording recording{*this};
  Session session;
  int presetAtStart = -1;

  // --- MIDI controllers (--midi-in, L, controllers.xml) and where the MIDI out goes (--midi-connect)
  Controllers controllers{*this};

  // --- An installation's locks and reset (--kiosk), help on F1, and where every status line is kept
  Installation installation{*this};
  Help help{*this};
  std::string logFile;  // empty: no log file
  // One neutral line on screen (and in the log): what the player's key wrote and where.
  void confirm(const std::string& text);

  // --- Octave loading
  std::vector<int> octavesLoaded;
  bool octaveLoading = false;
  bool octaveLoadRequest = false;
  bool forceSoundSwitch = false;

 private:
  // Once, before anything can go wrong: the log watched and kept, the data folder found.
  void beginStart();
  bool started_ = false;
  bool splashTried_ = false;  // by drawFirst: setup neither loads nor reports it again
  // Input since the last update that the stages should act on (actsOnInputNow).
  bool inputToActOn_ = false;

  // What only the instrument's own sources reach: the steps inside its stages, and state no other
  // code reads or sets. Kept after the rest, they are made after it and go before it.

  // --session and --preset N, as the loading phase ends.
  void startSession();
  void recallPresetAtStart();

  // Control panel.
  void guiEvent(VxEventArgs& args);

  // Colour analysis.
  float hueToWavelength(float hueValue);
  void scientificNumber(float value);

  // Sound bank and playback.
  void prepareSoundPlayer(int n);
  void noteDecodedBank(int bank);
  void switchSounds();
  void updateCrossfade();

  // Pieces of draw, in the order they are painted.
  void drawScanIcon();
  void drawGridRings();
  void drawMagnifierAndSwatch();
  void drawReadouts();
  void drawColourWheel();
  void drawOctaveFrequencies();
  void drawSoundDeviceMark();

  // MIDI output.
  // Note off for every note struck on channel 1 and not released since: what would hang on the
  // receiver when the port closes.
  void releaseSoundingNotes();
  // Every note on and note off the program sends goes through these, so that it knows what sounds.
  void noteOn(int note, int velocity);
  void noteOff(int channel, int note);

  // --- Panel
  bool drawWidgetPadding = false;
  VxRectangle panelRect;
  std::unique_ptr<platform::Image> vlineImage;  // ours, and outlives the panel like the blank image

  // --- Presets file
  // The presets file found at start-up could not be read: the save at exit keeps it aside first.
  bool presetsFileUnreadable = false;
  // The presets as read at start-up (empty when none were): a save keeps what another instance
  // stored in the file since.
  std::vector<std::vector<int>> presetsAsLoaded;

  // --- Images
  platform::Image turntableImage;
  platform::Image wheelBlackImage;
  platform::Image sampleImage;
  platform::Image titleImage;

  // --- Colour values
  int speedOfLight = 299792458;
  float octavesDown = 44.0f;

  // --- Grid rings
  float gridRingJitterX = 0.0f;
  float gridRingJitterY = 0.0f;
  float gridRingOffset = 3.0f;

  // --- Fonts and text
  platform::TrueTypeFont fontLarge;
  std::string labelText;

  // --- Pointer image
  platform::Image cursorImage;

  // --- Reference colours: how far a colour may be from one and still match it
  float hueTolerance = 15.0f;
  float saturationTolerance = 7.0f;
  float brightnessTolerance = 12.0f;

  // --- Crossfade
  float incomingVolume = 0.0f;

  // --- Warnings and errors shown on screen
  StatusLine status;

  // --- Panel events a panel event raises itself, which are not recorded apart
  int panelEventDepth = 0;

  // --- Octave loading
  std::array<bool, kOctaveBanks> octavesDecoding{};  // asked for after the loading phase, not all decoded yet
  FadeTimer octaveLoadFade;
};
