/*
 * Checks where a relative data root ends up and which paths toDataPath leaves alone.
 */
#include "platform/DataPath.h"

#include <gtest/gtest.h>

TEST(DataPath, RelativeRootResolvesBesideTheExecutableFolder) {
  platform::setDataPathRoot("../Resources/");
  const std::string root = platform::dataPathRoot();
  const std::string exe = platform::executableFolder();
  // Searching from size - 2 steps over the trailing slash: "/a/bin/" gives "/a/".
  const std::string parent = exe.substr(0, exe.rfind('/', exe.size() - 2) + 1);
  EXPECT_EQ(root, parent + "Resources/");
  EXPECT_EQ(platform::toDataPath("audio/1.wav"), root + "audio/1.wav");
  EXPECT_EQ(platform::toDataPath("/etc/hosts"), "/etc/hosts");
  EXPECT_EQ(platform::toDataPath(root + "x.png"), root + "x.png");  // already under the root
}
