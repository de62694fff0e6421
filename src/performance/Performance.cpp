/*
 * Turns a performance's text into state, frames and events, and writes the same text out while one
 * is being recorded. For reading, both entry points wrap their input in a LineSource, and one
 * parser takes its lines in order: header, state lines, then events and camera readings that
 * gather until a frame line claims them. For writing, PerformanceWriter needs open first; event
 * then collects lines, frame bundles them into a held frame, and changesHeard gives held frames
 * their sample. Held frames go out in order, and close writes what is left and the end line.
 */
#include "src/performance/Performance.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "src/performance/PerformanceLines.h"
#include "src/performance/RecordedState.h"

namespace {

using namespace performance_lines;

// Written by performanceStateText and compared by parseLines, so changing it makes files that
// carry the old text unreadable.
const char* const kHeader = "vireplex performance 1";
constexpr std::size_t kLongestControlName = 64;

// There are three outcomes: false for a malformed event, with the reason in in.error; true with
// `handled` set for an event now in `e`; true with `handled` unset for some other keyword, which
// the caller then tries as a camera, frame or end line.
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
    if (!in.real(e.value, "the control's value")) return false;
    if (!in.more()) return in.fail("the control's name");
    const std::vector<std::string>& w = in.words();
    // The name is every word left, joined by single blanks, which is why it comes last on the
    // line: "control 1 DRAG ON" gives the value 1 and the name "DRAG ON".
    for (std::size_t i = in.position(); i < w.size(); ++i) e.name += (e.name.empty() ? "" : " ") + w[i];
    // No widget's name is near as long; two million events of longer ones would fill the memory.
    if (e.name.size() > kLongestControlName) {
      in.error =
          lineError(line, "expected a control's name of at most " + std::to_string(kLongestControlName) +
                              " bytes, found one of " + std::to_string(e.name.size()));
      return false;
    }
    return true;
  }
  handled = false;
  return true;
}

// Gives a performance's lines one at a time, the byte-order mark some editors begin a UTF-8 file with
// passed over. False at the end, or with `error` set when the text cannot be read on.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // `number` becomes the line's number (empty lines before it are counted, not given).
  bool next(std::string& line, int& number, std::string& error) {
    std::size_t empty = 0;
    const bool taken = take(line, empty, error);
    // Counted even when no line follows, so that an error at the end of the text points past its
    // trailing newlines. For "\n\nabc" the number goes from 0 to 2 here and to 3 below, the line
    // "abc" stands on.
    number += static_cast<int>(empty);
    if (!taken) return false;
    ++number;
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (line.size() > kPerformanceLongestLine) {
      error = lineError(number, "expected a line of at most " + std::to_string(kPerformanceLongestLine) +
                                    " bytes, found one longer");
      return false;
    }
    return true;
  }

 protected:
  // The next line that is not empty, up to one byte past the longest (enough to refuse it), counting
  // the empty lines passed over in `empty`: a file of newlines is passed over a byte at a time.
  virtual bool take(std::string& line, std::size_t& empty, std::string& error) = 0;
};

// Lines taken from the text in place: a copy of a 256 MiB file would double what it costs.
class TextLines : public LineSource {
 public:
  explicit TextLines(const std::string& text) : text_(text) {}

 protected:
  bool take(std::string& line, std::size_t& empty, std::string&) override {
    while (from_ < text_.size() && text_[from_] == '\n') ++from_, ++empty;
    if (from_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', from_);
    if (end == std::string::npos) end = text_.size();
    line.assign(text_, from_, std::min(end - from_, kPerformanceLongestLine + 1));
    // Without a final newline this is one past the text's size, which the >= test at the next call
    // takes as the end.
    from_ = end + 1;
    return true;
  }

 private:
  // Only a reference: the text has to outlive this object and stay unchanged while lines are
  // taken.
  const std::string& text_;
  std::size_t from_ = 0;
};

// Lines read from an open file a piece at a time; the file is read no further than its kind's cap.
class FileLines : public LineSource {
 public:
  explicit FileLines(int fd) : fd_(fd) {}

