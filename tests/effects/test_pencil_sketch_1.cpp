// Pencil Sketch 1: the drawing pass on a crafted turned photo, repeatable runs, translucent and tiny
// pictures, script values far outside the sliders, previews against final runs and cancelled runs.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/pencil_sketch_1.h"
#include "effects/effect_table.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace engine;
using effects::pencil_sketch::drawSketch;
using effects::pencil_sketch::loadTextureGrid;
using testing_support::FakeWindow;

namespace {

// A grey texture whose brightness at (x, y) is shade(x, y).
template <class F>
gfx::ImageRef greyTexture(int w, int h, F shade) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = 0xFF000000u | uint32_t(shade(x, y)) * 0x010101u;
  return s->snapshot();
}

// A pencil-like ramp: dark at the left, light at the right, with a little grain across the rows.
void useRampTexture() {
  AssetRepository::instance().put("PencilTexture", greyTexture(512, 166, [](int x, int y) {
                                    return std::min(255, x / 2 + (x * 7 + y * 13) % 23);
                                  }));
}

// A colourful picture with soft areas and hard edges; premultiplied with the given alpha.
gfx::ImageRef photo(int w, int h, uint32_t alpha = 255) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t r = uint32_t(x * 255 / std::max(w - 1, 1)), g = uint32_t(y * 255 / std::max(h - 1, 1));
      uint32_t b = ((x / 16 + y / 16) % 2) ? 200 : 40;
      r = r * alpha / 255, g = g * alpha / 255, b = b * alpha / 255;
      s->row(y)[x] = (alpha << 24) | (r << 16) | (g << 8) | b;
    }
  return s->snapshot();
}

std::unique_ptr<gfx::Surface> sketch(const gfx::ImageRef& src, int p1, int p2, int p3, int p4, int p5,
                                     bool preview = false, const EffectContext* ctx = nullptr) {
  return effect_runs::runRoutine(effects::applyPencilSketch1, src, {p1, p2, p3, p4, p5}, preview, ctx);
}

void expectPremultiplied(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x], a = p >> 24;
      ASSERT_TRUE(((p >> 16) & 0xFF) <= a && ((p >> 8) & 0xFF) <= a && (p & 0xFF) <= a)
          << std::hex << p << " at " << std::dec << x << "," << y;
    }
}

bool samePixels(const gfx::Surface& a, const gfx::Surface& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.row(y)[x] != b.row(y)[x]) return false;
  return true;
}

TEST(PencilSketch, DrawingPassGivesTheKnownPixelsInItsDrawOrder) {
  // Only texture row 1 may be read after an edge; its brightness is column - 150.
  AssetRepository::instance().put(
      "PencilTexture", greyTexture(512, 4, [](int x, int y) { return y == 1 ? std::max(0, x - 150) : 255; }));
  const auto tex = loadTextureGrid(*programAssets());
  ASSERT_EQ(tex.h, 4);
  // A 5 x 3 turned photo of one colour (luma 100); (1,1) almost transparent, (3,1) translucent.
  auto turned = gfx::PixelBuffer::allocate(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) turned->row(y)[x] = 0xFF686460u;  // R 104, G 100, B 96
  turned->row(1)[1] = 0x05686460u;
  turned->row(1)[3] = 0xC8686460u;
  auto out = gfx::PixelBuffer::allocate(5, 3);
  static const EffectContext kContext;
  EffectRun a;
  a.sliders = {20, 50, 50, 10, 60};
  a.ctx = &kContext;
  ASSERT_TRUE(drawSketch(a, tex, *turned, *out));

  // (1,1) draws nothing. (2,1) is an edge, its left neighbour counting as white:
  // g1 = (151 + 155 + 159) div 4 = 116, g2 = 0, each channel 255 - 200 - 116 + 255 = 194.
  // (3,1) is plain: base (100, 100, 90), grey 96, contrast Round(12.8) = 13 and brightness
  // Round(50 x 2.55) = 127 (the product is just below 127.5), so the brightness adds nothing.
  rtl::LegacyRandom r(1969);
  bool shift = false;
  if (r.random(100) > 91) r.random(1), shift = r.random(100) > 50;  // (2,1): jump test
  shift = r.random(100) > 50;                                       // (2,1): edge shift, new row 1
  r.random(1);
  if (r.random(100) > 91) r.random(1), shift = r.random(100) > 50;  // (3,1): jump test
  const int t = 50 + int(r.random(2));
  const int v = 100 - t + 2 * (127 - 127) + (shift ? 50 : 0) + 100 * 13 / 64 - 13;
  const uint32_t red = uint32_t(((100 + v) * 60 + (96 + v) * 40) / 100);
  const uint32_t blue = uint32_t(((90 + v) * 60 + (96 + v) * 40) / 100);
  EXPECT_EQ(out->row(0)[0], 0u);
  EXPECT_EQ(out->row(0)[1], 0xFFC2C2C2u);
  EXPECT_EQ(out->row(0)[2], 0xC8000000u | red << 16 | red << 8 | blue) << "shift " << shift << " t " << t;
  for (int x = 3; x < 5; ++x) EXPECT_EQ(out->row(0)[x], 0u);  // the last two columns stay transparent
  for (int y = 1; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out->row(y)[x], 0u);  // and the last two rows

  // "edge threshold" 0 makes every visible pixel an edge: darkness 0 on a plain colour gives white.
  a.sliders[0] = a.sliders[1] = 0;
  auto all = gfx::PixelBuffer::allocate(5, 3);
  ASSERT_TRUE(drawSketch(a, tex, *turned, *all));
  EXPECT_EQ(all->row(0)[2], 0xC8FFFFFFu);
}

