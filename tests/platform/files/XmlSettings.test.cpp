/*
 * Checks the XML settings document from end to end: building it with tags and values, walking it
 * with pushTag and popTag, and saving and loading it. The current level is state that each lookup
 * depends on, so a value is found only directly inside the tag last pushed. Load failures are left
 * to the caller through lastError, while failed saves and failed pushes are also logged. Saves
 * replace the whole file, keep its permissions and follow links. Loads refuse deep nesting and
 * declared entities.
 */
#include "platform/files/XmlSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "platform/core/Log.h"
#include "platform/files/DataPath.h"
#include "support/TempDir.h"

using platform::LogCapture;
using platform::XmlSettings;

TEST(XmlSettings, NestedValuesSurviveASaveAndLoad) {
  test::TempDir dir;
  const std::string file = dir.file("settings.xml");
  {
    // This object ends with its block, so what is checked afterwards can have come only from the
    // file.
    XmlSettings xml;
    EXPECT_EQ(xml.addTag("Canvas"), 0);
    ASSERT_TRUE(xml.pushTag("Canvas"));
    // These characters have a meaning in XML, so they must be escaped on saving and restored on
    // loading.
    xml.addValue("Name", "panel <&> \"one\"");
    xml.addValue("XPosition", 805.25);
    // 0.1 has no exact binary form, so it must be written with enough digits to read back as the
    // same double; 805.25 is exact and would not show a loss.
    xml.addValue("Third", 0.1);
    xml.popTag();
    EXPECT_EQ(xml.addTag("Widget"), 0);
    // The result is the index among siblings of the same name, the number pushTag and getValue
    // take to reach this one again.
    EXPECT_EQ(xml.addTag("Widget"), 1);
    ASSERT_TRUE(xml.pushTag("Widget", 1));
    EXPECT_EQ(xml.addValue("Kind", -12), 0);
    EXPECT_EQ(xml.addValue("Kind", 7), 1);
    EXPECT_EQ(xml.getPushLevel(), 1);
    xml.popTag();
    LogCapture log;
    ASSERT_TRUE(xml.saveFile(file));
    EXPECT_TRUE(log.lines().empty());
  }

  XmlSettings xml;
  ASSERT_TRUE(xml.loadFile(file)) << xml.lastError();
  EXPECT_EQ(xml.getNumTags("Widget"), 2);
  EXPECT_TRUE(xml.tagExists("Widget", 1));
  EXPECT_FALSE(xml.tagExists("Widget", 2));
  ASSERT_TRUE(xml.pushTag("Canvas"));
  EXPECT_EQ(xml.getValue("Name", ""), "panel <&> \"one\"");
  EXPECT_EQ(xml.getValue("XPosition", 0.0), 805.25);
  EXPECT_EQ(xml.getValue("Third", 0.0), 0.1);
  xml.popTag();
  ASSERT_TRUE(xml.pushTag("Widget", 1));
  EXPECT_EQ(xml.getValue("Kind", 0), -12);
  EXPECT_EQ(xml.getValue("Kind", 0, 1), 7);
  EXPECT_EQ(xml.getNumTags("Kind"), 2);
}

TEST(XmlSettings, AMissingTagIsLoggedAndTheLevelStaysWhereItWas) {
  XmlSettings xml;
  // The same name holds a different value at each level, so the number read tells where the lookup
  // happened: 3 at the top, 2 in "a", 1 in "b".
  ASSERT_TRUE(xml.loadFromString("<a><b><v>1</v></b><v>2</v></a><v>3</v>"));
  ASSERT_TRUE(xml.pushTag("a"));

  LogCapture log;
  // There is one "b", at index 0, so index 1 is as missing as an unknown name.
  EXPECT_FALSE(xml.pushTag("b", 1));
  EXPECT_FALSE(xml.pushTag("missing"));
  ASSERT_EQ(log.errors().size(), 2u);
  EXPECT_NE(log.errors()[0].find("\"b\""), std::string::npos);
  EXPECT_NE(log.errors()[1].find("\"missing\""), std::string::npos);
  EXPECT_EQ(xml.getPushLevel(), 1);
  EXPECT_EQ(xml.getValue("v", 0), 2);  // still inside "a"

  // Returns the depth after the step up, here the top.
  EXPECT_EQ(xml.popTag(), 0);
  EXPECT_EQ(xml.getValue("v", 0), 3);
}

TEST(XmlSettings, PopTagAtTheTopStaysAtTheTop) {
  XmlSettings xml;
  ASSERT_TRUE(xml.loadFromString("<v>5</v><a><v>6</v></a>"));
  EXPECT_EQ(xml.popTag(), 0);
  EXPECT_EQ(xml.popTag(), 0);
  EXPECT_EQ(xml.getValue("v", 0), 5);
  // A later push still enters from the top, not from some level below it.
  ASSERT_TRUE(xml.pushTag("a"));
  EXPECT_EQ(xml.getValue("v", 0), 6);
}

