#include "platform/window/Image.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/App.h"
#include "platform/core/Log.h"
#include "platform/files/DataPath.h"
#include "platform/window/Graphics.h"
#include "platform/window/Window.h"
#include "support/BoundedRun.h"
#include "support/GlTestContext.h"
#include "support/Pixels.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

namespace {

using platform::Colour;
using platform::Image;
using platform::ImageType;
using test::GlTestContext;
using test::rgba;

const Colour kClear = rgba(0, 0, 0, 0);

std::string show(const Colour& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

bool near(const Colour& a, const Colour& b, int tolerance) {
  return test::nearRgba(a, b, tolerance);
}

// A 3 x 2 picture whose every pixel differs, so flips and channel swaps show.
Image makePattern(ImageType type) {
  Image image;
  image.allocate(3, 2, type);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      image.setColor(x, y, rgba(40 * x + 20, 100 * y + 30, 200 - 50 * x, 90 + 60 * y));
  }
  return image;
}

// What a pattern pixel reads back as in an image of the type.
Colour patternColour(ImageType type, int x, int y) {
  Colour c = rgba(40 * x + 20, 100 * y + 30, 200 - 50 * x, 90 + 60 * y);
  if (type == ImageType::Grey) {
    const int grey = std::max({c.r, c.g, c.b});
    c = rgba(grey, grey, grey, 255);
  }
  if (type == ImageType::Colour) c.a = 255;
  return c;
}

Image solid(int width, int height, const Colour& colour, ImageType type = ImageType::Colour) {
  Image image;
  image.allocate(width, height, type);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setColor(x, y, colour);
  }
  return image;
}

TEST(Image, AllocateGivesZeroedPixelsOfTheType) {
  const struct {
    ImageType type;
    int channels;
  } cases[] = {{ImageType::Grey, 1}, {ImageType::Colour, 3}, {ImageType::ColourAlpha, 4}};
  for (const auto& c : cases) {
    Image image;
    EXPECT_FALSE(image.isAllocated());
    image.allocate(5, 4, c.type);
    ASSERT_TRUE(image.isAllocated());
    EXPECT_EQ(image.getWidth(), 5);
    EXPECT_EQ(image.getHeight(), 4);
    EXPECT_EQ(image.getType(), c.type);
    EXPECT_EQ(image.channels(), c.channels);
    ASSERT_EQ(image.pixels().size(), 5u * 4u * c.channels);
    for (std::uint8_t v : image.pixels()) ASSERT_EQ(v, 0);
  }
}

TEST(Image, GetColorOutsideTheImageIsTransparentBlack) {
  const Image image = solid(4, 3, rgba(9, 8, 7));
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {100, 100}}) {
    EXPECT_EQ(image.getColor(x, y), kClear) << x << ", " << y;
  }
  EXPECT_EQ(image.getColor(3, 2), rgba(9, 8, 7, 255));
  EXPECT_EQ(Image().getColor(0, 0), kClear);
}

TEST(Image, SavedPngLoadsBackPixelForPixelTopRowFirst) {
  test::TempDir folder;
  for (ImageType type : {ImageType::Grey, ImageType::Colour, ImageType::ColourAlpha}) {
    const std::string path = folder.file("pattern" + std::to_string(static_cast<int>(type)) + ".png");
    ASSERT_TRUE(makePattern(type).save(path));
    Image loaded;
    loaded.allocate(50, 40, ImageType::Colour);
    ASSERT_TRUE(loaded.load(path));
    // The file's size and type replace the allocation.
    EXPECT_EQ(loaded.getWidth(), 3);
    EXPECT_EQ(loaded.getHeight(), 2);
    EXPECT_EQ(loaded.getType(), type);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(loaded.getColor(x, y), patternColour(type, x, y))
            << "type " << static_cast<int>(type) << " at " << x << ", " << y;
      }
    }
  }
}

TEST(Image, JpegLoadsAsColourWithinCompressionError) {
  test::TempDir folder;
  const std::string path = folder.file("flat.jpg");
  ASSERT_TRUE(solid(16, 8, rgba(200, 100, 50, 77), ImageType::ColourAlpha).save(path));
  Image loaded;
  ASSERT_TRUE(loaded.load(path));
  EXPECT_EQ(loaded.getType(), ImageType::Colour);
  EXPECT_EQ(loaded.getWidth(), 16);
  EXPECT_EQ(loaded.getHeight(), 8);
  EXPECT_TRUE(near(loaded.getColor(5, 5), rgba(200, 100, 50, 255), 4)) << show(loaded.getColor(5, 5));
}

namespace {

// A JPEG as a camera writes it: the picture as the sensor read it, and an EXIF orientation tag
// (TIFF tag 0x0112) saying how to turn it for viewing, in an APP1 segment after the JFIF one.
std::string withOrientation(const std::string& jpeg, int orientation) {
  const std::string tiff = std::string("II*\0\x08\0\0\0", 8) +           // little-endian, IFD at 8
                           std::string("\x01\0", 2) +                    // one entry
                           std::string("\x12\x01\x03\0\x01\0\0\0", 8) +  // Orientation, SHORT, 1 value
                           std::string{static_cast<char>(orientation), '\0', '\0', '\0'} +
                           std::string("\0\0\0\0", 4);  // no next IFD
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = payload.size() + 2;
  const std::string app1 =
      std::string("\xff\xe1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + payload;
  std::size_t at = 2;  // after SOI
  if (jpeg.compare(2, 2, "\xff\xe0") == 0) {
    at += 2 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
  }
  return jpeg.substr(0, at) + app1 + jpeg.substr(at);
}

}  // namespace

// A 64 x 32 picture of four coloured quadrants, stored as each of the eight EXIF orientations
// describe it, loads as the same upright picture every time: any turn or mirror left undone would
// move a colour to another corner (and the sideways ones would be 32 x 64).
TEST(Image, JpegsLoadUprightByTheirExifOrientation) {
  const Colour corners[2][2] = {{rgba(230, 20, 20), rgba(20, 200, 20)},
                                {rgba(20, 20, 230), rgba(240, 240, 240)}};
  const int width = 64, height = 32;
  // Where upright pixel (x, y) lies in the stored picture, for each orientation (W x H upright).
  auto stored = [](int orientation, int x, int y, int W, int H) -> std::pair<int, int> {
    switch (orientation) {
      case 2:
        return {W - 1 - x, y};  // mirrored
      case 3:
        return {W - 1 - x, H - 1 - y};  // upside down
      case 4:
        return {x, H - 1 - y};  // mirrored upside down
      case 5:
        return {y, x};  // transposed
      case 6:
        return {y, W - 1 - x};  // turned a quarter anticlockwise by the camera
      case 7:
        return {H - 1 - y, W - 1 - x};  // transversed
      case 8:
        return {H - 1 - y, x};  // turned a quarter clockwise by the camera
      default:
        return {x, y};
    }
  };
  test::TempDir folder;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const bool sideways = orientation >= 5;
    const int storedWidth = sideways ? height : width, storedHeight = sideways ? width : height;
    Image sensor;
    sensor.allocate(storedWidth, storedHeight, ImageType::Colour);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        auto [sx, sy] = stored(orientation, x, y, width, height);
        sensor.setColor(sx, sy, corners[y * 2 / height][x * 2 / width]);
      }
    }
    const std::string plain = folder.file("plain.jpg"), photo = folder.file("photo.jpg");
    ASSERT_TRUE(sensor.save(plain));
    std::ifstream in(plain, std::ios::binary);
    const std::string jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(photo, std::ios::binary) << withOrientation(jpeg, orientation);

    Image loaded;
    ASSERT_TRUE(loaded.load(photo));
    ASSERT_EQ(loaded.getWidth(), width);
    ASSERT_EQ(loaded.getHeight(), height);
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 2; ++column) {
        const Colour c = loaded.getColor(column * width / 2 + width / 4, row * height / 2 + height / 4);
        EXPECT_TRUE(near(c, corners[row][column], 12))
            << "quadrant " << column << ", " << row << ": " << show(c);
      }
    }
  }
}

