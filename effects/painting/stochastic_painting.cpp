// Stochastic painting: strokes at random pixels, sizes falling with the cube of the strokes left, each
// one a bristle mark from the stamp atlas tinted with the photo's colour there and turned along the
// local edge; a stroke is drawn only when a per-pixel prediction says it lowers the colour error.
#include "effects/painting/stochastic_painting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <smmintrin.h>

#include "effects/painting/brush_orientation.h"
#include "effects/painting/gradient_map.h"
#include "effects/painting/mip_levels.h"
#include "effects/painting/picture_alpha.h"
#include "effects/painting/run_random.h"
#include "effects/painting/stamp_compositing.h"
#include "effects/painting/turned_stamp.h"
#include "engine/asset_repository.h"
#include "engine/canvas_prep.h"
#include "gfx/canvas.h"
#include "gfx/filters.h"
#include "rtl/cpu_features.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/tick.h"

namespace effects {
namespace {
enum class Slider { MinBrushSize, MaxBrushSize, Iterations, Precision, Opacity };
}  // namespace

const engine::EffectDescriptor kStochasticPaintingEffect = {
    .number = 307,
    .name = "Stochastic Painting",
    .scriptId = "StochasticPainting",
    .listText = "Stochastic painting",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>({{Slider::MinBrushSize, {"min brush size", 10}},
                                             {Slider::MaxBrushSize, {"max brush size", 50}},
                                             {Slider::Iterations, engine::heldToSlider({"iterations", 20})},
                                             {Slider::Precision, engine::heldToSlider({"precision", 50})},
                                             {Slider::Opacity, engine::heldToSlider({"opacity", 90})}}),
    .options = {.eraseBackground = true, .brushSheet = engine::BrushSheet::SharedImpasto},
    .routine = applyStochasticPainting,
    .minArea = 400,  // one stroke per 400 pixels: a picture with fewer gets none
    .workingMemory = 17,
};

namespace stochastic_painting {

Settings::Settings(const engine::EffectRun& a, int width, int height) {
  const int iterations = a.slider(Slider::Iterations);
  minSize = std::clamp(2 * int64_t(a.slider(Slider::MinBrushSize)), int64_t(5), int64_t(250));
  maxSize = std::clamp(2 * int64_t(a.slider(Slider::MaxBrushSize)), int64_t(10), int64_t(250));
  if (minSize > maxSize) std::swap(minSize, maxSize);
  precision = std::max(a.slider(Slider::Precision), 1);
  strokeAlpha = int(std::clamp<int64_t>(rtl::roundHalfEven(a.slider(Slider::Opacity) * 2.55), 20, 255));
  strokeFactor = double(iterations) / 100.0 * 150.0 + 5.0;
  if (precision > 80) strokeFactor *= 0.75;
  totalStrokes = rtl::roundHalfEven(double((int64_t(width) * height) / 400) * strokeFactor);
  sampleStep = std::max(10 - precision / 10, 1);
  if (iterations > 60) sampleStep = std::max(sampleStep, 2);
  if (iterations > 85) sampleStep = std::max(sampleStep, 3);
  maxTries = precision / 10 + 1;
  if (iterations > 50) maxTries = std::min(maxTries, 5);
  if (iterations > 80) maxTries = std::min(maxTries, 2);
  progressStride = std::max<int64_t>(totalStrokes / 100, 100);
}

// A stroke's work: its test samples the box it reaches on a grid (every pixel for small strokes), for
// one try or more, and the stroke is laid when it helps; every stroke also costs a little on its own.
WorkShare::WorkShare(const Settings& s) : total_(s.totalStrokes), done_(size_t(kSegments) + 1, 0.0) {
  const auto work = [&](double t) {
    const double left = 1.0 - t;
    const double size = double(s.minSize) + double(s.maxSize - s.minSize) * left * left * left;
    const double step = size > 20 ? double(s.sampleStep) : 1.0;
    const double reach = size * 0.5 * 1.414;
    return 4.0 * reach * reach / (step * step) * std::min(s.maxTries, 2) + size * size * 1.5 + 300.0;
  };
  for (int k = 0; k < kSegments; ++k) done_[size_t(k) + 1] = done_[size_t(k)] + work((k + 0.5) / kSegments);
}

double WorkShare::percent(int64_t strokes) const {
  if (total_ <= 0 || done_.back() <= 0) return 100;
  const double at = double(std::clamp<int64_t>(strokes, 0, total_)) / double(total_) * kSegments;
  const int k = std::min(int(at), kSegments - 1);
  const double work = done_[size_t(k)] + (done_[size_t(k) + 1] - done_[size_t(k)]) * (at - k);
  return std::clamp(1.0 + work / done_.back() * 99.0, 1.0, 100.0);
}

}  // namespace stochastic_painting

namespace {

using stochastic_painting::Settings;

constexpr int kStampCount = 38;
constexpr int kStampSide = 250;
constexpr int kAtlasColumns = 5;
constexpr int kAlphaFloor = 10;  // a transparent picture's pixels below this take no stroke and no test

struct Stamp {
  std::vector<gfx::ImageRef> mips;  // the 250 x 250 mark and its halvings
  std::vector<AlphaPlane> planes;   // their alphas, for laying the strokes
  // The mark's alpha alone inside the tested box, row by row: the tests of all the marks then fit in a
  // core's own cache, where the whole pixels would need eight times the room.
  std::vector<uint8_t> testedAlpha;
  PaintedBox painted;  // where it has any paint
  PaintedBox tested;   // where its alpha is above the test's floor
  float angle = 0;     // principal axis
};

struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int width, height;
  // The photo as the strokes read it: when the run paints it in place its full colours (its alpha is
  // laid on the painting at the end, `alphaPicture`), when painting over a picture the photo as it is.
  gfx::ImageRef src;
  const gfx::Image* alphaPicture = nullptr;
  bool hasTransparency = false;
  bool avx2 = rtl::cpuHasAvx2();  // stroke tests eight samples at a time
  std::shared_ptr<const std::vector<Stamp>> stampSet;
  const Stamp* stamps = nullptr;  // kStampCount of them
  GradientMap grad;
  RunRandom rnd;

