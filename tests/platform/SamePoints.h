/*
 * Compares a polyline with a list of points for use inside EXPECT_TRUE, giving back a result that
 * carries its own message, so a failure shows which point is off and both positions.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/core/Polyline.h"

namespace test {

// Whether `line` holds exactly `expected`, each point within `tol`; the first difference named.
inline ::testing::AssertionResult samePoints(const platform::Polyline& line,
                                             const std::vector<platform::Point>& expected,
                                             float tol = 1e-4f) {
  // Checked first, as the loop reads line by expected's length.
  if (line.size() != expected.size()) {
    return ::testing::AssertionFailure() << line.size() << " points, expected " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // x and y are compared apart, so tol bounds each axis and not the distance.
    if (std::fabs(line[i].x - expected[i].x) > tol || std::fabs(line[i].y - expected[i].y) > tol) {
      return ::testing::AssertionFailure()
             << "point " << i << " is (" << line[i].x << ", " << line[i].y << "), expected (" << expected[i].x
             << ", " << expected[i].y << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test
