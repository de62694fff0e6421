// The whole window drawn by the real loop under Xvfb, read back pixel by pixel.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Input.h"
#include "platform/core/Platform.h"
#include "platform/core/Strings.h"
#include "platform/files/DataPath.h"
#include "platform/window/Graphics.h"
#include "platform/window/Image.h"
#include "platform/window/System.h"
#include "platform/window/Window.h"
#include "resources/PaintingLayout.h"
#include "src/app/ofApp.h"
#include "support/Pixels.h"
#include "support/TempDir.h"
#include "tests/src/Player.h"
#include "tests/src/XPointer.h"
#include "ui/VxToggleMatrix.h"

namespace {

using platform::Colour;

class DrawScreen : public testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock_);
    platform::WindowSettings settings;
    settings.frameRateCap = 0;
    runner_ = std::make_unique<platform::AppRunner>(app_, settings);
    ASSERT_TRUE(runner_->start());
    clock_.setMillis(10001);
    ASSERT_TRUE(runner_->frame());  // ends the loading phase
    ASSERT_FALSE(app_.loading);
  }
  void TearDown() override { runner_.reset(); }

  test::Player player() { return test::Player(app_, clock_, runner_.get()); }
  void frame() { player().frame(16); }

  Colour pixel(int x, int y) { return test::screenPixel(*runner_, x, y); }
  static bool near(Colour a, Colour b, int tolerance = 6) { return test::nearRgb(a, b, tolerance); }

  // Columns [x0, x1) of row y where the screen no longer shows the painting.
  int coveredColumns(int x0, int x1, int y) {
    int covered = 0;
    for (int x = x0; x < x1; ++x) covered += near(pixel(x, y), app_.painting.getColor(x, y), 12) ? 0 : 1;
    return covered;
  }

  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the window
  ofApp app_;
  std::unique_ptr<platform::AppRunner> runner_;
};

}  // namespace

TEST_F(DrawScreen, APictureDroppedOnTheWindowIsShownAsThePainting) {
  test::TempDir folder;
  platform::Image halves;
  halves.allocate(805, 800, platform::ImageType::Colour);
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 805; ++x)
      halves.setColor(x, y, x < 402 ? Colour(230, 200, 20) : Colour(20, 190, 210));
  }
  ASSERT_TRUE(halves.save(folder.file("halves.png")));
  const std::string path = folder.file("halves.png");
  const char* dropped[] = {path.c_str()};
  platform::windowDropCallback(platform::currentWindow(), 1, dropped);
  frame();
  EXPECT_TRUE(near(pixel(100, 700), Colour(230, 200, 20), 2));
  EXPECT_TRUE(near(pixel(700, 700), Colour(20, 190, 210), 2));
}

TEST_F(DrawScreen, SwatchAndMagnifierShowTheSampledWindow) {
  const resources::PaintingArea area = resources::kPaintingAreas[4];
  app_.setColor(area.x, area.y);
  frame();
  const Colour swatch = pixel(980, 145);
  EXPECT_TRUE(near(swatch, app_.sampledColour, 1))
      << int(swatch.r) << "," << int(swatch.g) << "," << int(swatch.b);
  // The flat area fills the magnified block: its middle shows the painting under the scan point.
  EXPECT_TRUE(near(pixel(875, 145), app_.painting.getColor(area.x, area.y)));
  EXPECT_TRUE(near(pixel(835, 105), app_.painting.getColor(area.x - 8, area.y - 8)));
}

TEST_F(DrawScreen, ScanIconIsAnchoredByItsSize) {
  struct Case {
    float size;
    int scanX;
    int left, right;  // columns the icon may cover
  };
  const Case cases[] = {
      {20, 400, 390, 410},  // centred
      {19, 400, 390, 410},  // drawn 20 x 20 from (x - 10, y - 10)
      {60, 400, 370, 430},
      {60, 790, 740, 800},  // near the right edge: shifted left by 20
  };
  const int y = 330;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " at x " << c.scanX);
    player().control("TURNTABLESIZE-RS", c.size);
    app_.scanX = c.scanX;
    app_.scanY = y;
    frame();
    EXPECT_GT(coveredColumns(c.left + 2, c.left + 10, y), 0);
    EXPECT_GT(coveredColumns(c.right - 10, c.right - 2, y), 0);
    EXPECT_EQ(coveredColumns(c.left - 8, c.left - 2, y), 0);
    if (c.right < 800) {
      EXPECT_EQ(coveredColumns(c.right + 2, c.right + 8, y), 0);
    }
  }
}

