// Windows and OS/2 bitmaps, read by hand: 1/4/8-bit palettes, 16/24/32-bit, bit fields, RLE8/RLE4,
// bottom-up and top-down. Every read is checked against the end of the data.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec_internal.h"
#include "pixel.h"

namespace gfx::codec::detail {

namespace {

enum : uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// One colour channel described by a bit mask, scaled to 8 bits. The field's width runs from its lowest
// to its highest set bit (a mask with holes reads as the span it covers). Fields narrower than 8 bits are
// stretched over 0..255 with rounding; wider ones, up to all 32 bits, keep their top 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint32_t max = 0;  // the field's largest value, for fields narrower than 8 bits
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    bits = int(std::bit_width(m >> shift));
    max = bits < 8 ? (uint32_t(1) << bits) - 1 : 0;
  }
  unsigned get(uint32_t v) const {
    if (!mask) return 0;
    const uint32_t c = (v & mask) >> shift;
    return bits >= 8 ? unsigned(c >> (bits - 8)) : (c * 255 + max / 2) / max;
  }
};

struct Bmp {
  Bytes data;
  int64_t w = 0, h = 0;
  bool topDown = false;
  unsigned bpp = 0;
  uint32_t compression = Rgb;
  uint32_t offset = 0;
  Channel r, g, b, a;
  uint32_t palette[256] = {};
  unsigned paletteSize = 0;
};

const char* parseHeader(Bmp& bmp) {
  const Bytes d = bmp.data;
  if (d.size() < 14 + 12) return "the file ends inside its header";
  bmp.offset = le32(&d[10]);
  const uint32_t hsize = le32(&d[14]);
  if (hsize < 12 || uint64_t(14) + hsize > d.size()) return "the file ends inside its header";
  const uint8_t* hd = &d[14];
  bool core = false;
  if (hsize == 12) {  // OS/2 1.x
    core = true;
    bmp.w = le16(hd + 4);
    bmp.h = le16(hd + 6);
    bmp.bpp = le16(hd + 10);
  } else {
    if (hsize < 40) return "unknown header";
    bmp.w = int32_t(le32(hd + 4));
    bmp.h = int32_t(le32(hd + 8));
    bmp.bpp = le16(hd + 14);
    bmp.compression = le32(hd + 16);
  }
  if (bmp.h < 0) {
    bmp.topDown = true;
    bmp.h = -bmp.h;
  }
  switch (bmp.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return "unsupported bit depth";
  }
  const uint32_t comp = bmp.compression;
  const bool fields = comp == BitFields || comp == AlphaBitFields;
  if (!(comp == Rgb || (comp == Rle8 && bmp.bpp == 8) || (comp == Rle4 && bmp.bpp == 4) ||
        (fields && (bmp.bpp == 16 || bmp.bpp == 32))))
    return "unsupported compression";

  // Colour masks: inside the header from version 3 on, or just after a 40-byte header.
  size_t afterHeader = 14 + size_t(hsize);
  if (fields) {
    const uint8_t* m = nullptr;
    bool alphaMask = false;
    if (hsize >= 52) {
      m = hd + 40;
      // A 52-byte header holds the three colour masks only, whatever the compression field says.
      alphaMask = hsize >= 56;
    } else {
      const size_t n = comp == AlphaBitFields ? 16 : 12;
      if (afterHeader + n > d.size()) return "the file ends inside its colour masks";
      m = &d[afterHeader];
      afterHeader += n;
      alphaMask = comp == AlphaBitFields;
    }
    bmp.r = Channel(le32(m));
    bmp.g = Channel(le32(m + 4));
    bmp.b = Channel(le32(m + 8));
    if (alphaMask) bmp.a = Channel(le32(m + 12));
  } else if (bmp.bpp == 16) {
    bmp.r = Channel(0x7C00), bmp.g = Channel(0x03E0), bmp.b = Channel(0x001F);
  } else if (bmp.bpp >= 24) {
    bmp.r = Channel(0xFF0000), bmp.g = Channel(0xFF00), bmp.b = Channel(0xFF);
  }

  if (bmp.bpp <= 8) {
    const uint32_t used = core ? 0 : le32(hd + 32);
    const unsigned full = 1u << bmp.bpp;
    const unsigned n = used == 0 || used > full ? full : unsigned(used);
    const size_t entry = core ? 3 : 4;
    // Some writers count more entries than fit before the pixels; take what is there.
    const size_t avail = bmp.offset > afterHeader ? (size_t(bmp.offset) - afterHeader) / entry : 0;
    bmp.paletteSize = unsigned(std::min<size_t>(n, avail));
    if (bmp.paletteSize == 0) return "the colour table is missing";
    if (afterHeader + bmp.paletteSize * entry > d.size()) return "the colour table runs past the end of the file";
    for (unsigned i = 0; i < bmp.paletteSize; ++i) {
      const uint8_t* p = &d[afterHeader + i * entry];
      bmp.palette[i] = argb(255, p[2], p[1], p[0]);
    }
  }
  if (bmp.offset >= d.size()) return "the pixel data lies past the end of the file";
  return nullptr;
}