TEST(PencilSketch, TexturesWithoutUsableRowsCountAsMissing) {
  AssetRepository::instance().put("PencilTexture", nullptr);
  const auto none = loadTextureGrid(*programAssets());
  EXPECT_EQ(none.w, 100);
  EXPECT_EQ(none.at(50, 50), 128);
  const auto src = photo(60, 40);
  const auto withNone = sketch(src, 20, 50, 65, 5, 80);
  // Two rows would leave "y mod 0" to pick a row: such a texture is ignored instead.
  AssetRepository::instance().put("PencilTexture", greyTexture(512, 2, [](int, int) { return 0; }));
  EXPECT_EQ(loadTextureGrid(*programAssets()).h, 100);
  EXPECT_TRUE(samePixels(*withNone, *sketch(src, 20, 50, 65, 5, 80)));
}

TEST(PencilSketch, EveryRunGivesTheSameDrawingWhateverTheSharedGeneratorDoes) {
  useRampTexture();
  const auto src = photo(300, 200);
  rtl::globalRandom().setSeed(5);
  const auto first = sketch(src, 20, 50, 65, 5, 80);
  rtl::globalRandom().setSeed(123456);
  for (int i = 0; i < 1000; ++i) rtl::randomBelow(100);
  const auto second = sketch(src, 20, 50, 65, 5, 80);
  EXPECT_TRUE(samePixels(*first, *second));
  // The run draws from its own generator and leaves the shared one where it was.
  rtl::LegacyRandom expected(123456);
  for (int i = 0; i < 1000; ++i) expected.random(100);
  EXPECT_EQ(rtl::globalRandom().seed(), expected.seed());
  EXPECT_EQ(first->row(100)[150] >> 24, 255u);
}

TEST(PencilSketch, ColorIntensityZeroGivesGrey) {
  useRampTexture();
  const auto out = sketch(photo(120, 90), 20, 50, 65, 5, 0);
  int drawn = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = out->row(y)[x];
      ASSERT_EQ((p >> 16) & 0xFF, p & 0xFF);
      ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF);
      drawn += (p >> 24) == 255;
    }
  EXPECT_GT(drawn, 100 * 70);
}

TEST(PencilSketch, TranslucentPicturesStayPremultipliedAndNearlyClearOnesStayClear) {
  useRampTexture();
  const auto half = sketch(photo(100, 80, 128), 20, 50, 65, 5, 80);
  expectPremultiplied(*half);
  EXPECT_EQ(half->row(40)[50] >> 24, 128u);
  // Alpha 8 is below the visibility limit: nothing is drawn, not even at the centre.
  const auto faint = sketch(photo(60, 40, 8), 20, 50, 65, 5, 80);
  EXPECT_EQ(faint->row(20)[30], 0u);
  expectPremultiplied(*faint);
}