// What shows through a transparent image drawn over a colour becomes its own pixels; images without
// alpha are left alone.
TEST(Image, FlattenOverCompositesAlphaOverTheColourAndLeavesAnOpaqueImage) {
  const Colour under = rgba(94, 112, 67);
  const struct {
    Colour pixel;
    Colour expected;
  } cases[] = {
      {rgba(255, 255, 255, 0), rgba(94, 112, 67)},  // fully transparent: the colour under it
      {rgba(0, 0, 255, 128), rgba(47, 56, 161)},    // half: (0 * 128 + 94 * 127) / 255 rounded, ...
      {rgba(200, 30, 30, 255), rgba(200, 30, 30)},  // opaque: as it was
      {rgba(255, 0, 0, 64), rgba(134, 84, 50)},     // a quarter
  };
  Image image;
  image.allocate(4, 1, ImageType::ColourAlpha);
  for (int x = 0; x < 4; ++x) image.setColor(x, 0, cases[x].pixel);
  image.flattenOver(under);
  EXPECT_EQ(image.getType(), ImageType::Colour);
  ASSERT_EQ(image.pixels().size(), 4u * 3u);
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(image.getColor(x, 0), cases[x].expected) << x << ": " << show(image.getColor(x, 0));

  for (ImageType type : {ImageType::Grey, ImageType::Colour}) {
    Image opaque = makePattern(type);
    const std::vector<std::uint8_t> before = opaque.pixels();
    opaque.flattenOver(under);
    EXPECT_EQ(opaque.getType(), type);
    EXPECT_EQ(opaque.pixels(), before);
  }
}

TEST(Image, FailedLoadLogsOnceAndLeavesTheImageEmpty) {
  test::TempDir folder;
  const std::string corrupt = folder.file("corrupt.png");
  std::ofstream(corrupt) << "this is not a picture at all";
  const std::string truncated = folder.file("truncated.png");
  ASSERT_TRUE(solid(32, 32, rgba(1, 2, 3)).save(truncated));
  std::filesystem::resize_file(truncated, 40);
  for (const std::string& path : {folder.file("missing.png"), corrupt, truncated, folder.path()}) {
    Image image = solid(4, 4, rgba(1, 2, 3));
    platform::LogCapture log;
    EXPECT_FALSE(image.load(path));
    EXPECT_FALSE(image.isAllocated()) << path;
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_TRUE(image.pixels().empty());
    ASSERT_EQ(log.lines().size(), 1u) << path;
    ASSERT_EQ(log.errors().size(), 1u) << path;
    EXPECT_EQ(log.errors()[0].rfind("Image: ", 0), 0u) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find(path), std::string::npos) << log.errors()[0];
  }
}

TEST(Image, RelativeNamesLoadFromTheDataFolder) {
  test::TempDir folder;
  ASSERT_TRUE(makePattern(ImageType::Colour).save(folder.file("relative.png")));
  const std::string savedRoot = platform::dataPathRoot();
  platform::setDataPathRoot(folder.path());
  Image image;
  const bool loaded = image.load("relative.png");
  platform::LogCapture log;
  Image missing;
  missing.load("absent.png");
  platform::setDataPathRoot(savedRoot);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(image.getColor(2, 1), patternColour(ImageType::Colour, 2, 1));
  // The error names the resolved path, which is what the user has to fix.
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find(folder.file("absent.png")), std::string::npos) << log.errors()[0];
}

TEST(Image, ResizeKeepsColourAndOrientation) {
  for (ImageType type : {ImageType::Grey, ImageType::Colour, ImageType::ColourAlpha}) {
    Image flat = solid(8, 6, rgba(200, 100, 50, 150), type);
    const Colour before = flat.getColor(0, 0);
    flat.resize(20, 3);
    ASSERT_EQ(flat.getWidth(), 20);
    ASSERT_EQ(flat.getHeight(), 3);
    EXPECT_EQ(flat.getType(), type);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {10, 1}, {19, 2}}) {
      EXPECT_TRUE(near(flat.getColor(x, y), before, 1)) << show(flat.getColor(x, y));
    }
  }
  // Top half white, bottom half black: shrinking keeps white on top.
  Image halves = solid(10, 10, rgba(0, 0, 0));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 10; ++x) halves.setColor(x, y, rgba(255, 255, 255));
  }
  halves.resize(4, 4);
  EXPECT_GT(halves.getColor(2, 0).r, 200);
  EXPECT_LT(halves.getColor(2, 3).r, 55);
}

