/*
 * Reads SVG text and turns its visible shapes into flattened polylines in the coordinates of the
 * viewport. The XML parser feeds a tree builder that stores a flat, index-linked list of elements;
 * a reader then walks that list with an explicit stack, carrying transform, viewport and
 * visibility down to each shape. Each shape gets its own outline builder, which flattens curves,
 * applies the transform and collects sub-paths. One point budget and one problem list are shared
 * by the whole run, so limits hold per drawing and faults end in one log line. A fault in a shape
 * costs that shape or its remainder, while malformed XML discards everything.
 */
#include "platform/VectorDrawing.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/DataPath.h"
#include "platform/Log.h"

namespace platform {
namespace {

using Limits = VectorDrawingLimits;
constexpr double kPi = 3.14159265358979323846;

// Every problem of one file ends in a single log line: the first problem and how many followed.
class Problems {
 public:
  // Keeps the text of the first problem and merely counts the later ones, so a badly broken file
  // cannot fill memory with messages.
  void add(const std::string& message) {
    if (count_ == 0) first_ = message;
    ++count_;
  }
  bool any() const { return count_ > 0; }
  // Logs nothing when no problem was added. With three problems the line reads "name: first
  // problem (and 2 more problems)".
  void report(const std::string& name) const {
    if (count_ == 0) return;
    std::string line = name + ": " + first_;
    if (count_ == 2) line += " (and 1 more problem)";
    if (count_ > 2) line += " (and " + std::to_string(count_ - 1) + " more problems)";
    logError("VectorDrawing", line);
  }

 private:
  std::string first_;
  std::size_t count_ = 0;
};

// x' = a x + c y + e, y' = b x + d y + f
struct Affine {
  // The defaults are the identity, so a fresh Affine can be multiplied onto or returned unchanged.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // A positive angle turns the x axis towards the y axis: 90 degrees takes (1, 0) to (0, 1), which
  // looks clockwise where y points down.
  static Affine rotate(double degrees) {
    const double r = degrees * kPi / 180.0;
    return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
  }

  // Applies `inner` first, then this.
  Affine operator*(const Affine& m) const {
    return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
            b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
  }

  // Largest stretch this applies to any direction, so flattening can stay fine after scaling.
  double maxScale() const {
    // This is the larger singular value of the 2x2 part. s is the sum of the squared singular
    // values and det their product, so root is the difference of their squares. For scale(3, 2): s
    // = 13, det = 6, root = sqrt(169 - 144) = 5, and sqrt((13 + 5) / 2) = 3. The max with 0 keeps
    // rounding from putting a negative number under the root.
    const double s = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    const double root = std::sqrt(std::max(0.0, s * s - 4.0 * det * det));
    return std::sqrt((s + root) / 2.0);
  }
};

// A comma counts like white space, so runs such as "1 , 2" or "1,,2" are both read as two numbers.
bool isSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == ',';
}
bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Numbers in the SVG grammar: "-.5.5" is two numbers, "1e-3" one; no hex, inf or nan.
class Scanner {
 public:
  // Stores pointers into the caller's string and copies nothing, so the string must outlive the
  // scanner and stay unchanged. Pass a named string, not a temporary.
  explicit Scanner(const std::string& text) : p_(text.data()), end_(text.data() + text.size()), begin_(p_) {}

  void skipSeparators() {
    while (p_ < end_ && isSeparator(*p_)) ++p_;
  }
  bool atEnd() const { return p_ >= end_; }
  // peek and advance do no bounds check; call them after atEnd has returned false.
  char peek() const { return *p_; }
  void advance() { ++p_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // Tells whether a number may start here, judging by one character. A lone "-" passes this test
  // and is then refused by number().
  bool atNumber() {
    skipSeparators();
    return p_ < end_ && (isDigit(*p_) || *p_ == '.' || *p_ == '-' || *p_ == '+');
  }

  // Reads one number; false, with nothing consumed, when none starts here.
  bool number(double& out) {
    skipSeparators();
    // The scan runs on q and p_ moves at the very end, so a failed read leaves the position on the
    // offending character, where offset() can report it.
    const char* q = p_;
    if (q < end_ && (*q == '+' || *q == '-')) ++q;
    const char* intStart = q;
    while (q < end_ && isDigit(*q)) ++q;
    const bool intDigits = q > intStart;
    bool fracDigits = false;
    if (q < end_ && *q == '.') {
      const char* g = q + 1;
      while (g < end_ && isDigit(*g)) ++g;
      fracDigits = g > q + 1;
      // A dot belongs to the number if digits stand on at least one side of it; a lone "." does
      // not count as a number.
      if (intDigits || fracDigits) q = g;
    }
    if (!intDigits && !fracDigits) return false;
    bool negativeExponent = false;
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      const char* g = q + 1;
      if (g < end_ && (*g == '+' || *g == '-')) {
        negativeExponent = *g == '-';
        ++g;
      }
      const char* digits = g;
      while (g < end_ && isDigit(*g)) ++g;
      // An "e" without digits after it is left unread. That is what lets "2em" be read as the
      // number 2 followed by the unit "em".
      if (g > digits)
        q = g;
      else
        negativeExponent = false;
    }
    // std::from_chars accepts a leading minus but no plus, so the plus is stepped over first.
    const char* from = (*p_ == '+') ? p_ + 1 : p_;
    double value = 0.0;
    const auto result = std::from_chars(from, q, value);
    // std::from_chars reports numbers too large and too small for a double with the same error and
    // leaves value untouched. The sign of the exponent picks the replacement: 1e999 becomes the
    // limit and is marked as clamped, 1e-999 becomes 0 without a mark.
    if (result.ec == std::errc::result_out_of_range) {
      value = negativeExponent ? 0.0 : (*from == '-' ? -Limits::kMaxNumber : Limits::kMaxNumber);
      if (!negativeExponent) clamped_ = true;
    } else if (result.ec != std::errc() || result.ptr != q) {
      return false;
    }
    // Numbers that fit a double but exceed the limit are cut as well, which keeps later products
    // of coordinates away from overflow.
    if (!(std::fabs(value) <= Limits::kMaxNumber)) {
      value = value < 0 ? -Limits::kMaxNumber : Limits::kMaxNumber;
      clamped_ = true;
    }
    out = value;
    p_ = q;
    return true;
  }

  // Arc flags are single digits and need no separator: "a1 1 0 00 1 1".
  bool flag(bool& out) {
    // Exactly one character is taken, so "00" yields two flags, and in "01" the 1 is left for the
    // next read. Reading flags with number() would swallow both digits at once.
    skipSeparators();
    if (p_ < end_ && (*p_ == '0' || *p_ == '1')) {
      out = *p_ == '1';
      ++p_;
      return true;
    }
    return false;
  }

  // Stays true once any number has been cut, so a caller can ask once after the last read and
  // report it a single time.
  bool clamped() const { return clamped_; }

 private:
  const char* p_;
  const char* end_;
  const char* begin_;
  bool clamped_ = false;
};

// Shared by the outline builders of one drawing. `exhausted` is set when a further point is
// refused, not when the last allowed one is stored, so a drawing with exactly the maximum number
// of points raises no problem.
struct Budget {
  std::size_t used = 0;
  bool exhausted = false;
};

// Turns drawing commands in an element's own coordinates into transformed, flattened polylines.
class OutlineBuilder {
 public:
  // Curves are split in the element's own coordinates, before the transform, so the tolerance is
  // divided by the largest stretch: under a tenfold enlargement, curves are flattened ten times as
  // finely. A zero or non-finite scale, or a quotient that underflows to 0, falls back to the
  // plain tolerance, because the segment counts divide by it.
  OutlineBuilder(const Affine& m, Budget& budget, Problems& problems, std::string where)
      : m_(m), budget_(budget), problems_(problems), where_(std::move(where)) {
    const double scale = m.maxScale();
    flatness_ = (scale > 0.0 && std::isfinite(scale)) ? Limits::kFlatness / scale : Limits::kFlatness;
    if (!(flatness_ > 0.0)) flatness_ = Limits::kFlatness;
  }

