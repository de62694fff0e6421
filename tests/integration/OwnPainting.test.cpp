// The real program started with the player's own picture and sounds on its command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/window/Image.h"
#include "support/ChildProcess.h"
#include "tests/integration/InstalledCopy.h"

namespace {

using namespace std::chrono_literals;
using platform::Colour;

class OwnPainting : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test runs the tests under Xvfb)";
    for (const char* tool : {"xdotool", "import"}) {
      if (!test::programOnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    ASSERT_TRUE(copy_.ok()) << copy_.error();
  }

  void start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = test::programEnvironment();
    argv.push_back(copy_.binary());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    log_ = copy_.root() + "/output.txt";
    ASSERT_TRUE(program_.start(argv, log_));
    ASSERT_TRUE(
        test::waitFor([&] { return output().find("audio.getAbsolutePath(): ") != std::string::npos; }, 120s))
        << output();
    ASSERT_TRUE(test::movePointer(400, 400));
  }
  std::string output() const { return test::readFile(log_); }

  test::InstalledCopy copy_;
  test::ChildProcess program_;
  std::string log_;
};

}  // namespace

// 483 x 240 in thirds of colour, each third's top and bottom halves apart: covering 805 x 800 it is
// scaled by 10/3 to 1610 x 800 and its middle 805 columns are kept, so the thirds meet at columns
// 134.7 and 671.3 of the painting and the halves at row 400.
TEST_F(OwnPainting, APictureOnTheCommandLineCoversThePaintingArea) {
  const std::array<Colour, 6> colours = {Colour(220, 40, 40), Colour(120, 20, 20), Colour(40, 200, 60),
                                         Colour(20, 100, 30), Colour(50, 70, 230), Colour(20, 30, 110)};
  platform::Image picture;
  picture.allocate(483, 240, platform::ImageType::Colour);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 483; ++x) picture.setColor(x, y, colours[(x / 161) * 2 + (y < 120 ? 0 : 1)]);
  }
  const std::string path = copy_.root() + "/my picture.png";
  ASSERT_TRUE(picture.save(path));

  start({path});
  // Patches well inside each part, clear of where the thirds and halves meet.
  const std::array<std::array<int, 2>, 6> centres = {
      {{60, 200}, {60, 600}, {400, 200}, {400, 600}, {740, 200}, {740, 600}}};
  auto showsThePicture = [&](const platform::Image& shot) {
    for (std::size_t i = 0; i < centres.size(); ++i) {
      const test::Rgb seen = test::meanColour(shot, centres[i][0] - 15, centres[i][1] - 15, 30, 30);
      const test::Rgb wanted{double(colours[i].r), double(colours[i].g), double(colours[i].b)};
      if (test::largestDifference(seen, wanted) > 3.0) return false;
    }
    return true;
  };
  const platform::Image shot = test::screenWhen(copy_.root() + "/shot.png", showsThePicture, 90s);
  EXPECT_TRUE(showsThePicture(shot)) << "the picture is not shown as the painting: see " << copy_.root();
  EXPECT_TRUE(test::linesContaining(output(), "cannot be the painting").empty()) << output();
  const int status = program_.stop(60s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}

TEST_F(OwnPainting, ANonPictureIsOneLineAndTheDataFoldersPaintingShows) {
  const std::string notes = copy_.root() + "/notes.txt";
  std::ofstream(notes) << "a shopping list\n";

  // (A sounds folder that holds no sound ends a live start instead: PerformanceBombs.)
  start({notes});
  // Said on screen too, white in a dark box at the bottom left, for a player who started from the menu.
  auto textInABox = [](const platform::Image& s) {
    int box = 0, text = 0;
    for (int y = 740; y < 792; ++y)
      for (int x = 14; x < 600; ++x) {
        const platform::Colour c = s.getColor(x, y);
        box += c.r == c.g && c.g == c.b && c.r > 18 && c.r < 30;
        text += c.r > 230 && c.g > 230 && c.b > 230;
      }
    return box >= 2000 && text >= 50;
  };
  const platform::Image said = test::screenWhen(copy_.root() + "/said.png", textInABox, 30s);
  EXPECT_TRUE(textInABox(said)) << "no status line on screen";
  const platform::Image painting = test::paintingShownFrom(copy_);
  const platform::Image shot = test::screenWhen(
      copy_.root() + "/shot.png", [&](const platform::Image& s) { return test::showsPainting(s, painting); },
      90s);
  EXPECT_TRUE(test::showsPainting(shot, painting));
  const std::vector<std::string> refusal = test::linesContaining(output(), "cannot be the painting");
  ASSERT_EQ(refusal.size(), 1u) << output();
  EXPECT_NE(refusal[0].find(notes), std::string::npos) << refusal[0];
  EXPECT_NE(refusal[0].find("not a picture"), std::string::npos) << refusal[0];
  const int status = program_.stop(60s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}
