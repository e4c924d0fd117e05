// Gaussian blur: an exact discrete kernel for small sigma, three running-sum box blurs for large sigma.
//
// Both axes use the same row routine. The first pass blurs rows and writes them transposed into a scratch
// picture; the second pass blurs the rows of that (the original columns) and transposes back. Every read
// and write therefore runs along rows, and each pass is row-parallel with no shared state, so the result
// does not depend on how the rows are split between threads.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "filters.h"
#include "filters_blur_row.h"
#include "filters_util.h"
#include "rtl/cpu_features.h"
#include "rtl/parallel.h"

namespace gfx {
namespace {

// Below this the kernel's side taps are under 1e-240: the picture is returned as it is.
constexpr float kMinSigma = 0.03f;
// Far beyond any use; keeps window sums inside int32 (window * 65280 < 2^31).
constexpr float kMaxSigma = 4000.f;
// Rows blurred together before their transposed write: 16 pixels = one 64-byte line per output row.
constexpr int kBlock = 16;

struct AxisPlan {
  detail::RowPlan row;
  std::vector<float> weights;  // storage behind row.weights
  AxisPlan() = default;
  AxisPlan(const AxisPlan&) = delete;
  AxisPlan& operator=(const AxisPlan&) = delete;
};

void planAxis(float sigma, AxisPlan& a) {
  detail::RowPlan& p = a.row;
  if (!(sigma >= kMinSigma)) return;  // also catches NaN
  sigma = std::min(sigma, kMaxSigma);
  if (sigma < 2) {
    p.kind = detail::RowPlan::Exact;
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> w(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += w[size_t(i + r)] = std::exp(-0.5 * double(i * i) / (double(sigma) * sigma));
    for (double v : w) a.weights.push_back(float(v / sum));
    p.radius = r;
    p.weights = a.weights.data();
    p.padL = p.padR = r;
    return;
  }
  p.kind = detail::RowPlan::Box;
  const int d = int(std::floor(double(sigma) * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  if (d % 2 == 1) {
    for (int k = 0; k < 3; ++k) p.lo[k] = p.hi[k] = (d - 1) / 2;
  } else {
    // Two boxes of d, half a pixel left and right of centre, then one of d + 1 centred.
    p.lo[0] = d / 2, p.hi[0] = d / 2 - 1;
    p.lo[1] = d / 2 - 1, p.hi[1] = d / 2;
    p.lo[2] = p.hi[2] = d / 2;
  }
  // Intermediate values carry 8 fraction bits so that the three roundings do not drift.
  p.mul[0] = 256.0f / float(p.lo[0] + p.hi[0] + 1);
  p.mul[1] = 1.0f / float(p.lo[1] + p.hi[1] + 1);
  p.mul[2] = 1.0f / (256.0f * float(p.lo[2] + p.hi[2] + 1));
  for (int k = 0; k < 3; ++k) p.padL += p.lo[k], p.padR += p.hi[k];
}

// Rounded int32 lanes (B, G, R, A) -> one pixel word, colour clamped to alpha.
inline uint32_t packPixel(__m128i v) {
  v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0xFF));
  v = _mm_packs_epi32(v, v);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

inline __m128i unpackPixel(uint32_t p) { return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(p))); }

// Per-task scratch rows, reused for every row the task handles.
// (Vectors of a plain struct: vector types as template arguments lose their alignment attribute.)
// 32 bytes per element: one pixel of two rows in the AVX2 routine, of one row (half used) otherwise.
struct alignas(32) Lanes {
  uint32_t v[8];
};
struct RowScratch {
  std::vector<Lanes> a, b;
  void reserve(int total) {
    if (a.size() < size_t(total)) a.resize(size_t(total)), b.resize(size_t(total));
  }
};

// Fills buf[0, padL + n + padR) with the row, extended by its edge pixels (Clamp) or transparency (Decal).
template <typename V, typename Load>
void extendRow(const uint32_t* in, int n, int padL, int padR, Tile tile, V* buf, Load load) {
  const V left = tile == Tile::Clamp ? load(in[0]) : load(0);
  const V right = tile == Tile::Clamp ? load(in[n - 1]) : load(0);
  for (int i = 0; i < padL; ++i) buf[i] = left;
  for (int i = 0; i < n; ++i) buf[padL + i] = load(in[i]);
  for (int i = 0; i < padR; ++i) buf[padL + n + i] = right;
}

// One box: in is valid on [from, to); out gets the rounded window mean on [from + lo, to - hi).
inline void boxPass(const __m128i* in, __m128i* out, int from, int to, int lo, int hi, float mul) {
  const __m128 m = _mm_set1_ps(mul);
  __m128i sum = _mm_setzero_si128();
  for (int i = from; i <= from + lo + hi; ++i) sum = _mm_add_epi32(sum, in[i]);
  int x = from + lo;
  out[x] = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), m));
  for (++x; x < to - hi; ++x) {
    sum = _mm_add_epi32(sum, _mm_sub_epi32(in[x + hi], in[x - lo - 1]));
    out[x] = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), m));
  }
}

