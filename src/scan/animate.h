#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/App.h"
#include "platform/core/Geometry.h"
#include "platform/core/Polyline.h"
#include "platform/svg/VectorDrawing.h"

// Moves the scan point without the user's pointer: along the outline of one of two drawings, or
// bouncing inside the painting after a pointer push. Motion is counted in frames. The application
// calls it directly; it is never registered with the frame loop.
class animate : public platform::AppBase {
 public:
  ~animate() override;

  using platform::AppBase::setup;
  void setup(float unused);
  void setWindowSizePosition(platform::Rect rect);

  // One frame: advances the phase and, while bouncing, moves, reflects and slows the point.
  void update() override;

  void setLumenfieldWidth(int width) { paintingWidth = width; }
  void setLumenfieldHeight(int height) { paintingHeight = height; }
  void setEdgeMargin(int margin) { edgeMargin = margin; }
  void setSpeed(float step) { phaseStep = step; }

  // The current scan point in painting pixels.
  platform::Point drawly() const;

  void verticalMode();
  void horizontalMode();
  void bounceMode();

  void mousePressedy(int x, int y, int button);
  void mouseDraggedy(int x, int y, int button);

  int edgeMargin = 0;
  int paintingWidth = 0;
  int paintingHeight = 0;
  float drag = 0.0f;  // per cent of the velocity lost per frame
  platform::VectorDrawing verticalPath;
  platform::VectorDrawing horizontalPath;
  float phase = 0.0f;
  std::vector<platform::Polyline> activeLines;
  std::vector<platform::Polyline> horizontalLines;
  std::vector<platform::Polyline> verticalLines;
  float phaseStep = 0.0001f;
  bool bouncing = false;
  float bounceX = 100.0f;
  float bounceY = 100.0f;
  float velocityX = 0.0f;
  float velocityY = 0.0f;
  float lastDragX = 0.0f;
  float lastDragY = 0.0f;
};

// The most points the sweep keeps of one drawing, all its outlines together, one per unit of their
// length: over ten thousand passes across the painting, and few enough that a few bytes of path data
// reaching far past it, or drawn again and again through references, cannot take gigabytes.
constexpr std::size_t kMaxSweepPoints = std::size_t{1} << 23;

// Every sub-path of every shape of `drawing`, resampled one unit apart, in file order.
std::vector<platform::Polyline> resampledOutlines(const platform::VectorDrawing& drawing);

// True when a point of `lines` lies outside the `width` x `height` painting (its edges included).
bool leavesPainting(const std::vector<platform::Polyline>& lines, int width, int height);
