#pragma once

#include <vector>

#include "platform/core/Colour.h"
#include "platform/core/Geometry.h"

namespace platform {

// Immediate drawing over OpenGL, in window pixels with the origin top left.
// All state here is the current style, saved and restored by pushStyle/popStyle.

void setupScreen(int width, int height);  // the loop calls it at the start of every frame
void clearBackground(const Colour& colour);
void setBackgroundColour(const Colour& colour);
Colour backgroundColour();

void setColor(int grey);
void setColor(int red, int green, int blue, int alpha = 255);
void setColor(const Colour& colour);
void setColor(const Colour& colour, int alpha);
Colour currentColour();

void fill();
void noFill();
bool isFilled();
void setLineWidth(float width);
float lineWidth();
void enableSmoothing();
void disableSmoothing();
void setCircleResolution(int resolution);
int circleResolution();
void enableAlphaBlending();
void disableAlphaBlending();

void pushStyle();
void popStyle();
void pushMatrix();
void popMatrix();
void translate(float x, float y);
void rotateDegrees(float degrees);

void drawLine(float x1, float y1, float x2, float y2);
void drawRect(float x, float y, float width, float height);
void drawRect(const Rect& rect);
void drawCircle(float x, float y, float radius);
void drawTriangle(float x1, float y1, float x2, float y2, float x3, float y3);
// A closed outline, or a filled convex shape when filling is on.
void drawPolygon(const std::vector<Point>& points);
void drawPolyline(const std::vector<Point>& points);
// Filled quads between successive pairs of points, for arcs and bands.
void drawTriangleStrip(const std::vector<Point>& points);

}  // namespace platform
