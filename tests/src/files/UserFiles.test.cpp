// Where the program keeps its files, built and installed: the data folder it reads and the presets
// file of its user.
#include "src/files/UserFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/files/DataPath.h"
#include "platform/files/XmlSettings.h"
#include "src/app/ofApp.h"
#include "src/panel/PresetsFile.h"
#include "support/TempDir.h"
#include "tests/src/AppSound.h"

namespace {

namespace fs = boost::filesystem;
using platform::LogCapture;

constexpr int kCount = 8;

// Tests that call parsePresets start from allAt(7), a value no expected table holds, so a cell the
// parser leaves untouched shows up as a difference.
PresetTable allAt(int value) {
  return PresetTable(kCount, std::vector<int>(kCount, value));
}

// The expected text comes from writePresets and not from a literal, so a change of the saved
// format needs no edit here; the shipped presets.xml would then have to change with it.
std::string presetsText(const PresetTable& table) {
  platform::XmlSettings xml;
  writePresets(xml, table, kCount);
  return xml.toString();
}

// symlink_status looks at the path itself without following a link, so a dangling link left behind
// counts as existing too.
bool exists(const std::string& path) {
  return fs::exists(fs::symlink_status(path));
}

TEST(UserFiles, TheFoldersBesideTheProgramDecideWhereTheDataAndThePresetsAre) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // made beside bin/
    bool configFolder;
    DataLayout layout;
  };
  const Case cases[] = {
      {"built", {"Resources"}, true, DataLayout::BuildTree},
      {"installed", {"share/vireplex"}, true, DataLayout::Installed},
      {"installed, no home folder", {"share/vireplex"}, false, DataLayout::Installed},
      {"both: the build wins", {"Resources", "share/vireplex"}, true, DataLayout::BuildTree},
      {"neither: reported where a build looks", {}, true, DataLayout::BuildTree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    fs::create_directories(root.file("bin"));
    for (const std::string& folder : c.folders) fs::create_directories(root.file(folder));
    // Passed with a trailing slash here and without one in the InstalledLayout fixture, so both
    // spellings have to work.
    const std::string bin = root.file("bin") + "/";
    const std::string config = c.configFolder ? root.file("config/vireplex/") : "";

    const FileLocations found = findFileLocations(bin, config);
    EXPECT_EQ(found.layout, c.layout);
    if (c.layout == DataLayout::BuildTree) {
      EXPECT_EQ(found.dataFolder, "../Resources/");
      EXPECT_EQ(found.presetsFile, "presets.xml");  // in the data folder, as always
      EXPECT_EQ(found.presetsSeed, "");
    } else {
      EXPECT_EQ(found.dataFolder, "../share/vireplex/");
      EXPECT_EQ(found.presetsFile, c.configFolder ? config + "presets.xml" : "");
      // The comparison is on text, so the seed has to come back as a path without "bin/.." in it,
      // unlike the data folder, which stays relative.
      EXPECT_EQ(found.presetsSeed, root.file("share/vireplex/presets.xml"));
    }
  }
}

// An installed layout in a temporary folder: the shipped data folder and a user's configuration folder.
class InstalledLayout : public testing::Test {
 protected:
  // The folders must be there before findFileLocations runs, because it picks the layout from what
  // it finds on disk. The user's configuration folder is left unmade, so that seeding has to
  // create it.
  void SetUp() override {
    fs::create_directories(root_.file("bin"));
    fs::create_directories(root_.file("share/vireplex"));
    root_.write("share/vireplex/presets.xml", seed_);
    files_ = findFileLocations(root_.file("bin"), root_.file("home/.config/vireplex/"));
    ASSERT_EQ(files_.layout, DataLayout::Installed);
  }
  std::string user() const { return root_.file("home/.config/vireplex/presets.xml"); }

  test::TempDir root_;
  const std::string seed_ = presetsText(allAt(0));
  FileLocations files_;
};

