/*
 * Checks the reading, writing and merging of a preset table kept as XML, mostly against real files
 * in temporary folders. Helpers build both the input text and the table expected from it,
 * alternating the same two rows, so a change to one side must be matched on the other. Tables are
 * prefilled with a marker value before many loads, which shows whether the loader wrote a cell or
 * left it alone. Printed text is collected in a string stream and error lines in a log capture,
 * and both must agree with the result. Guards that alter the process or a folder sit in inner
 * blocks, so they are undone before the results are checked.
 */
#include "src/panel/PresetsFile.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sstream>

#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/files/DataPath.h"
#include "src/app/ofApp.h"
#include "support/TempDir.h"
#include "tests/src/AppSound.h"

using platform::LogCapture;

namespace {

const int kCount = 8;

// Gives a square table with one value in every cell. The tests use 7 as a marker because no
// fixture contains it: a table still full of 7s was not touched, while zeros mean the loader
// cleared the cells.
PresetTable filled(int value) {
  return PresetTable(kCount, std::vector<int>(kCount, value));
}

// Written by hand rather than by the writer under test.
std::string octavesXml(const std::vector<int>& states) {
  std::string s = "<octaves>";
  // Element names carry the index, so {1, 0} becomes <octave0>1</octave0><octave1>0</octave1>
  // inside one "octaves" element. The whole preset stays on one line, which keeps the line numbers
  // expected in error messages easy to derive.
  for (std::size_t b = 0; b < states.size(); ++b) {
    const std::string tag = "octave" + std::to_string(b);
    s += "<" + tag + ">" + std::to_string(states[b]) + "</" + tag + ">";
  }
  return s + "</octaves>\n";
}

// Rows with an even index use this one and odd rows use the next. Because neighbours differ, a
// loader that skipped, repeated or shifted a preset would produce a different table.
const std::vector<int> kPresetA = {1, 0, 1, 0, 0, 0, 0, 1};
const std::vector<int> kPresetB = {0, 1, 1, 1, 0, 0, 1, 0};

std::string presetsXml(int howMany) {
  std::string s = "<presets>\n";
  for (int p = 0; p < howMany; ++p) s += octavesXml(p % 2 ? kPresetB : kPresetA);
  return s + "</presets>\n";
}

// "presets" whose first "octaves" is given, followed by presets 1..7 as presetsXml writes them.
std::string presetsXmlStartingWith(const std::string& first, const std::string& open = "<presets>",
                                   const std::string& tail = "") {
  // The first argument may hold further elements after its "octaves", and the tail lands behind
  // the eighth preset, so callers can place stray content on either side of valid rows.
  std::string s = open + "\n" + first;
  for (int p = 1; p < 8; ++p) s += octavesXml(p % 2 ? kPresetB : kPresetA);
  return s + tail + "</presets>\n";
}

// The table that presetsXml(howMany) should load as: the rows present in the text, then zeros. The
// second loop condition keeps a larger howMany from indexing past the eight rows.
PresetTable expectedFirst(int howMany) {
  PresetTable t = filled(0);
  for (int p = 0; p < howMany && p < kCount; ++p) t[p] = p % 2 ? kPresetB : kPresetA;
  return t;
}

// Writes past `bytes` in any regular file fail (with "File too large"), as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write crosses the limit. Ignoring it first makes
    // the write return an error instead, which is what the code under test has to handle.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Lowers the soft limit and leaves the hard one as it was, so the destructor can raise the
    // soft limit again without special rights.
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Restores the limit before the signal handler. In the other order, a write between the two
  // steps could still exceed the small limit and end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the process-wide settings a second time, possibly while another guard is
  // still in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Callers assert this first; if the limit was not set, the save would succeed and the test would
  // fail for the wrong reason.
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool ok_ = false;
};

size_t countContaining(const std::vector<std::string>& lines, const std::string& fragment) {
  size_t n = 0;
  // The comparison adds 0 or 1 per line, so a line that holds the fragment twice counts once.
  for (const std::string& l : lines) n += l.find(fragment) != std::string::npos;
  return n;
}

}  // namespace

