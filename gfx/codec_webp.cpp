// WebP through libwebp: decoded straight into the picture's rows as premultiplied BGRA, then turned
// upright by the orientation in its EXIF chunk.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "codec_internal.h"
#include "pixel.h"
#include "rtl/parallel.h"

namespace gfx::codec::detail {

namespace {

constexpr int kLosslessFormat = 2;  // WebPBitstreamFeatures::format of a lossless bitstream

const char* statusText(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends too early";
    default: return "corrupt data";
  }
}

struct DemuxFree {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The orientation in the file's EXIF chunk; 1 when it has none.
int orientationOf(Bytes bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
  if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return 1;
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) return 1;
  const int orientation = exifBlockOrientation(Bytes(chunk.chunk.bytes, chunk.chunk.size));
  WebPDemuxReleaseChunkIterator(&chunk);
  return orientation;
}

Decoded upright(PixelBuffer&& px, Bytes bytes, std::string_view name, bool opaque) {
  auto turned = applyOrientation(std::move(px), orientationOf(bytes));
  if (!turned) return tooLarge(name);
  return success(std::move(*turned), opaque);
}

// True when some pixel is not fully opaque.
bool anyTranslucent(const PixelBuffer& px) {
  std::atomic<bool> found{false};
  const int w = px.width();
  rtl::parallelFor(0, px.height(), 64, [&px, &found, w](int lo, int hi) {
    for (int y = lo; y < hi && !found.load(std::memory_order_relaxed); ++y) {
      const uint32_t* row = px.row(y);
      for (int x = 0; x < w; ++x) {
        if (row[x] < 0xFF000000u) {
          found.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  });
  return found.load();
}

struct AnimDecoderFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Animated files: the first frame as composed on its canvas. The library keeps two canvases of its own
// beside ours, so the three together must fit the budget.
Decoded decodeAnimated(Bytes bytes, std::string_view name, const WebPBitstreamFeatures& f, const DecodeLimits& limits) {
  if (!withinLimits(f.width, f.height, limits) || uint64_t(f.width) * uint64_t(f.height) * 4 * 3 > kMaxDecodeBytes)
    return tooLargeToOpen(name, f.width, f.height);
  WebPAnimDecoderOptions opts;
  if (!WebPAnimDecoderOptionsInit(&opts)) return unreadable(name, "WebP library mismatch");
  opts.color_mode = MODE_bgrA;
  opts.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> dec(WebPAnimDecoderNew(&data, &opts));
  if (!dec) return unreadable(name, "corrupt animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec.get(), &info)) return unreadable(name, "corrupt animation");
  // The canvases are only reserved so far; composing the first frame clears them whole. A frame that
  // leaves nearly all of a large canvas empty is a header asking for memory, not a picture.
  WebPIterator first;
  if (!WebPDemuxGetFrame(WebPAnimDecoderGetDemuxer(dec.get()), 1, &first))
    return unreadable(name, "corrupt animation frame");
  const uint64_t frameArea = uint64_t(first.width) * uint64_t(first.height);
  WebPDemuxReleaseIterator(&first);
  if (!fillPlausible(uint64_t(info.canvas_width) * info.canvas_height, frameArea))
    return tooShortFor(name, info.canvas_width, info.canvas_height);
  auto px = allocateFor(info.canvas_width, info.canvas_height, false);
  if (!px) return tooLarge(name);
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame)
    return unreadable(name, "corrupt animation frame");
  std::memcpy(px->data(), frame, px->byteSize());
  return upright(std::move(*px), bytes, name, false);
}

struct IncrementalFree {
  void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

// WebPDecode, or with a caller who follows the progress, the same fed to the incremental decoder a
// slice at a time so that the caller hears how far it got between slices and may stop it. Lossless
// data decode as far as their bytes go; a flat picture, coded in no bits, still decodes in one go.
VP8StatusCode decodeStill(Bytes bytes, WebPDecoderConfig& config, const DecodeLimits& limits, bool& stoppedEarly) {
  if (!limits.keepGoing) return WebPDecode(bytes.data(), bytes.size(), &config);
  const std::unique_ptr<WebPIDecoder, IncrementalFree> idec(WebPIDecode(nullptr, 0, &config));
  if (!idec) return VP8_STATUS_OUT_OF_MEMORY;
  const size_t slice = std::max<size_t>(size_t(16) << 10, bytes.size() / 64);
  for (size_t fed = std::min(bytes.size(), slice);; fed = std::min(bytes.size(), fed + slice)) {
    const VP8StatusCode st = WebPIUpdate(idec.get(), bytes.data(), fed);
    if (st != VP8_STATUS_SUSPENDED) return st;
    if (fed == bytes.size()) return VP8_STATUS_NOT_ENOUGH_DATA;
    if (!keepGoing(limits, double(fed) / double(bytes.size()))) {
      stoppedEarly = true;
      return VP8_STATUS_SUSPENDED;
    }
  }
}

}  // namespace

Decoded decodeWebP(Bytes bytes, std::string_view name, const DecodeLimits& limits) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return unreadable(name, "WebP library mismatch");
  const VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
  if (st != VP8_STATUS_OK) return unreadable(name, statusText(st));
  if (config.input.has_animation) return decodeAnimated(bytes, name, config.input, limits);
  if (!withinLimits(config.input.width, config.input.height, limits))
    return tooLargeToOpen(name, config.input.width, config.input.height);
  auto px = allocateFor(config.input.width, config.input.height, false);
  if (!px) return tooLarge(name);
  config.output.colorspace = MODE_bgrA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(px->data());
  config.output.u.RGBA.stride = int(px->rowBytes());
  config.output.u.RGBA.size = px->byteSize();
  bool stoppedEarly = false;
  const VP8StatusCode dst = decodeStill(bytes, config, limits, stoppedEarly);
  WebPFreeDecBuffer(&config.output);  // nothing to free for external memory, but keeps the pairing
  if (stoppedEarly) return stopped(name);
  if (dst != VP8_STATUS_OK) return unreadable(name, statusText(dst));
  // A lossless file may claim no alpha and still use colour indices past its palette, which libwebp
  // decodes to transparent black. Those pixels stay transparent, as in a GIF, and the picture is then
  // not opaque. (Lossy data without an alpha plane is opaque whatever it holds.)
  bool opaque = !config.input.has_alpha;
  if (opaque && config.input.format == kLosslessFormat) opaque = !anyTranslucent(*px);
  return upright(std::move(*px), bytes, name, opaque);
}

std::vector<uint8_t> encodeWebP(const Image& img, int quality) {
  const int w = img.width(), h = img.height();
  if (w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) return {};
  // WebP takes straight colour; the alpha plane is coded losslessly, so alpha 0 stays 0.
  std::vector<uint32_t> straight(size_t(w) * size_t(h));
  rtl::parallelFor(0, h, 64, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* s = img.row(y);
      uint32_t* d = straight.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) d[x] = unpremultiply(s[x]);
    }
  });
  uint8_t* out = nullptr;
  if (encodeBufferFails()) throw std::bad_alloc();
  const size_t n = WebPEncodeBGRA(reinterpret_cast<const uint8_t*>(straight.data()), w, h, w * 4, float(quality), &out);
  const std::unique_ptr<uint8_t, decltype(&WebPFree)> guard(out, WebPFree);
  // The sides are within the format's limits, so libwebp fails only for want of memory.
  if (n == 0 || !out) throw std::bad_alloc();
  return std::vector<uint8_t>(out, out + n);
}

}  // namespace gfx::codec::detail
