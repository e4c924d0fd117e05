// Watercolor splashes: wash blotches cut from the brush sheet, tinted with the photo's colour and
// turned along its edges, laid in passes from large to small: two jittered grids cover the picture,
// then each stamp goes to the worst-matching of a few random spots. A stamp is laid only when it
// lowers the colour error enough; large ones get a light relief.
#include "effects/painting/watercolor_splashes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <smmintrin.h>

#include "effects/painting/brush_stamps.h"
#include "effects/painting/gradient_map.h"
#include "effects/painting/made_from_picture.h"
#include "effects/painting/mip_levels.h"
#include "effects/painting/picture_alpha.h"
#include "effects/painting/run_random.h"
#include "effects/painting/stamp_compositing.h"
#include "effects/painting/start_canvas.h"
#include "effects/painting/turned_stamp.h"
#include "engine/canvas_prep.h"
#include "gfx/canvas.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {
enum class Slider { MinBrushSize, MaxBrushSize, Iterations, Quality, Opacity };
}  // namespace

const engine::EffectDescriptor kWatercolorSplashesEffect = {
    .number = 303,
    .name = "Watercolor splashes",
    .scriptId = "WatercolorSplashes",
    .listText = "Watercolor splashes",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>({{Slider::MinBrushSize, {"min brush size", 10}},
                                             {Slider::MaxBrushSize, {"max brush size", 70}},
                                             {Slider::Iterations, {"iterations", 50}},
                                             {Slider::Quality, {"quality", 50}},
                                             {Slider::Opacity, {"opacity", 80}}}),
    .options = {.eraseBackground = true, .brushSheet = engine::BrushSheet::Watercolor},
    .routine = applyWatercolorSplashes,
    .clampsSliders = true,
    .minSide = 10,
    .workingMemory = 3,
};

namespace watercolor_splashes {

Settings::Settings(const engine::EffectRun& a) {
  const int smallest = a.slider(Slider::MinBrushSize);
  const int largest = std::max(a.slider(Slider::MaxBrushSize), smallest);
  const int quality = a.slider(Slider::Quality);
  minSize = std::clamp(int(rtl::roundHalfEven(smallest * 5.12)), 3, 512);
  maxSize = std::min(int(rtl::roundHalfEven(largest * 5.12)), 512);
  if (minSize > maxSize) minSize = maxSize;
  density = float(std::max(a.slider(Slider::Iterations), 1)) / 15.0f + 0.8f;
  baseTries = quality < 20 ? 1 : quality < 50 ? 2 : quality < 70 ? 3 : quality < 90 ? 5 : 8;
  samples = quality > 80 ? 30 : quality > 50 ? 20 : 10;
  lastPass = int(rtl::roundHalfEven(quality / 100.0 * 4)) + 10;
  earlyStop = quality < 75;
  finerError = quality > 70;
  alpha = std::max(float(a.slider(Slider::Opacity)) / 100.0f, 0.1f);
}

Pass passOf(const Settings& s, int p, bool cleared, int width, int height) {
  Pass r{};
  const float t = float(s.lastPass - p) / float(s.lastPass);
  r.size = s.minSize + int(rtl::roundHalfEven(double(float(s.maxSize - s.minSize) * t * (t * t))));
  r.stampSize = std::max(r.size, 1);
  r.grid = t > 0.87f;
  r.gridStep = std::max(int(rtl::roundHalfEven(double(float(r.size) / s.density))), 1);
  r.tries = s.baseTries + (r.size > 40 ? 2 : 0);
  int me = int(rtl::roundHalfEven(50.0 * (s.maxSize - r.size) / std::max(s.maxSize - s.minSize, 1))) + 3;
  if (s.finerError) me -= 10;
  me = std::max(me, 2);
  if (!cleared) me /= 2;
  r.errorLevel = me;
  r.threshold = rtl::roundHalfEven(0.1 * double(r.stampSize) * r.stampSize);
  if (!cleared) r.threshold /= 4;
  r.placements = r.size == 0
                     ? 200
                     : std::clamp<int64_t>(rtl::roundHalfEven(double(width) * height * 3 / (double(r.size) * r.size)),
                                           200, 30000);
  return r;
}

float stampAxisAngle(const gfx::ImageRef& stamp) {
  if (!stamp || !stamp->data()) return 0.0f;
  double m = 0, sx = 0, sy = 0;
  for (int y = 0; y < stamp->height(); ++y) {
    const uint32_t* row = stamp->row(y);
    for (int x = 0; x < stamp->width(); ++x) {
      const int a = gfx::alphaOf(row[x]);
      if (a < 21) continue;
      m += a, sx += double(x) * a, sy += double(y) * a;
    }
  }
  if (m < 1000) return 0.0f;
  const double cx = sx / m, cy = sy / m;
  double mu20 = 0, mu02 = 0, mu11 = 0;
  for (int y = 0; y < stamp->height(); ++y) {
    const uint32_t* row = stamp->row(y);
    for (int x = 0; x < stamp->width(); ++x) {
      const int a = gfx::alphaOf(row[x]);
      if (a < 21) continue;
      mu20 += (x - cx) * (x - cx) * a, mu02 += (y - cy) * (y - cy) * a, mu11 += (x - cx) * (y - cy) * a;
    }
  }
  return float(0.5 * std::atan2(2 * mu11, mu20 - mu02));
}

}  // namespace watercolor_splashes