TEST(Image, CropKeepsThePartOfTheRectangleOnTheImage) {
  const struct {
    int x, y, width, height;
    int keptX, keptY, keptWidth, keptHeight;  // keptWidth 0: nothing left
  } cases[] = {
      {1, 1, 2, 1, 1, 1, 2, 1},    // inside
      {-5, -5, 7, 6, 0, 0, 2, 1},  // over the top left corner
      {2, 0, 10, 10, 2, 0, 1, 2},  // over the bottom right
      {0, 0, 3, 2, 0, 0, 3, 2},    // the whole image
      {3, 0, 2, 2, 0, 0, 0, 0},    // right of the image
      {-4, 0, 4, 2, 0, 0, 0, 0},   // left of the image
      {0, 0, 0, 2, 0, 0, 0, 0},    // empty rectangle
  };
  for (const auto& c : cases) {
    Image image = makePattern(ImageType::ColourAlpha);
    image.crop(c.x, c.y, c.width, c.height);
    const std::string label = std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                              std::to_string(c.width) + "x" + std::to_string(c.height);
    if (c.keptWidth == 0) {
      EXPECT_FALSE(image.isAllocated()) << label;
      continue;
    }
    ASSERT_EQ(image.getWidth(), c.keptWidth) << label;
    ASSERT_EQ(image.getHeight(), c.keptHeight) << label;
    for (int y = 0; y < c.keptHeight; ++y) {
      for (int x = 0; x < c.keptWidth; ++x) {
        EXPECT_EQ(image.getColor(x, y), patternColour(ImageType::ColourAlpha, c.keptX + x, c.keptY + y))
            << label;
      }
    }
  }
}

TEST(ImageCovering, FitScalesToTheSmallestCoveringSizeAndCentresTheCrop) {
  const struct {
    int width, height;
    platform::CoverFit fit;
  } cases[] = {
      {805, 800, {805, 800, 0, 0}},        {161, 160, {805, 800, 0, 0}},
      {1610, 800, {1610, 800, 402, 0}},    {805, 1600, {805, 1600, 0, 400}},
      {100, 100, {805, 805, 0, 2}},        {4000, 3000, {1067, 800, 131, 0}},
      {3000, 4000, {805, 1073, 0, 136}},   {1, 1000, {805, 805000, 0, 402100}},
      {1000, 1, {800000, 800, 399597, 0}},
  };
  for (const auto& c : cases) {
    const platform::CoverFit fit = platform::coverFit(c.width, c.height, 805, 800);
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(fit.scaledWidth, c.fit.scaledWidth);
    EXPECT_EQ(fit.scaledHeight, c.fit.scaledHeight);
    EXPECT_EQ(fit.cropX, c.fit.cropX);
    EXPECT_EQ(fit.cropY, c.fit.cropY);
  }
}

TEST(ImageCovering, AWidePictureIsCroppedAtItsSidesAndATallOneCompositedAndCroppedAtTopAndBottom) {
  test::TempDir folder;
  // Thirds of red, green and blue: the crop keeps the middle 805 of 1610 columns, unscaled.
  Image wide = solid(1610, 800, rgba(255, 0, 0, 255));
  for (int y = 0; y < 800; ++y) {
    for (int x = 536; x < 1610; ++x)
      wide.setColor(x, y, x < 1074 ? rgba(0, 255, 0, 255) : rgba(0, 0, 255, 255));
  }
  ASSERT_TRUE(wide.save(folder.file("wide.png")));
  Image covering;
  std::string reason;
  ASSERT_TRUE(covering.loadCovering(folder.file("wide.png"), 805, 800, rgba(9, 9, 9, 255), 100000000, reason))
      << reason;
  ASSERT_EQ(covering.getWidth(), 805);
  ASSERT_EQ(covering.getHeight(), 800);
  EXPECT_EQ(covering.getType(), ImageType::Colour);
  EXPECT_EQ(show(covering.getColor(0, 400)), show(rgba(255, 0, 0, 255)));
  EXPECT_EQ(show(covering.getColor(133, 0)), show(rgba(255, 0, 0, 255)));
  EXPECT_EQ(show(covering.getColor(134, 799)), show(rgba(0, 255, 0, 255)));
  EXPECT_EQ(show(covering.getColor(671, 400)), show(rgba(0, 255, 0, 255)));
  EXPECT_EQ(show(covering.getColor(672, 400)), show(rgba(0, 0, 255, 255)));
  EXPECT_EQ(show(covering.getColor(804, 400)), show(rgba(0, 0, 255, 255)));

  // 100 x 200, its top half transparent: scaled to 805 x 1610, rows 405 to 1214 kept, so the
  // transparent half (now rows 0 to 804) ends at row 400 of the painting; the bicubic filter blends
  // the 30 rows either side.
  Image tall = solid(100, 200, rgba(200, 40, 60, 255), ImageType::ColourAlpha);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) tall.setColor(x, y, rgba(0, 255, 0, 0));
  }
  ASSERT_TRUE(tall.save(folder.file("tall.png")));
  ASSERT_TRUE(
      covering.loadCovering(folder.file("tall.png"), 805, 800, rgba(9, 19, 29, 255), 100000000, reason))
      << reason;
  ASSERT_EQ(covering.getWidth(), 805);
  ASSERT_EQ(covering.getHeight(), 800);
  EXPECT_TRUE(near(covering.getColor(400, 0), rgba(9, 19, 29, 255), 1)) << show(covering.getColor(400, 0));
  EXPECT_TRUE(near(covering.getColor(400, 370), rgba(9, 19, 29, 255), 1))
      << show(covering.getColor(400, 370));
  EXPECT_TRUE(near(covering.getColor(400, 430), rgba(200, 40, 60, 255), 1))
      << show(covering.getColor(400, 430));
  EXPECT_TRUE(near(covering.getColor(0, 799), rgba(200, 40, 60, 255), 1)) << show(covering.getColor(0, 799));
}

