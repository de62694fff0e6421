// Performances as text: what a recording writes reads back as the same state and frames, and a file
// written wrong is refused naming the line and what was expected there.
#include "src/performance/Performance.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "src/performance/Recorder.h"
#include "support/TempDir.h"

namespace {

// PerformanceWriter writes a state, queued events, a frame and an end to a file, and
// parsePerformance reads it back. Values are chosen so that a field swapped with its neighbour, or
// a number cut short in the text, shows up in the comparison.
TEST(PerformanceText, AWrittenPerformanceReadsBackAsItWasPlayed) {
  PerformanceState s;
  // Seventeen significant digits are what a double can need to survive being written as decimal
  // text, and the start time is compared exactly further down.
  s.startSeconds = 12.345678901234567;
  s.loading = true;
  s.octaves = {1, 0, 1, 0, 0, 0, 0, 1};
  s.presetsGiven = true;
  s.presets[3] = {0, 1, 1, 0, 0, 0, 0, 0};
  s.mode = "bounce";
  s.audio = false, s.midi = true, s.saturation = true, s.pan = true, s.drag = true;
  // 37.25 is exact in binary but 0.3 and 0.123456789 are not, so a writer that rounds to a few
  // digits would give back a different float.
  s.iconSize = 37.25f, s.dragAmount = 0.3f, s.speed = 0.123456789f;
  s.gridColumn = 6, s.gridRow = 2;
  s.sweepGiven = true, s.sweepPhase = 0.987654321f, s.sweepStep = 0.0001f;
  s.bouncing = true, s.bounceX = 211.5f, s.bounceY = 300.25f, s.velocityX = -1.1f, s.velocityY = 2.2f;
  s.lastDragX = 5, s.lastDragY = 6;
  s.scanGiven = true, s.scanX = 100, s.scanY = 200, s.lastSampleX = 99, s.lastSampleY = 198,
  s.lastPointerY = 7;
  // A third has no finite form in binary or decimal, so the hue reads back equal only if enough
  // digits were written.
  s.colourGiven = true, s.hue = 1.0f / 3.0f, s.saturationValue = 200.5f, s.brightness = 180.125f;
  s.note = 61, s.previousNote = 59, s.notePending = true;
  s.triggerHue = 33.3f, s.triggerSaturation = 44.4f;
  s.gridFadePending = true, s.gridFadeStart = 11.5, s.gridFadeRising = false;
  // The held MIDI sits at edges of its ranges: velocity 1 is the lowest a held note may have, and
  // 16383 the highest pitch bend. The table of malformed lines further down shows velocity 0 and
  // bend 16384 refused.
  s.heldMidi.noteOn(29, 90);
  s.heldMidi.noteOn(53, 1);
  s.heldMidi.bend(16383);
  s.heldMidi.controller(52, 0);

  test::TempDir dir;
  PerformanceWriter writer;
  ASSERT_TRUE(writer.open(dir.file("p"), s));
  // Events are queued until the next call to frame, which takes them as its own. The two pointer
  // events and the control thus belong to frame 0, in the order they were given.
  writer.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Move, 10, 20));
  writer.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Press, 30, 40));
  PerformanceEvent control;
  control.kind = PerformanceEvent::Kind::Control;
  control.name = "MIDI OUT";
  control.value = 1.0f;
  writer.event(control);
  // The scan position 101, 202 differs from the 100, 200 of the state, so a reader that filled the
  // frame from the state instead of from its own line would be caught.
  ASSERT_TRUE(writer.frame(12.36, 101, 202, "pointer"));
  // No frame follows this drag, so it comes back in trailing rather than in a frame. The -3 shows
  // that pointer positions may be negative.
  writer.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Drag, -3, 900));
  ASSERT_TRUE(writer.close(12.5));

  Performance p;
  std::string error;
  ASSERT_TRUE(parsePerformance(dir.read("p"), p, error)) << error << "\n" << dir.read("p");
  const PerformanceState& r = p.state;
  // Comparing the states as text covers whatever the text holds, but a field the text left out
  // would be missing on both sides. The direct comparisons below guard some of the fields against
  // that.
  EXPECT_EQ(performanceStateText(r), performanceStateText(s));
  EXPECT_EQ(r.startSeconds, s.startSeconds);
  EXPECT_EQ(r.hue, s.hue);
  EXPECT_EQ(r.speed, s.speed);
  EXPECT_EQ(r.presets[3], s.presets[3]);
  EXPECT_TRUE(r.heldMidi == s.heldMidi);
  EXPECT_EQ(r.mode, "bounce");
  EXPECT_TRUE(r.notePending && r.gridFadePending && !r.gridFadeRising && r.loading && !r.audio);

  // These size checks are ASSERTs because the lines after them index into the vectors, which would
  // be out of range if the sizes were wrong.
  ASSERT_EQ(p.frames.size(), 1u);
  EXPECT_EQ(p.frames[0].seconds, 12.36);
  EXPECT_TRUE(p.frames[0].scanGiven);
  EXPECT_EQ(p.frames[0].scanX, 101);
  EXPECT_EQ(p.frames[0].mode, "pointer");
  ASSERT_EQ(p.frames[0].events.size(), 3u);
  EXPECT_EQ(p.frames[0].events[1].kind, PerformanceEvent::Kind::Press);
  EXPECT_EQ(p.frames[0].events[1].y, 40);
  EXPECT_EQ(p.frames[0].events[2].name, "MIDI OUT");
  EXPECT_EQ(p.frames[0].events[2].value, 1.0f);
  ASSERT_EQ(p.trailing.size(), 1u);
  EXPECT_EQ(p.trailing[0].x, -3);
  EXPECT_EQ(p.endSeconds, 12.5);
}