namespace {

using namespace watercolor_splashes;

constexpr int kScratchSide = 778;  // the largest stamp turned, plus margin
constexpr int kReliefStrength = 20;
// Stamps whose window holds this many pixels go to the workers in bands.
constexpr int64_t kParallelStampPixels = 262144;
// Tries go to the workers together when each samples this many pixels.
constexpr int64_t kParallelTrySamples = 2048;
constexpr int kMaxTries = 10;  // the most tries the quality slider asks for, plus two for large stamps

struct Stamp {
  std::vector<gfx::ImageRef> mips;
  std::vector<AlphaPlane> planes;
  PaintedBox painted;
  float angle = 0;
  TurnedStamp turned(float a, int size) const { return TurnedStamp(mips, planes, painted, a, float(size)); }
};

struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int width, height;
  bool doClear = false;
  gfx::ImageRef photo;                       // the photo as the stamps read it
  const gfx::Image* alphaPicture = nullptr;  // whose alpha the painting gets at the end
  std::vector<const uint32_t*> src;
  std::vector<uint32_t*> dst;
  GradientMap grad;
  std::vector<uint32_t> scratch;  // kScratchSide squared: the stamp being laid, centred on (mid, mid)
  std::vector<uint32_t*> scr;
  std::vector<std::pair<int, int>> painted;  // per scratch row, the columns the laid stamp can cover
  std::vector<float> alphas;                 // one row of the stamp's alphas
  std::vector<float> tryAlphas;              // one row for each try, for tries scored together
  int mid = kScratchSide / 2;
  std::shared_ptr<const std::vector<Stamp>> stampSet;
  const std::vector<Stamp>& stamps() const { return *stampSet; }
  RunRandom rnd;
  int64_t laid = 0;  // stamps laid so far

  Run(const engine::EffectRun& args, int w, int h) : a(args), ctx(*args.ctx), s(args), width(w), height(h) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The stamps of a sheet with their halvings and planes: cut once per sheet and shared by the runs that
// follow, as a preview would otherwise spend a good part of its time cutting them again.
std::shared_ptr<const std::vector<Stamp>> sharedStamps(const gfx::ImageRef& sheet) {
  static MadeFromPicture<std::vector<Stamp>> kept;
  return kept.get(sheet, 0, [&] {
    auto cut = std::make_shared<std::vector<Stamp>>();
    for (gfx::ImageRef& img : cutBrushStamps(sheet)) {
      Stamp st;
      st.angle = stampAxisAngle(img);
      st.mips = mipLevels(img);
      st.planes = alphaPlanes(st.mips);
      st.painted = paintedBoxOf(img, 0);
      cut->push_back(std::move(st));
    }
    return cut;
  });
}

// The stamp's pixel where its alpha is `a`: tinted and at the paint's opacity.
inline uint32_t stampPixel(const Run& r, uint32_t tint, float a) {
  return a > 0 ? tintedPixel(tint, a, r.s.alpha) : 0u;
}

// The stamp's alphas at scratch columns from, from + step, ... up to `to`, of row yy, into `out`;
// `from` must lie on the step's grid. Returns how many.
int alphaRow(const Run& r, const TurnedStamp& st, int yy, int from, int to, int step, float* out) {
  const int n = (to - from) / step + 1;
  st.alphaRow(from - r.mid, float(yy - r.mid) + 0.5f, n, out, step);
  return n;
}

// The scratch columns of row yy, within lo..hi, that can meet the stamp's paint.
bool stampSpan(const Run& r, const TurnedStamp& st, int yy, int lo, int hi, int& from, int& to) {
  double d0 = lo - r.mid + 0.5, d1 = hi - r.mid + 0.5;
  if (!st.span(float(yy - r.mid) + 0.5f, d0, d1)) return false;
  from = std::max(lo, int(std::floor(d0 - 0.5)) + r.mid);
  to = std::min(hi, int(std::ceil(d1 - 0.5)) + r.mid);
  return from <= to;
}

// Rows first..last of a stamp's window, in bands on the workers when the window holds at least
// `parallelFrom` pixels to visit: each band is handed its own row of alphas.
template <class Body>
void overRows(Run& r, int first, int last, int64_t pixels, int64_t parallelFrom, const Body& body) {
  if (first > last) return;
  if (pixels < parallelFrom) {
    body(first, last + 1, r.alphas.data());
    return;
  }
  const int grain = std::max<int>(1, int(int64_t(last - first + 1) * 16384 / std::max<int64_t>(pixels, 1)));
  rtl::parallelFor(first, last + 1, grain, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    std::vector<float> alphas(static_cast<size_t>(kScratchSide));
    body(lo, hi, alphas.data());
  });
}

