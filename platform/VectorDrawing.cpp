#include "platform/VectorDrawing.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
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
  void add(const std::string& message) {
    if (count_ == 0) first_ = message;
    ++count_;
  }
  bool any() const { return count_ > 0; }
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
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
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
    const double s = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    const double root = std::sqrt(std::max(0.0, s * s - 4.0 * det * det));
    return std::sqrt((s + root) / 2.0);
  }
};

bool isSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == ',';
}
bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Numbers in the SVG grammar: "-.5.5" is two numbers, "1e-3" one; no hex, inf or nan.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : p_(text.data()), end_(text.data() + text.size()), begin_(p_) {}

  void skipSeparators() {
    while (p_ < end_ && isSeparator(*p_)) ++p_;
  }
  bool atEnd() const { return p_ >= end_; }
  char peek() const { return *p_; }
  void advance() { ++p_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  bool atNumber() {
    skipSeparators();
    return p_ < end_ && (isDigit(*p_) || *p_ == '.' || *p_ == '-' || *p_ == '+');
  }

  // Reads one number; false, with nothing consumed, when none starts here.
  bool number(double& out) {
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
      if (g > digits)
        q = g;
      else
        negativeExponent = false;
    }
    const char* from = (*p_ == '+') ? p_ + 1 : p_;
    double value = 0.0;
    const auto result = std::from_chars(from, q, value);
    if (result.ec == std::errc::result_out_of_range) {
      value = negativeExponent ? 0.0 : (*from == '-' ? -Limits::kMaxNumber : Limits::kMaxNumber);
      if (!negativeExponent) clamped_ = true;
    } else if (result.ec != std::errc() || result.ptr != q) {
      return false;
    }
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
    skipSeparators();
    if (p_ < end_ && (*p_ == '0' || *p_ == '1')) {
      out = *p_ == '1';
      ++p_;
      return true;
    }
    return false;
  }

  bool clamped() const { return clamped_; }

 private:
  const char* p_;
  const char* end_;
  const char* begin_;
  bool clamped_ = false;
};

struct Budget {
  std::size_t used = 0;
  bool exhausted = false;
};

// Turns drawing commands in an element's own coordinates into transformed, flattened polylines.
class OutlineBuilder {
 public:
  OutlineBuilder(const Affine& m, Budget& budget, Problems& problems, std::string where)
      : m_(m), budget_(budget), problems_(problems), where_(std::move(where)) {
    const double scale = m.maxScale();
    flatness_ = (scale > 0.0 && std::isfinite(scale)) ? Limits::kFlatness / scale : Limits::kFlatness;
    if (!(flatness_ > 0.0)) flatness_ = Limits::kFlatness;
  }

  bool exhausted() const { return budget_.exhausted; }

  void moveTo(double x, double y) {
    finishSubPath(false);
    startX_ = x;
    startY_ = y;
    emit(x, y);
  }

