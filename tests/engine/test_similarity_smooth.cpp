// Edge-preserving similarity smoothing: guide choice, thresholds, alpha handling, borders, passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "engine/similarity_smooth.h"
#include "gfx/surface.h"
#include "rtl/parallel.h"

namespace {

using Pixels = std::vector<uint32_t>;

struct Pic {
  int w = 0, h = 0;
  Pixels px;
};

uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) { return (a << 24) | (r << 16) | (g << 8) | b; }
uint32_t grey(unsigned v, unsigned a = 255) { return argb(a, v, v, v); }

Pic make(int w, int h, const std::function<uint32_t(int, int)>& f) {
  Pic p{w, h, Pixels(size_t(w) * size_t(h))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.px[size_t(y) * size_t(w) + size_t(x)] = f(x, y);
  return p;
}

// Premultiplied noise; with `translucent` the alphas vary, a few pixels are fully transparent.
Pic noise(int w, int h, unsigned seed, int lo, int hi, bool translucent) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> c(lo, hi), al(1, 255);
  return make(w, h, [&](int, int) {
    const unsigned r = unsigned(c(rng)), g = unsigned(c(rng)), b = unsigned(c(rng));
    if (!translucent) return argb(255, r, g, b);
    const unsigned a = rng() % 7 == 0 ? 0 : unsigned(al(rng));
    return argb(a, r * a / 255, g * a / 255, b * a / 255);
  });
}

gfx::ImageRef imageOf(const Pic& p) {
  return gfx::Image::copyOf(p.px.data(), p.w, p.h, size_t(p.w) * 4, gfx::PixelLayout::BGRA_Premul);
}

using Args = engine::SimilaritySmoothing;

Pixels smooth(const Pic& p, const Args& a, const gfx::Image* guide = nullptr,
              const std::function<void(float)>& progress = {}) {
  auto s = gfx::Surface::makeFrom(*imageOf(p));
  engine::similaritySmoothSurface(s.get(), a, progress, guide);
  Pixels out(p.px.size());
  for (int y = 0; y < p.h; ++y) std::copy_n(s->row(y), p.w, out.begin() + y * p.w);
  return out;
}

int ch(uint32_t p, int shift) { return int((p >> shift) & 255); }

// A plain, unoptimised rendering of the filter, pixel by pixel and tap by tap, as the oracle for
// the vectorised kernel (same summation order, so results must match bit for bit).
Pixels reference(const Pic& p, const Args& a, const Pic* guide) {
  const int w = p.w, h = p.h, reach = a.radius;
  double sigma = a.spatialSigma;
  if (reach / 2.5 > a.spatialSigma) sigma = std::max(0.5, reach / 2.5);
  Pixels in = p.px, out(in.size());
  for (int n = 1; n <= a.passes; ++n) {
    const double rs = a.rangeSigma * (1 + 0.2 * (n - 1));
    const Pixels& g = guide ? guide->px : in;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = in[size_t(y * w + x)];
        if ((c >> 24) == 0) {
          out[size_t(y * w + x)] = c;
          continue;
        }
        const uint32_t o = g[size_t(y * w + x)];
        float sb = 0, sg = 0, sr = 0, sw = 0;
        for (int dy = -reach; dy <= reach; ++dy)
          for (int dx = -reach; dx <= reach; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            const uint32_t q = g[size_t(yy * w + xx)], e = in[size_t(yy * w + xx)];
            const int dR = ch(o, 16) - ch(q, 16), dG = ch(o, 8) - ch(q, 8), dB = ch(o, 0) - ch(q, 0);
            if (dR * dR + dG * dG + dB * dB > a.threshold * a.threshold || (e >> 24) == 0) continue;
            const float sk = float(std::exp(-0.5 * (dx * dx + dy * dy) / (sigma * sigma)));
            const int m = std::max({std::abs(dR), std::abs(dG), std::abs(dB)});
            const float rw = a.rangeWeights ? float(std::exp(-double(m * m) / (2 * rs * rs))) : 1.0f;
            const float wt = sk * rw;
            sb += wt * float(ch(e, 0));
            sg += wt * float(ch(e, 8));
            sr += wt * float(ch(e, 16));
            sw += wt;
          }
        const float r = 1.0f / sw;
        const int al = int(c >> 24);
        const auto v = [&](float s) { return unsigned(std::min(int(std::nearbyint(s * r)), al)); };
        out[size_t(y * w + x)] = argb(unsigned(al), v(sr), v(sg), v(sb));
      }
    std::swap(in, out);
  }
  return in;
}