TEST(PresetsFile, EachKindOfBadFileEndsAsDescribed) {
  const std::string didNotLoad = "presets.xml file did not load!: ";
  struct Case {
    const char* what;
    bool exists;
    std::string text;
    bool loads;
    PresetTable expected;  // the table started as all 7s
    size_t octavesMisses;  // "octaves" elements reported missing
  };
  // A failed load must leave the caller's table exactly as it was, rather than clear it.
  const PresetTable untouched = filled(7);
  PresetTable oddValues = expectedFirst(8);
  // Expected from the "odd values" text: 2 and -1 are kept, " 1 " reads as 1, "abc" and the empty
  // octave7 give 0, the absent octave4 gives 0, and "3x" gives its leading 3.
  oddValues[0] = {2, -1, 1, 0, 0, 3, 1, 0};
  // Once the text parses, gaps are filled with zeros and reported: two "octaves" give 8 - 2 = 6
  // misses. In "extra elements", octave7, octave2 and octave0 come out of order yet still fill the
  // places their names give, so row 0 equals kPresetA. The unknown names, the "octaves" nested in
  // "other" and the ninth row of ones have no effect.
  const Case cases[] = {
      {"missing file", false, "", false, untouched, 0},
      {"empty file", true, "", false, untouched, 0},
      {"not XML", true, "octave0=1 octave1=0\n", false, untouched, 0},
      {"cut short", true, "<presets><octaves><octave0>1</octave0>", false, untouched, 0},
      {"complete", true, presetsXml(8), true, expectedFirst(8), 0},
      {"no presets", true, "<settings>" + octavesXml(kPresetA) + "</settings>", true, filled(0), 8},
      {"two octaves", true, presetsXml(2), true, expectedFirst(2), 6},
      {"no octaves", true, "<presets/>", true, filled(0), 8},
      // A stray value beside the octaves must not fill the first missing preset.
      {"stray value in presets", true, "<presets>" + octavesXml(kPresetA) + "<octave0>1</octave0></presets>",
       true, expectedFirst(1), 7},
      {"odd values", true,
       presetsXmlStartingWith(
           "<octaves><octave0>2</octave0><octave1>-1</octave1><octave2> 1 </octave2>"
           "<octave3>abc</octave3><octave5>3x</octave5><octave6>1</octave6><octave7></octave7>"
           "</octaves>"),
       true, oddValues, 0},
      {"extra elements", true,
       "<?xml version=\"1.0\"?>\n<!-- saved by hand -->\n<note>hello</note>\n" +
           presetsXmlStartingWith(
               "<octaves><octave7>1</octave7><octave8>1</octave8><x>1</x><octave2>1</octave2>"
               "<octave0>1</octave0></octaves>\n<other><octaves/></other>\n",
               "<presets version=\"2\">", octavesXml({1, 1, 1, 1, 1, 1, 1, 1})),
       true, expectedFirst(8), 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder per case, since an unreadable file may leave a kept copy behind that would
    // otherwise be seen by the next case.
    test::TempDir dir;
    if (c.exists) dir.write("presets.xml", c.text);
    PresetTable table = filled(7);
    std::ostringstream out;
    LogCapture log;
    const PresetsFileState state = loadPresetsFile(dir.file("presets.xml"), table, kCount, out);
    EXPECT_EQ(state, c.loads    ? PresetsFileState::Loaded
                     : c.exists ? PresetsFileState::Unreadable
                                : PresetsFileState::Missing);
    EXPECT_EQ(table, c.expected);
    if (c.loads) {
      EXPECT_EQ(out.str(), "presets.xml loaded\n");
      // A successful load can still log errors about missing tags, so this looks for the specific
      // message instead of requiring an empty log.
      EXPECT_EQ(countContaining(log.errors(), didNotLoad), 0u);
      EXPECT_EQ(countContaining(log.errors(), "\"octaves\""), c.octavesMisses);
    } else if (!c.exists) {
      EXPECT_EQ(out.str(), "");
      EXPECT_EQ(log.lines(), std::vector<std::string>{didNotLoad});  // nothing to keep, nothing to add
      EXPECT_EQ(log.errors().size(), 1u);
    } else {
      EXPECT_EQ(out.str(), "");
      // The count is asserted before errors()[0] is used; with no error line, that access would be
      // out of range.
      ASSERT_EQ(log.lines().size(), 1u);
      ASSERT_EQ(log.errors().size(), 1u);
      // Calling rfind with position 0 can match at the start alone, so a result of 0 means the
      // line begins with this text.
      EXPECT_EQ(log.errors()[0].rfind(didNotLoad + "\"" + dir.file("presets.xml") + "\": ", 0), 0u)
          << log.errors()[0];
      EXPECT_NE(log.errors()[0].find("kept as \"presets.xml.unreadable\""), std::string::npos)
          << log.errors()[0];
    }

    if (c.exists) {  // the loader over text reads the same
      LogCapture quiet;
      PresetTable fromText = filled(7);
      EXPECT_EQ(parsePresets(c.text, fromText, kCount), c.loads);
      EXPECT_EQ(fromText, c.expected);
    }
  }
}

TEST(PresetsFile, AFileWithoutPresetsReportsTheMissingTag) {
  PresetTable table = filled(7);
  LogCapture log;
  // The result says whether the text could be parsed, not whether it held presets: another root
  // element still gives true, with every cell set to 0 and the missing tag logged.
  ASSERT_TRUE(parsePresets("<settings/>", table, kCount));
  EXPECT_EQ(countContaining(log.errors(), "\"presets\""), 1u);
  EXPECT_EQ(table, filled(0));
}

TEST(PresetsFile, SavedPresetsAreWellFormedXmlAndLoadBackIdentically) {
  test::TempDir dir;
  dir.write("presets.xml", presetsXml(8));  // replaced, not appended to
  PresetTable saved = filled(0);
  saved[0] = {1, 0, 1, 0, 0, 0, 0, 0};
  saved[3] = {0, 1, 0, 0, 1, 0, 0, 1};
  saved[7] = {2, -1, 0, 0, 0, 0, 0, 1};  // kept as they are, as a read file would give them

  std::ostringstream out;
  LogCapture log;
  ASSERT_TRUE(savePresetsFile(dir.file("presets.xml"), saved, kCount, out));
  EXPECT_EQ(out.str(), "presets.xml saved\n");
  EXPECT_TRUE(log.lines().empty());
  // The folder must hold this one name, so a temporary file or a kept copy left behind by an
  // ordinary save would fail here.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"presets.xml"});

  // Checked by an independent, strict parser: one root, eight "octaves" of octave0..octave7.
  const std::string text = dir.read("presets.xml");
  EXPECT_EQ(text.rfind("<?xml", 0), std::string::npos);
  Poco::XML::DOMParser parser;
  Poco::AutoPtr<Poco::XML::Document> doc;
  try {
    doc = parser.parseString(text);
  } catch (const Poco::Exception& e) {
    FAIL() << e.displayText() << "\n" << text;
  }
  // The element belongs to the document, so doc has to stay alive for as long as root and the
  // nodes reached from it are used.
  Poco::XML::Element* root = doc->documentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->nodeName(), "presets");
  int p = 0;
  for (Poco::XML::Node* o = root->firstChild(); o; o = o->nextSibling()) {
    // Whitespace between elements appears as text nodes in the DOM. They are skipped so that p
    // counts elements and matches the row index in the saved table.
    if (o->nodeType() != Poco::XML::Node::ELEMENT_NODE) continue;
    // Stops the test at a ninth element, before saved[p][b] could read beyond the table; the inner
    // loop does the same for b.
    ASSERT_LT(p, kCount);
    EXPECT_EQ(o->nodeName(), "octaves");
    int b = 0;
    for (Poco::XML::Node* v = o->firstChild(); v; v = v->nextSibling()) {
      if (v->nodeType() != Poco::XML::Node::ELEMENT_NODE) continue;
      ASSERT_LT(b, kCount);
      EXPECT_EQ(v->nodeName(), "octave" + std::to_string(b));
      EXPECT_EQ(v->innerText(), std::to_string(saved[p][b]));
      ++b;
    }
    // The loop asserts only the upper bound, so this catches a preset with too few values. The
    // check on p after the outer loop does the same for presets.
    EXPECT_EQ(b, kCount);
    ++p;
  }
  EXPECT_EQ(p, kCount);

  // 5 occurs nowhere in the saved table, so equality proves that the load replaced each cell.
  PresetTable loaded = filled(5);
  std::ostringstream out2;
  ASSERT_EQ(loadPresetsFile(dir.file("presets.xml"), loaded, kCount, out2), PresetsFileState::Loaded);
  EXPECT_EQ(loaded, saved);
  EXPECT_EQ(out2.str(), "presets.xml loaded\n");
}

