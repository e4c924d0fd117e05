// Black & white ink: turns the photo into a drawing of pure black and pure white, by an adaptive
// threshold against local and global brightness plus dark lines along strong edges, optionally despeckled.
#include "effects/drawing/black_and_white_ink.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/pixel.h"
#include "gfx/pixel_table.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

// The fourth value has no slider; scripts set it.
enum class Slider { LevelOfDetails, LightenDarken, Simplification, BrightnessBias };
}  // namespace

const engine::EffectDescriptor kBlackAndWhiteInkEffect = {
    .number = 200,
    .name = "Black & White",
    .scriptId = "BlackAndWhite",
    .listText = "Black & white",
    .group = engine::EffectGroup::PenAndInk,
    .sliders = engine::namedSliders<Slider>({{Slider::LevelOfDetails, {"level of details", 50}},
                                             {Slider::LightenDarken, {"lighten/darken", 50}},
                                             {Slider::Simplification, {"simplification", 0}}}),
    .routine = applyBlackAndWhiteInk,
    .workingMemory = 2,
};

namespace {

// Script values are not limited to 0..100, so every derived setting is held in 64 bits.
struct Settings {
  int64_t base;         // added to the threshold
  int64_t edgeLimit;    // an edge measure below this draws a black line
  int64_t simplify;     // "simplification" N on the 0..255 scale
  bool despeckle;       // only when "simplification" is above 0
  int64_t toBlackVote;  // a white pixel with this much weighted white around it or less turns black
  int64_t toWhiteVote;  // a black pixel with this much weighted white around it or more turns white
  int64_t biasShift;    // the fourth value moves the global brightness by 2 per step

  explicit Settings(const engine::EffectRun& a)
      : base(192 - rtl::roundHalfEven(a.slider(Slider::LevelOfDetails) * 2.55)),
        edgeLimit(5 * rtl::roundHalfEven(a.slider(Slider::LightenDarken) * 2.55) - 75),
        simplify(rtl::roundHalfEven(a.slider(Slider::Simplification) * 2.55)),
        despeckle(a.slider(Slider::Simplification) > 0),
        toBlackVote(simplify * 160),
        toWhiteVote((255 - simplify) * 160),
        biasShift(2 * (int64_t(a.slider(Slider::BrightnessBias)) - 50)) {}
};

constexpr uint8_t kWhite = 255, kBlack = 0;

inline int clampTo(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// One byte per pixel. Left unzeroed: every plane is written whole by the workers before it is read, and
// zeroing a large one on a single thread would hold a cancel.
using Plane = gfx::PixelTable<uint8_t>;

Plane plane(int width, int height) {
  Plane p;
  if (!p.allocate(size_t(width) * size_t(height))) throw std::bad_alloc();
  return p;
}

// The row scratch of a box filter with clamped edges: column sums padded by `r` repeated ends.
struct BoxScratch {
  std::vector<uint32_t> padded;
  BoxScratch(int width, int r) : padded(size_t(width) + 2 * size_t(r)) {}
};

// out[x] = sum of g over the (2r+1) x (2r+1) window around (x, y), coordinates clamped into the picture.
void boxSumRow(const uint8_t* g, int width, int height, int y, int r, BoxScratch& sc, uint32_t* out) {
  uint32_t* col = sc.padded.data() + r;
  std::fill(col, col + width, 0u);
  for (int dy = -r; dy <= r; ++dy) {
    const uint8_t* row = g + size_t(clampTo(y + dy, height - 1)) * size_t(width);
    for (int x = 0; x < width; ++x) col[x] += row[x];
  }
  for (int i = 1; i <= r; ++i) {
    col[-i] = col[0];
    col[width - 1 + i] = col[width - 1];
  }
  uint32_t s = 0;
  for (int i = -r; i <= r; ++i) s += col[i];
  out[0] = s;
  for (int x = 1; x < width; ++x) {
    s += col[x + r];
    s -= col[x - r - 1];
    out[x] = s;
  }
}

// Runs rowFn over all rows, one band of `stride` rows at a time: each band starts with a cancellation
// check and a report, then its rows are worked in parallel.
template <class RowChunk>
void inBands(const engine::EffectRun& a, int height, int firstPct, const RowChunk& chunk) {
  const int stride = std::max(height / 20, 1);
  for (int y0 = 0; y0 < height; y0 += stride) {
    a.report.step(*a.dest, firstPct + int(rtl::roundHalfEven(double(y0) / height * 30)));
    rtl::parallelFor(y0, std::min(height, y0 + stride), 4, a.ctx->job,
                     [&](const rtl::JobContext&, int lo, int hi) { chunk(lo, hi); });
  }
}

// Brightness of each source pixel's straight colour, blurred over 3 x 3; nearly transparent pixels
// count as white. (Read from the premultiplied colour, half-transparent parts would come out as dark as
// their alpha makes them, and sky and water would turn black.)
Plane blurredLuma(const engine::EffectRun& a, int width, int height) {
  Plane luma = plane(width, height), b = plane(width, height);
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* src = a.source->row(y);
      uint8_t* out = &luma[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const uint32_t p = gfx::unpremultiply(src[x]);
        out[x] = gfx::alphaOf(p) < 10 ? 255 : uint8_t(gfx::lumaPerMilleTruncated(p));
      }
    }
  });
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    BoxScratch sc(width, 1);
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int y = lo; y < hi; ++y) {
      boxSumRow(luma.data(), width, height, y, 1, sc, sums.data());
      uint8_t* out = &b[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) out[x] = uint8_t(sums[x] / 9);
    }
  });
  return b;
}