uint32_t paletteColor(const Bmp& bmp, unsigned i) { return i < bmp.paletteSize ? bmp.palette[i] : 0xFF000000u; }

// Uncompressed rows; returns whether any pixel carries alpha information (not all alpha bytes zero).
bool readPlain(const Bmp& bmp, PixelBuffer& px, bool& anyAlpha) {
  const size_t w = size_t(bmp.w);
  const size_t stride = (w * bmp.bpp + 31) / 32 * 4;
  if (uint64_t(bmp.offset) + uint64_t(stride) * uint64_t(bmp.h) > bmp.data.size()) return false;
  const bool maskAlpha = bmp.a.mask != 0;
  const bool rgb32 = bmp.bpp == 32 && bmp.compression == Rgb;
  uint32_t alphaOr = 0;
  for (int64_t fy = 0; fy < bmp.h; ++fy) {
    const uint8_t* s = bmp.data.data() + bmp.offset + size_t(fy) * stride;
    uint32_t* row = px.row(int(bmp.topDown ? fy : bmp.h - 1 - fy));
    switch (bmp.bpp) {
      case 1:
      case 4:
      case 8: {
        const unsigned bits = bmp.bpp, perByte = 8 / bits, mask = (1u << bits) - 1;
        for (size_t x = 0; x < w; ++x) {
          const unsigned shift = 8 - bits * (unsigned(x % perByte) + 1);
          row[x] = paletteColor(bmp, (s[x / perByte] >> shift) & mask);
        }
        break;
      }
      case 24:
        for (size_t x = 0; x < w; ++x, s += 3) row[x] = argb(255, s[2], s[1], s[0]);
        break;
      case 16:
      case 32: {
        const size_t step = bmp.bpp / 8;
        for (size_t x = 0; x < w; ++x, s += step) {
          const uint32_t v = step == 2 ? le16(s) : le32(s);
          if (rgb32) {
            alphaOr |= v;
            row[x] = v;  // B, G, R, A bytes: already our word order
          } else {
            const unsigned a = maskAlpha ? bmp.a.get(v) : 255;
            alphaOr |= a << 24;
            row[x] = argb(a, bmp.r.get(v), bmp.g.get(v), bmp.b.get(v));
          }
        }
        break;
      }
    }
  }
  anyAlpha = (rgb32 || maskAlpha) && (alphaOr >> 24) != 0;
  return true;
}

// What a walk over an RLE stream found. Pixels that no run or literal sets stay transparent: those a
// move skips, those an early end of line or of picture leaves, and those a run overrunning its row
// would have set past the row's end (they are dropped, not carried to the next row). The stream only
// moves forward, so no pixel is set twice and the picture is opaque exactly when every one was set.
struct RleWalk {
  uint64_t coded = 0;  // pixels inside the picture that runs and literals set
};

