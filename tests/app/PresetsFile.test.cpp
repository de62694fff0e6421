/*
 * Checks that a preset table survives a trip through its XML file and that bad input or a failed
 * write is reported and does no damage. Helpers build XML by hand along with the tables it should
 * yield, so loading is judged without the writer; saved text goes through a separate DOM parser
 * before the loader reads it back. A string stream and a LogCapture collect the messages, which
 * are checked along with the data.
 */
#include "src/PresetsFile.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <sstream>

#include "platform/DataPath.h"
#include "platform/Log.h"
#include "support/TempDir.h"

using platform::LogCapture;

namespace {

// Serves both as the number of presets and as the number of states in each.
const int kCount = 8;

// Filling with a value the file does not hold, such as 7, tells an entry left alone from one set
// to 0.
PresetTable filled(int value) {
  return PresetTable(kCount, std::vector<int>(kCount, value));
}

// Written by hand rather than by the writer under test.
std::string octavesXml(const std::vector<int>& states) {
  std::string s = "<octaves>";
  for (std::size_t b = 0; b < states.size(); ++b) {
    const std::string tag = "octave" + std::to_string(b);
    s += "<" + tag + ">" + std::to_string(states[b]) + "</" + tag + ">";
  }
  return s + "</octaves>\n";
}

const std::vector<int> kPresetA = {1, 0, 1, 0, 0, 0, 0, 1};
// The two patterns alternate, so a preset read into the place of its neighbour shows up.
const std::vector<int> kPresetB = {0, 1, 1, 1, 0, 0, 1, 0};

std::string presetsXml(int howMany) {
  std::string s = "<presets>\n";
  for (int p = 0; p < howMany; ++p) s += octavesXml(p % 2 ? kPresetB : kPresetA);
  return s + "</presets>\n";
}

// "presets" whose first "octaves" is given, followed by presets 1..7 as presetsXml writes them.
std::string presetsXmlStartingWith(const std::string& first, const std::string& open = "<presets>",
                                   const std::string& tail = "") {
  std::string s = open + "\n" + first;
  for (int p = 1; p < 8; ++p) s += octavesXml(p % 2 ? kPresetB : kPresetA);
  return s + tail + "</presets>\n";
}

PresetTable expectedFirst(int howMany) {
  PresetTable t = filled(0);
  // Presets the file lacks are expected as zeros, not as what the table held before.
  for (int p = 0; p < howMany && p < kCount; ++p) t[p] = p % 2 ? kPresetB : kPresetA;
  return t;
}

// Writes past `bytes` in any regular file fail (with "File too large"), as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Passing the limit raises SIGXFSZ, which ends the process by default; with the signal ignored
    // the write returns an error instead. This must come before the limit is lowered.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit drops: an unprivileged process could not raise a lowered hard limit
    // again, and the destructor has to restore it.
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // Restored after the limit, so no write can meet the low limit with the default action back in
    // force.
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool ok_ = false;
};

