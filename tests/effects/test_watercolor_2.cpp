// Watercolor 2: flat washes grown from random seeds, then brightness, edge lines and saturation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/painting/watercolor_2.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace engine;
using painting_fixtures::run;
using testing_support::FakeWindow;
using testing_support::solidImage;

namespace {

const std::array<int, 5> kDefaults = painting_fixtures::defaultsOf(301);
// Edges and saturation left alone, brightness +1 (Round(127.5) = 128): the washes and the gap fill.
const std::array<int, 5> kPlain{90, 20, 50, 0, 50};

EffectContext previewContext(const std::atomic<uint64_t>& current, uint64_t generation) {
  EffectContext c;
  c.job.preview = true;
  c.job.generation = generation;
  c.job.currentGeneration = &current;
  return c;
}

std::vector<uint32_t> pixelsOf(const gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}

// Runs the effect with a fresh Dest, as a final run (erase on unless ctx says otherwise) or a preview.
std::vector<uint32_t> paint(const gfx::ImageRef& src, std::array<int, 5> p, bool preview, uint32_t seed,
                            const EffectContext* ctx = nullptr) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  rtl::globalRandom().setSeed(seed);
  std::atomic<uint64_t> current{1};
  const EffectContext own = preview ? previewContext(current, 1) : EffectContext{};
  run(effects::applyWatercolor2, src, *dest, p, preview, ctx ? *ctx : own);
  return pixelsOf(*dest);
}

// Patches of a few colours with noise; translucent: alpha from 130 to 255 with a clear stripe.
gfx::ImageRef patches(int w, int h, uint32_t seed, bool translucent = false) {
  auto s = gfx::Surface::make(w, h);
  rtl::LegacyRandom rnd(seed);
  const uint32_t base[4][3] = {{200, 60, 40}, {40, 120, 200}, {90, 170, 70}, {60, 50, 40}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t* c = base[((x / 17) + (y / 13)) % 4];
      const uint32_t a = !translucent ? 255 : (x % 23 == 0 ? 40 : 130 + (x + y) % 126);
      auto ch = [&](uint32_t v) { return std::min<uint32_t>(v + rnd.random(12), 255) * a / 255; };
      s->row(y)[x] = a << 24 | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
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

TEST(Watercolor2Grid, ReadsTheRedChannelPadsWith128AndIsFlatWithoutATexture) {
  EXPECT_FALSE(effects::loadWatercolorGrid(nullptr).ready);
  EXPECT_EQ(effects::loadWatercolorGrid(nullptr).term(5, 5), 0);

  auto s = gfx::Surface::make(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) s->row(y)[x] = 0xFF000000u | uint32_t(x * 10 + y) << 16 | 0x00FFFFu;
  const auto g = effects::loadWatercolorGrid(s->snapshot().get());
  ASSERT_TRUE(g.ready);
  EXPECT_EQ(g.mean, (0 + 1 + 10 + 11 + 20 + 21 + 30 + 31) / 8);  // 15
  EXPECT_EQ(g.cells[3 * 768 + 1], 31);                           // [x][y], x-major
  EXPECT_EQ(g.cells[4 * 768 + 0], 128);                          // beyond the picture
  EXPECT_EQ(g.cells[0 * 768 + 2], 128);
  EXPECT_EQ(g.term(3, 1), (15 - 31) * 75 / 255);       // -4, truncated toward zero
  EXPECT_EQ(g.term(1023 + 3, 767 + 1), g.term(3, 1));  // the grid repeats every 1023 x 767

  // One row or one column of texture counts as no texture for the mean.
  auto line = gfx::Surface::make(8, 1);
  for (int x = 0; x < 8; ++x) line->row(0)[x] = 0xFF000000u;
  EXPECT_EQ(effects::loadWatercolorGrid(line->snapshot().get()).mean, 128);
}

TEST(Watercolor2, NearWhitePhotoFindsNoSeedAndIsFilledFromThePhoto) {
  // No seed anywhere: 501 draws, then the whole canvas comes from the (uniform) photo plus paper.
  // A paper grain of our own, so the texture term takes several values.
  auto paper = gfx::Surface::make(1024, 768);
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) paper->row(y)[x] = 0xFF000000u | uint32_t((x * 7 + y * 3) % 256) << 16;
  if (!AssetRepository::instance().image("VCLwatercolortexture"))
    AssetRepository::instance().put("VCLwatercolortexture", paper->snapshot());
  const auto src = solidImage(40, 30, 0xFFFCFBFAu);
  const auto out = paint(src, kPlain, false, 7);
  rtl::LegacyRandom expected(7);
  for (int i = 0; i < 2 * 501; ++i) expected.random(1);
  EXPECT_EQ(rtl::globalRandom().seed(), expected.seed());
  const auto grid = effects::loadWatercolorGrid(AssetRepository::instance().image("VCLwatercolortexture").get());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const int t = grid.term(x, y);
      auto c = [&](int v) { return uint32_t(std::clamp(v + t, 0, 254) + 1); };
      ASSERT_EQ(out[size_t(y) * 40 + x], 0xFF000000u | c(0xFC) << 16 | c(0xFB) << 8 | c(0xFA)) << x << "," << y;
    }
}

