/*
 * Turns the line-based text form of a performance into a Performance, and writes the same form
 * while one is being recorded. parsePerformance takes the text through three stages: the header
 * line, state lines until the first line that is not one, then events and frames up to an optional
 * "end". Events wait in a list until the next frame line takes them, so an event belongs to the
 * frame that follows it. PerformanceWriter mirrors this order: open() writes the header and state,
 * event() only queues, frame() writes the queue and its frame line, and close() adds the end. A
 * keyword or value order changed on one side must change on the other.
 */
#include "src/Performance.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/core/Strings.h"

namespace {

// Written as the first line and compared whole by the parser, so changing this text makes
// performances already saved under it unreadable.
const char* const kHeader = "vireplex performance 1";
// The words accepted both on a "mode" line and as the last word of a "frame" line. The two error
// messages that list them are separate literals and need the same edit when a mode is added.
const char* const kModes[] = {"pointer", "grid", "bounce", "vertical", "horizontal"};

// The overloads choose the precision by argument type. Seventeen significant digits are enough for
// a double to read back as the identical value, so 0.1 is written as 0.10000000000000001 and no
// time drifts between saving and loading.
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
// Nine significant digits do for a float what seventeen do for a double; the cast only matches
// what the variadic call passes anyway.
std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}
std::string number(int v) {
  return std::to_string(v);
}
const char* onOff(bool on) {
  return on ? "on" : "off";
}

std::string quoted(const std::string& word) {
  return "\"" + platform::printableText(word) + "\"";
}