  void lineTo(double x, double y) {
    ensureStarted();
    emit(x, y);
  }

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
    emit(x3, y3);
  }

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
    ensureStarted();
    if (x1 == x2 && y1 == y2) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0.0 || ry == 0.0) {
      emit(x2, y2);
      return;
    }
    const double phi = std::fmod(rotationDegrees, 360.0) * kPi / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (x1 - x2) / 2.0, dy = (y1 - y2) / 2.0;
    const double x1p = cosPhi * dx + sinPhi * dy;
    const double y1p = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1.0) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    if (largeArc == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2.0;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2.0;
    const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
    double delta = theta2 - theta1;
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    ellipseArc(cx, cy, rx, ry, cosPhi, sinPhi, theta1, delta);
    emit(x2, y2);
  }

  void closePath() {
    finishSubPath(true);
    // A command after a close without a move starts again from the closed sub-path's start.
  }

  std::vector<Polyline> finish() {
    finishSubPath(false);
    return std::move(outline_);
  }

 private:
  void ensureStarted() {
    if (current_.empty()) emit(startX_, startY_);
  }

  // Intermediate points of an arc around (cx, cy); the caller adds the exact end point.
  void ellipseArc(double cx, double cy, double rx, double ry, double cosPhi, double sinPhi, double theta1,
                  double delta) {
    const double r = std::max(rx, ry);
    const double step = flatness_ < r ? 2.0 * std::acos(1.0 - flatness_ / r) : kPi / 2.0;
    const std::size_t n = segmentsFor(std::fabs(delta) / std::max(step, 1e-9));
    for (std::size_t i = 1; i < n; ++i) {
      const double t = theta1 + delta * static_cast<double>(i) / static_cast<double>(n);
      const double ex = rx * std::cos(t), ey = ry * std::sin(t);
      emit(cx + ex * cosPhi - ey * sinPhi, cy + ex * sinPhi + ey * cosPhi);
    }
  }

  static std::size_t segmentsFor(double estimate) {
    if (!(estimate >= 1.0)) return 1;
    if (estimate >= static_cast<double>(Limits::kMaxSegmentsPerCurve)) return Limits::kMaxSegmentsPerCurve;
    return static_cast<std::size_t>(std::ceil(estimate));
  }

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
      const Point first = current_.points().front();
      const Point last = current_.points().back();
      if (current_.size() > 1 && (first.x != last.x || first.y != last.y)) current_.addVertex(first);
      current_.setClosed(true);
    }
    if (current_.size() == 1) problems_.add(where_ + ": a sub-path of a single point");
    outline_.push_back(std::move(current_));
    current_ = Polyline();
  }

  Affine m_;
  Budget& budget_;
  Problems& problems_;
  std::string where_;
  double flatness_ = Limits::kFlatness;
  double startX_ = 0.0, startY_ = 0.0;
  Polyline current_;
  std::vector<Polyline> outline_;
};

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
  Scanner s(d);
  double curX = 0, curY = 0, startX = 0, startY = 0, ctrlX = 0, ctrlY = 0;
  char previous = 0;  // upper-case kind of the previous segment, for the S and T reflections
  char command = 0;
  auto fail = [&](const std::string& what) {
    problems.add(where + ": " + what + " at offset " + std::to_string(s.offset()) + " of the path data");
  };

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
    if (previous == 0 && command != 'M' && command != 'm') {
      fail("path data must begin with a move");
      break;
    }
    const bool relative = command >= 'a' && command <= 'z';
    char upper = relative ? static_cast<char>(command - 'a' + 'A') : command;
    if (repeat && upper == 'M') upper = 'L';  // extra pairs after a move are lines

    if (upper == 'Z') {
      builder.closePath();
      curX = startX;
      curY = startY;
      previous = 'Z';
      continue;
    }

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
    previous = (upper == 'S') ? 'C' : (upper == 'T') ? 'Q' : upper;
  }
  if (s.clamped()) problems.add(where + ": a number too large for a drawing; clamped");
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f");
  return text.substr(first, last - first + 1);
}

// "transform" lists: matrix, translate, scale, rotate (with an optional centre), skewX, skewY.
bool parseTransform(const std::string& text, Affine& out) {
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
      t = Affine::translate(args[1], args[2]) * Affine::rotate(args[0]) *
          Affine::translate(-args[1], -args[2]);
    } else if (name == "skewX" && k == 1) {
      t = Affine{1, 0, std::tan(args[0] * kPi / 180.0), 1, 0, 0};
    } else if (name == "skewY" && k == 1) {
      t = Affine{1, std::tan(args[0] * kPi / 180.0), 0, 1, 0, 0};
    } else {
      return false;
    }
    result = result * t;
    skip();
  }
  out = result;
  return true;
}

class SvgHandler : public Poco::XML::DefaultHandler {
 public:
  SvgHandler(std::vector<VectorPath>& paths, Budget& budget, Problems& problems)
      : paths_(paths), budget_(budget), problems_(problems) {}

  bool notSvg() const { return notSvg_; }

