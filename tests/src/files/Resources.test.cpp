// The generated data folder: sizes, the painting's reference areas, the colour
// wheels, the sweep drawings, the sound bank, and a rerun that must change nothing.

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "resources/PaintingLayout.h"
#include "src/files/DataFolderImages.h"
#include "src/panel/PresetsFile.h"

namespace fs = std::filesystem;
using resources::kPaintingHeight;
using resources::kPaintingWidth;

namespace {

const std::string kFolder = VIREPLEX_RESOURCES_DIR;

struct Hsb {
  float hue, saturation, brightness;  // degrees, per cent, per cent
};

// Hue, saturation and brightness as the instrument reads a pixel (0..255 scale).
void readings(int r, int g, int b, float& h, float& s, float& v) {
  float mx = float(std::max(r, std::max(g, b))), mn = float(std::min(r, std::min(g, b)));
  v = mx;
  s = mx == mn ? 0 : (mx - mn) * 255 / mx;
  if (mx == mn) {
    h = 0;
    return;
  }
  float h6 = r == mx ? (g - b) / (mx - mn) : g == mx ? (b - r) / (mx - mn) + 2 : (r - g) / (mx - mn) + 4;
  if (h6 < 0) h6 += 6;
  h = h6 * 42.5f;
}

struct Bitmap {
  FIBITMAP* dib = nullptr;
  explicit Bitmap(const std::string& path) {
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format != FIF_UNKNOWN) dib = FreeImage_Load(format, path.c_str(), 0);
  }
  explicit Bitmap(FIBITMAP* d) : dib(d) {}
  ~Bitmap() {
    if (dib) FreeImage_Unload(dib);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  int width() const { return int(FreeImage_GetWidth(dib)); }
  int height() const { return int(FreeImage_GetHeight(dib)); }
  // Channels of the pixel at (x, y) with y from the top; alpha 255 without an alpha channel.
  void rgba(int x, int y, int& r, int& g, int& b, int& a) const {
    const BYTE* p = FreeImage_GetScanLine(dib, height() - 1 - y) + x * (FreeImage_GetBPP(dib) / 8);
    r = p[FI_RGBA_RED];
    g = p[FI_RGBA_GREEN];
    b = p[FI_RGBA_BLUE];
    a = FreeImage_GetBPP(dib) == 32 ? p[FI_RGBA_ALPHA] : 255;
  }
};

// Mean readings of the w x w window whose top-left corner is (cx - w/2, cy - w/2).
Hsb windowMean(const Bitmap& image, int cx, int cy, int w = 20) {
  double hs = 0, ss = 0, vs = 0;
  for (int x = cx - w / 2; x < cx - w / 2 + w; ++x)
    for (int y = cy - w / 2; y < cy - w / 2 + w; ++y) {
      int r, g, b, a;
      image.rgba(x, y, r, g, b, a);
      float h, s, v;
      readings(r, g, b, h, s, v);
      hs += h;
      ss += s;
      vs += v;
    }
  double n = double(w) * w;
  return {float(hs / n * 360 / 255), float(ss / n * 100 / 255), float(vs / n * 100 / 255)};
}

constexpr Hsb kReference[14] = {{316.1f, 68.4f, 14.9f}, {152.7f, 4.6f, 94.9f},  {205.0f, 10.44f, 9.0f},
                                {3.9f, 84.5f, 85.9f},   {154.9f, 93.6f, 43.1f}, {252.0f, 78.8f, 64.7f},
                                {331.8f, 61.2f, 85.9f}, {248.6f, 56.4f, 92.6f}, {203.1f, 73.1f, 96.1f},
                                {112.7f, 42.6f, 90.2f}, {229.6f, 92.5f, 83.5f}, {51.0f, 94.4f, 91.0f},
                                {27.0f, 99.5f, 85.9f},  {221.3f, 79.4f, 38.0f}};

bool within(const Hsb& c, const Hsb& ref) {
  return std::fabs(c.hue - ref.hue) < 15 && std::fabs(c.saturation - ref.saturation) < 7 &&
         std::fabs(c.brightness - ref.brightness) < 12;
}

// The sound the instrument picks for a colour: the last matching reference wins, and
// greys (after dark colours have their saturation divided by 5) go to sound 1.
int matchedSound(Hsb c) {
  if (c.brightness < 10) c.saturation /= 5;
  int index = -1;
  for (int i = 0; i < 14; ++i)
    if (within(c, kReference[i])) index = i;
  return c.saturation < 5 ? 1 : index;
}

TEST(Resources, ImagesHaveTheirSizes) {
  for (const DataFolderImage& c : kDataFolderImages) {
    Bitmap image(kFolder + "/" + c.file);
    ASSERT_NE(image.dib, nullptr) << c.file;
    EXPECT_EQ(image.width(), c.width) << c.file;
    EXPECT_EQ(image.height(), c.height) << c.file;
    EXPECT_EQ(int(FreeImage_GetBPP(image.dib)), c.alpha ? 32 : 24) << c.file;
  }
  // Images drawn over the screen are see-through around their subject.
  for (const DataFolderImage& c : {kTurntableImage, kCursorImage, kLogoImage, kBlankImage}) {
    const char* name = c.file;
    Bitmap image(kFolder + "/" + name);
    int r, g, b, a;
    image.rgba(image.width() - 1, image.height() - 1, r, g, b, a);
    EXPECT_EQ(a, 0) << name;
  }
}

TEST(Resources, FontsAreCopiedWithTheirLicence) {
  std::ifstream a(kFolder + "/Courier New.ttf", std::ios::binary),
      b(kFolder + "/Courier.ttf", std::ios::binary);
  std::string first((std::istreambuf_iterator<char>(a)), {}), second((std::istreambuf_iterator<char>(b)), {});
  ASSERT_GT(first.size(), 1000u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.substr(0, 4), std::string("\0\1\0\0", 4));  // TrueType
  std::ifstream licence(kFolder + "/LICENSE-fonts.txt");
  std::string text((std::istreambuf_iterator<char>(licence)), {});
  EXPECT_NE(text.find("Liberation"), std::string::npos);
}

TEST(Resources, EveryReferenceColourHasABroadAreaThatTheInstrumentRecognises) {
  Bitmap original(kFolder + "/Lumenfield2.jpg");
  ASSERT_NE(original.dib, nullptr);
  Bitmap painting(FreeImage_Rescale(original.dib, kPaintingWidth, kPaintingHeight, FILTER_BICUBIC));
  ASSERT_NE(painting.dib, nullptr);
  bool seen[14] = {};
  for (const resources::PaintingArea& area : resources::kPaintingAreas) {
    seen[area.index] = true;
    // The centre and four points 25 pixels away: the area is broad, not a dot.
    const int offsets[5][2] = {{0, 0}, {-25, 0}, {25, 0}, {0, -25}, {0, 25}};
    for (const auto& o : offsets) {
      Hsb c = windowMean(painting, area.x + o[0], area.y + o[1]);
      const Hsb& ref = kReference[area.index];
      EXPECT_TRUE(within(c, ref)) << "area " << area.index << " at " << area.x + o[0] << "," << area.y + o[1]
                                  << ": " << c.hue << " deg " << c.saturation << " % " << c.brightness
                                  << " %";
      EXPECT_EQ(matchedSound(c), area.index) << "area " << area.index;
    }
  }
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(seen[i]) << "no area for reference colour " << i;
}

TEST(Resources, ColourWheelsPutHueZeroUpAndStayInsideTheDisc) {
  Bitmap colour(kFolder + "/colourwheel_colour.png"), black(kFolder + "/colourwheel_black.png");
  ASSERT_TRUE(colour.dib && black.dib);
  const double full = 300.0 * 85 / 95;  // the marker radius for 100 % saturation
  struct Case {
    double degrees, radius;  // clockwise from the top
    float hue, saturation;
  };
  const Case cases[] = {
      {0, full, 0, 100}, {90, full, 90, 100}, {180, full * 0.5, 180, 50}, {270, full * 1.05, 270, 100}};
  for (const Case& c : cases) {
    double a = c.degrees * M_PI / 180;
    int x = int(300 + std::sin(a) * c.radius), y = int(300 - std::cos(a) * c.radius);
    int r, g, b, alpha;
    colour.rgba(x, y, r, g, b, alpha);
    float h, s, v;
    readings(r, g, b, h, s, v);
    float degrees = h * 360 / 255;
    EXPECT_LT(std::fabs(std::remainder(degrees - c.hue, 360.0f)), 4.0f) << c.degrees;
    EXPECT_NEAR(s * 100 / 255, c.saturation, 3.0f) << c.degrees;
    EXPECT_EQ(v, 255) << c.degrees;
    EXPECT_EQ(alpha, 255);
  }
  int r, g, b, a;
  colour.rgba(300, 300, r, g, b, a);
  EXPECT_LE(std::max(r, std::max(g, b)) - std::min(r, std::min(g, b)), 3);  // white centre
  for (int inside : {0, 150, 290}) {
    black.rgba(300 + inside, 300, r, g, b, a);
    EXPECT_EQ(a, 255) << inside;
    EXPECT_EQ(r + g + b, 0);
  }
  for (auto [x, y] : {std::pair{599, 300}, {0, 0}, {300, 1}, {510, 510}}) {
    black.rgba(x, y, r, g, b, a);
    EXPECT_EQ(a, 0) << x << "," << y;
    colour.rgba(x, y, r, g, b, a);
    EXPECT_EQ(a, 0) << x << "," << y;
  }
}

TEST(Resources, SweepDrawingsCoverThePaintingInPasses) {
  for (const char* name : {"vline.svg", "hline.svg"}) {
    std::ifstream in(kFolder + "/path/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::smatch d;
    ASSERT_TRUE(std::regex_search(text, d, std::regex(" d=\"([^\"]+)\""))) << name;
    const std::string data = d[1];
    EXPECT_EQ(std::regex_search(text, d, std::regex("<path[^]*<path")), false) << "one path in " << name;
    const bool vertical = name[0] == 'v';
    std::regex pair("(-?[0-9.]+),(-?[0-9.]+)");
    std::map<int, int> passes;  // cross coordinate -> number of points on it
    for (auto it = std::sregex_iterator(data.begin(), data.end(), pair); it != std::sregex_iterator(); ++it) {
      double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
      EXPECT_TRUE(x >= 9.9 && x <= 795.1 && y >= 9.9 && y <= 790.1) << name << ": " << x << "," << y;
      passes[int(std::lround(vertical ? x : y))]++;
    }
    // Lines along the passes, and every part of the painting within 20 pixels of one.
    std::vector<int> lines;
    for (auto [c, count] : passes)
      if (count >= 2) lines.push_back(c);
    ASSERT_GE(lines.size(), 15u) << name;
    const int extent = vertical ? kPaintingWidth : kPaintingHeight;
    EXPECT_LE(lines.front(), 30) << name;
    EXPECT_GE(lines.back(), extent - 30) << name;
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i] - lines[i - 1], 42) << name;
    EXPECT_NE(data.find('C'), std::string::npos) << "rounded turns in " << name;
  }
}