std::string lineError(int number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

bool knownMode(const std::string& mode) {
  for (const char* m : kModes) {
    if (mode == m) return true;
  }
  return false;
}

// Reads the words of one line, each check naming what was expected when it fails.
class LineReader {
 public:
  // The default bound of real(), wide enough to act as no limit while leaving room below the
  // largest double, about 1.8e308.
  static constexpr double kLargest = 1e300;

  LineReader(const std::string& line, int number) : number_(number) {
    std::istringstream in(line);
    // Splitting on whitespace also drops the carriage return of a CRLF line, so the last word
    // compares cleanly.
    for (std::string w; in >> w;) words_.push_back(w);
  }
  // True for blank lines and for comments, whose first word begins with '#'. A stored word has at
  // least one character, so its first can be read. Callers must rule this case out before using
  // keyword().
  bool empty() const { return words_.empty() || words_[0][0] == '#'; }
  const std::string& keyword() const { return words_[0]; }
  // next_ is the index of the first unread word. It moves only when a check succeeds, so after a
  // failure it still points at the word to complain about.
  bool more() const { return next_ < words_.size(); }
  const std::vector<std::string>& words() const { return words_; }
  std::size_t position() const { return next_; }

  // Accepts the next word only if all of it is a finite number from low to high, both included. On
  // failure neither out nor the position changes.
  bool real(double& out, const std::string& what, double low = -kLargest, double high = kLargest) {
    if (!more()) return fail(what);
    const std::string& w = words_[next_];
    char* end = nullptr;
    // strtod reports range errors only through errno and does not clear it, so an old value would
    // otherwise reject a good number.
    errno = 0;
    const double v = std::strtod(w.c_str(), &end);
    // Each test catches a different case: no digits at all ("abc"), leftovers ("1.5x"), out of
    // range for a double ("1e999"), and "inf" or "nan", which strtod itself accepts.
    if (end == w.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high)
      return fail(what);
    out = v;
    ++next_;
    return true;
  }
  bool real(float& out, const std::string& what, double low = -kLargest, double high = kLargest) {
    // Goes through a double so that both overloads share the same checks and messages; out is
    // assigned only once the value has passed.
    double v = 0;
    if (!real(v, what, low, high)) return false;
    out = static_cast<float>(v);
    return true;
  }
  // Whole decimal numbers only: "3.0" and "0x10" stop before the end of the word and are refused.
  // The bounds are checked as long, and callers pass limits that fit an int, so the cast keeps the
  // value.
  bool integer(int& out, const std::string& what, long low, long high) {
    if (!more()) return fail(what);
    const std::string& w = words_[next_];
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(w.c_str(), &end, 10);
    if (end == w.c_str() || *end != '\0' || errno != 0 || v < low || v > high) return fail(what);
    out = static_cast<int>(v);
    ++next_;
    return true;
  }
  bool flag(bool& out, const std::string& what) {
    if (!more()) return fail(what);
    const std::string& w = words_[next_];
    if (w == "on" || w == "1") {
      out = true;
    } else if (w == "off" || w == "0") {
      out = false;
    } else {
      return fail(what);
    }
    ++next_;
    return true;
  }
  bool word(std::string& out, const std::string& what) {
    if (!more()) return fail(what);
    out = words_[next_++];
    return true;
  }
  // Closes the reading of a line with a fixed number of values by refusing extra words. The
  // position starts at 1, after the keyword, so there is a word before it to quote.
  bool done() {
    if (!more()) return true;
    return fail("the end of the line after " + quoted(words_[next_ - 1]));
  }
  // Records the message and returns false, so that a caller can write "return in.fail(...)". It
  // quotes the first unread word, which is why a check must not consume a word before judging it.
  bool fail(const std::string& what) {
    std::string found = more() ? quoted(words_[next_]) : "the end of the line";
    error = "line " + std::to_string(number_) + ": expected " + what + ", found " + found;
    return false;
  }

  std::string error;

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 1;
  int number_;
};

// A missing or bad switch at any place in the row gives the same message, which describes the
// whole row. It leaves done() to the caller.
bool readOctaves(LineReader& in, std::array<int, kOctaveBanks>& out) {
  for (int& b : out) {
    if (!in.integer(b, "8 octave switches (0 or 1)", 0, 1)) return false;
  }
  return true;
}

// Has two separate answers. False means a state keyword with bad values, explained in in.error;
// true with handled false means the keyword is not a state line, which the caller takes as the end
// of the state. Values are read left to right by the && chains, stopping at the first failure, so
// fields before it may already be changed. A repeated keyword mostly overwrites the earlier
// values, while "playing" lines add up.
bool readStateLine(LineReader& in, PerformanceState& s, bool& handled) {
  handled = true;
  const std::string& k = in.keyword();
  if (k == "start") {
    return in.real(s.startSeconds, "the seconds it starts at, 0 to 10000000", 0.0,
                   kPerformanceLatestSeconds) &&
           in.done();
  }
  if (k == "loading") return in.flag(s.loading, "on or off") && in.done();
  if (k == "octaves") return readOctaves(in, s.octaves) && in.done();
  if (k == "preset") {
    int p = 0;
    if (!in.integer(p, "a preset number 0 to 7", 0, 7)) return false;
    // Marks that the performance brings its own presets. One "preset" line is enough to set it,
    // and performanceStateText then writes all of them.
    s.presetsGiven = true;
    return readOctaves(in, s.presets[static_cast<std::size_t>(p)]) && in.done();
  }
  if (k == "mode") {
    // The word is checked before it is taken so that the message can quote it. That leaves word()
    // nothing to fail on, hence its empty description.
    if (!in.more() || !knownMode(in.words()[1]))
      return in.fail("pointer, grid, bounce, vertical or horizontal");
    in.word(s.mode, "");
    return in.done();
  }
  if (k == "audio") return in.flag(s.audio, "on or off") && in.done();
  if (k == "midi") return in.flag(s.midi, "on or off") && in.done();
  if (k == "saturation") return in.flag(s.saturation, "on or off") && in.done();
  if (k == "pan") return in.flag(s.pan, "on or off") && in.done();
  if (k == "drag") return in.flag(s.drag, "on or off") && in.done();
  if (k == "size") return in.real(s.iconSize, "the icon size") && in.done();
  if (k == "dragamount") return in.real(s.dragAmount, "the drag value") && in.done();
  if (k == "speed") return in.real(s.speed, "the sweep speed") && in.done();
  if (k == "grid") {
    return in.integer(s.gridColumn, "a grid column 0 to 7", 0, 7) &&
           in.integer(s.gridRow, "a grid row 0 to 7", 0, 7) && in.done();
  }
  if (k == "sweep") {
    s.sweepGiven = true;
    return in.real(s.sweepPhase, "the sweep's phase") && in.real(s.sweepStep, "the sweep's step per frame") &&
           in.done();
  }
  if (k == "bounce") {
    return in.flag(s.bouncing, "on or off") && in.real(s.bounceX, "the bounce x") &&
           in.real(s.bounceY, "the bounce y") && in.real(s.velocityX, "the bounce velocity x") &&
           in.real(s.velocityY, "the bounce velocity y") && in.real(s.lastDragX, "the last drag x") &&
           in.real(s.lastDragY, "the last drag y") && in.done();
  }
  if (k == "scan") {
    s.scanGiven = true;
    const long big = 1000000;
    return in.integer(s.scanX, "the scan x", -big, big) && in.integer(s.scanY, "the scan y", -big, big) &&
           in.integer(s.lastSampleX, "the last sampled x", -big, big) &&
           in.integer(s.lastSampleY, "the last sampled y", -big, big) &&
           in.integer(s.lastPointerY, "the last pointer y", -big, big) && in.done();
  }
  if (k == "colour") {
    s.colourGiven = true;
    return in.real(s.hue, "the hue") && in.real(s.saturationValue, "the saturation") &&
           in.real(s.brightness, "the brightness") && in.done();
  }
  if (k == "note") {
    return in.integer(s.note, "a MIDI note", 0, 127) &&
           in.integer(s.previousNote, "the previous MIDI note", 0, 127) &&
           in.flag(s.notePending, "on or off (a note waiting to be sent)") && in.done();
  }
  if (k == "trigger") {
    return in.real(s.triggerHue, "the triggering hue") &&
           in.real(s.triggerSaturation, "the triggering saturation") && in.done();
  }
  if (k == "gridfade") {
    // There is no separate switch in the text: the presence of the line is what says a fade is
    // pending, and the writer leaves the line out otherwise. "crossfade" works the same way.
    s.gridFadePending = true;
    return in.real(s.gridFadeStart, "the seconds the grid's re-sends began, 0 to 10000000", 0.0,
                   kPerformanceLatestSeconds) &&
           in.flag(s.gridFadeRising, "on or off (rising)") && in.done();
  }
  if (k == "held") {
    int note = 0, velocity = 0;
    // Velocity starts at 1 because a MIDI note-on with velocity 0 means the note is released,
    // which is not a held note.
    if (!in.integer(note, "a MIDI note", 0, 127) || !in.integer(velocity, "a velocity 1 to 127", 1, 127))
      return false;
    s.heldMidi.noteOn(note, velocity);
    return in.done();
  }
  if (k == "bend") {
    int value = 0;
    if (!in.integer(value, "a pitch bend 0 to 16383", 0, 16383)) return false;
    s.heldMidi.bend(value);
    return in.done();
  }
  if (k == "controller") {
    int number = 0, value = 0;
    if (!in.integer(number, "a controller 0 to 127", 0, 127) ||
        !in.integer(value, "a value 0 to 127", 0, 127))
      return false;
    s.heldMidi.controller(number, value);
    return in.done();
  }
  if (k == "painting" || k == "soundsfolder") {
    const std::vector<std::string>& w = in.words();
    if (w.size() < 2) return in.fail(k == "painting" ? "the painting's path" : "the sounds folder's path");
    std::string path;
    // The path is the rest of the line, its words joined by single spaces, so "painting my
    // art.jpg" yields "my art.jpg" without quotes. Nothing can be left over, so done() is not
    // needed.
    for (std::size_t i = 1; i < w.size(); ++i) path += (path.empty() ? "" : " ") + w[i];
    (k == "painting" ? s.painting : s.soundsFolder) = path;
    return true;
  }
  if (k == "matched") {
    s.soundsGiven = true;
    return in.integer(s.colourIndex, "a reference colour 0 to 13", 0, kSoundsPerBank - 1) &&
           in.integer(s.previousColourIndex, "a reference colour 0 to 13", 0, kSoundsPerBank - 1) &&
           in.done();
  }
  if (k == "playing") {
    // Read into a local first, so a line that fails adds nothing to the list. The player index is
    // bank x 14 + sound: 30 is sound 2 of bank 2, and 111, the largest, is sound 13 of bank 7.
    PerformanceState::Playing p;
    if (!in.integer(p.player, "a sound 0 to 111", 0, kBankPlayers - 1) ||
        !in.real(p.volume, "a level 0 to 4", 0.0, 4.0) || !in.real(p.pan, "a pan -1 to 1", -1.0, 1.0) ||
        !in.done())
      return false;
    if (s.playing.size() >= static_cast<std::size_t>(kBankPlayers))
      return in.fail("at most 112 sounds playing");
    s.playing.push_back(p);
    return true;
  }
  if (k == "crossfade") {
    s.crossfading = true;
    if (!in.real(s.crossfadeStart, "the seconds the crossfade began, 0 to 10000000", 0.0,
                 kPerformanceLatestSeconds) ||
        !in.real(s.targetVolume, "a level 0 to 4", 0.0, 4.0) ||
        !in.real(s.previousTargetVolume, "a level 0 to 4", 0.0, 4.0) ||
        !in.real(s.incomingTargetVolume, "a level 0 to 4", 0.0, 4.0))
      return false;
    // Cleared so that a repeated line replaces the list instead of extending it. The sounds run to
    // the end of the line and may be absent; the list holds at most one bank's worth.
    s.outgoingSounds.clear();
    while (in.more()) {
      int sound = 0;
      if (!in.integer(sound, "a reference colour 0 to 13", 0, kSoundsPerBank - 1)) return false;
      if (s.outgoingSounds.size() < static_cast<std::size_t>(kSoundsPerBank))
        s.outgoingSounds.push_back(sound);
    }
    return true;
  }
  handled = false;
  return true;
}

// Uses the same two answers as readStateLine: false for bad values, handled false for a keyword
// that is not an event. The line number is kept with the event.
bool readEvent(LineReader& in, int line, PerformanceEvent& e, bool& handled) {
  handled = true;
  e.line = line;
  const std::string& k = in.keyword();
  const long big = 1000000;
  if (k == "move" || k == "press" || k == "drag") {
    e.kind = k == "move"    ? PerformanceEvent::Kind::Move
             : k == "press" ? PerformanceEvent::Kind::Press
                            : PerformanceEvent::Kind::Drag;
    return in.integer(e.x, "the pointer x", -big, big) && in.integer(e.y, "the pointer y", -big, big) &&
           in.done();
  }
  if (k == "control") {
    e.kind = PerformanceEvent::Kind::Control;
    // The value comes before the name because the name may contain spaces and takes the rest of
    // the line: "control 0.5 some name" gives 0.5 and "some name".
    if (!in.real(e.value, "the control's value")) return false;
    if (!in.more()) return in.fail("the control's name");
    const std::vector<std::string>& w = in.words();
    for (std::size_t i = in.position(); i < w.size(); ++i) e.name += (e.name.empty() ? "" : " ") + w[i];
    return true;
  }
  handled = false;
  return true;
}

}  // namespace

