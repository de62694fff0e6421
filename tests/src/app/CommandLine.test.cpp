/*
 * Checks the command line parser from argument words to the options, exit flag, status and text it
 * returns. The tests go through one helper that supplies the program's name, and most walk a table
 * of argument lists. Accepted lines are compared field by field; refused ones must give status 2
 * and a single line of text. The help text also serves as the list of options that the man page
 * and README are held to.
 */
#include "src/app/CommandLine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

// Takes the list by value, so putting the program's name in front as argv[0] leaves the caller's
// table as it was.
CommandLineParse parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vireplex");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, NoArgumentsRunsAsSpecified) {
  const CommandLineParse p = parse({});
  EXPECT_FALSE(p.exit);
  EXPECT_TRUE(p.options.picture.empty());
  EXPECT_TRUE(p.options.soundsFolder.empty());
  EXPECT_FALSE(p.options.record);
  EXPECT_TRUE(p.options.renderPerformance.empty());
  EXPECT_TRUE(p.options.osc.empty());
  // -1 stands for no preset chosen; it cannot be asked for, as "--preset -1" is refused as a
  // mistake.
  EXPECT_EQ(p.options.preset, -1);
  EXPECT_FALSE(p.options.midiIn);
  EXPECT_TRUE(p.options.midiConnect.empty());
  EXPECT_TRUE(p.options.audio.empty());
  EXPECT_TRUE(p.options.audioDevice.empty());
  EXPECT_FALSE(p.options.listDevices);
  EXPECT_FALSE(p.options.fullScreen);
  EXPECT_FALSE(p.options.kiosk);
  EXPECT_TRUE(p.options.kioskAllow.empty());
  EXPECT_EQ(p.options.kioskResetSeconds, 0.0);
}

// The monitor's number may follow --fullscreen as a word of its own, but a picture never becomes one.
TEST(CommandLine, FullScreenTakesAMonitorNumberWhenOneFollows) {
  struct Case {
    std::vector<const char*> args;
    bool fullScreen;
    int monitor;
    const char* picture;
    bool kiosk;
  };
  // A monitor of -1 means that none was named. --kiosk turns full screen on by itself, and in
  // "--kiosk --preset 3" the 3 belongs to --preset, so the monitor stays -1.
  const Case cases[] = {
      {{"--fullscreen"}, true, -1, "", false},
      {{"--fullscreen", "1"}, true, 1, "", false},
      {{"--fullscreen=0", "a.png"}, true, 0, "a.png", false},
      {{"--fullscreen", "a.png"}, true, -1, "a.png", false},
      {{"a.png", "--fullscreen", "2", "--record"}, true, 2, "a.png", false},
      {{"--kiosk", "--preset", "3"}, true, -1, "", true},
      {{"--kiosk", "--fullscreen", "1"}, true, 1, "", true},
  };
  for (const Case& c : cases) {
    const CommandLineParse p = parse(c.args);
    // Stops at the first refused row and prints the parser's own message, since the fields
    // compared below only matter for an accepted line.
    ASSERT_FALSE(p.exit) << p.text;
    EXPECT_EQ(p.options.fullScreen, c.fullScreen) << c.args[0];
    EXPECT_EQ(p.options.monitor, c.monitor) << c.args[0];
    EXPECT_EQ(p.options.picture, c.picture) << c.args[0];
    EXPECT_EQ(p.options.kiosk, c.kiosk) << c.args[0];
  }
}

// "--camera NAME" names the camera unless the word is an option or a file there is; no option but
// --camera starts one.
TEST(CommandLine, CameraTakesANameWhenOneFollows) {
  // The film has to exist on disk, because that is what makes the word after --camera a picture
  // rather than a camera's name. The string holding its path must outlive the table, which keeps
  // only the pointer from c_str().
  test::TempDir folder;
  folder.write("film.webm", "x");
  const std::string film = folder.file("film.webm");
  struct Case {
    std::vector<const char*> args;
    bool camera;
    std::string name, picture;
  };
  const Case cases[] = {
      {{}, false, "", ""},
      {{"--camera"}, true, "", ""},
      {{"--camera", "Front Camera"}, true, "Front Camera", ""},
      {{"--camera=Integrated Webcam"}, true, "Integrated Webcam", ""},
      {{"--camera", "--kiosk"}, true, "", ""},
      {{film.c_str()}, false, "", film},
  };
  for (const Case& c : cases) {
    const CommandLineParse p = parse(c.args);
    ASSERT_FALSE(p.exit) << p.text;
    // The first row has no arguments, so these messages cannot quote args[0] as the full screen
    // test does.
    EXPECT_EQ(p.options.camera, c.camera);
    EXPECT_EQ(p.options.cameraName, c.name);
    EXPECT_EQ(p.options.picture, c.picture);
  }
  EXPECT_TRUE(parse({"--camera", "--kiosk"}).options.kiosk);
  EXPECT_TRUE(parse({"--list-cameras"}).options.listCameras);
  // The existing file is taken as the picture and not as the camera's name, which leaves two
  // sources for the painting, and that is refused.
  const CommandLineParse both = parse({"--camera", film.c_str()});
  EXPECT_TRUE(both.exit);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.text.find("not both"), std::string::npos) << both.text;
}

