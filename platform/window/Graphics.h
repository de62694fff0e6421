#pragma once

#include <vector>

#include "platform/core/Colour.h"
#include "platform/core/Fit.h"
#include "platform/core/Geometry.h"

namespace platform {

// Immediate drawing over OpenGL, in composition pixels with the origin top left: the window's own
// pixels unless the window shows the composition scaled. All state here is the current style, saved
// and restored by pushStyle/popStyle.

// The loop calls it at the start of every frame: drawing is in compositionWidth x compositionHeight
// pixels, shown in an area (the framebuffer) of areaWidth x areaHeight as fitInside places it.
void setupComposition(int compositionWidth, int compositionHeight, int areaWidth, int areaHeight);
// The composition drawn one to one.
void setupScreen(int width, int height);
// Framebuffer pixels per composition pixel in this frame: what is rasterised (text, images kept with
// finer detail) is made for this size so that it stays sharp when scaled up.
float drawScale();
// Clears the whole framebuffer, the bars around a scaled composition too.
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
