// Smooth painting by template matching. For every pixel, among seven orientations of one brush mark,
// the one whose footprint covers the most even patch of colour wins; around each point of a grid the
// best-matching pixel becomes a stroke tinted with its patch's mean colour, and the strokes are painted
// from the worst match to the best, the worst 5 % left out. Four such passes make an iteration: pale
// gaps are filled before the second, and bright specks removed at the end. Later iterations match the
// previous result. Each iteration starts from a white silhouette of the picture it matches.
#include "effects/painting/smooth_painting.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include <smmintrin.h>

#include "effects/painting/picture_alpha.h"
#include "engine/asset_repository.h"
#include "gfx/canvas.h"
#include "gfx/pixel_table.h"
#include "rtl/cpu_features.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/parallel_sort.h"
#include "rtl/random.h"
#include "rtl/tick.h"

namespace effects {
namespace {
enum class Slider { MaxBrushSize, Iterations };
}  // namespace

const engine::EffectDescriptor kSmoothPaintingEffect = {
    .number = 306,
    .name = "Smooth painting",
    .scriptId = "SmoothPainting",
    .listText = "Smooth painting",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>(
        {{Slider::MaxBrushSize, {"max brush size", 35}}, {Slider::Iterations, {"iterations", 0}}}),
    .routine = applySmoothPainting,
    .workingMemory = 21,
};

namespace smooth_painting {

Settings::Settings(const engine::EffectRun& a) {
  stampSize = std::clamp(a.slider(Slider::MaxBrushSize) / 2, 8, 50);
  halfSize = stampSize / 2;
  gridStep = std::max(stampSize / 10, 1);
  iterations = std::clamp(a.slider(Slider::Iterations) / 20, 1, 5);
}

int candidateOrientations(int contrast, int edge, int out[7]) {
  int n = 0;
  if (contrast >= 31 && edge >= 0) {
    // Around the edge's own orientation, wrapping at both ends.
    for (int k = -2; k <= 2; ++k) out[n++] = ((edge + k) % 7 + 7) % 7;
  } else if (contrast >= 16) {
    for (int k = 0; k < 7; k += 2) out[n++] = k;
  } else {
    for (int k = 0; k < 7; ++k) out[n++] = k;
  }
  return n;
}

size_t keptStrokes(size_t n) { return size_t(rtl::roundHalfEven(double(n) * double(0.95f))); }

void removeBrightSpecks(uint32_t* px, size_t stride, int w, int h, const std::function<void()>& betweenRows) {
  auto lum = [](uint32_t p) { return (gfx::redOf(p) + gfx::greenOf(p) + gfx::blueOf(p)) / 3; };
  if (w < 3 || h < 3) return;
  // The lightness of the rows around the one swept, worked out once and again where a speck is
  // filled: the sweep then only compares bytes, and sums colours where a pixel turns out a speck.
  std::vector<uint8_t> light(3 * size_t(w));
  auto lightRow = [&](int y) { return light.data() + size_t(y % 3) * size_t(w); };
  auto measure = [&](int y) {
    const uint32_t* row = px + size_t(y) * stride;
    uint8_t* out = lightRow(y);
    for (int x = 0; x < w; ++x) out[x] = uint8_t(lum(row[x]));
  };
  measure(0);
  measure(1);
  for (int y = 1; y < h - 1; ++y) {
    if (betweenRows && y % 64 == 0) betweenRows();
    measure(y + 1);
    const uint8_t* lights[3] = {lightRow(y - 1), lightRow(y), lightRow(y + 1)};
    uint8_t* here = lightRow(y);
    uint32_t* row = px + size_t(y) * stride;
    for (int x = 1; x < w - 1; ++x) {
      uint32_t& p = row[x];
      if (gfx::alphaOf(p) < 10) continue;
      const int l = here[x];
      if (l <= 30) continue;  // no neighbour can be more than 30 darker
      int brighter = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          if (gfx::alphaOf(row[int64_t(dy) * int64_t(stride) + dx + x]) >= 10 && l - lights[dy + 1][x + dx] > 30)
            ++brighter;
        }
      if (brighter < 6) continue;
      int n = 0, sumR = 0, sumG = 0, sumB = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          const uint32_t q = row[int64_t(dy) * int64_t(stride) + dx + x];
          if (gfx::alphaOf(q) < 10) continue;
          sumR += gfx::redOf(q), sumG += gfx::greenOf(q), sumB += gfx::blueOf(q), ++n;
        }
      p = gfx::argb(255, unsigned(sumR / n), unsigned(sumG / n), unsigned(sumB / n));
      here[x] = uint8_t(lum(p));
    }
  }
}

void removeBrightSpecks(std::vector<uint32_t>& px, int w, int h) { removeBrightSpecks(px.data(), size_t(w), w, h); }

}  // namespace smooth_painting