 protected:
  // A line may run over several pieces, so it is gathered in `line` until its newline turns up or
  // the file ends. The first call finds the buffer empty and falls through to fill.
  bool take(std::string& line, std::size_t& empty, std::string& error) override {
    line.clear();
    bool begun = false;  // part of a line without its newline yet
    for (;;) {
      // Newlines are skipped only between lines. If a piece ends in "ab" and the next begins
      // "\ncd", that newline ends "ab"; skipping it would join the two into "abcd" and count an
      // empty line that is not there.
      if (!begun)
        while (from_ < buffer_.size() && buffer_[from_] == '\n') ++from_, ++empty;
      const std::size_t found = buffer_.find('\n', from_);
      const std::size_t end = found == std::string::npos ? buffer_.size() : found;
      // What may still be added to the line. Once it is used up the loop goes on looking for the
      // newline but stores nothing more, so a huge line costs no more memory than one just over
      // the limit.
      const std::size_t room =
          kPerformanceLongestLine + 1 - std::min(line.size(), kPerformanceLongestLine + 1);
      line.append(buffer_, from_, std::min(end - from_, room));
      begun = begun || end > from_;
      if (found != std::string::npos) {
        from_ = found + 1;
        return true;
      }
      from_ = buffer_.size();
      // A last line without a newline is still given; with nothing begun, this is the end.
      if (atEnd_) return begun;
      if (!fill(error)) return false;
    }
  }

 private:
  // Overwrites the buffer, so take calls it only when everything in it has been used. At the end
  // of the file it succeeds with an empty buffer and atEnd_ set, and take ends on its next round.
  bool fill(std::string& error) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    buffer_.resize(kPiece);
    from_ = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, &buffer_[0], kPiece);
      // A signal that interrupts the read is no failure: the read is simply tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
      }
      buffer_.resize(static_cast<std::size_t>(got));
      read_ += static_cast<std::uint64_t>(got);
      if (read_ > kPerformanceFile.cap) {
        error = "expected a performance of at most 256 MiB, found more (it grew while it was read)";
        return false;
      }
      atEnd_ = got == 0;
      return true;
    }
  }

  // Borrowed: this class does not close it.
  int fd_;
  std::string buffer_;
  std::size_t from_ = 0;
  std::uint64_t read_ = 0;
  bool atEnd_ = false;
};