TEST(SimilaritySmooth, MatchesPlainFilterTapForTap) {
  const Pic translucent = noise(29, 23, 7, 60, 140, true);
  const Pic opaque = noise(29, 23, 17, 50, 200, false);
  const Pic wide = noise(80, 9, 27, 0, 255, true);  // room for a window wider than 63
  const Pic guide = noise(29, 23, 8, 70, 130, false);
  struct Case {
    const Pic* pic;
    Args args;
    bool withGuide;
  } cases[] = {
      {&translucent, {2, 40, 2, false, 1.2f, 5.0f}, false},
      {&translucent, {5, 60, 3, false, 1.2f, 5.0f}, false},
      {&translucent, {3, 130, 3, true, 1.5f, 20.0f}, false},
      {&translucent, {4, 50, 2, true, 0.7f, 12.0f}, true},
      {&translucent, {1, 1000, 1, false, 3.0f, 5.0f}, true},
      {&opaque, {5, 30, 3, false, 1.2f, 5.0f}, false},
      {&opaque, {3, 200, 2, true, 1.5f, 30.0f}, true},
      {&wide, {35, 90, 2, true, 6.0f, 40.0f}, false},
      // Range weights under a threshold below 32 (the cartoon's), where sixteen-pixel blocks read the
      // weights from registers, with and without transparent pixels.
      {&opaque, {4, 30, 3, true, 1.5f, 64.0f}, false},
      {&translucent, {2, 31, 2, true, 1.5f, 9.0f}, false},
      {&wide, {3, 29, 2, true, 1.5f, 50.0f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.args.radius << " threshold " << c.args.threshold << " range "
                                    << c.args.rangeWeights << " guide " << c.withGuide);
    const auto g = imageOf(guide);
    EXPECT_EQ(smooth(*c.pic, c.args, c.withGuide ? g.get() : nullptr),
              reference(*c.pic, c.args, c.withGuide ? &guide : nullptr));
  }
}

TEST(SimilaritySmooth, KeepsColorsWhereNoOtherNeighbourMayTakePart) {
  const Pic pic = noise(24, 20, 3, 0, 255, true);
  struct Case {
    const char* name;
    Args args;
  } cases[] = {
      {"radius 0", {0, 1000, 3, false, 1.2f, 5.0f}},
      {"radius 0, range weights", {0, 1000, 2, true, 1.2f, 5.0f}},
      {"threshold 0, self-guided", {4, 0, 3, false, 1.2f, 5.0f}},
      {"threshold 0, range weights", {2, 0, 3, true, 1.5f, 8.0f}},
      {"no passes", {3, 1000, 0, false, 1.2f, 5.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(smooth(pic, c.args), pic.px);
  }
}

TEST(SimilaritySmooth, FlatPictureStaysFlat) {
  for (const uint32_t color : {grey(200), argb(128, 100, 64, 20)}) {
    const Pic pic = make(32, 32, [color](int, int) { return color; });
    EXPECT_EQ(smooth(pic, {5, 30, 3, false, 1.2f, 5.0f}), pic.px);
    EXPECT_EQ(smooth(pic, {3, 30, 3, true, 1.5f, 10.0f}), pic.px);
  }
}

TEST(SimilaritySmooth, TransparentPixelsStayAndDoNotContribute) {
  // White with scattered transparent pixels whose stored colour is far from white: a huge
  // threshold lets them pass the distance test, so only their alpha keeps them out.
  const Pic pic = make(20, 20, [](int x, int y) { return (x * 7 + y * 3) % 5 == 0 ? 0x00123456u : grey(255); });
  for (const bool range : {false, true}) {
    EXPECT_EQ(smooth(pic, {2, 1000, 2, range, 1.2f, 500.0f}), pic.px);
  }
}

TEST(SimilaritySmooth, BordersUseTheClippedWindow) {
  // 3x1 grey ramp, radius 1, near-flat spatial weights: the left pixel averages itself and its one
  // neighbour (45); a mirrored window would give 60, a repeated edge 30.
  const Pic pic = make(3, 1, [](int x, int) { return grey(unsigned(x) * 90); });
  const Pixels out = smooth(pic, {1, 1000, 1, false, 1000.0f, 5.0f});
  EXPECT_EQ(out, (Pixels{grey(45), grey(90), grey(135)}));
}

TEST(SimilaritySmooth, KeepsEdgesAndSmoothsNoiseWithinRegions) {
  std::mt19937 rng(11);
  const Pic pic = make(48, 48, [&](int x, int) {
    const int base = x < 24 ? 60 : 180;
    return grey(unsigned(base + int(rng() % 13) - 6));
  });
  const Pixels out = smooth(pic, {5, 30, 3, false, 1.2f, 5.0f});
  const auto spread = [](const Pixels& px, int x0, int x1) {
    int lo = 255, hi = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = x0; x < x1; ++x) {
        const int v = ch(px[size_t(y * 48 + x)], 0);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    return std::pair{lo, hi};
  };
  // Nothing bleeds across the edge: the columns next to it keep their side's level.
  const auto [leftLo, leftHi] = spread(out, 0, 24);
  const auto [rightLo, rightHi] = spread(out, 24, 48);
  EXPECT_LE(leftHi, 66);
  EXPECT_GE(rightLo, 174);
  // Noise of +-6 is flattened to a fraction of that.
  EXPECT_LE(leftHi - leftLo, 5);
  EXPECT_LE(rightHi - rightLo, 5);
}

TEST(SimilaritySmooth, ColorNeverExceedsAlpha) {
  const Pic pic = noise(40, 40, 5, 0, 255, true);
  for (const bool range : {false, true}) {
    const Pixels out = smooth(pic, {3, 1000, 2, range, 1.2f, 100.0f});
    bool changed = false;
    for (size_t i = 0; i < out.size(); ++i) {
      const unsigned a = out[i] >> 24;
      ASSERT_EQ(a, pic.px[i] >> 24) << "alpha changed at " << i;
      ASSERT_LE(unsigned(ch(out[i], 16)), a);
      ASSERT_LE(unsigned(ch(out[i], 8)), a);
      ASSERT_LE(unsigned(ch(out[i], 0)), a);
      changed |= out[i] != pic.px[i];
    }
    EXPECT_TRUE(changed);
  }
}

TEST(SimilaritySmooth, GuideOfAnotherSizeMeansThePictureAtTheCall) {
  // Noise around the threshold: as passes smooth the picture, more neighbours become similar, so a
  // self-guided run differs from one guided by the untouched original.
  const Pic pic = noise(32, 32, 9, 80, 140, false);
  const Args args{3, 40, 3, false, 1.2f, 5.0f};
  const auto original = imageOf(pic);
  const auto tiny = imageOf(make(5, 4, [](int, int) { return grey(0); }));
  const Pixels byOriginal = smooth(pic, args, original.get());
  EXPECT_EQ(smooth(pic, args, tiny.get()), byOriginal);
  EXPECT_NE(smooth(pic, args), byOriginal);
}

TEST(SimilaritySmooth, ColorSigmaWidensByAFifthPerPass) {
  // Two pixels, black and white, whose fixed guide colours differ by 100 per channel. With sigma s
  // chosen so that 100^2 / (2 s^2) = 9.5, the colour weight is negligible (below half a level)
  // at s and 1.2 s, but 1.4 s in the third pass moves both pixels by about two levels.
  const Pic pic{2, 1, {grey(0), grey(255)}};
  const Pic guidePic{2, 1, {grey(0), grey(100)}};
  const auto guide = imageOf(guidePic);
  const float s = float(100.0 / std::sqrt(19.0));
  Args args{1, 1000, 2, true, 1000.0f, s};
  EXPECT_EQ(smooth(pic, args, guide.get()), pic.px);
  args.passes = 3;
  const Pixels out = smooth(pic, args, guide.get());
  EXPECT_EQ(out, (Pixels{grey(2), grey(253)}));
}

TEST(SimilaritySmooth, UndefinedWeightsFallBackToTruncated3x3Mean) {
  // A colour sigma of 0 makes the centre's weight undefined; the box mean of the 3x3 neighbours
  // (the transparent corner left out) is used, truncated: (10 + 20 + ... + 80 + 103) / 8 = 51.6 -> 51.
  const Pic pic = make(3, 3, [](int x, int y) {
    if (x == 2 && y == 2) return 0u;
    return grey(x == 1 && y == 1 ? 103 : unsigned(10 * (y * 3 + x + 1)));
  });
  const Pixels out = smooth(pic, {1, 1000, 1, true, 1.2f, 0.0f});
  EXPECT_EQ(out[4], grey(51));
  EXPECT_EQ(out[0], grey((10 + 20 + 40 + 103) / 4));
  EXPECT_EQ(out[8], 0u);
}

TEST(SimilaritySmooth, SameResultForAnyThreadCap) {
  const Pic pic = noise(37, 53, 21, 0, 255, true);
  Args args{4, 60, 3, true, 1.2f, 15.0f};
  const Pixels all = smooth(pic, args);
  for (const int cap : {1, 2, 3, 64}) {
    args.maxThreads = cap;
    EXPECT_EQ(smooth(pic, args), all) << "maxThreads " << cap;
  }
  rtl::setWorkerCount(1);
  args.maxThreads = 0;
  EXPECT_EQ(smooth(pic, args), all);
  rtl::setWorkerCount(0);
}

// The share done rises from 0 to 1 after every band of rows of every pass, and going in bands
// leaves the picture as it is without a progress to tell.
TEST(SimilaritySmooth, ReportsTheShareDoneAfterEachBandOfEachPass) {
  struct Case {
    int height, bands;
  };
  for (const Case c : {Case{8, 1}, Case{256, 4}, Case{1000, 8}}) {
    const Pic pic = noise(12, c.height, 1, 0, 255, false);
    const Args args = {2, 30, 3, false, 1.2f, 5.0f};
    std::vector<float> seen;
    const Pixels told = smooth(pic, args, nullptr, [&](float f) { seen.push_back(f); });
    ASSERT_EQ(seen.size(), size_t(1 + 3 * c.bands)) << c.height;
    EXPECT_EQ(seen.front(), 0.0f);
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    EXPECT_FLOAT_EQ(seen[size_t(c.bands)], 1.0f / 3) << c.height;  // the first pass is done
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(told, smooth(pic, args)) << c.height;
    Args capped = args;
    capped.maxThreads = 3;  // bands smaller than the cap's share too
    EXPECT_EQ(smooth(pic, capped, nullptr, [](float) {}), told) << c.height;
  }
}

TEST(SimilaritySmooth, NullSurfaceIsIgnored) { engine::similaritySmoothSurface(nullptr, {.radius = 5, .passes = 3}); }

}  // namespace