TEST(Watercolor2, SliderEffectsOnAFlatPicture) {
  // Brightness: P3 0 darkens by 127, 50 brightens by 1; P5 0 turns every pixel grey.
  const auto src = solidImage(20, 20, 0xFFFCFBFAu);
  const auto plusOne = paint(src, kPlain, false, 3);
  const auto darker = paint(src, {90, 20, 0, 0, 50}, false, 3);
  for (size_t i = 0; i < plusOne.size(); ++i) {
    ASSERT_GE(plusOne[i] & 0xFF, 1u);
    ASSERT_EQ(int(darker[i] & 0xFF), std::max(int(plusOne[i] & 0xFF) - 1 - 127, 0));
  }
  const auto grey = paint(patches(40, 30, 1), {90, 20, 50, 0, 0}, false, 3);
  for (uint32_t q : grey) {
    ASSERT_EQ((q >> 16) & 0xFF, q & 0xFF);
    ASSERT_EQ((q >> 8) & 0xFF, q & 0xFF);
  }
  // P4 1 caps edge values at 1, below the threshold 8: the same picture as without edges.
  const auto photo = patches(60, 40, 2);
  EXPECT_EQ(paint(photo, {90, 20, 50, 1, 50}, false, 11), paint(photo, kPlain, false, 11));
  EXPECT_NE(paint(photo, {90, 20, 50, 100, 50}, false, 11), paint(photo, kPlain, false, 11));
}

TEST(Watercolor2, RegionsPaintFlatWashesOfTheirMeanColor) {
  // Two halves of clean colour: regions grow over each half, with a colour near that half's.
  auto s = gfx::Surface::make(80, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) s->row(y)[x] = x < 40 ? 0xFFC83C28u : 0xFF2878C8u;
  const auto out = paint(s->snapshot(), kPlain, false, 5);
  auto near = [](uint32_t q, uint32_t want) {
    int d = 0;
    for (int sh = 0; sh <= 16; sh += 8) d += std::abs(int((q >> sh) & 0xFF) - int((want >> sh) & 0xFF));
    return d < 3 * 100;
  };
  EXPECT_TRUE(near(out[30 * 80 + 10], 0xFFC83C28u));
  EXPECT_TRUE(near(out[30 * 80 + 70], 0xFF2878C8u));
  EXPECT_NE(rtl::globalRandom().seed(), 5u);
}

TEST(Watercolor2, ColorNeverAboveAlphaAndClearPixelsStayUnpainted) {
  const auto src = patches(90, 70, 4, true);
  for (bool preview : {false, true})
    for (const auto& p : {kDefaults, std::array<int, 5>{100, 100, 100, 100, 100}, std::array<int, 5>{0, 0, 0, 0, 0},
                          std::array<int, 5>{90, 20, 100, 0, 50}}) {
      const auto out = paint(src, p, preview, 9);
      expectPremultiplied(out);
      for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; x += 23) ASSERT_EQ(out[size_t(y) * 90 + x], 0u) << x << "," << y;  // alpha 40
    }
  // Painting over a translucent canvas keeps it premultiplied as well.
  EffectContext ctx;
  ctx.inputs.eraseBackground = false;
  ctx.inputs.canvas = patches(90, 70, 5, true);
  expectPremultiplied(paint(src, {100, 100, 100, 100, 100}, false, 9, &ctx));
}

TEST(Watercolor2, PaintOverKeepsTheCanvasItStartedWithWhereNoRegionLies) {
  // A near-white photo gets no regions: with erase off the canvas captured at the start is the result.
  const auto src = solidImage(30, 20, 0xFFFFFFFFu);
  EffectContext ctx;
  ctx.inputs.eraseBackground = false;
  ctx.inputs.canvas = solidImage(30, 20, 0xFF3366CCu);
  auto out = paint(src, kDefaults, false, 1, &ctx);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t q) { return q == 0xFF3366CCu; }));
  // Without a canvas the gaps stay transparent.
  ctx.inputs.canvas = nullptr;
  out = paint(src, kDefaults, false, 1, &ctx);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t q) { return q == 0u; }));
  // A preview never paints over anything: white paper, filled from the photo.
  out = paint(src, kPlain, true, 1, &ctx);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t q) { return q >> 24 == 255u; }));
}