// The options are spread over several parses because some exclude each other: --render, for one,
// is refused together with --record, --osc, --preset or --kiosk. Both spellings, "--name value"
// and "--name=value", are mixed in.
TEST(CommandLine, ReadsEveryOption) {
  CommandLineParse p =
      parse({"my picture.png", "--sounds", "/s", "--record", "--osc", "h:9000", "--preset", "7"});
  ASSERT_FALSE(p.exit) << p.text;
  EXPECT_EQ(p.options.picture, "my picture.png");
  EXPECT_EQ(p.options.soundsFolder, "/s");
  EXPECT_TRUE(p.options.record);
  EXPECT_EQ(p.options.osc, "h:9000");
  EXPECT_EQ(p.options.preset, 7);

  p = parse({"--midi-in", "--midi-connect", "synth", "--midi-connect=Bass Station", "--audio", "jack",
             "--audio-device", "system", "--list-devices"});
  ASSERT_FALSE(p.exit) << p.text;
  EXPECT_TRUE(p.options.midiIn);
  // A repeated option adds to the list in the order given, and a value may contain spaces.
  EXPECT_EQ(p.options.midiConnect, (std::vector<std::string>{"synth", "Bass Station"}));
  EXPECT_EQ(p.options.audio, "jack");
  EXPECT_EQ(p.options.audioDevice, "system");
  EXPECT_TRUE(p.options.listDevices);

  p = parse({"--render", "perf.txt", "--painting=a.jpg", "--wav", "o.wav", "--midi", "o.mid"});
  ASSERT_FALSE(p.exit) << p.text;
  EXPECT_EQ(p.options.renderPerformance, "perf.txt");
  // --painting fills the same field as a bare picture word, which is why giving both is a mistake.
  EXPECT_EQ(p.options.picture, "a.jpg");
  EXPECT_EQ(p.options.wavOut, "o.wav");
  EXPECT_EQ(p.options.midiOut, "o.mid");

  p = parse({"--kiosk", "--kiosk-allow", "AUDIO ON", "--kiosk-allow=OCTAVES", "--kiosk-reset", "90"});
  ASSERT_FALSE(p.exit) << p.text;
  EXPECT_EQ(p.options.kioskAllow, (std::vector<std::string>{"AUDIO ON", "OCTAVES"}));
  EXPECT_EQ(p.options.kioskResetSeconds, 90.0);
}

TEST(CommandLine, HelpListsEveryOptionAndVersionNamesIt) {
  CommandLineParse p = parse({"--help"});
  EXPECT_TRUE(p.exit);
  EXPECT_EQ(p.status, 0);
  for (const char* option :
       {"--help",         "--version",     "--sounds",       "--record",       "--render",     "--painting",
        "--wav",          "--midi",        "--osc",          "--session",      "--preset",     "--midi-in",
        "--midi-connect", "--audio",       "--audio-device", "--list-devices", "--fullscreen", "--kiosk",
        "--kiosk-allow",  "--kiosk-reset", "--camera",       "--list-cameras"})
    EXPECT_NE(p.text.find(option), std::string::npos) << option;

  p = parse({"--version"});
  EXPECT_TRUE(p.exit);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.text, std::string("vireplex ") + VIREPLEX_VERSION + "\n");
}