TEST(PresetsFile, TheFileNameResolvesInTheDataFolder) {
  test::TempDir dir;
  platform::PlatformScope scope;
  // Sets the folder against which the bare file name is resolved. The other file tests in this
  // group pass full paths and do not depend on it.
  platform::setDataPathRoot(dir.path());
  std::ostringstream out;
  const bool saved = savePresetsFile(kPresetsFileName, expectedFirst(3), kCount, out);
  PresetTable loaded = filled(0);
  const bool loadedOk = loadPresetsFile(kPresetsFileName, loaded, kCount, out) == PresetsFileState::Loaded;

  EXPECT_TRUE(saved);
  EXPECT_TRUE(loadedOk);
  EXPECT_EQ(loaded, expectedFirst(3));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"presets.xml"});
}

TEST(PresetsFile, AFailedSaveKeepsTheOldFileAndPrintsOneErrorInsteadOfSaved) {
  // Kept in memory for the final comparison. The failing saves write filled(1), which differs from
  // this text, so even a partial overwrite would be noticed.
  const std::string old = presetsXml(8);
  test::TempDir dir;
  dir.write("presets.xml", old);
  // A folder occupies the target name, so no file can be put there. The inner folder gives it
  // content, whose survival is checked at the end.
  boost::filesystem::create_directories(dir.file("taken/presets.xml/inner"));

  struct Case {
    const char* what;
    std::string file;
    bool unwritableFolder;
    bool diskFull;
    const char* reason;
  };
  const Case cases[] = {
      {"unwritable folder", dir.file("presets.xml"), true, false, "Permission denied"},
      {"disk full part way", dir.file("presets.xml"), false, true, "File too large"},
      {"name taken by a folder", dir.file("taken/presets.xml"), false, false, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    LogCapture log;
    bool saved;
    {
      // Each guard is created only for the case that needs it. Both end with this block, before
      // the checks run and before the next case starts, because the size limit affects every
      // regular file the process writes.
      std::optional<test::UnwritableFolder> guard;
      if (c.unwritableFolder) {
        guard.emplace(dir.path());
        ASSERT_TRUE(guard->ok()) << "cannot make a folder unwritable here";
      }
      std::optional<FileSizeLimit> limit;
      if (c.diskFull) {
        limit.emplace(100);  // smaller than the file, so the write stops part way
        ASSERT_TRUE(limit->ok());
      }
      saved = savePresetsFile(c.file, filled(1), kCount, out);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(out.str(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    ASSERT_EQ(log.errors().size(), 1u);
    // The error must name the path that was asked for as well as the system's reason, so the user
    // can tell which file was not saved.
    EXPECT_NE(log.errors()[0].find("\"" + c.file + "\""), std::string::npos) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find(c.reason), std::string::npos) << log.errors()[0];
  }
  // All cases share one folder, so these checks cover the three failures together: the old bytes
  // are intact, and no partial or temporary file remains beside them.
  EXPECT_EQ(dir.read("presets.xml"), old);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"presets.xml", "taken"}));
  EXPECT_TRUE(boost::filesystem::is_directory(dir.file("taken/presets.xml/inner")));
}