  Run(const engine::EffectRun& args, int w, int h) : a(args), ctx(*args.ctx), s(args, w, h), width(w), height(h) {}
  uint32_t source(int x, int y) const { return src->row(y)[x]; }
  uint32_t& canvas(int x, int y) const { return a.dest->row(y)[x]; }
  bool skipped(int x, int y) const { return hasTransparency && gfx::alphaOf(source(x, y)) < kAlphaFloor; }
};

// A preview starts white. A final run erasing the background starts white, with the picture's fully
// transparent areas left transparent (the mask comes from this run's own source, so a patch or a
// resized picture lines up); painting over starts from the captured canvas.
void prepareCanvas(Run& r) {
  gfx::Surface& dest = *r.a.dest;
  if (r.a.preview) {
    gfx::Canvas(dest).clear(0xFFFFFFFFu);
    return;
  }
  const engine::EffectInputs& in = r.ctx.inputs;
  if (!in.eraseBackground) {
    if (in.canvas) engine::prepareCanvas(r.a, false);
    return;
  }
  if (!r.hasTransparency) {
    gfx::Canvas(dest).clear(0xFFFFFFFFu);
    return;
  }
  for (int y = 0; y < r.height; ++y) {
    const uint32_t* s = r.src->row(y);
    uint32_t* d = dest.row(y);
    for (int x = 0; x < r.width; ++x) d[x] = gfx::alphaOf(s[x]) > 0 ? 0xFFFFFFFFu : 0u;
  }
}

// The atlas as white marks whose alpha is the darkness. Filtered once for all the cells: a filtered
// draw of one cell would recolour the whole atlas for each.
gfx::ImageRef markAtlas(const gfx::ImageRef& atlas) {
  return gfx::applyColorFilter(*atlas, gfx::ColorFilter::matrix({0,       0,       0,       0, 1,  //
                                                                 0,       0,       0,       0, 1,  //
                                                                 0,       0,       0,       0, 1,  //
                                                                 -0.299f, -0.587f, -0.114f, 0, 1}));
}

// Cell k of the marks' atlas (5 to a row, 250 pixels). Parts of the cell outside a smaller atlas stay
// transparent.
gfx::ImageRef cutStamp(const gfx::ImageRef& marks, int k) {
  auto surface = gfx::Surface::make(kStampSide, kStampSide);
  if (!surface) return nullptr;
  const int cx = (k % kAtlasColumns) * kStampSide, cy = (k / kAtlasColumns) * kStampSide;
  const int w = std::min(kStampSide, marks->width() - cx), h = std::min(kStampSide, marks->height() - cy);
  if (w > 0 && h > 0)
    gfx::Canvas(*surface).drawImageRect(marks, gfx::Rect::xywh(float(cx), float(cy), float(w), float(h)),
                                        gfx::Rect::xywh(0, 0, float(w), float(h)), gfx::Sampling::mitchell());
  return surface->snapshot();
}

// The stamps of the atlas, cut once per atlas picture and shared by the runs that follow (previews
// come one after another).
std::shared_ptr<const std::vector<Stamp>> cutStamps(const engine::EffectRun& a) {
  const gfx::ImageRef atlas = a.ctx->assets->neededImage("TemplateMatchingBrushes");
  if (!atlas || atlas->width() <= 0 || atlas->height() <= 0) return nullptr;
  static std::mutex mutex;
  static uint64_t cachedId = 0;
  static std::shared_ptr<const std::vector<Stamp>> cached;
  {
    std::lock_guard lock(mutex);
    if (cached && cachedId == atlas->uniqueId()) return cached;
  }
  const gfx::ImageRef marks = markAtlas(atlas);
  if (!marks) throw std::bad_alloc();
  // Each stamp is cut on its own: the first run of a session waits for all of them.
  auto stamps = std::make_shared<std::vector<Stamp>>(size_t(kStampCount));
  std::atomic<bool> missing{false};
  rtl::parallelFor(0, kStampCount, 1, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int k = lo; k < hi; ++k) {
      a.report.checkpoint();
      Stamp& st = (*stamps)[size_t(k)];
      gfx::ImageRef img = cutStamp(marks, k);
      if (!img) {
        missing = true;
        return;
      }
      st.angle = brushOrientation(img);
      st.mips = mipLevels(img);
      st.planes = alphaPlanes(st.mips);
      st.painted = paintedBoxOf(img, 0);
      st.tested = paintedBoxOf(img, 10);
      for (int y = st.tested.y0; y <= st.tested.y1; ++y)
        for (int x = st.tested.x0; x <= st.tested.x1; ++x)
          st.testedAlpha.push_back(uint8_t(gfx::alphaOf(img->row(y)[x])));
      // Room for the eight-wide test, which reads four bytes where it wants one.
      st.testedAlpha.insert(st.testedAlpha.end(), 3, 0);
    }
  });
  if (missing) throw std::bad_alloc();
  std::lock_guard lock(mutex);
  cachedId = atlas->uniqueId();
  cached = std::move(stamps);
  return cached;
}

