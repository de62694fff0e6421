#pragma once

#include <string>
#include <vector>

#include "ui/VxWidget.h"

class VxToggle;

// A grid of equal toggles placed as one widget. The cells are named NAME(column,row) and raise their
// own events, which pass through the matrix with the cell as the source. With multiple selection off
// the cells form a radio group. Dragging with the button held paints the cells under the pointer off
// (on while any key is held) without telling anyone.
//
// Ownership: the cells are embedded widgets; once the matrix is added to a canvas the canvas deletes
// them, before that the matrix does (through VxWidget).
class VxToggleMatrix : public VxWidget {
 public:
  // w and h are one cell's size. `size` is accepted for symmetry with the other widgets; cells always
  // use the small font.
  VxToggleMatrix(float w, float h, int rows, int columns, const std::string& name, int size = VX_FONT_SMALL);
  ~VxToggleMatrix() override;

  void setVisible(bool v) override;
  // Lays the cells out, `padding` apart, and grows the matrix rectangle around them.
  void setParent(VxWidget* p) override;
  // In radio mode switches every cell but the source off (the source on), then passes the event on.
  void triggerEvent(VxWidget* cell) override;
  void mousePressed(int x, int y, int button) override;
  void mouseDragged(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;

  void init(float x, float y, float w, float h, int rows, int columns, const std::string& name, int size);
  // Takes effect at the next cell event.
  void setAllowMultiple(bool allow) { allowMultiple = allow; }
  bool getAllowMultiple() const { return allowMultiple; }
  // The cell in that column and row, or none outside the grid.
  VxToggle* getToggle(int column, int row) const;
  const std::vector<VxToggle*>& getToggles() const { return toggles; }

  // A cell's name, NAME(column,row): made and read here only. Reading is lenient, as the panel has
  // always read it: a part that is missing or not a number reads as 0.
  struct Cell {
    std::string matrix;
    int column = 0;
    int row = 0;
  };
  static std::string cellName(const std::string& matrixName, int column, int row);
  static Cell cellOf(const std::string& cellName);

  std::vector<VxToggle*> toggles;  // row by row
  int rows = 0;
  int columns = 0;
  float toggleWidth = 0.0f;
  float toggleHeight = 0.0f;
  bool allowMultiple = true;
};
