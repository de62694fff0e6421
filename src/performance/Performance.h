#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/files/BoundedFile.h"
#include "src/colour/WindowSums.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/notes/MidiHeld.h"

// A performance: the state the instrument was in when it began, then frame by frame the clock, the
// scan point and mode, and every control event in between, in a small line-based text format
// (README.md, "Performances"). Replaying it through the instrument plays it again.

constexpr double kPerformanceFrameSeconds = 1.0 / 60.0;

// What a performance can hold, so that any file is read and rendered in bounded time and memory.
// Its times are the program clock's, from 0 to about 115 days of running; it lasts at most 6 hours
// (a 16-bit stereo WAV at 48 kHz holds 6.2), with at most 240 frames a second over that time (more
// than any display shows) and a file of at most 256 MiB (a 6-hour recording takes about 100).
constexpr double kPerformanceLatestSeconds = 10'000'000.0;
constexpr double kPerformanceLongestSeconds = 6 * 3600.0;
constexpr std::int64_t kPerformanceMostFrames = 6 * 3600 * 240;
constexpr std::size_t kPerformanceLargestBytes = 256u << 20;
// Events held in memory while it plays (about 60 bytes each): one and a half a frame for six hours at
// 60 frames a second, and with the frames and the file's text within 512 MB.
constexpr std::size_t kPerformanceMostEvents = std::size_t{1} << 21;
// The longest line: a state line names a painting, a sounds folder and every sound playing, a control
// event one of the panel's widgets. Lines are read one at a time, never the whole file at once.
constexpr std::size_t kPerformanceLongestLine = std::size_t{1} << 16;
// Frame lines, each an entry of about 100 bytes ("frames N" is one however many it counts): six hours
// at the window's 60 frames a second, with a tenth to spare.
constexpr std::size_t kPerformanceMostFrameLines = 6 * 3600 * 66;
// What a recording over a camera kept of its frames (about 50 bytes of text and 24 in memory each):
// a window read from each frame where the scan point lies, at 30 frames a second far beyond six hours;
// all 64 cells of the grid read from every frame fill it in 36 minutes.
constexpr std::size_t kPerformanceMostCameraReadings = std::size_t{1} << 22;
// Samples of a recording's WAV: six hours at 384 kHz, the highest rate a server runs at.
constexpr long long kPerformanceMostSamples = 6LL * 3600 * 384000;
// As the bounded reader takes it (its reason reads "it is larger than the 256 MiB a performance can have").
constexpr platform::FileKind kPerformanceFile{kPerformanceLargestBytes, "a performance"};

struct PerformanceState {
  double startSeconds = 0.0;  // the program clock when it began
  bool loading = false;       // still in the loading phase
  std::array<int, kOctaveBanks> octaves{};
  bool presetsGiven = false;  // else the data folder's presets stand
  std::array<std::array<int, kOctaveBanks>, kPresetCount> presets{};
  std::string painting, soundsFolder;  // the player's own, when they played with them
  std::int64_t videoNanos = -1;        // a video painting's frame at the start; -1: no video
  bool cameraGiven = false;            // a camera was the painting
  std::string camera;                  // its name
  std::string mode = "pointer";        // pointer, grid, bounce, vertical or horizontal
  bool audio = true, midi = false, saturation = false, pan = false, drag = false;
  float iconSize = 20.0f, dragAmount = 0.0f, speed = 0.15f;
  int gridColumn = 0, gridRow = 0;
  bool sweepGiven = false;  // else the sweep starts at phase 0, at the step `speed` sets
  float sweepPhase = 0.0f, sweepStep = 0.0f;
  bool bouncing = false;
  float bounceX = 100.0f, bounceY = 100.0f, velocityX = 0.0f, velocityY = 0.0f, lastDragX = 0.0f,
        lastDragY = 0.0f;
  bool scanGiven = false;
  int scanX = 0, scanY = 0, lastSampleX = 0, lastSampleY = 0, lastPointerY = 0;
  bool colourGiven = false;
  float hue = 0.0f, saturationValue = 0.0f, brightness = 0.0f;
  int note = 0, previousNote = 0;
  bool notePending = false;  // a colour change waits for the next frame to send its note
  float triggerHue = 0.0f, triggerSaturation = 0.0f;
  bool gridFadePending = false;
  double gridFadeStart = 0.0;
  bool gridFadeRising = true;
  MidiHeld heldMidi;  // what the MIDI sent so far left sounding
  // What is sounding: without it the sounds of the colour start afresh, centred on the scan point.
  bool soundsGiven = false;
  int colourIndex = 0, previousColourIndex = 0;  // the matched reference colour and the one before
  struct Playing {
    int player = 0;  // bank x 14 + sound
    float volume = 0.0f, pan = 0.0f;
    float position = 0.0f;  // seconds into its sound, which goes on from there
  };
  std::vector<Playing> playing;
  bool crossfading = false;
  double crossfadeStart = 0.0;
  float targetVolume = 0.0f, previousTargetVolume = 0.0f, incomingTargetVolume = 0.0f;
  std::vector<int> outgoingSounds;
};

