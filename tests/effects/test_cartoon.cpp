// Cartoon: smoothed, boosted colours with ink lines along real edges, over a cleared canvas or the
// current result.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <new>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/mosaic/cartoon.h"
#include "engine/effect_engine.h"
#include "gfx/pixel.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"
#include "slider_run.h"

using namespace engine;
using effects::cartoon::Settings;
using painting_fixtures::run;
using testing_support::FakeWindow;
using testing_support::solidImage;

namespace {

const std::array<int, 5> kDefaults = painting_fixtures::defaultsOf(501);
const std::array<int, 5> kGreyLines{30, 55, 85, 0, 0};  // no colour, single-pixel lines

std::vector<uint32_t> pixelsOf(const gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}
std::vector<uint32_t> pixelsOf(const gfx::Image& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}

std::vector<uint32_t> cartoon(const gfx::ImageRef& src, std::array<int, 5> p, const EffectContext& ctx = {}) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  run(effects::applyCartoon, src, *dest, p, false, ctx);
  return pixelsOf(*dest);
}

// Opaque picture: `left` grey for x < edgeX, `right` grey from there on; alpha 0 for x < clearX.
gfx::ImageRef stepPicture(int w, int h, int edgeX, int left, int right, int clearX = 0) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t g = uint32_t(x < edgeX ? left : right);
      s->row(y)[x] = x < clearX ? 0u : 0xFF000000u | g << 16 | g << 8 | g;
    }
  return s->snapshot();
}

// Shapes of several colours with alpha going from clear to opaque, for the pixel-format invariants.
gfx::ImageRef translucentShapes(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = x < w / 4 ? 0 : std::min(255, (x - w / 4) * 12 + (y % 7) * 9);
      const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 3) * (h / 3);
      const int r = disc ? 240 : 30 + y * 3, g = disc ? 40 : 200 - y, b = (x * 5) % 256;
      s->row(y)[x] = uint32_t(a) << 24 | uint32_t(r * a / 255) << 16 | uint32_t(g * a / 255) << 8 |
                     uint32_t(b * a / 255);
    }
  return s->snapshot();
}

void expectPremultiplied(const std::vector<uint32_t>& px) {
  for (size_t i = 0; i < px.size(); ++i) {
    const uint32_t p = px[i], a = p >> 24;
    ASSERT_LE((p >> 16) & 0xFF, a) << i;
    ASSERT_LE((p >> 8) & 0xFF, a) << i;
    ASSERT_LE(p & 0xFF, a) << i;
  }
}