// Four pixels of the stamp (scored or laid) at a time, with the scalar steps of stampPixel,
// stampDistance and stampOver done on lanes: the same whole numbers, and the same tinted pixels from
// the same float steps.
class GainLanes {
public:
  GainLanes(uint32_t tint, float opacity)
      : opacity_(_mm_set1_ps(opacity)),
        a_(_mm_set1_ps(float((tint >> 24) & 0xFF))),
        r_(_mm_set1_ps(float((tint >> 16) & 0xFF))),
        g_(_mm_set1_ps(float((tint >> 8) & 0xFF))),
        b_(_mm_set1_ps(float(tint & 0xFF))),
        live_(_mm_set1_epi32(gfx::alphaOf(tint) == 0 ? 0 : -1)) {}

  // stampPixel of four alphas.
  __m128i tinted(const float* alphas) const {
    const __m128 f = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(alphas), opacity_), _mm_set1_ps(1.0f / 255.0f));
    const __m128 half = _mm_set1_ps(0.5f);
    const auto channel = [&](__m128 c, int shift) {
      return _mm_slli_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, f), half)), shift);
    };
    const __m128i p = _mm_or_si128(_mm_or_si128(channel(a_, 24), channel(r_, 16)),
                                   _mm_or_si128(channel(g_, 8), channel(b_, 0)));
    return _mm_and_si128(_mm_and_si128(p, live_), _mm_castps_si128(_mm_cmpgt_ps(f, _mm_setzero_ps())));
  }

  static __m128i distance(__m128i p, __m128i q) {
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(p, q), _mm_subs_epu8(q, p));
    return _mm_madd_epi16(_mm_maddubs_epi16(diff, _mm_set1_epi32(0x02010101)), _mm_set1_epi16(1));
  }

  // stampOver on four pixels. A channel's sum can pass 255 only on pixels that are not premultiplied;
  // its ninth bit then lands in the next channel as the scalar shifts and ors leave it.
  static __m128i over(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i inv = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    const auto half = [&](__m128i s16, __m128i d16, __m128i inv16) {
      const __m128i x = _mm_mullo_epi16(d16, inv16);
      return _mm_add_epi16(s16, _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 7)), 8));
    };
    const __m128i lo = half(
        _mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero),
        _mm_shuffle_epi8(inv, _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1)));
    const __m128i hi = half(
        _mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero),
        _mm_shuffle_epi8(inv, _mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1)));
    const __m128i bytes = _mm_set1_epi16(0xFF);
    const __m128i low = _mm_packus_epi16(_mm_and_si128(lo, bytes), _mm_and_si128(hi, bytes));
    const __m128i carry = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    return _mm_or_si128(low, _mm_slli_epi32(carry, 8));
  }

private:
  __m128 opacity_, a_, r_, g_, b_;
  __m128i live_;  // a tint without alpha paints nothing
};

struct GainSums {
  int64_t gain = 0, sum = 0, count = 0;
};

inline int64_t laneSum(__m128i v) {
  alignas(16) int32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  return int64_t(l[0]) + l[1] + l[2] + l[3];
}

