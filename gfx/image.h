// Immutable, shared pictures: safe to read from many threads, each with an id never reused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixel_buffer.h"
#include "types.h"

namespace gfx {

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
public:
  // Copies pixels given in any layout; nullptr when the size is not allowed or memory is short.
  static ImageRef copyOf(const void* px, int w, int h, size_t rowBytes, PixelLayout layout);
  // Takes a buffer of premultiplied BGRA pixels without copying. `opaque` says the format had no alpha.
  static ImageRef adopt(PixelBuffer&& buffer, bool opaque = false);

  int width() const { return px_.width(); }
  int height() const { return px_.height(); }
  IRect bounds() const { return {0, 0, width(), height()}; }
  uint64_t uniqueId() const { return id_; }
  // Set by decoders of formats without alpha; nothing else sets it.
  bool isOpaque() const { return opaque_; }
  const uint32_t* row(int y) const { return px_.row(y); }
  const uint32_t* data() const { return px_.data(); }
  size_t rowBytes() const { return px_.rowBytes(); }
  const PixelBuffer& buffer() const { return px_; }

  // Reads the rectangle (x, y, w, h) into dst; parts outside the picture are left untouched.
  // w or h < 0 mean "to the picture's edge". Returns false when nothing overlaps.
  bool readPixels(void* dst, size_t dstRowBytes, PixelLayout layout, int x = 0, int y = 0, int w = -1,
                  int h = -1) const;
  // A copy of the part inside r; nullptr when r misses the picture or is empty.
  ImageRef subset(IRect r) const;
  // Counts pixels with alpha below 255 and stops once `stopAfter` were found; opaque images answer at once.
  size_t countTransparent(size_t stopAfter = 1) const;
  bool hasTransparency() const { return countTransparent(1) > 0; }

  Image(PixelBuffer&& px, bool opaque);

private:
  PixelBuffer px_;
  uint64_t id_;
  bool opaque_;
};

// Fresh ids for images (and anything else that must never share one). Never returns 0.
uint64_t nextUniqueId();

// Converts one row of `count` pixels between layouts (to or from BGRA_Premul only).
void convertRow(const uint32_t* src, PixelLayout from, uint32_t* dst, PixelLayout to, size_t count);

}  // namespace gfx
