/*
 * Checks the ordering of file names and the listing of real folders. naturalLess is tried directly
 * on pairs of paths; the listing tests fill a scratch folder made by the fixture, then open it,
 * list it and sort it before reading names by index. The sorted names are expected in the same
 * order as the direct comparisons give.
 */
#include "platform/Directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

TEST(NaturalOrder, NumbersByValueEverythingElseByBytes) {
  using platform::naturalLess;
  EXPECT_TRUE(naturalLess("/a/9.wav", "/a/10.wav"));
  EXPECT_FALSE(naturalLess("/a/10.wav", "/a/9.wav"));
  EXPECT_TRUE(naturalLess("/a/a1.wav", "/a/a10.wav"));
  // A stem mixing letters and digits goes by bytes, so '1' before '2' puts a10 ahead of a2.
  EXPECT_TRUE(naturalLess("/a/a10.wav", "/a/a2.wav"));
  EXPECT_TRUE(naturalLess("/a/010.wav", "/a/9.wav"));  // leading zero: bytes
  EXPECT_TRUE(naturalLess("/a/2.wav", "/a/10.flac"));  // last extension only
  EXPECT_TRUE(naturalLess("/a/x", "/a/x.wav"));        // proper prefix first
  EXPECT_TRUE(naturalLess("/a/b", "/a/\xc3\xa9"));     // bytes compare unsigned
}

class DirectoryListing : public testing::Test {
 protected:
  // A new random folder name per test keeps one test's files out of another's counts.
  void SetUp() override {
    root_ = fs::temp_directory_path() / fs::unique_path("vireplex-dir-%%%%%%");
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string& name) { std::ofstream(( root_ / name).string()) << "x"; }
  fs::path root_;
};

TEST_F(DirectoryListing, SortsOneToOneHundredTwelveNumericallyAndSkipsHiddenEntries) {
  std::vector<int> numbers(112);
  for (int i = 0; i < 112; ++i) numbers[i] = i + 1;
  // Shuffled so that a listing in creation order cannot pass for a sorted one; the fixed seed
  // repeats the shuffle.
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
  for (int n : numbers) touch(std::to_string(n) + ".wav");
  touch(".DS_Store");
  fs::create_directories(root_ / ".hidden");

  platform::Directory dir;
  ASSERT_TRUE(dir.open(root_.string()));
  // 114 entries exist by now; the two whose names begin with a dot are not counted.
  EXPECT_EQ(dir.listDir(), 112u);
  dir.sort();
  EXPECT_EQ(dir.getName(0), "1.wav");
  EXPECT_EQ(dir.getName(9), "10.wav");   // player 9 plays 10.wav
  EXPECT_EQ(dir.getName(14), "15.wav");  // bank 1, sound 0
  EXPECT_EQ(dir.getName(111), "112.wav");
  EXPECT_EQ(dir.getPath(0), (root_ / "1.wav").string());
}

TEST_F(DirectoryListing, CountsSubfoldersAndOrdersMixedNamesConsistently) {
  for (const char* n : {"a10.wav", "2.wav", "a2.wav", "1.wav", "a1.wav"}) touch(n);
  fs::create_directories(root_ / "sub");
  platform::Directory dir;
  dir.open(root_.string());
  ASSERT_EQ(dir.listDir(), 6u);
  dir.sort();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < dir.size(); ++i) names.push_back(dir.getName(i));
  EXPECT_EQ(names, (std::vector<std::string>{"1.wav", "2.wav", "a1.wav", "a10.wav", "a2.wav", "sub"}));
}

TEST_F(DirectoryListing, MissingFolderListsNothing) {
  platform::Directory dir;
  EXPECT_FALSE(dir.open((root_ / "absent").string()));
  EXPECT_EQ(dir.listDir(), 0u);
  // An index past the end gives an empty string.
  EXPECT_EQ(dir.getPath(3), "");
}
