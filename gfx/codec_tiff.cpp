// TIFF through libtiff: the first page, read with the RGBA interface (premultiplied) in the order it is
// stored, then turned upright by the orientation routine the other formats share; floating-point
// samples, which that interface refuses, are converted here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <tiffio.h>

#include "codec_internal.h"
#include "pixel.h"
#include "rtl/parallel.h"

namespace gfx::codec::detail {

namespace {

struct Source {
  Bytes bytes;
  uint64_t pos = 0;
  std::string error;  // the first error libtiff reported for this file
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<Source*>(h);
  if (n < 0 || s->pos >= s->bytes.size()) return 0;
  const uint64_t k = std::min<uint64_t>(uint64_t(n), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, size_t(k));
  s->pos += k;
  return tmsize_t(k);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  else if (whence == SEEK_END) base = s->bytes.size();
  const uint64_t to = base + off;
  if (to < base) return toff_t(-1);
  s->pos = to;
  return to;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
int mapProc(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<Source*>(h);
  *base = const_cast<uint8_t*>(s->bytes.data());  // libtiff only reads a mapped file opened with "r"
  *size = s->bytes.size();
  return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

int onTiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s && s->error.empty()) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = buf;
  }
  return 1;  // handled: nothing reaches the global handler
}
int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Samples stored as 32- or 64-bit floats in 0..1, in strips, interleaved or one plane per sample:
// grey, grey + alpha, RGB, RGBA.
bool readFloat(TIFF* tif, PixelBuffer& px, uint16_t bits, uint16_t spp, uint16_t photometric, bool& alpha) {
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (TIFFIsTiled(tif) || (bits != 32 && bits != 64)) return false;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
  if (!grey && photometric != PHOTOMETRIC_RGB) return false;
  const size_t colors = grey ? 1 : 3;
  if (spp < colors || spp > colors + 4) return false;
  alpha = spp > colors;
  const size_t used = alpha ? colors + 1 : colors;  // further extra samples are ignored
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const size_t w = size_t(px.width()), bytesPer = bits / 8u;
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  if (lineBytes <= 0 || size_t(lineBytes) < w * bytesPer * (separate ? 1 : spp)) return false;
  // One line buffer per sample plane, or one interleaved line.
  const size_t planes = separate ? used : 1;
  std::vector<uint8_t> lines(static_cast<size_t>(lineBytes) * planes);
  const auto sample = [&](size_t x, size_t s) -> double {
    const uint8_t* p = separate ? lines.data() + s * size_t(lineBytes) + x * bytesPer
                                : lines.data() + (x * spp + s) * bytesPer;
    if (bits == 64) {
      double v;
      std::memcpy(&v, p, 8);
      return v;
    }
    float v;
    std::memcpy(&v, p, 4);
    return v;
  };
  const auto to8 = [](double v) -> unsigned {
    if (!(v > 0)) return 0;  // also NaN
    return v >= 1 ? 255u : unsigned(std::lround(v * 255));
  };
  for (int y = 0; y < px.height(); ++y) {
    for (size_t s = 0; s < planes; ++s)
      if (TIFFReadScanline(tif, lines.data() + s * size_t(lineBytes), uint32_t(y), uint16_t(s)) < 0) return false;
    uint32_t* row = px.row(y);
    for (size_t x = 0; x < w; ++x) {
      const unsigned r = to8(sample(x, 0));
      const unsigned g = grey ? r : to8(sample(x, 1));
      const unsigned b = grey ? r : to8(sample(x, 2));
      const unsigned a = alpha ? to8(sample(x, colors)) : 255;
      row[x] = premultiply(argb(a, r, g, b));
    }
  }
  return true;
}

// How many times its stored size a strip of this compression can grow at most when decoded; 0 where
// no useful bound exists (fax codes, modern codecs), which leaves those to the decode budget.
uint64_t maxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // two bytes repeat one up to 128 times
    case COMPRESSION_LZW: return 4096;     // a code of at least nine bits gives at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return kMaxDeflateRatio;
    case COMPRESSION_JPEG: return 1024;  // at least two bits a block of 64 pixels
    default: return 0;
  }
}