// Returns false at the first mistake with error naming it. out is reset at the start and filled as
// lines are read, so after a failure it may hold part of a performance and should not be used.
bool parsePerformance(const std::string& text, Performance& out, std::string& error) {
  out = Performance{};
  if (text.size() > kPerformanceLargestBytes) {
    error = "expected a performance of at most 256 MiB, found " + std::to_string(text.size() >> 20) + " MiB";
    return false;
  }
  // Editors on some systems begin a UTF-8 file with a byte-order mark.
  const std::string bom = "\xEF\xBB\xBF";
  // compare() copes with a text shorter than the mark, so an empty text simply yields no lines.
  std::istringstream lines(text.compare(0, bom.size(), bom) == 0 ? text.substr(bom.size()) : text);
  std::string line;
  int number = 0;
  bool headerSeen = false, framesBegun = false, ended = false;
  std::vector<PerformanceEvent> events;
  // Time of the latest frame, or the start time until there is one. Default times are counted from
  // it, and no later time may fall below it.
  double last = 0.0;
  bool anyFrame = false;

  // A time no earlier than the frame before (`early` says so) and within the longest a performance
  // lasts (`late` says so, of what was `found`).
  auto inRange = [&](double seconds, int lineNumber, const std::string& early, const std::string& late,
                     const std::string& found, double slack = 0.0) {
    if (seconds < last) {
      error = lineError(lineNumber, "expected " + early);
      return false;
    }
    // A sixtieth added up a million times may pass the bound by its rounding.
    if (seconds > out.state.startSeconds + kPerformanceLongestSeconds + slack + 1e-6) {
      error = lineError(lineNumber, "expected " + late + " within 6 hours of the start, found " + found);
      return false;
    }
    return true;
  };
  // Stores a run of frames as one entry with a count, so "frames 1000" costs one element. The
  // total is checked before anything is stored. The swap hands the waiting events to this entry
  // and leaves the list empty for the next one; last then moves to the end of the run.
  auto addFrames = [&](double first, std::int64_t count, int lineNumber) {
    if (out.frameCount + count > kPerformanceMostFrames) {
      error = lineError(lineNumber, "expected at most " + std::to_string(kPerformanceMostFrames) +
                                        " frames in a performance");
      return false;
    }
    PerformanceFrame f;
    f.seconds = first;
    f.count = count;
    f.line = lineNumber;
    f.events.swap(events);
    out.frames.push_back(std::move(f));
    out.frameCount += count;
    last = out.frames.back().lastSeconds();
    anyFrame = true;
    return true;
  };

  while (std::getline(lines, line)) {
    ++number;
    LineReader in(line, number);
    // Skipped before any other check, so blank lines and comments may stand before the header and
    // after "end" as well.
    if (in.empty()) continue;
    if (!headerSeen) {
      std::string trimmed = line;
      while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' ')) trimmed.pop_back();
      if (trimmed != kHeader) {
        error = lineError(number, "expected \"" + std::string(kHeader) + "\"");
        return false;
      }
      headerSeen = true;
      continue;
    }
    // Only blank lines and comments get past the check above, so a second "end" is an error too.
    if (ended) {
      error = lineError(number, "expected nothing after \"end\"");
      return false;
    }
    bool handled = false;
    // State lines are looked for only until the first line that is not one. From there a state
    // keyword is an error, which keeps the start time fixed once frames are counted from it.
    if (!framesBegun) {
      if (!readStateLine(in, out.state, handled)) {
        error = in.error;
        return false;
      }
      if (handled) continue;
      framesBegun = true;
      last = out.state.startSeconds;
    }
    PerformanceEvent e;
    if (!readEvent(in, number, e, handled)) {
      error = in.error;
      return false;
    }
    if (handled) {
      events.push_back(std::move(e));
      continue;
    }
    const std::string& k = in.keyword();
    if (k == "frame") {
      // Without a time, a frame comes one frame length after the one before. The first such frame
      // is one length after the start, not at the start itself.
      double seconds = last + kPerformanceFrameSeconds;
      const std::string found = in.more() ? quoted(in.words()[1]) : "the default";
      if (in.more() && !in.real(seconds, "the frame's seconds")) {
        error = in.error;
        return false;
      }
      if (!inRange(seconds, number, "a time no earlier than the frame before", "a time", found) ||
          !addFrames(seconds, 1, number))
        return false;
      // Anything after the time must be the complete set of scan x, scan y and mode. It is stored
      // on the entry addFrames has just appended, so this has to come after that call.
      if (in.more()) {
        PerformanceFrame& f = out.frames.back();
        const long big = 1000000;
        f.scanGiven = true;
        if (!in.integer(f.scanX, "the scan x", -big, big) || !in.integer(f.scanY, "the scan y", -big, big) ||
            !in.word(f.mode, "the scan mode")) {
          error = in.error;
          return false;
        }
        if (!knownMode(f.mode)) {
          error = lineError(number, "expected pointer, grid, bounce, vertical or horizontal");
          return false;
        }
        if (!in.done()) {
          error = in.error;
          return false;
        }
      }
      continue;
    }
    if (k == "frames") {
      int count = 0;
      if (!in.integer(count, "a number of frames", 1, 100000000) || !in.done()) {
        error = in.error;
        return false;
      }
      // The range check looks at the last frame of the run. With start 10, frame length F and
      // "frames 3", the frames fall at 10+F, 10+2F and 10+3F, and 10+3F is checked. The count is
      // at least 1, so the time cannot be earlier than last and the "early" text stays empty.
      const double first = last + kPerformanceFrameSeconds;
      if (!inRange(first + (count - 1) * kPerformanceFrameSeconds, number, "", "a number of frames that ends",
                   quoted(in.words()[1])) ||
          !addFrames(first, count, number))
        return false;
      continue;
    }
    if (k == "end") {
      // With no frames the default end is the start time itself, otherwise one frame length after
      // the last frame.
      double seconds = last + (anyFrame ? kPerformanceFrameSeconds : 0.0);
      const std::string found = in.more() ? quoted(in.words()[1]) : "the default";
      if (in.more() && !in.real(seconds, "the seconds it ends at")) {
        error = in.error;
        return false;
      }
      if (!in.done()) {
        error = in.error;
        return false;
      }
      // The end is a frame's time after the last frame's: the last may be as late as a frame can be.
      if (!inRange(seconds, number, "an end no earlier than the last frame", "an end", found,
                   kPerformanceFrameSeconds))
        return false;
      out.endSeconds = seconds;
      ended = true;
      continue;
    }
    error = lineError(number,
                      std::string("expected ") +
                          (framesBegun ? "frame, frames, move, press, drag, control or end"
                                       : "a state line, frame, frames, move, press, drag, control or end") +
                          ", found " + quoted(k));
    return false;
  }
  if (!headerSeen) {
    error = lineError(number + 1, "expected \"" + std::string(kHeader) + "\"");
    return false;
  }
  // A text with state lines only never set last from the start time, and the default end below
  // depends on it.
  if (!framesBegun) last = out.state.startSeconds;
  // Events after the last frame line have no frame to join and are kept apart.
  out.trailing.swap(events);
  if (!ended) out.endSeconds = last + (anyFrame ? kPerformanceFrameSeconds : 0.0);
  return true;
}

