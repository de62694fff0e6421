// The program as a desktop has it: installed under a prefix, and as a Debian package unpacked into a
// root of its own. Each is run from an unrelated folder with a home of its own, and judged by what it
// shows, what it sends over OSC and what it keeps: its data folder untouched, the presets in the
// user's configuration folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/window/Image.h"
#include "resources/Generators.h"
#include "resources/PaintingLayout.h"
#include "resources/ReferenceColours.h"
#include "src/app/CommandLine.h"
#include "src/panel/PresetsFile.h"
#include "support/ChildProcess.h"
#include "support/OscReceiver.h"
#include "support/TempDir.h"
#include "tests/integration/InstalledCopy.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using platform::OscMessage;

constexpr int kPresets = 8;
const std::string kAppId = "audio.orvant.Vireplex";

// Files below `folder`, relative, with their sizes; hidden ones included.
std::map<std::string, std::uintmax_t> filesIn(const std::string& folder) {
  std::map<std::string, std::uintmax_t> files;
  boost::system::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_regular_file(it->path()))
      files[fs::relative(it->path(), folder).string()] = fs::file_size(it->path());
  }
  return files;
}

std::string describe(const std::vector<OscMessage>& messages, std::size_t from) {
  std::ostringstream out;
  for (std::size_t i = from; i < messages.size(); ++i) {
    out << messages[i].address;
    for (const platform::OscArgument& a : messages[i].arguments) {
      std::visit([&](const auto& v) { out << " " << v; }, a);
    }
    out << "\n";
  }
  return out.str();
}

// The presets an installation ships: preset 0 with two banks on, so that a first start sounds.
bool asShipped(const std::string& presetsText) {
  PresetTable table(kPresets, std::vector<int>(kPresets, 7));
  PresetTable shipped(kPresets, std::vector<int>(kPresets, 0));
  for (int bank : resources::kFirstPresetBanks) shipped[0][static_cast<std::size_t>(bank)] = 1;
  return parsePresets(presetsText, table, kPresets) && table == shipped;
}

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import", "cmake", "cpack", "dpkg-deb", "desktop-file-validate",
                             "appstreamcli", "lintian"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    fs::create_directories(folder_.file("elsewhere"));
    fs::create_directories(folder_.file("home"));
  }

  void TearDown() override { program_.stop(); }

  std::string output() const { return test::readFile(log_); }

  // Starts `binary` from a folder that has nothing of the program's, with `environment` ("NAME=value",
  // or "-u NAME" to unset one) and the arguments given, and waits for its start-up line.
  void start(const std::string& binary, const std::vector<std::string>& environment,
             const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = test::programEnvironment();
    argv.insert(argv.begin() + 1, {"-C", folder_.file("elsewhere")});
    for (const std::string& entry : environment) {
      if (entry.rfind("-u ", 0) == 0) {
        argv.insert(argv.begin() + 1, {"-u", entry.substr(3)});
      } else {
        argv.push_back(entry);
      }
    }
    argv.push_back(binary);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    log_ = folder_.file("output.txt");
    ASSERT_TRUE(program_.start(argv, log_));
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
  }

  // Past the loading phase: the painting of `dataFolder` shows (the pointer moved onto it first,
  // since the first synthetic move only reaches the old position).
  void waitForThePainting(const std::string& dataFolder) {
    platform::Image painting;
    ASSERT_TRUE(painting.load(dataFolder + "/Lumenfield2.jpg"));
    painting.resize(resources::kPaintingWidth, resources::kPaintingHeight);
    ASSERT_TRUE(test::waitForThePainting(painting, folder_.file("painting.png"), 90s))
        << "the loading phase did not end\n"
        << output();
  }

  // Closes the window the normal way (the program takes SIGTERM as a close) and waits for the end.
  void close() {
    const int status = program_.stop(60s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output();
    EXPECT_EQ(test::linesContaining(output(), "presets.xml saved").size(), 1u) << output();
  }

  test::TempDir folder_;
  test::ChildProcess program_;
  std::string log_;
};