// Over a video each frame names the media time of the video frame it sampled, to the nanosecond, and
// the state the frame shown when it began; without a video the lines are as they always were.
TEST(PerformanceText, AFrameOverAVideoKeepsTheMediaTimeItSampled) {
  // The state's media time is one hour and a thirtieth of a second, the first frame's one hour and
  // two thirtieths: neighbouring frames of a video at 30 a second. A reader that mixed up the two
  // would give the wrong one of them.
  PerformanceState s;
  s.painting = "/films/street.webm";
  s.videoNanos = 3'600'033'333'333;
  test::TempDir dir;
  PerformanceWriter writer;
  ASSERT_TRUE(writer.open(dir.file("p"), s));
  ASSERT_TRUE(writer.frame(1.0, 10, 20, "grid", 3'600'066'666'666));
  // With no media time given, the frame line stops after the mode, and the reader reports -1 for
  // it, as checked on the second frame below.
  ASSERT_TRUE(writer.frame(1.02, 10, 20, "grid"));
  ASSERT_TRUE(writer.close(1.1));
  const std::string text = dir.read("p");
  EXPECT_NE(text.find("videoframe 3600033333333\n"), std::string::npos) << text;
  EXPECT_NE(text.find("frame 1 10 20 grid 3600066666666\n"), std::string::npos) << text;
  EXPECT_NE(text.find("frame 1.02 10 20 grid\n"), std::string::npos) << text;
  Performance p;
  std::string error;
  ASSERT_TRUE(parsePerformance(text, p, error)) << error;
  EXPECT_EQ(p.state.videoNanos, s.videoNanos);
  ASSERT_EQ(p.frames.size(), 2u);
  EXPECT_EQ(p.frames[0].videoNanos, 3'600'066'666'666);
  EXPECT_EQ(p.frames[1].videoNanos, -1);
  // Since -1 stands for no media time in memory, a negative number in the file is refused instead
  // of being taken for that. A word in its place and a second number after it are refused too.
  for (const char* bad : {"frame 1 10 20 grid -5\n", "frame 1 10 20 grid soon\n", "frame 1 10 20 grid 5 6\n"})
    EXPECT_FALSE(parsePerformance(std::string("vireplex performance 1\n") + bad, p, error)) << bad;
}