// True when the stored strips or tiles, as far as the file holds them, could decode to the declared
// picture (at 1 bit a pixel, the least a TIFF stores).
bool stripsCanHold(TIFF* tif, uint64_t fileBytes, uint64_t pixels) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t expansion = maxExpansion(compression);
  if (expansion == 0) return true;
  uint16_t bits = 1, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  const uint64_t neededBytes = pixels * std::max<uint64_t>(1, uint64_t(bits) * spp) / 8;
  const bool tiled = TIFFIsTiled(tif);
  uint64_t* counts = nullptr;
  if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return true;
  const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t stored = 0;
  for (uint32_t i = 0; i < n && stored < fileBytes; ++i) stored += std::min(counts[i], fileBytes);
  stored = std::min(stored, fileBytes);
  return neededBytes / expansion <= stored;
}

}  // namespace

Decoded decodeTiff(Bytes bytes, std::string_view name, const DecodeLimits& limits) {
  // Anything that slips past the per-file handlers (there should be nothing) is silenced for good.
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  Source src{bytes, 0, {}};
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  if (!opts) return unreadable(name, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), onTiffError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), onTiffWarning, &src);
  // Guards libtiff's own buffers (strips, tiles) against lying headers.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(kMaxDecodeBytes / 2));
  const std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("picture", "rm", &src, readProc, writeProc, seekProc,
                                                               closeProc, sizeProc, mapProc, unmapProc, opts.get()));
  const auto fail = [&](const char* fallback) { return unreadable(name, src.error.empty() ? fallback : src.error); };
  if (!tif) return fail("corrupt header");
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
    return fail("no picture size");
  if (w == 0 || h == 0) return fail("empty picture");
  if (!withinLimits(w, h, limits)) return tooLargeToOpen(name, w, h);
  if (!stripsCanHold(tif.get(), bytes.size(), uint64_t(w) * h)) return tooShortFor(name, w, h);
  // Both readers below write every pixel, so the buffer needs no clearing: its pages are only taken as
  // the rows arrive, and a file whose data stops early costs no more than it holds.
  auto px = allocateFor(w, h, false);
  if (!px) return tooLarge(name);

  uint16_t bits = 1, spp = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  const auto upright = [&](PixelBuffer&& stored, bool alpha) {
    auto turned = applyOrientation(std::move(stored), orientation);
    return turned ? success(std::move(*turned), !alpha) : tooLarge(name);
  };
  if (format == SAMPLEFORMAT_IEEEFP) {
    bool alpha = false;
    if (!readFloat(tif.get(), *px, bits, spp, photometric, alpha)) return fail("unsupported floating-point layout");
    return upright(std::move(*px), alpha);
  }

  char why[1024] = "";
  if (!TIFFRGBAImageOK(tif.get(), why)) return fail(why[0] ? why : "unsupported layout");
  // Output words are R, G, B, A bytes (premultiplied: unassociated alpha is multiplied in by libtiff).
  // Asking for the file's own orientation makes libtiff flip nothing: it can only mirror, so it would
  // leave the quarter turns (5 to 8) mirrored and unturned.
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, px->data(), orientation, 1)) return fail("corrupt data");
  uint16_t extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  const bool alpha = extra > 0 && (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK ||
                                   photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_PALETTE);
  const int iw = int(w);
  rtl::parallelFor(0, int(h), 64, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* row = px->row(y);
      for (int x = 0; x < iw; ++x) row[x] = clampToAlpha(swapRedBlue(alpha ? row[x] : row[x] | 0xFF000000u));
    }
  });
  return upright(std::move(*px), alpha);
}

}  // namespace gfx::codec::detail