namespace {

using smooth_painting::Settings;

constexpr int kOrientations = 7;
constexpr int32_t kNoScore = 999999999;
constexpr int kAtlasCell = 250;

using smooth_painting::FootprintSpan;

// Small, as the strokes of a pass are sorted by score and copied into stripe order: corners fit 16
// bits as pictures are at most 32767 pixels wide and high.
struct Stroke {
  int32_t score;
  int16_t x, y;   // top-left corner of the stamp
  uint32_t tint;  // opaque colour in the low three bytes, the brush in the top one
  int brush() const { return int(tint >> 24); }
};

// Passes 2 to 4 of an iteration match the same picture with the same stamps and differ only in their
// draws: they are matched in one sweep.
constexpr int kSweptPasses = 3;

struct MatchTable {
  std::unique_ptr<int32_t[]> score;
  std::unique_ptr<uint8_t[]> angle;
  std::unique_ptr<uint32_t[]> mean;
};

struct Run {
  Run(const engine::EffectRun& args) : a(args), ctx(*args.ctx), s(args) {}
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int w = 0, h = 0;
  gfx::ImageRef atlas;
  gfx::ImageRef cur;  // the picture being matched
  // The painting is made from the picture's full colours and gets the picture's alpha at the end.
  const gfx::Image* alphaPicture = nullptr;
  const uint32_t* pixels = nullptr;
  int64_t stride = 0;                 // in pixels
  std::vector<gfx::ImageRef> stamps;  // stampSize x stampSize, white with the mark's alpha
  // The footprint: its pixels of alpha above 9 as runs within rows, in row order.
  std::vector<FootprintSpan> spans[kOrientations];
  // For pixels whose footprint leaves the picture, by footprint pixel in span order: the alpha twice
  // in a 32-bit lane, and running sums of what a pixel outside the picture adds to the error, so that
  // a span's part outside costs one difference.
  std::vector<int32_t> entryAlpha[kOrientations];
  std::vector<int32_t> outsideCost[kOrientations];
  // Per span, where its running sums start and end from a pixel's own in the row sums below: the
  // inner pixels' colour sums then read them without working out rows and columns.
  std::vector<std::pair<int64_t, int64_t>> sumOffsets[kOrientations];
  // The footprint's alphas span by span, each twice in a 32-bit lane, for the four-pixel error sums:
  // a span of n >= 4 pixels in groups of four, a last part group covering its last four pixels with
  // the ones already counted at 0; a shorter span as a group of four with the pixels past it at 0.
  std::vector<int32_t> spanAlpha[kOrientations];
  // The furthest column, from the centre, that reading the short spans four pixels wide reaches.
  int shortReach[kOrientations] = {};
  bool opaque = false;            // the matched picture has no transparency: its clear sums are all 0
  bool avx2 = rtl::cpuHasAvx2();  // footprint errors eight pixels at a time
  // Per row of the matched picture, running sums of red, green and blue packed 21 bits apart: a
  // footprint's colour sum is a handful of differences instead of a pass over all its pixels.
  // Left unfilled when made: the workers fill them, each its own rows, first touch included.
  std::unique_ptr<uint64_t[]> rowSums;
  std::unique_ptr<uint32_t[]> rowClear;  // running sums of 255 - alpha along each row
  // Per stamp and row, the columns [first, last) with any alpha.
  std::vector<std::pair<int, int>> stampRows[kOrientations];
  // The match tables of the passes matched in one sweep (the first pass alone, the last three
  // together), and the current pass's, one entry per pixel: best orientation, remaining deviation,
  // mean colour. Left unfilled when made: the matching sets every entry, on the workers.
  MatchTable tables[kSweptPasses];
  int32_t* score = nullptr;
  uint8_t* angle = nullptr;
  uint32_t* mean = nullptr;  // opaque mean colour, or 0 for a transparent pixel
  gfx::PixelTable<uint8_t> contrast;
  // The pass's strokes, and a batch of them in stripe order: kept from pass to pass, so that their
  // memory is not handed out afresh each time.
  std::vector<Stroke> strokes, strokeOrder;
  // Progress in units of work: the matching takes most of a run, more the larger the stamps, and
  // each other step a little (matchUnits and the k...Units constants below).
  double total = 0, done = 0, matchUnits = 0;
  std::mutex reporting;  // one worker at a time reports from inside a step, so values never go back
  uint32_t lastUpdate = 0;
  uint32_t runSeed = 0;
  int iteration = 0, passNo = 0;
};

// A pass's matching is worth matchUnits (the second, which matches three passes at once, half as much
// again); the other steps are worth these.
constexpr double kContrastUnits = 2, kSelectUnits = 2, kSortUnits = 1, kPaintUnits = 3, kMarkUnits = 1, kFillUnits = 2,
                 kSpeckUnits = 2, kSetupUnits = 2;
// The first iteration's setup also copies the picture and first touches the tables: a second on a
// large photo.
constexpr double kFirstSetupUnits = 14;

double sweptMatchUnits(const Run& r) { return r.matchUnits * 1.5; }

double iterationUnits(const Run& r) {
  return 4 * (kContrastUnits + kSelectUnits + kSortUnits + kPaintUnits) + kMarkUnits + kFillUnits + kSpeckUnits +
         kSetupUnits + r.matchUnits + sweptMatchUnits(r);
}

void reportProgress(Run& r, int value) { r.a.report.step(*r.a.dest, std::clamp(value, 0, 100)); }

// Whole per cents reached, never rounded up: a step's progress from inside goes on from there.
int percentOf(const Run& r, double units) { return int(units / r.total * 100 + 1e-6); }

void reportDone(Run& r) { reportProgress(r, percentOf(r, r.done)); }

// A final run's progress from inside a long step worth `units` of the total, `share()` of it done; any
// worker may call it, and it leaves by RunCancelled once the run is over (a stale preview's too).
template <class Share>
void reportWithinStep(Run& r, double units, Share&& share) {
  std::unique_lock lock(r.reporting, std::try_to_lock);
  if (lock.owns_lock()) r.a.report.step(percentOf(r, r.done + units * share()));
  else r.a.report.checkpoint();
}

// The main view shows the canvas so far: when forced, or once a second.
void updateDisplay(Run& r, bool force) {
  if (r.a.preview) return;
  if (!force && rtl::ticksSince(r.lastUpdate) > 1000) force = true;
  if (!force) return;
  r.lastUpdate = rtl::tickCount();
  r.a.report.showPartial(paintingSoFar(r.a.report, *r.a.dest, r.alphaPicture), -1);
}

// The atlas cell of row 5 (first pass) or 7 (second), dark marks turned into white with their darkness
// as alpha, at seven orientations 180/7 degrees apart, the first turned by 90 degrees.
void prepareStamps(Run& r, int pass) {
  const int row = pass == 1 ? 5 : 7;
  auto cell = gfx::Surface::make(kAtlasCell, kAtlasCell);
  if (!cell) throw std::bad_alloc();
  gfx::Canvas(*cell).clear(0xFFFFFFFFu);  // paper where the atlas is too small
  r.atlas->readPixels(cell->data(), cell->rowBytes(), gfx::PixelLayout::BGRA_Premul, kAtlasCell, kAtlasCell * row,
                      kAtlasCell, kAtlasCell);
  const gfx::ImageRef mark = cell->snapshot();
  if (!mark) throw std::bad_alloc();
  gfx::Paint paint;
  paint.antiAlias = true;
  paint.colorFilter = gfx::ColorFilter::matrix(
      {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.299f, -0.587f, -0.114f, 0, 1});
  const int side = r.s.stampSize;
  r.stamps.clear();
  for (int i = 0; i < kOrientations; ++i) {
    auto st = gfx::Surface::make(side, side);
    if (!st) throw std::bad_alloc();
    {
      gfx::Canvas c(*st);
      c.translate(side / 2.0f, side / 2.0f);
      c.rotateDeg(float(i) * (180.0f / 7.0f) + 90.0f);
      c.translate(-side / 2.0f, -side / 2.0f);
      c.drawImageRect(mark, gfx::Rect{0, 0, float(kAtlasCell), float(kAtlasCell)},
                      gfx::Rect{0, 0, float(side), float(side)}, gfx::Sampling::mitchell(), &paint);
    }
    r.stamps.push_back(st->snapshot());
    if (!r.stamps.back()) throw std::bad_alloc();
  }
}

void buildFootprints(Run& r) {
  const int side = r.s.stampSize, half = r.s.halfSize;
  for (int i = 0; i < kOrientations; ++i) {
    auto& fp = r.entryAlpha[i];
    auto& outside = r.outsideCost[i];
    auto& spans = r.spans[i];
    auto& rows = r.stampRows[i];
    auto& alphas = r.spanAlpha[i];
    fp.clear();
    outside.assign(1, 0);
    spans.clear();
    alphas.clear();
    r.shortReach[i] = -side;
    rows.assign(size_t(side), {0, 0});
    if (size_t(i) >= r.stamps.size()) continue;
    for (int k = 0; k < side; ++k) {
      const uint32_t* row = r.stamps[size_t(i)]->row(k);
      int first = side, last = 0;
      for (int l = 0; l < side; ++l) {
        const uint32_t a = gfx::alphaOf(row[l]);
        if (a) first = std::min(first, l), last = l + 1;
        if (a <= 9) continue;
        fp.push_back(int32_t(a) * 0x10001);
        outside.push_back(outside.back() + int32_t((a * 255) >> 5));
        if (!spans.empty() && spans.back().dY == k - half && spans.back().x1 == l - half - 1) ++spans.back().x1;
        else spans.push_back({int16_t(k - half), int16_t(l - half), int16_t(l - half)});
      }
      rows[size_t(k)] = first < last ? std::pair{first, last} : std::pair{0, 0};
    }
    auto& offsets = r.sumOffsets[i];
    offsets.clear();
    const int64_t rowLength = int64_t(r.w) + 1;
    for (const FootprintSpan& sp : spans) offsets.push_back({sp.dY * rowLength + sp.x0, sp.dY * rowLength + sp.x1 + 1});
    size_t e = 0;
    for (const FootprintSpan& sp : spans) {
      const int n = sp.x1 - sp.x0 + 1;
      const auto lane = [&](int k) { return fp[e + size_t(k)]; };
      if (n < 4) {
        for (int k = 0; k < 4; ++k) alphas.push_back(k < n ? lane(k) : 0);
        r.shortReach[i] = std::max(r.shortReach[i], sp.x0 + 3);
      } else {
        for (int k = 0; k < n / 4 * 4; ++k) alphas.push_back(lane(k));
        if (n % 4)
          for (int k = n - 4; k < n; ++k) alphas.push_back(k >= n / 4 * 4 ? lane(k) : 0);
      }
      e += size_t(n);
    }
  }
}

constexpr int kSumShift = 21;  // a footprint of at most 50 x 50 pixels sums to below 2^20 per channel

void buildRowSums(Run& r) {
  const size_t rowLength = size_t(r.w) + 1;
  if (!r.rowSums) r.rowSums = std::make_unique_for_overwrite<uint64_t[]>(rowLength * size_t(r.h));
  if (!r.rowClear) r.rowClear = std::make_unique_for_overwrite<uint32_t[]>(rowLength * size_t(r.h));
  // The first sums fill about 150 MB of fresh memory at 12 MP, which takes a good part of a second:
  // once the run is over the remaining rows are skipped, and the run leaves below.
  rtl::parallelFor(0, r.h, 16, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    if (r.a.report.cancelled()) return;
    for (int y = lo; y < hi; ++y) {
      const uint32_t* p = r.pixels + y * r.stride;
      uint64_t* out = r.rowSums.get() + size_t(y) * rowLength;
      // The packing is linear, so differences of these sums are right even where a running sum
      // spills into the next field or wraps: what is unpacked is a footprint's sum, below 2^21.
      uint32_t* clear = r.rowClear.get() + size_t(y) * rowLength;
      uint64_t acc = 0;
      uint32_t accClear = 0;
      out[0] = 0;
      clear[0] = 0;
      for (int x = 0; x < r.w; ++x) {
        const uint64_t q = p[x];
        acc += uint64_t(gfx::redOf(q)) << (2 * kSumShift) | uint64_t(gfx::greenOf(q)) << kSumShift | gfx::blueOf(q);
        accClear += 255 - uint32_t(gfx::alphaOf(q));
        out[x + 1] = acc;
        clear[x + 1] = accClear;
      }
    }
  });
  r.a.report.checkpoint();
  r.opaque = true;
  for (int y = 0; y < r.h && r.opaque; ++y) r.opaque = r.rowClear[size_t(y) * rowLength + size_t(r.w)] == 0;
}