// Asks for the cache lines of columns x0..x1 of a row ahead of use: strokes land at random places of a
// picture far larger than the cache, and rows of a stroke are read one after another.
void prefetchSpan(const uint32_t* row, int x0, int x1, bool forWriting) {
  const char* p = reinterpret_cast<const char*>(row + x0);
  const char* end = reinterpret_cast<const char*>(row + x1);
  for (; p < end + 64; p += 64) {
    if (forWriting) __builtin_prefetch(p, 1);
    else __builtin_prefetch(p, 0);
  }
}

// The rows the first score of a stroke samples, of the photo and the canvas.
void prefetchScoredRows(const Run& r, int x, int y, float size, int reach) {
  const int step = size > 20 ? r.s.sampleStep : 1;
  const int x0 = std::max(x - reach, 0), x1 = std::min(x + reach, r.width - 1);
  const int y0 = std::max(y - reach, 0), y1 = std::min(y + reach, r.height - 1);
  for (int py = y0 + (step - y0 % step) % step; py <= y1; py += step) {
    prefetchSpan(r.src->row(py), x0, x1, false);
    prefetchSpan(r.a.dest->row(py), x0, x1, false);
  }
}

// How much closer to the photo the stroke would bring the canvas, over the sampled rows rowFrom, rowFrom +
// step, ... below rowTo: the sum, over the test box's sampled pixels under the turned stamp, of the error
// before minus the predicted error after.
int64_t scoreRows(const Run& r, int x, int y, float size, int k, float angle, int reach, int rowFrom, int rowTo) {
  const Stamp& st = r.stamps[size_t(k)];
  const uint8_t* stamp = st.testedAlpha.data();
  const int tx0 = st.tested.x0, ty0 = st.tested.y0;
  const uint64_t testedWidth = uint64_t(st.tested.x1 - tx0 + 1), testedHeight = uint64_t(st.tested.y1 - ty0 + 1);
  const double scale = double(kStampSide) / double(size);
  const double c = std::cos(-double(angle)), s = std::sin(-double(angle));
  const int step = size > 20 ? r.s.sampleStep : 1;
  const int x0 = std::max(x - reach, 0), x1 = std::min(x + reach, r.width - 1);
  const uint32_t color = r.source(x, y);
  const int cR = gfx::redOf(color), cG = gfx::greenOf(color), cB = gfx::blueOf(color);
  const __m128d cV = _mm_set1_pd(c), sV = _mm_set1_pd(s), scaleV = _mm_set1_pd(scale), k125 = _mm_set1_pd(125.0);
  const __m128i tx0V = _mm_set1_epi32(tx0), ty0V = _mm_set1_epi32(ty0), minusOne = _mm_set1_epi32(-1);
  const __m128i widthV = _mm_set1_epi32(int(testedWidth)), heightV = _mm_set1_epi32(int(testedHeight));
  const __m128i ten = _mm_set1_epi32(10), alphaFloor = _mm_set1_epi32(kAlphaFloor);
  const __m128i strokeAlpha = _mm_set1_epi32(r.s.strokeAlpha);
  // The 16-bit forms: the stroke's colour as B, G, R and a spare lane for two pixels, the weights
  // that add a pixel's three channel gains and leave its alpha out, and a pixel's cover spread over
  // its four lanes.
  const __m128i tint = _mm_setr_epi16(short(cB), short(cG), short(cR), 0, short(cB), short(cG), short(cR), 0);
  const __m128i colorWeights = _mm_setr_epi16(1, 1, 1, 0, 1, 1, 1, 0);
  const __m128i k8081 = _mm_set1_epi32(0x8081), k8081x16 = _mm_set1_epi16(short(0x8081)), k255x16 = _mm_set1_epi16(255);
  const __m128i coverLo = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
  const __m128i coverHi = _mm_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
  // Pixels px, px + step, px + 2 step and px + 3 step of a row; with steps of 2 and 3 two loads and a
  // shuffle, reading no pixel past the last.
  const auto gather = [step](const uint32_t* row, int px) {
    const auto load = [&](int at) { return _mm_loadu_ps(reinterpret_cast<const float*>(row + at)); };
    switch (step) {
      case 1: return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + px));
      case 2: return _mm_castps_si128(_mm_shuffle_ps(load(px), load(px + 3), _MM_SHUFFLE(3, 1, 2, 0)));
      case 3: return _mm_castps_si128(_mm_shuffle_ps(load(px), load(px + 6), _MM_SHUFFLE(3, 0, 3, 0)));
      default:
        return _mm_setr_epi32(int(row[px]), int(row[px + step]), int(row[px + 2 * step]), int(row[px + 3 * step]));
    }
  };
  int64_t score = 0;
  // The eight-wide test's view of the stroke, and the rows it is handed at once.
  const stochastic_painting::detail::StrokeTest test{.photo = r.src->row(0),
                                                     .canvas = r.a.dest->row(0),
                                                     .photoStride = int64_t(r.src->rowBytes() / 4),
                                                     .canvasStride = int64_t(r.a.dest->rowBytes() / 4),
                                                     .stamp = stamp,
                                                     .c = c,
                                                     .s = s,
                                                     .scale = scale,
                                                     .x = x,
                                                     .y = y,
                                                     .step = step,
                                                     .tx0 = tx0,
                                                     .ty0 = ty0,
                                                     .width = int(testedWidth),
                                                     .height = int(testedHeight),
                                                     .alphaFloor = kAlphaFloor,
                                                     .strokeAlpha = r.s.strokeAlpha,
                                                     .red = cR,
                                                     .green = cG,
                                                     .blue = cB,
                                                     .transparency = r.hasTransparency};
  constexpr int kMaxTestedRows = 512;  // a stroke's test box is at most 2 x 177 + 1 rows high
  stochastic_painting::detail::TestedRow testedRows[kMaxTestedRows];
  int tested = 0;
  for (int py = rowFrom; py < rowTo; py += step) {
    const uint32_t* srow = r.src->row(py);
    const uint32_t* drow = r.a.dest->row(py);
    const double dy = py - y;
    // Only the columns whose stamp position can fall inside the tested box (a pixel of margin for
    // the rounding); the others would be skipped one by one.
    double d0 = x0 - x, d1 = x1 - x;
    if (!narrowToSlab(125.0 - dy * s * scale, c * scale, st.tested.x0 - 1, st.tested.x1 + 1, d0, d1) ||
        !narrowToSlab(125.0 + dy * c * scale, s * scale, st.tested.y0 - 1, st.tested.y1 + 1, d0, d1))
      continue;
    const int from = std::max(x0, x + int(std::floor(d0))), to = std::min(x1, x + int(std::ceil(d1)));
    // No branch waits on a pixel or the stamp: the reads of all the samples overlap, and the ones that
    // do not count add nothing. A full cover blends to the colour itself, so it needs no case of its own.
    const double rowU = dy * s, rowV = dy * c;
    const __m128d rowUV = _mm_set1_pd(rowU), rowVV = _mm_set1_pd(rowV);
    auto sample = [&](int px) {
      const double dx = px - x;
      const int64_t su = _mm_cvtsd_si64(_mm_set_sd((dx * c - rowU) * scale + 125.0));  // halves to even
      const int64_t sv = _mm_cvtsd_si64(_mm_set_sd((dx * s + rowV) * scale + 125.0));
      // Outside the tested box the alpha is at most the floor: such a sample does not count.
      const uint64_t u = uint64_t(su - tx0), v = uint64_t(sv - ty0);
      const bool onStamp = u < testedWidth && v < testedHeight;
      const int alpha = stamp[onStamp ? v * testedWidth + u : 0];
      const uint32_t sp = srow[px], cur = drow[px];
      const bool counts = onStamp & (alpha > 10) & !(r.hasTransparency & (gfx::alphaOf(sp) < kAlphaFloor));
      const int cover = alpha * r.s.strokeAlpha / 255;
      const int pR = (cR * cover + gfx::redOf(cur) * (255 - cover)) / 255;
      const int pG = (cG * cover + gfx::greenOf(cur) * (255 - cover)) / 255;
      const int pB = (cB * cover + gfx::blueOf(cur) * (255 - cover)) / 255;
      const int sR = gfx::redOf(sp), sG = gfx::greenOf(sp), sB = gfx::blueOf(sp);
      const int gain = (std::abs(sR - gfx::redOf(cur)) + std::abs(sG - gfx::greenOf(cur)) +
                        std::abs(sB - gfx::blueOf(cur))) -
                       (std::abs(sR - pR) + std::abs(sG - pG) + std::abs(sB - pB));
      return int64_t(gain & -int(counts));
    };
    int px = from + (step - from % step) % step;
    // With AVX2 the rows are gathered and tested together below, eight samples at a time.
    if (r.avx2) {
      if (px > to) continue;
      if (tested == kMaxTestedRows)
        score += stochastic_painting::detail::scoreRowsAvx2(test, testedRows, tested), tested = 0;
      testedRows[tested++] = {py, px, to};
      continue;
    }
    // Four samples at a time, each step the same as sample()'s: the stamp positions in doubles rounded
    // half to even; the colours in 16-bit lanes, two pixels to a register, where no product or sum
    // passes 255 x 255; the divisions by 255 as (n x 0x8081) >> 23, which is n / 255 for every n up
    // to 65535, taken from the high half of the 16-bit product.
    __m128i gains = _mm_setzero_si128();
    for (; px + 3 * step <= to; px += 4 * step) {
      const __m128d dx01 = _mm_setr_pd(px - x, px + step - x), dx23 = _mm_setr_pd(px + 2 * step - x, px + 3 * step - x);
      const auto rounded = [&](__m128d d, __m128d m, __m128d row, bool minus) {
        const __m128d t = minus ? _mm_sub_pd(_mm_mul_pd(d, m), row) : _mm_add_pd(_mm_mul_pd(d, m), row);
        return _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(t, scaleV), k125));
      };
      const __m128i su = _mm_unpacklo_epi64(rounded(dx01, cV, rowUV, true), rounded(dx23, cV, rowUV, true));
      const __m128i sv = _mm_unpacklo_epi64(rounded(dx01, sV, rowVV, false), rounded(dx23, sV, rowVV, false));
      const __m128i u = _mm_sub_epi32(su, tx0V), v = _mm_sub_epi32(sv, ty0V);
      const __m128i onStamp = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(u, minusOne), _mm_cmplt_epi32(u, widthV)),
                                            _mm_and_si128(_mm_cmpgt_epi32(v, minusOne), _mm_cmplt_epi32(v, heightV)));
      // On the stamp v x width fits 16 bits: the low halves' product is it, and other lanes are masked.
      const __m128i at = _mm_and_si128(_mm_add_epi32(_mm_madd_epi16(v, widthV), u), onStamp);
      const __m128i alpha = _mm_setr_epi32(stamp[_mm_cvtsi128_si32(at)], stamp[_mm_extract_epi32(at, 1)],
                                           stamp[_mm_extract_epi32(at, 2)], stamp[_mm_extract_epi32(at, 3)]);
      const __m128i sp = gather(srow, px), cur = gather(drow, px);
      __m128i counts = _mm_and_si128(onStamp, _mm_cmpgt_epi32(alpha, ten));
      if (r.hasTransparency) counts = _mm_andnot_si128(_mm_cmplt_epi32(_mm_srli_epi32(sp, 24), alphaFloor), counts);
      // alpha x strokeAlpha fits the low 16 bits of each lane; the high ones stay 0.
      const __m128i cover = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(alpha, strokeAlpha), k8081), 7);
      const auto half = [&](__m128i photo, __m128i canvas, __m128i coverMask, __m128i countMask) {
        const __m128i cov = _mm_shuffle_epi8(cover, coverMask), uncov = _mm_sub_epi16(k255x16, cov);
        const __m128i predicted = _mm_srli_epi16(
            _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(tint, cov), _mm_mullo_epi16(canvas, uncov)), k8081x16), 7);
        const __m128i change = _mm_sub_epi16(_mm_abs_epi16(_mm_sub_epi16(photo, canvas)),
                                             _mm_abs_epi16(_mm_sub_epi16(photo, predicted)));
        return _mm_and_si128(_mm_madd_epi16(change, colorWeights), countMask);
      };
      const __m128i zero = _mm_setzero_si128();
      gains = _mm_add_epi32(gains, half(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(cur, zero), coverLo,
                                        _mm_unpacklo_epi32(counts, counts)));
      gains = _mm_add_epi32(gains, half(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(cur, zero), coverHi,
                                        _mm_unpackhi_epi32(counts, counts)));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), gains);
    score += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    for (; px <= to; px += step) score += sample(px);
  }
  if (tested > 0) score += stochastic_painting::detail::scoreRowsAvx2(test, testedRows, tested);
  return score;
}