// Last box, written straight out as pixels.
inline void boxPassToPixels(const __m128i* in, uint32_t* out, int from, int to, int lo, int hi, float mul) {
  const __m128 m = _mm_set1_ps(mul);
  __m128i sum = _mm_setzero_si128();
  for (int i = from; i <= from + lo + hi; ++i) sum = _mm_add_epi32(sum, in[i]);
  const int first = from + lo;
  out[0] = packPixel(_mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), m)));
  for (int x = first + 1; x < to - hi; ++x) {
    sum = _mm_add_epi32(sum, _mm_sub_epi32(in[x + hi], in[x - lo - 1]));
    out[x - first] = packPixel(_mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), m)));
  }
}

// Blurs one row of n pixels along its length into out (which may be the input row).
void blurRow(const uint32_t* in, uint32_t* out, int n, const detail::RowPlan& p, Tile tile, RowScratch& s) {
  const int total = p.padL + n + p.padR;
  switch (p.kind) {
    case detail::RowPlan::Identity:
      if (out != in) std::memcpy(out, in, size_t(n) * 4);
      return;
    case detail::RowPlan::Exact: {
      s.reserve(total);
      __m128* f = reinterpret_cast<__m128*>(s.a.data());
      extendRow(in, n, p.padL, p.padR, tile, f, [](uint32_t v) { return _mm_cvtepi32_ps(unpackPixel(v)); });
      const int r = p.radius;
      const float* w = p.weights;
      for (int x = 0; x < n; ++x) {
        const __m128* c = f + x + r;
        __m128 acc = _mm_mul_ps(_mm_set1_ps(w[r]), c[0]);
        for (int k = 1; k <= r; ++k) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[r + k]), _mm_add_ps(c[-k], c[k])));
        out[x] = packPixel(_mm_cvtps_epi32(acc));
      }
      return;
    }
    case detail::RowPlan::Box: {
      s.reserve(total);
      __m128i* a = reinterpret_cast<__m128i*>(s.a.data());
      __m128i* b = reinterpret_cast<__m128i*>(s.b.data());
      extendRow(in, n, p.padL, p.padR, tile, a, unpackPixel);
      boxPass(a, b, 0, total, p.lo[0], p.hi[0], p.mul[0]);
      const int from1 = p.lo[0], to1 = total - p.hi[0];
      boxPass(b, a, from1, to1, p.lo[1], p.hi[1], p.mul[1]);
      boxPassToPixels(a, out, from1 + p.lo[1], to1 - p.hi[1], p.lo[2], p.hi[2], p.mul[2]);
      return;
    }
  }
}