TEST_F(DrawScreen, HueMarkerAndBlackWheelFollowTheColour) {
  const int cx = 1153, cy = 190;
  struct Case {
    float hue;
    int markerX, markerY;
  };
  const Case cases[] = {{0.0f, cx, cy - 85}, {63.75f, cx + 85, cy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hue);
    app_.hue = c.hue;
    app_.saturation = 255;
    app_.brightness = 255;
    frame();
    // The marker is the small turntable: it hides the wheel where it sits, and a white line leads to it.
    EXPECT_FALSE(near(pixel(c.markerX, c.markerY),
                      app_.wheelColourImage.getColor(95 + c.markerX - cx, 95 + c.markerY - cy)));
    const int midX = (cx + c.markerX) / 2, midY = (cy + c.markerY) / 2;
    Colour brightest(0, 0, 0);
    for (int d = -1; d <= 1; ++d) {
      const Colour p = c.markerX == cx ? pixel(midX + d, midY) : pixel(midX, midY + d);
      if (p.r + p.g + p.b > brightest.r + brightest.g + brightest.b) brightest = p;
    }
    EXPECT_GT(brightest.r + brightest.g + brightest.b, 3 * 200);
  }

  // Brightness 255 leaves the coloured wheel uncovered; brightness 0 covers it with opaque black.
  app_.brightness = 255;
  frame();
  EXPECT_TRUE(near(pixel(cx - 60, cy + 40), app_.wheelColourImage.getColor(95 - 60, 95 + 40), 8));
  app_.brightness = 0;
  app_.saturation = 0;
  frame();
  EXPECT_TRUE(near(pixel(cx - 60, cy + 40), Colour(0, 0, 0), 2));
}

namespace {

// The application started on a data folder of its own: the generated one, linked file by file, with
// a painting the test makes.
class OwnPaintingApp : public ofApp {
 public:
  explicit OwnPaintingApp(std::string root) : root_(std::move(root)) {}
  void setup() override {
    platform::setDataPathRoot(root_);
    setupFromDataFolder();
  }

 private:
  std::string root_;
};

class TransparentPainting : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = boost::filesystem;
    for (const auto& entry : fs::directory_iterator(VIREPLEX_RESOURCES_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name != "presets.xml" && name != "Lumenfield2.jpg")
        fs::create_symlink(entry.path(), data_.file(name));
    }
    // 80 x 80: the left half transparent over stored white, the right half opaque red above
    // half-transparent blue. Saved as PNG under the painting's name, as a user replacing it would.
    platform::Image picture;
    picture.allocate(80, 80, platform::ImageType::ColourAlpha);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        picture.setColor(x, y, x < 40 ? Colour(255, 255, 255, 0) : y < 40 ? kRed : kHalfBlue);
      }
    }
    ASSERT_TRUE(picture.save(data_.file("painting.png")));
    fs::rename(data_.file("painting.png"), data_.file("Lumenfield2.jpg"));

    platform::setClock(&clock_);
    app_ = std::make_unique<OwnPaintingApp>(data_.path() + "/");
    platform::WindowSettings settings;
    settings.frameRateCap = 0;
    runner_ = std::make_unique<platform::AppRunner>(*app_, settings);
    ASSERT_TRUE(runner_->start());
    clock_.setMillis(10001);
    ASSERT_TRUE(runner_->frame());  // ends the loading phase
    clock_.advanceMillis(16);
    ASSERT_TRUE(runner_->frame());
  }
  void TearDown() override {
    runner_.reset();
    app_.reset();
  }

  Colour pixel(int x, int y) { return test::screenPixel(*runner_, x, y); }
  static bool near(Colour a, Colour b, int tolerance) { return test::nearRgb(a, b, tolerance); }
  static std::string show(Colour c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  }

  const Colour kRed = Colour(200, 30, 30, 255);
  const Colour kHalfBlue = Colour(0, 0, 255, 128);
  test::TempDir data_;
  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the window
  std::unique_ptr<OwnPaintingApp> app_;
  std::unique_ptr<platform::AppRunner> runner_;
};

}  // namespace

// Where the painting is transparent the window's background shows through; the sampled colour must
// be that, not the colour stored under the transparency.
TEST_F(TransparentPainting, IsDrawnAndSampledAsTheBackgroundShowingThrough) {
  const Colour back = app_->backgroundColour;
  auto over = [&](Colour c) {
    auto mix = [&](int top, int under) { return (top * c.a + under * (255 - c.a) + 127) / 255; };
    return Colour(mix(c.r, back.r), mix(c.g, back.g), mix(c.b, back.b), 255);
  };
  EXPECT_EQ(app_->painting.getType(), platform::ImageType::Colour);
  ASSERT_EQ(app_->painting.getWidth(), 805);
  struct Probe {
    const char* what;
    int x, y;
    Colour seen;
  };
  const Probe probes[] = {
      {"transparent", 200, 400, back},
      {"opaque", 600, 200, kRed},
      {"half transparent", 600, 600, over(kHalfBlue)},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    const Colour drawn = pixel(p.x, p.y);
    EXPECT_TRUE(near(drawn, p.seen, 2)) << show(drawn);
    EXPECT_TRUE(near(app_->painting.getColor(p.x, p.y), drawn, 1)) << show(app_->painting.getColor(p.x, p.y));
  }

  // The read-out over the transparent part is the background's 44 % brightness, not white's 100 %.
  app_->setColor(200, 400);
  app_->scaleColour();
  EXPECT_TRUE(near(app_->sampledColour, back, 2)) << show(app_->sampledColour);
  EXPECT_NEAR(app_->brightnessPercent, 100.0f * back.getBrightness() / 255.0f, 1.0f);
  EXPECT_NEAR(app_->hueDegrees, back.getHue() * 360.0f / 255.0f, 2.0f);
}

