/*
 * Draws vertices straight from the caller's memory, which works only while no GL_ARRAY_BUFFER is
 * bound. Each draw disables the client arrays it enabled, so none stays on for the next.
 */
#include "platform/window/VertexArrays.h"

namespace platform {

void drawVertices(GLenum mode, const float* xy, int count) {
  if (count <= 0) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glDrawArrays(mode, 0, count);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void drawTexturedVertices(GLenum mode, const float* xyuv, int count) {
  if (count <= 0) return;
  // Bytes from one vertex to the next: 4 floats of 4 bytes make 16, with u, v starting 2 floats
  // in.
  constexpr GLsizei kStride = 4 * sizeof(float);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, kStride, xyuv);
  glTexCoordPointer(2, GL_FLOAT, kStride, xyuv + 2);
  glDrawArrays(mode, 0, count);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

std::array<float, 16> texturedQuad(float left, float top, float right, float bottom, float u0, float v0,
                                   float u1, float v1) {
  return {left, top, u0, v0, right, top, u1, v0, right, bottom, u1, v1, left, bottom, u0, v1};
}

}  // namespace platform
