// The real program, started from a copy of the build, against faults in its surroundings and in its
// data folder: each fault gives one clear line, the program keeps running or ends cleanly, and a
// presets file saved before is never lost.
//
// Starting the program costs seconds, so several faults share one run (a scenario). CTest runs each
// test in a process of its own; the tests of one CTest run share a scenario's outcome through a
// folder named after that CTest process, so each scenario still runs once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "platform/files/XmlSettings.h"
#include "platform/window/Image.h"
#include "src/panel/PresetsFile.h"
#include "support/ChildProcess.h"
#include "tests/integration/InstalledCopy.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

constexpr int kPresets = 8;

// Some banks on in every preset, so a preset that is lost or reset shows.
PresetTable savedTable() {
  PresetTable table(kPresets, std::vector<int>(kPresets, 0));
  for (int p = 0; p < kPresets; ++p) table[p][p] = table[p][(p + 3) % kPresets] = 1;
  return table;
}

// As the program writes it, but with a comment of its own: a file the program replaced does not
// have it, so a kept file and a rewritten one can be told apart.
std::string savedPresetsText() {
  platform::XmlSettings xml;
  writePresets(xml, savedTable(), kPresets);
  return "<!-- saved before -->\n" + xml.toString();
}

PresetTable readTable(const std::string& text) {
  PresetTable table(kPresets, std::vector<int>(kPresets, -1));
  if (!parsePresets(text, table, kPresets)) table.clear();
  return table;
}

bool alsaSequencerPresent() {
  return ::access("/dev/snd/seq", F_OK) == 0;
}

// What a run left behind.
struct Outcome {
  std::string error;                     // why the run could not be made; empty when it was
  std::string output;                    // standard output and error of the program
  bool runningAtStop = false;            // still running when it was asked to end
  int status = -1;                       // as from waitpid
  std::string presets;                   // presets.xml after the run
  std::string keptPresets;               // presets.xml.unreadable after the run
  std::string presetsLink;               // where presets.xml links to after the run; empty if no link
  std::vector<std::string> dataEntries;  // the data folder after the run, hidden entries included
};

// How one scenario prepares the copy and ends the program.
struct Scenario {
  std::function<void(test::InstalledCopy&)> prepare;
  // The argv that starts the program at `binary` (the program's pid is the child's, or its first
  // child's when `traced`).
  std::function<std::vector<std::string>(const test::InstalledCopy&)> command;
  bool traced = false;
  // Stopped once the program has drawn a frame, in its loading phase; or, when it plays, once the
  // phase is over and `whilePlaying` (pointer moves and the like) is done.
  bool plays = false;
  std::function<void()> whilePlaying;
  int stopSignal = SIGTERM;
};

std::string folderOfThisCTestRun() {
  const pid_t parent = ::getppid();
  const std::string proc = "/proc/" + std::to_string(parent);
  if (test::readFile(proc + "/comm") != "ctest\n") return "";
  const std::string stat = test::readFile(proc + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field, started;
  for (int i = 3; i <= 22 && fields >> field; ++i) started = field;  // field 22: start time
  return (fs::temp_directory_path() / ("vireplex-faults-" + std::to_string(parent) + "-" + started)).string();
}

// Folders of CTest runs that have ended.
void removeStaleFolders() {
  boost::system::error_code ec;
  for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("vireplex-faults-", 0) != 0) continue;
    const long pid = std::atol(name.c_str() + 16);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(it->path(), ec);
  }
}

void store(const std::string& folder, const Outcome& o) {
  fs::create_directories(folder);
  std::ofstream(folder + "/output") << o.output;
  std::ofstream(folder + "/presets") << o.presets;
  std::ofstream(folder + "/kept-presets") << o.keptPresets;
  std::ofstream(folder + "/presets-link") << o.presetsLink;
  std::ofstream entries(folder + "/entries");
  for (const auto& e : o.dataEntries) entries << e << "\n";
  std::ofstream(folder + "/status") << o.runningAtStop << " " << o.status;  // written last: complete
}

bool load(const std::string& folder, Outcome& o) {
  std::istringstream status(test::readFile(folder + "/status"));
  if (!(status >> o.runningAtStop >> o.status)) return false;
  o.output = test::readFile(folder + "/output");
  o.presets = test::readFile(folder + "/presets");
  o.keptPresets = test::readFile(folder + "/kept-presets");
  o.presetsLink = test::readFile(folder + "/presets-link");
  std::istringstream entries(test::readFile(folder + "/entries"));
  for (std::string e; std::getline(entries, e);) o.dataEntries.push_back(e);
  return true;
}