TEST(ImageCovering, WhatCannotBeAPictureIsRefusedWithItsReasonAndChangesNothing) {
  test::TempDir folder;
  ASSERT_TRUE(solid(100, 100, rgba(1, 2, 3, 255)).save(folder.file("small.png")));
  const std::string png = folder.read("small.png");
  folder.write("empty.png", "");
  folder.write("notes.png", "these are words, not pixels\n");
  folder.write("cut.png", png.substr(0, png.size() / 2));
  std::filesystem::create_directory(folder.file("folder.png"));
  const struct {
    std::string file;
    std::uint64_t maxPixels;
    std::string reason;
  } cases[] = {
      {"missing.png", 100000000, "no such file"}, {"folder.png", 100000000, "folder"},
      {"empty.png", 100000000, "empty"},          {"notes.png", 100000000, "not a picture"},
      {"cut.png", 100000000, "cut short"},        {"small.png", 9999, "100 x 100 pixels is more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Image image = solid(4, 3, rgba(7, 8, 9, 255));
    const std::uint64_t before = image.revision();
    std::string reason;
    platform::LogCapture log;
    EXPECT_FALSE(image.loadCovering(folder.file(c.file), 805, 800, rgba(0, 0, 0, 255), c.maxPixels, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(image.revision(), before);
    EXPECT_EQ(image.getWidth(), 4);
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(Image, CopiesAreIndependentAndMovesEmptyTheSource) {
  Image original = makePattern(ImageType::Colour);
  original.setAnchorPoint(1, 1);
  Image copy(original);
  copy.setColor(0, 0, rgba(1, 1, 1));
  EXPECT_EQ(original.getColor(0, 0), patternColour(ImageType::Colour, 0, 0));
  EXPECT_EQ(copy.getColor(1, 1), patternColour(ImageType::Colour, 1, 1));
  Image assigned;
  assigned = original;
  EXPECT_EQ(assigned.pixels(), original.pixels());
  Image moved(std::move(assigned));
  EXPECT_FALSE(assigned.isAllocated());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(moved.pixels(), original.pixels());
}

// Whatever is worked out from an image's pixels is kept until the revision moves on.
TEST(Image, RevisionMovesOnWithEveryChangeAndIsNeverShared) {
  test::TempDir folder;
  Image saved = makePattern(ImageType::Colour);
  ASSERT_TRUE(saved.save(folder.file("pattern.png")));

  Image image = makePattern(ImageType::Colour);
  std::vector<std::uint64_t> seen{saved.revision()};
  auto expectNew = [&](const char* what) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), image.revision()), 0) << what;
    seen.push_back(image.revision());
  };
  expectNew("made");
  image.getColor(1, 1);
  image.setColor(5, 5, rgba(1, 2, 3));  // off the image
  image.resize(3, 2);                   // the size it has
  EXPECT_EQ(image.revision(), seen.back()) << "reading, or changing nothing";

  image.setColor(1, 1, rgba(1, 2, 3));
  expectNew("setColor");
  image.resize(6, 4);
  expectNew("resize");
  image.crop(1, 1, 3, 2);
  expectNew("crop");
  image.allocate(3, 2, ImageType::Colour);
  expectNew("allocate");
  ASSERT_TRUE(image.load(folder.file("pattern.png")));
  expectNew("load");
  {
    platform::LogCapture log;
    EXPECT_FALSE(image.load(folder.file("missing.png")));
  }
  expectNew("failed load");
  image = saved;
  expectNew("copy assignment");
  Image copy(image);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), copy.revision()), 0) << "copy";
  image = std::move(copy);
  expectNew("move assignment");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), copy.revision()), 0)  // NOLINT(bugprone-use-after-move)
      << "moved-from";
  Image moved(std::move(image));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), moved.revision()), 0) << "move construction";
  expectNew("moved-from");
  image.clear();
  expectNew("clear");
}

class ImageDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = std::make_unique<GlTestContext>(); }
  static void TearDownTestSuite() { context_.reset(); }
  void SetUp() override {
    if (GlTestContext::noDisplay()) GTEST_SKIP() << "drawing needs an X display";
    ASSERT_TRUE(context_->ok()) << context_->problem();
    platform::pushStyle();
    context_->beginFrame(rgba(0, 0, 0));
    platform::setColor(255);
  }
  void TearDown() override {
    if (!IsSkipped()) platform::popStyle();
  }
  static Colour at(int x, int y) {
    Colour c = context_->pixel(x, y);
    c.a = 255;  // the window's own alpha is of no interest
    return c;
  }
  static std::unique_ptr<GlTestContext> context_;
};

std::unique_ptr<GlTestContext> ImageDrawing::context_;

// Four quadrants: red, green / blue, white.
Image quadrants() {
  Image image;
  image.allocate(2, 2, ImageType::Colour);
  image.setColor(0, 0, rgba(255, 0, 0));
  image.setColor(1, 0, rgba(0, 255, 0));
  image.setColor(0, 1, rgba(0, 0, 255));
  image.setColor(1, 1, rgba(255, 255, 255));
  return image;
}

// Probes sit in the outer quarter of each quadrant, where bilinear filtering reads one texel only.
TEST_F(ImageDrawing, DrawsIntoTheRectangleWithTheAnchorAtThePosition) {
  Image image = quadrants();
  image.draw(100, 100, 40, 40);
  EXPECT_TRUE(near(at(105, 105), rgba(255, 0, 0), 2)) << show(at(105, 105));
  EXPECT_TRUE(near(at(135, 105), rgba(0, 255, 0), 2)) << show(at(135, 105));
  EXPECT_TRUE(near(at(105, 135), rgba(0, 0, 255), 2)) << show(at(105, 135));
  EXPECT_TRUE(near(at(135, 135), rgba(255, 255, 255), 2)) << show(at(135, 135));
  EXPECT_TRUE(near(at(141, 120), rgba(0, 0, 0), 0)) << show(at(141, 120));

  // Anchored at its centre, the image centres on the position.
  image.setAnchorPoint(20, 20);
  image.draw(300, 300, 40, 40);
  EXPECT_TRUE(near(at(285, 285), rgba(255, 0, 0), 2)) << show(at(285, 285));
  EXPECT_TRUE(near(at(315, 315), rgba(255, 255, 255), 2)) << show(at(315, 315));
  EXPECT_TRUE(near(at(322, 310), rgba(0, 0, 0), 0)) << show(at(322, 310));
  image.resetAnchor();
  // Natural size: 2 x 2 pixels.
  image.draw(500, 500);
  EXPECT_TRUE(near(at(500, 500), rgba(255, 0, 0), 2)) << show(at(500, 500));
  EXPECT_TRUE(near(at(501, 501), rgba(255, 255, 255), 2)) << show(at(501, 501));
  EXPECT_TRUE(near(at(502, 501), rgba(0, 0, 0), 0)) << show(at(502, 501));
}

TEST_F(ImageDrawing, SubsectionFillsTheDestination) {
  const Image image = quadrants();
  image.drawSubsection(200, 200, 40, 40, 1, 1, 1, 1);
  EXPECT_TRUE(near(at(220, 220), rgba(255, 255, 255), 2)) << show(at(220, 220));
  image.drawSubsection(300, 200, 40, 20, 0, 0, 2, 1);
  EXPECT_TRUE(near(at(305, 205), rgba(255, 0, 0), 2)) << show(at(305, 205));
  EXPECT_TRUE(near(at(335, 205), rgba(0, 255, 0), 2)) << show(at(335, 205));
}