// Mean brightness estimated from at most 50 evenly spread rows.
int64_t globalMean(const Plane& b, int width, int height) {
  const int step = std::max(height / 50, 1);
  int64_t sum = 0, count = 0;
  for (int r = 0; r <= std::min(height - 1, 49); ++r) {
    const uint8_t* row = &b[size_t(std::min(height - 1, r * step)) * size_t(width)];
    for (int x = 0; x < width; ++x) sum += row[x];
    count += width;
  }
  return sum / count;
}

// White where a pixel is brighter than its 9 x 9 surroundings mixed with the global level.
void thresholdPass(const engine::EffectRun& a, const Settings& s, const Plane& b, int64_t bias, int width, int height,
                   Plane& work) {
  // (S - b) div 20 lies in 0..1032, so an offset beyond +-10000 already decides every pixel alone;
  // pinning it there keeps the results and the loop in 32 bits.
  const int32_t offset = int32_t(std::clamp<int64_t>(bias + s.base, -10000, 10000));
  inBands(a, height, 0, [&](int lo, int hi) {
    BoxScratch sc(width, 4);
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int y = lo; y < hi; ++y) {
      boxSumRow(b.data(), width, height, y, 4, sc, sums.data());
      const uint8_t* brow = &b[size_t(y) * size_t(width)];
      uint8_t* out = &work[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const int32_t threshold = ((int32_t(sums[x]) - brow[x]) / 20 + offset) / 6;
        out[x] = brow[x] > threshold ? kWhite : kBlack;
      }
    }
  });
}

// Black lines where the brightness dips sharply below its 5 x 5 surroundings.
void edgePass(const engine::EffectRun& a, const Settings& s, const Plane& b, int width, int height, Plane& work) {
  // The edge measure lies in -22185..23715; a limit pinned just beyond that range gives the same comparisons.
  const int32_t limit = int32_t(std::clamp<int64_t>(s.edgeLimit, -30000, 30000));
  inBands(a, height, 30, [&](int lo, int hi) {
    BoxScratch sc(width, 2);
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int y = lo; y < hi; ++y) {
      boxSumRow(b.data(), width, height, y, 2, sc, sums.data());
      const uint8_t* brow = &b[size_t(y) * size_t(width)];
      const uint8_t* below = &b[size_t(clampTo(y + 2, height - 1)) * size_t(width)];
      uint8_t* out = &work[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const int32_t edge = 3 * (31 * int32_t(brow[x]) - int32_t(sums[x]) - 4 * int32_t(below[x]));
        if (edge < limit) out[x] = kBlack;
      }
    }
  });
}

// One despeckling pass: every pixel weighs the white in its 7 x 7 surroundings (weight 7 - |dx| - |dy|)
// on the snapshot and flips when the vote goes against it. Returns the number of flipped pixels.
//
// The weight splits as (3.5 - |dx|) + (3.5 - |dy|), so twice the weighted count is a sum of two
// separable sums: per row a plain and a tent-weighted horizontal count, then the vertical sums.
int64_t despecklePass(const engine::EffectRun& a, const Settings& s, const Plane& snap, int width, int height,
                      Plane& plain, Plane& tent, Plane& work) {
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    std::vector<uint8_t> padded(size_t(width) + 6);
    uint8_t* bit = padded.data() + 3;
    for (int y = lo; y < hi; ++y) {
      const uint8_t* row = &snap[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) bit[x] = row[x] > 128 ? 1 : 0;
      for (int i = 1; i <= 3; ++i) {
        bit[-i] = bit[0];
        bit[width - 1 + i] = bit[width - 1];
      }
      uint8_t* p1 = &plain[size_t(y) * size_t(width)];
      uint8_t* pw = &tent[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const uint8_t* c = bit + x;
        p1[x] = uint8_t(c[-3] + c[-2] + c[-1] + c[0] + c[1] + c[2] + c[3]);
        pw[x] = uint8_t(c[-3] + 3 * c[-2] + 5 * c[-1] + 7 * c[0] + 5 * c[1] + 3 * c[2] + c[3]);
      }
    }
  });
  // The vote, 255 x (weighted white count), lies in 0..44625; thresholds outside that range are pinned
  // just beyond it, which keeps every comparison and lets the loop stay in 32 bits.
  const int32_t toBlack = int32_t(std::clamp<int64_t>(s.toBlackVote, -1, 50000));
  const int32_t toWhite = int32_t(std::clamp<int64_t>(s.toWhiteVote, -1, 50000));
  std::atomic<int64_t> changes{0};
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    const int weight[7] = {1, 3, 5, 7, 5, 3, 1};
    std::vector<uint16_t> twice(static_cast<size_t>(width));
    int64_t changed = 0;
    for (int y = lo; y < hi; ++y) {
      std::fill(twice.begin(), twice.end(), uint16_t(0));
      for (int dy = -3; dy <= 3; ++dy) {
        const size_t off = size_t(clampTo(y + dy, height - 1)) * size_t(width);
        const uint8_t* p1 = &plain[off];
        const uint8_t* pw = &tent[off];
        const int wy = weight[dy + 3];
        for (int x = 0; x < width; ++x) twice[x] = uint16_t(twice[x] + pw[x] + wy * p1[x]);
      }
      const uint8_t* srow = &snap[size_t(y) * size_t(width)];
      uint8_t* out = &work[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const int32_t vote = 255 * int32_t(twice[x] >> 1);
        uint8_t v = srow[x];
        if (v > 128) {
          if (vote <= toBlack) v = kBlack;
        } else if (vote >= toWhite) {
          v = kWhite;
        }
        changed += v != srow[x];
        out[x] = v;
      }
    }
    changes.fetch_add(changed, std::memory_order_relaxed);
  });
  return changes.load();
}

