/*
 * Draws an image as one tinted, textured quad and keeps its GL texture in step with its pixels.
 * The drawing calls end in drawQuad, where bindTexture makes or refills the texture before the
 * vertices go out. Texture name, context generation and stale flag form a cache that const drawing
 * may change, so the upload waits until the first draw that needs it.
 */
#include <GL/glew.h>

#include "platform/window/Graphics.h"
#include "platform/window/Image.h"
#include "platform/window/VertexArrays.h"
#include "platform/window/Window.h"

// The image on screen: its texture, made again when the pixels or the GL context changed.

namespace platform {

void Image::setAnchorPoint(float x, float y) {
  anchorX_ = x;
  anchorY_ = y;
}

void Image::resetAnchor() {
  setAnchorPoint(0.0f, 0.0f);
}

void Image::draw(float x, float y) const {
  draw(x, y, static_cast<float>(width_), static_cast<float>(height_));
}

void Image::draw(float x, float y, float width, float height) const {
  // The finer copy shows the same area, so the full 0 to 1 range fits it whatever its pixel size.
  // This image's anchor applies, not the copy's.
  if (detail_ && isAllocated() && drawScale() > 1.0f) {
    detail_->drawQuad(x - anchorX_, y - anchorY_, width, height, 0.0f, 0.0f, 1.0f, 1.0f);
    return;
  }
  drawSubsection(x, y, width, height, 0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_));
}

void Image::drawSubsection(float x, float y, float width, float height, float sx, float sy, float sw,
                           float sh) const {
  if (!isAllocated()) return;
  // Pixels become fractions of the texture: with width_ 200, sx 50 and sw 100 run from 0.25 to
  // 0.75. The anchor is not scaled with the drawn size.
  drawQuad(x - anchorX_, y - anchorY_, width, height, sx / width_, sy / height_, (sx + sw) / width_,
           (sy + sh) / height_);
}

void Image::drawQuad(float left, float top, float width, float height, float u0, float v0, float u1,
                     float v1) const {
  bindTexture();
  // No texture name could be had; going on would paint a plain rectangle in the tint.
  if (texture_ == 0) return;
  const Colour tint = currentColour();
  glColor4ub(tint.r, tint.g, tint.b, tint.a);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const auto quad = texturedQuad(left, top, left + width, top + height, u0, v0, u1, v1);
  drawTexturedVertices(GL_QUADS, quad.data(), 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void Image::bindTexture() const {
  // A texture made in a context that has since gone is not ours to delete or use.
  if (texture_ != 0 && textureContext_ != glContextGeneration()) {
    texture_ = 0;
    textureStale_ = true;
  }
  if (texture_ == 0) {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return;
    texture_ = id;
    textureContext_ = glContextGeneration();
    textureStale_ = true;
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (!textureStale_) return;
  static const GLenum formats[] = {GL_LUMINANCE, GL_RGB, GL_RGBA};
  const GLenum format = formats[channels() == 1 ? 0 : (channels() == 3 ? 1 : 2)];
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are packed without padding. At GL's default alignment of 4, a 15-byte RGB row would be
  // read as 16 and the picture would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width_, height_, 0, format, GL_UNSIGNED_BYTE,
               pixels_.data());
  textureStale_ = false;
}

void Image::releaseTexture() {
  if (texture_ != 0 && glContextAlive() && textureContext_ == glContextGeneration()) {
    const GLuint id = texture_;
    glDeleteTextures(1, &id);
  }
  texture_ = 0;
  textureStale_ = true;
}

}  // namespace platform