// Header, state lines, frames and end come in that order, tracked by the three flags. `last` is
// the time of the latest frame, or the start before there is one, and default times and the order
// check are measured from it. On false, `out` may hold part of the performance and `error` says
// why.
bool parseLines(LineSource& lines, Performance& out, std::string& error) {
  out = Performance{};
  std::string line;
  int number = 0;
  bool headerSeen = false, framesBegun = false, ended = false;
  std::vector<PerformanceEvent> events;
  std::size_t eventCount = 0;
  std::vector<CameraReading> camera;
  std::size_t cameraCount = 0;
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
  // Closes a frame line: the events and camera readings gathered since the previous one become its
  // own, and both scratch lists are emptied for the next. The limits are tested before anything is
  // stored.
  auto addFrames = [&](double first, std::int64_t count, int lineNumber) {
    if (out.frames.size() >= kPerformanceMostFrameLines) {
      error = lineError(lineNumber, "expected at most " + std::to_string(kPerformanceMostFrameLines) +
                                        " frame lines in a performance");
      return false;
    }
    if (out.frameCount + count > kPerformanceMostFrames) {
      error = lineError(lineNumber, "expected at most " + std::to_string(kPerformanceMostFrames) +
                                        " frames in a performance");
      return false;
    }
    PerformanceFrame f;
    f.seconds = first;
    f.count = count;
    f.line = lineNumber;
    // Exactly as many as it has: the scratch list keeps its room for the next frame.
    f.events.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    events.clear();
    f.camera.assign(camera.begin(), camera.end());
    camera.clear();
    out.frames.push_back(std::move(f));
    out.frameCount += count;
    // A line that stands for many frames moves `last` to the final one, so the next default time
    // follows the whole run.
    last = out.frames.back().lastSeconds();
    anyFrame = true;
    return true;
  };

  while (lines.next(line, number, error)) {
    // Blank lines cost nothing to pass over, however many a file holds.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    LineReader in(line, number);
    if (in.empty()) continue;
    if (!headerSeen) {
      // Only the right end is trimmed, which lets a file with CRLF line ends pass; a blank before
      // the header is refused.
      std::string trimmed = line;
      while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' ')) trimmed.pop_back();
      if (trimmed != kHeader) {
        error = lineError(number, "expected \"" + std::string(kHeader) + "\"");
        return false;
      }
      headerSeen = true;
      continue;
    }
    if (ended) {
      error = lineError(number, "expected nothing after \"end\"");
      return false;
    }
    bool handled = false;
    if (!framesBegun) {
      // State lines are accepted only until the first line that is something else. That line fixes
      // the start time in `last` and is then handled below in the same round; a state line after
      // it is refused as an unknown keyword.
      if (const RecordedField* field = recordedFieldFor(in.keyword())) {
        if (!field->read(in, out.state)) {
          error = in.error;
          return false;
        }
        continue;
      }
      framesBegun = true;
      last = out.state.startSeconds;
    }
    PerformanceEvent e;
    if (!readEvent(in, number, e, handled)) {
      error = in.error;
      return false;
    }
    if (handled) {
      // Counted over the whole performance, not for one frame.
      if (++eventCount > kPerformanceMostEvents) {
        error = lineError(number, "expected at most " + std::to_string(kPerformanceMostEvents) +
                                      " pointer and control events in a performance");
        return false;
      }
      events.push_back(std::move(e));
      continue;
    }
    const std::string& k = in.keyword();
    if (k == "cameraframe" || k == "sampled") {
      if (++cameraCount > kPerformanceMostCameraReadings) {
        error = lineError(number, "expected at most " + std::to_string(kPerformanceMostCameraReadings) +
                                      " camera readings in a performance");
        return false;
      }
      CameraReading r;
      r.newFrame = k == "cameraframe";
      const long big = 1000000;
      // The numbers are read in the order PerformanceWriter::frame writes them: the window's four
      // edges, then the three sums. A "cameraframe" line carries none.
      WindowSums& w = r.sums;
      // A window's sums: at most its pixels' count times 255 each.
      if (!r.newFrame && !(in.integer(w.x0, "the window's left", -big, big) &&
                           in.integer(w.y0, "the window's top", -big, big) &&
                           in.integer(w.x1, "the window's right", -big, big) &&
                           in.integer(w.y1, "the window's bottom", -big, big) &&
                           in.real(w.hues, "the window's sum of hues", 0.0, 1e12) &&
                           in.real(w.saturations, "the window's sum of saturations", 0.0, 1e12) &&
                           in.real(w.brightnesses, "the window's sum of brightnesses", 0.0, 1e12))) {
        error = in.error;
        return false;
      }
      if (!in.done()) {
        error = in.error;
        return false;
      }
      camera.push_back(r);
      continue;
    }
    if (k == "frame") {
      // Every part after "frame" may be left out. A bare "frame" comes one frame's time after
      // `last`, and with nothing after the seconds scanGiven is not set here.
      double seconds = last + kPerformanceFrameSeconds;
      const std::string found = in.more() ? quoted(in.words()[1]) : "the default";
      if (in.more() && !in.real(seconds, "the frame's seconds")) {
        error = in.error;
        return false;
      }
      if (!inRange(seconds, number, "a time no earlier than the frame before", "a time", found) ||
          !addFrames(seconds, 1, number))
        return false;
      if (in.more()) {
        // The frame was stored before the rest of its line is read, so these parts are filled in
        // place. If one is malformed the whole parse fails.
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
        // The video time and the sample are each optional, and the word "at" tells them apart.
        // "frame 2.5 10 20 grid 40000000 at 96000" gives videoNanos 40000000 and sample 96000;
        // without the 40000000, "at" is seen here and only the sample is read.
        double nanos = -1.0;
        if (in.more() && in.words()[in.position()] != "at") {
          // Up to a day into a video, whole nanoseconds a double holds exactly.
          if (!in.real(nanos, "the video frame's time in nanoseconds", 0.0, 86400e9)) {
            error = in.error;
            return false;
          }
          f.videoNanos = static_cast<std::int64_t>(std::llround(nanos));
        }
        if (in.take("at")) {
          if (!in.wholeNumber(f.sample, "the sample of the recording it was heard at", 0,
                              kPerformanceMostSamples)) {
            error = in.error;
            return false;
          }
          out.samplesGiven = true;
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
      // The run starts one step after `last`, and the range check is made on its final frame: for
      // "frames 3" that is first plus two steps. It cannot come before `last`, so the text for
      // that error is empty.
      const double first = last + kPerformanceFrameSeconds;
      if (!inRange(first + (count - 1) * kPerformanceFrameSeconds, number, "", "a number of frames that ends",
                   quoted(in.words()[1])) ||
          !addFrames(first, count, number))
        return false;
      continue;
    }
    if (k == "end") {
      // After a frame the default end leaves that frame its own duration; with no frame at all the
      // performance ends where it starts. "end at 96000" keeps this default and gives only the
      // length in samples.
      double seconds = last + (anyFrame ? kPerformanceFrameSeconds : 0.0);
      const std::string found = in.more() ? quoted(in.words()[1]) : "the default";
      if (in.more() && in.words()[in.position()] != "at" && !in.real(seconds, "the seconds it ends at")) {
        error = in.error;
        return false;
      }
      if (in.take("at") && !in.wholeNumber(out.endSample, "the length of the recording in samples", 0,
                                           kPerformanceMostSamples)) {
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
  // The line source returns false both at the end and on a failure; only `error` tells which. Both
  // callers clear it first, since an old message left in it would fail a good text.
  if (!error.empty()) return false;
  if (!headerSeen) {
    error = lineError(number + 1, "expected \"" + std::string(kHeader) + "\"");
    return false;
  }
  // With nothing but a header and state lines, `last` was not yet moved to the start time, and the
  // end below depends on it.
  if (!framesBegun) last = out.state.startSeconds;
  // Events after the last frame line have no frame to belong to and are kept apart. A missing
  // "end" line is accepted, and the end is then worked out from the last frame.
  out.trailing.swap(events);
  if (!ended) out.endSeconds = last + (anyFrame ? kPerformanceFrameSeconds : 0.0);
  return true;
}

}  // namespace

bool parsePerformance(const std::string& text, Performance& out, std::string& error) {
  error.clear();
  if (text.size() > kPerformanceLargestBytes) {
    out = Performance{};
    error = "expected a performance of at most 256 MiB, found " + std::to_string(text.size() >> 20) + " MiB";
    return false;
  }
  TextLines lines(text);
  return parseLines(lines, out, error);
}

// Reads from where the descriptor stands, and needs `file` open until it returns.
bool readPerformance(platform::BoundedFile& file, Performance& out, std::string& error) {
  error.clear();
  FileLines lines(file.fd());
  return parseLines(lines, out, error);
}

// Each field writes its own line, and the parser reads it back through the same type's read, so
// the two must agree on the line's layout.
std::string performanceStateText(const PerformanceState& s) {
  std::string t = std::string(kHeader) + "\n";
  for (const RecordedField& field : recordedFields()) field.write(s, t);
  return t;
}

// Closes the file only: frames still held, pending events and the end line are written by close,
// and are lost without it.
PerformanceWriter::~PerformanceWriter() {
  if (file_) std::fclose(file_);
}

// An existing file at `path` is emptied. The state is written at once, before any frame; if that
// fails, the file stays open until close or the destructor.
bool PerformanceWriter::open(const std::string& path, const PerformanceState& state) {
  error_.clear();
  pending_.clear();
  held_.clear();
  errno = 0;
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error_ = std::strerror(errno);
    return false;
  }
  return put(performanceStateText(state));
}

// Nothing reaches the file here. The lines wait in pending_ for the next frame, which puts them
// before its own line, where the parser expects a frame's events.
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

// True means that no write failed, not that this frame is in the file: it may still be held for
// its sample.
bool PerformanceWriter::frame(double seconds, int scanX, int scanY, const std::string& mode,
                              std::int64_t videoNanos, std::uint64_t changes,
                              const std::vector<CameraReading>& camera) {
  Held frame;
  frame.text.swap(pending_);
  for (const CameraReading& r : camera) {
    if (r.newFrame) {
      frame.text += "cameraframe\n";
      continue;
    }
    const WindowSums& w = r.sums;
    frame.text += "sampled " + number(w.x0) + " " + number(w.y0) + " " + number(w.x1) + " " + number(w.y1) +
                  " " + number(w.hues) + " " + number(w.saturations) + " " + number(w.brightnesses) + "\n";
  }
  // Left without a newline, because putHeard may yet add " at " and the sample. A negative
  // videoNanos means no video time; 0 is a time like any other.
  frame.text += "frame " + number(seconds) + " " + number(scanX) + " " + number(scanY) + " " + mode;
  if (videoNanos >= 0) frame.text += " " + std::to_string(videoNanos);
  frame.changes = changes;
  held_.push_back(std::move(frame));
  return putHeard(false);
}

// Marks each held frame whose changes are covered, and the first sample given stays. With frames
// held at changes 3, 5 and 0, a call with 4 and 9600 marks only the first: 5 is still to come, and
// 0 waits for nothing. The marked frames are written at the next frame or at close.
void PerformanceWriter::changesHeard(std::uint64_t changes, std::int64_t sample) {
  for (Held& frame : held_) {
    if (frame.changes != 0 && frame.changes <= changes && frame.sample < 0) frame.sample = sample;
  }
}

// Writes from the front only, so the file keeps the frames' order: a frame that has its sample
// still waits behind an earlier one that has not. With `all`, or when too many are held, a frame
// goes out without its "at" part.
bool PerformanceWriter::putHeard(bool all) {
  std::string text;
  while (!held_.empty()) {
    Held& frame = held_.front();
    // A mix that never takes them (it stopped) holds nothing back for long.
    if (!all && frame.changes != 0 && frame.sample < 0 && held_.size() <= kMostHeldFrames) break;
    text += frame.text;
    if (frame.sample >= 0) text += " at " + std::to_string(frame.sample);
    text += "\n";
    held_.pop_front();
  }
  return text.empty() || put(text);
}

bool PerformanceWriter::close(double endSeconds, std::int64_t endSample) {
  if (!file_) return true;
  // Held frames go first, then the events after the last frame, then the end line: the order in
  // which the parser reads them back as frames, trailing events and end.
  const bool heard = putHeard(true);
  std::string text;
  text.swap(pending_);
  text += "end " + number(endSeconds);
  if (endSample >= 0) text += " at " + std::to_string(endSample);
  // The put stands first so that the end line is tried even when the held frames could not be
  // written.
  const bool written = put(text + "\n") && heard;
  const bool closed = std::fclose(file_) == 0;
  // Cleared even if closing failed, so that neither the destructor nor a second close touches the
  // handle again.
  file_ = nullptr;
  if (!closed && error_.empty()) error_ = std::strerror(errno);
  return written && closed;
}

// Flushes each time, so a full disk shows at the call that met it and what was written does not
// wait in the stream's buffer. Without an open file it fails and leaves error_ as it was, such as
// the reason open gave.
bool PerformanceWriter::put(const std::string& text) {
  if (!file_) return false;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
    error_ = errno != 0 ? std::strerror(errno) : "short write";
    return false;
  }
  return true;
}
