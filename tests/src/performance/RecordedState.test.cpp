// Every field a performance records is read, written, taken from the instrument and put back: a row
// of the table that leaves out any of the four loses that field from recordings, sessions or renders.
#include "src/performance/RecordedState.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/sound/SoundSystem.h"
#include "src/app/ofApp.h"
#include "support/RecordingMidiBackend.h"
#include "tests/src/OfflineApp.h"

namespace {

// For every line a state may hold, a line unlike both a new state's and a new instrument's, and
// whether it comes back from the instrument as soon as it is applied.
struct Sample {
  Sample(std::string l, bool through = true, std::string before = "")
      : line(std::move(l)), throughTheInstrument(through), context(std::move(before)) {}
  std::string line;
  bool throughTheInstrument;
  std::string context;  // lines before it that it needs (a sound's lines go with the matched colour)
};

const std::map<std::string, Sample> kSamples = {
    {"start", {"start 12.5"}},
    {"loading", {"loading on"}},
    {"octaves", {"octaves 1 0 1 0 0 0 0 1"}},
    {"preset", {"preset 2 1 0 1 0 1 0 1 0"}},
    {"painting", {"painting /pictures/a painting.png", false}},
    {"soundsfolder", {"soundsfolder /sounds/my sounds", false}},
    {"mode", {"mode grid"}},
    {"audio", {"audio off"}},
    {"midi", {"midi on"}},
    {"saturation", {"saturation on"}},
    {"pan", {"pan on"}},
    {"drag", {"drag on"}},
    {"size", {"size 26"}},
    {"dragamount", {"dragamount 0.5"}},
    {"speed", {"speed 0.25"}},
    {"grid", {"grid 3 5"}},
    {"sweep", {"sweep 0.25 0.5"}},
    {"bounce", {"bounce on 10 20 1.5 -2.5 3 4"}},
    {"scan", {"scan 100 200 101 201 202"}},
    {"colour", {"colour 0.25 0.5 0.75"}},
    {"note", {"note 60 62 on"}},
    {"trigger", {"trigger 0.25 0.5"}},
    {"gridfade", {"gridfade 2.5 on"}},
    {"bend", {"bend 9000"}},
    {"controller", {"controller 7 100"}},
    {"held", {"held 60 100"}},
    {"matched", {"matched 5 3"}},
    // A sound plays again only once its bank is decoded (ofApp::resumeSounds).
    {"playing", {"playing 3 0.5 -0.25 1.5", false, "matched 5 3\n"}},
    {"crossfade", {"crossfade 2.5 1 0.5 0.25 4 5", true, "matched 5 3\n"}},
    // Shown by a render's video reader; a live instrument has no video to put it in.
    {"videoframe", {"videoframe 1500000000", false, ""}},
    {"camera", {"camera Front Camera", false, ""}},
};

std::set<std::string> linesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

using RecordedStateTest = test::OfflineAppTest;

TEST_F(RecordedStateTest, EveryRowReadsWritesTakesAndPutsBackItsField) {
  std::set<std::string> keywords;
  for (const RecordedField& field : recordedFields()) {
    ASSERT_TRUE(field.read && field.write && field.capture) << field.keywords[0];
    // Only the player's own files and camera are put back before the state, by the session or the render.
    const bool appliedBefore = field.keywords[0] == "painting" || field.keywords[0] == "soundsfolder" ||
                               field.keywords[0] == "camera";
    EXPECT_EQ(field.apply == nullptr, appliedBefore) << field.keywords[0];
    for (const std::string& k : field.keywords) {
      EXPECT_TRUE(keywords.insert(k).second) << k << " is read by two rows";
      EXPECT_EQ(recordedFieldFor(k), &field) << k;
    }
  }
  for (const auto& [keyword, sample] : kSamples)
    EXPECT_TRUE(keywords.count(keyword)) << keyword << " has a sample but no row";

  // Each sample on its own is read and written back; put on top of a new instrument's state, it is
  // taken back from the instrument it was applied to.
  ofApp app;
  app.midiOut.setBackend(std::make_unique<test::RecordingMidiBackend>());
  app.setup();
  const std::string fresh = performanceStateText(app.performanceState());
  for (const RecordedField& field : recordedFields()) {
    for (const std::string& keyword : field.keywords) {
      SCOPED_TRACE(keyword);
      const auto sample = kSamples.find(keyword);
      ASSERT_NE(sample, kSamples.end()) << "no sample line for " << keyword;
      const std::string lines = sample->second.context + sample->second.line + "\n";
      Performance read;
      std::string error;
      ASSERT_TRUE(parsePerformance("vireplex performance 1\n" + lines, read, error)) << error;
      const std::string written = performanceStateText(read.state);
      EXPECT_TRUE(linesOf(written).count(sample->second.line)) << "not written back:\n" << written;
      if (!sample->second.throughTheInstrument || !field.apply) continue;

      ASSERT_TRUE(parsePerformance(fresh + lines, read, error)) << error;
      app.applyPerformanceState(read.state);
      const std::string captured = performanceStateText(app.performanceState());
      EXPECT_TRUE(linesOf(captured).count(sample->second.line)) << "not taken back from the instrument:\n"
                                                                << captured;
    }
  }
}

}  // namespace