// Over a camera each frame keeps, in order, the camera's new frames and the window sums read from
// them, exactly (a float's nine digits) and before the frame line they belong to; a frame without
// them is as it always was, and a reading that is not one is refused with its line.
TEST(PerformanceText, AFrameOverACameraKeepsWhatItReadInOrder) {
  // The sums belong to a window given by its corners, here 390 to 410 both ways. They are written
  // on the line in the order corners, hues, saturations, brightnesses.
  WindowSums window;
  window.x0 = 390, window.y0 = 390, window.x1 = 410, window.y1 = 410;
  // None of these three is a short decimal, so the exact comparisons after reading fail if digits
  // are lost on the way through the text.
  window.hues = 0.1f + 12345.678f, window.saturations = 98765.4321f, window.brightnesses = 1.0f / 3.0f;
  // A reading is one of two things: a mark that a new camera frame arrived, written as a
  // cameraframe line, or the sums of a window, written as a sampled line.
  CameraReading arrival, read;
  arrival.newFrame = true;
  read.sums = window;
  test::TempDir dir;
  PerformanceWriter writer;
  ASSERT_TRUE(writer.open(dir.file("p"), PerformanceState{}));
  writer.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Move, 400, 400));
  // The same sums are given before and after the arrival. The order must survive because the first
  // reading was taken before the new camera frame came and the last one after it, though their
  // numbers are equal here.
  ASSERT_TRUE(writer.frame(1.0, 400, 400, "pointer", -1, 0, {read, arrival, read}));
  ASSERT_TRUE(writer.frame(1.02, 400, 400, "pointer"));
  ASSERT_TRUE(writer.close(1.1));
  const std::string text = dir.read("p");
  // A frame's events come first in the file, then its camera readings, then the frame line that
  // closes the group.
  EXPECT_NE(text.find("move 400 400\nsampled 390 390 410 410 "), std::string::npos) << text;
  EXPECT_NE(text.find("\ncameraframe\nsampled "), std::string::npos) << text;
  Performance p;
  std::string error;
  ASSERT_TRUE(parsePerformance(text, p, error)) << error;
  ASSERT_EQ(p.frames.size(), 2u);
  ASSERT_EQ(p.frames[0].camera.size(), 3u);
  EXPECT_EQ(p.frames[0].events.size(), 1u);
  EXPECT_FALSE(p.frames[0].camera[0].newFrame);
  EXPECT_TRUE(p.frames[0].camera[1].newFrame);
  // Entries 0 and 2 are the sums and entry 1 is the arrival, matching the order passed to the
  // writer.
  for (int k : {0, 2}) {
    const WindowSums& w = p.frames[0].camera[static_cast<std::size_t>(k)].sums;
    EXPECT_TRUE(w.sameWindow(window));
    EXPECT_EQ(w.hues, window.hues);
    EXPECT_EQ(w.saturations, window.saturations);
    EXPECT_EQ(w.brightnesses, window.brightnesses);
  }
  EXPECT_TRUE(p.frames[1].camera.empty());
  // The search begins at the first frame's own line; the space after the 1 keeps it from matching
  // "frame 1.02". A sampled line found from there on would belong to the second frame, which read
  // nothing.
  EXPECT_EQ(text.find("sampled", text.find("frame 1 ")), std::string::npos) << text;

  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"sampled 1 2 3 4 5 6\n",
       "line 2: expected the window's sum of brightnesses, found the end of the line"},
      {"sampled 1 2 3 4 5 6 -7\n", "line 2: expected the window's sum of brightnesses, found \"-7\""},
      {"sampled 1 2 3 4 nan 6 7\n", "line 2: expected the window's sum of hues, found \"nan\""},
      {"cameraframe now\n", "line 2: expected the end of the line after \"cameraframe\", found \"now\""},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(parsePerformance(std::string("vireplex performance 1\n") + b.line + "frame\n", p, error))
        << b.line;
    EXPECT_EQ(error, b.error);
  }
}

