// Pencil Sketch 2: grey strokes along the edges, each the best of many random tries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/pencil_sketch_2.h"
#include "effects/drawing/pencil_stroke_gain.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "pencil_fixtures.h"
#include "rtl/cpu_features.h"
#include "rtl/main_thread.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace pencil_fixtures;

namespace {
TEST(PencilSketch2, LinePointsWalkEveryPixelOfTheStraightLine) {
  using effects::pencil_strokes::linePoints;
  constexpr int kWidth = 10;
  auto at = [](int x, int y) { return uint32_t(y * kWidth + x); };
  const struct {
    const char* what;
    int x0, y0, x1, y1;
    std::vector<uint32_t> points;
  } cases[] = {
      {"one point", 3, 4, 3, 4, {at(3, 4)}},
      {"to the right", 1, 2, 4, 2, {at(1, 2), at(2, 2), at(3, 2), at(4, 2)}},
      {"to the left", 4, 2, 1, 2, {at(4, 2), at(3, 2), at(2, 2), at(1, 2)}},
      {"down", 5, 0, 5, 3, {at(5, 0), at(5, 1), at(5, 2), at(5, 3)}},
      {"diagonal up-left", 3, 3, 0, 0, {at(3, 3), at(2, 2), at(1, 1), at(0, 0)}},
      {"shallow", 0, 0, 5, 2, {at(0, 0), at(1, 0), at(2, 1), at(3, 1), at(4, 2), at(5, 2)}},
      {"a tie at the middle rounds away from the start", 0, 0, 2, 1, {at(0, 0), at(1, 1), at(2, 1)}},
      {"steep", 0, 0, 1, 3, {at(0, 0), at(0, 1), at(1, 2), at(1, 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> pts(effects::pencil_strokes::kMaxStrokePoints);
    const int n = linePoints(kWidth, c.x0, c.y0, c.x1, c.y1, pts.data());
    pts.resize(size_t(n));
    EXPECT_EQ(pts, c.points);
  }
  // The longest line fills the buffer exactly; one step more is not drawn at all.
  std::vector<uint32_t> pts(effects::pencil_strokes::kMaxStrokePoints);
  EXPECT_EQ(linePoints(3000, 0, 0, 2000, 7, pts.data()), 2001);
  EXPECT_EQ(pts.back(), uint32_t(7 * 3000 + 2000));
  EXPECT_EQ(linePoints(3000, 0, 0, 2001, 0, pts.data()), 0);
  EXPECT_EQ(linePoints(10, 0, 2001, 0, 0, pts.data()), 0);
}

// The search keeps the try whose gain is lowest, so the vector sums must be the plain ones exactly:
// every length round the vector width, strokes running back through memory, all tones and greys.
TEST(PencilSketch2, TheVectorStrokeGainSumsAsThePlainOne) {
  namespace detail = effects::pencil_strokes::detail;
  if (!rtl::cpuHasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937 gen(7);
  std::vector<uint8_t> records(4096 * 8);
  for (uint8_t& b : records) b = uint8_t(gen());
  std::vector<uint8_t> weights(40 + 7);
  for (uint8_t& w : weights) w = uint8_t(gen());
  const uint32_t origin = 2048;
  std::vector<uint32_t> offsets(40);
  for (int tone : {0, 1, 127, 254, 255}) {
    for (int count = 1; count <= 40; ++count) {
      for (uint32_t& o : offsets) o = uint32_t(int(gen() % 2001) - 1000);
      SCOPED_TRACE(testing::Message() << "tone " << tone << ", " << count << " pixels");
      EXPECT_EQ(detail::strokeGainAvx2(records.data(), origin, offsets.data(), count, weights.data(), tone),
                detail::strokeGainPlain(records.data(), origin, offsets.data(), count, weights.data(), tone));
    }
  }
}

TEST(PencilSketch2, StrokesAreDarkestInTheMiddle) {
  using effects::pencil_strokes::strokeWeight;
  const struct {
    int k, n, extra, weight;
  } cases[] = {
      {0, 1, 0, 0},    {0, 1, 64, 64},                                 // a single point: only the extra
      {2, 5, 0, 0},    {0, 5, 0, 192}, {4, 5, 0, 192}, {1, 5, 0, 96},  // |k - 2| * 384 / 4
      {0, 5, 64, 255}, {2, 5, 64, 64}, {0, 2, 0, 255}, {1, 2, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strokeWeight(c.k, c.n, c.extra), c.weight) << c.k << " of " << c.n << " + " << c.extra;
}

TEST(PencilSketch2, OpaquePhotoGivesAnOpaqueGreyDrawingWithStrokes) {
  const auto src = card(120, 90);
  const auto d = runRoutine(effects::applyPencilSketch2, src, {10, 40, 30, 0, 30});
  int dark = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = d->row(y)[x];
      ASSERT_EQ(p >> 24, 255u);
      ASSERT_TRUE(isGrey(p)) << std::hex << p;
      dark += (p & 0xFF) < 200;
    }
  EXPECT_GT(dark, 300);  // the disc and the bars are drawn
}

TEST(PencilSketch2, WhitePictureStaysBlankPaper) {
  const auto d = runRoutine(effects::applyPencilSketch2, solidImage(40, 30, 0xFFFFFFFFu), {10, 40, 5, 0, 30});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(d->row(y)[x], 0xFFFFFFFFu);
}

// Paper that already is the picture leaves nothing to draw: after the one slant per flat inner pixel the
// run draws no further random numbers (it used to search for a stroke to improve, for minutes on a
// large blank page). A picture that does need strokes goes on drawing them.
TEST(PencilSketch2, NothingLeftToDrawEndsTheStrokes) {
  for (bool preview : {false, true}) {
    rtl::globalRandom().setSeed(99);
    runRoutine(effects::applyPencilSketch2, solidImage(60, 50, 0xFFFFFFFFu), {10, 40, 30, 0, 30}, preview);
    rtl::LegacyRandom expected(99);
    for (int i = 0; i < 58 * 48; ++i) expected.random(100);
    EXPECT_EQ(rtl::globalRandom().seed(), expected.seed()) << (preview ? "preview" : "final run");
  }
  rtl::globalRandom().setSeed(99);
  runRoutine(effects::applyPencilSketch2, card(60, 50), {10, 40, 30, 0, 30}, true);
  rtl::LegacyRandom slantsOnly(99);
  for (int i = 0; i < 58 * 48; ++i) slantsOnly.random(100);
  EXPECT_NE(rtl::globalRandom().seed(), slantsOnly.seed());
}

TEST(PencilSketch2, SameSeedSameDrawing) {
  const auto src = card(80, 60);
  rtl::globalRandom().setSeed(1234);
  const auto a = runRoutine(effects::applyPencilSketch2, src, {10, 40, 30, 0, 30});
  rtl::globalRandom().setSeed(1234);
  const auto b = runRoutine(effects::applyPencilSketch2, src, {10, 40, 30, 0, 30});
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(a->row(y)[x], b->row(y)[x]);
}

TEST(PencilSketch2, TransparencyAtTheTopKeepsClearAreasClear) {
  // Transparent in the first rows: every clear pixel stays clear.
  auto top = gfx::Surface::make(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) top->row(y)[x] = y < 10 ? 0u : 0xFF202020u;
  const auto d = runRoutine(effects::applyPencilSketch2, top->snapshot(), {10, 40, 30, 0, 30});
  for (int x = 0; x < 60; ++x) EXPECT_EQ(d->row(3)[x], 0u);
  EXPECT_EQ(d->row(30)[30] >> 24, 255u);
  // Transparent only further down: the clear part is white paper.
  const auto e = runRoutine(effects::applyPencilSketch2, card(60, 80, 255, 60), {10, 40, 30, 0, 30});
  for (int x = 0; x < 60; ++x) EXPECT_EQ(e->row(70)[x], 0xFFFFFFFFu);
}

TEST(PencilSketch2, TintOnATranslucentPictureStaysPremultiplied) {
  const auto src = card(60, 40, 128);
  for (int p4 : {50, 100, 400}) {
    const auto d = runRoutine(effects::applyPencilSketch2, src, {10, 40, 30, p4, 30});
    expectValidPremultiplied(*d);
  }
  // A colour intensity of 100 brings hue back into the strokes.
  const auto d = runRoutine(effects::applyPencilSketch2, card(60, 40), {10, 40, 30, 100, 30});
  int colored = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) colored += !isGrey(d->row(y)[x]);
  EXPECT_GT(colored, 50);
}

TEST(PencilSketch2, AHalfTransparentPictureIsDrawnAndTintedAsTheOpaqueOneWithItsAlpha) {
  // Mean grey and mean colourfulness (largest minus smallest channel) of the straight colour, and the
  // alpha met, over the pixels that show.
  struct Look {
    double grey = 0, chroma = 0;
    uint32_t minAlpha = 255, maxAlpha = 0;
  };
  auto look = [](const gfx::Surface& d) {
    Look l;
    int n = 0;
    for (int y = 0; y < d.height(); ++y)
      for (int x = 0; x < d.width(); ++x) {
        const uint32_t p = d.row(y)[x], a = p >> 24;
        if (a == 0) continue;
        const double r = ((p >> 16) & 0xFF) * 255.0 / a, g = ((p >> 8) & 0xFF) * 255.0 / a, b = (p & 0xFF) * 255.0 / a;
        l.grey += (r + g + b) / 3, l.chroma += std::max({r, g, b}) - std::min({r, g, b}), ++n;
        l.minAlpha = std::min(l.minAlpha, a), l.maxAlpha = std::max(l.maxAlpha, a);
      }
    l.grey /= n, l.chroma /= n;
    return l;
  };
  rtl::globalRandom().setSeed(31);
  const Look opaque = look(*runRoutine(effects::applyPencilSketch2, card(120, 90), {10, 40, 30, 100, 30}));
  rtl::globalRandom().setSeed(31);
  const Look half = look(*runRoutine(effects::applyPencilSketch2, card(120, 90, 128), {10, 40, 30, 100, 30}));
  EXPECT_EQ(half.minAlpha, 128u);
  EXPECT_EQ(half.maxAlpha, 128u);
  EXPECT_NEAR(half.grey, opaque.grey, 4);
  EXPECT_NEAR(half.chroma, opaque.chroma, 0.1 * opaque.chroma);
  EXPECT_GT(opaque.chroma, 20);
}

TEST(PencilSketch2, HalfStrengthTintKeepsTheHue) {
  // Green stripes at colour intensity 50: tinted strokes stay green, never turn purple.
  auto s = gfx::Surface::make(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) s->row(y)[x] = (x / 5) % 2 ? 0xFF8BC34Au : 0xFF40A020u;
  const auto d = runRoutine(effects::applyPencilSketch2, s->snapshot(), {10, 40, 30, 50, 30});
  int tinted = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint32_t p = d->row(y)[x];
      if (isGrey(p)) continue;
      ++tinted;
      ASSERT_GE((p >> 8) & 0xFF, (p >> 16) & 0xFF) << std::hex << p;
      ASSERT_GE((p >> 8) & 0xFF, p & 0xFF) << std::hex << p;
    }
  EXPECT_GT(tinted, 100);
}

// The extreme quality runs with few rounds: once a tiny picture matches its target everywhere, every try
// searches long for a pixel to improve, and hundreds of rounds of that take seconds.
TEST(PencilSketch2, TinyPicturesAndExtremeScriptValues) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 3}, {2, 9}}) {
    const auto src = card(w, h);
    for (std::array<int, 5> p : {std::array<int, 5>{10, 40, 30, 0, 30},
                                 {500, -100, -4, 100, 140},
                                 {-50, 3000, -505, 0, 0},
                                 {0, 0, -5, 0, 30}}) {
      const auto d = runRoutine(effects::applyPencilSketch2, src, p);
      const auto e = runRoutine(effects::applyPencilSketch2, src, p, true);
      expectValidPremultiplied(*d);
      expectValidPremultiplied(*e);
    }
  }
  // A stroke count that leaves no rounds (rounds = 0 in a preview, and on a 2 x 2 final run).
  runRoutine(effects::applyPencilSketch2, card(20, 20), {10, 40, -5, 0, 30}, true);
  runRoutine(effects::applyPencilSketch2, card(2, 2), {10, 40, -505, 0, 30});
  runRoutine(effects::applyPencilSketch2, card(2, 2), {10, 40, INT32_MIN, 0, INT32_MAX});
}