// Points at painting areas and checks what a receiver hears of each: the scan point, the colour's
// readings and the matched reference colour with the file it plays in bank 0.
void scanAndHear(test::OscReceiver& receiver, const std::string& output) {
  for (const resources::PaintingArea& area :
       {resources::kPaintingAreas[0], resources::kPaintingAreas[5], resources::kPaintingAreas[9]}) {
    SCOPED_TRACE("area of reference colour " + std::to_string(area.index));
    const std::size_t from = receiver.received().size();
    ASSERT_TRUE(test::movePointer(area.x, area.y));
    const OscMessage scanned{
        "/vireplex/scan",
        {std::int32_t{area.x}, std::int32_t{area.y}, static_cast<float>(area.x) / resources::kPaintingWidth,
         static_cast<float>(area.y) / resources::kPaintingHeight}};
    const OscMessage matched{"/vireplex/colour",
                             {std::int32_t{area.index}, std::to_string(area.index + 1) + ".wav"}};
    // A colour is sent when it changes, in the frame before the scan point's own message: the last
    // one heard by then is the area's, whether it came now or earlier.
    bool heard = false;
    test::waitFor(
        [&] {
          const std::vector<OscMessage>& all = receiver.received();
          const auto at = std::find(all.begin() + static_cast<long>(from), all.end(), scanned);
          if (at == all.end()) return false;
          const auto colour =
              std::find_if(std::make_reverse_iterator(at), all.rend(),
                           [](const OscMessage& m) { return m.address == "/vireplex/colour"; });
          heard = colour != all.rend() && *colour == matched;
          return heard;
        },
        60s);
    ASSERT_TRUE(heard) << output << describe(receiver.received(), from);

    // The colour as last sent: the area's reference colour within the matching tolerances.
    const std::vector<OscMessage> hsb = receiver.at("/vireplex/hsb");
    ASSERT_FALSE(hsb.empty());
    const auto value = [&](int i) { return std::get<float>(hsb.back().arguments.at(i)); };
    const resources::ReferenceColour& ref = resources::kReferenceColours[area.index];
    const double hueOff = std::fabs(value(0) - ref.hue);
    EXPECT_LE(std::min(hueOff, 360.0 - hueOff), 15.0);
    EXPECT_NEAR(value(2), ref.brightness, 12.0);
    const std::vector<OscMessage> wavelength = receiver.at("/vireplex/wavelength");
    ASSERT_FALSE(wavelength.empty());
    EXPECT_GE(std::get<float>(wavelength.back().arguments.at(0)), 380.0f);
    EXPECT_LE(std::get<float>(wavelength.back().arguments.at(0)), 750.0f);
  }
}

// Every option the program takes, as its --help lists them.
std::set<std::string> optionsOfHelp() {
  const char* argv[] = {"vireplex", "--help"};
  const std::string help = parseCommandLine(2, argv).text;
  std::set<std::string> options;
  const std::regex option("--([a-z][a-z-]*[a-z])");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    options.insert((*it)[1]);
  return options;
}

