/*
 * Builds a grid of toggles, lays them out and relays their events to the parent. The cells sit in
 * one row-by-row vector, and creation, lookup and layout share that index order. Sizes start as
 * one cell's and become the whole grid's in setParent(). Clicks are handled by the cells
 * themselves; the matrix's own mouse handlers serve drag painting.
 */
#include "ui/VxToggleMatrix.h"

#include "platform/core/Input.h"
#include "platform/core/Strings.h"
#include "ui/VxCellName.h"
#include "ui/VxToggle.h"

VxToggleMatrix::VxToggleMatrix(float w, float h, int rows_, int columns_, const std::string& name_,
                               int size) {
  init(0.0f, 0.0f, w, h, rows_, columns_, name_, size);
}

VxToggleMatrix::~VxToggleMatrix() = default;

std::string VxToggleMatrix::cellName(const std::string& matrixName, int column, int row) {
  return vxCellName(matrixName, column, row);
}

// "grid(3,2)" splits at the comma into "grid(3" and "2)", which give the matrix "grid", column 3
// and row 2. A plain "grid" keeps the default 0 for both.
VxToggleMatrix::Cell VxToggleMatrix::cellOf(const std::string& cellName) {
  // The row between "," and ")", the column between "(" and ",".
  const std::vector<std::string> parts = platform::splitString(cellName, ",");
  const std::vector<std::string> head = platform::splitString(parts[0], "(");
  Cell cell;
  cell.matrix = head[0];
  if (head.size() > 1) cell.column = platform::toInt(head[1]);
  if (parts.size() > 1) cell.row = platform::toInt(platform::splitString(parts[1], ")")[0]);
  return cell;
}

void VxToggleMatrix::init(float x, float y, float w, float h, int rows_, int columns_,
                          const std::string& name_, int /*size*/) {
  // One cell's size until the matrix is laid out.
  initRect(x, y, w, h);
  name = name_;
  kind = VX_WIDGET_TOGGLEMATRIX;
  rows = rows_;
  columns = columns_;
  toggleWidth = w;
  toggleHeight = h;
  drawBackOn = false;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      auto* cell = new VxToggle(cellName(name, c, r), false, w, h, 0.0f, 0.0f, VX_FONT_SMALL);
      cell->setLabelVisible(false);
      addEmbeddedWidget(cell);
      // The columns run fastest here, and getToggle() depends on that order.
      toggles.push_back(cell);
    }
  }
  allowMultiple = true;
}

VxToggle* VxToggleMatrix::getToggle(int column, int row) const {
  if (column < 0 || column >= columns || row < 0 || row >= rows) return nullptr;
  // With 4 columns, column 1 of row 2 is index 2 * 4 + 1 = 9.
  return toggles[static_cast<std::size_t>(row * columns + column)];
}

void VxToggleMatrix::setVisible(bool v) {
  visible = v;
  for (VxToggle* cell : toggles) {
    cell->setVisible(v);
    // Captions stay hidden whichever way the visibility goes.
    cell->setLabelVisible(false);
  }
}

void VxToggleMatrix::setParent(VxWidget* p) {
  parent = p;
  // An empty grid has no first cell to measure, so the rectangle keeps its initial size.
  if (toggles.empty()) return;
  const VxRectangle* first = toggles.front()->getRect();
  // Gaps lie only between cells: 3 columns of 20 with a padding of 5 make 70, with cells at 0, 25
  // and 50.
  const float w = static_cast<float>(columns) * first->width + static_cast<float>(columns - 1) * padding;
  const float h = static_cast<float>(rows) * first->height + static_cast<float>(rows - 1) * padding;
  float y = 0.0f;
  for (int r = 0; r < rows; ++r) {
    float x = 0.0f;
    for (int c = 0; c < columns; ++c) {
      VxToggle* cell = toggles[static_cast<std::size_t>(r * columns + c)];
      cell->getRect()->setX(x);
      cell->getRect()->setY(y);
      cell->setLabelVisible(false);
      cell->setParent(this);
      // Cell positions are relative to the matrix, so moving its rectangle moves all cells without
      // a new layout.
      cell->setRectParent(rect);
      x += toggleWidth + padding;
    }
    y += toggleHeight + padding;
  }
  rect->setWidth(w);
  rect->setHeight(h);
  calculatePaddingRect();
}

void VxToggleMatrix::triggerEvent(VxWidget* cell) {
  if (!cell) return;
  if (!allowMultiple) {
    // The source is matched by name and set on even if its click has just switched it off, so
    // clicking the lit cell of a radio group leaves it lit.
    for (VxToggle* t : toggles) t->setValue(t->getName() == cell->getName());
  }
  if (parent) parent->triggerEvent(cell);
}

void VxToggleMatrix::mousePressed(int x, int y, int) {
  // A press anywhere on the matrix, between cells too, arms drag painting.
  if (rect->inside(static_cast<float>(x), static_cast<float>(y))) {
    hit = true;
    state = VX_STATE_DOWN;
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

void VxToggleMatrix::mouseDragged(int x, int y, int) {
  if (!hit) return;
  const bool paint = platform::input::anyKeyPressed();
  for (VxToggle* cell : toggles) {
    // Painting assigns a value and does not flip it, so repeated drag events over one cell give
    // the same result.
    if (cell->isHit(static_cast<float>(x), static_cast<float>(y))) cell->setValue(paint);
  }
}

void VxToggleMatrix::mouseReleased(int, int, int) {
  // Painting ends wherever the button is released, on the matrix or off it.
  hit = false;
}