TEST(XmlSettings, ValuesReadAsTheirLeadingNumberAndMissingOnesAsTheDefault) {
  struct Case {
    const char* xml;  // inside <r>
    int asInt;
    double asDouble;
    const char* asString;
  };
  const Case cases[] = {
      {"<x>42</x>", 42, 42.0, "42"},
      {"<x> -7 </x>", -7, -7.0, "-7"},  // surrounding blanks are not data
      {"<x>+3</x>", 3, 3.0, "+3"},
      {"<x>12abc</x>", 12, 12.0, "12abc"},
      {"<x>2.75</x>", 2, 2.75, "2.75"},
      {"<x>abc</x>", 0, 0.0, "abc"},  // present but not a number: 0, not the default
      {"<x>99999999999</x>", INT_MAX, 99999999999.0, "99999999999"},
      {"<x>-99999999999</x>", INT_MIN, -99999999999.0, "-99999999999"},
      {"<x></x>", -1, -1.5, "dflt"},  // no text: the default
      {"<x/>", -1, -1.5, "dflt"},
      {"<y>5</y>", -1, -1.5, "dflt"},  // no such element
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    XmlSettings xml;
    ASSERT_TRUE(xml.loadFromString(std::string("<r>") + c.xml + "</r>"));
    ASSERT_TRUE(xml.pushTag("r"));
    // The type of the default picks the conversion: an int truncates 2.75 to 2 and clamps numbers
    // out of range. The three defaults are nonzero or non-empty, so they cannot be mistaken for a
    // value that reads as 0.
    EXPECT_EQ(xml.getValue("x", -1), c.asInt);
    EXPECT_EQ(xml.getValue("x", -1.5), c.asDouble);
    EXPECT_EQ(xml.getValue("x", "dflt"), c.asString);
  }
}

TEST(XmlSettings, SetValueReplacesAnExistingValueOrAppendsOne) {
  XmlSettings xml;
  xml.addValue("v", 1);
  xml.addValue("v", 2);
  // Takes the value first and then the index, and returns the index it wrote to.
  EXPECT_EQ(xml.setValue("v", 20, 1), 1);
  // Without an index the first "v" is replaced, and its integer may become a fraction.
  EXPECT_EQ(xml.setValue("v", 2.5), 0);
  EXPECT_EQ(xml.setValue("v", "three", 5), 2);  // no sixth "v": appended as the third
  EXPECT_EQ(xml.getNumTags("v"), 3);
  EXPECT_EQ(xml.getValue("v", 0.0), 2.5);
  EXPECT_EQ(xml.getValue("v", 0, 1), 20);
  EXPECT_EQ(xml.getValue("v", "", 2), "three");

  xml.clear();
  EXPECT_EQ(xml.getNumTags("v"), 0);
  EXPECT_EQ(xml.toString(), "");
}

TEST(XmlSettings, AFailedLoadLeavesAnEmptyDocumentAndSaysWhyWithoutLogging) {
  test::TempDir dir;
  dir.write("bad.xml", "this is not XML");
  dir.write("empty.xml", "");
  dir.write("cut.xml", "<a><b>1</b>");
  for (const char* name : {"missing.xml", "bad.xml", "empty.xml", "cut.xml"}) {
    SCOPED_TRACE(name);
    XmlSettings xml;
    ASSERT_TRUE(xml.loadFromString("<keep>1</keep>"));
    // The object starts with content and one level down, so the failed load has to reset both the
    // document and the level.
    ASSERT_TRUE(xml.pushTag("keep"));
    LogCapture log;
    EXPECT_FALSE(xml.loadFile(dir.file(name)));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_NE(xml.lastError().find(dir.file(name)), std::string::npos) << xml.lastError();
    // Separates a file that is not there, which a first start may well accept, from one that
    // exists but cannot be read as XML.
    EXPECT_EQ(xml.lastLoadFoundNoFile(), std::string(name) == "missing.xml");
    EXPECT_EQ(xml.getPushLevel(), 0);
    EXPECT_FALSE(xml.tagExists("keep"));
  }
  XmlSettings xml;
  EXPECT_FALSE(xml.loadFile(dir.file("missing.xml")));
  EXPECT_NE(xml.lastError().find("No such file"), std::string::npos) << xml.lastError();
}