EffectContext keepContext(const gfx::ImageRef& canvas) {
  EffectContext c;
  c.inputs.eraseBackground = false;
  c.inputs.canvas = canvas;
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Settings

TEST(CartoonSettings, DerivedFromTheSlidersAndThePictureSize) {
  const Settings d(effect_runs::sliderRun({30, 55, 85, 40, 20}), 800, 600);
  EXPECT_EQ(d.smoothRadius, 8);
  EXPECT_EQ(d.smoothPasses, 5);
  EXPECT_FLOAT_EQ(d.rangeSigma, 64.0f);
  EXPECT_FLOAT_EQ(d.preBlurSigma, 1.34f);
  EXPECT_EQ(d.highThreshold, 182);
  EXPECT_EQ(d.lowThreshold, 54);
  EXPECT_FLOAT_EQ(d.localFactor, 2.4f);
  EXPECT_FLOAT_EQ(d.weakFactor, 1.2f);
  EXPECT_EQ(d.baseThickness, 1);
  EXPECT_EQ(d.maxThickness, 2);
  EXPECT_FLOAT_EQ(d.satBoost, 1.56f);
  EXPECT_FLOAT_EQ(d.lumiBoost, 1.136f);
  const Settings pre(effect_runs::sliderRun({30, 55, 85, 40, 20}, true), 800, 600);
  EXPECT_EQ(pre.smoothRadius, 6);
  EXPECT_EQ(pre.smoothPasses, 2);

  struct Thresholds {
    int p2, high, low;
  };
  for (const Thresholds t : {Thresholds{0, 800, 240}, {50, 200, 60}, {100, 20, 6}, {99, 24, 7}}) {
    const Settings s(effect_runs::sliderRun({30, t.p2, 85, 40, 20}), 800, 600);
    EXPECT_EQ(s.highThreshold, t.high) << t.p2;
    EXPECT_EQ(s.lowThreshold, t.low) << t.p2;
  }
  // Ties round to even: 10, 50 and 90 fall to the lower band.
  struct Band {
    int p5, base, max;
  };
  for (const Band b : {Band{0, 0, 1},
                       {10, 0, 1},
                       {11, 1, 2},
                       {29, 1, 2},
                       {30, 2, 3},
                       {50, 2, 3},
                       {51, 3, 4},
                       {69, 3, 4},
                       {70, 4, 6},
                       {90, 4, 6},
                       {91, 5, 7},
                       {100, 5, 7}}) {
    const Settings s(effect_runs::sliderRun({30, 55, 85, 40, b.p5}), 800, 600);
    EXPECT_EQ(s.baseThickness, b.base) << b.p5;
    EXPECT_EQ(s.maxThickness, b.max) << b.p5;
  }
  struct Size {
    int w, h, chain, window;
  };
  for (const Size z : {Size{100, 100, 4, 6}, {1200, 900, 4, 7}, {4032, 3024, 10, 14}, {5000, 1500, 5, 12}}) {
    const Settings s(effect_runs::sliderRun({30, 55, 85, 40, 20}), z.w, z.h);
    EXPECT_EQ(s.minChainLength, z.chain) << z.w;
    EXPECT_EQ(s.windowRadius, z.window) << z.w;
  }
  // Script values beyond the sliders are held to them before the settings are made.
  auto held = [](int v) { return effects::kCartoonEffect.routineValues({v, v, v, v, v}); };
  const auto hi = held(INT_MAX), lo = held(INT_MIN);
  const Settings huge(effect_runs::sliderRun({hi[0], hi[1], hi[2], hi[3], hi[4]}), 800, 600);
  EXPECT_EQ(huge.smoothRadius, 15);
  EXPECT_EQ(huge.smoothPasses, 8);
  EXPECT_EQ(huge.highThreshold, 20);
  EXPECT_EQ(huge.baseThickness, 5);
  const Settings tiny(effect_runs::sliderRun({lo[0], lo[1], lo[2], lo[3], lo[4]}), 800, 600);
  EXPECT_EQ(tiny.smoothRadius, 5);
  EXPECT_EQ(tiny.highThreshold, 800);
  EXPECT_FLOAT_EQ(tiny.satBoost, 1.0f);
}

// ---------------------------------------------------------------------------------------------------
// Chains

TEST(CartoonChains, LongChainsAndTheWeakPixelsTheyReachAreKept) {
  using namespace effects::cartoon;
  const int w = 24, h = 10;
  // S strong, w weak, '.' none.
  const char* rows[h] = {"........................",
                         "..SSSSSSSSSS............",  // long strong line ...
                         "............ww..........",  // ... with weak pixels joined diagonally
                         "........................",
                         "..............SS........",  // short strong piece: 2 pixels alone
                         "........................",
                         "...................Sw...",  // 1 strong + 3 weak = a chain of 4
                         ".....................ww.",
                         "..wwwwwwww..............",   // weak line no strong pixel reaches
                         "S......................."};  // a strong pixel in the corner
  std::vector<uint8_t> cls(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      cls[size_t(y) * w + x] = rows[y][x] == 'S' ? StrongEdge : rows[y][x] == 'w' ? WeakEdge : NoEdge;
  // "x" after the walk: accepted chain pixel; "w" weak left alone.
  const char* expected[h] = {"........................", "..xxxxxxxxxx............", "............xx..........",
                             "........................", "........................", "........................",
                             "...................xx...", ".....................xx.", "..wwwwwwww..............",
                             "........................"};
  linkEdgeChains(cls, w, h, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t want = expected[y][x] == 'x' ? AcceptedEdge : expected[y][x] == 'w' ? WeakEdge : NoEdge;
      EXPECT_EQ(cls[size_t(y) * w + x], want) << x << "," << y;
    }
  // A longer minimum drops the chain of four as well.
  std::vector<uint8_t> again(size_t(w) * h, NoEdge);
  for (int x = 19; x < 24; ++x) again[6 * w + x] = x == 19 ? StrongEdge : WeakEdge;
  linkEdgeChains(again, w, h, 6);
  for (int x = 19; x < 24; ++x) EXPECT_EQ(again[6 * w + x], NoEdge) << x;

  // A ring of 8 strong pixels around a speck is kept like a line of 8 in a row: only the length counts,
  // not how small the chain's box is.
  std::vector<uint8_t> ring(size_t(w) * h, NoEdge);
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) ring[size_t(y) * w + x] = (x == 3 && y == 3) ? NoEdge : StrongEdge;
  linkEdgeChains(ring, w, h, 8);
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x)
      EXPECT_EQ(ring[size_t(y) * w + x], (x == 3 && y == 3) ? NoEdge : AcceptedEdge) << x << "," << y;
}

