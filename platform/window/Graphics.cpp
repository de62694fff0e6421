/*
 * Draws flat shapes with fixed-function OpenGL in composition pixels. The current style lives in
 * the shared platform state; its setters record a value there and, where GL has a matching
 * setting, pass it on at once. setupComposition has to run before a frame's drawing: it places the
 * viewport, resets the matrices and sends the whole style to GL again. Shapes become lists of
 * points that go through emit to drawVertices, with the fill setting choosing between a fan and an
 * outline for closed ones.
 */
#include "platform/window/Graphics.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/PlatformState.h"
#include "platform/window/VertexArrays.h"

namespace platform {
namespace {

GraphicsState& drawing() {
  return state().graphics;
}

DrawingStyle& style() {
  return drawing().style;
}

// Clamps instead of letting the cast wrap: 300 becomes 255, where a bare cast would give 44.
std::uint8_t toByte(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

constexpr double kPi = 3.14159265358979323846;

// Style setters only record while no context is current (application tests run headless),
// and setupScreen pushes the whole style to GL at the start of every frame anyway.
void applyColour() {
  const Colour& c = style().colour;
  glColor4ub(c.r, c.g, c.b, c.a);
}

void applyBlending() {
  if (style().blending) {
    glEnable(GL_BLEND);
    // The new colour is weighted by its alpha and the old by the rest: 200 at alpha 128 over black
    // shows as about 100.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
}

void applySmoothing() {
  if (style().smoothing) {
    // GL's line and point smoothing works by lowering alpha at the edges, so it shows as smooth
    // only while blending is on.
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  } else {
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
  }
}

// Fill and circle resolution are absent because GL holds no such setting; they are read when a
// shape is drawn.
void applyStyle() {
  applyColour();
  applyBlending();
  applySmoothing();
  glLineWidth(style().lineWidth);
}

static_assert(sizeof(Point) == 2 * sizeof(float), "points go to GL as packed x, y pairs");

void emit(GLenum mode, const std::vector<Point>& points) {
  drawVertices(mode, reinterpret_cast<const float*>(points.data()), static_cast<int>(points.size()));
}

}  // namespace

void setupScreen(int width, int height) {
  setupComposition(width, height, width, height);
}

void setupComposition(int compositionWidth, int compositionHeight, int areaWidth, int areaHeight) {
  const Fit fit = fitInside(compositionWidth, compositionHeight, areaWidth, areaHeight);
  drawing().fit = fit;
  // GL counts rows from the bottom.
  const int bottom = areaHeight - fit.y - fit.height;
  // With an area 720 high and a fit 600 high placed 50 from the top, bottom is 720 - 50 - 600 =
  // 70.
  glViewport(fit.x, bottom, fit.width, fit.height);
  // Nothing drawn past the composition's edges reaches the bars around it.
  glScissor(fit.x, bottom, fit.width, fit.height);
  // Set either way, since GL keeps the switch from the frame before, when the window may have had
  // another size.
  if (fit.identity()) {
    glDisable(GL_SCISSOR_TEST);
  } else {
    glEnable(GL_SCISSOR_TEST);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom and top are given swapped, which puts the origin at the top left with y growing
  // downwards.
  glOrtho(0.0, compositionWidth, compositionHeight, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  // Transforms left over from the last frame end here, but only the top matrix is replaced: a
  // pushMatrix without its popMatrix still occupies the stack.
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  applyStyle();
}

// The bars around a scaled composition take the background too.
void clearBackground(const Colour& colour) {
  // glClear obeys the scissor box, so the test is lifted for the clear and put back for the
  // drawing that follows.
  const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (scissored) glEnable(GL_SCISSOR_TEST);
}

float drawScale() {
  return drawing().fit.scale;
}

// Only recorded; nothing is cleared until the colour is passed to clearBackground.
void setBackgroundColour(const Colour& colour) {
  drawing().background = colour;
}
Colour backgroundColour() {
  return drawing().background;
}

void setColor(int grey) {
  setColor(grey, grey, grey, 255);
}
void setColor(int red, int green, int blue, int alpha) {
  Colour c;
  c.r = toByte(red);
  c.g = toByte(green);
  c.b = toByte(blue);
  c.a = toByte(alpha);
  setColor(c);
}
void setColor(const Colour& colour) {
  style().colour = colour;
  applyColour();
}
// The given alpha replaces the colour's own and is not multiplied with it.
void setColor(const Colour& colour, int alpha) {
  setColor(colour.r, colour.g, colour.b, alpha);
}
Colour currentColour() {
  return style().colour;
}

void fill() {
  style().filled = true;
}
void noFill() {
  style().filled = false;
}
bool isFilled() {
  return style().filled;
}

// The width must be above zero: GL refuses any other and keeps its previous one.
void setLineWidth(float width) {
  style().lineWidth = width;
  glLineWidth(width);
}
float lineWidth() {
  return style().lineWidth;
}

void enableSmoothing() {
  style().smoothing = true;
  applySmoothing();
}
void disableSmoothing() {
  style().smoothing = false;
  applySmoothing();
}

void setCircleResolution(int resolution) {
  // Three points are the fewest that enclose an area.
  style().circleResolution = resolution < 3 ? 3 : resolution;
}
int circleResolution() {
  return style().circleResolution;
}

void enableAlphaBlending() {
  style().blending = true;
  applyBlending();
}
void disableAlphaBlending() {
  style().blending = false;
  applyBlending();
}

// Saves the style only; transforms have GL's own stack, through pushMatrix. Each push needs its
// pop, as setupComposition does not empty the saved styles.
void pushStyle() {
  drawing().saved.push_back(style());
}

void popStyle() {
  // An unmatched pop keeps the current style rather than failing.
  if (drawing().saved.empty()) return;
  style() = drawing().saved.back();
  drawing().saved.pop_back();
  applyStyle();
}

void pushMatrix() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}
void popMatrix() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}
void translate(float x, float y) {
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(x, y, 0.0f);
}
// Turns about the current origin, clockwise on screen for positive angles because y grows
// downwards. To turn about a point, translate there first.
void rotateDegrees(float degrees) {
  glMatrixMode(GL_MODELVIEW);
  glRotatef(degrees, 0.0f, 0.0f, 1.0f);
}

void drawLine(float x1, float y1, float x2, float y2) {
  emit(GL_LINES, {{x1, y1}, {x2, y2}});
}

void drawRect(float x, float y, float width, float height) {
  drawPolygon({{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}});
}
void drawRect(const Rect& rect) {
  drawRect(rect.x, rect.y, rect.width, rect.height);
}

// The points start at the right and run clockwise on screen. The first is not repeated at the end,
// since both the fan and the loop close the shape themselves.
void drawCircle(float x, float y, float radius) {
  const int segments = style().circleResolution;
  std::vector<Point> points;
  points.reserve(segments);
  for (int i = 0; i < segments; ++i) {
    const double angle = 2.0 * kPi * i / segments;
    points.push_back(
        {x + static_cast<float>(std::cos(angle) * radius), y + static_cast<float>(std::sin(angle) * radius)});
  }
  drawPolygon(points);
}

void drawTriangle(float x1, float y1, float x2, float y2, float x3, float y3) {
  drawPolygon({{x1, y1}, {x2, y2}, {x3, y3}});
}

void drawPolygon(const std::vector<Point>& points) {
  if (points.empty()) return;
  // The fan's triangles all share the first point, which is why a filled shape has to be convex.
  emit(style().filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP, points);
}

void drawPolyline(const std::vector<Point>& points) {
  if (points.size() < 2) return;
  emit(GL_LINE_STRIP, points);
}

// Always filled, whatever the fill setting. Points must alternate between the two edges: 6 points
// are 3 pairs and give 4 triangles, or 2 quads.
void drawTriangleStrip(const std::vector<Point>& points) {
  if (points.size() < 3) return;
  emit(GL_TRIANGLE_STRIP, points);
}

}  // namespace platform
