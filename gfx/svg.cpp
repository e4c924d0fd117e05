// SVG documents through librsvg into a cairo context over our own pixel buffer (same BGRA premultiplied layout).
#include "svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>
#include <mutex>

#include "pixel.h"
#include "pixel_buffer.h"

namespace gfx {
namespace {

// unique_ptr skips its deleter for null, so these four need no check of their own.
struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// Bad documents are reported through our return value; librsvg's own warnings would only clutter stderr.
void silenceLibrsvg() {
  // GLib adds another handler at each call, so they are installed once for the whole process.
  static std::once_flag once;
  std::call_once(once, [] {
    const auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    // Error-level messages keep their default handling, since GLib aborts the program after them.
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR);
    for (const char* domain : {"librsvg", "rsvg", "Rsvg"}) g_log_set_handler(domain, levels, quiet, nullptr);
  });
}

// Only the drawn alpha is kept; the document's own colours are replaced. The premultiplied tint is
// scaled by that alpha, so the result stays premultiplied: tint alpha 128 over pixel alpha 128
// gives 64.
void applyTint(PixelBuffer& px, Color tint) {
  const uint32_t c = premultiply(tint);
  const unsigned ta = alphaOf(c), tr = redOf(c), tg = greenOf(c), tb = blueOf(c);
  for (int y = 0; y < px.height(); ++y) {
    uint32_t* row = px.row(y);
    for (int x = 0; x < px.width(); ++x) {
      const unsigned a = alphaOf(row[x]);
      row[x] = a == 0 ? 0 : argb(mulDiv255(ta, a), mulDiv255(tr, a), mulDiv255(tg, a), mulDiv255(tb, a));
    }
  }
}

}  // namespace

ImageRef renderSvg(std::span<const uint8_t> svg, int w, int h, std::optional<Color> tint) {
  if (svg.empty() || !sizeAllowed(w, h)) return nullptr;
  silenceLibrsvg();

  GError* err = nullptr;
  const std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_data(svg.data(), svg.size(), &err));
  // Takes ownership of the error right after the call that may set it, so that each return below
  // frees it.
  const std::unique_ptr<GError, ErrorFree> error(err);
  if (!handle || error) return nullptr;

  // Zeroed because the document is drawn over what is already there, and undrawn parts must stay
  // transparent.
  std::optional<PixelBuffer> px = PixelBuffer::allocate(w, h, true);
  if (!px) return nullptr;
  {
    // The cairo surface borrows the buffer's memory without owning it. The inner block destroys
    // the context, then the surface, before the pixels are tinted and handed on.
    const std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px->data()), CAIRO_FORMAT_ARGB32, w, h, int(px->rowBytes())));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    const std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, double(w), double(h)};
    GError* renderErr = nullptr;
    const gboolean ok = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &renderErr);
    const std::unique_ptr<GError, ErrorFree> renderError(renderErr);
    // A render that fails partway gives nullptr, not a half-drawn picture.
    if (!ok || renderError || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Cairo may hold back drawing, so it must be flushed before the pixels are touched directly.
    cairo_surface_flush(surface.get());
  }
  if (tint) applyTint(*px, *tint);
  return Image::adopt(std::move(*px));
}

// The text is viewed as bytes, not copied; empty text gives nullptr through the call below.
ImageRef renderSvg(std::string_view svgText, int w, int h, std::optional<Color> tint) {
  return renderSvg(std::span(reinterpret_cast<const uint8_t*>(svgText.data()), svgText.size()), w, h, tint);
}

}  // namespace gfx
