#include "platform/svg/SvgPathData.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using platform::svg::NumberScanner;
using platform::svg::parsePathData;
using platform::svg::PathSink;

namespace {

// Writes each command as it arrives, "C x0 y0 x1 y1 ..." with the numbers as the stream prints them.
class RecordingSink : public PathSink {
 public:
  explicit RecordingSink(std::size_t capacity = static_cast<std::size_t>(-1)) : capacity_(capacity) {}

  bool full() const override { return commands.size() >= capacity_; }
  void moveTo(double x, double y) override { record("M", {x, y}); }
  void lineTo(double x, double y) override { record("L", {x, y}); }
  void cubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3) override {
    record("C", {x0, y0, x1, y1, x2, y2, x3, y3});
  }
  void quadTo(double x0, double y0, double x1, double y1, double x2, double y2) override {
    record("Q", {x0, y0, x1, y1, x2, y2});
  }
  void arcTo(double x1, double y1, double rx, double ry, double rotation, bool largeArc, bool sweep,
             double x2, double y2) override {
    record("A", {x1, y1, rx, ry, rotation, largeArc ? 1.0 : 0.0, sweep ? 1.0 : 0.0, x2, y2});
  }
  void closePath() override { record("Z", {}); }

  std::vector<std::string> commands;

 private:
  void record(const char* kind, const std::vector<double>& values) {
    std::ostringstream out;
    out << kind;
    for (double v : values) out << ' ' << v;
    commands.push_back(out.str());
  }
  std::size_t capacity_;
};

}  // namespace

// Every command reaches the sink in absolute coordinates, the current point passed where a segment
// starts from it.
TEST(SvgPathData, CommandsArriveAbsoluteWithRepeatsAndReflectionsResolved) {
  struct Case {
    const char* d;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"M10 20 30 40 50 60", {"M 10 20", "L 30 40", "L 50 60"}},  // pairs after a move are lines
      {"m10 20 30 40 l5 5", {"M 10 20", "L 40 60", "L 45 65"}},
      {"M1 2 h5 v5 H0 V0", {"M 1 2", "L 6 2", "L 6 7", "L 0 7", "L 0 0"}},
      // A command after a close starts from the closed sub-path's start.
      {"M10 20 l5 5 z l1 1 Z", {"M 10 20", "L 15 25", "Z", "L 11 21", "Z"}},
      {"M0 0 C1 2 3 4 5 6 S9 10 11 12", {"M 0 0", "C 0 0 1 2 3 4 5 6", "C 5 6 7 8 9 10 11 12"}},
      {"M0 0 c1 2 3 4 5 6 s4 4 6 6", {"M 0 0", "C 0 0 1 2 3 4 5 6", "C 5 6 7 8 9 10 11 12"}},
      // S after anything but a cubic, and T after anything but a quadratic, start at the current point.
      {"M0 0 L5 5 S9 10 11 12", {"M 0 0", "L 5 5", "C 5 5 5 5 9 10 11 12"}},
      {"M0 0 Q2 4 6 0 T12 0", {"M 0 0", "Q 0 0 2 4 6 0", "Q 6 0 10 -4 12 0"}},
      {"M0 0 C1 1 2 2 3 3 T5 5", {"M 0 0", "C 0 0 1 1 2 2 3 3", "Q 3 3 3 3 5 5"}},
      {"M0 0 a5 6 30 1 0 10 0", {"M 0 0", "A 0 0 5 6 30 1 0 10 0"}},
      {"M0 0a1 1 0 01 2 3", {"M 0 0", "A 0 0 1 1 0 0 1 2 3"}},  // flags need no separator
      {"M-.5.5L1e1-1E-1", {"M -0.5 0.5", "L 10 -0.1"}},
      {"M+1,2\t\n3\r\f4", {"M 1 2", "L 3 4"}},
      {"", {}},
      {" \n ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    RecordingSink sink;
    EXPECT_TRUE(parsePathData(c.d, sink).empty());
    EXPECT_EQ(sink.commands, c.commands);
  }
}