// RLE8 / RLE4. Without a buffer the walk only checks the stream and counts what it codes: moves and an
// early end leave whole areas uncoded, so a few bytes could otherwise ask for a picture of any size.
const char* walkRle(const Bmp& bmp, PixelBuffer* px, RleWalk& walk) {
  const Bytes d = bmp.data;
  size_t p = bmp.offset;
  const int64_t w = bmp.w, h = bmp.h;
  int64_t x = 0, y = 0;
  const bool four = bmp.compression == Rle4;
  const auto put = [&](unsigned idx) {
    if (x < w && y < h) {
      if (px) px->row(int(bmp.topDown ? y : h - 1 - y))[x] = paletteColor(bmp, idx);
      ++walk.coded;
    }
    ++x;
  };
  for (;;) {
    if (y >= h) return nullptr;
    if (p + 2 > d.size()) return "the compressed data ends too early";
    const unsigned n = d[p], v = d[p + 1];
    p += 2;
    if (n > 0) {
      for (unsigned i = 0; i < n; ++i) put(four ? (i & 1 ? v & 15 : v >> 4) : v);
      continue;
    }
    if (v == 0) {  // end of line
      x = 0;
      ++y;
    } else if (v == 1) {  // end of picture
      return nullptr;
    } else if (v == 2) {  // move by (dx, dy)
      if (p + 2 > d.size()) return "the compressed data ends too early";
      x += d[p];
      y += d[p + 1];
      p += 2;
    } else {  // v literal pixels, padded to an even number of bytes
      const size_t bytes = four ? (v + 1) / 2 : v;
      if (p + bytes > d.size()) return "the compressed data ends too early";
      for (unsigned i = 0; i < v; ++i) put(four ? (i & 1 ? d[p + i / 2] & 15 : d[p + i / 2] >> 4) : d[p + i]);
      p += bytes + (bytes & 1);
    }
  }
}

}  // namespace

Decoded decodeBmp(Bytes bytes, std::string_view name, const DecodeLimits& limits) {
  Bmp bmp;
  bmp.data = bytes;
  if (const char* why = parseHeader(bmp)) return unreadable(name, why);
  if (bmp.w <= 0 || bmp.h <= 0) return unreadable(name, "empty or negative size");
  if (!withinLimits(bmp.w, bmp.h, limits)) return tooLargeToOpen(name, bmp.w, bmp.h);
  const bool rle = bmp.compression == Rle8 || bmp.compression == Rle4;
  const uint64_t stride = (uint64_t(bmp.w) * bmp.bpp + 31) / 32 * 4;
  if (!rle && uint64_t(bmp.offset) + stride * uint64_t(bmp.h) > bytes.size())
    return unreadable(name, "the pixel data ends too early");
  if (rle) {
    // The stream is walked once before the picture is allocated: a broken one costs nothing, and one
    // that leaves nearly all of a large picture uncoded is refused.
    RleWalk scan;
    if (const char* why = walkRle(bmp, nullptr, scan)) return unreadable(name, why);
    if (!fillPlausible(uint64_t(bmp.w) * uint64_t(bmp.h), scan.coded)) return tooShortFor(name, bmp.w, bmp.h);
  }
  auto px = allocateFor(bmp.w, bmp.h, rle);
  if (!px) return tooLarge(name);
  if (rle) {
    RleWalk walk;
    if (const char* why = walkRle(bmp, &*px, walk)) return unreadable(name, why);
    return success(std::move(*px), walk.coded == uint64_t(bmp.w) * uint64_t(bmp.h));
  }
  bool alpha = false;
  if (!readPlain(bmp, *px, alpha)) return unreadable(name, "the pixel data ends too early");
  if (alpha) {
    premultiplyRows(*px);
  } else if (bmp.bpp == 32 || bmp.a.mask) {
    // No usable alpha: the fourth byte was padding.
    for (int y = 0; y < px->height(); ++y) {
      uint32_t* row = px->row(y);
      for (int x = 0; x < px->width(); ++x) row[x] |= 0xFF000000u;
    }
  }
  return success(std::move(*px), !alpha);
}

}  // namespace gfx::codec::detail