// ---------------------------------------------------------------------------------------------------
// Lines

TEST(CartoonLines, InkFollowsARealEdgeAndNothingElse) {
  // Grey lines on white: only a dark band along the step; flat areas stay white paper.
  const int w = 64, h = 48;
  struct Case {
    std::array<int, 5> p;
    bool ink;
  };
  for (const Case c :
       {Case{kGreyLines, true}, {{30, 55, 85, 0, 60}, true}, {{30, 55, 0, 0, 20}, false}, {{30, 0, 85, 0, 0}, false}}) {
    const auto out = cartoon(stepPicture(w, h, 32, 60, 200), c.p);
    int inkRows = 0;
    for (int y = 0; y < h; ++y) {
      bool dark = false;
      for (int x = 0; x < w; ++x) {
        const uint32_t px = out[size_t(y) * w + x];
        ASSERT_EQ(px >> 24, 255u);
        ASSERT_EQ(px & 0xFF, (px >> 8) & 0xFF);  // grey
        const bool nearEdge = std::abs(x - 32) <= 1 + 5 * 2;
        if (!nearEdge) {
          ASSERT_EQ(px, 0xFFFFFFFFu) << x << "," << y << " " << c.p[4];
        }
        if ((px & 0xFF) < 128) dark = true;
      }
      inkRows += dark;
    }
    if (c.ink) EXPECT_GE(inkRows, h - 4) << c.p[4];  // the whole edge, give or take its ends
    else EXPECT_EQ(inkRows, 0);
  }
  // Thicker settings draw wider lines.
  auto width = [&](std::array<int, 5> p) {
    const auto out = cartoon(stepPicture(w, h, 32, 60, 200), p);
    int n = 0;
    for (int x = 0; x < w; ++x) n += (out[size_t(h / 2) * w + x] & 0xFF) < 200;
    return n;
  };
  EXPECT_LT(width(kGreyLines), width({30, 55, 85, 0, 100}));
}