namespace {

// Line and column (from 1, a character each) of a byte offset in ASCII text.
std::string lineAndColumn(const std::string& text, std::size_t offset) {
  // Searching from offset - 1 makes a newline at the offset itself count as the end of its own
  // line. Offset 0 is handled apart because subtracting 1 would wrap around to a huge value.
  const std::size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t line = std::count(text.begin(), text.begin() + offset, '\n') + 1;
  const std::size_t column = offset - (lineStart == std::string::npos || offset == 0 ? 0 : lineStart + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string s = bigEndian ? "\xfe\xff" : "\xff\xfe";
  // Valid for ASCII input only, where the other byte of each pair is zero. The braces build a
  // two-character string, which keeps that zero byte; a conversion from a C string would stop at
  // it.
  for (char c : ascii) s += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return s;
}

// Checked by an independent, strict parser.
bool wellFormed(const std::string& text) {
  try {
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> doc = parser.parseString(text);
    // Being parseable is not enough: the root must also be "presets". A parse error arrives as an
    // exception and is turned into false.
    return doc->documentElement() && doc->documentElement()->nodeName() == "presets";
  } catch (const Poco::Exception&) {
    return false;
  }
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  // Changes the first occurrence only. The searched text must be present, because find would
  // otherwise return npos and replace would throw std::out_of_range.
  return text.replace(text.find(what), what.size(), with);
}

// Eight real presets whose first value is a billion "lol"s once its entities are expanded.
std::string entityBomb() {
  std::string s = "<!DOCTYPE presets [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    s += " <!ENTITY lol" + std::to_string(level) + " \"";
    // Each level refers to the one below ten times: lol1 is 10 copies, lol2 is 100, and lol9
    // reaches 10 to the 9th. The file stays small, but a parser that expanded it would need
    // gigabytes.
    for (int i = 0; i < 10; ++i) s += level == 1 ? "&lol;" : "&lol" + std::to_string(level - 1) + ";";
    s += "\">\n";
  }
  return s + "]>\n" + replaced(presetsXml(8), "<octave0>1</octave0>", "<octave0>&lol9;</octave0>");
}

}  // namespace