// Blurs `count` rows (in[i * stride] -> out[i * outStride]), two at a time where the processor allows.
void blurRowRun(const uint32_t* in, size_t stride, uint32_t* out, size_t outStride, int count, int n,
                const detail::RowPlan& p, Tile tile, RowScratch& s) {
  int i = 0;
  if (p.kind != detail::RowPlan::Identity && rtl::cpuHasAvx2()) {
    s.reserve(p.padL + n + p.padR);
    for (; i + 2 <= count; i += 2)
      detail::blurRowPairAvx2(p, tile == Tile::Clamp, in + size_t(i) * stride, in + size_t(i + 1) * stride,
                              out + size_t(i) * outStride, out + size_t(i + 1) * outStride, n, s.a.data(), s.b.data());
  }
  for (; i < count; ++i) blurRow(in + size_t(i) * stride, out + size_t(i) * outStride, n, p, tile, s);
}

// Writes the kBlock x w block transposed: block row r, column x goes to out[x * stride + r].
template <bool kStream>
void transposeBlock(const uint32_t* blk, int w, uint32_t* out, size_t stride) {
  for (int x = 0; x + 4 <= w; x += 4) {
    uint32_t* d = out + size_t(x) * stride;
    for (int r = 0; r < kBlock; r += 4) {
      const uint32_t* b = blk + size_t(r) * size_t(w) + size_t(x);
      __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
      __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + w));
      __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * size_t(w)));
      __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 3 * size_t(w)));
      const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
      const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
      r0 = _mm_unpacklo_epi64(t0, t2), r1 = _mm_unpackhi_epi64(t0, t2);
      r2 = _mm_unpacklo_epi64(t1, t3), r3 = _mm_unpackhi_epi64(t1, t3);
      __m128i* o0 = reinterpret_cast<__m128i*>(d + r);
      __m128i* o1 = reinterpret_cast<__m128i*>(d + stride + size_t(r));
      __m128i* o2 = reinterpret_cast<__m128i*>(d + 2 * stride + size_t(r));
      __m128i* o3 = reinterpret_cast<__m128i*>(d + 3 * stride + size_t(r));
      if constexpr (kStream) {
        _mm_stream_si128(o0, r0), _mm_stream_si128(o1, r1), _mm_stream_si128(o2, r2), _mm_stream_si128(o3, r3);
      } else {
        _mm_storeu_si128(o0, r0), _mm_storeu_si128(o1, r1), _mm_storeu_si128(o2, r2), _mm_storeu_si128(o3, r3);
      }
    }
  }
}

// Blurs the rows of src (w x h) and writes the result transposed into dst (h x w).
void blurRowsTransposed(const uint32_t* src, int w, int h, uint32_t* dst, const detail::RowPlan& p, Tile tile) {
  const int blocks = (h + kBlock - 1) / kBlock;
  rtl::parallelFor(0, blocks, 1, [&](int b0, int b1) {
    RowScratch s;
    std::vector<uint32_t> block(size_t(kBlock) * size_t(w));
    for (int b = b0; b < b1; ++b) {
      const int y0 = b * kBlock, rows = std::min(kBlock, h - y0);
      blurRowRun(src + size_t(y0) * size_t(w), size_t(w), block.data(), size_t(w), rows, w, p, tile, s);
      const uint32_t* blk = block.data();
      if (rows == kBlock) {
        // 4 x 4 transposes; each output row gets 64 bytes, a whole cache line when h is a multiple of 4.
        // Those are streamed past the cache: the scratch picture is far larger than it and is read once.
        if (h % 4 == 0 && reinterpret_cast<uintptr_t>(dst) % 16 == 0) transposeBlock<true>(blk, w, dst + y0, size_t(h));
        else transposeBlock<false>(blk, w, dst + y0, size_t(h));
      }
      // The ragged right columns, or every column of the last, partial block.
      for (int x = rows == kBlock ? w & ~3 : 0; x < w; ++x) {
        uint32_t* d = dst + size_t(x) * size_t(h) + size_t(y0);
        for (int r = 0; r < rows; ++r) d[r] = blk[size_t(r) * size_t(w) + size_t(x)];
      }
    }
    _mm_sfence();  // streamed stores are visible before the task reports completion
  });
}