TEST(CartoonLines, SmallShapesKeepTheirOutlineWhateverTheThickness) {
  // Dark dots on white: the ring of line pixels around each is a chain long enough to be kept, however
  // small its box is beside the line's thickness.
  const int w = 72, h = 40;
  struct Dot {
    int x, y, size;
  };
  const Dot dots[] = {{14, 12, 3}, {36, 12, 4}, {58, 12, 6}, {24, 28, 5}};
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool dark = false;
      for (const Dot& d : dots) dark |= x >= d.x && x < d.x + d.size && y >= d.y && y < d.y + d.size;
      s->row(y)[x] = dark ? 0xFF202020u : 0xFFF0F0F0u;
    }
  const auto src = s->snapshot();
  for (int p5 : {0, 20, 60, 100}) {
    const auto out = cartoon(src, {30, 55, 85, 0, p5});
    for (const Dot& d : dots) {
      int darkest = 255;
      for (int y = d.y - 2; y < d.y + d.size + 2; ++y)
        for (int x = d.x - 2; x < d.x + d.size + 2; ++x)
          darkest = std::min<int>(darkest, out[size_t(y) * w + x] & 0xFF);
      EXPECT_LT(darkest, 128) << "dot of " << d.size << " at " << d.x << "," << d.y << " with P5 " << p5;
    }
  }
}

TEST(CartoonColors, FlatColorIsBoostedExactly) {
  struct Case {
    uint32_t in;
    std::array<int, 5> p;
    uint32_t out;
  };
  // (200, 100, 50): mean 116, saturation 1.56 -> (247, 91, 13), brightness 1.136 -> (255, 103, 15).
  for (const Case c : {Case{0xFFC86432u, kDefaults, 0xFFFF670Fu},
                       {0xFFC86432u, {30, 55, 0, 40, 20}, 0xFFF75B0Du},       // no brightness boost
                       {0xFF808080u, {30, 55, 85, 100, 20}, 0xFF919191u}}) {  // grey stays grey: 128 * 1.136
    const auto out = cartoon(solidImage(20, 16, c.in), c.p);
    for (uint32_t px : out) ASSERT_EQ(px, c.out) << std::hex << c.in;
  }
}

TEST(CartoonColors, ColorNeverAboveAlphaAndClearPixelsFollowTheRules) {
  const int w = 60, h = 40;
  const auto src = translucentShapes(w, h);
  for (const auto& p :
       {kDefaults, std::array<int, 5>{100, 100, 100, 100, 100}, kGreyLines, std::array<int, 5>{0, 0, 0, 100, 0}}) {
    for (bool preview : {false, true}) {
      auto dest = gfx::Surface::make(w, h);
      std::atomic<uint64_t> current{1};
      EffectContext ctx;
      if (preview) {
        ctx.job.preview = true;
        ctx.job.generation = 1;
        ctx.job.currentGeneration = &current;
      }
      run(effects::applyCartoon, src, *dest, p, preview, ctx);
      const auto out = pixelsOf(*dest);
      expectPremultiplied(out);
      for (int y = 0; y < h; ++y) {
        // Far inside the clear strip nothing arrives; without colour every clear pixel stays clear.
        EXPECT_EQ(out[size_t(y) * w], 0u);
        if (p[3] == 0) {
          for (int x = 0; x < w / 4; ++x) ASSERT_EQ(out[size_t(y) * w + x], 0u);
        }
        // Opaque source pixels stay opaque.
        for (int x = w - 10; x < w; ++x) ASSERT_EQ(out[size_t(y) * w + x] >> 24, 255u) << x << "," << y;
      }
    }
  }
}

