#include "ui/VxToggleMatrix.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Input.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxLabel.h"
#include "ui/VxToggle.h"

using platform::input::mouseMoved;
using platform::input::mousePressed;
using platform::input::mouseReleased;
using test::SeenEvent;
using test::UiFixture;

namespace {

std::vector<bool> values(const VxToggleMatrix* m) {
  std::vector<bool> out;
  for (const VxToggle* t : m->toggles) out.push_back(t->getValue());
  return out;
}

}  // namespace

class ToggleMatrixTest : public UiFixture {
 protected:
  VxToggleMatrix* addMatrix(int rows, int columns, const std::string& name, bool allowMultiple) {
    auto* m = new VxToggleMatrix(25, 25, rows, columns, name, VX_FONT_SMALL);
    m->setAllowMultiple(allowMultiple);
    canvas->addWidgetDown(m);
    return m;
  }
  void clickCell(const VxToggleMatrix* m, int column, int row) {
    const VxToggle* cell = m->getToggle(column, row);
    click(centreX(cell), centreY(cell));
  }
  void dragTo(const VxToggle* cell) { mouseMoved(centreX(cell), centreY(cell)); }
};

TEST_F(ToggleMatrixTest, NamesCellsColumnFirstAndLaysThemOutPaddingApart) {
  struct Case {
    int rows;
    float height;
    std::vector<std::pair<int, std::string>> names;  // index in `toggles`, name
  };
  const Case cases[] = {
      {1, 25, {{0, "M(0,0)"}, {7, "M(7,0)"}}},
      {2, 52, {{0, "M(0,0)"}, {7, "M(7,0)"}, {8, "M(0,1)"}, {15, "M(7,1)"}}},
  };
  for (const Case& c : cases) {
    VxCanvas local(VxRectangle(820, 50, 445, 800));
    auto* m = new VxToggleMatrix(25, 25, c.rows, 8, "M", VX_FONT_SMALL);
    local.addWidgetDown(m);
    ASSERT_EQ(m->toggles.size(), static_cast<std::size_t>(c.rows * 8));
    EXPECT_EQ(m->getRect()->getWidth(), 214.0f);  // 8 x 25 + 7 x 2
    EXPECT_EQ(m->getRect()->getHeight(), c.height);
    for (const auto& n : c.names) {
      EXPECT_EQ(m->toggles[n.first]->getName(), n.second);
      EXPECT_EQ(local.getWidget(n.second), m->toggles[n.first]);
    }
    VxToggle* last = m->getToggle(7, c.rows - 1);
    EXPECT_EQ(last->getRect()->getX(false), 189.0f);
    EXPECT_EQ(last->getRect()->getY(false), (c.rows - 1) * 27.0f);
    EXPECT_EQ(last->getRect()->getX(true), m->getRect()->getX(true) + 189.0f);
    EXPECT_EQ(last->getParent(), m);
    EXPECT_FALSE(last->getLabelWidget()->isVisible());
    // The cells come before their matrix, so they are drawn over it and get input first.
    EXPECT_EQ(local.getWidgets().back(), m);
  }

  // A matrix that never reaches a canvas frees its cells itself (the leak check watches).
  VxToggleMatrix loose(10, 10, 2, 2, "LOOSE");
  EXPECT_EQ(loose.toggles[3]->getName(), "LOOSE(1,1)");
}

TEST_F(ToggleMatrixTest, HidingHidesTheCellsButNeverTheirLabels) {
  VxToggleMatrix* m = addMatrix(1, 2, "M", true);
  m->setVisible(false);
  EXPECT_FALSE(m->getToggle(1, 0)->isVisible());
  clickCell(m, 1, 0);
  EXPECT_TRUE(seen.empty());
  m->setVisible(true);
  EXPECT_TRUE(m->getToggle(1, 0)->isVisible());
  EXPECT_FALSE(m->getToggle(1, 0)->getLabelWidget()->isVisible());
}

TEST_F(ToggleMatrixTest, RadioModeKeepsExactlyTheAnnouncedCellOn) {
  VxToggleMatrix* m = addMatrix(2, 8, "PRESETS", false);
  clickCell(m, 3, 1);
  clickCell(m, 3, 1);  // a selected radio cell cannot be switched off
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"PRESETS(3,1)", true}, {"PRESETS(3,1)", true}}));
  clickCell(m, 0, 0);
  std::vector<bool> expected(16, false);
  expected[0] = true;
  EXPECT_EQ(values(m), expected);

  // A value set directly leaves the others alone until the cell announces itself.
  m->getToggle(5, 0)->setValue(true);
  expected[5] = true;
  EXPECT_EQ(values(m), expected);
  m->getToggle(5, 0)->triggerSelf();
  expected[0] = false;
  EXPECT_EQ(values(m), expected);
  EXPECT_EQ(seen.back(), (SeenEvent{"PRESETS(5,0)", true}));
}