// Local contrast: how far each pixel's colour is from the mean of its eight neighbours.
// The border and nearly clear pixels have none. Every entry is written by the workers, so the table
// needs no clearing first; once the run is over the remaining rows are skipped and the run leaves.
void buildContrastMap(Run& r) {
  const size_t pixels = size_t(r.w) * size_t(r.h);
  if (r.contrast.size() != pixels && !r.contrast.allocate(pixels)) throw std::bad_alloc();
  rtl::parallelFor(0, r.h, 16, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    if (r.a.report.cancelled()) return;
    for (int y = lo; y < hi; ++y) {
      const uint32_t* p = r.pixels + y * r.stride;
      uint8_t* out = r.contrast.data() + size_t(y) * size_t(r.w);
      if (y == 0 || y == r.h - 1 || r.w < 3) {
        std::fill(out, out + r.w, uint8_t(0));
        continue;
      }
      out[0] = out[r.w - 1] = 0;
      for (int x = 1; x < r.w - 1; ++x) {
        if (gfx::alphaOf(p[x]) <= 9) {
          out[x] = 0;
          continue;
        }
        int sum = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
          int n = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (dx || dy) n += int((p[x + dy * r.stride + dx] >> sh) & 0xFF);
          sum += std::abs(int((p[x] >> sh) & 0xFF) - (n >> 3));
        }
        out[x] = uint8_t(std::min(sum / 3, 255));
      }
    }
  });
  r.a.report.checkpoint();
}

inline int sum3(uint32_t p) { return gfx::redOf(p) + gfx::greenOf(p) + gfx::blueOf(p); }