  bool exhausted() const { return budget_.exhausted; }

  void moveTo(double x, double y) {
    // The previous sub-path must be finished before drawn_ is reset, since finishSubPath reads
    // drawn_ to judge that older sub-path.
    finishSubPath(false);
    // The start is remembered untransformed, because ensureStarted passes it through emit, which
    // applies the transform.
    startX_ = x;
    startY_ = y;
    drawn_ = false;
    emit(x, y);
  }

  void lineTo(double x, double y) {
    ensureStarted();
    emit(x, y);
  }

  // Flattens a cubic curve with evenly spaced parameter steps. The control points' second
  // differences bound the curvature: a chord over 1/n of the curve strays by at most 0.75 * dd /
  // n^2, so n = sqrt(0.75 * dd / flatness) keeps it within tolerance. The start point (x0, y0)
  // must be the current point, which is already in the outline.
  void cubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
    ensureStarted();
    const double dd = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                               std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
    const std::size_t n = segmentsFor(std::sqrt(0.75 * dd / flatness_));
    for (std::size_t i = 1; i < n; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(n);
      const double u = 1.0 - t;
      const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      emit(w0 * x0 + w1 * x1 + w2 * x2 + w3 * x3, w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3);
    }
    // The end is emitted from the given coordinates, not from the formula, so the next segment
    // joins without a rounding gap.
    emit(x3, y3);
  }

  // Same scheme as cubicTo; for a quadratic curve the deviation is at most dd / (4 * n^2). With dd
  // = 4 and a tolerance of 0.25, n = sqrt(4 / 1) = 2 segments.
  void quadTo(double x0, double y0, double x1, double y1, double x2, double y2) {
    ensureStarted();
    const double dd = std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2);
    const std::size_t n = segmentsFor(std::sqrt(dd / (4.0 * flatness_)));
    for (std::size_t i = 1; i < n; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(n);
      const double u = 1.0 - t;
      emit(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
    }
    emit(x2, y2);
  }

  // The endpoint form of an elliptical arc, with the out-of-range rules of SVG: equal endpoints
  // draw nothing, a zero radius draws a straight line, radii too small to reach are scaled up.
  void arcTo(double x1, double y1, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep,
             double x2, double y2) {
    // Runs before the early returns on purpose: an arc that draws nothing still counts as a
    // drawing command, so a sub-path made of just that arc is reported as a single point.
    ensureStarted();
    if (x1 == x2 && y1 == y2) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0.0 || ry == 0.0) {
      emit(x2, y2);
      return;
    }
    // From here the endpoint form is converted to centre form. x1p and y1p are half the chord,
    // turned into the ellipse's own axes.
    const double phi = std::fmod(rotationDegrees, 360.0) * kPi / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (x1 - x2) / 2.0, dy = (y1 - y2) / 2.0;
    const double x1p = cosPhi * dx + sinPhi * dy;
    const double y1p = -sinPhi * dx + cosPhi * dy;
    // Above 1 means the ellipse cannot span both ends. For ends 10 apart with radii of 1, lambda
    // is 25, both radii grow by sqrt(25) to 5, and the centre lands midway between the ends.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1.0) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After the radii have been scaled up, num should be 0 but can come out slightly negative
    // through rounding; the max keeps the square root valid.
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    // Two ellipses pass through both ends; the sign chooses between their centres according to the
    // two flags.
    if (largeArc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2.0;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2.0;
    const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
    // atan2 gives angles within one turn, so the raw difference may run the wrong way round. With
    // sweep set, the angle must grow, so a difference of -pi / 2 becomes 3 * pi / 2; without it
    // the angle must shrink.
    double delta = theta2 - theta1;
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    ellipseArc(cx, cy, rx, ry, cosPhi, sinPhi, theta1, delta);
    emit(x2, y2);
  }

  // finishSubPath leaves current_ empty while startX_ and startY_ stay as they were. In "M0 0 L5 0
  // Z L9 9" the last line therefore begins a second sub-path at (0, 0), through ensureStarted.
  void closePath() {
    drawn_ = true;
    finishSubPath(true);
    // A command after a close without a move starts again from the closed sub-path's start.
  }

  // Hands the collected sub-paths over by moving them, so the builder is spent afterwards. A
  // sub-path still open at the end is kept as an open one.
  std::vector<Polyline> finish() {
    finishSubPath(false);
    return std::move(outline_);
  }

 private:
  // Must be called before each drawing command: it marks the sub-path as drawn and, after a close,
  // emits the remembered start as its first point.
  void ensureStarted() {
    drawn_ = true;
    if (current_.empty()) emit(startX_, startY_);
  }

  // Intermediate points of an arc around (cx, cy); the caller adds the exact end point.
  void ellipseArc(double cx, double cy, double rx, double ry, double cosPhi, double sinPhi, double theta1,
                  double delta) {
    const double r = std::max(rx, ry);
    // A chord over the angle `step` bulges from a circle of radius r by exactly the tolerance. For
    // r = 10 and a tolerance of 0.1, step = 2 * acos(0.99), about 0.283, so half a turn takes
    // 3.1416 / 0.283 = 11.1, rounded up to 12 segments. A tolerance not below the radius uses
    // quarter turns, as acos would otherwise leave its useful range.
    const double step = flatness_ < r ? 2.0 * std::acos(1.0 - flatness_ / r) : kPi / 2.0;
    // For huge radii the acos can round to 0; the lower bound on step prevents a division by zero,
    // and segmentsFor caps the count.
    const std::size_t n = segmentsFor(std::fabs(delta) / std::max(step, 1e-9));
    for (std::size_t i = 1; i < n; ++i) {
      const double t = theta1 + delta * static_cast<double>(i) / static_cast<double>(n);
      const double ex = rx * std::cos(t), ey = ry * std::sin(t);
      emit(cx + ex * cosPhi - ey * sinPhi, cy + ex * sinPhi + ey * cosPhi);
    }
  }

  // Gives a count from 1 to the limit, rounding up: 2.1 gives 3. The negated comparison also sends
  // NaN to 1, and the upper check comes before the cast because converting an oversized double to
  // an integer is undefined.
  static std::size_t segmentsFor(double estimate) {
    if (!(estimate >= 1.0)) return 1;
    if (estimate >= static_cast<double>(Limits::kMaxSegmentsPerCurve)) return Limits::kMaxSegmentsPerCurve;
    return static_cast<std::size_t>(std::ceil(estimate));
  }

