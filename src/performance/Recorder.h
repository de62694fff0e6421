#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/core/SpscRing.h"
#include "platform/files/BoundedFile.h"
#include "platform/midi/MidiFileWriter.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/WavWriter.h"
#include "src/performance/Performance.h"

// Where recordings go: the XDG music folder as `user-dirs.dirs` (from `configHome`, else
// `home`/.config) names it, else `home`/Music, with "/Vireplex" added.
std::string recordingsFolder(const std::string& home, const std::string& configHome);
// The value of XDG_MUSIC_DIR in the text of a user-dirs.dirs file, "$HOME" standing for `home`; empty
// when it names none (or the home folder itself, which the file uses for a folder switched off).
std::string musicFolderIn(const std::string& text, const std::string& home);
// The folder for this user, from HOME (the password file's home when unset, as for the presets) and
// XDG_CONFIG_HOME.
std::string recordingsFolder();
// user-dirs.dirs is a few lines; anything larger is not one.
constexpr platform::FileKind kUserDirsFile{64u << 10, "a user-dirs.dirs file"};
// The name a recording started at `when` (local time) gets: "2026-12-15_16-12-59".
std::string recordingName(std::time_t when);
// The files a recording writes, by their extensions; a session written by S is the last alone.
inline const std::vector<std::string> kRecordingExtensions{".wav", ".mid", ".performance"};
inline const std::vector<std::string> kSessionExtensions{".performance"};
// `folder`/recordingName(when), with "-2", "-3"... added until no file of it with one of
// `extensions` is there, so two started within a second keep apart.
std::string unusedRecordingBase(const std::string& folder, std::time_t when,
                                const std::vector<std::string>& extensions);

// Keeps what is played: the mix as a WAV, the MIDI sent as a Standard MIDI File and the performance
// as text, each written as it goes. Any of the three may be left out (an empty path).
//
// Threads: audio() on the mixer's thread only (it takes no lock and allocates nothing); everything
// else on the main thread.
class Recorder {
 public:
  struct Files {
    std::string wav, midi, performance;
  };

  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Opens the files; false with one line in error() (nothing is then left open).
  bool start(const Files& files, const PerformanceState& state, unsigned sampleRate);
  bool recording() const { return recording_; }
  double startSeconds() const { return startSeconds_; }
  const Files& files() const { return files_; }

  // A block of the mix, interleaved stereo, from the mixer's thread: only put in a ring of fixed
  // size, emptied into the file by the next frame() (or flush()). What does not fit, when the
  // main thread stalls for longer than kAudioRingSeconds, is lost and counted. A block at another
  // rate than the recording's (the output's rate changed under it) is resampled to the recording's,
  // so that what follows keeps its pitch and its time; 0: the recording's rate. `changesTaken` is
  // the mix's (BlockTap): the frame it marks is kept with the sample of the WAV it was first heard at.
  void audio(const float* stereo, std::size_t frames, unsigned rate = 0, std::uint64_t changesTaken = 0);
  std::uint64_t lostFrames() const { return lost_.load(); }

  static constexpr double kAudioRingSeconds = 4.0;
  // A MIDI message sent at `seconds` on the program clock. The MIDI file begins (tick 0) with what
  // the state's MIDI left sounding and ends, at stop, with a note off for every note still held.
  void midi(const std::vector<unsigned char>& bytes, double seconds);
  // A control or pointer event, taken in before the next frame.
  void event(const PerformanceEvent& event);
  // Ends a frame: writes the sound and MIDI gathered since the last one and the frame's line, which
  // waits, when the frame asked the mix for changes (`changes`, SoundSystem::markChanges), for the
  // sample they were first heard at. False on a write failure, with one line in error(); the
  // recording is then stopped.
  bool frame(double seconds, int scanX, int scanY, const std::string& mode, std::int64_t videoNanos = -1,
             std::uint64_t changes = 0, const std::vector<CameraReading>& camera = {});
  // Writes the sound and MIDI gathered so far without ending a frame: a render calls it as it goes,
  // so that a long gap between frames is never held in memory. False as for frame().
  bool flush();
  // Writes what is left and closes the files; false (and error()) when some of it failed.
  bool stop(double endSeconds);

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& path, const std::string& reason);
  bool writeAudio();
  bool writeGathered();
  void takeMarks();

  bool recording_ = false;
  Files files_;
  double startSeconds_ = 0.0;
  std::string error_;
  platform::WavWriter wav_;
  platform::MidiFileWriter midi_;
  PerformanceWriter performance_;
  platform::SpscRing<float> audio_{
      static_cast<std::size_t>(2 * platform::SoundDevice::kPreferredRate * kAudioRingSeconds)};
  std::atomic<std::uint64_t> lost_{0};
  std::atomic<unsigned> rate_{0};  // the WAV's
  // Mixer's thread only: the linear resampler's place between the last frame taken and the next.
  static constexpr std::size_t kResampleFrames = 512;
  std::array<float, 2 * kResampleFrames> resampled_{};
  std::array<float, 2> lastFrame_{};
  unsigned resamplingFrom_ = 0;
  double nextPosition_ = 0.0;
  // Mixer's thread only: the WAV's frames so far, and the last mark seen.
  std::uint64_t kept_ = 0;
  std::uint64_t lastChanges_ = 0;
  // From the mixer's thread: a mark, and the frame of the WAV where it was first heard.
  struct TakenAt {
    std::uint64_t changes = 0;
    std::uint64_t frame = 0;
  };
  platform::SpscRing<TakenAt> taken_{1024};
  MidiHeld held_;  // what the MIDI file has left sounding so far
  std::vector<float> writing_;
};
