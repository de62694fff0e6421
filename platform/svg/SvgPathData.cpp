/*
 * Reads SVG path text in two layers. The scanner takes numbers and arc flags off the text, and the
 * path reader loops over commands, gathers their arguments and passes absolute coordinates to the
 * sink. The pen, the last control point and the previous command's kind carry over between
 * commands, so relative, repeated and reflected forms can be resolved. Reading ends with the text,
 * at the first fault or when the sink is full, and what was drawn before that stays drawn.
 */
#include "platform/svg/SvgPathData.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace platform::svg {
namespace {

using Limits = VectorDrawingLimits;

bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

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

// The reading of one path's data: where the pen is, and what the next command continues from.
class PathReader {
 public:
  PathReader(const std::string& d, PathSink& sink) : s_(d), sink_(sink) {}

  std::vector<std::string> read() {
    while (!sink_.full() && step()) {
    }
    // Added once, after any fault, however many numbers were clamped.
    if (s_.clamped()) problems_.push_back("a number too large for a drawing; clamped");
    return std::move(problems_);
  }

 private:
  // Reads and draws one command; false at the end of the data or at its first fault.
  bool step() {
    s_.skipSeparators();
    if (s_.atEnd()) return false;
    const char ch = s_.peek();
    bool repeat = false;
    // Unlike strchr, this search does not match a NUL character in the data.
    if (std::string("MmLlHhVvCcSsQqTtAaZz").find(ch) != std::string::npos) {
      s_.advance();
      // Stored with its case, so repeats stay relative or absolute: "l 1 0 1 0" draws two relative
      // lines.
      command_ = ch;
    } else if (s_.atNumber() && command_ != 0 && command_ != 'Z' && command_ != 'z') {
      repeat = true;
    } else {
      // Numbers straight after a close also end here, as a close takes no arguments to repeat.
      return fail(std::string("unexpected character '") + ch + "'");
    }
    if (previous_ == 0 && command_ != 'M' && command_ != 'm') return fail("path data must begin with a move");
    const bool relative = command_ >= 'a' && command_ <= 'z';
    char upper = relative ? static_cast<char>(command_ - 'a' + 'A') : command_;
    if (repeat && upper == 'M') upper = 'L';  // extra pairs after a move are lines

    if (upper == 'Z') {
      sink_.closePath();
      // The pen returns to the sub-path's start, from which a following relative command is
      // measured.
      curX_ = startX_;
      curY_ = startY_;
      previous_ = 'Z';
      return true;
    }
    double v[7] = {};
    // All arguments are read before anything is drawn, so an incomplete command leaves no partial
    // segment.
    if (!readArguments(upper, v)) return fail(s_.atEnd() ? "missing numbers" : "a bad number");
    draw(upper, relative, v);
    // S is stored as C and T as Q, so a chain of them keeps reflecting. This must follow draw,
    // which still needs the kind of the segment before.
    previous_ = (upper == 'S') ? 'C' : (upper == 'T') ? 'Q' : upper;
    return true;
  }

  bool readArguments(char upper, double (&v)[7]) {
    const std::size_t count = argumentCount(upper);
    for (std::size_t i = 0; i < count; ++i) {
      // The two flags of an arc are single digits: read as numbers, "00" would be taken as one
      // value instead of two.
      if (upper == 'A' && (i == 3 || i == 4)) {
        bool bit = false;
        if (!s_.flag(bit)) return false;
        v[i] = bit ? 1.0 : 0.0;
      } else if (!s_.number(v[i])) {
        return false;
      }
    }
    return true;
  }

  void draw(char upper, bool relative, const double (&v)[7]) {
    // Taken once from the pen before it moves, so all points of a relative curve are measured from
    // the curve's start.
    const double ox = relative ? curX_ : 0.0, oy = relative ? curY_ : 0.0;
    switch (upper) {
      case 'M':
        curX_ = startX_ = v[0] + ox;
        curY_ = startY_ = v[1] + oy;
        sink_.moveTo(curX_, curY_);
        break;
      case 'L':
        lineTo(v[0] + ox, v[1] + oy);
        break;
      case 'H':
        lineTo(v[0] + ox, curY_);
        break;
      case 'V':
        lineTo(curX_, v[0] + oy);
        break;
      case 'C':
        cubicTo(v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy, v[4] + ox, v[5] + oy);
        break;
      case 'S':  // the first control point mirrors the previous curve's second, if it was a cubic
        // With the pen at 10 and the old control point at 8, the mirrored one is 2 * 10 - 8 = 12.
        // After any other kind of segment the pen itself serves as the control point.
        cubicTo(previous_ == 'C' ? 2 * curX_ - ctrlX_ : curX_, previous_ == 'C' ? 2 * curY_ - ctrlY_ : curY_,
                v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy);
        break;
      case 'Q':
        quadTo(v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy);
        break;
      case 'T':  // the control point mirrors the previous curve's, if it was a quadratic
        quadTo(previous_ == 'Q' ? 2 * curX_ - ctrlX_ : curX_, previous_ == 'Q' ? 2 * curY_ - ctrlY_ : curY_,
               v[0] + ox, v[1] + oy);
        break;
      case 'A': {
        const double x = v[5] + ox, y = v[6] + oy;
        // Only the end point is offset; the radii, rotation and flags read the same in both forms.
        sink_.arcTo(curX_, curY_, v[0], v[1], v[2], v[3] != 0.0, v[4] != 0.0, x, y);
        curX_ = x, curY_ = y;
        break;
      }
      default:
        break;
    }
  }

