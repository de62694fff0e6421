// The player's own painting and sounds: a picture from the command line or dropped on the window,
// and a folder of sounds in place of the data folder's.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <string>

#include "platform/core/Log.h"
#include "src/app/ofApp.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

namespace {

using platform::Colour;

platform::Image solid(int width, int height, const Colour& colour) {
  platform::Image image;
  image.allocate(width, height, platform::ImageType::Colour);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setColor(x, y, colour);
  }
  return image;
}

// A PNG that says it is width x height but carries no pixels: only its header can be read.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  const std::string ihdr =
      test::bigEndian32(width) + test::bigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + test::pngChunk("IHDR", ihdr) + test::pngChunk("IDAT", "") +
         test::pngChunk("IEND", "");
}

class PlayersOwnFiles : public testing::Test {
 protected:
  void SetUp() override {
    app_.painting = solid(805, 800, Colour(255, 0, 0));
    app_.setColor(400, 400);
    ASSERT_EQ(app_.sampledColour, Colour(255, 0, 0));
    ASSERT_TRUE(solid(200, 100, Colour(0, 0, 255)).save(folder_.file("blue.png")));
  }

  test::TempDir folder_;
  ofApp app_;
};

}  // namespace

TEST_F(PlayersOwnFiles, ANewPaintingCoversThePaintingAreaAndIsSampledAtOnceWhereTheScanPointIs) {
  ASSERT_TRUE(app_.playerFiles.replacePainting(folder_.file("blue.png")));
  EXPECT_EQ(app_.painting.getWidth(), 805);
  EXPECT_EQ(app_.painting.getHeight(), 800);
  EXPECT_EQ(app_.painting.getColor(0, 0), Colour(0, 0, 255));
  EXPECT_EQ(app_.sampledColour, Colour(0, 0, 255));
  EXPECT_EQ(app_.scanX, 400);
  EXPECT_EQ(app_.scanY, 400);
  EXPECT_TRUE(app_.noteTrigger);
}

// A render checks its picture by making it the painting; setup takes that one instead of decoding the
// file a second time (here gone since), and only once.
TEST_F(PlayersOwnFiles, APictureCheckedBeforeSetupIsNotDecodedAgain) {
  const std::string file = folder_.file("blue.png");
  platform::Image decoded;
  ASSERT_EQ(paintingRefusal(file, &decoded, ofApp::windowBackground()), "");
  ASSERT_EQ(decoded.getWidth(), 805);
  boost::filesystem::remove(file);
  app_.playerFiles.keepDecoded(file, std::move(decoded));
  ASSERT_TRUE(app_.playerFiles.replacePainting(file));
  EXPECT_EQ(app_.painting.getColor(0, 0), Colour(0, 0, 255));
  platform::LogCapture log;
  EXPECT_FALSE(app_.playerFiles.replacePainting(file));
}

TEST_F(PlayersOwnFiles, APictureThatCannotBeThePaintingIsOneLineAndThePaintingStays) {
  folder_.write("notes.txt", "not a picture");
  folder_.write("huge.png", pngHeaderOnly(20000, 10000));  // 200 megapixels
  const struct {
    std::string file, reason;
  } cases[] = {
      {"notes.txt", "it is not a picture that can be read (JPEG, PNG, BMP, TIFF, WebP or GIF)"},
      {"missing.jpg", "there is no such file"},
      {"huge.png", "20000 x 10000 pixels is more than the 100 megapixels accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::uint64_t before = app_.painting.revision();
    platform::LogCapture log;
    EXPECT_FALSE(app_.playerFiles.replacePainting(folder_.file(c.file)));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0], "ofApp: \"" + folder_.file(c.file) + "\" cannot be the painting: " + c.reason +
                                   "; the painting stays as it was");
    EXPECT_EQ(app_.painting.revision(), before);
    EXPECT_EQ(app_.sampledColour, Colour(255, 0, 0));
  }
}

TEST_F(PlayersOwnFiles, OfTheFilesDroppedTheFirstPictureBecomesThePainting) {
  folder_.write("notes.txt", "not a picture");
  ASSERT_TRUE(solid(200, 100, Colour(0, 255, 0)).save(folder_.file("green.png")));
  platform::LogCapture log;
  app_.dragEvent({{folder_.file("notes.txt"), folder_.file("blue.png"), folder_.file("green.png")}, {}});
  EXPECT_EQ(app_.painting.getColor(10, 10), Colour(0, 0, 255));
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find("notes.txt"), std::string::npos);
}

TEST_F(PlayersOwnFiles, NamesOnTheCommandLineAreTakenFromWhereTheProgramStarted) {
  CommandLine options;
  options.picture = "pictures/mine.png";
  options.soundsFolder = folder_.file("sounds");
  app_.playerFiles.configure(options);
  EXPECT_EQ(app_.playerFiles.picture(), (boost::filesystem::current_path() / "pictures/mine.png").string());

  // The same listing, natural order and report as the data folder's own sounds.
  boost::filesystem::create_directory(folder_.file("sounds"));
  folder_.write("sounds/10.wav", "");
  folder_.write("sounds/2.wav", "");
  platform::LogCapture log;
  app_.setupSoundBank();
  ASSERT_EQ(app_.audioDir.size(), 2u);
  EXPECT_EQ(app_.audioDir.getPath(0), folder_.file("sounds/2.wav"));
  EXPECT_EQ(app_.audioDir.getPath(1), folder_.file("sounds/10.wav"));
  EXPECT_EQ(app_.soundPlayers.size(), 112u);
  EXPECT_TRUE(log.contains("\"" + folder_.file("sounds") + "/\" holds 2 entries, 112 are needed"))
      << log.lines().size();
}