// The path is drawn up to its first fault, which is named with where it stands.
TEST(SvgPathData, AFaultStopsTheReadingAndIsNamedWithItsOffset) {
  struct Case {
    const char* d;
    std::vector<std::string> commands;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"L1 1", {}, {"path data must begin with a move at offset 1 of the path data"}},
      {"M0 0 L1 x 2", {"M 0 0"}, {"a bad number at offset 8 of the path data"}},
      {"M0 0 L1", {"M 0 0"}, {"missing numbers at offset 7 of the path data"}},
      {"M0 0 L1 1 Z 5 5",
       {"M 0 0", "L 1 1", "Z"},
       {"unexpected character '5' at offset 12 of the path data"}},
      {"M0 0 X 1 1", {"M 0 0"}, {"unexpected character 'X' at offset 5 of the path data"}},
      {"M0 0 A1 1 0 2 0 5 5", {"M 0 0"}, {"a bad number at offset 12 of the path data"}},  // a flag is 0 or 1
      {"M1e99 -1e400", {"M 1e+09 -1e+09"}, {"a number too large for a drawing; clamped"}},
      // Too small to hold is zero, not a fault.
      {"M1e-999 2", {"M 0 2"}, {}},
      {"M1e99 0 L",
       {"M 1e+09 0"},
       {"missing numbers at offset 9 of the path data", "a number too large for a drawing; clamped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    RecordingSink sink;
    EXPECT_EQ(parsePathData(c.d, sink), c.problems);
    EXPECT_EQ(sink.commands, c.commands);
  }
}

TEST(SvgPathData, ReadingStopsWhenTheSinkIsFull) {
  RecordingSink sink(2);
  EXPECT_TRUE(parsePathData("M0 0 L1 1 L2 2 L3 3", sink).empty());
  EXPECT_EQ(sink.commands, (std::vector<std::string>{"M 0 0", "L 1 1"}));
}

// The same numbers serve transforms, view boxes and point lists.
TEST(SvgNumberScanner, ReadsNumbersFlagsAndSeparators) {
  const std::string text = " 1.5e2,-.25 .5.5 7x";
  NumberScanner s(text);
  double v = 0;
  ASSERT_TRUE(s.number(v));
  EXPECT_EQ(v, 150.0);
  ASSERT_TRUE(s.number(v));
  EXPECT_EQ(v, -0.25);
  ASSERT_TRUE(s.number(v));
  EXPECT_EQ(v, 0.5);
  ASSERT_TRUE(s.number(v));
  EXPECT_EQ(v, 0.5);
  ASSERT_TRUE(s.number(v));
  EXPECT_EQ(v, 7.0);
  // "x" is no number and nothing is consumed by the attempt.
  EXPECT_FALSE(s.number(v));
  EXPECT_EQ(s.offset(), 18u);
  EXPECT_FALSE(s.atEnd());
  EXPECT_FALSE(s.clamped());

  // An exponent without digits is not part of the number.
  const std::string noExponent = "2e";
  NumberScanner exponent(noExponent);
  ASSERT_TRUE(exponent.number(v));
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(exponent.offset(), 1u);

  for (const std::string notANumber : {"-", ".", "+.", "e5", "inf", "nan"}) {
    NumberScanner n(notANumber);
    EXPECT_FALSE(n.number(v)) << notANumber;
  }
  const std::string hexText = "0x10";
  NumberScanner hex(hexText);  // its 0, and no more
  ASSERT_TRUE(hex.number(v));
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(hex.offset(), 1u);

  const std::string flagText = "1 0,01";
  NumberScanner flags(flagText);
  bool f = false;
  for (bool expected : {true, false, false, true}) {
    ASSERT_TRUE(flags.flag(f));
    EXPECT_EQ(f, expected);
  }
  EXPECT_FALSE(flags.flag(f));
  EXPECT_TRUE(flags.atEnd());
}
