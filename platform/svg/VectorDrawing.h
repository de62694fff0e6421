#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/Polyline.h"
#include "platform/svg/VectorDrawingLimits.h"

namespace platform {

// One drawn shape: its outline, one polyline per sub-path, curves already flattened and every
// transform applied, in drawing pixels.
struct VectorPath {
  std::vector<Polyline> outline;
};

// The area a drawing is shown in, in pixels. A root `svg` with a viewBox is fitted into it as SVG
// viewers fit a drawing into a viewport of that size (preserveAspectRatio, xMidYMid meet by
// default); a drawing without a viewBox keeps its user units as pixels. Zero: the root's own width
// and height.
struct VectorViewport {
  double width = 0.0;
  double height = 0.0;
};

// Reads SVG text: `path` with every path command, `line`, `polyline`, `polygon`, `rect`, `circle`
// and `ellipse`, with `transform` on shapes and groups, lengths in absolute units and percentages,
// nested viewports (`svg`, and `symbol` through `use`) and `use` references within the file.
// Shapes hidden by `display` or `visibility`, as attributes or in `style`, are left out; style
// sheets are not read. Returns the shapes in document order. Text that is not well-formed XML or
// not an SVG drawing gives no paths; bad path data keeps what was read before the fault. Any
// problem is logged as exactly one error line naming `nameForErrors`. Never throws.
std::vector<VectorPath> parseVectorDrawing(const std::string& text, const std::string& nameForErrors,
                                           VectorViewport viewport = {});

// A vector drawing loaded from a file.
class VectorDrawing {
 public:
  // Relative names resolve against the data folder. Replaces what was loaded before; false, with
  // no paths and one error line, when the file cannot be read or parsed, or when its outlines
  // resampled one unit apart (as Polyline::getResampledBySpacing(1) makes them) would make more than
  // `maxResampledPoints` points all together (0: any number).
  bool load(const std::string& fileName, VectorViewport viewport = {}, std::size_t maxResampledPoints = 0);
  void clear() { paths_.clear(); }

  const std::vector<VectorPath>& paths() const { return paths_; }
  std::size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  const VectorPath& operator[](std::size_t index) const { return paths_[index]; }

 private:
  std::vector<VectorPath> paths_;
};

}  // namespace platform