TEST(XmlSettings, AnXmlMistakeIsReportedWithTheParsersReasonLineAndColumn) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"<a>\n  <b>1</c>\n</a>", "not XML (Error reading end tag, line 2, column 7)"},
      {"<a>\r\n\t<b>1</c>\r\n</a>",
       "not XML (Error reading end tag, line 2, column 6)"},  // a tab is one column
      {"<a>\n<b>1</b>\n", "not XML (Error reading end tag, line 3, column 1)"},
      {"\xff\xfe<\0a\0/\0>\0"s, "UTF-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XmlSettings xml;
    EXPECT_FALSE(xml.loadFromString(c.text));
    EXPECT_NE(xml.lastError().find(c.reason), std::string::npos) << xml.lastError();
  }
}

TEST(XmlSettings, RelativeNamesResolveInTheDataFolder) {
  test::TempDir dir;
  // The root is shared by the process, so it is put back before the temporary folder goes away.
  const std::string previous = platform::dataPathRoot();
  platform::setDataPathRoot(dir.path());
  XmlSettings out;
  out.addValue("v", 9);
  // The results are kept and asserted after the root is restored; an assertion here would return
  // early and leave the root pointing at a removed folder.
  const bool saved = out.saveFile("rel.xml");
  XmlSettings in;
  const bool loaded = in.loadFile("rel.xml");
  platform::setDataPathRoot(previous);

  ASSERT_TRUE(saved);
  ASSERT_TRUE(loaded) << in.lastError();
  EXPECT_EQ(in.getValue("v", 0), 9);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"rel.xml"});
}

TEST(XmlSettings, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  test::TempDir dir;
  dir.write("s.xml", "<old>1</old>");
  // An unusual mode is chosen so that it cannot pass for the default of a newly created file.
  ASSERT_EQ(::chmod(dir.file("s.xml").c_str(), 0640), 0);
  XmlSettings xml;
  xml.addValue("new", 2);
  ASSERT_TRUE(xml.saveFile(dir.file("s.xml")));

  EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.xml"});  // no temporary file left behind
  struct stat st;
  ASSERT_EQ(::stat(dir.file("s.xml").c_str(), &st), 0);
  // The mask takes in the set-id and sticky bits as well, so none of them may appear.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  XmlSettings back;
  ASSERT_TRUE(back.loadFile(dir.file("s.xml")));
  EXPECT_FALSE(back.tagExists("old"));
  EXPECT_EQ(back.getValue("new", 0), 2);
}

TEST(XmlSettings, AFailedSaveLogsOneLineWithTheFileAndReasonAndLeavesNoTrace) {
  test::TempDir dir;
  dir.write("plain", "x");
  // A name already taken by a folder with something in it cannot be replaced.
  boost::filesystem::create_directories(dir.file("taken.xml/inner"));
  struct Case {
    std::string file;
    const char* reason;
  };
  // The three reasons are a parent that is a file, a parent that does not exist and is not created
  // by the save, and a target that is a folder.
  const Case cases[] = {
      {dir.file("plain/s.xml"), "Not a directory"},
      {dir.file("nofolder/s.xml"), "No such file"},
      {dir.file("taken.xml"), "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    XmlSettings xml;
    xml.addValue("v", 1);
    LogCapture log;
    EXPECT_FALSE(xml.saveFile(c.file));
    // Both counts are needed: the error is there once, and no line of another kind goes with it.
    ASSERT_EQ(log.lines().size(), 1u);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("\"" + c.file + "\""), std::string::npos) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find(c.reason), std::string::npos) << log.errors()[0];
    EXPECT_NE(xml.lastError().find(c.reason), std::string::npos);
  }
  // The listing shows that neither a temporary file nor the missing folder was left behind.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"plain", "taken.xml"}));
  EXPECT_TRUE(boost::filesystem::is_directory(dir.file("taken.xml/inner")));
  EXPECT_EQ(dir.read("plain"), "x");
}

TEST(XmlSettings, DeepNestingIsRefusedBeforeItCanExhaustTheStack) {
  // The value sits one level inside the innermost tag, so nested(999) is 1000 levels deep and
  // nested(1001) is 1002.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    s += "<v>4</v>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  XmlSettings xml;
  // The four opening tags in the comment and the CDATA are never closed; counted as nesting, they
  // would bring the depth to 1004 and the text would be refused.
  ASSERT_TRUE(xml.loadFromString("<!-- <a><a> --><x><![CDATA[<a><a>]]></x>" + nested(999)))
      << xml.lastError();
  for (int i = 0; i < 999; ++i) ASSERT_TRUE(xml.pushTag("a"));
  EXPECT_EQ(xml.getValue("v", 0), 4);

  EXPECT_FALSE(xml.loadFromString(nested(1001)));
  EXPECT_NE(xml.lastError().find("nested"), std::string::npos);
  // Far too deep for a recursive parser, so the refusal has to come before parsing.
  EXPECT_FALSE(xml.loadFromString(nested(200000)));
}