// One grid row of the gain: n samples q pixels apart, from src and dst on.
void addGainRow(const Run& r, const GainLanes& lanes, uint32_t tint, const uint32_t* src, const uint32_t* dst, int q,
                const float* alphas, int n, GainSums& sums) {
  __m128i gain = _mm_setzero_si128(), sum = _mm_setzero_si128(), count = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sp = lanes.tinted(alphas + i);
    const __m128i painted = _mm_cmpgt_epi32(_mm_srli_epi32(sp, 24), _mm_setzero_si128());
    if (!_mm_movemask_epi8(painted)) continue;
    const uint32_t* s = src + ptrdiff_t(i) * q;
    const uint32_t* d = dst + ptrdiff_t(i) * q;
    const __m128i sv = _mm_setr_epi32(int(s[0]), int(s[q]), int(s[2 * q]), int(s[3 * q]));
    const __m128i dv = _mm_setr_epi32(int(d[0]), int(d[q]), int(d[2 * q]), int(d[3 * q]));
    const __m128i e0 = GainLanes::distance(sv, dv);
    const __m128i e1 = GainLanes::distance(sv, GainLanes::over(sp, dv));
    gain = _mm_add_epi32(gain, _mm_and_si128(_mm_sub_epi32(e0, e1), painted));
    sum = _mm_add_epi32(sum, _mm_and_si128(e0, painted));
    count = _mm_sub_epi32(count, painted);
  }
  sums.gain += laneSum(gain), sums.sum += laneSum(sum), sums.count += laneSum(count);
  for (; i < n; ++i) {
    const uint32_t sp = stampPixel(r, tint, alphas[size_t(i)]);
    if (gfx::alphaOf(sp) == 0) continue;
    const uint32_t s = src[ptrdiff_t(i) * q], d = dst[ptrdiff_t(i) * q];
    const int e0 = stampDistance(s, d);
    sums.gain += e0 - stampDistance(s, stampOver(sp, d));
    sums.sum += e0;
    ++sums.count;
  }
}

// The step of the grid a stamp's gain is sampled on: coarser for larger stamps.
int gainGridStep(const Pass& ps) { return ps.stampSize > 50 ? 4 : ps.stampSize > 30 ? 3 : 2; }

// Gain of the stamp centred on (x, y): the colour error it removes on a sampled grid of the scratch
// window; a spot that already matches well (mean error below the level) counts as no place for it.
// The stamp is sampled only where the grid reads it. `alphas` holds a scratch row.
int64_t gainAt(const Run& r, const Pass& ps, const TurnedStamp& st, uint32_t tint, int x, int y, int lo, int hi,
               float* alphas) {
  const int q = gainGridStep(ps);
  // The grid's rows on the picture, numbered from the first.
  const int first = lo + (q - lo % q) % q;
  const int rowLo = std::max(first, first + (r.mid - y - first + q - 1) / q * q);
  const int rowHi = std::min(hi, r.height - 1 + r.mid - y);
  const GainLanes lanes(tint, r.s.alpha);
  GainSums sums;
  for (int yy = rowLo; yy <= rowHi; yy += q) {
    const int cy = y + yy - r.mid;
    int from, to;
    if (!stampSpan(r, st, yy, lo, hi, from, to)) continue;
    // The grid's columns, on the picture.
    from = std::max(from, r.mid - x);
    to = std::min(to, r.width - 1 + r.mid - x);
    from += (q - from % q) % q;
    if (from > to) continue;
    const int n = alphaRow(r, st, yy, from, to, q, alphas);
    const int cx = x + from - r.mid;
    addGainRow(r, lanes, tint, r.src[size_t(cy)] + cx, r.dst[size_t(cy)] + cx, q, alphas, n, sums);
  }
  int64_t gain = sums.gain;
  if (sums.count > 0 && sums.sum / sums.count < ps.errorLevel) gain -= 100000;
  return gain;
}

// The stamp's window in the scratch, as far as it lies on the picture with a pixel around it for the
// relief to read: rows and columns beyond are never laid.
struct Window {
  int rowLo, rowHi, colLo, colHi;
};
Window windowOnPicture(const Run& r, int x, int y, int lo, int hi) {
  return {std::max(lo, r.mid - y - 1), std::min(hi, r.mid - y + r.height), std::max(lo, r.mid - x - 1),
          std::min(hi, r.mid - x + r.width)};
}

