/*
 * Checks how file names and folders are resolved: relative names against the data root, candidate
 * folders beside a given folder, the user's configuration folder from the environment, and
 * creation of nested folders. The data root is state shared by the whole process, set once and
 * then used by each later toDataPath call. The other functions get what they depend on as
 * arguments, so their cases run without touching the real environment.
 */
#include "platform/files/DataPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "support/TempDir.h"

TEST(DataPath, RelativeRootResolvesBesideTheExecutableFolder) {
  platform::setDataPathRoot("../Resources/");
  const std::string root = platform::dataPathRoot();
  const std::string exe = platform::executableFolder();
  // The folder ends in a slash, so the search starts just before it to find the previous one:
  // "/opt/app/bin/" gives "/opt/app/".
  const std::string parent = exe.substr(0, exe.rfind('/', exe.size() - 2) + 1);
  EXPECT_EQ(root, parent + "Resources/");
  EXPECT_EQ(platform::toDataPath("audio/1.wav"), root + "audio/1.wav");
  EXPECT_EQ(platform::toDataPath("/etc/hosts"), "/etc/hosts");
  EXPECT_EQ(platform::toDataPath(root + "x.png"), root + "x.png");  // already under the root
}

TEST(DataPath, TheFirstFolderThatExistsIsFoundBesideTheGivenFolder) {
  test::TempDir root;
  boost::filesystem::create_directories(root.file("bin"));
  boost::filesystem::create_directories(root.file("share/app"));
  root.write("Resources", "a file, not a folder");
  const std::string bin = root.file("bin") + "/";
  struct Case {
    std::vector<std::string> folders;
    // An index into folders, or -1 when none of them is an existing folder. The order of the list
    // decides when several exist.
    int found;
  };
  const Case cases[] = {
      {{"../Resources/", "../share/app/"}, 1},  // a file of the name does not count
      {{"../share/app/", "../Resources/"}, 0},
      {{"../missing/", "../Resources/"}, -1},
      {{root.file("share/app")}, 0},  // absolute
      {{}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folders.empty() ? "none" : c.folders.front());
    EXPECT_EQ(platform::firstExistingFolder(c.folders, bin), c.found);
  }
}

TEST(DataPath, TheUsersConfigurationFolderFollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    // Used when HOME is unset or empty; with no home at all the result is an empty string, not a
    // relative path.
    const char* passwordHome;
    const char* folder;
  };
  const Case cases[] = {
      {"/x/config", "/home/u", "/home/p", "/x/config/app/"},
      {"/x/config/", "/home/u", "/home/p", "/x/config/app/"},
      {"relative/config", "/home/u", "/home/p", "/home/u/.config/app/"},  // invalid, ignored
      {"", "/home/u/", "/home/p", "/home/u/.config/app/"},
      {nullptr, "/home/u", "/home/p", "/home/u/.config/app/"},
      {nullptr, nullptr, "/home/p", "/home/p/.config/app/"},
      {nullptr, "", "/home/p", "/home/p/.config/app/"},
      {nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(platform::userConfigFolder("app", c.xdg, c.home, c.passwordHome), c.folder);
  }
}

TEST(DataPath, FoldersAreCreatedWithTheirParentsOrTheReasonIsGiven) {
  test::TempDir root;
  std::string error;
  // The doubled slash must count as one, which the stat of "a/b/c" below confirms.
  const std::string nested = root.file("a/b//c");
  ASSERT_TRUE(platform::createFolders(nested, 0700, error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(root.file("a/b/c").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mode can be compared exactly because 0700 has no group or other bits, the ones a usual
  // umask takes away.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(platform::createFolders(nested + "/", 0700, error)) << "an existing folder is fine: " << error;

  root.write("file", "in the way");
  // Here a parent is a file, so the folder cannot be made, and the error has to name the path
  // asked for.
  EXPECT_FALSE(platform::createFolders(root.file("file/sub"), 0700, error));
  EXPECT_NE(error.find(root.file("file/sub")), std::string::npos) << error;
  // Here the target itself exists as a file, so "already there" alone must not pass for success.
  EXPECT_FALSE(platform::createFolders(root.file("file"), 0700, error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}
