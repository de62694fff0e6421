/*
 * Keeps a position, a size and cached half sizes in step, and resolves the position by walking up
 * the parent links. The setters refresh the halves, so a size written straight to the public
 * fields leaves them stale.
 */
#include "ui/VxRectangle.h"

#include <algorithm>

#include "platform/window/Graphics.h"

VxRectangle::VxRectangle() : VxRectangle(0.0f, 0.0f, 0.0f, 0.0f) {}

VxRectangle::VxRectangle(float x_, float y_, float w, float h)
    : x(x_), y(y_), width(w), height(h), halfWidth(w * 0.5f), halfHeight(h * 0.5f), parent(nullptr) {}

// Delegation leaves the parent null and derives the halves afresh.
VxRectangle::VxRectangle(const VxRectangle& other)
    : VxRectangle(other.x, other.y, other.width, other.height) {}

VxRectangle& VxRectangle::operator=(const VxRectangle& other) {
  if (this != &other) {
    set(other.x, other.y, other.width, other.height);
    // The target loses its own link too, so it needs setParent() again after an assignment.
    parent = nullptr;
  }
  return *this;
}

void VxRectangle::set(float x_, float y_, float w, float h) {
  x = x_;
  y = y_;
  setWidth(w);
  setHeight(h);
}

void VxRectangle::setX(float x_) {
  x = x_;
}
void VxRectangle::setY(float y_) {
  y = y_;
}

void VxRectangle::setWidth(float w) {
  width = w;
  halfWidth = w * 0.5f;
}

void VxRectangle::setHeight(float h) {
  height = h;
  halfHeight = h * 0.5f;
}

// With x = 5 under a parent at 10, itself under one at 100, the recursive result is 115 and the
// plain one 5.
float VxRectangle::getX(bool recursive) const {
  return recursive && parent ? parent->getX(true) + x : x;
}
float VxRectangle::getY(bool recursive) const {
  return recursive && parent ? parent->getY(true) + y : y;
}

// A negative width still yields x. The parent offset is left out.
float VxRectangle::getMaxX() const {
  return std::max(x, x + width);
}
float VxRectangle::getMaxY() const {
  return std::max(y, y + height);
}

bool VxRectangle::inside(float px, float py) const {
  const float ax = getX(true);
  const float ay = getY(true);
  return px > ax && px < ax + width && py > ay && py < ay + height;
}

bool VxRectangle::rInside(const VxRectangle& other) const {
  const float left = getX(true);
  const float top = getY(true);
  return left > other.x && left + width < other.x + other.width && top > other.y &&
         top + height < other.y + other.height;
}

void VxRectangle::draw() const {
  platform::drawRect(getX(true), getY(true), width, height);
}