size_t countContaining(const std::vector<std::string>& lines, const std::string& fragment) {
  size_t n = 0;
  // The comparison adds 0 or 1, so a line counts once however often it holds the fragment.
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
  const PresetTable untouched = filled(7);
  PresetTable oddValues = expectedFirst(8);
  // Values outside 0 and 1 are kept, spaces are skipped and 3x reads as 3, while the word, the
  // empty element and the absent octave4 give 0.
  oddValues[0] = {2, -1, 1, 0, 0, 3, 1, 0};
  // In the extra elements case the first preset equals kPresetA although its tags are out of
  // order; octave8 and the ninth preset are ignored, and counting the nested empty octaves would
  // shift the presets after it.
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
    TempDir dir;
    if (c.exists) dir.write("presets.xml", c.text);
    PresetTable table = filled(7);
    std::ostringstream out;
    LogCapture log;
    EXPECT_EQ(loadPresetsFile(dir.file("presets.xml"), table, kCount, out), c.loads);
    // For a failed load the expected table is still all 7s: a file cut short must not leave a
    // half-changed table.
    EXPECT_EQ(table, c.expected);
    if (c.loads) {
      EXPECT_EQ(out.str(), "presets.xml loaded\n");
      EXPECT_EQ(countContaining(log.errors(), didNotLoad), 0u);
      EXPECT_EQ(countContaining(log.errors(), "\"octaves\""), c.octavesMisses);
    } else {
      EXPECT_EQ(out.str(), "");
      // The whole log is compared, so a second line about the same failure would fail the test.
      EXPECT_EQ(log.lines(), std::vector<std::string>{didNotLoad});
      EXPECT_EQ(log.errors().size(), 1u);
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
  ASSERT_TRUE(parsePresets("<settings/>", table, kCount));
  EXPECT_EQ(countContaining(log.errors(), "\"presets\""), 1u);
  EXPECT_EQ(table, filled(0));
}

TEST(PresetsFile, SavedPresetsAreWellFormedXmlAndLoadBackIdentically) {
  TempDir dir;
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
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"presets.xml"});

  // Checked by an independent, strict parser: one root, eight "octaves" of octave0..octave7.
  const std::string text = dir.read("presets.xml");
  // rfind from position 0 can match only at the start, so this demands text without an XML
  // declaration.
  EXPECT_EQ(text.rfind("<?xml", 0), std::string::npos);
  Poco::XML::DOMParser parser;
  Poco::AutoPtr<Poco::XML::Document> doc;
  try {
    doc = parser.parseString(text);
  } catch (const Poco::Exception& e) {
    // FAIL leaves the test, so the null document is not used below.
    FAIL() << e.displayText() << "\n" << text;
  }
  Poco::XML::Element* root = doc->documentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->nodeName(), "presets");
  int p = 0;
  for (Poco::XML::Node* o = root->firstChild(); o; o = o->nextSibling()) {
    // Line breaks between elements are text nodes and must not be counted.
    if (o->nodeType() != Poco::XML::Node::ELEMENT_NODE) continue;
    // Too many elements end the test here, before saved is indexed past its end; too few are
    // caught by the counts after each loop.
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
    EXPECT_EQ(b, kCount);
    ++p;
  }
  EXPECT_EQ(p, kCount);

  // No saved entry is 5, so one that loading skipped would differ.
  PresetTable loaded = filled(5);
  std::ostringstream out2;
  ASSERT_TRUE(loadPresetsFile(dir.file("presets.xml"), loaded, kCount, out2));
  EXPECT_EQ(loaded, saved);
  EXPECT_EQ(out2.str(), "presets.xml loaded\n");
}

TEST(PresetsFile, TheFileNameResolvesInTheDataFolder) {
  TempDir dir;
  const std::string previous = platform::dataPathRoot();
  platform::setDataPathRoot(dir.path());
  std::ostringstream out;
  const bool saved = savePresetsFile(kPresetsFileName, expectedFirst(3), kCount, out);
  PresetTable loaded = filled(0);
  const bool loadedOk = loadPresetsFile(kPresetsFileName, loaded, kCount, out);
  // The root is process-wide and must not keep naming this test's folder when later tests run.
  platform::setDataPathRoot(previous);

  EXPECT_TRUE(saved);
  EXPECT_TRUE(loadedOk);
  EXPECT_EQ(loaded, expectedFirst(3));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"presets.xml"});
}

TEST(PresetsFile, AFailedSaveKeepsTheOldFileAndPrintsOneErrorInsteadOfSaved) {
  const std::string old = presetsXml(8);
  TempDir dir;
  dir.write("presets.xml", old);
  // A folder holding another one stands where the file should go, so the save cannot replace it.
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
      // This scope ends the guards before the checks, so the size limit no longer holds when they
      // run.
      std::optional<UnwritableFolder> guard;
      if (c.unwritableFolder) {
        guard.emplace(dir.path());
        ASSERT_TRUE(guard->ok()) << "cannot make a folder unwritable here";
      }
      std::optional<FileSizeLimit> limit;
      if (c.diskFull) {
        limit.emplace(100);  // smaller than the file, so the write stops part way
        ASSERT_TRUE(limit->ok());
      }
      // All ones differ from the old presets, so any part that reached the file would show at the
      // end.
      saved = savePresetsFile(c.file, filled(1), kCount, out);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(out.str(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("\"" + c.file + "\""), std::string::npos) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find(c.reason), std::string::npos) << log.errors()[0];
  }
  // Checked once after all cases, as none of them puts the old file back.
  EXPECT_EQ(dir.read("presets.xml"), old);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"presets.xml", "taken"}));
  EXPECT_TRUE(boost::filesystem::is_directory(dir.file("taken/presets.xml/inner")));
}