Outcome perform(const Scenario& scenario) {
  Outcome o;
  test::InstalledCopy copy;
  if (!copy.ok()) {
    o.error = copy.error();
    return o;
  }
  copy.writeData("presets.xml", savedPresetsText());
  const platform::Image painting = test::paintingShownFrom(copy);
  scenario.prepare(copy);

  const std::string log = copy.root() + "/output.txt";
  test::ChildProcess child;
  if (!child.start(scenario.command(copy), log)) {
    o.error = "could not start " + copy.binary();
    return o;
  }
  pid_t program = child.pid();
  if (scenario.traced) {
    test::waitFor(
        [&] { return (program = test::childNamed(child.pid(), "vireplex")) > 0 || !child.running(); }, 60s);
  }
  const bool started = test::waitFor(
      [&] {
        return test::readFile(log).find("audio.getAbsolutePath(): ") != std::string::npos || !child.running();
      },
      120s);
  if (started && child.running()) {
    test::screenWhen(
        copy.root() + "/screen.png",
        [&](const platform::Image& shot) {
          return !child.running() ||
                 (scenario.plays ? test::showsPainting(shot, painting) : test::showsAFrame(shot));
        },
        60s);
    if (scenario.whilePlaying) scenario.whilePlaying();
  }
  o.runningAtStop = child.running() && program > 0;
  if (o.runningAtStop) ::kill(program, scenario.stopSignal);
  test::waitFor([&] { return !child.running(); }, 120s);
  o.status = child.stop(1000ms);
  o.output = test::readFile(log);
  o.presets = copy.readData("presets.xml");
  o.keptPresets = copy.readData("presets.xml.unreadable");
  if (fs::is_symlink(copy.data("presets.xml")))
    o.presetsLink = fs::read_symlink(copy.data("presets.xml")).string();
  o.dataEntries = copy.dataEntries();
  ::chmod(copy.data().c_str(), 0755);  // so the copy can be removed
  return o;
}

// Runs a scenario once per CTest run (or once per process outside CTest).
const Outcome& outcomeOf(const std::string& name, const Scenario& scenario) {
  static std::map<std::string, Outcome> done;
  auto found = done.find(name);
  if (found != done.end()) return found->second;
  const std::string runFolder = folderOfThisCTestRun();
  Outcome o;
  if (runFolder.empty() || !load(runFolder + "/" + name, o)) {
    removeStaleFolders();
    o = perform(scenario);
    if (!runFolder.empty() && o.error.empty()) store(runFolder + "/" + name, o);
  }
  return done.emplace(name, o).first->second;
}

// A scenario's outcome is not reused by the run of a test that failed on it.
void forget(const std::string& name) {
  const std::string runFolder = folderOfThisCTestRun();
  boost::system::error_code ec;
  if (!runFolder.empty()) fs::remove_all(runFolder + "/" + name, ec);
}