// The frame's sixth argument numbers the latest change it made to the mix, with 0 for none. Such a
// frame is held in memory until changesHeard reports the sample for that number, and frames after
// it wait too, so that the file stays in order.
TEST(PerformanceText, AFrameThatChangedTheMixWaitsForTheSampleItWasHeardAtAndKeepsItsPlace) {
  test::TempDir dir;
  PerformanceWriter writer;
  ASSERT_TRUE(writer.open(dir.file("p"), PerformanceState{}));
  ASSERT_TRUE(writer.frame(1.0, 1, 1, "pointer", -1, 1));
  // An event queued while frames are being held goes with the next frame, 1.02, and must come out
  // between the two frame lines and not ahead of the first.
  writer.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Move, 5, 6));
  ASSERT_TRUE(writer.frame(1.02, 2, 2, "pointer", -1, 0));  // changed nothing: waits behind the first
  ASSERT_TRUE(writer.frame(1.04, 3, 3, "pointer", -1, 2));
  EXPECT_EQ(dir.read("p").find("frame 1 "), std::string::npos) << "written before it was heard";
  // Two frames' changes taken in one period: both were first heard there.
  writer.changesHeard(2, 4096);
  // Changes up to number 2 have been reported heard, so this frame with change 3 is held, while
  // the three before it are already in the file.
  ASSERT_TRUE(writer.frame(1.5, 4, 4, "pointer", -1, 3));
  const std::string heard = dir.read("p");
  // Changes 1 and 2 both get sample 4096 from the single report. Frame 1.02 is released along with
  // them but made no change, so its line has no "at".
  EXPECT_NE(heard.find("frame 1 1 1 pointer at 4096\nmove 5 6\nframe 1.02 2 2 pointer\n"
                       "frame 1.04 3 3 pointer at 4096\n"),
            std::string::npos)
      << heard;
  EXPECT_EQ(heard.find("frame 1.5"), std::string::npos) << heard;
  // A mix that never takes them holds back no more than so many frames, and the end writes the rest.
  for (std::size_t k = 0; k < PerformanceWriter::kMostHeldFrames; ++k)
    ASSERT_TRUE(writer.frame(2.0 + 0.02 * static_cast<double>(k), 5, 5, "pointer", -1, 4 + k));
  // Frame 1.5 was already waiting when the loop added as many frames as may be held, which makes
  // one too many. The oldest is then written without a sample, since none was ever reported for
  // its change.
  EXPECT_NE(dir.read("p").find("frame 1.5 4 4 pointer\n"), std::string::npos);
  // Closing writes the frames still held and then the end line, which carries its own sample.
  ASSERT_TRUE(writer.close(5.0, 9000));
  const std::string text = dir.read("p");
  // "end 5 at 9000" and its newline are 14 bytes, so this checks that nothing follows the end
  // line.
  EXPECT_EQ(text.substr(text.size() - 14), "end 5 at 9000\n");

  Performance p;
  std::string error;
  ASSERT_TRUE(parsePerformance(text, p, error)) << error;
  // A sample on a frame or on the end sets this flag; the file without any, further down, leaves
  // it false.
  EXPECT_TRUE(p.samplesGiven);
  ASSERT_GE(p.frames.size(), 3u);
  EXPECT_EQ(p.frames[0].sample, 4096);
  EXPECT_EQ(p.frames[1].sample, -1);
  EXPECT_EQ(p.endSample, 9000);
  ASSERT_TRUE(parsePerformance("vireplex performance 1\nframe 1 10 20 grid 3600 at 7\nend 2\n", p, error))
      << error;
  // The media time and the sample are told apart by the word "at": 3600 stands before it and 7
  // after it, and both may be on one line.
  EXPECT_EQ(p.frames[0].videoNanos, 3600);
  EXPECT_EQ(p.frames[0].sample, 7);
  EXPECT_EQ(p.endSample, -1);
  // Written by hand or by an older version: no sample anywhere.
  ASSERT_TRUE(parsePerformance("vireplex performance 1\nframe 1 10 20 grid\nend\n", p, error)) << error;
  EXPECT_FALSE(p.samplesGiven);
  // After "at" there must be exactly one whole number, not negative and not too large. The same
  // holds on the end line, where a word is refused.
  for (const char* bad :
       {"frame 1 10 20 grid at\n", "frame 1 10 20 grid at -1\n", "frame 1 10 20 grid at 1.5\n",
        "frame 1 10 20 grid at 99999999999999\n", "frame 1 10 20 grid at 5 6\n", "end 2 at x\n"})
    EXPECT_FALSE(parsePerformance(std::string("vireplex performance 1\n") + bad, p, error)) << bad;
}