// The window filled with the stamp, for the relief and the laying; each row's painted columns are
// noted for the laying.
void renderStamp(Run& r, const TurnedStamp& st, uint32_t tint, const Window& win) {
  if (win.colLo > win.colHi) return;
  const int64_t pixels = int64_t(win.rowHi - win.rowLo + 1) * (win.colHi - win.colLo + 1);
  const GainLanes lanes(tint, r.s.alpha);
  overRows(r, win.rowLo, win.rowHi, pixels, kParallelStampPixels, [&](int y0, int y1, float* alphas) {
    for (int yy = y0; yy < y1; ++yy) {
      uint32_t* row = r.scr[size_t(yy)];
      int from, to;
      r.painted[size_t(yy)] = {1, 0};
      if (!stampSpan(r, st, yy, win.colLo, win.colHi, from, to)) {
        std::fill(row + win.colLo, row + win.colHi + 1, 0u);
        continue;
      }
      std::fill(row + win.colLo, row + from, 0u);
      std::fill(row + to + 1, row + win.colHi + 1, 0u);
      const int n = alphaRow(r, st, yy, from, to, 1, alphas);
      int i = 0;
      for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + from + i), lanes.tinted(alphas + i));
      for (; i < n; ++i) row[from + i] = stampPixel(r, tint, alphas[size_t(i)]);
      r.painted[size_t(yy)] = {from, to};
    }
  });
}

// The relief leaves alpha as it is, so the painted columns still hold every pixel with paint.
void lay(Run& r, int x, int y, const Window& win) {
  if (win.colLo > win.colHi) return;
  const int64_t pixels = int64_t(win.rowHi - win.rowLo + 1) * (win.colHi - win.colLo + 1);
  overRows(r, win.rowLo, win.rowHi, pixels, kParallelStampPixels, [&](int y0, int y1, float*) {
    for (int yy = y0; yy < y1; ++yy) {
      const int cy = y + yy - r.mid;
      if (cy < 0 || cy >= r.height) continue;
      const uint32_t* st = r.scr[size_t(yy)];
      uint32_t* dr = r.dst[size_t(cy)];
      const int from = std::max(r.painted[size_t(yy)].first, r.mid - x);
      const int to = std::min(r.painted[size_t(yy)].second, r.width - 1 + r.mid - x);
      int xx = from;
      for (; xx + 4 <= to + 1; xx += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st + xx));
        __m128i* at = reinterpret_cast<__m128i*>(dr + x + xx - r.mid);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i painted = _mm_cmpgt_epi32(_mm_srli_epi32(sp, 24), _mm_setzero_si128());
        _mm_storeu_si128(at, _mm_blendv_epi8(d, GainLanes::over(sp, d), painted));
      }
      for (; xx <= to; ++xx) {
        const uint32_t sp = st[xx];
        const int cx = x + xx - r.mid;
        if (gfx::alphaOf(sp) != 0) dr[cx] = stampOver(sp, dr[cx]);
      }
    }
  });
}

// One try of a placement: the stamp, its turn, its gain, and the run's random numbers after its draws.
struct Try {
  int k = 0;
  float angle = 0;
  int64_t gain = 0;
  RunRandom after{0};
};

// Gains of tries lo .. hi - 1, on the workers when each one samples enough pixels to pay for it; each
// try reads its own row of alphas.
void scoreTries(Run& r, const Pass& ps, uint32_t tint, int x, int y, int lo, int hi, Try* tries, int t0, int t1,
                bool parallel) {
  const auto score = [&](int t) {
    const Stamp& st = r.stamps()[size_t(tries[t].k)];
    tries[t].gain = gainAt(r, ps, st.turned(tries[t].angle, ps.stampSize), tint, x, y, lo, hi,
                           r.tryAlphas.data() + size_t(t) * kScratchSide);
  };
  if (!parallel || t1 - t0 < 2) {
    for (int t = t0; t < t1; ++t) score(t);
    return;
  }
  rtl::parallelFor(t0, t1, 1, r.ctx.job, [&](const rtl::JobContext&, int a, int b) {
    for (int t = a; t < b; ++t) score(t);
  });
}