std::vector<std::string> withEnvironment(const std::vector<std::string>& program,
                                         const std::string& extra = "") {
  // No sound device and no MIDI service, whatever the machine has.
  std::vector<std::string> argv =
      test::programEnvironment("", {"PULSE_SERVER=unix:/nonexistent/vireplex-no-pulse"});
  if (!extra.empty()) argv.push_back(extra);
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

std::string garbage(std::size_t bytes, unsigned seed) {
  std::string s(bytes, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return s;
}

// Broken files in the data folder, none of them sounds; the program is stopped during loading.
Scenario brokenFiles() {
  Scenario s;
  s.prepare = [](test::InstalledCopy& copy) {
    copy.writeData("Lumenfield2.jpg", garbage(6000, 1));
    copy.removeData("ORVANT_Turntable.png");
    copy.writeData("Courier New.ttf", garbage(4000, 2));
    copy.writeData("path/vline.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M 0 0 L");
    copy.removeData("path/hline.svg");
  };
  s.command = [](const test::InstalledCopy& copy) { return withEnvironment({copy.binary()}); };
  return s;
}

// A damaged sound bank; the program plays on past the loading phase, the pointer moving over the
// painting, and is stopped with SIGTERM while it plays.
Scenario brokenAudio() {
  Scenario s;
  s.prepare = [](test::InstalledCopy& copy) {
    for (int n = 90; n <= 112; ++n) copy.removeData("audio/" + std::to_string(n) + ".wav");
    copy.writeData("audio/3.wav", garbage(5000, 3));
    copy.removeData("audio/7.wav");
    fs::create_directories(copy.data("audio/7.wav"));  // a folder where a sound should be
    copy.writeData("audio/sub/1.wav", "");
    copy.writeData("audio/.DS_Store", garbage(100, 4));
  };
  s.command = [](const test::InstalledCopy& copy) { return withEnvironment({copy.binary()}); };
  s.plays = true;
  // At a hand's pace; nothing the run checks depends on how many frames see each place.
  s.whilePlaying = [] {
    for (auto [x, y] : {std::pair{100, 100}, {420, 690}, {300, 350}, {700, 700}, {1000, 400}, {3, 3}}) {
      test::movePointer(x, y);
      std::this_thread::sleep_for(250ms);
    }
  };
  return s;
}

// The data folder cannot be written: the program runs as an unprivileged user (tests run as root,
// whom permission bits do not stop) with the folder read-only.
Scenario lockedData() {
  Scenario s;
  s.prepare = [](test::InstalledCopy& copy) { ::chmod(copy.data().c_str(), 0555); };
  s.command = [](const test::InstalledCopy& copy) {
    std::vector<std::string> program = {copy.binary()};
    if (::geteuid() == 0) {
      program = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", copy.binary()};
    }
    const std::string xauthority = test::sharedXauthority(copy.root());
    return withEnvironment(program, xauthority.empty() ? "" : "XAUTHORITY=" + xauthority);
  };
  return s;
}

// Killed (SIGKILL) at a step of the presets save: strace stops the program as it enters that system
// call of the save and kills it there, so the kill lands inside the save every time.
// The kill lands on the rename that would put the new presets file in place: the new file is then
// written and flushed but the old one not yet replaced. Not on a flush: JACK's client library keeps
// a database of its own and flushes it, and a kill there would leave that database locked.
Scenario killedAtRename() {
  Scenario s;
  // JACK's client library creates its database, with renames of its own, the first time any client
  // starts on the machine; a client that finds no server leaves it made, so the kill meets ours.
  s.prepare = [](test::InstalledCopy&) {
    test::runProgram({"env", "JACK_DEFAULT_SERVER=vireplex-no-server", "JACK_NO_START_SERVER=1", "jack_lsp"},
                     30s);
  };
  s.command = [](const test::InstalledCopy& copy) {
    return withEnvironment({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                            "inject=rename:error=EIO:signal=SIGKILL", copy.binary()});
  };
  s.traced = true;
  return s;
}

// A presets file edited by hand with a typo in a closing tag, beside a file kept from an earlier
// mistake.
const std::string kMistypedPresets = "<presets>\n<octaves><octave0>1</octave0></octvaes>\n</presets>\n";

Scenario mistypedPresets() {
  Scenario s;
  s.prepare = [](test::InstalledCopy& copy) {
    copy.writeData("presets.xml", kMistypedPresets);
    copy.writeData("presets.xml.unreadable", "an older mistake");
  };
  s.command = [](const test::InstalledCopy& copy) { return withEnvironment({copy.binary()}); };
  return s;
}

// The presets kept elsewhere and linked into the data folder, as dotfile managers keep settings; the
// terminal the program was started from is closed (SIGHUP) while it loads.
Scenario hungUpWithLinkedPresets() {
  Scenario s;
  s.prepare = [](test::InstalledCopy& copy) {
    fs::create_directories(copy.root() + "/dotfiles");
    fs::rename(copy.data("presets.xml"), copy.root() + "/dotfiles/vireplex-presets.xml");
    fs::create_symlink(copy.root() + "/dotfiles/vireplex-presets.xml", copy.data("presets.xml"));
  };
  s.command = [](const test::InstalledCopy& copy) { return withEnvironment({copy.binary()}); };
  s.stopSignal = SIGHUP;
  return s;
}

class Faults : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
  }

  const Outcome& run(const std::string& name, const Scenario& scenario) {
    names_.push_back(name);
    const Outcome& o = outcomeOf(name, scenario);
    if (!o.error.empty()) ADD_FAILURE() << name << ": " << o.error;
    return o;
  }
  const Outcome& filesRun() { return run("broken-files", brokenFiles()); }
  const Outcome& audioRun() { return run("broken-audio", brokenAudio()); }

  void TearDown() override {
    if (HasFailure()) {
      for (const auto& name : names_) forget(name);
    }
  }

  // Exactly one line names `fragment`, and it is an error or a warning.
  static void expectOneReport(const Outcome& o, const std::string& fragment) {
    const auto lines = test::linesContaining(o.output, fragment);
    ASSERT_EQ(lines.size(), 1u) << "lines naming " << fragment << " in:\n" << o.output;
    EXPECT_TRUE(lines[0].rfind("[error] ", 0) == 0 || lines[0].rfind("[warning] ", 0) == 0) << lines[0];
  }

  // Kept running until asked to end, then ended the normal way, saving the presets it had read.
  static void expectCleanEnd(const Outcome& o) {
    EXPECT_TRUE(o.runningAtStop) << o.output;
    ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status) << ":\n" << o.output;
    EXPECT_EQ(WEXITSTATUS(o.status), 0) << o.output;
    EXPECT_EQ(test::linesContaining(o.output, "presets.xml saved").size(), 1u) << o.output;
    EXPECT_EQ(readTable(o.presets), savedTable()) << o.presets;
  }

 private:
  std::vector<std::string> names_;
};

