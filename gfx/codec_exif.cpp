// The Exif orientation tag (JPEG, PNG and WebP) and turning a decoded picture upright.
#include <algorithm>
#include <utility>

#include "codec_internal.h"
#include "rtl/parallel.h"

namespace gfx::codec::detail {

namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

bool startsWithExifHeader(Bytes b) { return b.size() >= 6 && std::equal(kExifHeader, kExifHeader + 6, b.begin()); }

// The orientation tag of the first directory of a TIFF structure (byte order, 42, offset of the
// directory); 1 when absent or broken.
int tiffOrientation(Bytes tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto u16 = [&](size_t at) -> unsigned {
    return little ? unsigned(tiff[at]) | unsigned(tiff[at + 1]) << 8 : unsigned(tiff[at]) << 8 | tiff[at + 1];
  };
  const auto u32 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : uint32_t(u16(at)) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const uint32_t ifd = u32(4);
  if (ifd < 8 || size_t(ifd) + 2 > tiff.size()) return 1;
  const unsigned count = u16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    const size_t e = size_t(ifd) + 2 + size_t(i) * 12;
    if (e + 12 > tiff.size()) return 1;
    if (u16(e) != 0x0112) continue;
    // SHORT, one value, stored in the first two bytes of the value field.
    if (u16(e + 2) != 3 || u32(e + 4) != 1) return 1;
    const unsigned v = u16(e + 8);
    return v >= 1 && v <= 8 ? int(v) : 1;
  }
  return 1;
}

}  // namespace

int exifOrientation(Bytes app1) {
  // "Exif\0\0", then a TIFF structure whose offsets count from its own start.
  if (!startsWithExifHeader(app1)) return 1;
  return tiffOrientation(app1.subspan(6));
}

int exifBlockOrientation(Bytes exif) {
  // Some writers keep the "Exif\0\0" of the JPEG segment in these chunks too.
  return tiffOrientation(startsWithExifHeader(exif) ? exif.subspan(6) : exif);
}

std::optional<PixelBuffer> applyOrientation(PixelBuffer&& px, int orientation) {
  if (orientation <= 1 || orientation > 8) return std::move(px);
  const int w = px.width(), h = px.height();
  if (orientation <= 4) {
    // Mirrors and the half turn keep the size: swap in place.
    const bool flipX = orientation != 4, flipY = orientation != 2;
    if (flipY) {
      rtl::parallelFor(0, h / 2, 16, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) std::swap_ranges(px.row(y), px.row(y) + w, px.row(h - 1 - y));
      });
    }
    if (flipX) {
      rtl::parallelFor(0, h, 64, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) std::reverse(px.row(y), px.row(y) + w);
      });
    }
    return std::move(px);
  }
  // Quarter turns and transposes swap width and height. dst(x, y) = src(sx, sy) with
  // sx = x0 + y * dxy, sy = y0 + x * dyx, walked in square blocks so both sides stay in cache.
  auto out = PixelBuffer::allocate(h, w, false);
  if (!out) return std::nullopt;
  countAllocation(out->byteSize());
  const int ow = h, oh = w;
  // For dst row y: source column sx(y); for dst column x: source row sy(x).
  const bool revCol = orientation == 7 || orientation == 8;  // sx = w-1-y
  const bool revRow = orientation == 6 || orientation == 7;  // sy = h-1-x
  constexpr int kBlock = 32;
  const PixelBuffer& src = px;
  PixelBuffer& dst = *out;
  rtl::parallelFor(0, (oh + kBlock - 1) / kBlock, 1, [&](int lo, int hi) {
    for (int by = lo * kBlock; by < std::min(oh, hi * kBlock); by += kBlock) {
      const int yEnd = std::min(oh, by + kBlock);
      for (int bx = 0; bx < ow; bx += kBlock) {
        const int xEnd = std::min(ow, bx + kBlock);
        for (int y = by; y < yEnd; ++y) {
          const int sx = revCol ? w - 1 - y : y;
          uint32_t* d = dst.row(y);
          for (int x = bx; x < xEnd; ++x) d[x] = src.row(revRow ? h - 1 - x : x)[sx];
        }
      }
    }
  });
  return out;
}

}  // namespace gfx::codec::detail