TEST_F(ImageDrawing, CurrentColourTintsAndAlphaBlends) {
  const Image white = solid(4, 4, rgba(255, 255, 255));
  platform::setColor(255, 0, 0);
  white.draw(10, 10, 20, 20);
  EXPECT_TRUE(near(at(20, 20), rgba(255, 0, 0), 2)) << show(at(20, 20));
  platform::setColor(255, 255, 255, 128);
  white.draw(50, 10, 20, 20);
  EXPECT_TRUE(near(at(60, 20), rgba(128, 128, 128), 2)) << show(at(60, 20));
  platform::setColor(255);
  const Image halfGreen = solid(4, 4, rgba(0, 255, 0, 128), ImageType::ColourAlpha);
  halfGreen.draw(90, 10, 20, 20);
  EXPECT_TRUE(near(at(100, 20), rgba(0, 128, 0), 2)) << show(at(100, 20));
}

TEST_F(ImageDrawing, ChangesAfterADrawShowInTheNextDraw) {
  Image image = solid(2, 2, rgba(255, 0, 0));
  image.draw(10, 10, 20, 20);
  image.setColor(0, 0, rgba(0, 0, 255));
  image.setColor(1, 0, rgba(0, 0, 255));
  image.setColor(0, 1, rgba(0, 0, 255));
  image.setColor(1, 1, rgba(0, 0, 255));
  image.draw(40, 10, 20, 20);
  EXPECT_TRUE(near(at(20, 20), rgba(255, 0, 0), 2)) << show(at(20, 20));
  EXPECT_TRUE(near(at(50, 20), rgba(0, 0, 255), 2)) << show(at(50, 20));
  const Image copy(image);
  copy.draw(70, 10, 20, 20);
  EXPECT_TRUE(near(at(80, 20), rgba(0, 0, 255), 2)) << show(at(80, 20));
  image.resize(4, 4);
  image.draw(100, 10);
  EXPECT_TRUE(near(at(103, 13), rgba(0, 0, 255), 2)) << show(at(103, 13));
  EXPECT_TRUE(near(at(105, 13), rgba(0, 0, 0), 0)) << show(at(105, 13));
}

// Columns one pixel wide, black and white, shrunk to half: its own pixels are grey, but a composition
// shown four times larger draws it from the columns it was made from. Any change of its pixels lets
// the columns go.
TEST_F(ImageDrawing, AShrunkImageShownScaledUpIsDrawnFromItsFinerPixels) {
  Image columns;
  columns.allocate(16, 16, ImageType::Colour);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) columns.setColor(x, y, x % 2 ? rgba(255, 255, 255) : rgba(0, 0, 0));
  columns.resize(8, 8);
  ASSERT_TRUE(columns.hasDetail());
  auto spread = [&](int x0, int y, int step) {
    int lowest = 255, highest = 0;
    for (int i = 0; i < 8; ++i) {
      const int level = at(x0 + i * step, y).r;
      lowest = std::min(lowest, level);
      highest = std::max(highest, level);
    }
    return highest - lowest;
  };

  columns.draw(100, 100, 8, 8);
  EXPECT_LT(spread(100, 104, 1), 40) << "one to one, its own grey pixels";

  context_->beginFrame(rgba(0, 0, 0));
  platform::setupComposition(320, 200, 1280, 800);
  columns.draw(25, 25, 8, 8);  // drawn at 100..132: two screen pixels a column, blended with the next
  EXPECT_GT(spread(101, 116, 1), 100) << "scaled up, the columns";

  columns.setColor(0, 0, rgba(10, 10, 10));
  EXPECT_FALSE(columns.hasDetail());
  Image small;
  small.allocate(16, 16, ImageType::Colour);
  small.resize(14, 14);
  EXPECT_FALSE(small.hasDetail()) << "barely smaller: nothing worth keeping";
}

TEST_F(ImageDrawing, EmptyImageDrawsNothing) {
  Image empty;
  empty.draw(10, 10, 50, 50);
  Image failed;
  platform::LogCapture log;
  failed.load("/nonexistent/folder/picture.png");
  failed.draw(10, 10, 50, 50);
  EXPECT_TRUE(near(at(30, 30), rgba(0, 0, 0), 0)) << show(at(30, 30));
}

// Draws one image through the real window loop and reads it back before the swap.
class ImageApp : public platform::AppBase {
 public:
  explicit ImageApp(const Image& image) : image_(image) {}
  void draw() override {
    platform::setColor(255);
    image_.draw(0, 0, 40, 40);
    Image local = solid(2, 2, platform::Colour());
    local.draw(100, 0);  // made and deleted while the context lives
    unsigned char p[4] = {0, 0, 0, 0};
    glReadBuffer(GL_BACK);
    glReadPixels(20, platform::getWindowHeight() - 21, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    seen = rgba(p[0], p[1], p[2]);
  }
  Colour seen = rgba(0, 0, 0);

 private:
  const Image& image_;
};

TEST(ImageAcrossWindows, TextureIsMadeAgainInEachNewContext) {
  if (GlTestContext::noDisplay()) GTEST_SKIP() << "drawing needs an X display";
  const Image image = solid(2, 2, rgba(255, 0, 0));
  for (int window = 0; window < 2; ++window) {
    ImageApp app(image);
    platform::WindowSettings settings;
    settings.width = 200;
    settings.height = 100;
    settings.visible = false;
    settings.frameRateCap = 0;
    platform::AppRunner runner(app, settings);
    ASSERT_TRUE(runner.start());
    ASSERT_TRUE(runner.frame());
    // A texture name kept from the closed window would draw untextured, that is white.
    EXPECT_EQ(app.seen, rgba(255, 0, 0)) << "window " << window;
    runner.finish();
  }
}

}  // namespace

namespace {

// A PNG written byte by byte, independently of the decoder under test: `rows` are the raw samples,
// big-endian as the format stores them, kept in stored (uncompressed) deflate blocks.
std::string pngFile(int width, int height, int colourType, int bitDepth,
                    const std::vector<std::string>& rows) {
  std::string raw;
  for (const std::string& row : rows) raw += std::string(1, '\0') + row;  // filter: none
  std::string z = "\x78\x01";
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n >= raw.size();
    z += char(last ? 1 : 0);
    z += char(n & 0xff);
    z += char(n >> 8);
    z += char(~n & 0xff);
    z += char((~n >> 8) & 0xff);
    z += raw.substr(at, n);
    if (last) break;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  z += test::bigEndian32((b << 16) | a);
  const std::string header = test::bigEndian32(width) + test::bigEndian32(height) +
                             std::string{char(bitDepth), char(colourType), '\0', '\0', '\0'};
  return std::string("\x89PNG\r\n\x1a\n", 8) + test::pngChunk("IHDR", header) + test::pngChunk("IDAT", z) +
         test::pngChunk("IEND", "");
}

std::string sample16(unsigned value) {
  return {char(value >> 8), char(value & 0xff)};
}

}  // namespace

