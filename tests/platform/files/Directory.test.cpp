/*
 * Checks the folder listing and the natural order it is sorted in: names whose stem is a plain
 * number go by value, the rest by bytes. That pairwise rule can contradict itself when numbers and
 * names mix, so the sort is tested apart from naturalLess, on fixed listings and on random ones. A
 * Directory is used in the order open, listDir, sort, and then read by index. The shuffles use
 * fixed seeds, so the same library makes the same listings on each run.
 */
#include "platform/files/Directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <random>

namespace fs = boost::filesystem;

TEST(NaturalOrder, NumbersByValueEverythingElseByBytes) {
  using platform::naturalLess;
  EXPECT_TRUE(naturalLess("/a/9.wav", "/a/10.wav"));
  EXPECT_FALSE(naturalLess("/a/10.wav", "/a/9.wav"));
  EXPECT_TRUE(naturalLess("/a/a1.wav", "/a/a10.wav"));
  // A stem with a letter in it is not a number, so the bytes decide: '1' comes before '2'.
  EXPECT_TRUE(naturalLess("/a/a10.wav", "/a/a2.wav"));
  EXPECT_TRUE(naturalLess("/a/010.wav", "/a/9.wav"));  // leading zero: bytes
  EXPECT_TRUE(naturalLess("/a/2.wav", "/a/10.flac"));  // last extension only
  EXPECT_TRUE(naturalLess("/a/x", "/a/x.wav"));        // proper prefix first
  // Where char is signed, 0xc3 is negative and a plain char comparison would put it before 'b'.
  EXPECT_TRUE(naturalLess("/a/b", "/a/\xc3\xa9"));     // bytes compare unsigned
}

// Gives each test its own new folder with a random name, so tests running side by side do not see
// each other's files, and removes it afterwards.
class DirectoryListing : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / fs::unique_path("vireplex-dir-%%%%%%");
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // listing is made.
  void touch(const std::string& name) { std::ofstream((root_ / name).string()) << "x"; }
  fs::path root_;
};

TEST_F(DirectoryListing, SortsOneToOneHundredTwelveNumericallyAndSkipsHiddenEntries) {
  std::vector<int> numbers(112);
  for (int i = 0; i < 112; ++i) numbers[i] = i + 1;
  // Files are made out of order so that a listing in creation order cannot pass for a sorted one.
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
  for (int n : numbers) touch(std::to_string(n) + ".wav");
  touch(".DS_Store");
  fs::create_directories(root_ / ".hidden");

  platform::Directory dir;
  ASSERT_TRUE(dir.open(root_.string()));
  // The folder holds 114 entries; the two whose names start with a dot are dropped while listing,
  // before any sorting.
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

namespace {

std::string padded(int n, int width) {
  std::string s = std::to_string(n);
  // The width is compared as a signed number first because width - s.size() is unsigned and would
  // wrap for a long number: 112 at width 2 stays "112", while 7 at width 3 becomes "007".
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

std::vector<std::string> numberedNames(int first, int last, int width) {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) names.push_back(padded(n, width) + ".wav");
  return names;
}

// The first list is taken by value, so the caller's list is not extended.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Each listing is made in a shuffled order and must come out as given.
TEST_F(DirectoryListing, SortsListingsOfEveryNamingInTheirNaturalOrder) {
  struct Case {
    const char* what;
    // Serves both as the set of files to create and as the expected order.
    std::vector<std::string> sorted;
  };
  // Padding to two digits mixes both rules: 01 to 09 go by bytes and 10 to 112 by value, so 99
  // comes before 100 although its bytes are larger.
  const Case cases[] = {
      {"zero-padded to 3 digits", numberedNames(1, 112, 3)},
      {"zero-padded to 2 digits", numberedNames(1, 112, 2)},
      {"unpadded", numberedNames(1, 112, 1)},
      {"padded and unpadded numbers beside each other",
       {"0.wav", "00.wav", "01.wav", "02.wav", "1.wav", "2.wav", "10.wav"}},
      {"numbers among names",
       {"-2.wav", "-1.wav", "1.wav", "2.wav", "10.wav", "B.wav", "a1.wav", "a10.wav", "a2.wav"}},
      {"padded numbers among names",
       concat(numberedNames(1, 12, 3), {"Bass.wav", "bass 1.wav", "bass 10.wav", "bass 2.wav", "sub"})},
      // Orders the rule gives no consistent answer for (2 < 10 by number, 10 < 1a < 2 by bytes).
      {"name between numbers in bytes", {"1.wav", "1a.wav", "2.wav", "10.wav"}},
      {"name after a number it starts with", {"1x.wav", "9.wav", "10.wav", "11.wav"}},
  };
  // One generator serves all cases, so adding or moving a case changes the shuffles of those after
  // it.
  std::mt19937 random(18);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not per case, so the files of the previous case have to be cleared
    // here.
    fs::remove_all(root_);
    fs::create_directories(root_);
    std::vector<std::string> shuffled = c.sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const std::string& name : shuffled) touch(name);

    platform::Directory dir;
    ASSERT_TRUE(dir.open(root_.string()));
    ASSERT_EQ(dir.listDir(), c.sorted.size());
    dir.sort();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < dir.size(); ++i) names.push_back(dir.getName(i));
    EXPECT_EQ(names, c.sorted);
  }
}

