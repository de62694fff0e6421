#pragma once

#include <GL/glew.h>

#include <array>

namespace platform {

// Every draw of shapes, images and text goes through these: one GL call a draw instead of one a
// vertex, and a vertex layout fixed by the kind of draw (positions, or positions and texture
// coordinates; the colour is always the current one) rather than by whatever attributes earlier
// immediate-mode calls left in the current vertex. A software renderer builds and keeps a shader
// for every layout it meets, so a rare layout met late in play grew memory for good.

// x, y pairs.
void drawVertices(GLenum mode, const float* xy, int count);
// x, y, u, v quadruples.
void drawTexturedVertices(GLenum mode, const float* xyuv, int count);

// One rectangle's four corners for drawTexturedVertices with GL_QUADS, clockwise from top left.
std::array<float, 16> texturedQuad(float left, float top, float right, float bottom, float u0, float v0,
                                   float u1, float v1);

}  // namespace platform