// Hand-edited files with one mistake each: the error line says why and where, the file survives byte
// for byte as presets.xml.unreadable (replacing an older one), and a valid presets.xml takes its place.
TEST(PresetsFile, AnUnreadableFileIsKeptBesideTheNewOneAndTheErrorSaysWhyAndWhere) {
  const std::string good = presetsXml(8);
  const std::string noEnd = good.substr(0, good.rfind("</presets>"));
  // Preset 2's "octaves" left open: the parser finds out at "</presets>".
  const std::string unclosed = replaced(good, "</octave7></octaves>\n<octaves>", "</octave7>\n<octaves>");
  std::string typo = good;
  const std::size_t typoAt = typo.find("</octave3>", typo.find("<octaves>", typo.find("<octaves>") + 1));
  // Old and new tags are both 10 characters long, so the text keeps its length and typoAt still
  // marks the wrong tag.
  typo.replace(typoAt, 10, "</octvae3>");
  struct Case {
    const char* what;
    std::string text;
    std::string reason;  // the parser's, with where it stopped
  };
  const Case cases[] = {
      {"missing </presets>", noEnd, "Error reading end tag, " + lineAndColumn(noEnd, noEnd.size())},
      {"unclosed element", unclosed,
       "Error reading end tag, " + lineAndColumn(unclosed, unclosed.rfind("</presets>"))},
      {"typo in a closing tag", typo, "Error reading end tag, " + lineAndColumn(typo, typoAt)},
      {"UTF-16 with a byte order mark", utf16(good, false), "UTF-16"},
      {"UTF-16, big-endian", utf16(good, true), "UTF-16"},
      {"CRLF lines and a typo", replaced(typo, "\n", "\r\n"),
       "Error reading end tag, " + lineAndColumn(typo, typoAt)},
      {"entity expansion", entityBomb(), "declares entities (<!ENTITY on line 2)"},
  };
  PresetTable stored = filled(0);  // all off after the failed load, then one preset stored from the panel
  stored[4] = {0, 1, 0, 0, 1, 0, 0, 0};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.write("presets.xml", c.text);
    // An earlier kept copy is already in place, so the save has to replace it rather than stop or
    // choose another name.
    dir.write("presets.xml.unreadable", "an older mistake");
    PresetTable table = filled(0);
    std::ostringstream out;
    {
      // This capture covers the load alone. The save below gets its own, which must stay empty
      // although the load logged an error.
      LogCapture log;
      EXPECT_EQ(loadPresetsFile(dir.file("presets.xml"), table, kCount, out), PresetsFileState::Unreadable);
      ASSERT_EQ(log.errors().size(), 1u);
      EXPECT_EQ(log.lines().size(), 1u);
      const std::string line = log.errors()[0];
      EXPECT_EQ(line.rfind("presets.xml file did not load!: \"" + dir.file("presets.xml") + "\": ", 0), 0u)
          << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      EXPECT_NE(line.find("kept as \"presets.xml.unreadable\""), std::string::npos) << line;
    }
    // A failed load leaves the zeros alone, so what is saved next comes from the panel and not
    // from a half-read file.
    EXPECT_EQ(table, filled(0));
    EXPECT_EQ(out.str(), "");

    table = stored;
    LogCapture log;
    // The last argument tells the save that the existing file could not be read, so it is moved
    // aside instead of overwritten. The load only announces the kept name in its message; the move
    // happens here.
    ASSERT_TRUE(savePresetsFile(dir.file("presets.xml"), table, kCount, out, true));
    EXPECT_TRUE(log.lines().empty());
    // The stream is shared with the load, so this also shows that the failed load printed nothing.
    EXPECT_EQ(out.str(), "presets.xml saved\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"presets.xml", "presets.xml.unreadable"}));
    EXPECT_EQ(dir.read("presets.xml.unreadable"), c.text);
    const std::string written = dir.read("presets.xml");
    EXPECT_TRUE(wellFormed(written)) << written;
    PresetTable back = filled(7);
    EXPECT_EQ(loadPresetsFile(dir.file("presets.xml"), back, kCount, out), PresetsFileState::Loaded);
    EXPECT_EQ(back, stored);
  }
}