TEST(Watercolor2, ExtremeScriptValuesAndTinyPictures) {
  const std::array<int, 5> extremes[] = {{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX},
                                         {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN},
                                         {0, 100000, 100000, 100000, 100000}};
  for (const auto& size : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}})
    for (bool preview : {false, true}) {
      const auto src = patches(size.first, size.second, 2);
      auto dest = gfx::Surface::make(size.first, size.second);
      dest->row(0)[0] = 0xFF00FF00u;
      std::atomic<uint64_t> current{1};
      const EffectContext ctx = preview ? previewContext(current, 1) : EffectContext{};
      EXPECT_THROW(run(effects::applyWatercolor2, src, *dest, kDefaults, preview, ctx), engine::NothingToDo);
      EXPECT_EQ(dest->row(0)[0], 0xFF00FF00u);  // too small: Dest keeps its content
    }
  for (const auto& p : extremes)
    for (const auto& size : {std::pair{4, 4}, {4, 50}, {50, 4}, {40, 30}})
      for (bool preview : {false, true}) {
        const auto out = paint(patches(size.first, size.second, 3), p, preview, 6);
        ASSERT_EQ(out.size(), size_t(size.first) * size.second);
        EXPECT_EQ(out[0] >> 24, 255u);
        expectPremultiplied(out);
      }
}

TEST(Watercolor2, TheOutermostRowsAndColumnsGetTheirEdgeLinesToo) {
  // Stripes running out of the picture: every line across them has the same edges, so the edge
  // lines (what the picture with them differs in from the one without) must darken the outermost
  // lines where they darken the middle one. Drawn only inside, they left a light frame.
  for (const bool across : {false, true}) {
    const auto src = painting_fixtures::picture(
        120, 90, [&](int x, int y) { return ((across ? y : x) / 9) % 2 ? 0xFF3C64B4u : 0xFFC8A050u; });
    const auto with = paint(src, {90, 20, 60, 100, 55}, false, 3);
    const auto without = paint(src, {90, 20, 60, 0, 55}, false, 3);  // the same washes: same seed
    auto lined = [&](int x, int y) {
      return with[size_t(y) * 120 + size_t(x)] != without[size_t(y) * 120 + size_t(x)];
    };
    int lines = 0;
    if (across) {
      for (int y = 0; y < 90; ++y) {
        lines += lined(60, y);
        EXPECT_EQ(lined(0, y), lined(60, y)) << "left, row " << y;
        EXPECT_EQ(lined(119, y), lined(60, y)) << "right, row " << y;
      }
    } else {
      for (int x = 0; x < 120; ++x) {
        lines += lined(x, 45);
        EXPECT_EQ(lined(x, 0), lined(x, 45)) << "top, column " << x;
        EXPECT_EQ(lined(x, 89), lined(x, 45)) << "bottom, column " << x;
      }
    }
    EXPECT_GT(lines, 10);
  }
}

TEST(Watercolor2, PreviewGrowsFasterThanTheFinalRun) {
  // Same seed, same picture: the preview's tolerance grows 16 times faster, so the pictures differ.
  const auto photo = patches(120, 90, 8);
  const auto fin = paint(photo, kDefaults, false, 21);
  const auto pre = paint(photo, kDefaults, true, 21);
  EXPECT_NE(fin, pre);
  EXPECT_EQ(paint(photo, kDefaults, false, 21), fin);  // the process-wide generator decides everything
}

// Far rings are looked at several at a time and large regions painted on the workers: with one worker
// and with several the painting is the same, finals and previews, opaque and translucent.
TEST(Watercolor2, LargeRegionsComeOutTheSameWithOneWorkerAndWithSeveral) {
  // Four quadrants of slightly noisy flat colour: regions of more than 16384 pixels, rings past 48.
  auto quadrants = [](bool translucent) {
    auto s = gfx::Surface::make(360, 240);
    rtl::LegacyRandom rnd(7);
    const uint32_t base[4][3] = {{200, 60, 40}, {40, 120, 200}, {90, 170, 70}, {60, 50, 40}};
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 360; ++x) {
        const uint32_t* c = base[(x / 180) + 2 * (y / 120)];
        const uint32_t a = translucent ? 160 : 255;
        auto ch = [&](uint32_t v) { return std::min<uint32_t>(v + rnd.random(6), 255) * a / 255; };
        s->row(y)[x] = a << 24 | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
      }
    return s->snapshot();
  };
  for (const bool translucent : {false, true})
    for (const bool preview : {false, true}) {
      const auto src = quadrants(translucent);
      rtl::setWorkerCount(1);
      const auto one = paint(src, kPlain, preview, 21);
      rtl::setWorkerCount(4);
      const auto several = paint(src, kPlain, preview, 21);
      rtl::setWorkerCount(0);
      EXPECT_EQ(one, several) << translucent << preview;
    }
}

TEST(Watercolor2, CancelledAndStaleRunsEndWithoutWritingDest) {
  const auto src = patches(60, 40, 12);
  auto dest = gfx::Surface::make(60, 40);
  std::atomic<bool> cancel{true};
  EffectContext fin;
  fin.job.cancel = &cancel;
  EXPECT_THROW(run(effects::applyWatercolor2, src, *dest, kDefaults, false, fin), RunCancelled);
  std::atomic<uint64_t> current{2};
  const EffectContext stale = previewContext(current, 1);
  EXPECT_THROW(run(effects::applyWatercolor2, src, *dest, kDefaults, true, stale), RunCancelled);
  EXPECT_TRUE(std::all_of(dest->row(0), dest->row(0) + 60 * 40, [](uint32_t q) { return q == 0u; }));
}

}  // namespace