// The edge orientation at (x, y) in sevenths of a half turn, or -1 where the picture is flat.
int edgeOrientation(const Run& r, const uint32_t* p, int x, int y) {
  if (x <= 0 || x >= r.w - 1 || y <= 0 || y >= r.h - 1) return -1;
  const int gx = sum3(p[x + 1]) - sum3(p[x - 1]);
  const int gy = sum3(p[x + r.stride]) - sum3(p[x - r.stride]);
  if (std::abs(gx) <= 5 && std::abs(gy) <= 5) return -1;
  const float twoPi = float(2 * M_PI);
  float theta = std::atan2(float(gy), float(gx)) + float(M_PI / 2);
  if (theta < 0) theta += twoPi;
  if (theta >= twoPi) theta -= twoPi;
  return int(rtl::roundHalfEven(double(theta * 7.0f / float(M_PI)))) % 7;
}

// Each row draws from its own generator, seeded from the run, the iteration, the pass and the row.
uint32_t rowSeed(const Run& r, int passNo, int y) {
  uint64_t z = (uint64_t(r.runSeed) << 32) ^ (uint64_t(uint32_t(r.iteration * 8 + passNo)) << 24) ^ uint64_t(y);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t(z ^ (z >> 31));
}

// The opaque colour of a stroke from its footprint's sums of premultiplied bytes: where the footprint
// holds transparency the mean is taken back to full strength, so that half-transparent parts and the
// edges of transparent ones are not painted darker than they are.
uint32_t strokeColor(int64_t sR, int64_t sG, int64_t sB, int64_t sClear, int64_t n) {
  const int64_t alphaSum = 255 * n - sClear;
  auto ch = [&](int64_t v) {
    if (sClear == 0) return uint32_t(v / n);
    return alphaSum > 0 ? uint32_t(std::min<int64_t>(255, (v * 255 + alphaSum / 2) / alphaSum)) : 0u;
  };
  return gfx::argb(255, ch(sR), ch(sG), ch(sB));
}