TEST(PresetsFile, AnUnreadableFileThatCannotBeKeptIsNotOverwritten) {
  test::TempDir dir;
  const std::string broken = "<presets><octaves>\n";
  dir.write("presets.xml", broken);
  boost::filesystem::create_directories(dir.file("presets.xml.unreadable/inner"));  // the name is taken
  std::ostringstream out;
  LogCapture log;
  // Keeping the old file has to come before writing the new one. Here the first step fails, so the
  // save must give up with the broken file still in place, since overwriting it would lose the
  // only copy.
  EXPECT_FALSE(savePresetsFile(dir.file("presets.xml"), filled(1), kCount, out, true));
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(log.lines().size(), 1u);
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find("not saved"), std::string::npos) << log.errors()[0];
  // The message names the path that could not be used for the copy, which is what the user has to
  // clear before saving again.
  EXPECT_NE(log.errors()[0].find("\"" + dir.file("presets.xml.unreadable") + "\""), std::string::npos)
      << log.errors()[0];
  EXPECT_EQ(dir.read("presets.xml"), broken);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"presets.xml", "presets.xml.unreadable"}));
}

// Through the application's own load at start-up and save at exit: only a file that was there and
// could not be read is kept; a file that was read is overwritten, and a missing one is simply written.
TEST(PresetsFile, TheApplicationKeepsOnlyAFileItCouldNotRead) {
  // The comment serves as a marker: it is not part of the table, so it disappears once the file is
  // written anew from memory.
  const std::string readable = "<!-- mine -->\n" + presetsXml(8);
  const std::string unreadable = replaced(presetsXml(8), "</octave5>", "</octave55>");
  struct Case {
    const char* what;
    // An empty optional means that no file is created, which differs from creating an empty one.
    std::optional<std::string> text;
    PresetTable table;  // after start-up
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"read", readable, expectedFirst(8), {"presets.xml"}},
      {"missing", std::nullopt, filled(0), {"presets.xml"}},
      {"unreadable", unreadable, filled(0), {"presets.xml", "presets.xml.unreadable"}},
      {"entity expansion", entityBomb(), filled(0), {"presets.xml", "presets.xml.unreadable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    {
      platform::PlatformScope scope;
      platform::setDataPathRoot(dir.path());
      // Written before the application loads, and with the data folder already set, so that
      // XMLload finds it under its bare name.
      if (c.text) dir.write("presets.xml", *c.text);
      ofApp app;
      app.presetTable.assign(kCount, std::vector<int>(kCount, 0));  // as setup fills it
      LogCapture quiet;
      test::CoutCapture out;
      app.XMLload();
      EXPECT_EQ(app.presetTable, c.table);
      // XMLsave takes no argument, so the application itself has to remember from XMLload whether
      // the file was unreadable; the two must run in this order on the same object.
      app.XMLsave();
      const std::string printed = out.take();
      EXPECT_NE(printed.find("presets.xml saved"), std::string::npos) << printed;
    }
    EXPECT_EQ(dir.entries(), c.entries);
    // Two expected entries mean that a copy was kept. That occurs only in cases with text, so the
    // optional can be dereferenced here.
    if (c.entries.size() == 2) {
      EXPECT_EQ(dir.read("presets.xml.unreadable"), *c.text);
    }
    const std::string written = dir.read("presets.xml");
    EXPECT_TRUE(wellFormed(written)) << written;
    EXPECT_EQ(written.find("<!-- mine -->"), std::string::npos) << "a file that was read is written anew";
    PresetTable back = filled(7);
    EXPECT_TRUE(parsePresets(written, back, kCount));
    // Nothing was changed between load and save, so the file must give back the table seen after
    // start-up: the presets as read, or zeros where there was no readable file.
    EXPECT_EQ(back, c.table);
  }
}