TEST_F(ToggleMatrixTest, CellsSwitchIndependentlyWithMultipleSelection) {
  VxToggleMatrix* m = addMatrix(1, 8, "OCTAVES", true);
  VxWidget* source = nullptr;
  canvas->widgetEvent.add([&source](VxEventArgs& args) { source = args.widget; }, platform::kPriorityPanel);
  clickCell(m, 0, 0);
  clickCell(m, 2, 0);
  EXPECT_EQ(source, m->getToggle(2, 0));  // the cell, not the matrix
  clickCell(m, 0, 0);
  EXPECT_EQ(values(m), (std::vector<bool>{false, false, true, false, false, false, false, false}));
  EXPECT_EQ(seen, (std::vector<SeenEvent>{
                      {"OCTAVES(0,0)", true}, {"OCTAVES(2,0)", true}, {"OCTAVES(0,0)", false}}));
}

TEST_F(ToggleMatrixTest, DraggingPaintsCellsSilently) {
  VxToggleMatrix* m = addMatrix(1, 8, "M", true);
  for (VxToggle* t : m->toggles) t->setValue(true);
  const auto cell = [m](int c) { return m->getToggle(c, 0); };

  // No key held: the cells passed over go off; the release over another cell raises nothing.
  mousePressed(centreX(cell(0)), centreY(cell(0)), 0);
  for (int c = 0; c <= 3; ++c) dragTo(cell(c));
  mouseReleased(centreX(cell(3)), centreY(cell(3)), 0);
  EXPECT_EQ(values(m), (std::vector<bool>{false, false, false, false, true, true, true, true}));

  // A key held paints them on; a release outside the matrix raises nothing either.
  platform::input::keyPressed('a');
  mousePressed(centreX(cell(1)), centreY(cell(1)), 0);
  dragTo(cell(1));
  dragTo(cell(2));
  mouseReleased(10, 10, 0);
  platform::input::keyReleased('a');
  EXPECT_EQ(values(m), (std::vector<bool>{false, true, true, false, true, true, true, true}));

  // A press between two cells arms painting too; one that misses the matrix does not.
  const float gapX = cell(5)->getRect()->getX(true) + 26;
  mousePressed(gapX, centreY(cell(5)), 0);
  dragTo(cell(6));
  mouseReleased(10, 10, 0);
  mousePressed(centreX(cell(7)), centreY(cell(7)) + 40, 0);
  dragTo(cell(7));
  mouseReleased(10, 10, 0);
  EXPECT_EQ(values(m), (std::vector<bool>{false, true, true, false, true, true, false, true}));
  EXPECT_TRUE(seen.empty());

  // Press and release on the same cell: its painted value flips, and that is the only event.
  mousePressed(centreX(cell(4)), centreY(cell(4)), 0);
  dragTo(cell(4));
  mouseReleased(centreX(cell(4)), centreY(cell(4)), 0);
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"M(4,0)", true}}));
}

TEST(ToggleMatrixCellNames, ReadBackWhatTheyAreMadeOfAndReadLooseNamesAsZero) {
  struct Case {
    std::string name;
    std::string matrix;
    int column, row;
  };
  const Case cases[] = {
      {VxToggleMatrix::cellName("GRID-MATRIX", 3, 5), "GRID-MATRIX", 3, 5},
      {VxToggleMatrix::cellName("OCTAVES", 7, 0), "OCTAVES", 7, 0},
      {VxToggleMatrix::cellName("PRESETS", 0, 1), "PRESETS", 0, 1},
      {"PRESETS", "PRESETS", 0, 0},
      {"GRID-MATRIX(4", "GRID-MATRIX", 4, 0},
      {"GRID-MATRIX(x,y)", "GRID-MATRIX", 0, 0},
  };
  for (const Case& c : cases) {
    const VxToggleMatrix::Cell cell = VxToggleMatrix::cellOf(c.name);
    EXPECT_EQ(cell.matrix, c.matrix) << c.name;
    EXPECT_EQ(cell.column, c.column) << c.name;
    EXPECT_EQ(cell.row, c.row) << c.name;
  }
  EXPECT_EQ(VxToggleMatrix::cellName("GRID-MATRIX", 3, 5), "GRID-MATRIX(3,5)");
}
