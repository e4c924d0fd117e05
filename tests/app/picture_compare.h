// Pictures compared in tests: exactly, or as closely as the history's JPEG states come back.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx/image.h"

namespace apptest {

inline bool samePixels(const gfx::ImageRef& a, const gfx::ImageRef& b) {
  if (!a || !b) return a == b;
  if (a->width() != b->width() || a->height() != b->height()) return false;
  for (int y = 0; y < a->height(); ++y)
    if (std::memcmp(a->row(y), b->row(y), size_t(a->width()) * 4) != 0) return false;
  return true;
}

// The history keeps opaque pictures as JPEG: what comes back from it is close, not equal. Close: the
// same size and less than 3 levels apart on average in red, green and blue.
inline bool closeTo(const gfx::ImageRef& a, const gfx::ImageRef& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
  uint64_t diff = 0;
  for (int y = 0; y < a->height(); ++y)
    for (int x = 0; x < a->width(); ++x)
      for (int shift = 0; shift < 24; shift += 8)
        diff += uint64_t(std::abs(int((a->row(y)[x] >> shift) & 0xFF) - int((b->row(y)[x] >> shift) & 0xFF)));
  return diff < uint64_t(a->width()) * uint64_t(a->height()) * 3 * 3;
}

}  // namespace apptest
