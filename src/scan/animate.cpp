#include "src/scan/animate.h"

#include <string>

#include "platform/core/Log.h"
#include "src/instrument/InstrumentSizes.h"

namespace {

// Reflects one coordinate off the band [margin, size - margin]; the low edge wins when the band
// is narrower than the margins.
void reflect(float& position, float& velocity, float margin, int size) {
  if (position < margin) {
    position = margin;
    velocity = -velocity;
  } else if (position > static_cast<float>(size) - margin) {
    position = static_cast<float>(size) - margin;
    velocity = -velocity;
  }
}

// Loads one sweep drawing and says once if the sweep would leave the painting, where sampling
// finds no colour and the read-outs stand still.
std::vector<platform::Polyline> loadSweepLines(platform::VectorDrawing& drawing, const std::string& name) {
  // The drawings lie on the painting as the application shows it; one with a viewBox is fitted to it.
  drawing.load(name, platform::VectorViewport{kPaintingWidth, kPaintingHeight}, kMaxSweepPoints);
  std::vector<platform::Polyline> lines = resampledOutlines(drawing);
  if (leavesPainting(lines, kPaintingWidth, kPaintingHeight)) {
    platform::logWarning("animate", name + ": the drawing leaves the " + std::to_string(kPaintingWidth) +
                                        " x " + std::to_string(kPaintingHeight) +
                                        " painting; where it does the sweep reads no colour");
  }
  return lines;
}

}  // namespace

bool leavesPainting(const std::vector<platform::Polyline>& lines, int width, int height) {
  // Fitting a view box to the painting can land a hair past its edge.
  constexpr float kSlack = 1e-3f;
  const float right = static_cast<float>(width) + kSlack, bottom = static_cast<float>(height) + kSlack;
  for (const platform::Polyline& line : lines) {
    for (const platform::Point& p : line.points()) {
      if (!(p.x >= -kSlack && p.x <= right && p.y >= -kSlack && p.y <= bottom)) return true;
    }
  }
  return false;
}

std::vector<platform::Polyline> resampledOutlines(const platform::VectorDrawing& drawing) {
  std::vector<platform::Polyline> lines;
  for (const platform::VectorPath& path : drawing.paths()) {
    // A one-point sub-path resamples to an empty line; it stays in the list and the lookup skips it.
    for (const platform::Polyline& outline : path.outline)
      lines.push_back(outline.getResampledBySpacing(1.0f));
  }
  return lines;
}

animate::~animate() = default;

void animate::setup(float) {
  verticalLines = loadSweepLines(verticalPath, "path/vline.svg");
  horizontalLines = loadSweepLines(horizontalPath, "path/hline.svg");
  activeLines = horizontalLines;
  bounceX = bounceY = 100.0f;
  velocityX = velocityY = 0.0f;
  phaseStep = 0.0001f;
}

void animate::setWindowSizePosition(platform::Rect) {}

void animate::update() {
  phase += phaseStep;
  if (phase > 1.0f) phase -= 1.0f;
  if (!bouncing) return;

  bounceX += velocityX;
  bounceY += velocityY;
  const float margin = static_cast<float>(edgeMargin);
  reflect(bounceX, velocityX, margin, paintingWidth);
  reflect(bounceY, velocityY, margin, paintingHeight);

  const double friction = 1.0 - static_cast<double>(drag) / 100.0;
  velocityX = static_cast<float>(velocityX * friction);
  velocityY = static_cast<float>(velocityY * friction);
}

platform::Point animate::drawly() const {
  if (bouncing) return platform::Point{bounceX, bounceY};
  // The last line that has points decides; phase 1 gives that line's last point.
  platform::Point point;
  for (const platform::Polyline& line : activeLines) line.pointAtPhase(phase, point);
  return point;
}

void animate::verticalMode() {
  activeLines = verticalLines;
  bouncing = false;
}

void animate::horizontalMode() {
  activeLines = horizontalLines;
  bouncing = false;
}

void animate::bounceMode() {
  bouncing = true;
  velocityX = velocityY = 0.0f;
}

void animate::mousePressedy(int x, int y, int) {
  lastDragX = static_cast<float>(x);
  lastDragY = static_cast<float>(y);
}

void animate::mouseDraggedy(int x, int y, int) {
  velocityX += (static_cast<float>(x) - lastDragX) / 20.0f;
  velocityY += (static_cast<float>(y) - lastDragY) / 20.0f;
  lastDragX = static_cast<float>(x);
  lastDragY = static_cast<float>(y);
}