// Half-transparent 16-bit pictures, colour and grey: every sample's high byte is what shows, so a
// half-transparent colour is blended half and half with what is under it, never dropped or doubled.
TEST(ImageCovering, SixteenBitAlphaIsReadAsTheFileHoldsIt) {
  test::TempDir folder;
  // Samples whose two bytes differ, so bytes read the wrong way round show.
  const std::string rgbaPixel = sample16(0xc812) + sample16(0x40f0) + sample16(0x0a33) + sample16(0x8000);
  const std::string greyAlphaPixel = sample16(0x6433) + sample16(0x8000);
  std::vector<std::string> rgbaRows(4), greyRows(4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      rgbaRows[y] += rgbaPixel;
      greyRows[y] += greyAlphaPixel;
    }
  }
  folder.write("rgba16.png", pngFile(6, 4, 6, 16, rgbaRows));
  folder.write("grey-alpha16.png", pngFile(6, 4, 4, 16, greyRows));
  const struct {
    const char* file;
    Colour stored;  // high bytes, alpha 0x80
  } cases[] = {
      {"rgba16.png", rgba(0xc8, 0x40, 0x0a, 0x80)},
      {"grey-alpha16.png", rgba(0x64, 0x64, 0x64, 0x80)},
  };
  const Colour under = rgba(0, 200, 100, 255);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Image image;
    ASSERT_TRUE(image.load(folder.file(c.file)));
    EXPECT_EQ(image.getType(), ImageType::ColourAlpha);
    EXPECT_TRUE(near(image.getColor(3, 2), c.stored, 1)) << show(image.getColor(3, 2));

    std::string reason;
    ASSERT_TRUE(image.loadCovering(folder.file(c.file), 805, 800, under, 100000000, reason)) << reason;
    const Colour blended =
        rgba((c.stored.r + under.r) / 2, (c.stored.g + under.g) / 2, (c.stored.b + under.b) / 2, 255);
    EXPECT_TRUE(near(image.getColor(400, 400), blended, 2)) << show(image.getColor(400, 400));
  }
}

// Anything that is not a regular file is refused by what it is, without being opened: a FIFO would
// hold the open until something writes to it, a device would never end.
TEST(ImageCovering, WhatIsNotARegularFileIsRefusedWithoutBeingOpened) {
  test::TempDir folder;
  ASSERT_EQ(::mkfifo(folder.file("pipe.png").c_str(), 0644), 0);
  for (const std::string& file : {folder.file("pipe.png"), std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    const test::BoundedOutcome run = test::runBounded(
        [&]() -> std::string {
          Image image = solid(4, 3, rgba(7, 8, 9, 255));
          std::string reason;
          platform::LogCapture log;
          if (image.loadCovering(file, 805, 800, rgba(0, 0, 0, 255), 100000000, reason)) return "read";
          if (reason.find("not a regular file") == std::string::npos) return "reason: " + reason;
          if (image.getWidth() != 4 || !log.lines().empty()) return "the image or the log changed";
          if (image.load(file)) return "loaded";
          if (log.errors().size() != 1 || log.errors()[0].find("not a regular file") == std::string::npos)
            return "the load did not say why in one line";
          return "";
        },
        std::chrono::seconds(10), 256);
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
  }
}

// Pictures far from the painting's proportions, stretched until their short side covers it, would
// have made intermediate pictures of gigabytes: only the part that shows is scaled, within the
// budget, and it is the middle of the picture that shows. A picture whose decoding alone is past the
// budget is refused from its header, with one line.
TEST(ImageCovering, PicturesOfAnyShapeAreShownWithinTheMemoryBudget) {
  test::TempDir folder;
  const Colour first = rgba(230, 20, 20, 255), second = rgba(20, 20, 230, 255);
  const struct {
    int width, height;
    bool shown;
  } cases[] = {
      {100000, 100, true},
      {60000, 30, true},
      {20, 100000, true},
      {12000, 12000, false},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    SCOPED_TRACE(name);
    if (c.shown) {
      // The first half of the long side one colour, the second half another.
      Image picture;
      picture.allocate(c.width, c.height, ImageType::Colour);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const bool firstHalf = c.width > c.height ? x < c.width / 2 : y < c.height / 2;
          picture.setColor(x, y, firstHalf ? first : second);
        }
      }
      ASSERT_TRUE(picture.save(folder.file(name)));
    } else {
      // Its header alone: the decision is made before any pixel is read.
      std::string header =
          test::bigEndian32(c.width) + test::bigEndian32(c.height) + std::string("\x08\x06\x00\x00\x00", 5);
      folder.write(name, std::string("\x89PNG\r\n\x1a\n", 8) + test::pngChunk("IHDR", header) +
                             test::pngChunk("IDAT", "") + test::pngChunk("IEND", ""));
    }
    const std::string file = folder.file(name);
    const bool wide = c.width > c.height, shown = c.shown;
    const test::BoundedOutcome run = test::runBounded(
        [&]() -> std::string {
          Image image;
          std::string reason;
          const bool loaded = image.loadCovering(file, 805, 800, rgba(0, 0, 0, 255), 200000000, reason);
          if (!shown) {
            if (loaded) return "shown past the budget";
            return reason.find("MB a picture may take") == std::string::npos ? "reason: " + reason : "";
          }
          if (!loaded) return "refused: " + reason;
          if (image.getWidth() != 805 || image.getHeight() != 800) return "not the painting's size";
          // The halves meet in the middle of the painting, blended over a few stretched pixels.
          const Colour before = wide ? image.getColor(250, 400) : image.getColor(400, 250);
          const Colour after = wide ? image.getColor(560, 400) : image.getColor(400, 560);
          if (!near(before, first, 2) || !near(after, second, 2))
            return "the middle does not show: " + show(before) + " " + show(after);
          return "";
        },
        std::chrono::seconds(60), 1024);
    std::cout << "[ figures  ] " << name << " (" << folder.read(name).size() << " bytes): " << run.summary()
              << "\n";
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
    EXPECT_LT(run.peakGrowthMB, 512.0);
  }
}