// The whole score of a stroke: scoreRows over the rows of its test box.
int64_t strokeScore(const Run& r, int x, int y, float size, int k, float angle, int reach) {
  const Stamp& st = r.stamps[size_t(k)];
  if (st.tested.x1 < st.tested.x0) return 0;  // no pixel of it counts
  const int step = size > 20 ? r.s.sampleStep : 1;
  const int y0 = std::max(y - reach, 0), y1 = std::min(y + reach, r.height - 1);
  return scoreRows(r, x, y, size, k, angle, reach, y0 + (step - y0 % step) % step, y1 + 1);
}

// tintedPixel and stampOver over n canvas pixels for the stamp's alphas, four pixels at a time in the
// same steps: a pixel the stamp does not reach (alpha 0, so a transparent tint) comes out as it was.
void tintRowOver(uint32_t* row, const float* alphas, int n, uint32_t tint, float opacity) {
  const __m128 channels = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(tint))));
  const __m128 pointFive = _mm_set1_ps(0.5f), toFraction = _mm_set1_ps(1.0f / 255.0f);
  const __m128 strength = _mm_set1_ps(opacity);
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
  const __m128i alphaLo = _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const auto over = [&](__m128i s, __m128i d) {  // 16-bit lanes, two pixels
    const __m128i x = _mm_mullo_epi16(d, _mm_sub_epi16(k255, _mm_shuffle_epi8(s, alphaLo)));
    return _mm_add_epi16(s, _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 7)), 8));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 f = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(alphas + i), strength), toFraction);
    if (_mm_movemask_ps(_mm_cmpgt_ps(f, _mm_setzero_ps())) == 0) continue;
    __m128i px[4];
    __m128 next = f;
    for (int l = 0; l < 4; ++l) {
      const __m128 fl = _mm_shuffle_ps(next, next, _MM_SHUFFLE(0, 0, 0, 0));
      px[l] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(channels, fl), pointFive));
      next = _mm_shuffle_ps(next, next, _MM_SHUFFLE(0, 3, 2, 1));
    }
    const __m128i s01 = _mm_packs_epi32(px[0], px[1]), s23 = _mm_packs_epi32(px[2], px[3]);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i lo = over(s01, _mm_unpacklo_epi8(d, zero)), hi = over(s23, _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    if (alphas[i] <= 0) continue;
    const uint32_t p = tintedPixel(tint, alphas[i], opacity);
    if (gfx::alphaOf(p)) row[i] = stampOver(p, row[i]);
  }
}