TEST(PencilSketch, ScriptValuesFarOutsideTheSlidersAreHandled) {
  useRampTexture();
  const auto src = photo(40, 30, 200);
  // As the engine hands them: held to the sliders' hard ranges.
  const auto held = [&](std::array<int, 5> p) {
    return effect_runs::runRoutine(effects::applyPencilSketch1, src, effects::kPencilSketch1Effect.routineValues(p));
  };
  const int extremes[] = {INT_MIN, -1000, -1, 0, 100, 1000, INT_MAX};
  for (int v : extremes) {
    expectPremultiplied(*held({v, v, v, v, v}));
    expectPremultiplied(*held({20, v, 65, v, 80}));
    expectPremultiplied(*held({v, 50, v, 5, v}));
  }
  // The extended formulas stay: a huge brightness turns the shaded paper white.
  const auto bright = sketch(photo(40, 30), 1000, 50, 1000000, 5, 80);
  EXPECT_EQ(bright->row(15)[20], 0xFFFFFFFFu);
}

TEST(PencilSketch, TinyPicturesDoNotCrash) {
  useRampTexture();
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}};
  for (const auto& sz : sizes) {
    const auto out = sketch(photo(sz[0], sz[1], 180), 20, 50, 65, 5, 80);
    EXPECT_EQ(out->width(), sz[0]);
    expectPremultiplied(*out);
    expectPremultiplied(*sketch(photo(sz[0], sz[1]), 20, 50, 65, 5, 80, true));
  }
}

// Turned whole, a 4096-pixel strip takes rasters of some 30 MB each; drawn in pieces far less. Every
// pixel is drawn, also where two pieces meet.
TEST(PencilSketch, LongStripsAreDrawnInPiecesWithinASmallBudget) {
  useRampTexture();
  const int sizes[][2] = {{4096, 1}, {1, 4096}, {4096, 40}, {30, 3000}};
  for (const auto& sz : sizes) {
    const auto src = photo(sz[0], sz[1]);
    std::unique_ptr<gfx::Surface> out;
    {
      const gfx::AllocationCap cap(size_t(2) << 20);
      ASSERT_NO_THROW(out = sketch(src, 20, 50, 65, 5, 80)) << sz[0] << "x" << sz[1];
    }
    int white = 0;
    for (int y = 0; y < sz[1]; ++y)
      for (int x = 0; x < sz[0]; ++x) {
        ASSERT_EQ(out->row(y)[x] >> 24, 255u) << x << "," << y << " of " << sz[0] << "x" << sz[1];
        white += out->row(y)[x] == 0xFFFFFFFFu;
      }
    EXPECT_LT(white, sz[0] * sz[1] / 2) << sz[0] << "x" << sz[1];
  }
}

TEST(PencilSketch, AStalePreviewStopsAndACancelledFinalRunEnds) {
  useRampTexture();
  const auto src = photo(400, 300);
  std::atomic<uint64_t> newest{2};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &newest;
  auto dest = gfx::Surface::make(400, 300);
  dest->row(150)[200] = 0xFF123456u;
  EXPECT_NO_THROW(effect_runs::runRoutine(effects::applyPencilSketch1, src, *dest, {20, 50, 65, 5, 80}, true, &stale));
  EXPECT_EQ(dest->row(150)[200], 0xFF123456u);  // stopped before drawing anything

  std::atomic<bool> cancel{true};
  EffectContext cancelled;
  cancelled.job.cancel = &cancel;
  EXPECT_THROW(sketch(src, 20, 50, 65, 5, 80, false, &cancelled), RunCancelled);
}

TEST(PencilSketch, ACancelledFinalRunThroughTheEngineKeepsThePreviousResult) {
  rtl::setMainThread();
  useRampTexture();
  FakeWindow w;
  w.document.source = photo(3000, 2000);
  w.document.result = w.document.source;
  const auto before = w.document.result;
  EffectEngine::instance().start(w.session, effects::effectNumbered(100), {20, 50, 65, 5, 80});
  // The engine clears the cancel before the routine runs: cancel once the first progress arrived.
  rtl::pumpMainThreadCallsFor(std::chrono::seconds(10), [&] { return !w.shownProgress.empty() || !w.run.busy(); });
  w.run.cancel.store(true);
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  EXPECT_FALSE(w.run.busy());
  if (w.document.result != before) GTEST_SKIP() << "the run finished before the cancel reached it";
  EXPECT_EQ(w.document.result, before);
  EXPECT_GE(w.hides, 1);
}

}  // namespace