// Final runs only: a 3 x 3 majority vote in place, row by row, so updated pixels vote with their new value.
void majorityPass(const engine::EffectRun& a, Plane& work, int width, int height) {
  for (int y = 0; y < height; ++y) {
    if (y % 256 == 0) a.report.checkpoint();  // a large picture's pass takes a good part of a second
    const uint8_t* up = &work[size_t(clampTo(y - 1, height - 1)) * size_t(width)];
    uint8_t* row = &work[size_t(y) * size_t(width)];
    const uint8_t* down = &work[size_t(clampTo(y + 1, height - 1)) * size_t(width)];
    for (int x = 0; x < width; ++x) {
      const int xl = x > 0 ? x - 1 : 0, xr = x + 1 < width ? x + 1 : width - 1;
      const int black = (up[xl] < 128) + (up[x] < 128) + (up[xr] < 128) + (row[xl] < 128) + (row[x] < 128) +
                        (row[xr] < 128) + (down[xl] < 128) + (down[x] < 128) + (down[xr] < 128);
      row[x] = black > 4 ? kBlack : kWhite;
    }
  }
}

void copyPlane(const engine::EffectRun& a, const Plane& from, Plane& to, int width, int height) {
  rtl::parallelFor(0, height, 64, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    const size_t begin = size_t(lo) * size_t(width), end = size_t(hi) * size_t(width);
    std::copy(from.data() + begin, from.data() + end, to.data() + begin);
  });
}

void removeSpeckles(const engine::EffectRun& a, const Settings& s, int width, int height, Plane& work) {
  Plane snap = plane(width, height), plain = plane(width, height), tent = plane(width, height);
  copyPlane(a, work, snap, width, height);
  const int passes = a.preview ? 3 : 15;
  for (int pass = 1; pass <= passes; ++pass) {
    a.report.checkpoint();
    if (despecklePass(a, s, snap, width, height, plain, tent, work) <= 10) break;
    copyPlane(a, work, snap, width, height);
    a.report.step(*a.dest, 60 + int(rtl::roundHalfEven(double(pass) / passes * 40)));
  }
  if (!a.preview) majorityPass(a, work, width, height);
}

// Black or white with the photo's alpha where the photo is visible, fully transparent (all channels 0)
// elsewhere.
void drawResult(const engine::EffectRun& a, const Plane& work, int width, int height) {
  auto px = gfx::PixelBuffer::allocate(width, height, false);
  if (!px) throw std::bad_alloc();
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* src = a.source->row(y);
      const uint8_t* w = &work[size_t(y) * size_t(width)];
      uint32_t* out = px->row(y);
      for (int x = 0; x < width; ++x) {
        const uint32_t alpha = gfx::alphaOf(src[x]);
        out[x] = alpha < 10 ? 0u : w[x] > 128 ? gfx::argb(alpha, alpha, alpha, alpha) : gfx::argb(alpha, 0, 0, 0);
      }
    }
  });
  const gfx::ImageRef img = gfx::Image::adopt(std::move(*px));
  if (!img) throw std::bad_alloc();
  gfx::Canvas canvas(*a.dest);
  canvas.clear(0x00000000u);
  canvas.drawImage(img, 0, 0, gfx::Sampling::nearest());
  a.dest->flush();
}

}  // namespace

void applyBlackAndWhiteInk(const engine::EffectRun& a) {
  a.report.checkpoint();
  const Settings s(a);
  const int width = a.source->width(), height = a.source->height();

  const Plane b = blurredLuma(a, width, height);
  a.report.checkpoint();
  const int64_t bias = globalMean(b, width, height) + s.biasShift;
  Plane work = plane(width, height);
  thresholdPass(a, s, b, bias, width, height, work);
  edgePass(a, s, b, width, height, work);
  if (s.despeckle && !a.report.cancelled()) removeSpeckles(a, s, width, height, work);
  drawResult(a, work, width, height);

  a.report.step(100);
}

}  // namespace effects