// The error sums' steps, shared by the whole and the clipped footprint: four pixels' colour distances
// to `mean` each times its alpha lane (the alpha twice in 32 bits), shifted down as the sums keep them;
// the lanes' total; and one pixel's the same way.
__m128i weightedDistances(const uint32_t* at, const int32_t* weights, __m128i mean) {
  const __m128i colorBytes = _mm_set1_epi32(0x00010101);  // weights B, G, R and not A
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i diff = _mm_or_si128(_mm_subs_epu8(v, mean), _mm_subs_epu8(mean, v));
  // 16-bit B + G and R per pixel, then each times the alpha and added: the pixel's weighted sum.
  const __m128i pairs = _mm_maddubs_epi16(diff, colorBytes);
  const __m128i weighted = _mm_madd_epi16(pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
  return _mm_srli_epi32(weighted, 5);
}

int64_t laneTotal(__m128i v) {
  __m128i t = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
  return int64_t(_mm_cvtsi128_si32(t));
}

int64_t weightedDistance(uint32_t c, uint32_t mean, int32_t weight) {
  return ((std::abs(gfx::redOf(c) - int(gfx::redOf(mean))) + std::abs(gfx::greenOf(c) - int(gfx::greenOf(mean))) +
           std::abs(gfx::blueOf(c) - int(gfx::blueOf(mean)))) *
          (weight & 0xFFFF)) >>
         5;
}

// Sum over the footprint around p of (|dR| + |dG| + |dB|) * alpha / 32 (each term rounded down) from
// the opaque colour `mean`, four pixels at a time; once above `best` it stops early, with some sum
// above `best`. A short span is read four pixels wide, the pixels past it weighted 0, where
// `shortRoom` says the picture's row goes on that far.
int64_t footprintError(const std::vector<FootprintSpan>& spans, const int32_t* alphas, const uint32_t* p,
                       int64_t stride, uint32_t mean, int64_t best, bool shortRoom, bool avx2) {
  if (avx2)
    return smooth_painting::detail::footprintErrorAvx2(spans.data(), spans.size(), alphas, p, stride, mean, best,
                                                       shortRoom);
  const __m128i m = _mm_set1_epi32(int(mean));
  __m128i acc = _mm_setzero_si128();
  const auto add = [&](const uint32_t* at, const int32_t* weights) {
    acc = _mm_add_epi32(acc, weightedDistances(at, weights, m));
  };
  const auto total = [&] { return laneTotal(acc); };
  int64_t extra = 0;  // short spans summed one pixel at a time
  size_t i = 0;
  for (const FootprintSpan& sp : spans) {
    const uint32_t* q = p + sp.dY * stride + sp.x0;
    const int n = sp.x1 - sp.x0 + 1;
    if (n >= 4) {
      const int whole = n / 4 * 4;
      for (int k = 0; k < whole; k += 4) add(q + k, alphas + k);
      alphas += whole;
      if (whole < n) add(q + n - 4, alphas), alphas += 4;
    } else if (shortRoom) {
      add(q, alphas), alphas += 4;
    } else {
      for (int k = 0; k < n; ++k) extra += weightedDistance(q[k], mean, alphas[k]);
      alphas += 4;
    }
    // The sums only grow: looked at every few spans, the first one above `best` is still found.
    if ((++i & 3) == 0 && total() + extra > best) return total() + extra;
  }
  return total() + extra;
}

// footprintError for a pixel whose footprint leaves the picture: a footprint pixel outside counts as
// the largest distance, 255, at its alpha. Stopped early, span by span, with some sum above `best`.
int64_t clippedFootprintError(const Run& r, int orientation, const uint32_t* p, int x, int y, uint32_t mean,
                              int64_t best) {
  const int32_t* alphas = r.entryAlpha[orientation].data();
  const int32_t* outside = r.outsideCost[orientation].data();
  const __m128i m = _mm_set1_epi32(int(mean));
  __m128i acc = _mm_setzero_si128();
  int64_t err = 0;
  size_t e = 0;  // the span's first footprint pixel
  for (const FootprintSpan& sp : r.spans[orientation]) {
    const size_t count = size_t(sp.x1 - sp.x0 + 1);
    const int qy = y + sp.dY;
    if (qy < 0 || qy >= r.h) {
      err += outside[e + count] - outside[e];
    } else {
      const size_t k0 = size_t(std::clamp(-(x + sp.x0), 0, int(count)));
      const size_t k1 = size_t(std::clamp(r.w - (x + sp.x0), int(k0), int(count)));
      err += outside[e + k0] - outside[e] + outside[e + count] - outside[e + k1];
      const uint32_t* q = p + int64_t(sp.dY) * r.stride + sp.x0;
      size_t k = k0;
      for (; k + 4 <= k1; k += 4) acc = _mm_add_epi32(acc, weightedDistances(q + k, alphas + e + k, m));
      for (; k < k1; ++k) err += weightedDistance(q[k], mean, alphas[e + k]);
    }
    e += count;
    if (err + laneTotal(acc) > best) return err + laneTotal(acc);
  }
  return err + laneTotal(acc);
}

// Matches row y for `passes` passes at once (the current one and those after it), into their tables.
// Each candidate's error is summed once, stopped early only above the largest best of the passes
// still looking, and each pass then takes its own draw: a sum stopped early loses in every pass, as it
// would have alone, and a whole one is the one each would have summed.
void matchRow(Run& r, int y, int passes) {
  rtl::LegacyRandom rnd[kSweptPasses];
  for (int k = 0; k < passes; ++k) rnd[k].setSeed(rowSeed(r, r.passNo + k, y));
  const int half = r.s.halfSize;
  const uint32_t* row = r.pixels + y * r.stride;
  for (int x = 0; x < r.w; ++x) {
    const size_t idx = size_t(y) * size_t(r.w) + size_t(x);
    const uint32_t* p = row + x;
    if (gfx::alphaOf(*p) < 10) {
      for (int k = 0; k < passes; ++k) {
        r.tables[k].score[idx] = kNoScore;
        r.tables[k].mean[idx] = 0;
        r.tables[k].angle[idx] = 0;
      }
      continue;
    }
    int cands[7];
    const int nc = smooth_painting::candidateOrientations(r.contrast[idx], edgeOrientation(r, row, x, y), cands);
    int64_t best[kSweptPasses];
    int bestO[kSweptPasses] = {};
    uint32_t bestMean[kSweptPasses] = {};
    bool looking[kSweptPasses];
    for (int k = 0; k < passes; ++k) best[k] = kNoScore, looking[k] = true;
    int stillLooking = passes;
    const bool inner = x >= half && x < r.w - half && y >= half && y < r.h - half;
    for (int c = 0; c < nc && stillLooking > 0; ++c) {
      const auto& fp = r.entryAlpha[cands[c]];
      if (fp.empty()) continue;
      int64_t sR = 0, sG = 0, sB = 0, sClear = 0, n = 0;
      const size_t rowLength = size_t(r.w) + 1;
      const uint64_t* sums = r.rowSums.get();
      const uint32_t* clears = r.rowClear.get();
      constexpr uint64_t kMask = (uint64_t(1) << kSumShift) - 1;
      if (inner) {
        uint64_t sum = 0;
        const size_t at = size_t(y) * rowLength + size_t(x);
        const uint64_t* sumsHere = sums + at;
        for (const auto& [from, to] : r.sumOffsets[cands[c]]) sum += sumsHere[to] - sumsHere[from];
        if (!r.opaque) {
          const uint32_t* clearsHere = clears + at;
          for (const auto& [from, to] : r.sumOffsets[cands[c]]) sClear += clearsHere[to] - clearsHere[from];
        }
        sR = int64_t(sum >> (2 * kSumShift)), sG = int64_t((sum >> kSumShift) & kMask), sB = int64_t(sum & kMask);
        n = int64_t(fp.size());
      } else {
        // The same running sums over each span's part inside the picture.
        uint64_t sum = 0;
        for (const FootprintSpan& sp : r.spans[cands[c]]) {
          const int qy = y + sp.dY, q0 = std::max(x + sp.x0, 0), q1 = std::min(x + sp.x1, r.w - 1);
          if (qy < 0 || qy >= r.h || q0 > q1) continue;
          const size_t at = size_t(qy) * rowLength;
          sum += sums[at + size_t(q1 + 1)] - sums[at + size_t(q0)];
          if (!r.opaque) sClear += clears[at + size_t(q1 + 1)] - clears[at + size_t(q0)];
          n += q1 - q0 + 1;
        }
        if (n == 0) continue;
        sR = int64_t(sum >> (2 * kSumShift)), sG = int64_t((sum >> kSumShift) & kMask), sB = int64_t(sum & kMask);
      }
      int64_t bound = 0;
      for (int k = 0; k < passes; ++k)
        if (looking[k]) bound = std::max(bound, best[k]);
      // Sums below 2^21 and at most 2500 pixels: 32-bit division is exact and quicker.
      const int mR = int(uint32_t(sR) / uint32_t(n)), mG = int(uint32_t(sG) / uint32_t(n)),
                mB = int(uint32_t(sB) / uint32_t(n));
      int64_t err = 0;
      if (inner) {
        // Checked against the bound every few rows of the footprint: a sum that passed it loses
        // either way, and the draw below takes one step of the generator whatever its range.
        err = footprintError(r.spans[cands[c]], r.spanAlpha[cands[c]].data(), p, r.stride,
                             gfx::argb(0, unsigned(mR), unsigned(mG), unsigned(mB)), bound,
                             x + r.shortReach[cands[c]] < r.w, r.avx2);
      } else {
        err = clippedFootprintError(r, cands[c], p, x, y, gfx::argb(0, unsigned(mR), unsigned(mG), unsigned(mB)),
                                    bound);
      }
      for (int k = 0; k < passes; ++k) {
        if (!looking[k]) continue;
        const int64_t drawn = err + rnd[k].random(uint32_t(std::max<int64_t>(err >> 4, 1)));
        if (drawn < best[k]) {
          best[k] = drawn;
          bestO[k] = cands[c];
          bestMean[k] = strokeColor(sR, sG, sB, sClear, n);
          if (drawn < 12 * n) looking[k] = false, --stillLooking;
        }
      }
    }
    for (int k = 0; k < passes; ++k) {
      r.tables[k].score[idx] = int32_t(best[k]);
      r.tables[k].angle[idx] = uint8_t(bestO[k]);
      r.tables[k].mean[idx] = bestMean[k];
    }
  }
}

// Around every grid point the best-scoring pixel not yet taken becomes a stroke centre. A window's
// winner is its smallest score, of equal ones the first in row order and then the leftmost. The
// minimum of each column over the window's rows is kept from one row of grid points to the next: only
// a column whose minimum left the window, or whose pixel was taken, is looked at again in full.
void selectStrokes(Run& r) {
  const int half = r.s.halfSize, step = r.s.gridStep;
  std::vector<Stroke>& strokes = r.strokes;
  strokes.clear();
  std::vector<int32_t> colScore(size_t(r.w), kNoScore), colRow(size_t(r.w), -1);
  auto columnMin = [&](int x, int y0, int y1) {
    int32_t best = kNoScore, bestRow = -1;
    for (int y = y0; y <= y1; ++y) {
      const int32_t s = r.score[size_t(y) * size_t(r.w) + size_t(x)];
      if (s < best) best = s, bestRow = y;
    }
    colScore[size_t(x)] = best, colRow[size_t(x)] = bestRow;
  };
  // Rows y0..y1 merged into every column's minimum, four columns side by side; a later row only
  // wins with a smaller score.
  auto mergeRows = [&](int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const int32_t* row = r.score + size_t(y) * size_t(r.w);
      const __m128i rowNumber = _mm_set1_epi32(y);
      int x = 0;
      for (; x + 4 <= r.w; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colScore.data() + x));
        const __m128i better = _mm_cmplt_epi32(s, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colScore.data() + x), _mm_blendv_epi8(b, s, better));
        const __m128i rows = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colRow.data() + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colRow.data() + x), _mm_blendv_epi8(rows, rowNumber, better));
      }
      for (; x < r.w; ++x)
        if (row[x] < colScore[size_t(x)]) colScore[size_t(x)] = row[x], colRow[size_t(x)] = y;
    }
  };
  // The smallest column score of columns x0..x1 (at most kNoScore): overlapping loads are harmless.
  auto windowMin = [&](int x0, int x1) {
    const int32_t* s = colScore.data();
    if (x1 - x0 + 1 < 4) {
      int32_t m = kNoScore;
      for (int x = x0; x <= x1; ++x) m = std::min(m, s[x]);
      return m;
    }
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x0));
    for (int x = x0 + 4; x + 4 <= x1 + 1; x += 4)
      m = _mm_min_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
    m = _mm_min_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x1 - 3)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return int32_t(_mm_cvtsi128_si32(m));
  };
  // At most one stroke per grid point: room for them all at once rather than copies while growing.
  strokes.reserve(size_t((r.h + half) / step + half / step + 1) * size_t((r.w + half) / step + half / step + 1));
  int prevY1 = -1;  // the last window row the column minima are of
  const int firstRow = -(half / step), lastRow = (r.h + half) / step;
  for (int j = firstRow; j <= lastRow; ++j) {
    if ((j - firstRow) % 16 == 0)
      reportWithinStep(r, kSelectUnits, [&] { return double(j - firstRow) / double(lastRow - firstRow + 1); });
    const int cy = j * step, y0 = std::max(cy - half, 0), y1 = std::min(r.h - 1, cy + half);
    if (y0 > y1) continue;
    if (y0 > prevY1) {
      std::fill(colScore.begin(), colScore.end(), kNoScore);
      std::fill(colRow.begin(), colRow.end(), -1);
      mergeRows(y0, y1);
    } else {
      // Rows before y0 only ever held a column's minimum where colRow says so; scores in the rows
      // that stay have not changed since, apart from taken pixels, whose columns were looked at then.
      for (int x = 0; x < r.w; ++x)
        if (colRow[size_t(x)] >= 0 && colRow[size_t(x)] < y0) columnMin(x, y0, prevY1);
      mergeRows(prevY1 + 1, y1);
    }
    prevY1 = y1;
    for (int k = -(half / step); k <= (r.w + half) / step; ++k) {
      const int cx = k * step, x0 = std::max(cx - half, 0), x1 = std::min(r.w - 1, cx + half);
      if (x0 > x1) continue;
      const int32_t bestScore = windowMin(x0, x1);
      if (bestScore >= kNoScore) continue;
      int bestX = -1, bestRow = INT_MAX;
      for (int x = x0; x <= x1; ++x)
        if (colScore[size_t(x)] == bestScore && colRow[size_t(x)] < bestRow) bestRow = colRow[size_t(x)], bestX = x;
      const size_t idx = size_t(bestRow) * size_t(r.w) + size_t(bestX);
      if (gfx::alphaOf(r.mean[idx]) < 5) continue;
      strokes.push_back({bestScore, int16_t(bestX - half), int16_t(bestRow - half),
                         (r.mean[idx] & 0xFFFFFFu) | uint32_t(r.angle[idx]) << 24});
      r.score[idx] = kNoScore;
      columnMin(bestX, y0, y1);
    }
  }
}