// Each fault of the broken data folder, and the devices this machine lacks, named in one line each;
// the program runs on and ends the normal way.
struct FaultReport {
  const char* name;
  std::vector<std::string> fragments;
  bool needsNoMidiService = false;
};

class FaultReports : public Faults, public testing::WithParamInterface<FaultReport> {};

TEST_P(FaultReports, AreOneLineEachAndTheProgramEndsCleanly) {
  const FaultReport& report = GetParam();
  if (report.needsNoMidiService && alsaSequencerPresent())
    GTEST_SKIP() << "this system has an ALSA sequencer: MIDI is available";
  const Outcome& o = filesRun();
  for (const std::string& fragment : report.fragments) expectOneReport(o, fragment);
  expectCleanEnd(o);
}

INSTANTIATE_TEST_SUITE_P(
    BrokenFiles, FaultReports,
    testing::Values(FaultReport{"NoSoundDeviceRunsSilently", {"no sound device"}},
                    FaultReport{"NoMidiService", {"couldn't open virtual port \"Vireplex MIDI Out\""}, true},
                    FaultReport{"MissingOrCorruptImages", {"Lumenfield2.jpg", "ORVANT_Turntable.png"}},
                    FaultReport{"ACorruptFont", {"Courier New.ttf"}},
                    FaultReport{"MissingOrCorruptDrawings", {"vline.svg", "hline.svg"}}),
    [](const testing::TestParamInfo<FaultReport>& info) { return std::string(info.param.name); });

TEST_F(Faults, EveryReportNamesOneOfTheFaults) {
  const std::vector<std::string> devices =
      alsaSequencerPresent()
          ? std::vector<std::string>{"no sound device"}
          : std::vector<std::string>{"no sound device", "couldn't open virtual port \"Vireplex MIDI Out\""};
  struct Run {
    const Outcome& outcome;
    std::vector<std::string> faults;
  };
  const Run runs[] = {
      {filesRun(), {"Lumenfield2.jpg", "ORVANT_Turntable.png", "Courier New.ttf", "vline.svg", "hline.svg"}},
      {audioRun(), {"audio/3.wav\"", "audio/7.wav\"", "\"audio/\" holds 90 entries"}}};
  for (const Run& run : runs) {
    std::vector<std::string> faults = run.faults;
    faults.insert(faults.end(), devices.begin(), devices.end());
    std::map<std::string, int> named;
    for (const char* level : {"[error] ", "[warning] "}) {
      for (const std::string& line : test::linesContaining(run.outcome.output, level)) {
        std::vector<std::string> names;
        for (const std::string& fault : faults)
          if (line.find(fault) != std::string::npos) names.push_back(fault);
        EXPECT_EQ(names.size(), 1u) << "a report that names " << names.size() << " of the faults: " << line;
        for (const std::string& name : names) ++named[name];
      }
    }
    for (const std::string& fault : faults) EXPECT_EQ(named[fault], 1) << "reports naming " << fault;
  }
}

TEST_F(Faults, ACorruptSoundFileIsReportedOnceThroughLoadingAndPlay) {
  const Outcome& o = audioRun();
  expectOneReport(o, "audio/3.wav\"");
  expectCleanEnd(o);
}

TEST_F(Faults, AFolderWhereASoundShouldBeIsReportedOnce) {
  const Outcome& o = audioRun();
  expectOneReport(o, "audio/7.wav\"");
  expectCleanEnd(o);
}