// The best of a few stamps at (x, y), turned along `theta`; laid when its gain passes the threshold.
// The tries draw their stamps and turns ahead, so that several can be scored at once; the winner and
// the random numbers used are those of scoring them one after another, up to an early stop.
void placeStamp(Run& r, const Pass& ps, bool acceptAll, int x, int y, float theta) {
  if (r.stamps().empty()) return;  // a sheet without usable cells paints nothing
  const int v = int(rtl::roundHalfEven(0.7 * ps.stampSize)) + 2;
  const int lo = std::max(r.mid - v, 0), hi = std::min(r.mid + v, kScratchSide - 1);
  const uint32_t tint = r.src[size_t(y)][x];
  const int count = std::min(ps.tries, kMaxTries);
  std::array<Try, kMaxTries> tries;
  RunRandom ahead = r.rnd;
  for (int t = 0; t < count; ++t) {
    tries[t].k = ahead.below(int64_t(r.stamps().size()));
    tries[t].angle = theta - r.stamps()[size_t(tries[t].k)].angle + float((ahead.below(40) - 20) * M_PI / 180);
    tries[t].after = ahead;
  }
  // Samples one try reads at most: its window's grid on the picture.
  const int q = gainGridStep(ps);
  const int64_t rows = std::min(hi, r.height - 1 + r.mid - y) - std::max(lo, r.mid - y) + 1;
  const int64_t cols = std::min(hi, r.width - 1 + r.mid - x) - std::max(lo, r.mid - x) + 1;
  const bool parallel = !acceptAll && count > 1 && rows * cols / (q * q) >= kParallelTrySamples;
  // With the early stop, tries are scored a round of workers at a time; a stop wastes the rest of a round.
  const int round = !parallel ? 1 : r.s.earlyStop ? std::max(rtl::workerCount(), 2) : count;
  int64_t best = -2147483647;
  int bestK = -1, scored = 0, last = count - 1;
  float bestAngle = 0;
  for (int t = 0; t < count; ++t) {
    if (acceptAll && t > 0) continue;  // the first try wins anyway: no need to score the others
    if (acceptAll) tries[t].gain = 100000;
    else if (t >= scored) {
      scored = std::min(count, t + round);
      scoreTries(r, ps, tint, x, y, lo, hi, tries.data(), t, scored, parallel);
    }
    const int64_t gain = tries[t].gain;
    if (gain > best) best = gain, bestK = tries[t].k, bestAngle = tries[t].angle;
    if (r.s.earlyStop && gain > 2 * ps.threshold) {
      last = t;
      break;
    }
  }
  r.rnd = count > 0 ? tries[last].after : ahead;
  if (bestK < 0 || best <= ps.threshold) return;
  const Window win = windowOnPicture(r, x, y, lo, hi);
  renderStamp(r, r.stamps()[size_t(bestK)].turned(bestAngle, ps.stampSize), tint, win);
  if (ps.size >= 15) {
    // Only what lands on the picture is shaded: shading reads alpha alone and never changes it.
    const int half = ps.stampSize / 2;
    const gfx::IRect picture{r.mid - x, r.mid - y, r.width, r.height};
    applyImpastoRelief(r.scr.data(), r.mid, ps.stampSize, kReliefStrength, std::max(r.mid - half - 2, 1),
                       std::min(r.mid + half + 2, kScratchSide - 2), &picture);
  }
  lay(r, x, y, win);
  ++r.laid;
}

// Along the edge where the map shows one, otherwise any direction.
float directionAt(Run& r, int x, int y) {
  const GradientCell& cell = r.grad.at(x, y, r.width, r.height);
  if (cell.magnitude > 15) return cell.angle + float(M_PI / 2);
  return float(r.rnd.below(360) * M_PI / 180);
}

// A final run's progress inside one pass: from `band.from` at its start towards `band.to`.
struct Band {
  int from = 0, to = 0;
  int at(double done) const { return from + int(double(to - from) * done); }
};

void gridPass(Run& r, const Pass& ps, bool acceptAll, Band band) {
  const int g = ps.gridStep;
  for (int y = r.rnd.below(g); y < r.height; y += g) {
    r.a.report.progress(band.at(double(y) / r.height));
    // A row of a large picture holds many stamps: a cancel is answered between them.
    for (int x = r.rnd.below(g); x < r.width; x += g) {
      r.a.report.checkpoint();
      placeStamp(r, ps, acceptAll, x, y, directionAt(r, x, y));
    }
  }
}