TEST(CartoonColors, AHalfTransparentPictureIsSmoothedLikeTheOpaqueOne) {
  // Grey blocks 40 levels apart are further apart than the smoothing's threshold and keep their texture
  // on the opaque picture. Compared as premultiplied values at half alpha they would be 20 apart and be
  // smeared into one another.
  const int w = 48, h = 32;
  auto picture = [&](uint32_t alpha) {
    auto s = gfx::Surface::make(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t n = uint32_t((x / 4) * 7919 + (y / 4) * 104729) * 2654435761u;
        n ^= n >> 15;
        const uint32_t v = 80 + 40 * (n % 3);  // blocks of 4 x 4, one of three greys each
        s->row(y)[x] = gfx::premultiply(alpha << 24 | v << 16 | v << 8 | v);
      }
    return s->snapshot();
  };
  const std::array<int, 5> noInk{30, 55, 0, 40, 20};
  const auto opaque = cartoon(picture(255), noInk);
  for (uint32_t alpha : {128u, 200u}) {
    const auto translucent = cartoon(picture(alpha), noInk);
    double error = 0;
    for (size_t i = 0; i < opaque.size(); ++i) {
      ASSERT_EQ(translucent[i] >> 24, alpha) << i;
      const uint32_t t = gfx::unpremultiply(translucent[i]), o = opaque[i];
      for (int shift : {0, 8, 16}) error += std::abs(int((t >> shift) & 0xFF) - int((o >> shift) & 0xFF));
    }
    // A pixel between two blocks may land on the other side of the threshold, so the mean is compared
    // (smeared, it is 5 to 6 levels).
    EXPECT_LE(error / double(opaque.size() * 3), 3.0) << alpha;
  }
}

// ---------------------------------------------------------------------------------------------------
// Keep mode and tiny pictures

TEST(CartoonKeep, ACanvasPixelStaysUnlessTheSmoothingIsStrictlyCloser) {
  const int w = 20, h = 16;
  const uint32_t photo = 0xFFC86432u, boosted = 0xFFFF670Fu;
  const auto src = solidImage(w, h, photo);
  // Left half: the photo itself (a tie with the smoothing: kept); right half: black (replaced).
  auto canvas = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas->row(y)[x] = x < w / 2 ? photo : 0xFF000000u;
  const auto out = cartoon(src, kDefaults, keepContext(canvas->snapshot()));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(out[size_t(y) * w + x], x < w / 2 ? photo : boosted) << x;

  // A canvas of another size counts as transparent (black): every pixel takes the new colour.
  for (uint32_t px : cartoon(src, kDefaults, keepContext(solidImage(w + 1, h, photo)))) ASSERT_EQ(px, boosted);

  // Without colour only the line pixels replace the canvas.
  const auto lines = cartoon(stepPicture(48, 32, 24, 60, 200), kGreyLines,
                             keepContext(solidImage(48, 32, 0xFFFF0000u)));
  int grey = 0;
  for (uint32_t px : lines) {
    if (px == 0xFFFF0000u) continue;
    ++grey;
    ASSERT_EQ(px & 0xFF, (px >> 16) & 0xFF);
  }
  EXPECT_GE(grey, 28);
  EXPECT_LE(grey, 32 * 6);
}

TEST(CartoonKeep, AManualBrushStrokePaintsOverThePatchUnderTheBrush) {
  // The stroke's patch is smaller than the result; the patch under the brush is the canvas, so a
  // patch already equal to the photo is kept instead of being treated as transparent.
  rtl::setMainThread();
  FakeWindow w;
  const uint32_t photo = 0xFFC86432u;
  w.document.source = solidImage(200, 150, photo);
  w.document.result = solidImage(200, 150, 0xFF000000u);
  w.options.eraseBackground = false;
  auto& engine = EffectEngine::instance();
  auto dest = gfx::Surface::make(20, 16);
  engine.runNowOver(&w.session, solidImage(20, 16, photo), solidImage(20, 16, photo), *dest,
                    effects::effectNumbered(501), {30, 55, 85, 40, 20});
  for (uint32_t px : pixelsOf(*dest)) ASSERT_EQ(px, photo);
}