// However large the values, strokes and tries stop at what the sliders' tops give; on a picture of this
// size that is still a search of seconds, long enough to be cancelled in the middle.
TEST(PencilSketch2, HugeQualityStaysCancellable) {
  std::atomic<bool> cancel{false};
  EffectContext ctx;
  ctx.job.cancel = &cancel;
  std::atomic<bool> aborted{false};
  const auto src = card(1200, 900);
  std::thread t([&] {
    try {
      runRoutine(effects::applyPencilSketch2, src, {10, 40, INT32_MAX, 0, 2000000000}, false, &ctx);
    } catch (const RunCancelled&) {
      aborted = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  cancel = true;
  t.join();
  EXPECT_TRUE(aborted);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// The progress climbs through the rounds, within them too, and never goes back when a partial drawing
// is shown between two reports; it reaches its end with the last round, not a percent before.
TEST(PencilSketch2, ProgressClimbsWithinTheRoundsToTheEnd) {
  rtl::setMainThread();
  FakeWindow w;
  EffectContext ctx;
  w.bindFinalRun(ctx);
  {
    const testing_support::FastClock clock;
    runRoutine(effects::applyPencilSketch2, card(160, 120), {10, 40, 60, 0, 100}, false, &ctx);
  }
  rtl::pumpMainThreadCalls();
  const std::vector<double>& shown = w.shownProgress;
  ASSERT_GT(shown.size(), 200u);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_GT(shown.back(), 99.0);
  EXPECT_LE(std::count(shown.begin(), shown.end(), 100.0), 1);
  EXPECT_GT(std::set<double>(shown.begin(), shown.end()).size(), 200u);
}

TEST(PencilSketch2, StalePreviewStops) {
  std::atomic<uint64_t> generation{2};
  EffectContext ctx;
  ctx.job.preview = true;
  ctx.job.generation = 1;
  ctx.job.currentGeneration = &generation;
  EXPECT_THROW(runRoutine(effects::applyPencilSketch2, card(30, 30), {10, 40, 30, 0, 30}, true, &ctx), RunCancelled);
}

}  // namespace
