#pragma once

#include <cstddef>

namespace platform {

// Limits that keep a hostile or broken drawing from eating the machine.
struct VectorDrawingLimits {
  static constexpr double kFlatness = 0.05;  // max distance of a chord from its curve, px
  static constexpr std::size_t kMaxSegmentsPerCurve = 1024;
  static constexpr std::size_t kMaxPointsPerFile = std::size_t{1} << 21;
  static constexpr double kMaxNumber = 1e9;      // larger numbers are clamped
  static constexpr double kMaxCoordinate = 1e7;  // larger results are clamped
  // About ten times the largest drawing of Debian's clip art and icon themes (1.7 MB, one path
  // of 1.6 MB), so that reading one, linear as it is, stays within seconds.
  static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxAttributeBytes = std::size_t{8} << 20;
  // Entities the file declares may add at most this much to what it holds (past expat's first 8 MiB).
  static constexpr float kMaxEntityAmplification = 2.0f;
  static constexpr std::size_t kMaxReferencedElements = std::size_t{1} << 16;  // drawn again by `use`
  // Far beyond what editors write; each element costs about 100 bytes while the file is read.
  static constexpr std::size_t kMaxElements = std::size_t{1} << 20;
  static constexpr std::size_t kMaxNesting = 10000;  // element levels, the root's counted
  static constexpr std::size_t kMaxUseNesting = 64;  // references followed inside references
};

}  // namespace platform