// Blurs the rows of src into dst in place of each row (src may equal dst).
void blurRows(const uint32_t* src, int w, int h, uint32_t* dst, const detail::RowPlan& p, Tile tile) {
  rtl::parallelFor(0, h, detail::kRowGrain, [&](int y0, int y1) {
    RowScratch s;
    blurRowRun(src + size_t(y0) * size_t(w), size_t(w), dst + size_t(y0) * size_t(w), size_t(w), y1 - y0, w, p, tile,
               s);
  });
}

// Memory for the transposed intermediate picture. The most recent block (up to kKeepBytes) is kept for the
// next blur: faulting in a fresh 48 MB block costs about as much as a whole box pass over 12 MP.
class Scratch {
public:
  static Scratch acquire(size_t bytes) {
    Scratch s;
    {
      std::lock_guard lock(cacheMutex());
      Scratch& c = cached();
      if (c.data() && c.bytes_ >= bytes) s = std::move(c);
    }
    if (!s.p_) {
      constexpr size_t kHuge = size_t(2) << 20;
      const size_t rounded = (bytes + kHuge - 1) & ~(kHuge - 1);
      s.p_.reset(static_cast<uint32_t*>(std::aligned_alloc(kHuge, rounded)));
      if (s.p_) {
        s.bytes_ = rounded;
        adviseHugePages(s.p_.get(), rounded);
      }
    }
    // Counted while in use, whether fresh or kept from an earlier blur.
    if (s.p_) {
      s.inUse_ = true;
      countHeldBytes(int64_t(s.bytes_));
    }
    return s;
  }
  Scratch() = default;
  Scratch(Scratch&&) = default;
  Scratch& operator=(Scratch&&) = default;
  ~Scratch() {
    if (p_ && inUse_) countHeldBytes(-int64_t(bytes_));
    if (!p_ || bytes_ > kKeepBytes) return;
    Scratch old;  // freed after the lock is released
    std::lock_guard lock(cacheMutex());
    Scratch& c = cached();
    if (this == &c) return;
    if (!c.p_ || c.bytes_ < bytes_) {
      old.p_ = std::move(c.p_), old.bytes_ = c.bytes_;
      c.p_ = std::move(p_), c.bytes_ = bytes_;
    }
  }
  uint32_t* data() const { return p_.get(); }

private:
  static constexpr size_t kKeepBytes = size_t(64) << 20;
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  static std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
  }
  static Scratch& cached() {
    static Scratch s;
    return s;
  }
  std::unique_ptr<uint32_t, Free> p_;
  size_t bytes_ = 0;
  bool inUse_ = false;  // handed to a blur, not the kept block
};

// src and dst are w x h (and may be the same buffer). Returns false when scratch memory is short.
bool blurPixels(const uint32_t* src, uint32_t* dst, int w, int h, float sigmaX, float sigmaY, Tile tile) {
  AxisPlan px, py;
  planAxis(sigmaX, px);
  planAxis(sigmaY, py);
  if (py.row.kind == detail::RowPlan::Identity) {
    blurRows(src, w, h, dst, px.row, tile);
    return true;
  }
  Scratch t = Scratch::acquire(size_t(w) * size_t(h) * 4);
  if (!t.data()) return false;
  blurRowsTransposed(src, w, h, t.data(), px.row, tile);
  blurRowsTransposed(t.data(), h, w, dst, py.row, tile);
  return true;
}

}  // namespace

void blurInPlace(PixelBuffer& px, float sigmaX, float sigmaY, Tile tile) {
  if (!px.valid()) return;
  blurPixels(px.data(), px.data(), px.width(), px.height(), sigmaX, sigmaY, tile);
}

ImageRef blur(const Image& src, float sigmaX, float sigmaY, Tile tile) {
  auto out = detail::sameSizeBuffer(src);
  if (!out) return nullptr;
  if (!blurPixels(src.data(), out->data(), src.width(), src.height(), sigmaX, sigmaY, tile)) return nullptr;
  return Image::adopt(std::move(*out));
}

}  // namespace gfx
