// What went wrong, where the player can see it: each line for six seconds once the instrument shows,
// newest on top, two at most and the rest waiting their turn, as the player reads it, and kept whole
// in a log file of bounded size.
#include "src/app/StatusLine.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

// A file that can't be opened gives an empty string rather than an error, so a log that was never
// written shows up as a failed search in the calling test.
std::string readAll(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Times are passed in as plain seconds, so this test needs no clock. A line's six seconds run from
// when it comes on screen, not from when it was taken, and the end is exclusive.
TEST(StatusLine, EachLineShowsSixSecondsOnScreenAndTheRestWaitTheirTurn) {
  StatusLine status;
  status.appeared(0.0);
  EXPECT_EQ(status.showing(0.0), Lines{});
  status.take("first", 10.0);
  status.take("second", 12.0);
  EXPECT_EQ(status.showing(12.5), (Lines{"second", "first"}));
  status.take("third", 13.0);  // waits: two are on screen
  EXPECT_EQ(status.showing(13.0), (Lines{"second", "first"}));
  // The first line came on at 10 and is gone at exactly 16. The third was taken at 13 but gets its
  // place only now, so it runs until 22, while the second, on since 12, ends at 18.
  EXPECT_EQ(status.showing(16.0), (Lines{"third", "second"})) << "first went at 16, third came on";
  EXPECT_EQ(status.showing(18.0), (Lines{"third"}));
  EXPECT_EQ(status.showing(21.99), (Lines{"third"}));
  EXPECT_EQ(status.showing(22.0), Lines{});

  // A burst is never pushed off unseen: every line gets its turn.
  for (int i = 0; i < 7; ++i) status.take("burst " + std::to_string(i), 30.0);
  Lines seen;
  // Seven lines, two at a time for six seconds, come on at 30, 36, 42 and 48, and the last leaves
  // at 54. The loop runs past that, and its half-second steps are too short to miss a line.
  for (double t = 30.0; t < 60.0; t += 0.5) {
    for (const std::string& line : status.showing(t))
      if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(line);
  }
  EXPECT_EQ(seen.size(), 7u);
}

// Lines raised over the splash start their time when the instrument appears.
TEST(StatusLine, LinesRaisedBeforeTheInstrumentAppearsShowSixSecondsFromThen) {
  StatusLine status;
  status.take("no sound device: running silently", 0.5);
  status.take("presets.xml file did not load!", 0.6);
  status.take("a third", 0.7);
  // More than nine seconds after being raised, both lines are still up, because their six seconds
  // have not begun. The third waits even though it is the newest, since a line on screen is not
  // displaced.
  EXPECT_EQ(status.showing(9.9),
            (Lines{"presets.xml file did not load!", "no sound device: running silently"}));
  status.appeared(10.0);
  EXPECT_EQ(status.showing(15.9).size(), 2u);
  // Both earlier lines started at 10 and so end together at 16. The third then comes on alone and
  // has its own six seconds, until 22.
  EXPECT_EQ(status.showing(16.0), Lines{"a third"});
  EXPECT_EQ(status.showing(22.0), Lines{});
}

TEST(StatusLine, TakesTheWarningsAndErrorsLoggedWhileItWatchesAndKeepsEveryLineInItsLog) {
  platform::ManualClock clock;
  platform::PlatformScope scope;  // ends before the clock it was given
  platform::setClock(&clock);
  platform::LogCapture console;  // what the terminal gets goes on as before
  test::TempDir dir;
  // The test does not create the state/vireplex folders itself, so reading the log back also
  // checks that a nested location works.
  const std::string file = dir.file("state/vireplex/vireplex.log");
  clock.setSeconds(4.0);
  {
    StatusLine status;
    // Logged before watchLog(), so it reaches the console but neither the screen nor the log file.
    platform::logWarning("ofApp", "before watching");
    status.watchLog();
    status.keepLog(file);
    platform::logNotice("ofApp", "a notice");
    platform::logWarning("SoundSystem", "no sound device: running silently");
    // With an empty message the first argument is the whole text, so the line has no colon after
    // it, on screen or in the file.
    platform::logError("presets.xml file did not load!", "");
    // Handed straight to the status line, so it bypasses the console. The file gets it as "done:",
    // while showing() still lists just the two problems.
    status.take("session saved: a.performance in ~/Music/Vireplex", 4.0, StatusLine::Kind::Confirmation);
    EXPECT_EQ(status.showing(4.0),
              (Lines{"presets.xml file did not load!", "no sound device: running silently"}));
    status.stopWatching();
    platform::logError("ofApp", "after watching");
  }
  // The five are the two around the watching, the notice, the warning and the error.
  EXPECT_EQ(console.lines().size(), 5u);
  const std::string log = readAll(file);
  for (const char* line :
       {"notice: ofApp: a notice\n", "warning: SoundSystem: no sound device: running silently\n",
        "error: presets.xml file did not load!\n",
        "done: session saved: a.performance in ~/Music/Vireplex\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " is not in\n" << log;
  // One search covers both outer messages, "before watching" and "after watching", as no other
  // line contains that word.
  EXPECT_EQ(log.find("watching"), std::string::npos) << log;
}

// A port lost and back: both said on screen, each logged once as it came, the return as a notice.
TEST(StatusLine, ShowsWhatCameBackBesideItsLossAndLogsEachOnce) {
  platform::ManualClock clock;
  platform::PlatformScope scope;
  platform::setClock(&clock);
  platform::LogCapture console;
  test::TempDir dir;
  const std::string file = dir.file("vireplex.log");
  {
    StatusLine status;
    status.watchLog();
    status.keepLog(file);
    status.appeared(0.0);
    platform::logWarning("MidiOut", "MIDI port \"Out\" lost: the JACK server has shut down");
    platform::logRecovered("MidiOut", "MIDI port \"Out\" opened again");
    EXPECT_EQ(status.showing(1.0), (Lines{"MIDI port \"Out\" opened again",
                                          "MIDI port \"Out\" lost: the JACK server has shut down"}));
    status.stopWatching();
  }
  EXPECT_EQ(console.lines().size(), 2u);
  const std::string log = readAll(file);
  EXPECT_NE(log.find("warning: MidiOut: MIDI port \"Out\" lost"), std::string::npos) << log;
  const std::string back = "notice: MidiOut: MIDI port \"Out\" opened again\n";
  const std::size_t at = log.find(back);
  EXPECT_NE(at, std::string::npos) << log;
  // The search resumes just past the first match and uses only the end of the text, so a second
  // copy under another level or module name is caught too.
  EXPECT_EQ(log.find("opened again", at + back.size()), std::string::npos) << "logged twice:\n" << log;
}

TEST(StatusLine, TheLogFileStaysWithinItsBound) {
  platform::PlatformScope scope;
  test::TempDir dir;
  const std::string file = dir.file("vireplex.log");
  {
    // Keeps the 400 long warnings off the terminal.
    platform::LogCapture quiet;
    StatusLine status;
    status.watchLog();
    status.keepLog(file);
    const std::string reason(2000, 'x');
    for (int i = 0; i < 400; ++i) platform::logWarning("SoundSystem", reason);  // 3 times the bound
  }
  namespace fs = boost::filesystem;
  // The allowance is for one line running past the bound: 2000 characters of reason plus the
  // level, the module name and the line end.
  EXPECT_LE(static_cast<long>(fs::file_size(file)), StatusLine::kLogLargestBytes + 2100);
  // Must stop the test if it fails, because file_size() throws for a file that does not exist.
  ASSERT_TRUE(fs::exists(file + ".old"));
  EXPECT_LE(static_cast<long>(fs::file_size(file + ".old")), StatusLine::kLogLargestBytes + 2100);
}

TEST(StatusLine, APlayerReadsWhatHappenedAndTheFilesBaseNameWithNoFunctionName) {
  struct Case {
    const char* logged;
    const char* read;
  };
  // A leading function name goes, and a quoted path shrinks to its base name without quotes. A
  // quoted name that is no path, such as the port's, keeps its quotes.
  const Case cases[] = {
      {"loadSound(): could not load \"/home/ana/sounds/5.wav\": Format not recognised",
       "a sound could not be loaded: 5.wav: Format not recognised"},
      {"loadSound(): \"/data/audio/9.wav\" refused: its decoded sound would pass the 1 GiB held for all "
       "sounds",
       "a sound was refused: 9.wav: its decoded sound would pass the 1 GiB held for all sounds"},
      {"could not load image \"/home/ana/pictures/truncated.jpg\": not a picture",
       "a picture could not be loaded: truncated.jpg: not a picture"},
      {"no sound device: running silently", "no sound device: running silently"},
      {"couldn't open virtual port \"Vireplex MIDI Out\": MidiOutAlsa::initialize: error creating ALSA "
       "sequencer client object; no JACK server \"none\" is running",
       "couldn't open virtual port \"Vireplex MIDI Out\": error creating ALSA sequencer client object; no "
       "JACK server \"none\" is running"},
      {"did not load: \"/x/Resources/controllers.xml\" is not XML",
       "did not load: controllers.xml is not XML"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLine::forPlayer(c.logged), c.read);

  EXPECT_EQ(StatusLine::logFileLocation("/x/state", "/home/ana"), "/x/state/vireplex/vireplex.log");
  // A state folder that is not an absolute path counts as unset, so the location falls back to the
  // one under home.
  EXPECT_EQ(StatusLine::logFileLocation("relative", "/home/ana"),
            "/home/ana/.local/state/vireplex/vireplex.log");
  EXPECT_EQ(StatusLine::logFileLocation(nullptr, "/home/ana"),
            "/home/ana/.local/state/vireplex/vireplex.log");
  // With neither folder known there is no place for a log, and the result is an empty path.
  EXPECT_EQ(StatusLine::logFileLocation(nullptr, ""), "");
}

}  // namespace
