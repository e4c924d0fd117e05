// Smooth painting: slider values, the orientations tried, the share of strokes kept, speck removal,
// and runs on small, transparent and photo-like pictures.
#include <gtest/gtest.h>

#include "effects/painting/smooth_painting.h"
#include "engine/asset_repository.h"
#include "gfx/pixel.h"
#include "painting_fixtures.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "slider_run.h"

using namespace engine;
using namespace painting_fixtures;
namespace sp = effects::smooth_painting;

namespace {

// A 1250 x 2000 atlas, white paper with a dark bar in every cell (only two cells are used).
gfx::ImageRef atlas() {
  return picture(1250, 2000, [](int x, int y) -> uint32_t {
    const int cx = x % 250 - 125, cy = y % 250 - 125;
    return std::abs(cy) < 30 && std::abs(cx) < 110 ? 0xFF202020u : 0xFFFFFFFFu;
  });
}

struct Atlas {
  explicit Atlas(gfx::ImageRef img) { AssetRepository::instance().put("TemplateMatchingBrushes", std::move(img)); }
  ~Atlas() { AssetRepository::instance().put("TemplateMatchingBrushes", nullptr); }
};

std::vector<uint32_t> paint(const gfx::ImageRef& src, int p1, int p2, const EffectContext& ctx, bool preview = false,
                            uint32_t fill = 0x11223344u) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  for (int y = 0; y < dest->height(); ++y) std::fill_n(dest->row(y), dest->width(), fill);
  run(effects::applySmoothPainting, src, *dest, {p1, p2, 0, 0, 0}, preview, ctx);
  return pixelsOf(*dest);
}

TEST(SmoothPaintingSettings, StampSizeStepAndIterations) {
  struct Case {
    int p1, p2, size, half, step, iterations;
  } cases[] = {{35, 0, 17, 8, 1, 1},     {17, 39, 8, 4, 1, 1}, {0, 40, 8, 4, 1, 2},       {100, 99, 50, 25, 5, 4},
               {100, 100, 50, 25, 5, 5}, {-5, -5, 8, 4, 1, 1}, {5000, 5000, 50, 25, 5, 5}};
  for (const auto& c : cases) {
    const sp::Settings s(effect_runs::sliderRun({c.p1, c.p2, 0, 0, 0}));
    EXPECT_EQ(s.stampSize, c.size) << c.p1;
    EXPECT_EQ(s.halfSize, c.half) << c.p1;
    EXPECT_EQ(s.gridStep, c.step) << c.p1;
    EXPECT_EQ(s.iterations, c.iterations) << c.p2;
  }
}

TEST(SmoothPaintingSettings, OrientationsTriedAndStrokesKept) {
  struct Case {
    int contrast, edge;
    std::vector<int> tried;
  } cases[] = {
      {31, 3, {1, 2, 3, 4, 5}}, {200, 0, {5, 6, 0, 1, 2}},  // wraps below 0 ...
      {40, 6, {4, 5, 6, 0, 1}}, {40, 1, {6, 0, 1, 2, 3}},   // ... and above 6
      {31, -1, {0, 2, 4, 6}},   {16, 3, {0, 2, 4, 6}},     {15, 3, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    int out[7];
    const int n = sp::candidateOrientations(c.contrast, c.edge, out);
    EXPECT_EQ(std::vector<int>(out, out + n), c.tried) << c.contrast << " " << c.edge;
  }
  for (const auto& [n, kept] : {std::pair<size_t, size_t>{0, 0}, {1, 1}, {10, 9}, {20, 19}, {30, 28}, {1000, 950}})
    EXPECT_EQ(sp::keptStrokes(n), kept) << n;
}

TEST(SmoothPaintingSpecks, ABrightPixelAmongDarkerOnesTakesTheirMean) {
  const uint32_t dark = 0xFF203040u, bright = 0xFFF0F0F0u;
  std::vector<uint32_t> px(25, dark);
  px[12] = bright;  // centre of 5 x 5
  px[0] = bright;   // a corner is never treated
  sp::removeBrightSpecks(px, 5, 5);
  EXPECT_EQ(px[12], dark);
  EXPECT_EQ(px[0], bright);

  // Five of eight neighbours darker by more than 30 leave the pixel; six replace it by the mean of all eight.
  std::vector<uint32_t> q(9, bright);
  for (int i : {0, 1, 2, 3, 5}) q[size_t(i)] = 0xFF000000u;
  sp::removeBrightSpecks(q, 3, 3);
  EXPECT_EQ(q[4], bright);
  q[6] = 0xFF000000u;
  sp::removeBrightSpecks(q, 3, 3);
  EXPECT_EQ(q[4], 0xFF3C3C3Cu);  // two bright neighbours of 0xF0 among eight
}

// The sweep works in place: a filled speck is darker for the pixels after it. 4 x 3, the middle two
// and the right column's corners bright: the right one of the middle has five dark neighbours of its
// own, and becomes a speck only with its filled left neighbour as the sixth.
TEST(SmoothPaintingSpecks, AFilledSpeckCountsWithItsNewColorAfterwards) {
  const uint32_t dark = 0xFF000000u, bright = 0xFFF0F0F0u;
  std::vector<uint32_t> px(12, dark);
  for (int i : {3, 5, 6, 11}) px[size_t(i)] = bright;
  sp::removeBrightSpecks(px, 4, 3);
  EXPECT_EQ(px[5], 0xFF1E1E1Eu);  // one bright neighbour of 0xF0 among eight
  EXPECT_NE(px[6], bright);
  EXPECT_EQ(px[3], bright);
}

TEST(SmoothPainting, WithoutAtlasOrWhenCancelledTheDestinationIsUntouched) {
  const auto src = photo(60, 40);
  {
    Atlas none(nullptr);
    for (uint32_t p : paint(src, 35, 0, EffectContext{})) ASSERT_EQ(p, 0x11223344u);
  }
  // A cancelled run leaves by RunCancelled before it paints anything; a preview that a newer one has
  // replaced stops as well, instead of painting on unseen.
  Atlas a(atlas());
  std::atomic<bool> cancel{true};
  EffectContext c;
  c.job.cancel = &cancel;
  std::atomic<uint64_t> current{2};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &current;
  for (const bool preview : {false, true}) {
    auto dest = filled(60, 40, 0x11223344u);
    EXPECT_THROW(run(effects::applySmoothPainting, src, *dest, {35, 0, 0, 0, 0}, preview, preview ? stale : c),
                 RunCancelled);
    for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x11223344u) << preview;
  }
}

