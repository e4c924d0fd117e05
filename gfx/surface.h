// A raster surface: premultiplied BGRA pixels drawn on by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image.h"
#include "pixel_buffer.h"

namespace gfx {

class Surface {
public:
  // A transparent w x h surface; nullptr when the size is not allowed or memory is short.
  static std::unique_ptr<Surface> make(int w, int h);
  // A surface holding a copy of the image's pixels.
  static std::unique_ptr<Surface> makeFrom(const Image& img);

  int width() const { return px_.width(); }
  int height() const { return px_.height(); }
  IRect bounds() const { return {0, 0, width(), height()}; }
  size_t rowBytes() const { return px_.rowBytes(); }
  uint32_t* row(int y) { return px_.row(y); }
  const uint32_t* row(int y) const { return px_.row(y); }
  uint32_t* data() { return px_.data(); }
  const uint32_t* data() const { return px_.data(); }

  // An immutable copy of the current pixels; later drawing never changes it.
  ImageRef snapshot() const;
  // The pixels as an image without copying them, once the drawing is done: the surface is left empty
  // (0 x 0) and is not drawn on again. Saves a copy of a picture that is only made to be handed on.
  ImageRef takeImage();
  // Kept as a call for code that flushes pending drawing: raster drawing is always done at once.
  void flush() {}

  // Writes the w x h block at (x, y), clipped to the surface; returns false when nothing overlaps.
  bool writePixels(const void* src, size_t srcRowBytes, PixelLayout layout, int x, int y, int w, int h);
  bool readPixels(void* dst, size_t dstRowBytes, PixelLayout layout, int x = 0, int y = 0, int w = -1,
                  int h = -1) const;

  explicit Surface(PixelBuffer&& px) : px_(std::move(px)) {}

private:
  PixelBuffer px_;
};

}  // namespace gfx