// Comments may stand before the header, and blank lines between the others. A switch or number
// that is not written keeps its default.
TEST(PerformanceText, AHandWrittenSweepTakesTheDefaultsAndASixtiethOfASecondAFrame) {
  Performance p;
  std::string error;
  ASSERT_TRUE(
      parsePerformance("# a sweep\nvireplex performance 1\noctaves 1 0 1 0 0 0 0 0\nmode horizontal\n"
                       "midi on\n\nframes 3600\nframe\nend\n",
                       p, error))
      << error;
  EXPECT_EQ(p.state.startSeconds, 0.0);
  EXPECT_FALSE(p.state.loading);
  EXPECT_FALSE(p.state.presetsGiven);
  EXPECT_TRUE(p.state.audio);
  EXPECT_TRUE(p.state.midi);
  // The line "frames 3600" and the single frame after it make 3601 frames, though they take up
  // just two entries.
  EXPECT_EQ(p.frameCount, 3601);
  // The 3600 are kept as one entry, not spelled out.
  ASSERT_EQ(p.frames.size(), 2u);
  EXPECT_EQ(p.frames[0].count, 3600);
  // A frame without a time comes a sixtieth of a second after the one before, and the first comes
  // a sixtieth after the start, not at the start itself.
  EXPECT_NEAR(p.frames[0].seconds, 1.0 / 60.0, 1e-12);
  // secondsOf counts from 0, so the last of the 3600 is number 3599, at 1/60 + 3599/60 = 60
  // seconds. The next frame falls at 3601/60, and an end without a time adds one more step,
  // 3602/60.
  EXPECT_NEAR(p.frames[0].secondsOf(3599), 60.0, 1e-9);
  EXPECT_NEAR(p.frames[1].seconds, 3601.0 / 60.0, 1e-9);
  EXPECT_NEAR(p.endSeconds, 3602.0 / 60.0, 1e-9);
  EXPECT_FALSE(p.frames[0].scanGiven);
}

TEST(PerformanceText, SixHoursOfFramesAreOneEntryAndAByteOrderMarkIsPassedOver) {
  Performance p;
  std::string error;
  // Six hours of frames, the most a performance lasts, in one entry.
  ASSERT_TRUE(
      parsePerformance("\xEF\xBB\xBFvireplex performance 1\nstart 100\nframes 1296000\nend\n", p, error))
      << error;
  // 6 hours × 3600 seconds × 60 frames is 1296000. With the start at 100, the last frame falls
  // exactly on the limit of 21700 seconds.
  EXPECT_EQ(p.frameCount, 1296000);
  EXPECT_EQ(p.frames.size(), 1u);
  // The end without a time lands a sixtieth past the six hours and is still accepted, whereas one
  // more frame there is refused, as a case in the next test shows.
  EXPECT_NEAR(p.endSeconds, 100.0 + 6 * 3600.0 + 1.0 / 60.0, 1e-6);
}

