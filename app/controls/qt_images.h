// Conversions between Qt's QImage and our immutable pictures. Our pixels are premultiplied BGRA,
// which is QImage::Format_ARGB32_Premultiplied on this platform, so both directions copy rows as
// they stand; only QImages of other formats are converted (and premultiplied) on the way in.
#pragma once
#include <QImage>

#include "gfx/image.h"

namespace app {

// A QImage that owns its own copy of the picture's pixels (safe to hand to the clipboard or another
// thread). A null QImage for a null picture or when memory is short.
QImage toOwnedQImage(const gfx::ImageRef& img);

// A new picture holding the QImage's pixels as premultiplied BGRA, unscaled. Null for a null or
// empty QImage, or when the picture cannot be had (size not allowed, memory short).
gfx::ImageRef fromQImage(const QImage& image);

}  // namespace app