// x / 255 rounded, for two bytes 16 bits apart at once.
inline uint32_t div255Pair(uint32_t t) {
  return ((t + 0x00800080u + (((t + 0x00800080u) >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// A pixel's four bytes times k / 255.
inline uint32_t scaledBy(uint32_t d, uint32_t k) {
  return div255Pair((d & 0x00FF00FFu) * k) | div255Pair(((d >> 8) & 0x00FF00FFu) * k) << 8;
}

// The white stamp pixel of alpha a modulated by an opaque colour: the colour at alpha a, premultiplied.
inline uint32_t modulatedWhite(uint64_t colRB, uint64_t colG, uint32_t a) {
  return div255Pair(uint32_t(colRB) * a) | div255Pair(uint32_t(colG | 0x00FF0000u) * a) << 8;
}

// The white stamp row sp modulated by the opaque colour and laid over dp, n pixels: the steps of
// modulatedWhite and scaledBy four pixels at a time (alpha 0 leaves a pixel as it is there too).
void tintedStampRow(const uint32_t* sp, uint32_t* dp, int n, uint32_t color) {
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
  const __m128i tint = _mm_unpacklo_epi8(_mm_set1_epi32(int(color | 0xFF000000u)), zero);
  const __m128i alphaLo = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m128i alphaHi = _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const auto div255 = [&](__m128i t) {  // rounded, as div255Pair
    const __m128i u = _mm_add_epi16(t, half);
    return _mm_srli_epi16(_mm_add_epi16(u, _mm_srli_epi16(u, 8)), 8);
  };
  const auto lay = [&](__m128i a, __m128i d) {
    return _mm_add_epi16(div255(_mm_mullo_epi16(tint, a)), div255(_mm_mullo_epi16(d, _mm_sub_epi16(k255, a))));
  };
  int l = 0;
  for (; l + 4 <= n; l += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + l));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + l));
    const __m128i lo = lay(_mm_shuffle_epi8(s, alphaLo), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = lay(_mm_shuffle_epi8(s, alphaHi), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + l), _mm_packus_epi16(lo, hi));
  }
  const uint64_t colRB = color & 0x00FF00FFu, colG = (color >> 8) & 0xFFu;
  for (; l < n; ++l) {
    const uint32_t a = gfx::alphaOf(sp[l]);
    if (a) dp[l] = modulatedWhite(colRB, colG, a) + scaledBy(dp[l], 255 - a);
  }
}

// Lays strokes [first, last) in order: the white stamp takes the stroke's colour (modulate) and goes
// over the canvas. Rows are split into stripes that workers paint at the same time, each stripe
// getting every stroke that reaches it in the strokes' own order.
void paintStrokes(Run& r, const std::vector<Stroke>& strokes, size_t first, size_t last) {
  constexpr int kStripe = 32;
  const int side = r.s.stampSize, stripes = (r.h + kStripe - 1) / kStripe;
  auto span = [&](const Stroke& st, int& s0, int& s1) {
    s0 = std::max(int(st.y), 0) / kStripe;
    s1 = std::min(st.y + side - 1, r.h - 1) / kStripe;
  };
  // The strokes themselves, not their numbers, in stripe order: the workers then read them in turn
  // instead of jumping through the sorted list. Parts of the batch are counted and placed side by
  // side, each part's strokes of a stripe after those of the parts before it.
  constexpr int kParts = 16;
  const size_t count = last - first;
  auto partStart = [&](int part) { return first + count * size_t(part) / kParts; };
  std::vector<uint32_t> at(size_t(kParts) * size_t(stripes), 0);  // per part and stripe: count, then place
  rtl::parallelFor(0, kParts, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int part = lo; part < hi; ++part) {
      uint32_t* n = at.data() + size_t(part) * size_t(stripes);
      for (size_t i = partStart(part); i < partStart(part + 1); ++i) {
        int s0, s1;
        span(strokes[i], s0, s1);
        for (int s = s0; s <= s1; ++s) ++n[s];
      }
    }
  });
  std::vector<uint32_t> start(size_t(stripes) + 1, 0);
  uint32_t placed = 0;
  for (int s = 0; s < stripes; ++s) {
    start[size_t(s)] = placed;
    for (int part = 0; part < kParts; ++part) {
      uint32_t& n = at[size_t(part) * size_t(stripes) + size_t(s)];
      const uint32_t c = n;
      n = placed;
      placed += c;
    }
  }
  start[size_t(stripes)] = placed;
  std::vector<Stroke>& order = r.strokeOrder;
  if (order.size() < placed) order.resize(placed);
  rtl::parallelFor(0, kParts, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int part = lo; part < hi; ++part) {
      uint32_t* place = at.data() + size_t(part) * size_t(stripes);
      for (size_t i = partStart(part); i < partStart(part + 1); ++i) {
        int s0, s1;
        const Stroke& st = strokes[i];
        span(st, s0, s1);
        for (int s = s0; s <= s1; ++s) order[place[s]++] = st;
      }
    }
  });
  rtl::parallelFor(0, stripes, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int s = lo; s < hi; ++s) {
      const int r0 = s * kStripe, r1 = std::min(r0 + kStripe, r.h);
      for (uint32_t n = start[size_t(s)]; n < start[size_t(s) + 1]; ++n) {
        const Stroke& st = order[n];
        const gfx::Image& stamp = *r.stamps[size_t(st.brush())];
        const int k0 = std::max(r0 - st.y, 0), k1 = std::min(r1 - st.y, side);
        const int l0 = std::max(-st.x, 0), l1 = std::min(r.w - st.x, side);
        const auto& spans = r.stampRows[st.brush()];
        for (int k = k0; k < k1; ++k) {
          const uint32_t* sp = stamp.row(k);
          uint32_t* dp = r.a.dest->row(st.y + k) + st.x;
          int a0 = std::max(l0, spans[size_t(k)].first), a1 = std::min(l1, spans[size_t(k)].second);
          if (a0 >= a1) continue;
          // Widened to whole groups of four over stamp pixels of alpha 0, which leave the canvas exactly
          // as it is: the row then needs no pixel-by-pixel end.
          const int whole = (a1 - a0 + 3) & ~3;
          if (a0 + whole <= l1) a1 = a0 + whole;
          else if (a1 - whole >= l0) a0 = a1 - whole;
          tintedStampRow(sp + a0, dp + a0, a1 - a0, st.tint);
        }
      }
    }
  });
}