TEST(SmoothPainting, TinyAndTransparentPicturesFinish) {
  Atlas a(atlas());
  for (const auto& [w, h] : {std::pair{1, 1}, {1, 40}, {40, 1}, {2, 2}, {3, 3}}) {
    const auto px = paint(photo(w, h, true), 100, 100, EffectContext{});
    EXPECT_TRUE(validPremultiplied(px)) << w << "x" << h;
  }
  for (uint32_t p : paint(picture(30, 20, [](int, int) { return 0u; }), 35, 0, EffectContext{})) ASSERT_EQ(p, 0u);
}

TEST(SmoothPainting, HalfTransparentPartsKeepTheirColorStrengthAndAlpha) {
  Atlas a(atlas());
  // Straight (200, 100, 50) at half alpha, next to a transparent border: strokes take the colour
  // itself, not its premultiplied bytes, so nothing comes out darker than the picture; the picture is
  // painted in place, so it keeps its alpha (opaque strokes made it opaque) and the border stays clear.
  const auto src = picture(40, 30, [](int x, int y) -> uint32_t { return x < 4 || y < 3 ? 0u : 0x80643219u; });
  const auto px = paint(src, 35, 0, EffectContext{});
  ASSERT_TRUE(validPremultiplied(px));
  int painted = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t p = px[size_t(y) * 40 + size_t(x)];
      if (x < 4 || y < 3) {
        EXPECT_EQ(p, 0u) << x << "," << y;
        continue;
      }
      ASSERT_EQ(p >> 24, 128u) << x << "," << y;
      ++painted;
      const uint32_t c = gfx::unpremultiply(p);
      EXPECT_NEAR(int((c >> 16) & 0xFF), 200, 3);
      EXPECT_NEAR(int((c >> 8) & 0xFF), 100, 3);
      EXPECT_NEAR(int(c & 0xFF), 50, 3);
    }
  EXPECT_GT(painted, 500);
}

TEST(SmoothPainting, PaintsThePhotoAndRepeatsWithTheSameSeed) {
  Atlas a(atlas());
  for (const bool holes : {false, true}) {
    const auto src = photo(90, 70, holes);
    rtl::globalRandom().setSeed(5);
    const auto px = paint(src, 35, 40, EffectContext{});
    ASSERT_TRUE(validPremultiplied(px));
    int64_t err = 0;
    for (size_t n = 0; n < px.size(); ++n) {
      const uint32_t p = px[n], q = src->data()[n];
      if ((q >> 24) < 255) continue;
      for (int sh = 0; sh <= 16; sh += 8) err += std::abs(int((p >> sh) & 0xFF) - int((q >> sh) & 0xFF));
    }
    EXPECT_LT(err / int64_t(px.size()), 60) << holes;
    rtl::globalRandom().setSeed(5);
    EXPECT_EQ(paint(src, 35, 40, EffectContext{}), px);
  }
}

}  // namespace
