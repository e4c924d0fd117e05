/*
 * Both functions refuse null or empty input first and report a failed allocation as a null result,
 * so callers have one thing to test.
 */
#include "app/controls/qt_images.h"

#include <cstring>

namespace app {

QImage toOwnedQImage(const gfx::ImageRef& img) {
  if (!img || img->width() <= 0 || img->height() <= 0) return {};
  QImage out(img->width(), img->height(), QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  const size_t rowBytes = size_t(img->width()) * 4;
  // Copied row by row because the two sides may pad their rows differently; only width * 4 bytes
  // of each are pixels, 400 for a width of 100.
  for (int y = 0; y < img->height(); ++y) std::memcpy(out.scanLine(y), img->row(y), rowBytes);
  return out;
}

gfx::ImageRef fromQImage(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return nullptr;
  if (image.format() == QImage::Format_ARGB32_Premultiplied)
    return gfx::Image::copyOf(image.constBits(), image.width(), image.height(), size_t(image.bytesPerLine()),
                              gfx::PixelLayout::BGRA_Premul);
  const QImage premul = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (premul.isNull()) return nullptr;
  return gfx::Image::copyOf(premul.constBits(), premul.width(), premul.height(), size_t(premul.bytesPerLine()),
                            gfx::PixelLayout::BGRA_Premul);
}

}  // namespace app