TEST_F(Desktop, AnInstallRunsFromAnyFolderKeepsItsDataAsShippedAndThePresetsInTheUsersFolder) {
  platform::LogCapture quiet;  // the images this test reads are its own business
  const std::string prefix = folder_.file("prefix");
  const test::RunResult install =
      test::runProgram({"cmake", "--install", VIREPLEX_BUILD_DIR, "--prefix", prefix}, 300s);
  ASSERT_EQ(install.exitCode, 0) << install.output;

  // The data folder: every file of the build's, none of the developer's own, and the shipped presets.
  const std::string data = prefix + "/share/vireplex";
  std::map<std::string, std::uintmax_t> expected = filesIn(VIREPLEX_RESOURCES_DIR);
  for (const char* own : {"presets.xml", "presets.xml.unreadable", ".stamp"}) expected.erase(own);
  expected["presets.xml"] = fs::file_size(VIREPLEX_DESKTOP_DIR "/presets.xml");
  const std::map<std::string, std::uintmax_t> shipped = filesIn(data);
  EXPECT_EQ(shipped, expected);
  EXPECT_TRUE(asShipped(test::readFile(data + "/presets.xml")));
  EXPECT_EQ(test::readFile(data + "/LICENSE-fonts.txt"),
            test::readFile("/usr/share/doc/fonts-liberation2/copyright"));

  // What a desktop looks for, valid by its own tools.
  const std::string desktopFile = prefix + "/share/applications/" + kAppId + ".desktop";
  const test::RunResult entry = test::runProgram({"desktop-file-validate", desktopFile}, 60s);
  EXPECT_EQ(entry.exitCode, 0) << entry.output;
  EXPECT_EQ(entry.output, "");
  const test::RunResult metainfo = test::runProgram(
      {"appstreamcli", "validate", "--no-net", prefix + "/share/metainfo/" + kAppId + ".metainfo.xml"}, 120s);
  EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output;
  platform::Image icon;
  ASSERT_TRUE(icon.load(prefix + "/share/icons/hicolor/256x256/apps/" + kAppId + ".png"));
  EXPECT_EQ(icon.getWidth(), 256);
  EXPECT_EQ(icon.getHeight(), 256);
  const std::string svg = test::readFile(prefix + "/share/icons/hicolor/scalable/apps/" + kAppId + ".svg");
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  const test::RunResult page =
      test::runProgram({"gzip", "-dc", prefix + "/share/man/man1/vireplex.1.gz"}, 60s);
  ASSERT_EQ(page.exitCode, 0);
  for (const std::string& option : optionsOfHelp()) {
    std::string escaped;
    for (char c : "--" + option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.output.find(escaped), std::string::npos) << "the man page lacks --" << option;
  }

  // Run from elsewhere, sending OSC to a receiver here.
  test::OscReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  const std::string config = folder_.file("config");
  start(prefix + "/bin/vireplex", {"XDG_CONFIG_HOME=" + config, "HOME=" + folder_.file("home")},
        {"--osc", receiver.target()});
  if (HasFatalFailure()) return;
  const std::string userPresets = config + "/vireplex/presets.xml";
  EXPECT_EQ(test::linesContaining(output(), "audio.getAbsolutePath(): "),
            std::vector<std::string>{"audio.getAbsolutePath(): " + fs::canonical(data + "/audio").string()});
  EXPECT_EQ(test::linesContaining(output(), "presets.xml loaded").size(), 1u) << output();
  EXPECT_TRUE(test::linesContaining(output(), "did not load").empty()) << output();
  EXPECT_EQ(test::linesContaining(output(), "\"" + userPresets + "\"").size(), 1u) << output();
  waitForThePainting(data);
  if (HasFatalFailure()) return;
  // Said at the end of start-up, which the painting shows is over.
  EXPECT_EQ(test::linesContaining(output(), "sending OSC to " + receiver.target()).size(), 1u) << output();

  // The first running frame sends every reading; then a short scripted scan.
  ASSERT_TRUE(receiver.waitForAddress("/vireplex/octaves", 60s)) << output();
  // Preset 0 as shipped: two banks on from the first start.
  EXPECT_EQ(receiver.at("/vireplex/octaves").front(),
            (OscMessage{"/vireplex/octaves", {0, 0, 0, 1, 1, 0, 0, 0}}));
  EXPECT_EQ(receiver.at("/vireplex/harmonics").front().arguments.size(), 9u);
  scanAndHear(receiver, output());
  if (HasFatalFailure()) return;

  // MIDI out and bank 2 on: the next colour's note goes out with its bank.
  for (auto [x, y] : {std::pair{1067, 657}, std::pair{836 + 27 * 2, 631}}) {
    ASSERT_TRUE(test::movePointer(x, y));
    ASSERT_TRUE(test::click());
  }
  const OscMessage bankTwo{"/vireplex/octaves", {0, 0, 1, 1, 1, 0, 0, 0}};
  ASSERT_TRUE(test::waitFor(
      [&] {
        receiver.received();
        const std::vector<OscMessage> octaves = receiver.at("/vireplex/octaves");
        return !octaves.empty() && octaves.back() == bankTwo;
      },
      60s))
      << output();
  // The shipped preset's banks 3 and 4 strike too, so the note looked for is the one of bank 2.
  const std::size_t notesBefore = receiver.at("/vireplex/note").size();
  const resources::PaintingArea area = resources::kPaintingAreas[3];
  ASSERT_TRUE(test::movePointer(area.x, area.y));
  const platform::OscArgument bankTwoNote{std::int32_t{2}};
  OscMessage note;
  ASSERT_TRUE(test::waitFor(
      [&] {
        receiver.received();
        const std::vector<OscMessage> notes = receiver.at("/vireplex/note");
        for (std::size_t k = notesBefore; k < notes.size(); ++k) {
          if (notes[k].arguments.size() == 2 && notes[k].arguments[1] == bankTwoNote) note = notes[k];
        }
        return !note.arguments.empty();
      },
      60s))
      << output() << describe(receiver.received(), 0);
  const int struck = std::get<std::int32_t>(note.arguments[0]);
  EXPECT_TRUE(struck >= 24 && struck < 128) << struck;

  close();
  EXPECT_TRUE(asShipped(test::readFile(userPresets))) << test::readFile(userPresets);
  EXPECT_EQ(filesIn(data), shipped) << "the data folder is as installed";
  EXPECT_FALSE(fs::exists(folder_.file("home/.config"))) << "XDG_CONFIG_HOME is where the presets go";
  EXPECT_TRUE(filesIn(folder_.file("elsewhere")).empty()) << "nothing in the folder it was started from";
}