// Whether `text` names the option `name` whole: "--audio" is not named by "--audio-device". The man
// page writes each hyphen as "\-".
bool namesOption(const std::string& text, const std::string& name, const std::string& hyphen) {
  // The name as the text would spell it: with the man page's hyphen, audio-device becomes
  // "\-\-audio\-device".
  std::string written;
  for (char c : "--" + name) written += c == '-' ? hyphen : std::string(1, c);
  // Each search resumes one character past the last hit, so a longer option found first does not
  // hide a whole mention further on.
  for (std::size_t at = text.find(written); at != std::string::npos; at = text.find(written, at + 1)) {
    // Just enough text to see whether the name goes on: one hyphen as written and the character
    // after it. For audio in "--audio-device" this is "-d", a longer name; in "--audio, " it is ",
    // ", which ends the name.
    const std::string after = text.substr(at + written.size(), hyphen.size() + 1);
    const bool longer = (!after.empty() && std::isalnum(static_cast<unsigned char>(after[0]))) ||
                        (after.size() > hyphen.size() && after.compare(0, hyphen.size(), hyphen) == 0 &&
                         std::isalnum(static_cast<unsigned char>(after[hyphen.size()])));
    if (!longer) return true;
  }
  return false;
}

TEST(CommandLine, TheManPageAndReadmeNameEveryOptionOfHelpWhole) {
  const std::string help = parse({"--help"}).text;
  std::set<std::string> options;
  // The match is greedy and must end in a letter, so "--audio-device" gives "audio-device" whole
  // and a trailing hyphen is left out. Digits and capitals are not matched, so an option using
  // them would need a wider pattern.
  const std::regex option("--([a-z][a-z-]*[a-z])");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    options.insert((*it)[1]);
  // Without this an expression that found nothing would leave the set empty, and the loop below
  // would pass having checked nothing.
  ASSERT_TRUE(options.count("audio-device")) << help;
  const std::string page = test::readFile(VIREPLEX_DESKTOP_DIR "/vireplex.1");
  const std::string readme = test::readFile(VIREPLEX_SOURCE_DIR "/README.md");
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(readme.empty());
  for (const std::string& name : options) {
    EXPECT_TRUE(namesOption(page, name, "\\-")) << "the man page lacks --" << name;
    EXPECT_TRUE(namesOption(readme, name, "-")) << "README lacks --" << name;
  }
}

TEST(CommandLine, AMistakeIsOneLineAndStatusTwo) {
  // Besides unknown options and missing or bad values, the rows hold combinations: --render
  // without an output or with an option for live playing, --wav without --render, and kiosk
  // settings without --kiosk.
  const std::vector<std::vector<const char*>> mistakes = {
      {"--nonsense"},
      {"--sounds"},
      {"a.png", "b.png"},
      {"a.png", "--painting", "b.png"},
      {"--render", "p.txt"},
      {"--render", "p.txt", "--wav", "o.wav", "--record"},
      {"--render", "p.txt", "--wav", "o.wav", "--osc", "h:1"},
      {"--render", "p.txt", "--wav", "o.wav", "--session", "s.performance"},
      {"--session"},
      {"--wav", "o.wav"},
      {"--preset", "8"},
      {"--preset", "-1"},
      {"--preset", "two"},
      {"--render", "p.txt", "--wav", "o.wav", "--preset", "1"},
      {"--audio", "oss"},
      {"--audio", "none", "--audio-device", "x"},
      {"--render", "p.txt", "--wav", "o.wav", "--midi-in"},
      {"--render", "p.txt", "--wav", "o.wav", "--audio", "jack"},
      {"--render", "p.txt", "--wav", "o.wav", "--kiosk"},
      {"--render", "p.txt", "--wav", "o.wav", "--fullscreen"},
      {"--kiosk-allow", "AUDIO ON"},
      {"--kiosk-reset", "60"},
      {"--kiosk", "--kiosk-reset", "0"},
      {"--kiosk", "--kiosk-reset", "soon"},
      {"--render", "p.txt", "--wav", "o.wav", "--kiosk-allow", "GRID"},
      {"--fullscreen=-2"},
      {"--fullscreen=left"},
  };
  for (const auto& args : mistakes) {
    const CommandLineParse p = parse(args);
    EXPECT_TRUE(p.exit) << args[0];
    EXPECT_EQ(p.status, 2) << args[0];
    // Has to come before the newline check: for an empty text size() - 1 wraps round to npos,
    // which is also what find returns, so that check would pass.
    ASSERT_FALSE(p.text.empty());
    // The first newline is also the last character, so the message is exactly one finished line.
    EXPECT_EQ(p.text.find('\n'), p.text.size() - 1) << p.text;
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test of the prefix.
    EXPECT_EQ(p.text.rfind("vireplex: ", 0), 0u) << p.text;
  }
}

}  // namespace
