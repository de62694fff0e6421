/*
 * Checks how a TrueType font loads, measures and draws text. The measuring tests load a face and
 * compare widths, heights and boxes with figures worked out from the em size, mostly at 72 dpi,
 * where a size of 12 is an em of 12 pixels. The drawing tests share one GL context: each starts a
 * black frame, draws, then reads pixels back. Several of them compare those pixels with the box
 * the font itself reported, so measuring and drawing are held to agree.
 */
#include "platform/window/TrueTypeFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/files/DataPath.h"
#include "platform/window/Graphics.h"
#include "support/GlTestContext.h"
#include "support/TempDir.h"

namespace {

using platform::Rect;
using platform::TrueTypeFont;
using test::GlTestContext;
using test::rgba;

const std::string kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

TEST(TrueTypeFont, LoadsWithLineHeightFromTheFace) {
  TrueTypeFont font;
  EXPECT_FALSE(font.isLoaded());
  ASSERT_TRUE(font.load(kMono, 12, true, true, false, 0.3f, 72));
  EXPECT_TRUE(font.isLoaded());
  EXPECT_EQ(font.getSize(), 12);
  // Liberation Mono spaces its lines about 1.13 em apart.
  EXPECT_NEAR(font.getLineHeight(), 12 * 1.13f, 1.5f);
  EXPECT_FLOAT_EQ(font.getLetterSpacing(), 1.0f);
  // Setting a line height replaces the one taken from the face.
  font.setLineHeight(18.0f);
  EXPECT_FLOAT_EQ(font.getLineHeight(), 18.0f);
}

TEST(TrueTypeFont, MonospaceWidthsGrowWithLengthAndLetterSpacing) {
  TrueTypeFont font;
  ASSERT_TRUE(font.load(kMono, 12, true, true, false, 0.3f, 72));
  // Liberation Mono advances 0.6 em per character.
  const float one = font.stringWidth("0");
  // 12 * 0.6 is 7.2; the tolerance lets the advance be rounded to 7 pixels but not to 8.
  EXPECT_NEAR(one, 12 * 0.6f, 0.75f);
  for (const std::string text : {"00", "0000", "Hello, world", "i_W m"}) {
    // size() counts bytes, which equals characters here because the samples are plain ASCII.
    EXPECT_NEAR(font.stringWidth(text), one * text.size(), 0.01f) << text;
  }
  EXPECT_NEAR(font.stringWidth(" "), one, 0.01f);
  EXPECT_GT(font.stringWidth("a b"), font.stringWidth("ab"));
  EXPECT_EQ(font.stringWidth(""), 0.0f);

  font.setLetterSpacing(1.5f);
  EXPECT_FLOAT_EQ(font.getLetterSpacing(), 1.5f);
  // Letter spacing multiplies each advance instead of adding pixels: with a 7-pixel advance, 4 * 7
  // * 1.5 gives 42.
  EXPECT_NEAR(font.stringWidth("0000"), 4 * one * 1.5f, 0.01f);
}

TEST(TrueTypeFont, ResolutionScalesTheGlyphs) {
  platform::PlatformScope scope;  // the global resolution changed here goes with it
  TrueTypeFont at72;
  TrueTypeFont at144;
  ASSERT_TRUE(at72.load(kMono, 10, true, true, false, 0.3f, 72));
  ASSERT_TRUE(at144.load(kMono, 10, true, true, false, 0.3f, 144));
  // At 10 points the em is 10 pixels at 72 dpi and 20 at 144, so the four characters take about 24
  // and 48 pixels. The slack covers rounding of the advances.
  EXPECT_NEAR(at144.stringWidth("0000"), 2 * at72.stringWidth("0000"), 1.0f);

  // Dpi 0 takes the global resolution at the time of the load.
  TrueTypeFont::setGlobalDpi(144);
  EXPECT_EQ(TrueTypeFont::globalDpi(), 144);
  TrueTypeFont global;
  ASSERT_TRUE(global.load(kMono, 10));
  EXPECT_FLOAT_EQ(global.stringWidth("0000"), at144.stringWidth("0000"));
  TrueTypeFont::setGlobalDpi(0);  // ignored
  EXPECT_EQ(TrueTypeFont::globalDpi(), 144);
}

TEST(TrueTypeFont, BoundingBoxCoversTheInkAroundTheBaseline) {
  TrueTypeFont font;
  ASSERT_TRUE(font.load(kMono, 20, true, true, false, 0.3f, 72));
  const Rect capital = font.getStringBoundingBox("H", 100, 200);
  // A capital stands on the baseline: its top is above y, its bottom on it.
  EXPECT_LT(capital.y, 200 - 10);
  EXPECT_NEAR(capital.y + capital.height, 200, 1.0f);
  EXPECT_NEAR(capital.x, 100, 0.01f);
  // The box is as wide as the pen's advance, not just the strokes of the letter, while its height
  // follows the ink.
  EXPECT_NEAR(capital.width, font.stringWidth("H"), 0.01f);
  EXPECT_FLOAT_EQ(font.stringHeight("H"), capital.height);

  const Rect descender = font.getStringBoundingBox("g", 100, 200);
  EXPECT_GT(descender.y + descender.height, 203);

  const Rect moved = font.getStringBoundingBox("H", 10, 20);
  // Moving the text shifts the box by the same amount, here -90 across and -180 down.
  EXPECT_FLOAT_EQ(moved.x - capital.x, 10 - 100);
  EXPECT_FLOAT_EQ(moved.y - capital.y, 20 - 200);

  // A new line moves down by the line height.
  font.setLineHeight(30.0f);
  // Only the step between lines uses the line height; the rest is the ink height of one capital,
  // so the total is 30 plus that height.
  EXPECT_NEAR(font.stringHeight("H\nH"), 30.0f + capital.height, 0.01f);
  // The widest line sets the width, so the shorter second line adds nothing.
  EXPECT_NEAR(font.stringWidth("HH\nH"), font.stringWidth("HH"), 0.01f);
}

TEST(TrueTypeFont, CharacterSetLimitsWhatIsMeasured) {
  TrueTypeFont full;
  TrueTypeFont ascii;
  ASSERT_TRUE(full.load(kMono, 12, true, true, false, 0.3f, 72));
  ASSERT_TRUE(ascii.load(kMono, 12, true, false, false, 0.3f, 72));
  const std::string accented = "\xc3\xa9";  // e acute in UTF-8
  // The two bytes must count as a single character, or the width would not match one e.
  EXPECT_NEAR(full.stringWidth(accented), full.stringWidth("e"), 0.01f);
  // A character outside the loaded set takes no room at all, not even that of a blank.
  EXPECT_EQ(ascii.stringWidth(accented), 0.0f);
  EXPECT_NEAR(ascii.stringWidth("e"), full.stringWidth("e"), 0.01f);
}

TEST(TrueTypeFont, FailedLoadLogsOnceAndMeasuresNothing) {
  test::TempDir folder;
  const std::string corrupt = folder.file("corrupt.ttf");
  std::ofstream(corrupt) << "not a font";
  for (const std::string& path : {folder.file("missing.ttf"), corrupt}) {
    TrueTypeFont font;
    // A good load comes first, so the failing one has to discard a working face rather than merely
    // leave an empty font empty.
    ASSERT_TRUE(font.load(kMono, 12));
    // Capturing starts after the good load, so the counts below cover the failing load and the
    // measuring calls after it.
    platform::LogCapture log;
    EXPECT_FALSE(font.load(path, 12));
    EXPECT_FALSE(font.isLoaded());
    EXPECT_EQ(font.stringWidth("Hello"), 0.0f);
    EXPECT_EQ(font.stringHeight("Hello"), 0.0f);
    const Rect box = font.getStringBoundingBox("Hello", 5, 6);
    EXPECT_EQ(box.width, 0.0f);
    EXPECT_EQ(box.height, 0.0f);
    ASSERT_EQ(log.lines().size(), 1u) << path;
    ASSERT_EQ(log.errors().size(), 1u) << path;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(log.errors()[0].rfind("TrueTypeFont: ", 0), 0u) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find(path), std::string::npos) << log.errors()[0];
  }
}