  // Each point goes through here except the one that closes a sub-path. The order matters:
  // transform, drop non-finite values, clamp, and then narrow to float, so the narrowing sees a
  // value in range.
  void emit(double x, double y) {
    if (budget_.exhausted) return;
    double px = m_.a * x + m_.c * y + m_.e;
    double py = m_.b * x + m_.d * y + m_.f;
    if (!std::isfinite(px) || !std::isfinite(py)) {
      problems_.add(where_ + ": a coordinate is not a finite number; point dropped");
      return;
    }
    if (std::fabs(px) > Limits::kMaxCoordinate || std::fabs(py) > Limits::kMaxCoordinate) {
      problems_.add(where_ + ": a coordinate is out of range; clamped");
      px = std::clamp(px, -Limits::kMaxCoordinate, Limits::kMaxCoordinate);
      py = std::clamp(py, -Limits::kMaxCoordinate, Limits::kMaxCoordinate);
    }
    const Point point{static_cast<float>(px), static_cast<float>(py)};
    // Compared after narrowing to float, so points that differ merely beyond float precision are
    // merged too. This happens before the budget check, so repeated points cost nothing.
    if (!current_.empty()) {
      const Point& last = current_.points().back();
      if (last.x == point.x && last.y == point.y) return;
    }
    if (budget_.used >= Limits::kMaxPointsPerFile) {
      budget_.exhausted = true;
      problems_.add(where_ + ": more than " + std::to_string(Limits::kMaxPointsPerFile) +
                    " points in the drawing; the rest is ignored");
      return;
    }
    ++budget_.used;
    current_.addVertex(point);
  }

  void finishSubPath(bool close) {
    if (current_.empty()) return;
    if (close) {
      // Copied, not referenced: addVertex may move the stored points while `first` is being added.
      // A closed outline repeats its first point at the end, so "M0 0 L4 0 L4 4 Z" yields four
      // points. This extra point is not charged to the budget.
      const Point first = current_.points().front();
      const Point last = current_.points().back();
      if (current_.size() > 1 && (first.x != last.x || first.y != last.y)) current_.addVertex(first);
      current_.setClosed(true);
    }
    // A move alone is valid and draws nothing (tools end paths with "m 0 0"); drawing commands
    // that all land on one point are worth a word.
    if (current_.size() == 1 && drawn_) problems_.add(where_ + ": a sub-path of a single point");
    outline_.push_back(std::move(current_));
    // A moved-from polyline has no state to rely on; assigning a fresh one makes current_ empty
    // and open again, which ensureStarted and emit test for.
    current_ = Polyline();
  }

  Affine m_;
  Budget& budget_;
  Problems& problems_;
  std::string where_;
  double flatness_ = Limits::kFlatness;
  double startX_ = 0.0, startY_ = 0.0;
  bool drawn_ = false;  // a drawing command followed the sub-path's move
  Polyline current_;
  std::vector<Polyline> outline_;
};

// How many values one repetition of a command takes, for upper-case letters. It must not exceed
// the seven slots that parsePathData reserves.
std::size_t argumentCount(char upper) {
  switch (upper) {
    case 'M':
    case 'L':
    case 'T':
      return 2;
    case 'H':
    case 'V':
      return 1;
    case 'S':
    case 'Q':
      return 4;
    case 'C':
      return 6;
    case 'A':
      return 7;
    default:
      return 0;
  }
}

// Draws path data until its end or its first fault; SVG renders a path up to the fault.
void parsePathData(const std::string& d, OutlineBuilder& builder, Problems& problems,
                   const std::string& where) {
  // curX and curY hold the current point in untransformed coordinates; startX and startY hold the
  // last move, to which a close returns; ctrlX and ctrlY hold the last control point and mean
  // something just after a curve.
  Scanner s(d);
  double curX = 0, curY = 0, startX = 0, startY = 0, ctrlX = 0, ctrlY = 0;
  char previous = 0;  // upper-case kind of the previous segment, for the S and T reflections
  char command = 0;
  auto fail = [&](const std::string& what) {
    problems.add(where + ": " + what + " at offset " + std::to_string(s.offset()) + " of the path data");
  };

  // One turn handles one command with one group of values. Further groups arrive without a letter
  // and reuse `command`, so "L 1 1 2 2" takes two turns.
  while (!builder.exhausted()) {
    s.skipSeparators();
    if (s.atEnd()) break;
    const char ch = s.peek();
    bool repeat = false;
    if (std::string("MmLlHhVvCcSsQqTtAaZz").find(ch) != std::string::npos) {
      s.advance();
      command = ch;
    } else if (s.atNumber() && command != 0 && command != 'Z' && command != 'z') {
      repeat = true;
    } else {
      fail(std::string("unexpected character '") + ch + "'");
      break;
    }
    // previous is 0 until the first segment has succeeded, so this check applies at the start of
    // the data.
    if (previous == 0 && command != 'M' && command != 'm') {
      fail("path data must begin with a move");
      break;
    }
    const bool relative = command >= 'a' && command <= 'z';
    char upper = relative ? static_cast<char>(command - 'a' + 'A') : command;
    // The relative flag is taken from the original letter, so "m 1 1 2 0" moves to (1, 1) and
    // draws a line to (3, 1).
    if (repeat && upper == 'M') upper = 'L';  // extra pairs after a move are lines

    if (upper == 'Z') {
      builder.closePath();
      curX = startX;
      curY = startY;
      previous = 'Z';
      continue;
    }

    // The whole group is read before anything is drawn. "L 10 10 20" draws the line to (10, 10),
    // then stops with "missing numbers" without a half-read second line.
    double v[7] = {};
    const std::size_t count = argumentCount(upper);
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
      if (upper == 'A' && (i == 3 || i == 4)) {
        bool bit = false;
        ok = s.flag(bit);
        v[i] = bit ? 1.0 : 0.0;
      } else {
        ok = s.number(v[i]);
      }
    }
    if (!ok) {
      fail(s.atEnd() ? "missing numbers" : "a bad number");
      break;
    }
    // For a relative command both offsets come from the point before this segment, so the control
    // points and the end point of one curve share the same origin.
    const double ox = relative ? curX : 0.0, oy = relative ? curY : 0.0;
    switch (upper) {
      case 'M':
        curX = startX = v[0] + ox;
        curY = startY = v[1] + oy;
        builder.moveTo(curX, curY);
        break;
      case 'L':
        curX = v[0] + ox;
        curY = v[1] + oy;
        builder.lineTo(curX, curY);
        break;
      case 'H':
        curX = v[0] + ox;
        builder.lineTo(curX, curY);
        break;
      case 'V':
        curY = v[0] + oy;
        builder.lineTo(curX, curY);
        break;
      case 'C':
      case 'S': {
        double x1, y1, x2, y2, x, y;
        if (upper == 'C') {
          x1 = v[0] + ox, y1 = v[1] + oy, x2 = v[2] + ox, y2 = v[3] + oy, x = v[4] + ox, y = v[5] + oy;
        } else {
          // S mirrors the last cubic control point through the current point: with the control at
          // (8, 2) and the pen at (10, 5), the new one is (12, 8). After any other kind of segment
          // the current point itself serves as control point.
          x1 = previous == 'C' ? 2 * curX - ctrlX : curX;
          y1 = previous == 'C' ? 2 * curY - ctrlY : curY;
          x2 = v[0] + ox, y2 = v[1] + oy, x = v[2] + ox, y = v[3] + oy;
        }
        builder.cubicTo(curX, curY, x1, y1, x2, y2, x, y);
        ctrlX = x2, ctrlY = y2, curX = x, curY = y;
        break;
      }
      case 'Q':
      case 'T': {
        double x1, y1, x, y;
        if (upper == 'Q') {
          x1 = v[0] + ox, y1 = v[1] + oy, x = v[2] + ox, y = v[3] + oy;
        } else {
          // The mirrored point is stored as the new control below, so a chain of T commands keeps
          // reflecting from one to the next.
          x1 = previous == 'Q' ? 2 * curX - ctrlX : curX;
          y1 = previous == 'Q' ? 2 * curY - ctrlY : curY;
          x = v[0] + ox, y = v[1] + oy;
        }
        builder.quadTo(curX, curY, x1, y1, x, y);
        ctrlX = x1, ctrlY = y1, curX = x, curY = y;
        break;
      }
      case 'A': {
        const double x = v[5] + ox, y = v[6] + oy;
        builder.arcTo(curX, curY, v[0], v[1], v[2], v[3] != 0.0, v[4] != 0.0, x, y);
        curX = x, curY = y;
        break;
      }
      default:
        break;
    }
    // S is recorded as C and T as Q, so the next shorthand command finds a control point of the
    // matching kind. A quadratic curve gives S nothing to mirror, nor does a cubic one for T.
    previous = (upper == 'S') ? 'C' : (upper == 'T') ? 'Q' : upper;
  }
  if (s.clamped()) problems.add(where + ": a number too large for a drawing; clamped");
}