// Small listings of awkward names: wherever the pairwise rule orders a listing consistently, the
// sort gives that order; always it keeps numbers in numeric order and other names in byte order,
// and the result does not depend on the order the names came in.
TEST(NaturalOrder, SortFollowsThePairwiseRuleWhereverItIsConsistent) {
  // The extension matters to the stem: "1.5.wav" has the stem "1.5", but "1.5" with no extension
  // has the stem "1" and so counts as the number 1.
  const std::vector<std::string> stems = {"0",  "00", "01", "001", "1",  "1a",  "1 copy", "2",  "9",   "10",
                                          "11", "1x", "-1", "-01", "-2", "-1a", "a",      "a1", "a10", "1.5"};
  const std::vector<std::string> extensions = {".wav", ".ogg", ""};
  using platform::naturalLess;
  // A stem is a plain number when reading it and writing it back gives the same text: "-1" passes,
  // while "01" comes back as "1" and "1a" as "1", so both count as names.
  auto numbered = [](const std::string& path, long& value) {
    std::string stem = fs::path(path).stem().string();
    value = std::strtol(stem.c_str(), nullptr, 10);
    return std::to_string(value) == stem;
  };
  std::mt19937 random(7);
  int consistentListings = 0, inconsistentListings = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> listing;
    // Between 2 and 8 names, few enough to test each triple of them below.
    const std::size_t size = 2 + random() % 7;
    while (listing.size() < size) {
      const std::string path =
          "/d/" + stems[random() % stems.size()] + extensions[random() % extensions.size()];
      // Duplicates are left out because the strict comparison of equal numbers below needs
      // distinct paths. The 60 possible paths far exceed 8, so the loop ends.
      if (std::find(listing.begin(), listing.end(), path) == listing.end()) listing.push_back(path);
    }
    std::vector<std::string> sorted = listing;
    platform::sortNatural(sorted);
    std::vector<std::string> reshuffled = listing;
    std::shuffle(reshuffled.begin(), reshuffled.end(), random);
    platform::sortNatural(reshuffled);
    ASSERT_EQ(reshuffled, sorted);
    // Compared in plain byte order, the two lists show that the sort neither lost nor invented a
    // name.
    std::vector<std::string> a = listing, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);

    // The rule is consistent on the listing when it is a strict weak order there.
    const std::size_t n = listing.size();
    std::vector<std::vector<bool>> less(n, std::vector<bool>(n));
    for (std::size_t x = 0; x < n; ++x)
      for (std::size_t y = 0; y < n; ++y) less[x][y] = naturalLess(listing[x], listing[y]);
    bool consistent = true;
    for (std::size_t x = 0; x < n; ++x)
      for (std::size_t y = 0; y < n; ++y)
        for (std::size_t z = 0; z < n; ++z) {
          // Less-than must carry over. It fails for 2, 10 and 1a: 2 < 10 and 10 < 1a, yet 2 is not
          // less than 1a.
          if (less[x][y] && less[y][z] && !less[x][z]) consistent = false;
          const bool xyTied = !less[x][y] && !less[y][x], yzTied = !less[y][z] && !less[z][y];
          // Ties must carry over too: if x ties with y and y with z, then x must tie with z.
          if (xyTied && yzTied && (less[x][z] || less[z][x])) consistent = false;
        }
    (consistent ? consistentListings : inconsistentListings)++;

    for (std::size_t i = 0; i < sorted.size(); ++i) {
      for (std::size_t j = i + 1; j < sorted.size(); ++j) {
        const std::string &x = sorted[i], &y = sorted[j];
        long vx = 0, vy = 0;
        const bool nx = numbered(x, vx), ny = numbered(y, vy);
        // On an inconsistent listing a number and a name may come out either way, so there the
        // rule is checked only between two numbers or two names. Numbers of equal value are left
        // to the byte check that follows.
        if (consistent || (nx == ny && !(nx && vx == vy))) {
          ASSERT_FALSE(naturalLess(y, x)) << x << " before " << y;
        }
        if (nx && ny && vx == vy) {
          ASSERT_LT(x, y);  // the rule's ties are broken by bytes
        }
      }
    }
  }
  // Both kinds of listing were met, so both branches of the check ran.
  EXPECT_GT(consistentListings, 100);
  EXPECT_GT(inconsistentListings, 100);
}

TEST_F(DirectoryListing, MissingFolderListsNothing) {
  platform::Directory dir;
  // A failed open leaves an object that can still be used: it lists nothing, and an index past the
  // end gives an empty path.
  EXPECT_FALSE(dir.open((root_ / "absent").string()));
  EXPECT_EQ(dir.listDir(), 0u);
  EXPECT_EQ(dir.getPath(3), "");
}