// Writes the header and the state lines that readStateLine reads back. Optional groups are written
// only when their flag is set, because reading such a line sets the flag: writing one regardless
// would turn "not given" into "given" on the next load.
std::string performanceStateText(const PerformanceState& s) {
  std::string t = std::string(kHeader) + "\n";
  auto line = [&t](const std::string& key, const std::vector<std::string>& values) {
    t += key;
    for (const std::string& v : values) t += " " + v;
    t += "\n";
  };
  auto bits = [](const std::array<int, kOctaveBanks>& b) {
    std::vector<std::string> v;
    for (int x : b) v.push_back(number(x));
    return v;
  };
  line("start", {number(s.startSeconds)});
  line("loading", {onOff(s.loading)});
  line("octaves", bits(s.octaves));
  if (s.presetsGiven) {
    for (int p = 0; p < kPresetCount; ++p) {
      std::vector<std::string> v = {number(p)};
      for (const std::string& b : bits(s.presets[static_cast<std::size_t>(p)])) v.push_back(b);
      line("preset", v);
    }
  }
  // A path a line cannot hold is left out: the data folder's stands.
  if (!s.painting.empty() && s.painting.find_first_of("\r\n") == std::string::npos)
    line("painting", {s.painting});
  if (!s.soundsFolder.empty() && s.soundsFolder.find_first_of("\r\n") == std::string::npos)
    line("soundsfolder", {s.soundsFolder});
  line("mode", {s.mode});
  line("audio", {onOff(s.audio)});
  line("midi", {onOff(s.midi)});
  line("saturation", {onOff(s.saturation)});
  line("pan", {onOff(s.pan)});
  line("drag", {onOff(s.drag)});
  line("size", {number(s.iconSize)});
  line("dragamount", {number(s.dragAmount)});
  line("speed", {number(s.speed)});
  line("grid", {number(s.gridColumn), number(s.gridRow)});
  if (s.sweepGiven) line("sweep", {number(s.sweepPhase), number(s.sweepStep)});
  line("bounce", {onOff(s.bouncing), number(s.bounceX), number(s.bounceY), number(s.velocityX),
                  number(s.velocityY), number(s.lastDragX), number(s.lastDragY)});
  if (s.scanGiven) {
    line("scan", {number(s.scanX), number(s.scanY), number(s.lastSampleX), number(s.lastSampleY),
                  number(s.lastPointerY)});
  }
  if (s.colourGiven) line("colour", {number(s.hue), number(s.saturationValue), number(s.brightness)});
  line("note", {number(s.note), number(s.previousNote), onOff(s.notePending)});
  line("trigger", {number(s.triggerHue), number(s.triggerSaturation)});
  if (s.gridFadePending) line("gridfade", {number(s.gridFadeStart), onOff(s.gridFadeRising)});
  // Zero is a real bend or controller value, so only a negative result counts as nothing to write.
  // Velocities below are tested with > 0 instead, matching the 1 to 127 that "held" accepts.
  if (s.heldMidi.bendValue() >= 0) line("bend", {number(s.heldMidi.bendValue())});
  for (int c = 0; c < 128; ++c) {
    if (s.heldMidi.controllerValue(c) >= 0)
      line("controller", {number(c), number(s.heldMidi.controllerValue(c))});
  }
  for (int n = 0; n < 128; ++n) {
    if (s.heldMidi.velocity(n) > 0) line("held", {number(n), number(s.heldMidi.velocity(n))});
  }
  // The crossfade is nested here, so it is written only together with the matched colours and
  // playing sounds it refers to.
  if (s.soundsGiven) {
    line("matched", {number(s.colourIndex), number(s.previousColourIndex)});
    for (const PerformanceState::Playing& p : s.playing)
      line("playing", {number(p.player), number(p.volume), number(p.pan)});
    if (s.crossfading) {
      std::vector<std::string> v = {number(s.crossfadeStart), number(s.targetVolume),
                                    number(s.previousTargetVolume), number(s.incomingTargetVolume)};
      for (int o : s.outgoingSounds) v.push_back(number(o));
      line("crossfade", v);
    }
  }
  return t;
}