// Text made up entirely of white space gives an empty string, which the callers treat like a
// missing value.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f");
  return text.substr(first, last - first + 1);
}

// "transform" lists: matrix, translate, scale, rotate (with an optional centre), skewX, skewY.
bool parseTransform(const std::string& text, Affine& out) {
  // Built up separately and copied to `out` at the end, so a list with a fault in its middle
  // changes nothing.
  Affine result;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip = [&]() {
    while (i < n && isSeparator(text[i])) ++i;
  };
  skip();
  while (i < n) {
    std::size_t nameEnd = i;
    while (nameEnd < n && std::isalpha(static_cast<unsigned char>(text[nameEnd]))) ++nameEnd;
    const std::string name = text.substr(i, nameEnd - i);
    // White space may stand between the name and the bracket, but a comma there makes the list
    // unreadable.
    i = nameEnd;
    while (i < n && isSeparator(text[i]) && text[i] != ',') ++i;
    if (i >= n || text[i] != '(') return false;
    const std::size_t close = text.find(')', i);
    if (close == std::string::npos) return false;
    const std::string inner = text.substr(i + 1, close - i - 1);
    i = close + 1;
    Scanner s(inner);
    std::vector<double> args;
    double value = 0;
    while (args.size() < 7 && s.number(value)) args.push_back(value);
    s.skipSeparators();
    if (!s.atEnd()) return false;
    const std::size_t k = args.size();
    Affine t;
    if (name == "matrix" && k == 6) {
      t = Affine{args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (k == 1 || k == 2)) {
      t = Affine::translate(args[0], k == 2 ? args[1] : 0.0);
    } else if (name == "scale" && (k == 1 || k == 2)) {
      t = Affine::scale(args[0], k == 2 ? args[1] : args[0]);
    } else if (name == "rotate" && k == 1) {
      t = Affine::rotate(args[0]);
    } else if (name == "rotate" && k == 3) {
      // Read from the right: move the centre to the origin, turn, move back. rotate(90 5 5) takes
      // (10, 5) to (5, 0), then (0, 5), then (5, 10).
      t = Affine::translate(args[1], args[2]) * Affine::rotate(args[0]) *
          Affine::translate(-args[1], -args[2]);
    } else if (name == "skewX" && k == 1) {
      t = Affine{1, 0, std::tan(args[0] * kPi / 180.0), 1, 0, 0};
    } else if (name == "skewY" && k == 1) {
      t = Affine{1, std::tan(args[0] * kPi / 180.0), 0, 1, 0, 0};
    } else {
      return false;
    }
    // Each new function goes on the inner side, so the one written last acts on the point first:
    // "translate(10) scale(2)" takes x = 1 to 2 and then to 12.
    result = result * t;
    skip();
  }
  out = result;
  return true;
}

// ---- The document: elements kept from the XML, with the attributes the reader uses ----

constexpr std::size_t kNoElement = static_cast<std::size_t>(-1);

struct Element {
  std::string name;         // without a namespace prefix
  std::size_t ordinal = 0;  // 1-based place in the file, for messages
  std::size_t parent = kNoElement, firstChild = kNoElement, nextSibling = kNoElement;
  std::vector<std::pair<std::string, std::string>> attributes;  // names without a prefix

  // Returns a pointer into this element, or nullptr when the attribute is missing, so a caller can
  // tell a missing attribute from an empty one. get() gives an empty string for both.
  const std::string* find(const std::string& wanted) const {
    for (const auto& attribute : attributes)
      if (attribute.first == wanted) return &attribute.second;
    return nullptr;
  }
  std::string get(const std::string& wanted) const {
    const std::string* value = find(wanted);
    return value ? *value : std::string();
  }
};

// Element 0 is the root. Links are indices, so neither building nor freeing recurses on deep files.
struct Document {
  std::vector<Element> elements;
  std::unordered_map<std::string, std::size_t> ids;  // the first element of each id
};

// "xlink:href" becomes "href" and "svg:path" becomes "path"; a name without a colon comes back
// unchanged.
std::string baseName(const std::string& name) {
  const auto colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Receives the parser's events in document order and appends one Element for each start tag. open_
// mirrors the tags not yet closed; its top is the parent of whatever starts next. Text between
// tags is not stored.
class TreeBuilder : public Poco::XML::DefaultHandler {
 public:
  explicit TreeBuilder(Document& document) : document_(document) {}

  void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override {
    std::vector<Element>& elements = document_.elements;
    const std::size_t index = elements.size();
    Element element;
    // With namespace handling switched off in parse(), the local name can be empty, and the
    // qualified name is used in its place.
    element.name = baseName(localName.empty() ? qname : localName);
    element.ordinal = index + 1;
    for (int i = 0; i < attributes.getLength(); ++i) {
      const std::string& local = attributes.getLocalName(i);
      const std::string& qualified = attributes.getQName(i);
      const std::string name = baseName(local.empty() ? qualified : local);
      // SVG's own attributes have no prefix, except xlink:href; editors keep their own data in
      // prefixed ones (sodipodi:cx on an arc drawn as a path).
      const bool prefixed = qualified.find(':') != std::string::npos;
      if (!isKept(name) || (prefixed && name != "href")) continue;
      // "href" written plainly wins over "xlink:href", whichever comes first.
      auto same = std::find_if(element.attributes.begin(), element.attributes.end(),
                               [&](const auto& a) { return a.first == name; });
      if (same == element.attributes.end())
        element.attributes.emplace_back(name, attributes.getValue(i));
      else if (!prefixed)
        same->second = attributes.getValue(i);
    }
    // emplace leaves an existing entry alone, so with duplicate ids references lead to the first
    // element that has the id.
    if (const std::string* id = element.find("id")) document_.ids.emplace(*id, index);
    // The new element is hooked on through its index, which is already fixed although the element
    // itself is appended further down. Indices stay valid when the vector grows; pointers to
    // elements would not.
    if (!open_.empty()) {
      OpenElement& parent = open_.back();
      element.parent = parent.index;
      if (parent.lastChild == kNoElement)
        elements[parent.index].firstChild = index;
      else
        elements[parent.lastChild].nextSibling = index;
      parent.lastChild = index;
    }
    elements.push_back(std::move(element));
    open_.push_back(OpenElement{index, kNoElement});
  }

  void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                  const Poco::XML::XMLString&) override {
    if (!open_.empty()) open_.pop_back();
  }

 private:
  // Remembers the last child so that a new sibling is linked at once, without walking the chain of
  // those before it.
  struct OpenElement {
    std::size_t index;
    std::size_t lastChild;
  };

  // Attributes not listed here are dropped while parsing. Code that starts reading another
  // attribute must add it to this list, or find() will report it as missing.
  static bool isKept(const std::string& name) {
    static const char* const kNames[] = {"id",
                                         "d",
                                         "points",
                                         "transform",
                                         "style",
                                         "display",
                                         "visibility",
                                         "href",
                                         "x",
                                         "y",
                                         "width",
                                         "height",
                                         "x1",
                                         "y1",
                                         "x2",
                                         "y2",
                                         "cx",
                                         "cy",
                                         "r",
                                         "rx",
                                         "ry",
                                         "viewBox",
                                         "preserveAspectRatio"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
  }

  Document& document_;
  std::vector<OpenElement> open_;
};

// ---- Style: the two properties that hide shapes ----

std::string lowerCase(std::string text) {
  // The cast to unsigned char is required, because std::tolower is undefined for negative values,
  // which bytes of non-ASCII text can be.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The last declaration of `property` in a style attribute ("fill:red; display : none"), lower-cased,
// without "!important"; empty when there is none. Quotes and comments may hold ':' and ';'.
std::string styleDeclaration(const std::string& style, const std::string& property) {
  std::string found;
  std::string declaration;
  // Evaluates the text gathered since the last semicolon and clears it. A later match overwrites
  // an earlier one: "display:none;display:inline" gives "inline".
  auto finish = [&]() {
    const auto colon = declaration.find(':');
    if (colon != std::string::npos && lowerCase(trim(declaration.substr(0, colon))) == property) {
      std::string value = lowerCase(trim(declaration.substr(colon + 1)));
      // "none !important" is cut to "none"; an exclamation mark followed by anything else stays
      // part of the value.
      const auto bang = value.rfind('!');
      if (bang != std::string::npos && trim(value.substr(bang + 1)) == "important")
        value = trim(value.substr(0, bang));
      found = value;
    }
    declaration.clear();
  };
  char quote = 0;
  for (std::size_t i = 0; i < style.size(); ++i) {
    const char ch = style[i];
    if (quote != 0) {
      if (ch == quote) quote = 0;
      declaration += ch;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
      declaration += ch;
    } else if (ch == '/' && i + 1 < style.size() && style[i + 1] == '*') {
      const auto end = style.find("*/", i + 2);
      // Lands on the closing slash, which the loop's increment then passes. A comment without an
      // end swallows the rest of the text.
      i = end == std::string::npos ? style.size() : end + 1;
    } else if (ch == ';') {
      finish();
    } else {
      declaration += ch;
    }
  }
  // The last declaration usually has no semicolon after it and is evaluated here.
  finish();
  return found;
}

// A property set in the style attribute or, failing that, as an attribute of its own.
std::string styleProperty(const Element& element, const std::string& property) {
  // The style attribute takes precedence over the plain one; a property missing from it falls
  // through to the attribute.
  if (const std::string* style = element.find("style")) {
    std::string value = styleDeclaration(*style, property);
    if (!value.empty()) return value;
  }
  return lowerCase(trim(element.get(property)));
}

// ---- Lengths and viewports ----

enum class Axis { Horizontal, Vertical, Diagonal };

struct ViewBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// "xMidYMid meet" and its kin; alignment -1, 0, 1 for min, mid, max.
struct AspectRatio {
  // Stretches each axis on its own to fill the viewport; alignment and slice then have no effect.
  bool none = false;
  bool slice = false;
  int alignX = 0, alignY = 0;
};

// Demands exactly four numbers and writes `out` on success alone. Width and height may still be
// zero or negative here; isPositiveBox rejects those before anything divides by them.
bool parseViewBox(const std::string& text, ViewBox& out) {
  Scanner s(text);
  double v[4];
  for (double& value : v)
    if (!s.number(value)) return false;
  s.skipSeparators();
  if (!s.atEnd()) return false;
  out = ViewBox{v[0], v[1], v[2], v[3]};
  return true;
}

bool parseAspectRatio(const std::string& text, AspectRatio& out) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, so no separate step is needed after the loop.
  for (const char ch : text + " ") {
    if (isSeparator(ch)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  std::size_t i = 0;
  if (i < words.size() && words[i] == "defer") ++i;  // only for images
  if (i >= words.size()) return false;
  AspectRatio result;
  const std::string& align = words[i++];
  if (align == "none") {
    result.none = true;
  } else {
    static const char* const kSides[] = {"Min", "Mid", "Max"};
    bool known = false;
    for (int x = 0; x < 3 && !known; ++x) {
      for (int y = 0; y < 3 && !known; ++y) {
        // Tries the nine combinations in turn; the comparison is case-sensitive. "xMaxYMin"
        // matches at x = 2, y = 0 and gives alignX = 1, alignY = -1.
        if (align == std::string("x") + kSides[x] + "Y" + kSides[y]) {
          result.alignX = x - 1;
          result.alignY = y - 1;
          known = true;
        }
      }
    }
    if (!known) return false;
  }
  if (i < words.size()) {
    if (words[i] != "meet" && words[i] != "slice") return false;
    result.slice = words[i++] == "slice";
  }
  if (i != words.size()) return false;
  out = result;
  return true;
}

// Maps the view box onto a viewport of the given size at the origin, as SVG viewers do.
Affine viewBoxTransform(const ViewBox& box, const AspectRatio& ratio, double width, double height) {
  // Needs a box with positive width and height, as it divides by both. A 100 by 50 box in a 200 by
  // 200 viewport has ratios 2 and 4: "meet" takes 2 and leaves 100 units of height free, of which
  // "mid" puts 50 above. "slice" takes 4, and the drawing overhangs by 100 on the left and on the
  // right.
  double sx = width / box.width, sy = height / box.height;
  if (!ratio.none) sx = sy = ratio.slice ? std::max(sx, sy) : std::min(sx, sy);
  double tx = -box.x * sx, ty = -box.y * sy;
  if (!ratio.none) {
    tx += (width - box.width * sx) * (ratio.alignX + 1) / 2.0;
    ty += (height - box.height * sy) * (ratio.alignY + 1) / 2.0;
  }
  return Affine{sx, 0, 0, sy, tx, ty};
}

// User units per unit, at CSS's 96 pixels per inch; em and ex at the default 16 px font.
bool unitScale(const std::string& unit, double& scale) {
  // An empty unit means pixels. One inch is 2.54 cm, 25.4 mm or 72 pt, hence the divisions. An
  // unknown unit returns false and leaves `scale` as it was.
  static const struct {
    const char* name;
    double scale;
  } kUnits[] = {{"", 1.0},           {"px", 1.0},  {"in", 96.0}, {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4},
                {"pt", 96.0 / 72.0}, {"pc", 16.0}, {"em", 16.0}, {"ex", 8.0}};
  const std::string lower = lowerCase(unit);
  for (const auto& u : kUnits) {
    if (lower == u.name) {
      scale = u.scale;
      return true;
    }
  }
  return false;
}

// ---- The reader: walks the document, drawing visible shapes through `use` references ----

struct DrawingContext {
  // Maps the element's own coordinates to the output. The context is copied for each element, so
  // what one element changes reaches its descendants but not its siblings.
  Affine m;
  double viewportWidth = 0, viewportHeight = 0;  // what percentages refer to
  bool visible = true;
  std::size_t useLink = kNoElement;  // the innermost `use` being followed, in `useLinks_`
};

class DrawingReader {
 public:
  DrawingReader(const Document& document, std::vector<VectorPath>& paths, Budget& budget, Problems& problems)
      : document_(document), paths_(paths), budget_(budget), problems_(problems) {}

  // `viewportWidth` x `viewportHeight`: the size the root's view box is fitted into; 0 for the
  // root's own width and height.
  void read(double viewportWidth, double viewportHeight) {
    const Element& root = document_.elements.front();
    DrawingContext context;
    if (!enter(root, context)) return;
    const std::string rootTransform = root.get("transform");
    // Applied before the view box mapping, so it acts outside it, in the coordinates of the
    // viewport.
    if (!rootTransform.empty()) applyTransform(root, rootTransform, context);

    ViewBox box;
    const bool hasBox = viewBoxOf(root, box);
    if (!(viewportWidth > 0 && viewportHeight > 0)) {
      // Without a given size the drawing is shown at its own, the view box standing in for a
      // width or height that is missing or relative.
      viewportWidth = intrinsicLength(root, "width", Axis::Horizontal, hasBox ? box.width : 0.0);
      viewportHeight = intrinsicLength(root, "height", Axis::Vertical, hasBox ? box.height : 0.0);
    }
    context.viewportWidth = viewportWidth;
    context.viewportHeight = viewportHeight;
    if (hasBox) {
      if (!isPositiveBox(root, box)) return;
      // A root with width 200, no height and the view box "0 0 100 50" gets a viewport of 200 by
      // 50: the scale is min(2, 1) = 1, and the drawing is centred with 50 units on each side.
      if (viewportWidth > 0 && viewportHeight > 0)
        context.m = context.m * viewBoxTransform(box, aspectRatioOf(root), viewportWidth, viewportHeight);
      // Inside the view box its own units apply, so percentages in the children refer to its size
      // and not to the viewport's.
      context.viewportWidth = box.width;
      context.viewportHeight = box.height;
    }
    walk(root.firstChild, false, kNoElement, context);
  }

 private:
  // Children still to visit: `next` and its following siblings, or `next` alone for a `use` target.
  struct Pending {
    std::size_t next;
    bool single;
    std::size_t via;  // the `use` that leads to a single target
    DrawingContext context;
  };

  // One step of the chain of `use` elements being followed; `outer` is the index of the enclosing
  // step, or kNoElement for the outermost.
  struct UseLink {
    std::size_t use;
    std::size_t outer;
  };

  // Depth-first walk in document order, so shapes come out in the order in which they are painted.
  // The explicit stack replaces recursion, which a deeply nested file could drive past the call
  // stack. It ends early once the point budget is spent.
  void walk(std::size_t first, bool single, std::size_t via, const DrawingContext& context) {
    std::vector<Pending> stack;
    if (first != kNoElement) stack.push_back(Pending{first, single, via, context});
    while (!stack.empty() && !budget_.exhausted) {
      Pending& top = stack.back();
      if (top.next == kNoElement) {
        stack.pop_back();
        continue;
      }
      const std::size_t index = top.next;
      const std::size_t throughUse = top.single ? top.via : kNoElement;
      // The cursor moves on before the element is visited, so the walk resumes at the next sibling
      // when the children are done. A `use` target has its cursor ended here, which keeps the
      // target's siblings out of the drawing.
      top.next = top.single ? kNoElement : document_.elements[index].nextSibling;
      DrawingContext inner = top.context;  // copied: `top` may move when the stack grows
      Pending child{kNoElement, false, kNoElement, inner};
      visit(index, throughUse, child);
      if (child.next != kNoElement) stack.push_back(std::move(child));
    }
  }

  // Draws one element; sets `children` to what must be visited below it.
  void visit(std::size_t index, std::size_t throughUse, Pending& children) {
    const Element& element = document_.elements[index];
    DrawingContext& context = children.context;
    // Counted before any test for hidden or undrawn elements, because each visit costs time
    // whether or not it draws something.
    if (context.useLink != kNoElement && !countCopy(element)) return;
    // A symbol is drawn when a `use` leads straight to it; met in the normal walk it is skipped
    // like the other templates.
    const bool referencedSymbol = element.name == "symbol" && throughUse != kNoElement;
    if (isHiddenContainer(element.name) && !referencedSymbol) return;
    if (!enter(element, context)) return;
    const std::string transform = element.get("transform");
    if (!transform.empty()) applyTransform(element, transform, context);

    if (element.name == "svg" || referencedSymbol) {
      if (!enterViewport(element, throughUse, context)) return;
      children.next = element.firstChild;
    } else if (element.name == "use") {
      followUse(index, children);
    } else if (isShape(element.name)) {
      // Visibility is tested at the shape and not at its containers, since a child with "visible"
      // may stand inside a hidden group.
      if (!context.visible) return;
      // An exception while one shape is built is recorded against that shape, and the walk goes on
      // with the others.
      try {
        addShape(element, context);
      } catch (const std::exception& e) {
        problems_.add(where(element) + ": " + e.what());
      }
    } else {
      // Groups and elements of unknown kind are treated alike: nothing is drawn for them, and
      // their children are visited.
      children.next = element.firstChild;
    }
  }

  // Applies display and visibility: false when the element and everything below it are not drawn.
  static bool enter(const Element& element, DrawingContext& context) {
    if (styleProperty(element, "display") == "none") return false;
    // Any value other than these three, including a missing one, leaves the inherited visibility
    // in place.
    const std::string visibility = styleProperty(element, "visibility");
    if (visibility == "visible") context.visible = true;
    if (visibility == "hidden" || visibility == "collapse") context.visible = false;
    return true;
  }

  void applyTransform(const Element& element, const std::string& transform, DrawingContext& context) {
    Affine local;
    if (parseTransform(transform, local))
      context.m = context.m * local;
    else
      problems_.add(where(element) + ": unreadable transform \"" + transform.substr(0, 80) + "\"; ignored");
  }

  // A nested `svg`, or a `symbol` or `svg` drawn through a `use`: a new viewport at x, y whose size
  // the referring `use` may set.
  bool enterViewport(const Element& element, std::size_t throughUse, DrawingContext& context) {
    const Element* use = throughUse == kNoElement ? nullptr : &document_.elements[throughUse];
    const bool symbol = element.name == "symbol";
    // A symbol's own x and y are not read; the offset of the `use` has already been applied in
    // followUse.
    const double x = symbol ? 0.0 : length(element, "x", Axis::Horizontal, context);
    const double y = symbol ? 0.0 : length(element, "y", Axis::Vertical, context);
    auto size = [&](const std::string& attr, Axis axis) {
      // For each attribute separately, the `use` wins if it has it, so it can set the width while
      // the height still comes from the element.
      const Element& from = (use != nullptr && use->find(attr) != nullptr) ? *use : element;
      return length(from, attr, axis, context, "100%");
    };
    // Both sizes must be resolved before the context changes below, because their percentages
    // refer to the surrounding viewport.
    const double width = size("width", Axis::Horizontal);
    const double height = size("height", Axis::Vertical);
    if (width < 0 || height < 0) problems_.add(where(element) + ": a negative width or height");
    if (!(width > 0 && height > 0)) return false;  // no area: nothing in it is drawn
    context.m = context.m * Affine::translate(x, y);
    context.viewportWidth = width;
    context.viewportHeight = height;
    ViewBox box;
    if (viewBoxOf(element, box)) {
      if (!isPositiveBox(element, box)) return false;
      context.m = context.m * viewBoxTransform(box, aspectRatioOf(element), width, height);
      context.viewportWidth = box.width;
      context.viewportHeight = box.height;
    }
    return true;
  }

  // Draws the referenced element as if it stood in place of the `use`, moved by x, y.
  void followUse(std::size_t index, Pending& children) {
    const Element& use = document_.elements[index];
    const std::string href = trim(use.get("href"));
    if (href.empty()) return;  // refers to nothing, draws nothing
    if (href[0] != '#') {
      problems_.add(where(use) + ": a reference to another file (\"" + href.substr(0, 80) + "\"); skipped");
      return;
    }
    const auto found = document_.ids.find(href.substr(1));
    if (found == document_.ids.end()) {
      problems_.add(where(use) + ": no element with the id \"" + href.substr(1, 80) + "\"; skipped");
      return;
    }
    const std::size_t target = found->second;
    if (isCircular(index, target, children.context.useLink)) {
      problems_.add(where(use) + ": a reference that contains itself (\"" + href.substr(0, 80) +
                    "\"); skipped");
      return;
    }
    DrawingContext& context = children.context;
    const double x = length(use, "x", Axis::Horizontal, context);
    const double y = length(use, "y", Axis::Vertical, context);
    // visit has already applied the transform of the `use`, so x and y are measured inside that
    // transform.
    context.m = context.m * Affine::translate(x, y);
    // Added after the circularity check, which would otherwise find this very `use` in the chain
    // and refuse each reference.
    useLinks_.push_back(UseLink{index, context.useLink});
    context.useLink = useLinks_.size() - 1;
    children.next = target;
    children.single = true;
    children.via = index;
  }

  // A `use` that refers to itself or to an element around it, or that is met again while its own
  // target is being drawn, would never end.
  bool isCircular(std::size_t use, std::size_t target, std::size_t link) const {
    // The parent chain catches a `use` pointing at itself or at a group around it. Longer loops
    // show up in the second chain: if a `use` in group A draws B and one in B draws A, the walk
    // stops when it meets the first `use` again.
    for (std::size_t e = use; e != kNoElement; e = document_.elements[e].parent)
      if (e == target) return true;
    for (; link != kNoElement; link = useLinks_[link].outer)
      if (useLinks_[link].use == use) return true;
    return false;
  }

  // Elements drawn again through references are counted, so that references to references cannot
  // multiply a small file into an endless one.
  bool countCopy(const Element& element) {
    // The count runs over the whole drawing, not per reference. Ten references to a group of ten
    // references to one shape already add up to over a hundred visits.
    if (copies_ < Limits::kMaxReferencedElements) {
      ++copies_;
      return true;
    }
    if (!copiesReported_) {
      copiesReported_ = true;
      problems_.add(where(element) + ": more than " + std::to_string(Limits::kMaxReferencedElements) +
                    " elements drawn through references; the rest is ignored");
    }
    return false;
  }

  // False without a message when the attribute is missing or blank, and with one when it is
  // unreadable; in both cases the caller goes on as if there were no view box.
  bool viewBoxOf(const Element& element, ViewBox& box) {
    const std::string* text = element.find("viewBox");
    if (text == nullptr || trim(*text).empty()) return false;
    if (parseViewBox(*text, box)) return true;
    problems_.add(where(element) + ": unreadable viewBox \"" + text->substr(0, 80) + "\"; ignored");
    return false;
  }

  bool isPositiveBox(const Element& element, const ViewBox& box) {
    if (box.width > 0 && box.height > 0) return true;
    problems_.add(where(element) + ": a viewBox without area; nothing in it is drawn");
    return false;
  }

  AspectRatio aspectRatioOf(const Element& element) {
    AspectRatio ratio;
    const std::string* text = element.find("preserveAspectRatio");
    if (text != nullptr && !trim(*text).empty() && !parseAspectRatio(*text, ratio)) {
      problems_.add(where(element) + ": unreadable preserveAspectRatio \"" + text->substr(0, 80) +
                    "\"; xMidYMid meet used");
      // The default-constructed ratio is centred on both axes with "meet", which is what the
      // message announces.
      ratio = AspectRatio{};
    }
    return ratio;
  }

  // The root's width or height in pixels; `fallback` when missing or relative.
  double intrinsicLength(const Element& root, const std::string& attr, Axis axis, double fallback) {
    const std::string text = trim(root.get(attr));
    // The root has no surrounding viewport that a percentage could refer to. With percentages
    // sorted out here, the empty context passed to length() below has no influence on the result.
    if (text.empty() || text.back() == '%') return fallback;
    DrawingContext none;
    const double value = length(root, attr, axis, none);
    return value > 0 ? value : fallback;
  }

  // Shapes inside these are templates or paint, not drawn where they stand.
  static bool isHiddenContainer(const std::string& name) {
    // Content of these can still be drawn by reference, because a `use` starts the walk at its
    // target and does not pass through the target's parents.
    static const char* const kNames[] = {"defs",    "clipPath",       "mask",           "symbol", "marker",
                                         "pattern", "linearGradient", "radialGradient", "style",  "script"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
  }

  static bool isShape(const std::string& name) {
    // Must match the branches in addShape, whose last branch takes any remaining name for a circle
    // or an ellipse.
    static const char* const kShapes[] = {"path", "line", "polyline", "polygon", "rect", "circle", "ellipse"};
    return std::any_of(std::begin(kShapes), std::end(kShapes), [&](const char* n) { return name == n; });
  }

  static std::string where(const Element& element) {
    // Names the element by its position in the file, as many elements have no id.
    return "<" + element.name + "> (element " + std::to_string(element.ordinal) + ")";
  }

  // A length attribute in user units: a number with an optional absolute unit, or a percentage
  // of the viewport; `fallback` (a length itself) when absent or unreadable.
  double length(const Element& element, const std::string& attr, Axis axis, const DrawingContext& context,
                const char* fallback = "0") {
    const std::string* given = element.find(attr);
    const std::string text = trim(given != nullptr ? *given : std::string());
    double value = 0;
    bool clamped = false;
    if (!text.empty() && resolveLength(text, axis, context, value, clamped)) {
      if (clamped) problems_.add(where(element) + ": " + attr + " too large; clamped");
      return value;
    }
    if (!text.empty())
      problems_.add(where(element) + ": unreadable " + attr + " \"" + text.substr(0, 40) + "\"");
    // Replaces the value after a missing or unreadable attribute. The fallback is itself a length,
    // so "100%" resolves against the current viewport.
    resolveLength(fallback, axis, context, value, clamped);
    return value;
  }

  static bool resolveLength(const std::string& text, Axis axis, const DrawingContext& context, double& out,
                            bool& clamped) {
    Scanner s(text);
    double value = 0;
    if (!s.number(value)) return false;
    // Whatever follows the number is the unit, with white space around it allowed, so "10 mm"
    // works and "10 20" fails as an unknown unit.
    const std::string unit = trim(text.substr(s.offset()));
    double scale = 1.0;
    if (unit == "%") {
      const double w = context.viewportWidth, h = context.viewportHeight;
      // Diagonal lengths use the root mean square of both sides: a 70 by 10 viewport gives
      // sqrt((4900 + 100) / 2) = 50, so 10% is 5. For a square viewport it equals the side.
      const double base = axis == Axis::Horizontal ? w
                          : axis == Axis::Vertical ? h
                                                   : std::sqrt((w * w + h * h) / 2);
      scale = base / 100.0;
    } else if (!unitScale(unit, scale)) {
      return false;
    }
    clamped = s.clamped();
    out = std::clamp(value * scale, -Limits::kMaxNumber, Limits::kMaxNumber);
    return true;
  }

  void addShape(const Element& element, const DrawingContext& context) {
    const std::string& name = element.name;
    const std::string here = where(element);
    // A builder for this one shape; the budget and the problem list it refers to are shared with
    // the other shapes.
    OutlineBuilder b(context.m, budget_, problems_, here);
    auto len = [&](const char* attr, Axis axis, const char* fallback = "0") {
      return length(element, attr, axis, context, fallback);
    };
    constexpr Axis H = Axis::Horizontal, V = Axis::Vertical;

    if (name == "path") {
      parsePathData(element.get("d"), b, problems_, here);
    } else if (name == "line") {
      b.moveTo(len("x1", H), len("y1", V));
      b.lineTo(len("x2", H), len("y2", V));
    } else if (name == "polyline" || name == "polygon") {
      const std::string text = element.get("points");
      Scanner s(text);
      std::vector<double> values;
      double value = 0;
      while (s.number(value)) values.push_back(value);
      s.skipSeparators();
      // A bad number ends the list but not the shape: the pairs read before it are still drawn.
      if (!s.atEnd())
        problems_.add(here + ": a bad number in points at offset " + std::to_string(s.offset()));
      // Without its partner the last value is no point and is dropped, so the remaining values
      // pair up.
      if (values.size() % 2 != 0) {
        problems_.add(here + ": an odd number of coordinates in points");
        values.pop_back();
      }
      if (s.clamped()) problems_.add(here + ": a number too large for a drawing; clamped");
      for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        if (i == 0)
          b.moveTo(values[0], values[1]);
        else
          b.lineTo(values[i], values[i + 1]);
      }
      // A single point is not closed, as there is no edge to close.
      if (name == "polygon" && values.size() > 2) b.closePath();
    } else if (name == "rect") {
      const double x = len("x", H), y = len("y", V);
      const double w = len("width", H), h = len("height", V);
      // The -1 marks a missing radius. With rx = 5 alone, ry becomes 5; with neither given, both
      // stay at -1 and the max below turns them into 0, which means square corners.
      double rx = len("rx", H, "-1"), ry = len("ry", V, "-1");
      if (w < 0 || h < 0) problems_.add(here + ": a negative width or height");
      if (!(w > 0) || !(h > 0)) return;
      if (rx < 0) rx = ry;  // a missing or negative radius follows the other one
      if (ry < 0) ry = rx;
      // A radius may reach half the side at most: for a width of 10, an rx of 20 is cut to 5. The
      // straight edge between two corners then has no length, and emit drops its repeated point.
      rx = std::min(std::max(rx, 0.0), w / 2);
      ry = std::min(std::max(ry, 0.0), h / 2);
      if (rx == 0 || ry == 0) {
        b.moveTo(x, y);
        b.lineTo(x + w, y);
        b.lineTo(x + w, y + h);
        b.lineTo(x, y + h);
      } else {
        // Runs from the top edge through the right, bottom and left sides, with a quarter arc at
        // each corner. The sweep flag keeps the arcs turning the same way as the edges.
        b.moveTo(x + rx, y);
        b.lineTo(x + w - rx, y);
        b.arcTo(x + w - rx, y, rx, ry, 0, false, true, x + w, y + ry);
        b.lineTo(x + w, y + h - ry);
        b.arcTo(x + w, y + h - ry, rx, ry, 0, false, true, x + w - rx, y + h);
        b.lineTo(x + rx, y + h);
        b.arcTo(x + rx, y + h, rx, ry, 0, false, true, x, y + h - ry);
        b.lineTo(x, y + ry);
        b.arcTo(x, y + ry, rx, ry, 0, false, true, x + rx, y);
      }
      b.closePath();
    } else {  // circle, ellipse
      const double cx = len("cx", H), cy = len("cy", V);
      double rx, ry;
      if (name == "circle") {
        rx = ry = len("r", Axis::Diagonal);
      } else {
        rx = len("rx", H);
        ry = len("ry", V);
      }
      if (rx < 0 || ry < 0) problems_.add(here + ": a negative radius");
      if (!(rx > 0) || !(ry > 0)) return;
      // Drawn as two half turns, because arcTo draws nothing when both ends coincide, as they
      // would in one full turn.
      b.moveTo(cx + rx, cy);
      b.arcTo(cx + rx, cy, rx, ry, 0, false, true, cx - rx, cy);
      b.arcTo(cx - rx, cy, rx, ry, 0, false, true, cx + rx, cy);
      b.closePath();
    }

    VectorPath path;
    path.outline = b.finish();
    // Shapes that produced no sub-path add no entry; the others are stored in drawing order.
    if (!path.outline.empty()) paths_.push_back(std::move(path));
  }

  const Document& document_;
  std::vector<VectorPath>& paths_;
  Budget& budget_;
  Problems& problems_;
  // Grows with each followed reference and is not trimmed, since contexts waiting on the stack
  // hold indices into it.
  std::vector<UseLink> useLinks_;
  std::size_t copies_ = 0;
  bool copiesReported_ = false;
};

// Parses and reports; `parsed` tells whether the text was a well-formed SVG document.
std::vector<VectorPath> parse(const std::string& text, const std::string& name,
                              const VectorViewport& viewport, bool& parsed) {
  std::vector<VectorPath> paths;
  Budget budget;
  Problems problems;
  parsed = false;
  auto fail = [&](const std::string& why) {
    // Drops the shapes read so far and reports this one cause through a list of its own; problems
    // collected before it are not logged.
    paths.clear();
    Problems fatal;
    fatal.add(why);
    fatal.report(name);
  };
  try {
    Document document;
    {
      TreeBuilder builder(document);
      Poco::XML::SAXParser parser;
      // Names then arrive with their prefix, which baseName removes, and a prefix that was not
      // declared does not make the file unreadable.
      parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
      // Entities stored outside the text are not loaded, so the result depends on the given text
      // and not on other files.
      parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
      parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
      parser.setContentHandler(&builder);
      parser.parseMemoryNP(text.data(), text.size());
    }
    // Also guarantees that element 0 exists, which DrawingReader::read relies on when it takes the
    // front of the list.
    if (document.elements.empty() || document.elements.front().name != "svg") {
      fail("not an SVG drawing (the root element is not <svg>)");
      return paths;
    }
    DrawingReader(document, paths, budget, problems).read(viewport.width, viewport.height);
    // Set even if shapes had problems or none were drawn; it speaks for the document and not for
    // its content.
    parsed = true;
  } catch (const Poco::Exception& e) {
    fail("cannot parse: " + e.displayText());
    return paths;
  } catch (const std::exception& e) {
    fail(std::string("cannot parse: ") + e.what());
    return paths;
  }
  problems.report(name);
  return paths;
}

}  // namespace

// The result alone does not tell an unreadable text from a valid drawing without shapes, as both
// give an empty list; the difference appears in the log.
std::vector<VectorPath> parseVectorDrawing(const std::string& text, const std::string& nameForErrors,
                                           VectorViewport viewport) {
  bool parsed = false;
  return parse(text, nameForErrors, viewport, parsed);
}

bool VectorDrawing::load(const std::string& fileName, VectorViewport viewport) {
  // Cleared first, so each failure below leaves an empty drawing and not the shapes of an earlier
  // file.
  paths_.clear();
  const std::string path = toDataPath(fileName);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    logError("VectorDrawing", path + ": cannot open the file");
    return false;
  }
  std::string text;
  char buffer[65536];
  // The last, shorter block makes read() fail although it delivered bytes; the gcount test keeps
  // that block from being lost. The size is checked after each block, so a huge file is abandoned
  // at most one block past the limit.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > Limits::kMaxFileBytes) {
      logError("VectorDrawing", path + ": larger than " + std::to_string(Limits::kMaxFileBytes) + " bytes");
      return false;
    }
  }
  // The loop ends in the same way at the end of the file and on a read error; bad() tells them
  // apart, so a partly read file is not parsed.
  if (in.bad()) {
    logError("VectorDrawing", path + ": cannot read the file");
    return false;
  }
  bool parsed = false;
  paths_ = parse(text, path, viewport, parsed);
  return parsed;
}

}  // namespace platform