// A JPEG more than twice as large as the painting's finer detail is decoded already halved by
// libjpeg: shown as the whole would show it, its quadrants where they were and its detail kept,
// within an address space the whole (141 MB decoded, more while scaled) would not fit.
TEST(ImageCovering, ALargeJpegIsDecodedShrunkKeepingWhatShows) {
  test::TempDir folder;
  constexpr int kSide = 6900;  // past twice the detail kept (4 x 805)
  const Colour quadrants[] = {rgba(220, 30, 30, 255), rgba(30, 200, 40, 255), rgba(40, 40, 210, 255),
                              rgba(230, 220, 40, 255)};
  {
    std::vector<std::uint8_t> pixels(std::size_t{kSide} * kSide * 3);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const Colour& c = quadrants[(y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1)];
        std::uint8_t* p = &pixels[(std::size_t{static_cast<unsigned>(y)} * kSide + x) * 3];
        p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g),
        p[2] = static_cast<std::uint8_t>(c.b);
      }
    }
    Image picture;
    picture.swapPixels(pixels, kSide, kSide, ImageType::Colour);
    ASSERT_TRUE(picture.save(folder.file("large.jpg")));
  }
  const std::string file = folder.file("large.jpg");
  const test::BoundedOutcome run = test::runBounded(
      [&]() -> std::string {
        Image image;
        std::string reason;
        if (!image.loadCovering(file, 805, 800, rgba(0, 0, 0, 255), 100000000, reason))
          return "refused: " + reason;
        if (image.getWidth() != 805 || image.getHeight() != 800) return "not the painting's size";
        if (!image.hasDetail()) return "its finer detail was not kept";
        const int xs[] = {200, 600}, ys[] = {200, 600};
        for (int q = 0; q < 4; ++q) {
          const Colour at = image.getColor(xs[q % 2], ys[q / 2]);
          if (!near(at, quadrants[q], 6)) return "quadrant " + std::to_string(q) + " shows " + show(at);
        }
        return "";
      },
      std::chrono::seconds(60), 160);
  std::cout << "[ figures  ] " << kSide << " x " << kSide << " JPEG: " << run.summary() << "\n";
  EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
}

namespace {

void put(std::string& bytes, std::uint32_t value, int size) {
  for (int k = 0; k < size; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// A BMP with the 124-byte (V5) or 108-byte (V4) header ImageMagick and GIMP write: 24-bit, 32-bit
// with masks and alpha, or 4-bit with a palette of `colours`, bottom row first.
std::string longHeaderBmp(int headerSize, int bits, const std::vector<Colour>& colours, int width, int height,
                          const std::function<Colour(int, int)>& at) {
  const int rowBytes = ((width * bits + 31) / 32) * 4;
  const std::uint32_t palette = bits <= 8 ? static_cast<std::uint32_t>(colours.size()) * 4 : 0;
  const std::uint32_t offset = 14 + static_cast<std::uint32_t>(headerSize) + palette;
  std::string b = "BM";
  put(b, offset + static_cast<std::uint32_t>(rowBytes * height), 4);
  put(b, 0, 4);
  put(b, offset, 4);
  put(b, static_cast<std::uint32_t>(headerSize), 4);
  put(b, static_cast<std::uint32_t>(width), 4);
  put(b, static_cast<std::uint32_t>(height), 4);
  put(b, 1, 2);
  put(b, static_cast<std::uint32_t>(bits), 2);
  put(b, bits == 32 ? 3 : 0, 4);  // BI_BITFIELDS for 32 bits
  put(b, static_cast<std::uint32_t>(rowBytes * height), 4);
  put(b, 2835, 4);
  put(b, 2835, 4);
  put(b, bits <= 8 ? static_cast<std::uint32_t>(colours.size()) : 0, 4);
  put(b, 0, 4);
  for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put(b, mask, 4);
  put(b, 0x73524742, 4);  // sRGB
  b.append(static_cast<std::size_t>(headerSize) - 60, '\0');
  for (const Colour& c : colours) {
    put(b,
        static_cast<std::uint32_t>(c.b) | static_cast<std::uint32_t>(c.g) << 8 |
            static_cast<std::uint32_t>(c.r) << 16,
        4);
  }
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const Colour c = at(x, y);
      if (bits == 24) {
        row += static_cast<char>(c.b), row += static_cast<char>(c.g), row += static_cast<char>(c.r);
      } else if (bits == 32) {
        row += static_cast<char>(c.b), row += static_cast<char>(c.g), row += static_cast<char>(c.r);
        row += static_cast<char>(c.a);
      } else {
        const auto index = static_cast<std::size_t>(
            std::find_if(colours.begin(), colours.end(), [&](const Colour& p) { return near(p, c, 0); }) -
            colours.begin());
        if (x % 2 == 0)
          row += static_cast<char>(index << 4);
        else
          row.back() = static_cast<char>(row.back() | static_cast<char>(index));
      }
    }
    row.resize(static_cast<std::size_t>(rowBytes), '\0');
    b += row;
  }
  return b;
}

// What standard error receives while `run` runs.
std::string stderrOf(const std::function<void()>& run) {
  test::TempDir folder;
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(folder.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  return folder.read("stderr.txt");
}

}  // namespace

TEST(ImageCovering, EveryFormatListedLoadsAndACutPictureIsRefusedWithOneReason) {
  test::TempDir folder;
  const std::vector<Colour> four = {rgba(250, 20, 20, 255), rgba(20, 250, 20, 255), rgba(20, 20, 250, 255),
                                    rgba(240, 240, 240, 255)};
  // Quadrants of four colours, so that a flip or a swap of channels shows.
  auto quadrant = [&](int x, int y) { return four[static_cast<std::size_t>((x >= 32) + 2 * (y >= 24))]; };
  folder.write("v5.bmp", longHeaderBmp(124, 24, {}, 64, 48, quadrant));
  folder.write("v4.bmp", longHeaderBmp(108, 32, {}, 64, 48, quadrant));
  folder.write("palette.bmp", longHeaderBmp(124, 4, four, 64, 48, quadrant));
  Image pattern;
  pattern.allocate(64, 48, ImageType::Colour);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) pattern.setColor(x, y, quadrant(x, y));
  ASSERT_TRUE(pattern.save(folder.file("pattern.png")));
  FIBITMAP* dib = FreeImage_Load(FIF_PNG, folder.file("pattern.png").c_str(), 0);
  ASSERT_NE(dib, nullptr);
  EXPECT_TRUE(FreeImage_Save(FIF_TIFF, dib, folder.file("pattern.tif").c_str(), TIFF_DEFAULT));
  EXPECT_TRUE(FreeImage_Save(FIF_WEBP, dib, folder.file("pattern.webp").c_str(), WEBP_LOSSLESS));
  EXPECT_TRUE(FreeImage_Save(FIF_JPEG, dib, folder.file("pattern.jpg").c_str(), JPEG_QUALITYSUPERB));
  FIBITMAP* eight = FreeImage_ColorQuantize(dib, FIQ_WUQUANT);
  EXPECT_TRUE(eight && FreeImage_Save(FIF_GIF, eight, folder.file("pattern.gif").c_str(), 0));
  FreeImage_Unload(eight);
  FreeImage_Unload(dib);