TEST(TrueTypeFont, RelativeNamesLoadFromTheDataFolder) {
  test::TempDir folder;
  std::filesystem::copy_file(kMono, folder.file("Courier New.ttf"));
  const std::string savedRoot = platform::dataPathRoot();
  platform::setDataPathRoot(folder.path());
  TrueTypeFont font;
  const bool loaded = font.load("Courier New.ttf", 12, true, true, false, 0.3f, 72);
  // The root is put back before the assertion, because a failing ASSERT leaves the test at once
  // and later tests would keep looking in the temporary folder.
  platform::setDataPathRoot(savedRoot);
  ASSERT_TRUE(loaded);
  TrueTypeFont direct;
  ASSERT_TRUE(direct.load(kMono, 12, true, true, false, 0.3f, 72));
  EXPECT_FLOAT_EQ(font.stringWidth("Courier"), direct.stringWidth("Courier"));
}

class TrueTypeFontDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = std::make_unique<GlTestContext>(); }
  static void TearDownTestSuite() { context_.reset(); }
  void SetUp() override {
    // The skip returns from SetUp, so neither the context nor the style stack is touched without a
    // display.
    if (GlTestContext::noDisplay()) GTEST_SKIP() << "drawing needs an X display";
    ASSERT_TRUE(context_->ok()) << context_->problem();
    platform::pushStyle();
    context_->beginFrame(rgba(0, 0, 0));
  }
  void TearDown() override {
    // TearDown runs even after a skip, when SetUp returned before pushStyle and there is nothing
    // to pop.
    if (!IsSkipped()) platform::popStyle();
  }

  struct Ink {
    int inside = 0;      // lit pixels within the measured box
    int outside = 0;     // lit pixels beyond it
    int partial = 0;     // pixels neither background nor full colour
    // Stays true when no pixel is lit, so it means something only beside a lower bound on inside.
    bool tinted = true;  // every lit pixel has only the red channel
  };

  // Looks at the area around box, grown by margin, for pixels the text lit.
  static Ink inkAround(const Rect& box, int margin) {
    // margin is the slack allowed around the box; the further 8 pixels form a ring searched for
    // stray ink. With box.x 100 and margin 1 the search starts at 91.
    const int x0 = static_cast<int>(box.x) - margin - 8;
    const int y0 = static_cast<int>(box.y) - margin - 8;
    const int w = static_cast<int>(box.width) + 2 * margin + 16;
    const int h = static_cast<int>(box.height) + 2 * margin + 16;
    const std::vector<std::uint8_t> rgba = context_->region(x0, y0, w, h);
    Ink ink;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
        if (p[1] != 0 || p[2] != 0) ink.tinted = false;
        // Assumes the text is drawn with full red; a dimmer colour would make every lit pixel
        // count as partial.
        if (p[0] != 255) ++ink.partial;
        // Compares the pixel's centre, hence the half, with the edges of the box.
        const float px = x0 + x + 0.5f;
        const float py = y0 + y + 0.5f;
        const bool within = px >= box.x - margin && px <= box.x + box.width + margin &&
                            py >= box.y - margin && py <= box.y + box.height + margin;
        ++(within ? ink.inside : ink.outside);
      }
    }
    return ink;
  }

  static std::unique_ptr<GlTestContext> context_;
};

