#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "src/performance/Performance.h"

// The start block of a performance (a recording or a hand-written file) as the state the
// instrument starts from live (--session), applied once the loading phase is over. A session's
// presets are played with, but reach presets.xml only if the player stores one.
class Session {
 public:
  using PresetTable = std::vector<std::vector<int>>;

  // Reads the file; false with one line naming the file and, for a malformed one, the line.
  bool load(const std::string& path, std::string& error);
  bool pending() const { return state_.has_value(); }
  const std::optional<PerformanceState>& state() const { return state_; }
  // The state to put the instrument in now, once: the clock, loading phase, sound and held notes
  // are those of the moment, not of the file.
  std::optional<PerformanceState> take(double nowSeconds);

  // The presets the file held before the session's replaced them.
  void keepFilePresets(const PresetTable& table);
  void presetStored() { stored_ = true; }
  // What presets.xml gets at exit in place of the presets played with; nullptr: those.
  const PresetTable* presetsToSave() const { return kept_ && !stored_ ? &filePresets_ : nullptr; }

 private:
  std::optional<PerformanceState> state_;
  PresetTable filePresets_;
  bool kept_ = false;
  bool stored_ = false;
};

// Writes `state` as a session file into `folder` (made if missing), named by the date and time
// `when`; the path written, or empty with one line in `error`.
std::string writeSessionFile(const std::string& folder, const PerformanceState& state, std::time_t when,
                             std::string& error);