  for (const char* file :
       {"v5.bmp", "v4.bmp", "palette.bmp", "pattern.tif", "pattern.webp", "pattern.gif", "pattern.jpg"}) {
    SCOPED_TRACE(file);
    Image image;
    std::string reason;
    bool loaded = false;
    const std::string printed = stderrOf([&] {
      loaded = image.loadCovering(folder.file(file), 64, 48, rgba(0, 0, 0, 255), 100000000, reason);
    });
    ASSERT_TRUE(loaded) << reason;
    EXPECT_EQ(printed, "") << "the libraries printed on their own";
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{58, 5}, std::pair{5, 42}, std::pair{58, 42}})
      EXPECT_TRUE(near(image.getColor(x, y), quadrant(x, y), 12))
          << x << "," << y << " " << show(image.getColor(x, y));
  }

  const std::string jpeg = folder.read("pattern.jpg");
  folder.write("cut.jpg", jpeg.substr(0, jpeg.size() * 3 / 4));  // decodes, grey below the cut
  folder.write("cut early.jpg", jpeg.substr(0, 200));            // decodes nothing
  const std::string png = folder.read("pattern.png");
  folder.write("cut.png", png.substr(0, png.size() * 2 / 3));
  for (const auto& [file, says] : {std::pair{"cut.jpg", "cut short"}, std::pair{"cut early.jpg", "cut short"},
                                   std::pair{"cut.png", "cut short"}}) {
    SCOPED_TRACE(file);
    Image image;
    std::string reason;
    const std::string path = folder.file(file);  // a structured binding cannot be captured in C++17
    const std::string printed = stderrOf(
        [&] { EXPECT_FALSE(image.loadCovering(path, 64, 48, rgba(0, 0, 0, 255), 100000000, reason)); });
    EXPECT_NE(reason.find(says), std::string::npos) << reason;
    EXPECT_EQ(printed, "");
  }
}

namespace {

std::string littleEndian(std::uint32_t value, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
  return out;
}

// An uncompressed 24-bit BMP, all one grey, rows padded to four bytes.
std::string bmp(std::uint32_t width, std::uint32_t height, bool withPixels) {
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  std::string out = "BM" + littleEndian(54 + stride * height, 4) + littleEndian(0, 4) + littleEndian(54, 4);
  out += littleEndian(40, 4) + littleEndian(width, 4) + littleEndian(height, 4) + littleEndian(1, 2) +
         littleEndian(24, 2) + littleEndian(0, 4) + littleEndian(stride * height, 4) + littleEndian(2835, 4) +
         littleEndian(2835, 4) + littleEndian(0, 4) + littleEndian(0, 4);
  if (withPixels) out += std::string(static_cast<std::size_t>(stride) * height, '\x80');
  return out;
}

// A TIFF header claiming an RGB picture in one strip that the file does not hold.
std::string tiffHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::string out = std::string("II*\0", 4) + littleEndian(8, 4);
  const std::uint32_t entries[][3] = {
      {256, 4, width}, {257, 4, height}, {258, 3, 8},      {262, 3, 2},
      {273, 4, 200},   {277, 3, 3},      {278, 4, height}, {279, 4, width * height * 3}};
  out += littleEndian(8, 2);
  for (const auto& e : entries)
    out += littleEndian(e[0], 2) + littleEndian(e[1], 2) + littleEndian(1, 4) + littleEndian(e[2], 4);
  return out + littleEndian(0, 4);
}

// A GIF whose screen and one frame claim width x height, with a few bytes of pixels.
std::string gif(std::uint32_t width, std::uint32_t height) {
  std::string out = "GIF89a" + littleEndian(width, 2) + littleEndian(height, 2) + std::string("\x80\0\0", 3);
  out += std::string("\xFF\xFF\xFF\0\0\0", 6);  // two colours
  out +=
      "\x2C" + littleEndian(0, 4) + littleEndian(width, 2) + littleEndian(height, 2) + std::string("\0", 1);
  return out + std::string("\x02\x02\x44\x01\x00\x3B", 6);
}

}  // namespace

// A picture is judged by its header before a decoder sees it: formats other than the six named are
// one line, a file that ends before the pixels its header points to is refused as cut short (not
// shown with black where it ends), and a header that claims more pixels than accepted is refused
// before anything is allocated for them.
TEST(ImageCovering, PicturesCutShortOtherFormatsAndHugeHeadersAreRefusedBeforeDecoding) {
  test::TempDir folder;
  const std::string whole = bmp(200, 100, true);
  folder.write("whole.bmp", whole);
  folder.write("half.bmp", whole.substr(0, whole.size() / 2));
  folder.write("header-only.bmp", bmp(10000, 10000, false));
  folder.write("header-only.tif", tiffHeaderOnly(10000, 10000));
  folder.write("huge.gif", gif(65535, 65535));
  folder.write("small.gif", gif(1, 1));
  folder.write("picture.ppm", "P6\n10000 10000\n255\n" + std::string(64, '\0'));
  folder.write("picture.psd",
               std::string("8BPS\0\x01\0\0\0\0\0\0\0\x03\0\0\x27\x10\0\0\x27\x10\0\x08\0\x03", 26));
  const struct {
    const char* file;
    const char* reason;  // empty: shown
  } cases[] = {
      {"whole.bmp", ""},
      {"small.gif", ""},
      {"half.bmp", "cut short"},
      {"header-only.bmp", "cut short"},
      {"header-only.tif", "cut short"},
      {"huge.gif", "65535 x 65535 pixels is more than the 100 megapixels accepted"},
      {"picture.ppm", "not a picture that can be read (JPEG, PNG, BMP, TIFF, WebP or GIF)"},
      {"picture.psd", "not a picture that can be read (JPEG, PNG, BMP, TIFF, WebP or GIF)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = folder.file(c.file), expected = c.reason;
    const test::BoundedOutcome run = test::runBounded(
        [&]() -> std::string {
          Image image;
          std::string reason;
          const bool loaded = image.loadCovering(file, 805, 800, rgba(0, 0, 0, 255), 100000000, reason);
          if (expected.empty()) return loaded ? "" : "refused: " + reason;
          if (loaded) return "shown";
          return reason.find(expected) == std::string::npos ? "reason: " + reason : "";
        },
        std::chrono::seconds(10), 256);
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
  }
  // The data folder's images go through the same checks.
  platform::LogCapture log;
  Image image;
  EXPECT_FALSE(image.load(folder.file("half.bmp")));
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find("cut short"), std::string::npos) << log.errors()[0];
}