  void lineTo(double x, double y) {
    curX_ = x, curY_ = y;
    sink_.lineTo(x, y);
  }
  void cubicTo(double x1, double y1, double x2, double y2, double x, double y) {
    // The sink needs the segment's start, so it is called before the pen moves to the end.
    sink_.cubicTo(curX_, curY_, x1, y1, x2, y2, x, y);
    ctrlX_ = x2, ctrlY_ = y2, curX_ = x, curY_ = y;
  }
  void quadTo(double x1, double y1, double x, double y) {
    sink_.quadTo(curX_, curY_, x1, y1, x, y);
    ctrlX_ = x1, ctrlY_ = y1, curX_ = x, curY_ = y;
  }

  bool fail(const std::string& what) {
    problems_.push_back(what + " at offset " + std::to_string(s_.offset()) + " of the path data");
    return false;
  }

  NumberScanner s_;
  PathSink& sink_;
  std::vector<std::string> problems_;
  double curX_ = 0, curY_ = 0, startX_ = 0, startY_ = 0, ctrlX_ = 0, ctrlY_ = 0;
  char previous_ = 0;  // upper-case kind of the previous segment, for the S and T reflections
  char command_ = 0;
};

}  // namespace

bool isSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == ',';
}

// begin_ copies p_, which works because p_ is declared, and so initialised, before it.
NumberScanner::NumberScanner(const std::string& text)
    : p_(text.data()), end_(text.data() + text.size()), begin_(p_) {}

void NumberScanner::skipSeparators() {
  while (p_ < end_ && isSeparator(*p_)) ++p_;
}

bool NumberScanner::atNumber() {
  skipSeparators();
  return p_ < end_ && (isDigit(*p_) || *p_ == '.' || *p_ == '-' || *p_ == '+');
}

// Finds the number's extent by the SVG grammar first and converts exactly that range, so the text
// from_chars would otherwise accept, such as "inf", is refused. Apart from skipped separators, the
// position moves only on success.
bool NumberScanner::number(double& out) {
  skipSeparators();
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
    // A point needs a digit on at least one side: "5." and ".5" are numbers, "." is not.
    if (intDigits || fracDigits) q = g;
  }
  if (!intDigits && !fracDigits) return false;
  bool negativeExponent = false;
  // An exponent counts only if digits follow; otherwise the letter is left unread, so "2em" gives
  // 2 and leaves "em" for the caller to read as a unit.
  if (q < end_ && (*q == 'e' || *q == 'E')) {
    const char* g = q + 1;
    if (g < end_ && (*g == '+' || *g == '-')) {
      negativeExponent = *g == '-';
      ++g;
    }
    const char* digits = g;
    while (g < end_ && isDigit(*g)) ++g;
    if (g > digits)
      q = g;
    else
      negativeExponent = false;
  }
  // from_chars accepts a leading minus but not a plus.
  const char* from = (*p_ == '+') ? p_ + 1 : p_;
  double value = 0.0;
  const auto result = std::from_chars(from, q, value);
  if (result.ec == std::errc::result_out_of_range) {
    // An out-of-range result leaves value unset, so the signs in the text decide: "1e-999" becomes
    // 0 and "-1e999" becomes -kMaxNumber.
    value = negativeExponent ? 0.0 : (*from == '-' ? -Limits::kMaxNumber : Limits::kMaxNumber);
    if (!negativeExponent) clamped_ = true;
  } else if (result.ec != std::errc() || result.ptr != q) {
    return false;
  }
  // Catches numbers that fit a double but exceed the drawing limit.
  if (!(std::fabs(value) <= Limits::kMaxNumber)) {
    value = value < 0 ? -Limits::kMaxNumber : Limits::kMaxNumber;
    clamped_ = true;
  }
  out = value;
  p_ = q;
  return true;
}

bool NumberScanner::flag(bool& out) {
  skipSeparators();
  if (p_ < end_ && (*p_ == '0' || *p_ == '1')) {
    out = *p_ == '1';
    ++p_;
    return true;
  }
  return false;
}

std::vector<std::string> parsePathData(const std::string& d, PathSink& sink) {
  // The reader keeps pointers into d and a reference to the sink, and both outlast this temporary.
  return PathReader(d, sink).read();
}

}  // namespace platform::svg