void stochasticPass(Run& r, const Pass& ps, bool acceptAll, Band band) {
  for (int64_t n = 0; n < ps.placements; ++n) {
    if (n % 64 == 0) r.a.report.progress(band.at(double(n) / double(ps.placements)));
    else r.a.report.checkpoint();
    int bx = 0, by = 0, worst = -1;
    for (int k = 0; k < r.s.samples; ++k) {
      const int x = r.rnd.below(r.width), y = r.rnd.below(r.height);
      const int e = stampDistance(r.src[size_t(y)][x], r.dst[size_t(y)][x]);
      if (e > worst) worst = e, bx = x, by = y;
    }
    if (worst >= ps.errorLevel) placeStamp(r, ps, acceptAll, bx, by, directionAt(r, bx, by));
  }
}

void paintPasses(Run& r) {
  const int lastPass = r.s.lastPass;
  int passStart = 1;  // the percentage the previous pass ended at
  for (int p = 0; p <= lastPass; ++p) {
    r.a.report.checkpoint();
    const Pass ps = passOf(r.s, p, r.doClear, r.width, r.height);
    const bool acceptAll = p == 0 && r.doClear;
    const int percent = int(rtl::roundHalfEven(double(p + 1) / double(lastPass + 1) * 100)) + 1;
    const Band band{std::min(passStart, 100), std::min(percent, 100)};
    if (ps.grid) gridPass(r, ps, acceptAll, band);
    else stochasticPass(r, ps, acceptAll, band);

    if (r.a.preview) r.a.report.showPartial(*r.a.dest, percent);
    else r.a.report.showPartial(paintingSoFar(r.a.report, *r.a.dest, r.alphaPicture), std::min(percent, 100));
    passStart = percent;
  }
}

void paintSplashes(const engine::EffectRun& a, int width, int height) {
  auto run = std::make_unique<Run>(a, width, height);
  Run& r = *run;
  r.a.report.checkpoint();
  const bool transparent = a.source->hasTransparency();
  r.doClear = startCanvas(r.a, transparent);
  // On a cleared canvas the stamps are tinted and scored with the photo's full colours, and the
  // photo's alpha is laid on the painting at the end; over a picture they carry the photo as it is.
  r.photo = r.doClear ? opaqueColors(a.source) : a.source;
  if (!r.photo) throw std::bad_alloc();
  if (r.doClear && transparent) r.alphaPicture = a.source.get();
  r.src.resize(size_t(height));
  r.dst.resize(size_t(height));
  for (int y = 0; y < height; ++y) r.src[size_t(y)] = r.photo->row(y), r.dst[size_t(y)] = a.dest->row(y);
  r.a.report.checkpoint();
  if (!a.preview) a.report.showPartial(paintingSoFar(a.report, *a.dest, r.alphaPicture), 1);
  if (!r.doClear) {
    r.s.maxSize = (2 * r.s.maxSize) / 3;
    r.s.minSize = std::min(r.s.minSize, r.s.maxSize);
  }
  r.a.report.checkpoint();
  r.grad = buildGradientMap(r.photo, GradientChannel::Luma, 0.0f);
  if (r.grad.cells.empty()) throw std::bad_alloc();  // every picture gets at least one cell
  r.scratch.assign(size_t(kScratchSide) * kScratchSide, 0u);
  r.scr.resize(size_t(kScratchSide));
  for (int y = 0; y < kScratchSide; ++y) r.scr[size_t(y)] = r.scratch.data() + size_t(y) * kScratchSide;
  r.painted.resize(size_t(kScratchSide));
  r.alphas.resize(size_t(kScratchSide));
  r.tryAlphas.resize(size_t(kScratchSide) * kMaxTries);
  r.stampSet = sharedStamps(r.ctx.inputs.brushSheet);

  paintPasses(r);
  // Brushes far larger than the picture may find no place where a stamp passes its threshold, and the
  // first grid may start past the picture's edge: a cleared page stayed bare, which is no painting.
  // Over the kept picture no stamp leaves that picture, which is.
  if (r.laid == 0 && r.doClear && !r.stamps().empty()) throw engine::NothingToDo();
  if (r.alphaPicture) layPictureAlphaOn(*a.dest, *r.alphaPicture);
}

}  // namespace

void applyWatercolorSplashes(const engine::EffectRun& a) {
  const int width = a.source->width(), height = a.source->height();
  // Too small to paint: the document stays as it is, rather than becoming the bare canvas.
  if (width < 10 || height < 10) throw engine::NothingToDo();
  paintSplashes(a, width, height);
}

}  // namespace effects