void runPass(Run& r) {
  buildContrastMap(r);
  r.done += kContrastUnits;
  reportDone(r);

  // Every pixel's entry of the match tables is set here, so they need no clearing in between. The
  // first pass is matched alone; the second matches the last three, which then take their tables.
  const int table = r.passNo == 1 ? 0 : r.passNo - 2;
  if (r.passNo <= 2) {
    const int passes = r.passNo == 1 ? 1 : kSweptPasses;
    const double units = r.passNo == 1 ? r.matchUnits : sweptMatchUnits(r);
    std::atomic<int> rowsMatched{0};
    // Row by row: a chunk of rows at the largest stamps takes seconds.
    rtl::parallelFor(0, r.h, 4, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
      for (int y = lo; y < hi; ++y) {
        matchRow(r, y, passes);
        ++rowsMatched;
        reportWithinStep(r, units, [&] { return double(rowsMatched.load()) / r.h; });
      }
    });
    r.done += units;
    reportDone(r);
  }
  r.score = r.tables[table].score.get();
  r.angle = r.tables[table].angle.get();
  r.mean = r.tables[table].mean.get();

  selectStrokes(r);
  std::vector<Stroke>& strokes = r.strokes;
  r.done += kSelectUnits;
  reportDone(r);

  rtl::parallelSort(strokes.begin(), strokes.end(), [](const Stroke& a, const Stroke& b) { return a.score > b.score; });
  r.done += kSortUnits;
  reportDone(r);

  const size_t keep = smooth_painting::keptStrokes(strokes.size());
  const size_t first = strokes.size() - keep;
  const size_t count = keep;
  const size_t batch = std::max<size_t>(count / 10, 200);
  for (size_t drawn = 0; drawn < count;) {
    r.a.report.checkpoint();
    const size_t n = std::min(batch, count - drawn);
    paintStrokes(r, strokes, first + drawn, first + drawn + n);
    drawn += n;
    reportProgress(r, percentOf(r, r.done + double(drawn) / double(count) * kPaintUnits));
    updateDisplay(r, false);
  }
  r.done += kPaintUnits;
  updateDisplay(r, true);
}