TEST_F(InstalledLayout, TheFirstStartCopiesTheShippedPresetsAndLaterStartsKeepTheUsersOwn) {
  {
    // The braces end this capture before the next one is made, so the second start is judged on
    // its own lines.
    LogCapture log;
    EXPECT_TRUE(seedUserPresets(files_));
    EXPECT_TRUE(log.errors().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("\"" + user() + "\""), std::string::npos) << log.lines()[0];
  }
  EXPECT_EQ(root_.read("home/.config/vireplex/presets.xml"), seed_);
  struct stat info {};
  ASSERT_EQ(::stat(root_.file("home/.config/vireplex").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);  // the user's own, as configuration folders are
  EXPECT_EQ(fs::directory_iterator(root_.file("home/.config/vireplex"))->path().filename(), "presets.xml")
      << "nothing else is left there";

  const std::string mine = presetsText(allAt(1));
  root_.write("home/.config/vireplex/presets.xml", mine);
  LogCapture log;
  // False here means that nothing was copied, not that something failed: the log stays empty. The
  // user's table of ones differs from the shipped zeros, so an overwrite would show in the text.
  EXPECT_FALSE(seedUserPresets(files_));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(root_.read("home/.config/vireplex/presets.xml"), mine);

  // Adding Resources turns the same root into a build tree, which wins over share/vireplex. A
  // build has no seed, so nothing is copied and the configuration folder is not made.
  fs::create_directories(root_.file("Resources"));
  const FileLocations built = findFileLocations(root_.file("bin"), root_.file("elsewhere/"));
  EXPECT_FALSE(seedUserPresets(built));
  EXPECT_FALSE(exists(root_.file("elsewhere")));
}

TEST_F(InstalledLayout, ACopyThatCannotBeMadeIsNamedAndLeavesNoFile) {
  struct Case {
    const char* what;
    std::string blocker;  // a file made in the way
    bool removeSeed;
    std::string named;  // in the one error
  };
  const Case cases[] = {
      {"no shipped presets", "", true, root_.file("share/vireplex/presets.xml")},
      {"a file where the folder goes", "home/.config", false, root_.file("home/.config")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // files_ was worked out in SetUp while the file was there, so it still names the seed that is
    // now gone.
    if (c.removeSeed) fs::remove(root_.file("share/vireplex/presets.xml"));
    if (!c.blocker.empty()) {
      fs::remove_all(root_.file("home"));
      fs::create_directories(root_.file("home"));
      // A plain file at home/.config means that no vireplex folder can be made beneath it.
      root_.write(c.blocker, "in the way");
    }
    LogCapture log;
    EXPECT_FALSE(seedUserPresets(files_));
    ASSERT_EQ(log.errors().size(), 1u) << testing::PrintToString(log.lines());
    EXPECT_NE(log.errors()[0].find(c.named), std::string::npos) << log.errors()[0];
    EXPECT_FALSE(exists(user()));
    // Puts the seed back, so the next case fails for its blocker alone.
    root_.write("share/vireplex/presets.xml", seed_);
  }
}

// Through the application's own load at start-up and save at exit.
TEST_F(InstalledLayout, TheApplicationReadsAndSavesTheUsersFileAndNeverTheShippedOne) {
  PresetTable mine = allAt(0);
  // One mixed row sets this table apart from the zeros in the application and in the seed, so a
  // match after XMLload shows that the user's file was read.
  mine[3] = {0, 1, 0, 1, 0, 0, 0, 1};
  {
    platform::PlatformScope scope;
    // The data folder is the shipped one, so a save to a bare presets.xml would land on the
    // shipped file and be caught by the comparison after the block.
    platform::setDataPathRoot(root_.file("share/vireplex"));
    LogCapture quiet;
    test::CoutCapture out;
    ASSERT_TRUE(seedUserPresets(files_));
    root_.write("home/.config/vireplex/presets.xml", presetsText(mine));

    ofApp app;
    app.files = files_;
    app.presetTable = allAt(0);  // as setup fills it
    app.XMLload();
    EXPECT_EQ(app.presetTable, mine);
    // Changed after loading, so the saved file has to hold the table in memory and not a copy of
    // what was read.
    app.presetTable[5][2] = 1;
    // Removed by hand while the program ran: the folder is made again for the save.
    fs::remove_all(root_.file("home/.config"));
    app.XMLsave();
    EXPECT_NE(out.take().find("presets.xml saved"), std::string::npos);
    EXPECT_TRUE(quiet.errors().empty()) << testing::PrintToString(quiet.lines());

    PresetTable back = allAt(7);
    ASSERT_TRUE(parsePresets(root_.read("home/.config/vireplex/presets.xml"), back, kCount));
    mine[5][2] = 1;
    EXPECT_EQ(back, mine);
  }
  EXPECT_EQ(root_.read("share/vireplex/presets.xml"), seed_);
  EXPECT_EQ(root_.entries(), (std::vector<std::string>{"bin", "home", "share"}));
}

TEST_F(InstalledLayout, WithoutAHomeFolderTheShippedPresetsAreReadAndNothingIsSaved) {
  root_.write("share/vireplex/presets.xml", presetsText(allAt(1)));
  const FileLocations homeless = findFileLocations(root_.file("bin"), "");
  LogCapture log;
  test::CoutCapture out;
  EXPECT_FALSE(seedUserPresets(homeless));
  ofApp app;
  app.files = homeless;
  app.presetTable = allAt(0);
  app.XMLload();
  EXPECT_EQ(app.presetTable, allAt(1));
  app.XMLsave();
  EXPECT_EQ(out.take(), "presets.xml loaded\n");
  // The capture covers seeding, loading and saving, so a single error, the one about the save,
  // also shows that the first two raised none.
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find("not saved"), std::string::npos) << log.errors()[0];
  EXPECT_EQ(root_.read("share/vireplex/presets.xml"), presetsText(allAt(1)));
}

// The presets.xml an installation ships (and a first build writes into its data folder) is byte for
// byte what the program itself saves for the same presets (preset 0 with two banks on, the others
// off), so a first start and exit leave the user's copy as it was.
TEST(UserFiles, TheShippedPresetsAreWhatTheProgramSavesAndPresetZeroSounds) {
  PresetTable first = allAt(0);
  first[0][3] = first[0][4] = 1;
  // Binary mode keeps the line endings as they are stored, which the byte comparison needs.
  std::ifstream in(VIREPLEX_DESKTOP_DIR "/presets.xml", std::ios::binary);
  // The parentheses round the first argument stop this from being read as a function declaration.
  const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(shipped, presetsText(first));
  PresetTable read = allAt(7);
  EXPECT_TRUE(parsePresets(shipped, read, kCount));
  EXPECT_EQ(read, first);
}

}  // namespace