// Wavelength of a hue (degrees) by the instrument's table, then the light frequency
// brought down 44 octaves.
double sonicFrequency(double degrees) {
  struct Range {
    double from, to, nmFrom, nmTo;
  };
  const Range table[] = {{345, 360, 780, 720}, {0, 20, 720, 625},   {20, 45, 625, 590},
                         {45, 75, 590, 565},   {75, 150, 565, 500}, {150, 195, 500, 485},
                         {195, 250, 485, 440}, {250, 345, 440, 380}};
  for (const Range& r : table)
    if (degrees > r.from && degrees <= r.to) {
      double nm = r.nmFrom + (degrees - r.from) / (r.to - r.from) * (r.nmTo - r.nmFrom);
      return 299792458.0 / (nm * 1e-9) / std::pow(2.0, 44);
    }
  return 0;
}

double power(const std::vector<short>& x, double frequency) {
  double w = 2 * M_PI * frequency / 44100, c = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (short v : x) {
    double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(Resources, SoundBankLoopsSeamlesslyAtTheColourPitches) {
  for (int bank = 0; bank < 8; ++bank)
    for (int i = 0; i < 14; ++i) {
      const int number = bank * 14 + i + 1;
      const std::string path = kFolder + "/audio/" + std::to_string(number) + ".wav";
      SF_INFO info{};
      SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
      ASSERT_NE(file, nullptr) << path;
      std::vector<short> x(std::size_t(info.frames * info.channels));
      sf_count_t read = sf_read_short(file, x.data(), sf_count_t(x.size()));
      sf_close(file);
      ASSERT_EQ(read, sf_count_t(x.size()));
      EXPECT_EQ(info.samplerate, 44100) << number;
      EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << number;
      ASSERT_EQ(info.channels, 1) << number;
      ASSERT_GT(x.size(), 44100u * 3 / 2) << number;
      EXPECT_LT(x.size(), 44100u * 4) << number;

      int peak = 0, step = 0, bend = 0;
      for (std::size_t n = 0; n < x.size(); ++n) {
        peak = std::max(peak, std::abs(int(x[n])));
        if (n > 0) step = std::max(step, std::abs(x[n] - x[n - 1]));
        if (n > 1) bend = std::max(bend, std::abs(x[n] - 2 * x[n - 1] + x[n - 2]));
      }
      double dbfs = 20 * std::log10(peak / 32768.0);
      EXPECT_NEAR(dbfs, -6.0, 0.5) << number;
      // Across the wrap the wave goes on as it does everywhere else.
      const std::size_t last = x.size() - 1;
      EXPECT_LE(std::abs(x[0] - x[last]), step) << number;
      EXPECT_LE(std::abs(x[0] - 2 * x[last] + x[last - 1]), bend) << number;
      EXPECT_LE(std::abs(x[1] - 2 * x[0] + x[last]), bend) << number;

      const double f = sonicFrequency(kReference[i].hue) * std::pow(2.0, bank);
      const double semitone = std::pow(2.0, 1.0 / 12);
      const double at = power(x, f);
      for (double other : {f / semitone, f * semitone, f / 2, f / 3})
        EXPECT_GT(at, 4 * power(x, other)) << number << ": fundamental " << f << " Hz vs " << other << " Hz";
    }
}

std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& folder) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), folder).string()] = {
        std::string((std::istreambuf_iterator<char>(in)), {}), entry.last_write_time()};
  }
  return files;
}

