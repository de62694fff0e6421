#pragma once

// A rectangle whose x and y are relative to a parent rectangle (absolute without one).
// Copies take the geometry only: the parent link belongs to the widget tree, not the value.
class VxRectangle {
 public:
  VxRectangle();
  VxRectangle(float x, float y, float w, float h);
  VxRectangle(const VxRectangle& other);
  VxRectangle& operator=(const VxRectangle& other);

  void set(float x, float y, float w, float h);
  void setX(float x);
  void setY(float y);
  void setWidth(float w);
  void setHeight(float h);
  float getWidth() const { return width; }
  float getHeight() const { return height; }
  float getHalfWidth() const { return halfWidth; }
  float getHalfHeight() const { return halfHeight; }

  void setParent(VxRectangle* p) { parent = p; }
  VxRectangle* getParent() const { return parent; }

  float getX(bool recursive = true) const;
  float getY(bool recursive = true) const;
  float getMaxX() const;
  float getMaxY() const;

  // Strict on every side: a point on an edge is outside.
  bool inside(float px, float py) const;
  // This rectangle (absolute) lies strictly within `other`'s own, non-recursive bounds.
  bool rInside(const VxRectangle& other) const;

  // Filled or outlined according to the current fill style.
  void draw() const;

  float x;
  float y;
  float width;
  float height;
  float halfWidth;
  float halfHeight;
  VxRectangle* parent;
};
