// The tests' own guard over the build's data folder: every test program runs beside a copy of it,
// and the record taken before a test run and checked after it notices any write to the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "platform/files/DataPath.h"
#include "support/ChildProcess.h"
#include "support/DataFolderCopy.h"
#include "support/TempDir.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

TEST(DataFolder, TheTestsFindACopyBesideTheirProgramAndTheBuildsFolderNowhere) {
  const std::string copy = test::dataFolderCopy();
  ASSERT_FALSE(copy.empty());
  const fs::path programFolder = fs::path(platform::executableFolder()).parent_path();
  EXPECT_EQ(copy, programFolder.parent_path().string() + "/Resources/");
  EXPECT_EQ(platform::dataPathRoot(), copy);
  EXPECT_NE(fs::canonical(copy), fs::canonical(VIREPLEX_RESOURCES_DIR));

  // Every file of the build's folder, as a copy of its own; presets.xml and the stamp stay behind.
  std::size_t files = 0;
  for (fs::recursive_directory_iterator it(VIREPLEX_RESOURCES_DIR), end; it != end; ++it) {
    const std::string name = fs::relative(it->path(), VIREPLEX_RESOURCES_DIR).string();
    if (name == "presets.xml" || name == ".stamp" || !fs::is_regular_file(it->path())) continue;
    SCOPED_TRACE(name);
    const fs::path copied = fs::path(copy) / name;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copied)));
    EXPECT_FALSE(fs::equivalent(copied, it->path()));
    EXPECT_EQ(fs::file_size(copied), fs::file_size(it->path()));
    ++files;
  }
  EXPECT_GT(files, 112u);  // the sound bank and the images
  EXPECT_FALSE(fs::exists(copy + "presets.xml"));
  EXPECT_FALSE(fs::exists(copy + ".stamp"));
}

// Records a folder, changes it and checks it as the test run does.
class DataFolderRecord : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.file("data/audio"));
    folder_.write("data/a.png", "image bytes");
    folder_.write("data/audio/1.wav", "sound bytes");
  }

  test::RunResult tool(const std::string& command) {
    return test::runProgram({std::string(VIREPLEX_BINARY_DIR) + "/vireplex-data-manifest", command,
                             folder_.file("data"), folder_.file("record")},
                            60s);
  }

  // Waits until a file written now gets a later time than any in the record: the file system's clock
  // moves in steps of a millisecond or more, so a change made at once could carry a recorded time.
  void waitForTheClockToPassTheRecord() {
    struct timespec latest {};
    for (fs::recursive_directory_iterator it(folder_.file("data")), end; it != end; ++it) {
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      if (later(st.st_ctim, latest)) latest = st.st_ctim;
    }
    EXPECT_TRUE(test::waitFor(
        [&] {
          folder_.write("probe", "");
          struct stat st {};
          return ::stat(folder_.file("probe").c_str(), &st) == 0 && later(st.st_ctim, latest);
        },
        30s));
  }
  static bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
  }

  // Sets a file's modification time back to what it was, as a careless test might.
  static void setTimes(const std::string& path, const struct stat& was) {
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  test::TempDir folder_;
};

TEST_F(DataFolderRecord, AnyWriteIsNoticedEvenWhenSizesAndTimesArePutBack) {
  struct Case {
    const char* name;
    const char* path;  // the entry the check must name
    std::function<void(const test::TempDir&)> change;
  };
  const Case cases[] = {
      {"nothing changed, every file read", nullptr,
       [](const test::TempDir& d) {
         d.read("data/a.png");
         d.read("data/audio/1.wav");
       }},
      {"a file added", "presets.xml",
       [](const test::TempDir& d) { d.write("data/presets.xml", "<presets/>"); }},
      {"a file removed", "audio/1.wav",
       [](const test::TempDir& d) { fs::remove(d.file("data/audio/1.wav")); }},
      {"a file made and removed again", ".",
       [](const test::TempDir& d) {
         d.write("data/.presets.xml.tmp", "x");
         fs::remove(d.file("data/.presets.xml.tmp"));
       }},
      {"one byte rewritten, size and time put back", "audio/1.wav",
       [](const test::TempDir& d) {
         struct stat was {};
         ::stat(d.file("data/audio/1.wav").c_str(), &was);
         d.write("data/audio/1.wav", "sound byteS");
         setTimes(d.file("data/audio/1.wav"), was);
       }},
      {"the same bytes written again, time put back", "a.png",
       [](const test::TempDir& d) {
         struct stat was {};
         ::stat(d.file("data/a.png").c_str(), &was);
         d.write("data/a.png", "image bytes");
         setTimes(d.file("data/a.png"), was);
       }},
      {"only touched", "a.png",
       [](const test::TempDir& d) {
         const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
         ::utimensat(AT_FDCWD, d.file("data/a.png").c_str(), times, 0);
       }},
      {"its mode changed", "a.png",
       [](const test::TempDir& d) { ::chmod(d.file("data/a.png").c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const test::RunResult recorded = tool("snapshot");
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
    waitForTheClockToPassTheRecord();
    c.change(folder_);
    const test::RunResult checked = tool("check");
    if (!c.path) {
      EXPECT_EQ(checked.exitCode, 0) << checked.output;
      EXPECT_NE(checked.output.find("is as it was before the tests: 2 files, 2 other entries"),
                std::string::npos)
          << checked.output;
    } else {
      EXPECT_EQ(checked.exitCode, 1) << checked.output;
      EXPECT_NE(checked.output.find(std::string(" ") + c.path + "\n"), std::string::npos) << checked.output;
      EXPECT_NE(checked.output.find("was changed while the tests ran"), std::string::npos) << checked.output;
    }
    // The record serves one check only.
    EXPECT_FALSE(fs::exists(folder_.file("record")));
    for (const char* entry : {"data", "record", "probe"}) fs::remove_all(folder_.file(entry));
  }
}

TEST_F(DataFolderRecord, ACheckWithoutItsOwnRecordOrOfAnEmptyFolderFails) {
  const test::RunResult noRecord = tool("check");
  EXPECT_EQ(noRecord.exitCode, 1);
  EXPECT_NE(noRecord.output.find("no record of"), std::string::npos) << noRecord.output;

  ASSERT_EQ(tool("snapshot").exitCode, 0);
  ASSERT_EQ(tool("check").exitCode, 0);
  EXPECT_EQ(tool("check").exitCode, 1) << "a second check reused the first one's record";

  folder_.write("record", "");
  EXPECT_EQ(tool("check").exitCode, 1) << "an empty record";

  fs::remove_all(folder_.file("data"));
  fs::create_directories(folder_.file("data/audio"));
  const test::RunResult empty = tool("snapshot");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.output.find("holds no files"), std::string::npos) << empty.output;
  EXPECT_FALSE(fs::exists(folder_.file("record")));

  fs::remove_all(folder_.file("data"));
  EXPECT_EQ(tool("snapshot").exitCode, 1) << "a missing folder";
}

}  // namespace