TEST(PerformanceText, AMalformedFileNamesTheLineAndWhatWasExpected) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "line 1: expected \"vireplex performance 1\""},
      {"vireplex performance 2\n", "line 1: expected \"vireplex performance 1\""},
      {"vireplex performance 1\noctaves 1 0 1\n",
       "line 2: expected 8 octave switches (0 or 1), found the end of the line"},
      {"vireplex performance 1\noctaves 1 0 2 0 0 0 0 0\n",
       "line 2: expected 8 octave switches (0 or 1), found \"2\""},
      {"vireplex performance 1\n\nmode diagonal\n",
       "line 3: expected pointer, grid, bounce, vertical or horizontal, found \"diagonal\""},
      {"vireplex performance 1\nspeed fast\n", "line 2: expected the sweep speed, 0 to 1, found \"fast\""},
      // Values are held to their control's range, and to the type they become.
      {"vireplex performance 1\nsize 3e9\n", "line 2: expected the icon size, 1 to 100, found \"3e9\""},
      {"vireplex performance 1\nsize 0\n", "line 2: expected the icon size, 1 to 100, found \"0\""},
      {"vireplex performance 1\ndragamount -0.5\n",
       "line 2: expected the drag value, 0 to 1, found \"-0.5\""},
      {"vireplex performance 1\nspeed 1.5\n", "line 2: expected the sweep speed, 0 to 1, found \"1.5\""},
      {"vireplex performance 1\nframe\ncontrol 1e300 TURNTABLESIZE-ND\n",
       "line 3: expected the control's value, found \"1e300\""},
      {"vireplex performance 1\ncolour 1e39 0 0\n", "line 2: expected the hue, 0 to 255, found \"1e39\""},
      {"vireplex performance 1\ncolour 10 255.5 0\n",
       "line 2: expected the saturation, 0 to 255, found \"255.5\""},
      {"vireplex performance 1\ntrigger -1 0\n",
       "line 2: expected the triggering hue, 0 to 255, found \"-1\""},
      {"vireplex performance 1\nbounce on 806 10 0 0 0 0\n",
       "line 2: expected the bounce x, 0 to 805, found \"806\""},
      {"vireplex performance 1\nbounce on 10 -0.5 0 0 0 0\n",
       "line 2: expected the bounce y, 0 to 800, found \"-0.5\""},
      {"vireplex performance 1\nbounce on 10 10 3e38 0 0 0\n",
       "line 2: expected the bounce velocity x, -1000000 to 1000000, found \"3e38\""},
      {"vireplex performance 1\nmidi on please\n",
       "line 2: expected the end of the line after \"on\", found \"please\""},
      {"vireplex performance 1\nframe 1\nframe 0.5\n",
       "line 3: expected a time no earlier than the frame before"},
      {"vireplex performance 1\nframe\nmove 10\n",
       "line 3: expected the pointer y, found the end of the line"},
      {"vireplex performance 1\nframe\ncontrol 1 "
       "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK\n",
       "line 3: expected a control's name of at most 64 bytes, found one of 65"},
      {"vireplex performance 1\nframe\ncontrol 1\n",
       "line 3: expected the control's name, found the end of the line"},
      {"vireplex performance 1\nframe\noctaves 1 0 0 0 0 0 0 0\n",
       "line 3: expected frame, frames, move, press, drag, control or end, found \"octaves\""},
      {"vireplex performance 1\nframes 0\n", "line 2: expected a number of frames, found \"0\""},
      {"vireplex performance 1\nend\nframe\n", "line 3: expected nothing after \"end\""},
      {"vireplex performance 1\nframe 2 10 10 sideways\n",
       "line 2: expected pointer, grid, bounce, vertical or horizontal"},
      {"vireplex performance 1\ngrid 8 0\n", "line 2: expected a grid column 0 to 7, found \"8\""},
      {"vireplex performance 1\nheld 60 0\n", "line 2: expected a velocity 1 to 127, found \"0\""},
      {"vireplex performance 1\nbend 16384\n", "line 2: expected a pitch bend 0 to 16383, found \"16384\""},
      {"vireplex performance 1\ncontroller 128 1\n", "line 2: expected a controller 0 to 127, found \"128\""},
      // Times a performance cannot have, however the file puts them.
      {"vireplex performance 1\nstart 1e15\n",
       "line 2: expected the seconds it starts at, 0 to 10000000, found \"1e15\""},
      {"vireplex performance 1\nstart -1\n",
       "line 2: expected the seconds it starts at, 0 to 10000000, found \"-1\""},
      {"vireplex performance 1\nframe 1e12\n",
       "line 2: expected a time within 6 hours of the start, found \"1e12\""},
      {"vireplex performance 1\nstart 5\nframe 6\nframe 100000\n",
       "line 4: expected a time within 6 hours of the start, found \"100000\""},
      {"vireplex performance 1\nframe\nend 100000\n",
       "line 3: expected an end within 6 hours of the start, found \"100000\""},
      {"vireplex performance 1\nframes 100000000\n",
       "line 2: expected a number of frames that ends within 6 hours of the start, found \"100000000\""},
      {"vireplex performance 1\nframes 1296000\nframe\n",
       "line 3: expected a time within 6 hours of the start, found the default"},
      // What the file holds is quoted with its control bytes escaped, other scripts kept.
      {"vireplex performance 1\nmode \x1b[2Jgr\x07id\n",
       "line 2: expected pointer, grid, bounce, vertical or horizontal, found \"\\x1B[2Jgr\\x07id\""},
      {"vireplex performance 1\nframe\nsp\xc3\xa4\xc2\x9b\xff 1\n",
       "line 3: expected frame, frames, move, press, drag, control or end, found "
       "\"sp\xc3\xa4\\xC2\\x9B\\xFF\""},
      // A byte-order mark is only passed over before the first line.
      {"vireplex performance 1\n\xEF\xBB\xBFmidi on\n",
       "line 2: expected frame, frames, move, press, drag, control or end, found \"\xEF\xBB\xBFmidi\""},
  };
  // The performance and the error are new for each case, so a message left from the case before
  // cannot make this one pass. The whole message is compared, so a change of wording in the parser
  // must be made here as well.
  for (const Case& c : cases) {
    Performance p;
    std::string error;
    EXPECT_FALSE(parsePerformance(c.text, p, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// What a performance holds in memory is bounded by counts, not only by its file's size: one frame
// line past six hours at 60 a second (with a tenth to spare) is refused with its line.
TEST(PerformanceText, FrameLinesPastTheCapAreRefusedWithTheirLine) {
  std::string text = "vireplex performance 1\n";
  // Equal times are allowed, as a frame need only be no earlier than the one before. With all of
  // them at 0 the six-hour limit is never reached, and the count of lines alone decides.
  for (std::size_t k = 0; k < kPerformanceMostFrameLines; ++k) text += "frame 0\n";
  Performance p;
  std::string error;
  ASSERT_TRUE(parsePerformance(text + "end\n", p, error)) << error;
  EXPECT_EQ(p.frames.size(), kPerformanceMostFrameLines);
  EXPECT_FALSE(parsePerformance(text + "frame 0\n", p, error));
  EXPECT_EQ(error, "line " + std::to_string(kPerformanceMostFrameLines + 2) + ": expected at most " +
                       std::to_string(kPerformanceMostFrameLines) + " frame lines in a performance");
}

// A file is read a megabyte at a time, never whole: lines that straddle the pieces, a last line
// without its newline and a byte-order mark read as from the text, and a line past the longest is
// refused by either, however far it runs.
TEST(PerformanceText, AFileReadInPiecesReadsAsItsText) {
  std::string text = "\xEF\xBB\xBFvireplex performance 1\nmidi on\n";
  // 5 << 19 bytes is two and a half megabytes, enough to cross the end of a piece twice. The run
  // of 0 to 96 spaces changes the length of each round, so that the pieces do not end at one fixed
  // place in the pattern; those lines of spaces count as blank.
  for (int k = 0; text.size() < (std::size_t{5} << 19); ++k)
    text += "move " + std::to_string(k % 800) + " 7\ncontrol 0.5 MIDI OUT\nframe\n" +
            std::string(k % 97, ' ') + "\n";
  test::TempDir dir;
  // With the "# " in front, the line is two bytes over the limit, which shows that comments are
  // held to it as well.
  const std::string longLine =
      "vireplex performance 1\n# " + std::string(kPerformanceLongestLine, 'x') + "\n";
  // The frames stand at a sixtieth of a second each and reach roughly 500 seconds, so "end 1000"
  // lies after the last of them. The three megabytes of spaces have no newline at all and must
  // still be refused. The last case shows that a file may stop after a frame without an end line.
  const struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {text + "end 1000", true},
      {text + "end\n", true},
      {longLine + "end\n", false},
      {"vireplex performance 1\n" + std::string(3u << 20, ' '), false},
      {"vireplex performance 1\nframe", true},
  };
  for (const Case& c : cases) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading. Truncating removes what a longer case left behind.
    std::ofstream(dir.file("p"), std::ios::binary | std::ios::trunc) << c.text;
    Performance fromText, fromFile;
    std::string textError, fileError;
    EXPECT_EQ(parsePerformance(c.text, fromText, textError), c.read) << textError;
    platform::BoundedFile file;
    ASSERT_TRUE(file.open(dir.file("p"), kPerformanceFile)) << file.reason();
    EXPECT_EQ(readPerformance(file, fromFile, fileError), c.read) << fileError;
    // Both ways of reading must give the same message and, in the checks that follow, the same
    // contents, for the refused cases as well as the accepted ones.
    EXPECT_EQ(fileError, textError);
    ASSERT_EQ(fromFile.frames.size(), fromText.frames.size());
    EXPECT_EQ(fromFile.frameCount, fromText.frameCount);
    EXPECT_EQ(fromFile.endSeconds, fromText.endSeconds);
    EXPECT_EQ(fromFile.state.midi, fromText.state.midi);
    for (std::size_t f = 0; f < fromFile.frames.size(); ++f) {
      const auto& a = fromFile.frames[f].events;
      const auto& b = fromText.frames[f].events;
      ASSERT_EQ(a.size(), b.size()) << "frame " << f;
      // Events carry the line they came from, so a line counted twice or missed where two pieces
      // meet would show here even if the event itself was read correctly.
      for (std::size_t e = 0; e < a.size(); ++e)
        EXPECT_TRUE(a[e].kind == b[e].kind && a[e].x == b[e].x && a[e].line == b[e].line &&
                    a[e].name == b[e].name)
            << "frame " << f << " event " << e;
    }
  }
  Performance p;
  std::string error;
  EXPECT_FALSE(parsePerformance(longLine, p, error));
  EXPECT_EQ(error, "line 2: expected a line of at most 65536 bytes, found one longer");
  EXPECT_TRUE(parsePerformance(text, p, error)) << error;
  // A round of the loop above averages about 87 bytes, which makes some 30000 frames; the bound
  // confirms that the long text was really read through.
  EXPECT_GT(p.frames.size(), 20000u);
}

// Home and the configuration folder are passed in, so these cases do not depend on the environment
// or on the user running them.
TEST(RecordingsFolder, TheMusicFolderOfTheUsersDirectoriesElseMusicInHome) {
  struct Case {
    const char* dirs;  // nullptr: no file
    const char* expected;
  };
  // A path must start with $HOME/ or be absolute, and a slash at its end is dropped. If the key is
  // set twice the later line wins, so B is taken over A. Spaces before the key are allowed, but a
  // longer key such as XDG_MUSIC_DIRS does not count.
  const Case cases[] = {
      {nullptr, "/home/ann/Music/Vireplex"},
      {"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/ann/Musik/Vireplex"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  "
       "XDG_MUSIC_DIR=\"/srv/sound/\"\n",
       "/srv/sound/Vireplex"},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", "/home/ann/Music/Vireplex"},          // switched off
      {"XDG_MUSIC_DIR=\"relative/path\"\n", "/home/ann/Music/Vireplex"},  // not a form the file allows
      {"XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"\n", "/home/ann/B/Vireplex"},
      {"XDG_MUSIC_DIRS=\"$HOME/Other\"\n", "/home/ann/Music/Vireplex"},
  };
  for (const Case& c : cases) {
    test::TempDir config;
    if (c.dirs) config.write("user-dirs.dirs", c.dirs);
    EXPECT_EQ(recordingsFolder("/home/ann", config.path()), c.expected) << (c.dirs ? c.dirs : "no file");
  }
  // What is no such file names no folder, at once: a FIFO would hold R for ever, a device never ends.
  test::TempDir config;
  // Opening a FIFO to read normally blocks until someone opens it to write, and nobody does here,
  // so a failure would show as a test that hangs.
  ASSERT_EQ(::mkfifo(config.file("user-dirs.dirs").c_str(), 0600), 0);
  EXPECT_EQ(recordingsFolder("/home/ann", config.path()), "/home/ann/Music/Vireplex");
  test::TempDir zero;
  // Making a device node takes privileges, but a symbolic link to an existing one does not, so the
  // test can run as an ordinary user.
  ASSERT_EQ(::symlink("/dev/zero", zero.file("user-dirs.dirs").c_str()), 0);
  EXPECT_EQ(recordingsFolder("/home/ann", zero.path()), "/home/ann/Music/Vireplex");
}

// With HOME unset, recordings go where the presets do: under the password file's home.
TEST(RecordingsFolder, WithoutHomeItIsThePasswordFilesHomeAsForThePresets) {
  const char* savedHome = std::getenv("HOME");
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  // The values are copied because the pointers from getenv may no longer be good once the
  // environment is changed. After this the pointers serve just to tell a variable that was unset
  // from one that was empty.
  const std::string home = savedHome ? savedHome : "", config = savedConfig ? savedConfig : "";
  ::unsetenv("HOME");
  ::setenv("XDG_CONFIG_HOME", "/nonexistent-config", 1);
  // The folder is worked out while HOME is unset, and the environment is put back before anything
  // is asserted, so a failure here cannot leave later tests with a changed environment.
  const std::string folder = recordingsFolder();
  if (savedHome) ::setenv("HOME", home.c_str(), 1);
  if (savedConfig)
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  // getpwuid returns null when the user has no entry in the password database, as can happen in a
  // container, so this is asserted before the entry is used.
  const struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // The configuration folder set above is not expected to exist, so no user-dirs.dirs is found and
  // the folder falls back to Music under the home directory.
  EXPECT_EQ(folder, std::string(entry->pw_dir) + "/Music/Vireplex");
}

}  // namespace