// Closes the stream without an "end" line and without the events still queued. The parser accepts
// such a text and works out the end from the last frame.
PerformanceWriter::~PerformanceWriter() {
  if (file_) std::fclose(file_);
}

// Replaces any existing content at the path and drops events queued earlier. True means that the
// state has been written and flushed, not just that the file could be opened.
bool PerformanceWriter::open(const std::string& path, const PerformanceState& state) {
  error_.clear();
  pending_.clear();
  errno = 0;
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error_ = std::strerror(errno);
    return false;
  }
  return put(performanceStateText(state));
}

// Only queues text, so a failing disk shows up in the next frame() or close(). The lines have to
// precede their frame line, whose scan result is not known yet at this point.
void PerformanceWriter::event(const PerformanceEvent& e) {
  switch (e.kind) {
    case PerformanceEvent::Kind::Move:
      pending_ += "move " + number(e.x) + " " + number(e.y) + "\n";
      break;
    case PerformanceEvent::Kind::Press:
      pending_ += "press " + number(e.x) + " " + number(e.y) + "\n";
      break;
    case PerformanceEvent::Kind::Drag:
      pending_ += "drag " + number(e.x) + " " + number(e.y) + "\n";
      break;
    case PerformanceEvent::Kind::Control:
      pending_ += "control " + number(e.value) + " " + e.name + "\n";
      break;
  }
}