TEST_F(Desktop, TheDebianPackageBuildsPassesLintianAndRunsUnpackedWithTheUsersOwnPresets) {
  platform::LogCapture quiet;
  const std::string packages = folder_.file("packages");
  const test::RunResult built = test::runProgram(
      {"cpack", "-G", "DEB", "--config", VIREPLEX_BUILD_DIR "/CPackConfig.cmake", "-B", packages}, 600s);
  ASSERT_EQ(built.exitCode, 0) << built.output;
  std::string deb;
  for (const fs::directory_entry& e : fs::directory_iterator(packages)) {
    if (e.path().extension() == ".deb") deb = e.path().string();
  }
  ASSERT_FALSE(deb.empty()) << built.output;

  // The dependencies come from the binary: the libraries it is linked with, by their packages.
  const test::RunResult depends = test::runProgram({"dpkg-deb", "-f", deb, "Depends"}, 60s);
  for (const char* library : {"libglfw3", "libopenal1", "liblo7", "librtmidi6", "libsndfile1"}) {
    EXPECT_NE(depends.output.find(library), std::string::npos) << depends.output;
  }
  const test::RunResult lintian = test::runProgram({"lintian", "--fail-on", "error", deb}, 600s);
  EXPECT_EQ(lintian.exitCode, 0) << lintian.output;
  EXPECT_TRUE(test::linesContaining(lintian.output, "E: ").empty()) << lintian.output;

  const std::string root = folder_.file("root");
  const test::RunResult unpacked = test::runProgram({"dpkg-deb", "-x", deb, root}, 300s);
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
  for (const std::string& file : std::vector<std::string>{
           "usr/bin/vireplex", "usr/share/vireplex/presets.xml",
           "usr/share/applications/" + kAppId + ".desktop", "usr/share/doc/vireplex/copyright",
           "usr/share/doc/vireplex/changelog.gz", "usr/share/man/man1/vireplex.1.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(root + "/" + file)) << file;
  }

  // A user with no XDG_CONFIG_HOME, and an OSC host that cannot be found: one line, and play goes on.
  const std::string home = folder_.file("home");
  start(root + "/usr/bin/vireplex", {"-u XDG_CONFIG_HOME", "HOME=" + home},
        {"--osc", "no-such-host.invalid:9000"});
  if (HasFatalFailure()) return;
  EXPECT_EQ(test::linesContaining(output(), "audio.getAbsolutePath(): "),
            std::vector<std::string>{"audio.getAbsolutePath(): " +
                                     fs::canonical(root + "/usr/share/vireplex/audio").string()});
  waitForThePainting(root + "/usr/share/vireplex");
  if (HasFatalFailure()) return;
  // Said at the end of start-up, which the painting shows is over.
  const std::vector<std::string> osc = test::linesContaining(output(), "--osc");
  ASSERT_EQ(osc.size(), 1u) << output();
  EXPECT_NE(osc[0].find("no-such-host.invalid"), std::string::npos) << osc[0];
  EXPECT_NE(osc[0].find("playing on without OSC"), std::string::npos) << osc[0];
  close();
  const std::string presets = home + "/.config/vireplex/presets.xml";
  ASSERT_TRUE(fs::is_regular_file(presets)) << output();
  EXPECT_TRUE(asShipped(test::readFile(presets)));
  EXPECT_EQ(test::readFile(root + "/usr/share/vireplex/presets.xml"), test::readFile(presets));
}

}  // namespace