TEST(CartoonTiny, PicturesUnderTwoPixelsKeepTheDocumentAndTwoByTwoHasNoLines) {
  for (const auto& size : {std::pair{1, 1}, {1, 9}, {9, 1}}) {
    const int w = size.first, h = size.second;
    const auto src = solidImage(w, h, 0xFF336699u);
    const auto current = solidImage(w, h, 0xFF00FF00u);
    // A final run hands back the current result; a preview (or a final run without a fitting result)
    // the picture itself. Never a transparent picture.
    struct Case {
      bool preview;
      gfx::ImageRef canvas;
      uint32_t expected;
    };
    for (const Case& c : {Case{false, current, 0xFF00FF00u},
                          {true, current, 0xFF336699u},
                          {false, solidImage(w + 1, h, 0xFF00FF00u), 0xFF336699u},
                          {false, nullptr, 0xFF336699u}}) {
      auto dest = gfx::Surface::make(w, h);
      EffectContext ctx = keepContext(c.canvas);
      ctx.inputs.eraseBackground = true;
      std::atomic<uint64_t> gen{1};
      if (c.preview) {
        ctx.job.preview = true;
        ctx.job.generation = 1;
        ctx.job.currentGeneration = &gen;
      }
      run(effects::applyCartoon, src, *dest, kDefaults, c.preview, ctx);
      for (uint32_t px : pixelsOf(*dest)) ASSERT_EQ(px, c.expected) << w << "x" << h;
    }
  }
  // 2 x 2: no interior pixel, so no lines: white paper without colour.
  auto two = gfx::Surface::make(2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) two->row(y)[x] = (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu;
  for (uint32_t px : cartoon(two->snapshot(), kGreyLines)) EXPECT_EQ(px, 0xFFFFFFFFu);
}

TEST(CartoonTiny, ThroughTheEngineAOnePixelRowLeavesTheDocumentAsItWas) {
  rtl::setMainThread();
  FakeWindow w;
  w.document.source = solidImage(7, 1, 0xFF336699u);
  w.document.result = solidImage(7, 1, 0xFF102030u);
  EffectEngine::instance().start(w.session, effects::effectNumbered(501), {30, 55, 85, 40, 20});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.document.result);
  for (uint32_t px : pixelsOf(*w.document.result)) EXPECT_EQ(px, 0xFF102030u);
  EXPECT_FALSE(w.run.busy());
}

// ---------------------------------------------------------------------------------------------------
// Runs

TEST(CartoonRun, CancelledAndStaleRunsEndWithoutWritingDest) {
  const auto src = translucentShapes(40, 30);
  auto dest = gfx::Surface::make(40, 30);
  std::atomic<bool> cancel{true};
  EffectContext fin;
  fin.job.cancel = &cancel;
  EXPECT_THROW(run(effects::applyCartoon, src, *dest, kDefaults, false, fin), RunCancelled);
  std::atomic<uint64_t> current{2};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &current;
  EXPECT_THROW(run(effects::applyCartoon, src, *dest, kDefaults, true, stale), RunCancelled);
  for (uint32_t px : pixelsOf(*dest)) ASSERT_EQ(px, 0u);
}

// Thick lines take a large photo seconds to lay: their rows show progress between the steps before
// and after them, and it never goes back.
TEST(CartoonRun, ThickLinesShowProgressAsTheirRowsAreLaid) {
  rtl::setMainThread();
  FakeWindow w;
  EffectContext ctx;
  w.bindFinalRun(ctx);
  {
    const testing_support::FastClock clock;
    cartoon(stepPicture(64, 48, 32, 60, 200), {30, 55, 85, 0, 100}, ctx);
  }
  rtl::pumpMainThreadCalls();
  const std::vector<double>& shown = w.shownProgress;
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_GE(std::count_if(shown.begin(), shown.end(), [](double p) { return p > 87 && p < 94; }), 6);
}

// The gate the allocation test installs: counts the buffers and refuses the one numbered failAt.
std::atomic<int> gateCalls{0}, gateFailAt{-1};
bool countingGate(size_t) { return gateCalls.fetch_add(1) + 1 != gateFailAt.load(); }