struct PerformanceEvent {
  enum class Kind : std::uint8_t { Move, Press, Drag, Control };
  Kind kind = Kind::Move;
  int x = 0, y = 0;    // pointer events
  float value = 0.0f;  // control: 1 or 0 for a switch, the value for a knob or dialer
  int line = 0;        // where it stands in the file
  std::string name;    // control: the panel widget

  static PerformanceEvent pointer(Kind kind, int x, int y) {
    PerformanceEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    return e;
  }
};

// One frame, or with `count` above 1 (a `frames N` line) that many, 1/60 s apart, the first at
// `seconds` and taking the events: kept as one so that no count fills memory.
struct PerformanceFrame {
  double seconds = 0.0;
  std::int64_t count = 1;
  double secondsOf(std::int64_t k) const {
    return seconds + static_cast<double>(k) * kPerformanceFrameSeconds;
  }
  double lastSeconds() const { return secondsOf(count - 1); }
  // Over a video: where in it the frame the painting showed lay, so a render shows that very frame.
  std::int64_t videoNanos = -1;
  // The sample of the recording's WAV from which what this frame asked of the mix was heard, so a
  // render applies it there; -1 when the frame asked nothing, or the file does not say.
  std::int64_t sample = -1;
  std::string mode;
  std::vector<PerformanceEvent> events;  // taken in before this frame's update
  int scanX = 0, scanY = 0;
  // Over a camera: what the instrument read of its frames since the frame before, in order, for a
  // render to read the same.
  std::vector<CameraReading> camera;
  int line = 0;
  bool scanGiven = false;
};

struct Performance {
  PerformanceState state;
  // A deque: a vector's growth would hold the old and the new array at once, half as much again as
  // a long performance's frames take.
  std::deque<PerformanceFrame> frames;
  std::vector<PerformanceEvent> trailing;  // after the last frame
  double endSeconds = 0.0;
  std::int64_t endSample = -1;  // the WAV's length, when the file says
  bool samplesGiven = false;    // some frame says where it was heard
  std::int64_t frameCount = 0;  // every frame, each of a `frames N` counted
};

// False with one line in `error`: "line N: expected ..." (or what is wrong with the file as a whole).
// Whatever the file holds is quoted with its control characters escaped. A UTF-8 byte-order mark
// before the first line is passed over.
bool parsePerformance(const std::string& text, Performance& out, std::string& error);
// The same, from a file the bounded reader opened, read a piece at a time: a performance's text is
// never held whole beside what it becomes. `error` as above, or "cannot read it: ..." when reading fails.
bool readPerformance(platform::BoundedFile& file, Performance& out, std::string& error);

// The header and state lines of a performance as the writer writes them.
std::string performanceStateText(const PerformanceState& state);

// Writes a performance as it is played: every frame reaches the file when it ends, or, when it asked
// the mix for changes, as soon as the sample they were heard at is known (at most kMostHeldFrames
// later, else without it), so a recording cut short reads up to its last whole frame but those.
class PerformanceWriter {
 public:
  PerformanceWriter() = default;
  ~PerformanceWriter();
  PerformanceWriter(const PerformanceWriter&) = delete;
  PerformanceWriter& operator=(const PerformanceWriter&) = delete;

  bool open(const std::string& path, const PerformanceState& state);
  void event(const PerformanceEvent& event);
  // Ends a frame: its events, then its line. False on a write failure.
  bool frame(double seconds, int scanX, int scanY, const std::string& mode, std::int64_t videoNanos = -1,
             std::uint64_t changes = 0, const std::vector<CameraReading>& camera = {});
  // The changes marked `changes`, and any before them still waiting, were first heard at `sample`.
  void changesHeard(std::uint64_t changes, std::int64_t sample);
  // `endSample`: the WAV's length, -1 when there is none.
  bool close(double endSeconds, std::int64_t endSample = -1);

  static constexpr std::size_t kMostHeldFrames = 120;

  bool isOpen() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  bool put(const std::string& text);
  bool putHeard(bool all);

  struct Held {
    std::string text;  // its events and its line, without the sample
    std::uint64_t changes = 0;
    std::int64_t sample = -1;
  };
  std::FILE* file_ = nullptr;
  std::string pending_;
  std::deque<Held> held_;
  std::string error_;
};