TEST(Resources, ARerunRewritesNothingRepairsDamageAndKeepsThePresets) {
  const fs::path work = fs::temp_directory_path() / ("vireplex-resources-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::copy(kFolder, work, fs::copy_options::recursive);
  fs::remove(work / ".stamp");
  const std::string presets = "<presets>mine, hand-edited</presets>\n";
  std::ofstream(work / "presets.xml") << presets;
  {
    std::ofstream damaged(work / "audio" / "7.wav", std::ios::binary | std::ios::trunc);
    damaged << "not a sound";
  }
  auto before = snapshot(work);

  const std::string command = std::string("\"") + VIREPLEX_BINARY_DIR + "/vireplex-make-resources\" \"" +
                              work.string() + "\" \"" + kFolder + "/Courier New.ttf\" \"" + kFolder +
                              "/LICENSE-fonts.txt\" > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  auto after = snapshot(work);
  auto original = snapshot(kFolder);
  original.erase(".stamp");
  original.erase("presets.xml");  // the instrument's own, there once the program has run from the build
  ASSERT_EQ(after.size(), original.size() + 1);  // plus presets.xml
  EXPECT_EQ(after["presets.xml"].first, presets);
  EXPECT_EQ(after["presets.xml"].second, before["presets.xml"].second);
  for (const auto& [name, file] : original) {
    EXPECT_EQ(after[name].first, file.first) << name << " differs from the build's copy";
    if (name != "audio/7.wav") {
      EXPECT_EQ(after[name].second, before[name].second) << name << " was rewritten";
    }
  }

  // Where there is no presets.xml yet, the run writes the one a first start sounds with.
  fs::remove(work / "presets.xml");
  ASSERT_EQ(std::system(command.c_str()), 0);
  PresetTable table(8, std::vector<int>(8, 7));
  std::ifstream written(work / "presets.xml");
  ASSERT_TRUE(parsePresets(std::string(std::istreambuf_iterator<char>(written), {}), table, 8));
  std::vector<int> first(8, 0);
  first[3] = first[4] = 1;
  EXPECT_EQ(table[0], first);
  for (std::size_t p = 1; p < 8; ++p) EXPECT_EQ(table[p], std::vector<int>(8, 0)) << p;
  fs::remove_all(work);
}

}  // namespace
