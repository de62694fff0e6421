#include "support/DataFolderCopy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/files/DataPath.h"
#include "support/DataManifest.h"

namespace test {
namespace fs = std::filesystem;

namespace {

// Names the temporary folder in the restarted process, which has the same process id.
const char* const kFolderVariable = "VIREPLEX_TEST_FOLDER";
const std::string kPrefix = "vireplex-tests-";

std::string& folder() {
  static std::string f;
  return f;
}

// Copies of programs that were killed before they could remove theirs.
void removeStaleFolders(const fs::path& temp) {
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    const long pid = std::atol(name.c_str() + kPrefix.size());
    std::error_code ignored;
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      fs::remove_all(it->path(), ignored);
  }
}

// The build's data folder file by file (std::filesystem, unlike Boost, does not sync each file to the
// disk); presets.xml and the generator's stamp stay behind, so every test starts as a first run.
bool copyData(const fs::path& to, std::string& error) {
  const fs::path from(VIREPLEX_RESOURCES_DIR);
  std::error_code ec;
  fs::create_directories(to, ec);
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "presets.xml" || name == ".stamp") continue;
    fs::copy(it->path(), to / name, fs::copy_options::recursive, ec);
    if (ec) break;
  }
  if (ec) error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
  return !ec;
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "cannot run the tests on a copy of the data folder: " << message << "\n";
  std::error_code ignored;
  if (!folder().empty()) fs::remove_all(folder(), ignored);
  std::exit(1);
}

// Puts the copy back as it was made when a test has changed it, so no test sees another's files.
class RestoreTheCopy : public testing::EmptyTestEventListener {
 public:
  RestoreTheCopy() : made_(takeManifest(dataFolderCopy(), false).lines) {}

  void OnTestEnd(const testing::TestInfo&) override {
    const Manifest now = takeManifest(dataFolderCopy(), false);
    if (now.ok() && now.lines == made_) return;
    const fs::path data = fs::path(folder()) / "Resources";
    std::error_code ignored;
    fs::remove_all(data, ignored);
    std::string error;
    if (!copyData(data, error)) fail(error);
    made_ = takeManifest(dataFolderCopy(), false).lines;
  }

 private:
  std::vector<std::string> made_;
};

}  // namespace

void runBesideACopyOfTheDataFolder(char** argv) {
  const char* made = std::getenv(kFolderVariable);
  if (made && platform::executableFolder() == std::string(made) + "/bin/") {
    folder() = made;
    removeStaleFolders(fs::path(made).parent_path());
    ::unsetenv(kFolderVariable);  // the programs the tests start are not test programs
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(folder(), ignored);
    });
    testing::UnitTest::GetInstance()->listeners().Append(new RestoreTheCopy);
    return;
  }

  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) fail(ec.message());
  removeStaleFolders(temp);
  std::string name = (temp / (kPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(name.data())) fail("cannot make " + name + ": " + std::strerror(errno));
  folder() = name;  // from here on, a failure removes it
  // /proc/self/exe names the folder without symbolic links; the check above compares with it.
  const std::string canonical = fs::canonical(name, ec).string();
  if (ec) fail(ec.message());
  folder() = canonical;

  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) fail(std::string("cannot find this program: ") + std::strerror(errno));
  exe[n] = '\0';
  const fs::path self = fs::path(folder()) / "bin" / fs::path(exe).filename();
  fs::create_directories(self.parent_path(), ec);
  // A link costs nothing; across file systems the program is copied.
  if (!ec) fs::create_hard_link(exe, self, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(exe, self, ec);
  }
  if (ec) fail("cannot place " + std::string(exe) + " in " + folder() + ": " + ec.message());

  std::string error;
  if (!copyData(fs::path(folder()) / "Resources", error)) fail(error);
  ::setenv(kFolderVariable, folder().c_str(), 1);
  ::execv(self.c_str(), argv);
  fail("cannot start " + self.string() + ": " + std::strerror(errno));
}

std::string dataFolderCopy() {
  return folder().empty() ? std::string() : folder() + "/Resources/";
}

}  // namespace test