std::unique_ptr<GlTestContext> TrueTypeFontDrawing::context_;

TEST_F(TrueTypeFontDrawing, TextLandsInItsMeasuredBoxInTheCurrentColour) {
  TrueTypeFont font;
  ASSERT_TRUE(font.load(kMono, 15, true, true, false, 0.3f, 72));
  // A factor just off 1 gives fractional advances, about 9.33 pixels instead of 9, so letters fall
  // between whole pixels and the box still has to hold them.
  font.setLetterSpacing(1.037f);
  platform::setColor(255, 0, 0);
  const std::string text = "Hug 440.0 Hz";
  font.drawString(text, 100, 200);
  const Ink ink = inkAround(font.getStringBoundingBox(text, 100, 200), 1);
  EXPECT_GT(ink.inside, 50);
  EXPECT_EQ(ink.outside, 0);
  EXPECT_TRUE(ink.tinted);
  EXPECT_GT(ink.partial, 0) << "anti-aliased edges have partial coverage";
}

TEST_F(TrueTypeFontDrawing, MonochromeTextHasNoPartialPixels) {
  TrueTypeFont font;
  // The third argument turns anti-aliasing off, so each pixel is either background or full red.
  ASSERT_TRUE(font.load(kMono, 15, false, true, false, 0.3f, 72));
  platform::setColor(255, 0, 0);
  font.drawString("Sonic", 300, 300);
  const Ink ink = inkAround(font.getStringBoundingBox("Sonic", 300, 300), 1);
  EXPECT_GT(ink.inside, 30);
  EXPECT_EQ(ink.outside, 0);
  EXPECT_EQ(ink.partial, 0);
}