// A stroke that passed its test: the stamp tinted with the photo's colour, turned about (x, y), and
// the box of canvas it can reach.
struct LaidStroke {
  TurnedStamp stamp;
  uint32_t tint;
  int x, y, x0, y0, x1, y1;
};

// The stroke to lay for a test passed at (x, y); none when it would leave the canvas as it is.
std::optional<LaidStroke> strokeAt(const Run& r, int x, int y, float size, int k, float angle) {
  const uint32_t tint = r.source(x, y);
  if (gfx::alphaOf(tint) == 0) return std::nullopt;  // every tinted pixel would be transparent
  const Stamp& stamp = r.stamps[size_t(k)];
  const TurnedStamp st(stamp.mips, stamp.planes, stamp.painted, angle, size);
  const int reach = st.reach();
  const int x0 = std::max(x - reach, 0), x1 = std::min(x + reach, r.width - 1);
  const int y0 = std::max(y - reach, 0), y1 = std::min(y + reach, r.height - 1);
  return LaidStroke{st, tint, x, y, x0, y0, x1, y1};
}

// Lays rows rowFrom..rowTo of the stroke over the canvas at the stroke's opacity.
void layRows(const Run& r, const LaidStroke& ls, int rowFrom, int rowTo, std::vector<float>& alphas) {
  const TurnedStamp& st = ls.stamp;
  const int x = ls.x, y = ls.y, x0 = ls.x0, x1 = ls.x1;
  const int y0 = std::max(ls.y0, rowFrom), y1 = std::min(ls.y1, rowTo);
  const float opacity = float(r.s.strokeAlpha) / 255.0f;
  constexpr int kRowsAhead = 4;
  for (int py = y0; py <= std::min(y0 + kRowsAhead - 1, y1); ++py) prefetchSpan(r.a.dest->row(py), x0, x1, true);
  for (int py = y0; py <= y1; ++py) {
    if (py + kRowsAhead <= y1) prefetchSpan(r.a.dest->row(py + kRowsAhead), x0, x1, true);
    uint32_t* row = r.a.dest->row(py);
    double d0 = x0 - x + 0.5, d1 = x1 - x + 0.5;
    if (!st.span(float(py - y) + 0.5f, d0, d1)) continue;
    const int from = std::max(x0, x + int(std::floor(d0 - 0.5))), to = std::min(x1, x + int(std::ceil(d1 - 0.5)));
    if (from > to) continue;
    const int n = to - from + 1;
    if (alphas.size() < size_t(n)) alphas.resize(size_t(n));
    st.alphaRow(from - x, float(py - y) + 0.5f, n, alphas.data());
    tintRowOver(row + from, alphas.data(), n, ls.tint, opacity);
  }
}