bool PerformanceWriter::frame(double seconds, int scanX, int scanY, const std::string& mode) {
  std::string text;
  // Empties the queue before writing, so the same events cannot be written again with a later
  // frame, even if this write fails.
  text.swap(pending_);
  text += "frame " + number(seconds) + " " + number(scanX) + " " + number(scanY) + " " + mode + "\n";
  return put(text);
}

// Does nothing and succeeds when no file is open, so a second call does no harm. Events still
// queued go out before "end" and are read back as the trailing ones.
bool PerformanceWriter::close(double endSeconds) {
  if (!file_) return true;
  std::string text;
  text.swap(pending_);
  const bool written = put(text + "end " + number(endSeconds) + "\n");
  const bool closed = std::fclose(file_) == 0;
  // fclose ends the stream even when it reports an error, so the pointer is cleared in both cases
  // to keep the destructor from closing it again.
  file_ = nullptr;
  // An earlier write error is kept, since it is nearer the cause than the failure to close.
  if (!closed && error_.empty()) error_ = std::strerror(errno);
  return written && closed;
}

bool PerformanceWriter::put(const std::string& text) {
  if (!file_) return false;
  errno = 0;
  // Flushing on each call hands every finished frame to the system, so a recording cut short by a
  // crash of the program still has the frames up to then. errno is cleared first because a short
  // write need not set it, and an old value would give a misleading reason.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
    error_ = errno != 0 ? std::strerror(errno) : "short write";
    return false;
  }
  return true;
}
