/*
 * Checks that a PlatformScope gives its block fresh platform state and restores the previous state
 * when it ends. A table of state pieces, each with a way to change it and a way to detect the
 * change, is run through nested and then consecutive scopes. The sound tests go further into
 * teardown, using a journal and a recording backend to show what is released, in which order, and
 * that players outliving their scope do no harm.
 */
#include "platform/core/Platform.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Events.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/files/DataPath.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Graphics.h"
#include "platform/window/System.h"
#include "platform/window/TrueTypeFont.h"
#include "platform/window/Window.h"
#include "support/RecordingSoundBackend.h"
#include "support/SoundFixtures.h"
#include "support/TempDir.h"

namespace {

using platform::PlatformScope;

// One piece of the platform's state: a change a test might make, and whether it is in force.
struct Piece {
  const char* name;
  std::function<void()> change;
  std::function<bool()> changed;
};

// Every probe reads the platform through its public calls, so the same entry can be asked before,
// inside and after a scope.
std::vector<Piece> pieces() {
  // Static, so the captureless lambdas can use them after this function returns; the clock in
  // particular is installed by address and must outlive the scope it is set in.
  static int heard = 0;
  static int logged = 0;
  static platform::ManualClock stopped;
  return {
      {"update listener",
       [] {
         heard = 0;
         platform::events().update.add([](platform::NoArgs&) { ++heard; }, platform::kPriorityApp);
       },
       [] {
         // Counting restarts here, so the answer depends only on whether the listener is
         // registered now, not on earlier notifications.
         heard = 0;
         platform::NoArgs none;
         platform::events().update.notify(none);
         return heard > 0;
       }},
      {"held key", [] { platform::input::keyPressed('q'); },
       [] { return platform::input::isKeyPressed('q'); }},
      {"held button", [] { platform::input::mousePressed(5, 6, 0); },
       [] { return platform::input::anyButtonPressed(); }},
      {"log sink",
       [] {
         platform::setLogSink([](platform::LogLevel, const std::string&, const std::string&) { ++logged; });
       },
       [] {
         // The counter is never reset, so the probe logs one line and looks for a rise; a sink
         // that is no longer installed leaves it still.
         const int before = logged;
         platform::logNotice("Platform test", "where does this line go?");
         return logged > before;
       }},
      {"clock",
       [] {
         stopped.setSeconds(12345.0);
         platform::setClock(&stopped);
       },
       [] { return &platform::clock() == &stopped; }},
      {"data folder", [] { platform::setDataPathRoot("/nowhere/data/"); },
       [] { return platform::dataPathRoot() == "/nowhere/data/"; }},
      {"drawing colour", [] { platform::setColor(1, 2, 3); },
       [] { return platform::currentColour() == platform::Colour(1, 2, 3); }},
      {"background", [] { platform::setBackgroundColour(platform::Colour(9, 8, 7)); },
       [] { return platform::backgroundColour() == platform::Colour(9, 8, 7); }},
      {"font resolution", [] { platform::TrueTypeFont::setGlobalDpi(300); },
       [] { return platform::TrueTypeFont::globalDpi() == 300; }},
      {"hidden cursor", [] { platform::hideCursor(); }, [] { return platform::cursorHidden(); }},
      {"sound system", [] { platform::SoundSystem::instance(); },
       [] { return platform::SoundSystem::existing() != nullptr; }},
  };
}

TEST(Platform, AScopeStartsFreshAndPutsBackWhatItFound) {
  for (const Piece& piece : pieces()) {
    SCOPED_TRACE(piece.name);
    // A new outer scope for each piece keeps one piece's change from reaching the next turn of the
    // loop.
    PlatformScope outer;
    ASSERT_FALSE(piece.changed()) << "a fresh owner starts with it unchanged";
    piece.change();
    ASSERT_TRUE(piece.changed());
    {
      PlatformScope inner;
      EXPECT_FALSE(piece.changed()) << "the inner scope saw the outer one's state";
      // Changing the piece again inside makes the inner scope's end do real work: it has to undo
      // this change and still leave the outer one in force.
      piece.change();
    }
    EXPECT_TRUE(piece.changed()) << "the outer scope's state did not come back";
  }
}

// The scopes follow one another instead of nesting, so no outer change can come back and a
// positive probe could only be left over from the first scope.
TEST(Platform, NothingMadeInOneScopeReachesTheNext) {
  for (const Piece& piece : pieces()) {
    SCOPED_TRACE(piece.name);
    {
      PlatformScope first;
      piece.change();
    }
    PlatformScope second;
    EXPECT_FALSE(piece.changed());
  }
}

// A mixer that writes down what it frees and when it closes, and says so in the log on closing.
class JournalledBackend : public test::RecordingSoundBackend {
 public:
  // The journal is held by reference and written to even by the destructor, so it must outlive the
  // backend.
  explicit JournalledBackend(std::vector<std::string>& journal) : journal_(journal) {}
  ~JournalledBackend() override { journal_.push_back("mixer freed"); }
  void close() override {
    RecordingSoundBackend::close();
    // Logged before the journal entry, so a sink still installed at this point puts its line ahead
    // of "mixer closed"; were the sink removed first, that line would be missing.
    platform::logNotice("mixer", "closed");
    journal_.push_back("mixer closed");
  }
  void destroyBuffer(BufferId buffer) override {
    RecordingSoundBackend::destroyBuffer(buffer);
    journal_.push_back("buffer freed");
  }