TEST_F(Faults, AShortAudioFolderIsOneWarningThatCountsTheSubFolderButNotTheHiddenFile) {
  const Outcome& o = audioRun();
  // 89 sounds, the folder standing in for 7.wav and "sub"; ".DS_Store" is not listed.
  expectOneReport(o, "\"audio/\" holds 90 entries, 112 are needed");
  EXPECT_TRUE(test::linesContaining(o.output, ".DS_Store").empty()) << o.output;
  EXPECT_TRUE(test::linesContaining(o.output, "audio/sub").empty()) << o.output;
  expectCleanEnd(o);
}

TEST_F(Faults, SigtermDuringPlayEndsWithStatusZeroAndSavesThePresets) {
  const Outcome& o = audioRun();
  expectCleanEnd(o);
  const auto lines = test::linesContaining(o.output, "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "presets.xml saved");
  EXPECT_NE(o.presets, savedPresetsText()) << "the file was not written anew";
}

TEST_F(Faults, AnUnwritableDataFolderIsOneLineAndThePresetsFileIsKept) {
  const Outcome& o = run("locked-data", lockedData());
  expectOneReport(o, "could not save");
  EXPECT_NE(test::linesContaining(o.output, "could not save \"").at(0).find("/Resources/presets.xml\""),
            std::string::npos);
  EXPECT_TRUE(o.runningAtStop) << o.output;
  ASSERT_TRUE(WIFEXITED(o.status)) << o.output;
  EXPECT_EQ(WEXITSTATUS(o.status), 0) << o.output;
  EXPECT_TRUE(test::linesContaining(o.output, "presets.xml saved").empty()) << o.output;
  EXPECT_EQ(test::linesContaining(o.output, "presets.xml loaded").size(), 1u) << o.output;
  EXPECT_EQ(o.presets, savedPresetsText());
  for (const auto& entry : o.dataEntries) EXPECT_EQ(entry.find(".presets.xml."), std::string::npos) << entry;
}

TEST_F(Faults, AMistypedPresetsFileIsOneLineSayingWhereAndIsKeptBesideTheNewOne) {
  const Outcome& o = run("mistyped-presets", mistypedPresets());
  expectOneReport(o, "presets.xml file did not load!");
  const std::string line = test::linesContaining(o.output, "presets.xml file did not load!").at(0);
  EXPECT_NE(line.find("/Resources/presets.xml\": not XML (Error reading end tag, line 2, column 30)"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("kept as \"presets.xml.unreadable\""), std::string::npos) << line;
  EXPECT_TRUE(o.runningAtStop) << o.output;
  ASSERT_TRUE(WIFEXITED(o.status)) << o.output;
  EXPECT_EQ(WEXITSTATUS(o.status), 0) << o.output;
  EXPECT_EQ(test::linesContaining(o.output, "presets.xml saved").size(), 1u) << o.output;
  EXPECT_EQ(o.keptPresets, kMistypedPresets);
  EXPECT_EQ(readTable(o.presets), PresetTable(kPresets, std::vector<int>(kPresets, 0))) << o.presets;
}

TEST_F(Faults, AKillDuringThePresetsSaveLeavesTheOldFileWhole) {
  if (!test::programOnPath("strace")) GTEST_SKIP() << "strace is not installed (scripts/install-deps)";
  const Outcome& o = run("killed-at-rename", killedAtRename());
  EXPECT_TRUE(o.runningAtStop) << o.output;
  EXPECT_TRUE(test::linesContaining(o.output, "presets.xml saved").empty()) << o.output;
  // The half-done save is there, so the kill did land inside it.
  const bool halfDone = std::any_of(o.dataEntries.begin(), o.dataEntries.end(),
                                    [](const std::string& e) { return e.rfind(".presets.xml.", 0) == 0; });
  EXPECT_TRUE(halfDone) << o.output;
  EXPECT_EQ(o.presets, savedPresetsText());
}

TEST_F(Faults, AHangUpEndsAsACloseDoesAndSavesThroughALinkedPresetsFile) {
  const Outcome& o = run("hung-up-linked-presets", hungUpWithLinkedPresets());
  expectCleanEnd(o);  // read through the link: the presets there are the ones saved
  EXPECT_NE(o.presets, savedPresetsText()) << "the linked file was not written anew";
  const std::string linkedTo = "/dotfiles/vireplex-presets.xml";
  ASSERT_GE(o.presetsLink.size(), linkedTo.size()) << "presets.xml is no longer a link";
  EXPECT_EQ(o.presetsLink.substr(o.presetsLink.size() - linkedTo.size()), linkedTo);
  for (const auto& entry : o.dataEntries) EXPECT_EQ(entry.find(".presets.xml."), std::string::npos) << entry;
}

}  // namespace