TEST_F(DrawScreen, OverALinkTheHandImageShowsInsteadOfTheSystemPointerFrameAfterFrame) {
  test::XPointer pointer;
  ASSERT_TRUE(pointer.ok()) << "the display tells no pointer image (XFixes)";
  // Frames go on being drawn until `done` or a few seconds have passed.
  auto framesUntil = [this](auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) frame();
    return done();
  };
  auto arrived = [](int x, int y) {
    return [x, y] { return platform::input::mouseX() == x && platform::input::mouseY() == y; };
  };
  pointer.moveTo(600, 300);  // from wherever an earlier test left it
  framesUntil(arrived(600, 300));

  struct Case {
    int x, y;
    bool overLink;
  };
  const Case cases[] = {
      {900, 760, true}, {400, 400, false}, {830, 775, true}, {830, 760, false}, {880, 755, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pointer at " << c.x << "," << c.y);
    pointer.moveTo(c.x, c.y);
    ASSERT_TRUE(framesUntil(arrived(c.x, c.y)));
    ASSERT_EQ(app_.overLink, c.overLink);
    EXPECT_TRUE(framesUntil([&] { return pointer.visible() != c.overLink; }));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(pointer.visible(), !c.overLink);
    EXPECT_EQ(platform::cursorHidden(), c.overLink);
  }

  // The splash of the loading phase covers the hand image, so the system pointer stays.
  clock_.setMillis(5000);
  app_.loading = true;
  EXPECT_TRUE(framesUntil([&] { return pointer.visible(); }));
  EXPECT_TRUE(app_.overLink);
  EXPECT_FALSE(platform::cursorHidden());
}

TEST_F(DrawScreen, OctaveFrequenciesShowWholeBelowTheirSwitches) {
  ASSERT_TRUE(app_.gui && app_.gui->isVisible());
  for (int bank = 0; bank < 3; ++bank) player().control(VxToggleMatrix::cellName("OCTAVES", bank, 0), true);
  frame();
  ASSERT_EQ(app_.octaveStates, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0}));
  const std::vector<float> harmonics = app_.harmonics;

  // The box of each frequency's digits, a pixel wider all round, as the application places them.
  struct Box {
    int x, y, width, height;
  };
  std::vector<Box> boxes;
  for (int bank = 0; bank < 3; ++bank) {
    const std::string text = platform::formatReadout(harmonics[bank], 0);
    const platform::Rect ink = app_.fontSmall.getStringBoundingBox(text, 0, 652);
    const float left = 835 + 27 * bank - app_.fontSmall.getStringBoundingBox(text, 0, 0).width / 2;
    boxes.push_back({static_cast<int>(left + ink.x) - 1, static_cast<int>(ink.y) - 1,
                     static_cast<int>(ink.width) + 3, static_cast<int>(ink.height) + 3});
  }
  auto shot = [this, &boxes] {
    std::vector<std::vector<std::uint8_t>> pixels;
    for (const Box& b : boxes) pixels.push_back(runner_->readPixels(b.x, b.y, b.width, b.height));
    return pixels;
  };

  app_.gui->setVisible(false);
  frame();
  const auto alone = shot();
  app_.gui->setVisible(true);
  frame();
  const auto withPanel = shot();
  ASSERT_EQ(app_.harmonics, harmonics);

  const Colour background = platform::backgroundColour();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "octave " << i << " shows " << harmonics[i]);
    int digitPixels = 0, covered = 0;
    for (std::size_t p = 0; p < alone[i].size(); p += 4) {
      const Colour shown(alone[i][p], alone[i][p + 1], alone[i][p + 2]);
      if (near(shown, background, 2)) continue;
      ++digitPixels;
      const Colour panel(withPanel[i][p], withPanel[i][p + 1], withPanel[i][p + 2]);
      if (!near(panel, shown, 2)) ++covered;
    }
    EXPECT_GT(digitPixels, 10);
    EXPECT_EQ(covered, 0) << "of " << digitPixels << " digit pixels";
  }
}