// Two instances on one presets file: each exit keeps what the other stored since it loaded the file,
// and its own stores win over its own stale copies only.
TEST(PresetsFile, TwoInstancesOnOneFileKeepEachOthersStores) {
  test::TempDir dir;
  platform::PlatformScope scope;
  platform::setDataPathRoot(dir.path());
  dir.write("presets.xml", presetsXml(8));
  LogCapture quiet;
  test::CoutCapture out;
  ofApp first, second;
  // Both instances load before either one saves, so the second holds an outdated row 2 by the time
  // it writes.
  for (ofApp* app : {&first, &second}) {
    app->presetTable.assign(kCount, std::vector<int>(kCount, 0));
    app->XMLload();
  }
  const PresetTable loaded = first.presetTable;
  first.presetTable[2] = {1, 1, 1, 1, 1, 1, 1, 1};
  first.XMLsave();
  second.presetTable[5] = {0, 0, 0, 0, 0, 0, 0, 1};
  // Row 2 in this instance is still what it loaded, so the newer row in the file must be kept; row
  // 5 differs from what was loaded, so it is written. Saving the whole table blindly would undo
  // the first instance's store.
  second.XMLsave();
  PresetTable expected = loaded;
  expected[2] = first.presetTable[2];
  expected[5] = {0, 0, 0, 0, 0, 0, 0, 1};
  PresetTable back = filled(7);
  ASSERT_TRUE(parsePresets(dir.read("presets.xml"), back, kCount));
  EXPECT_EQ(back, expected);

  // Over the tables: a preset both changed is this instance's, one only the file changed the file's.
  const PresetTable ours = {{1}, {0}, {2}}, now = {{3}, {4}, {0}};
  // The first table is what was loaded. Row 0 changed on both sides, 1 here and 3 in the file, so
  // 1 wins; row 1 is still 0 here and 4 in the file, so 4 is taken; row 2 changed only here, so 2
  // stays.
  EXPECT_EQ(mergePresets({{0}, {0}, {0}}, ours, now, 3), (PresetTable{{1}, {4}, {2}}));
}

