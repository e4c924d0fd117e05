// Internal: RAII wrappers for pixman and cairo objects used by the canvas.
#pragma once
#include <cairo.h>
#include <pixman.h>

#include <cstdint>
#include <memory>

namespace gfx::detail {

struct PixmanUnref {
  void operator()(pixman_image_t* p) const {
    if (p) pixman_image_unref(p);
  }
};
using PixImage = std::unique_ptr<pixman_image_t, PixmanUnref>;

struct CairoDestroy {
  void operator()(cairo_t* c) const {
    if (c) cairo_destroy(c);
  }
};
struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* s) const {
    if (s) cairo_surface_destroy(s);
  }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

// pixman never writes through a source image; it just has no const-correct constructor.
inline PixImage wrapArgb(const uint32_t* px, int w, int h, size_t rowBytes) {
  return PixImage(pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, w, h, const_cast<uint32_t*>(px), int(rowBytes)));
}
inline PixImage wrapA8(const uint8_t* px, int w, int h, int stride) {
  return PixImage(pixman_image_create_bits_no_clear(PIXMAN_a8, w, h,
                                                    reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(px)), stride));
}
// A solid source from a premultiplied pixel word.
inline PixImage solidFill(uint32_t premul) {
  auto c16 = [](uint32_t v) { return uint16_t(v * 257); };
  const pixman_color_t c{c16((premul >> 16) & 0xFF), c16((premul >> 8) & 0xFF), c16(premul & 0xFF), c16(premul >> 24)};
  return PixImage(pixman_image_create_solid_fill(&c));
}

// Row stride cairo and pixman accept for an A8 buffer of width w.
inline int a8Stride(int w) { return (w + 3) & ~3; }

}  // namespace gfx::detail
