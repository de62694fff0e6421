#pragma once

#include <string>

// A matrix cell's widget name, NAME(column,row): made here alone, so that the matrix, the panel's
// dispatch and the tools that click the panel without linking it agree.
inline std::string vxCellName(const std::string& matrixName, int column, int row) {
  return matrixName + "(" + std::to_string(column) + "," + std::to_string(row) + ")";
}