// A presets.xml linked to a file elsewhere (as dotfile managers keep it) stays a link: the save writes
// the linked file, and a linked file that could not be read is kept beside it, in its own folder.
TEST(PresetsFile, APresetsFileThatIsALinkStaysALinkToTheSavedPresets) {
  namespace fs = boost::filesystem;
  struct Case {
    const char* what;
    std::string text;
    PresetsFileState state;
  };
  const Case cases[] = {
      {"read", presetsXml(8), PresetsFileState::Loaded},
      {"unreadable", entityBomb(), PresetsFileState::Unreadable},
  };
  PresetTable stored = filled(0);
  stored[2] = {1, 1, 0, 0, 0, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    fs::create_directories(dir.file("dotfiles"));
    fs::create_directories(dir.file("data"));
    dir.write("dotfiles/vireplex.xml", c.text);
    // A relative link target is resolved from the folder holding the link, so it goes up from
    // "data" and into "dotfiles".
    fs::create_symlink("../dotfiles/vireplex.xml", dir.file("data/presets.xml"));
    // The spelling expected in the error line: the link's folder joined with the link's target,
    // with ".." left in place. A normalised path would name the same file but would not match the
    // text.
    const std::string linked = dir.file("data/../dotfiles/vireplex.xml");
    PresetTable table = filled(0);
    std::ostringstream out;
    {
      LogCapture log;
      EXPECT_EQ(loadPresetsFile(dir.file("data/presets.xml"), table, kCount, out), c.state);
      if (c.state == PresetsFileState::Unreadable) {
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_NE(log.errors()[0].find("kept as \"" + linked + ".unreadable\""), std::string::npos)
            << log.errors()[0];
      }
    }
    LogCapture log;
    ASSERT_TRUE(savePresetsFile(dir.file("data/presets.xml"), stored, kCount, out,
                                c.state == PresetsFileState::Unreadable));
    EXPECT_TRUE(log.lines().empty());
    // Putting a new file over the link's own name would leave an ordinary file here. The check is
    // an assertion because read_symlink throws when the path is not a link.
    ASSERT_TRUE(fs::is_symlink(dir.file("data/presets.xml")));
    EXPECT_EQ(fs::read_symlink(dir.file("data/presets.xml")).string(), "../dotfiles/vireplex.xml");
    std::vector<std::string> elsewhere;
    for (const auto& e : fs::directory_iterator(dir.file("dotfiles")))
      elsewhere.push_back(e.path().filename().string());
    // A directory iterator returns names in no defined order, so they are sorted before being
    // compared with the list.
    std::sort(elsewhere.begin(), elsewhere.end());
    if (c.state == PresetsFileState::Unreadable) {
      EXPECT_EQ(elsewhere, (std::vector<std::string>{"vireplex.xml", "vireplex.xml.unreadable"}));
      EXPECT_EQ(dir.read("dotfiles/vireplex.xml.unreadable"), c.text);
    } else {
      // Nothing but the linked file may be in its folder, so a leftover temporary file would show
      // up here too.
      EXPECT_EQ(elsewhere, std::vector<std::string>{"vireplex.xml"});
    }
    PresetTable back = filled(7);
    // Reading back through the link shows that the new presets reached the file it points to.
    EXPECT_EQ(loadPresetsFile(dir.file("data/presets.xml"), back, kCount, out), PresetsFileState::Loaded);
    EXPECT_EQ(back, stored);
  }
}