struct GateGuard {
  explicit GateGuard(int failAt) {
    gateCalls = 0;
    gateFailAt = failAt;
    effects::cartoon::allocationGate = countingGate;
  }
  ~GateGuard() { effects::cartoon::allocationGate = nullptr; }
};

TEST(CartoonRun, RunningOutOfMemoryAnywhereLeavesThePictureAndSaysSo) {
  rtl::setMainThread();
  const auto src = translucentShapes(48, 36);
  // How many buffers a run takes, in keep mode (the most) and without colour.
  struct Mode {
    bool erase;
    int p4;
  };
  for (const Mode m : {Mode{false, 40}, Mode{true, 40}, Mode{true, 0}}) {
    int buffers;
    {
      GateGuard count(-1);
      EffectContext ctx = keepContext(src);
      ctx.inputs.eraseBackground = m.erase;
      auto dest = gfx::Surface::make(48, 36);
      run(effects::applyCartoon, src, *dest, {30, 55, 85, m.p4, 20}, false, ctx);
      buffers = gateCalls.load();
    }
    ASSERT_GE(buffers, 6);
    for (int k = 1; k <= buffers; ++k) {
      // Straight call: bad_alloc, Dest untouched.
      {
        GateGuard fail(k);
        EffectContext ctx = keepContext(src);
        ctx.inputs.eraseBackground = m.erase;
        auto dest = gfx::Surface::make(48, 36);
        EXPECT_THROW(run(effects::applyCartoon, src, *dest, {30, 55, 85, m.p4, 20}, false, ctx), std::bad_alloc) << k;
        for (uint32_t px : pixelsOf(*dest)) ASSERT_EQ(px, 0u) << k;
      }
      // From the window: the shown picture and the history stay, the user is told, the busy state ends.
      FakeWindow w;
      w.document.source = src;
      w.document.result = solidImage(48, 36, 0xFF204060u);
      w.options.eraseBackground = m.erase;
      const gfx::ImageRef before = w.document.result;
      GateGuard fail(k);
      EffectEngine::instance().start(w.session, effects::effectNumbered(501), {30, 55, 85, m.p4, 20});
      ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
      rtl::pumpMainThreadCalls();
      EXPECT_EQ(w.document.result, before) << k;
      EXPECT_EQ(w.document.history.count(), 0) << k;
      ASSERT_EQ(w.messages.size(), 1u) << k;
      EXPECT_NE(w.messages[0].find("memory"), std::string::npos);
      EXPECT_FALSE(w.run.busy());
    }
  }
}

TEST(CartoonRun, ThroughTheEngineWithTheOptionsOfItsStart) {
  rtl::setMainThread();
  FakeWindow w;
  const uint32_t photo = 0xFFC86432u;
  w.document.source = solidImage(40, 30, photo);
  w.document.result = w.document.source;
  w.previewBoxWidth = 40;
  w.previewBoxHeight = 30;
  auto& engine = EffectEngine::instance();
  engine.startPreview(w.session, effects::effectNumbered(501), {30, 55, 85, 40, 20}, w.previewCrop());
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.installedPreview);
  EXPECT_EQ(pixelsOf(*w.installedPreview)[0], 0xFFFF670Fu);

  // Keep mode over a result equal to the photo keeps it (no pixel is strictly closer). The window's
  // option and result change while the run waits: the run goes on with what it started with.
  w.options.eraseBackground = false;
  const gfx::ImageRef started = w.document.result;
  engine.start(w.session, effects::effectNumbered(501), {30, 55, 85, 40, 20});
  w.options.eraseBackground = true;
  w.document.result = solidImage(40, 30, 0xFF000000u);
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.document.result);
  for (uint32_t px : pixelsOf(*w.document.result)) ASSERT_EQ(px, photo);
  EXPECT_EQ(w.document.history.count(), 1);
  EXPECT_GE(w.hides, 1);
  EXPECT_FALSE(w.run.busy());
  EXPECT_TRUE(w.messages.empty());
}

}  // namespace
