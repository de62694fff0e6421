// "colourwheel_colour.png" and "colourwheel_black.png": the hue and saturation
// wheel behind the hue marker. Hue 0 points up and grows clockwise; saturation
// reaches 100 % where the marker sits for a fully saturated colour (85 of the 95
// pixels of the half-width once shown at 190 x 190) and stays full out to the disc
// edge, which lies under the grey ring (93.5 of 95).

#include <cmath>

#include "resources/Canvas.h"
#include "resources/Generators.h"
#include "src/files/DataFolderImages.h"

namespace resources {

bool writeWheels(const std::string& folder) {
  constexpr int kSize = kWheelColourImage.width;
  constexpr double kHalf = kSize / 2.0;
  constexpr double kFullSaturation = kHalf * 85.0 / 95.0;
  constexpr double kEdge = kHalf * 93.5 / 95.0;
  constexpr double kPi = 3.14159265358979323846;

  Canvas colour(kSize, kSize), black(kSize, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      double dx = x + 0.5 - kHalf, dy = y + 0.5 - kHalf;
      double r = std::hypot(dx, dy);
      float alpha = coverage(float(r - kEdge));
      if (alpha <= 0) continue;
      // Screen y grows downwards, so atan2 already turns clockwise; +90 puts 0 at the top.
      double degrees = std::atan2(dy, dx) * 180.0 / kPi + 90.0;
      if (degrees < 0) degrees += 360.0;
      if (degrees >= 360.0) degrees -= 360.0;
      float hue = float(degrees * 255.0 / 360.0);
      float saturation = float(std::min(1.0, r / kFullSaturation) * 255.0);
      Rgb8 c = hsbToRgb(hue, saturation, 255.0f);
      float* p = colour.at(x, y);
      p[0] = float(c.r);
      p[1] = float(c.g);
      p[2] = float(c.b);
      p[3] = alpha;
      black.at(x, y)[3] = alpha;
    }
  bool ok = writeIfChanged(folder + "/" + kWheelColourImage.file, colour.encodePng(true));
  ok &= writeIfChanged(folder + "/" + kWheelBlackImage.file, black.encodePng(true));
  return ok;
}

}  // namespace resources