  void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override {
    ++elementCount_;
    const std::string name = baseName(localName.empty() ? qname : localName);
    Frame parent = stack_.empty() ? Frame{} : stack_.back();
    if (stack_.empty() && !sawRoot_) {
      sawRoot_ = true;
      if (name != "svg") {
        notSvg_ = true;
        parent.skip = true;
      }
    }
    if (parent.skip || budget_.exhausted || isHiddenContainer(name) ||
        attribute(attributes, "display") == "none") {
      stack_.push_back(Frame{parent.m, true});
      return;
    }
    Frame frame{parent.m, false};
    const std::string transform = attribute(attributes, "transform");
    if (!transform.empty()) {
      Affine local;
      if (parseTransform(transform, local)) {
        frame.m = parent.m * local;
      } else {
        problems_.add(where(name) + ": unreadable transform \"" + transform.substr(0, 80) + "\"; ignored");
      }
    }
    stack_.push_back(frame);
    try {
      addShape(name, attributes, frame.m);
    } catch (const std::exception& e) {
      problems_.add(where(name) + ": " + e.what());
    }
  }

  void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                  const Poco::XML::XMLString&) override {
    if (!stack_.empty()) stack_.pop_back();
  }

 private:
  struct Frame {
    Affine m;
    bool skip = false;
  };

  static std::string baseName(const std::string& name) {
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
  }

  // Shapes inside these are templates or paint, not drawn where they stand.
  static bool isHiddenContainer(const std::string& name) {
    static const char* const kNames[] = {"defs",    "clipPath",       "mask",           "symbol", "marker",
                                         "pattern", "linearGradient", "radialGradient", "style",  "script"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
  }

  static std::string attribute(const Poco::XML::Attributes& attributes, const std::string& wanted) {
    for (int i = 0; i < attributes.getLength(); ++i) {
      const std::string& local = attributes.getLocalName(i);
      if (baseName(local.empty() ? attributes.getQName(i) : local) == wanted) return attributes.getValue(i);
    }
    return {};
  }

  std::string where(const std::string& name) const {
    return "<" + name + "> (element " + std::to_string(elementCount_) + ")";
  }

  // A length attribute in user units ("10", "10px"); `fallback` when absent.
  double length(const Poco::XML::Attributes& attributes, const std::string& attr, const std::string& element,
                double fallback = 0.0) {
    const std::string text = trim(attribute(attributes, attr));
    if (text.empty()) return fallback;
    Scanner s(text);
    double value = 0;
    const bool ok = s.number(value);
    const std::string rest = ok ? trim(text.substr(s.offset())) : text;
    if (!ok || (!rest.empty() && rest != "px")) {
      problems_.add(where(element) + ": unreadable " + attr + " \"" + text.substr(0, 40) + "\"");
      return ok ? value : fallback;
    }
    if (s.clamped()) problems_.add(where(element) + ": " + attr + " too large; clamped");
    return value;
  }

  void addShape(const std::string& name, const Poco::XML::Attributes& attributes, const Affine& m) {
    static const char* const kShapes[] = {"path", "line", "polyline", "polygon", "rect", "circle", "ellipse"};
    if (std::none_of(std::begin(kShapes), std::end(kShapes), [&](const char* n) { return name == n; }))
      return;
    const std::string here = where(name);
    OutlineBuilder b(m, budget_, problems_, here);

    if (name == "path") {
      parsePathData(attribute(attributes, "d"), b, problems_, here);
    } else if (name == "line") {
      b.moveTo(length(attributes, "x1", name), length(attributes, "y1", name));
      b.lineTo(length(attributes, "x2", name), length(attributes, "y2", name));
    } else if (name == "polyline" || name == "polygon") {
      const std::string text = attribute(attributes, "points");
      Scanner s(text);
      std::vector<double> values;
      double value = 0;
      while (s.number(value)) values.push_back(value);
      s.skipSeparators();
      if (!s.atEnd())
        problems_.add(here + ": a bad number in points at offset " + std::to_string(s.offset()));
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
      if (name == "polygon" && !values.empty()) b.closePath();
    } else if (name == "rect") {
      const double x = length(attributes, "x", name), y = length(attributes, "y", name);
      const double w = length(attributes, "width", name), h = length(attributes, "height", name);
      double rx = length(attributes, "rx", name, -1.0), ry = length(attributes, "ry", name, -1.0);
      if (w < 0 || h < 0) problems_.add(here + ": a negative width or height");
      if (!(w > 0) || !(h > 0)) return;
      if (rx < 0) rx = ry;  // a missing or negative radius follows the other one
      if (ry < 0) ry = rx;
      rx = std::min(std::max(rx, 0.0), w / 2);
      ry = std::min(std::max(ry, 0.0), h / 2);
      if (rx == 0 || ry == 0) {
        b.moveTo(x, y);
        b.lineTo(x + w, y);
        b.lineTo(x + w, y + h);
        b.lineTo(x, y + h);
      } else {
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
      const double cx = length(attributes, "cx", name), cy = length(attributes, "cy", name);
      double rx, ry;
      if (name == "circle") {
        rx = ry = length(attributes, "r", name);
      } else {
        rx = length(attributes, "rx", name);
        ry = length(attributes, "ry", name);
      }
      if (rx < 0 || ry < 0) problems_.add(here + ": a negative radius");
      if (!(rx > 0) || !(ry > 0)) return;
      b.moveTo(cx + rx, cy);
      b.arcTo(cx + rx, cy, rx, ry, 0, false, true, cx - rx, cy);
      b.arcTo(cx - rx, cy, rx, ry, 0, false, true, cx + rx, cy);
      b.closePath();
    }

    VectorPath path;
    path.outline = b.finish();
    if (!path.outline.empty()) paths_.push_back(std::move(path));
  }

  std::vector<VectorPath>& paths_;
  Budget& budget_;
  Problems& problems_;
  std::vector<Frame> stack_;
  bool sawRoot_ = false;
  bool notSvg_ = false;
  std::size_t elementCount_ = 0;
};

// Parses and reports; `parsed` tells whether the text was a well-formed SVG document.
std::vector<VectorPath> parse(const std::string& text, const std::string& name, bool& parsed) {
  std::vector<VectorPath> paths;
  Budget budget;
  Problems problems;
  parsed = false;
  try {
    SvgHandler handler(paths, budget, problems);
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setContentHandler(&handler);
    parser.parseMemoryNP(text.data(), text.size());
    if (handler.notSvg()) {
      paths.clear();
      Problems fatal;
      fatal.add("not an SVG drawing (the root element is not <svg>)");
      fatal.report(name);
      return paths;
    }
    parsed = true;
  } catch (const Poco::Exception& e) {
    paths.clear();
    Problems fatal;
    fatal.add("cannot parse: " + e.displayText());
    fatal.report(name);
    return paths;
  } catch (const std::exception& e) {
    paths.clear();
    Problems fatal;
    fatal.add(std::string("cannot parse: ") + e.what());
    fatal.report(name);
    return paths;
  }
  problems.report(name);
  return paths;
}

}  // namespace

std::vector<VectorPath> parseVectorDrawing(const std::string& text, const std::string& nameForErrors) {
  bool parsed = false;
  return parse(text, nameForErrors, parsed);
}

bool VectorDrawing::load(const std::string& fileName) {
  paths_.clear();
  const std::string path = toDataPath(fileName);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    logError("VectorDrawing", path + ": cannot open the file");
    return false;
  }
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > Limits::kMaxFileBytes) {
      logError("VectorDrawing", path + ": larger than " + std::to_string(Limits::kMaxFileBytes) + " bytes");
      return false;
    }
  }
  if (in.bad()) {
    logError("VectorDrawing", path + ": cannot read the file");
    return false;
  }
  bool parsed = false;
  paths_ = parse(text, path, parsed);
  return parsed;
}

}  // namespace platform
