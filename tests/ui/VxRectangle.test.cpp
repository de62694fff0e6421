/*
 * Checks rectangle geometry without a canvas or window: positions summed up through the parent,
 * two tests for being inside, and copying. A rectangle's own coordinates are relative to its
 * parent, and getX(true) and getY(true) turn them into absolute ones. Parents are linked by
 * address, so each is declared before its child and outlives it.
 */
#include "ui/VxRectangle.h"

#include <gtest/gtest.h>

TEST(VxRectangle, RecursivePositionsAndStrictInside) {
  VxRectangle panel(820, 50, 445, 800);
  VxRectangle child(4, 6, 10, 20);
  child.setParent(&panel);
  EXPECT_EQ(child.getX(true), 824.0f);
  EXPECT_EQ(child.getY(true), 56.0f);
  EXPECT_EQ(child.getX(false), 4.0f);
  EXPECT_EQ(child.getY(false), 6.0f);

  struct Case {
    float x, y;
    bool inside;
  };
  // The child covers 824..834 by 56..76 in window pixels; its edges are outside.
  const Case cases[] = {{829, 66, true},  {824.5f, 56.5f, true}, {833.9f, 75.9f, true}, {824, 66, false},
                        {834, 66, false}, {829, 56, false},      {829, 76, false},      {4.5f, 6.5f, false}};
  for (const Case& c : cases) EXPECT_EQ(child.inside(c.x, c.y), c.inside) << c.x << "," << c.y;

  // Without a parent the own coordinates are the absolute ones.
  const VxRectangle alone(4, 6, 10, 20);
  EXPECT_TRUE(alone.inside(4.5f, 6.5f));
  EXPECT_FALSE(alone.inside(4, 10));
}

TEST(VxRectangle, RInsideFailsWhenTouchingTheBorder) {
  VxRectangle canvas(820, 50, 100, 100);
  struct Case {
    float x, y, w, h;
    bool inside;
  };
  // No side may touch the border. Starting at 1, a width of 98 ends at 99 and passes, while 99
  // ends at 100 and fails.
  const Case cases[] = {{1, 1, 98, 98, true},   {0, 10, 20, 20, false}, {10, 0, 20, 20, false},
                        {1, 1, 99, 20, false},  {1, 1, 20, 99, false},  {90, 90, 20, 20, false},
                        {-5, 10, 20, 20, false}};
  for (const Case& c : cases) {
    VxRectangle r(c.x, c.y, c.w, c.h);
    r.setParent(&canvas);
    EXPECT_EQ(r.rInside(canvas), c.inside) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

TEST(VxRectangle, CopiesTakeGeometryButNotTheParent) {
  VxRectangle parent(10, 10, 50, 50);
  VxRectangle r(1, 2, 30, 40);
  r.setParent(&parent);
  const VxRectangle copy(r);
  EXPECT_EQ(copy.getParent(), nullptr);
  // Without the parent's 10 the absolute x falls from 11 to 1.
  EXPECT_EQ(copy.getX(true), 1.0f);
  EXPECT_EQ(copy.getHalfWidth(), 15.0f);
  EXPECT_EQ(copy.getHalfHeight(), 20.0f);
  r.setWidth(8);
  // Half sizes follow a later change of width.
  EXPECT_EQ(r.getHalfWidth(), 4.0f);
  VxRectangle assigned(0, 0, 0, 0);
  assigned.setParent(&parent);
  assigned = r;
  EXPECT_EQ(assigned.getParent(), nullptr);
  // The x of 1 plus the new width of 8.
  EXPECT_EQ(assigned.getMaxX(), 9.0f);
}