// Shown four times larger, text is rasterised at the size it is seen: the 12-pixel face drawn in a
// composition scaled by 4 is the 48-pixel face, pixel for pixel, not the small one blurred up. It
// still takes the room it takes at its own size.
TEST_F(TrueTypeFontDrawing, ScaledUpTextIsRasterisedAtTheSizeItIsSeen) {
  TrueTypeFont small, large;
  ASSERT_TRUE(small.load(kMono, 12, true, true, false, 0.3f, 72));
  ASSERT_TRUE(large.load(kMono, 48, true, true, false, 0.3f, 72));
  platform::setColor(255, 0, 0);
  large.drawString("H", 400, 600);
  // Read back before the next beginFrame, which starts the frame for the small font.
  const std::vector<std::uint8_t> wanted = context_->region(380, 520, 120, 120);

  context_->beginFrame(rgba(0, 0, 0));
  // 1280 / 320 and 800 / 200 are both 4, so drawing at 100, 150 lands at 400, 600, where the large
  // font drew, and the same region can be compared.
  platform::setupComposition(320, 200, 1280, 800);
  EXPECT_FLOAT_EQ(platform::drawScale(), 4.0f);
  platform::setColor(255, 0, 0);
  small.drawString("H", 100, 150);
  const std::vector<std::uint8_t> seen = context_->region(380, 520, 120, 120);
  int lit = 0, differing = 0;
  // Steps over four bytes a pixel and compares red alone, the only channel the text colour uses.
  for (std::size_t i = 0; i < seen.size(); i += 4) {
    lit += wanted[i] > 0;
    differing += std::abs(int(seen[i]) - int(wanted[i])) > 8;
  }
  // Without this, two blank frames would match and pass.
  ASSERT_GT(lit, 200);
  // Allows 2 percent of the lit pixels to differ by more than 8 levels: 10 out of 500, for
  // instance.
  EXPECT_LE(differing, lit / 50) << differing << " of " << lit << " lit pixels differ";
  EXPECT_FLOAT_EQ(small.stringWidth("HH"), 2 * small.stringWidth("H"));
}

TEST_F(TrueTypeFontDrawing, UnloadedFontDrawsNothing) {
  TrueTypeFont font;
  platform::setColor(255, 0, 0);
  font.drawString("nothing", 100, 100);
  // The area is set by hand around the baseline, since a font without a face gives no useful box.
  // inkAround widens it to 116 by 46 pixels starting at 82, 72.
  Rect area{90, 80, 100, 30};
  const Ink ink = inkAround(area, 0);
  EXPECT_EQ(ink.inside + ink.outside, 0);
}

}  // namespace