 private:
  std::vector<std::string>& journal_;
};

class PlatformSound : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without its tone file.
  void SetUp() override { ASSERT_TRUE(test::writeSineFile(tone_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.1)); }

  // Looping keeps the short tone from ending by itself, so a player found stopped was stopped by
  // the teardown.
  static void playLooped(platform::SoundPlayer& player, const std::string& path) {
    player.load(path);
    player.setLoop(true);
    player.play();
  }

  test::TempDir dir_;
  // Must stay below dir_, since members are initialised in declaration order and this path comes
  // from the directory.
  const std::string tone_ = dir_.file("tone.wav");
};

TEST_F(PlatformSound, TheSoundSystemGoesFirstAndIsFreedWhileTheLogStillListens) {
  // May be null; the test asks only that the same pointer is back afterwards.
  platform::SoundSystem* const before = platform::SoundSystem::existing();
  std::vector<std::string> journal;
  {
    platform::SoundPlayer kept;  // outlives the owner, as a player of a leaked object would
    {
      PlatformScope scope;
      platform::setLogSink([&](platform::LogLevel, const std::string& module, const std::string& message) {
        journal.push_back("log " + module + ": " + message);
      });
      platform::SoundSystem::instance().setBackend(std::make_unique<JournalledBackend>(journal));
      playLooped(kept, tone_);
      // Destroyed before the scope, being declared after it, while the other player outlives it:
      // the teardown meets a sound that has lost one of its two players.
      platform::SoundPlayer playing;
      playLooped(playing, tone_);
      ASSERT_TRUE(kept.isPlaying());
      ASSERT_TRUE(playing.isPlaying());
      // Drops whatever setup recorded, leaving only the teardown to compare.
      journal.clear();
    }
    // Both players shared one sound, which the device let go with the system.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"buffer freed", "log mixer: closed", "mixer closed", "mixer freed"}));
    EXPECT_EQ(platform::SoundSystem::existing(), before) << "the system from before the scope is not back";
    EXPECT_FALSE(kept.isPlaying());
    kept.play();  // a player whose system is gone stays silent
    EXPECT_FALSE(kept.isPlaying());
  }
  // Still the four teardown entries: destroying the leftover player must not free the buffer a
  // second time.
  EXPECT_EQ(journal.size(), 4u) << "the sound let go after its system reached into something";
}

TEST_F(PlatformSound, ASoundThatOutlivesItsScopeLeavesTheNextSystemAlone) {
  PlatformScope outer;
  test::ScopedRecordingSound outerSound;
  platform::SoundPlayer outerPlayer;
  playLooped(outerPlayer, tone_);
  ASSERT_TRUE(outerPlayer.isPlaying());
  // The size of one decoded tone, used as the expected total for the inner system and again for
  // the outer one at the end.
  const std::size_t held = platform::SoundSystem::instance().decodedBytesHeld();
  ASSERT_GT(held, 0u);
  // Forgets the events from starting the outer player, so anything recorded later would come from
  // the survivor.
  outerSound.backend().clearEvents();
  {
    // Declared outside the inner scope so that its destructor runs once the outer system is
    // current again, when a stop or release could land on the wrong system.
    platform::SoundPlayer survivor;
    {
      PlatformScope inner;
      test::ScopedRecordingSound innerSound;
      playLooped(survivor, tone_);
      ASSERT_TRUE(survivor.isPlaying());
      EXPECT_EQ(platform::SoundSystem::instance().decodedBytesHeld(), held)
          << "the inner system starts empty";
    }
  }  // the survivor and its sound go while the outer system is current
  EXPECT_TRUE(outerSound.backend().events().empty()) << "a stop reached the outer system's voices";
  // The one buffer left belongs to the outer player; the byte count below must match its earlier
  // value for the same reason.
  EXPECT_EQ(outerSound.backend().liveBuffers(), 1u);
  EXPECT_EQ(platform::SoundSystem::instance().decodedBytesHeld(), held);
  EXPECT_TRUE(outerPlayer.isPlaying());
}

}  // namespace