void paintStrokes(Run& r) {
  const Settings& s = r.s;
  uint32_t timer = rtl::tickCount();
  const double twoPi = 2 * M_PI;
  // Each stroke that passed is laid at once, on this thread: laying is a small part of a run, and
  // handing strokes to a thread of their own cost far more in waiting for it (most of a preview's time
  // on busy cores) than it saved.
  std::vector<float> alphas;
  const stochastic_painting::WorkShare share(s);
  for (int64_t i = 0; i < s.totalStrokes; ++i) {
    // Often enough that a cancel ends the run at once while the strokes are large.
    if (i % 64 == 0) r.a.report.step(share.percent(i));
    const double left = 1.0 - double(i) / double(s.totalStrokes);
    const float size = float(s.minSize + (s.maxSize - s.minSize) * left * left * left);
    const int x = r.rnd.below(r.width);
    const int y = r.rnd.below(r.height);
    if (r.skipped(x, y)) continue;
    const GradientCell& cell = r.grad.at(x, y, r.width, r.height);
    const float base = cell.magnitude > 15 ? cell.angle : float(r.rnd.unit() * twoPi);
    int k = r.rnd.below(kStampCount);
    float angle = base - r.stamps[size_t(k)].angle + float((r.rnd.unit() - 0.5) * 0.2);
    const int reach = int(std::ceil(size * 0.5f * 1.414f));
    int64_t score = 0;
    prefetchScoredRows(r, x, y, size, reach);
    for (int t = 1; t <= s.maxTries; ++t) {
      if (t > 1) {
        k = r.rnd.below(kStampCount);
        angle = base - r.stamps[size_t(k)].angle + float((r.rnd.unit() - 0.5) * 0.3);
      }
      score = strokeScore(r, x, y, size, k, angle, reach);
      if (score > 0) break;
    }
    if (score > 0) {
      if (const auto laid = strokeAt(r, x, y, size, k, angle)) layRows(r, *laid, laid->y0, laid->y1, alphas);
    }

    if (i % s.progressStride != 0) continue;
    const uint32_t now = rtl::tickCount();
    const double percent = share.percent(i);
    if (!r.a.preview && now - timer > 200) {
      timer = now;
      if (r.a.report.partialDue())
        r.a.report.showPartial(paintingSoFar(r.a.report, *r.a.dest, r.alphaPicture), percent);
      else r.a.report.progress(percent);
    } else if (r.a.preview && now - timer > 100) {
      timer = now;
      r.a.report.showPartial(*r.a.dest, percent);
    }
  }
}

}  // namespace

void applyStochasticPainting(const engine::EffectRun& a) {
  const int width = a.source->width(), height = a.source->height();
  Run r(a, width, height);
  r.a.report.checkpoint();
  r.hasTransparency = a.source->hasTransparency();
  const bool inPlace = a.preview || r.ctx.inputs.eraseBackground;
  r.src = inPlace ? opaqueColors(a.source) : a.source;
  if (!r.src) throw std::bad_alloc();
  // The erase option's canvas follows the picture's shape; the picture's alpha then lies on the
  // painting (a preview's paper is white all over).
  if (inPlace && !a.preview && r.hasTransparency) r.alphaPicture = a.source.get();

  prepareCanvas(r);
  r.a.report.checkpoint();
  r.grad = buildGradientMap(r.src, GradientChannel::Red, float(M_PI / 2));
  if (r.grad.cells.empty()) throw std::bad_alloc();  // every picture gets at least one cell
  r.a.report.step(1);
  r.stampSet = cutStamps(r.a);
  if (!r.stampSet) return;  // without the atlas the prepared canvas is the result
  r.stamps = r.stampSet->data();

  paintStrokes(r);
  if (r.alphaPicture) layPictureAlphaOn(*a.dest, *r.alphaPicture);
}

}  // namespace effects