// Marks canvas pixels clearly paler than the picture and fills each group of them, within 25 pixels
// of where it was found, with the picture's mean colour there.
void fillWhitePixelsPass(Run& r) {
  const int w = r.w, h = r.h;
  auto lum = [](uint32_t p) { return sum3(p) / 3; };
  // Per pixel: kMarked, and kVisited once a group took it in; marked on several workers, row by row.
  constexpr uint8_t kMarked = 1, kVisited = 2;
  const auto state = std::make_unique_for_overwrite<uint8_t[]>(size_t(w) * size_t(h));
  rtl::parallelFor(0, h, 16, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* d = r.a.dest->row(y);
      const uint32_t* p = r.pixels + y * r.stride;
      uint8_t* out = state.get() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) out[x] = gfx::alphaOf(p[x]) >= 10 && lum(d[x]) - lum(p[x]) > 15 ? kMarked : 0;
    }
  });
  r.done += kMarkUnits;
  std::vector<std::pair<int, int>> stack, region;
  for (int y0 = 0; y0 < h; ++y0) {
    // The groups are found on this thread alone: they report and check for the end every few rows.
    if (y0 % 64 == 0) reportWithinStep(r, kFillUnits, [&] { return double(y0) / double(h); });
    for (int x0 = 0; x0 < w; ++x0) {
      const size_t i0 = size_t(y0) * size_t(w) + size_t(x0);
      if (state[i0] != kMarked) continue;
      stack.assign(1, {x0, y0});
      region.clear();
      state[i0] |= kVisited;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        region.push_back({x, y});
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
          const size_t i = size_t(ny[k]) * size_t(w) + size_t(nx[k]);
          const int ddx = nx[k] - x0, ddy = ny[k] - y0;
          if (state[i] != kMarked || ddx * ddx + ddy * ddy > 625) continue;
          state[i] |= kVisited;
          stack.push_back({nx[k], ny[k]});
        }
      }
      int64_t sumR = 0, sumG = 0, sumB = 0, n = 0;
      for (const auto& [x, y] : region) {
        const uint32_t p = r.pixels[y * r.stride + x];
        if (gfx::alphaOf(p) <= 10) continue;
        sumR += gfx::redOf(p), sumG += gfx::greenOf(p), sumB += gfx::blueOf(p), ++n;
      }
      if (n == 0) continue;
      const uint32_t c = gfx::argb(255, unsigned(sumR / n), unsigned(sumG / n), unsigned(sumB / n));
      for (const auto& [x, y] : region) r.a.dest->row(y)[x] = c;
    }
  }
  r.done += kFillUnits;
  updateDisplay(r, true);
}

void removeBrightSpecksOnDest(Run& r) {
  smooth_painting::removeBrightSpecks(r.a.dest->row(0), r.a.dest->rowBytes() / 4, r.w, r.h,
                                      [&r] { r.a.report.checkpoint(); });
}

// The destination becomes a white silhouette of the picture being matched, with its alpha.
void whiteSilhouette(Run& r) {
  rtl::parallelFor(0, r.h, 16, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* p = r.pixels + y * r.stride;
      uint32_t* d = r.a.dest->row(y);
      for (int x = 0; x < r.w; ++x) d[x] = gfx::alphaOf(p[x]) * 0x01010101u;
    }
  });
}

}  // namespace

void applySmoothPainting(const engine::EffectRun& a) {
  Run r(a);
  a.report.checkpoint();
  r.atlas = a.ctx->assets->neededImage("TemplateMatchingBrushes");
  if (!r.atlas) return;
  r.w = a.source->width();
  r.h = a.source->height();
  // One draw from the shared generator seeds the run; everything after comes from the run's own.
  r.runSeed = uint32_t(rtl::globalRandom().random() * 4294967296.0);

  const size_t n = size_t(r.w) * size_t(r.h);
  for (MatchTable& t : r.tables) {
    t.score = std::make_unique_for_overwrite<int32_t[]>(n);
    t.angle = std::make_unique_for_overwrite<uint8_t[]>(n);
    t.mean = std::make_unique_for_overwrite<uint32_t[]>(n);
  }
  // The matching sums a stamp's footprint at up to seven orientations for every pixel, most sums
  // stopped early: measured, it grows about as the stamps' side.
  r.matchUnits = 2.0 * double(r.s.stampSize);
  r.total = r.s.iterations * iterationUnits(r) + kFirstSetupUnits;
  r.lastUpdate = rtl::tickCount();
  reportProgress(r, 0);
  // Matched in its full colours, a half-transparent picture keeps its strokes' strength and they
  // cover it as they cover the opaque picture; its own alpha then lies on the painting.
  r.cur = opaqueColors(a.source);
  if (!r.cur) throw std::bad_alloc();
  if (a.source->hasTransparency()) r.alphaPicture = a.source.get();

  for (r.iteration = 1; r.iteration <= r.s.iterations; ++r.iteration) {
    r.a.report.checkpoint();
    r.pixels = r.cur->data();
    r.stride = int64_t(r.cur->rowBytes() / 4);
    if (!r.pixels) return;
    buildRowSums(r);
    whiteSilhouette(r);
    updateDisplay(r, true);
    r.done += kSetupUnits + (r.iteration == 1 ? kFirstSetupUnits : 0);
    reportDone(r);
    for (r.passNo = 1; r.passNo <= 4; ++r.passNo) {
      r.a.report.checkpoint();
      if (r.passNo == 2) fillWhitePixelsPass(r);
      if (r.passNo <= 2) prepareStamps(r, r.passNo);
      buildFootprints(r);
      runPass(r);
      reportDone(r);
    }
    removeBrightSpecksOnDest(r);
    r.done += kSpeckUnits;
    reportDone(r);
    if (r.iteration < r.s.iterations) {
      r.cur = a.report.snapshot(*a.dest);
      if (!r.cur) throw std::bad_alloc();
    }
  }
  if (r.alphaPicture) layPictureAlphaOn(*a.dest, *r.alphaPicture);
}

}  // namespace effects