// Entities declared by the document are refused before parsing, however few bytes they take (the
// first case expands to a billion "lol"s); the words inside a comment or CDATA are only text.
TEST(XmlSettings, ADocumentThatDeclaresEntitiesIsRefused) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE presets [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    laughs += " <!ENTITY lol" + std::to_string(level) + " \"";
    // Each level refers ten times to the one below, and level 1 to "lol" itself, so three levels
    // already make 1000 copies.
    for (int i = 0; i < 10; ++i) laughs += level == 1 ? "&lol;" : "&lol" + std::to_string(level - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<presets><octaves><octave0>&lol9;</octave0></octaves></presets>\n";
  struct Case {
    const char* what;
    std::string text;
    const char* reason;  // empty: the document is read
  };
  const Case cases[] = {
      {"billion laughs", laughs, "declares entities (<!ENTITY on line 3)"},
      {"external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///dev/zero\">]><a>&x;</a>",
       "declares entities (<!ENTITY on line 1)"},
      {"a document type without entities", "<!DOCTYPE a><a><v>3</v></a>", ""},
      {"the words in a comment and CDATA", "<!-- <!ENTITY x \"y\"> --><a><v>3</v><![CDATA[<!ENTITY]]></a>",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlSettings xml;
    LogCapture log;
    if (*c.reason == '\0') {
      ASSERT_TRUE(xml.loadFromString(c.text)) << xml.lastError();
      ASSERT_TRUE(xml.pushTag("a"));
      EXPECT_EQ(xml.getValue("v", 0), 3);
    } else {
      EXPECT_FALSE(xml.loadFromString(c.text));
      EXPECT_NE(xml.lastError().find(c.reason), std::string::npos) << xml.lastError();
      // Neither root element may be found after a refusal, so nothing of the text was kept.
      EXPECT_EQ(xml.getNumTags("presets") + xml.getNumTags("a"), 0);
    }
    EXPECT_TRUE(log.lines().empty());
  }
}

// Settings kept elsewhere and linked into place, as dotfile managers do: the save replaces the file
// at the end of the links, in its folder, and every link stays a link.
TEST(XmlSettings, ASaveThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
  namespace fs = boost::filesystem;
  test::TempDir dir;
  fs::create_directories(dir.file("dotfiles/app"));
  fs::create_directories(dir.file("config"));
  dir.write("dotfiles/app/settings.xml", "<old>1</old>");
  ASSERT_EQ(::chmod(dir.file("dotfiles/app/settings.xml").c_str(), 0600), 0);
  // A relative link to a link: each relative target is taken from its own link's folder.
  fs::create_symlink("../dotfiles/app/settings.xml", dir.file("config/middle.xml"));
  fs::create_symlink("middle.xml", dir.file("config/s.xml"));
  // The target does not exist yet but its folder does, so the save must create the file there
  // instead of putting it in place of the link.
  fs::create_symlink(dir.file("dotfiles/app/not-yet.xml"), dir.file("config/dangling.xml"));

  for (const char* name : {"config/s.xml", "config/dangling.xml"}) {
    SCOPED_TRACE(name);
    XmlSettings xml;
    xml.addValue("new", 2);
    LogCapture log;
    ASSERT_TRUE(xml.saveFile(dir.file(name))) << xml.lastError();
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("config/s.xml")));
  EXPECT_TRUE(fs::is_symlink(dir.file("config/middle.xml")));
  EXPECT_TRUE(fs::is_symlink(dir.file("config/dangling.xml")));
  // The link still holds its own short text, so it was not made anew with the resolved path.
  EXPECT_EQ(fs::read_symlink(dir.file("config/s.xml")).string(), "middle.xml");
  // The ".." stays in the result: a relative target is joined to its link's folder without being
  // simplified.
  EXPECT_EQ(platform::followLinks(dir.file("config/s.xml")), dir.file("config/../dotfiles/app/settings.xml"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"config", "dotfiles"}));
  std::vector<std::string> linked;
  for (const auto& e : fs::directory_iterator(dir.file("dotfiles/app")))
    linked.push_back(e.path().filename().string());
  // A directory iterator gives no particular order, so the names are sorted before comparing.
  std::sort(linked.begin(), linked.end());
  EXPECT_EQ(linked, (std::vector<std::string>{"not-yet.xml", "settings.xml"}));  // no temporary file left
  struct stat st;
  ASSERT_EQ(::stat(dir.file("dotfiles/app/settings.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Reading both through the link and from the file itself shows that the two names still lead to
  // the same document.
  for (const char* name : {"config/s.xml", "dotfiles/app/settings.xml", "dotfiles/app/not-yet.xml"}) {
    SCOPED_TRACE(name);
    XmlSettings back;
    ASSERT_TRUE(back.loadFile(dir.file(name))) << back.lastError();
    EXPECT_FALSE(back.tagExists("old"));
    EXPECT_EQ(back.getValue("new", 0), 2);
  }
}
