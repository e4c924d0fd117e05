// Orton filter (400): known pixels, settings that leave a picture alone, translucent and tiny pictures,
// previews against final runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "effects/photo/orton_filter.h"
#include "engine/effect_engine.h"
#include "gfx/pixel.h"
#include "photo_lab_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace photo_lab_fixtures;

namespace {
// The per-pixel steps for opaque pixels, written out plainly from the effect's description.
uint32_t ortonReference(uint32_t base, uint32_t glow, int p2, int p3, int p4, int p5) {
  // Plain integer model of the effect for one pixel. Picture and glow are shifted, the glow is
  // lightened, the two are screened, P3 mixes the result in and P4 spreads it around its luma.
  // Clamping after a step keeps the next one within 0..255.
  int b[3], g[3];
  for (int i = 0; i < 3; ++i) b[i] = int(channel(base, i)), g[i] = int(channel(glow, i));
  const int gg = 2 * (p5 - 50);
  auto clamp = [](long v) { return int(std::clamp<long>(v, 0, 255)); };
  if (gg < 0) {
    const float f = float(1 + gg / 100.0);
    for (int i = 0; i < 3; ++i) {
      // Halves go to the even neighbour: at P5 = 25 the factor is 0.5, and 25 * 0.5 = 12.5 becomes
      // 12. Rounding halves upwards would give 13 and break the exact comparison.
      b[i] = clamp(rtl::roundHalfEven(b[i] * double(f)));
      g[i] = clamp(rtl::roundHalfEven(g[i] * double(f)));
    }
  } else if (gg > 0) {
    // Only the picture is raised here. The glow keeps its values, unlike in the darkening branch,
    // which scales both.
    for (int i = 0; i < 3; ++i) b[i] = clamp(b[i] + gg);
  }
  if (p2 > 0)
    for (int i = 0; i < 3; ++i) g[i] = clamp(g[i] + (g[i] * p2) / 200);
  int c[3];
  for (int i = 0; i < 3; ++i) {
    // The product is divided by 255 with truncation before it is subtracted, so the screen rounds
    // up: 51 with glow 57 gives 255 - 158 = 97.
    const int s = 255 - ((255 - b[i]) * (255 - g[i])) / 255;
    c[i] = clamp(b[i] + ((s - b[i]) * p3) / 100);
  }
  if (p4 > 0) {
    const int k = (77 * c[2] + 150 * c[1] + 29 * c[0]) >> 8;
    // P4 = 0 would mean a factor of 100 / 100, so the step is skipped. At 50 a channel of 136
    // around luma 88 moves from 48 to 72 above it and ends at 160.
    for (int i = 0; i < 3; ++i) c[i] = clamp(k + ((c[i] - k) * (p4 + 100)) / 100);
  }
  return (base & 0xFF000000u) | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
}

TEST(OrtonFilter, DefaultsOnAFlatColorGiveTheHandComputedPixel) {
  // Flat picture: the glow equals the picture. f = 0.8: (128, 64, 32) -> (102, 51, 26); glow + 1/8:
  // (114, 57, 29); screen (171, 97, 53); half mixed (136, 74, 39); vibrance 1.5 around luma 88.
  auto out = runRoutine(effects::applyOrtonFilter, solidImage(40, 30, 0xFF804020u), {40, 25, 50, 50, 40});
  EXPECT_EQ(out->row(0)[0], 0xFFA0430Fu);
  EXPECT_EQ(out->row(15)[20], 0xFFA0430Fu);
  EXPECT_EQ(out->row(29)[39], 0xFFA0430Fu);
}

TEST(OrtonFilter, MatchesThePlainStepsWhenTheGlowIsTheSharpPicture) {
  // Radius 0 draws the glow unblurred, so every pixel can be checked against the plain steps.
  const auto src = pattern(61, 37);
  // The columns are P2 to P5, as the radius is fixed at 0 below. P5 takes values below, at and
  // above the neutral 50, so the three shift cases are reached.
  const int settings[][4] = {{25, 50, 50, 40}, {0, 0, 0, 50},    {100, 100, 100, 100}, {60, 30, 0, 0},
                             {10, 70, 20, 75}, {25, 50, 50, 50}, {200, 100, 0, 49}};
  for (const auto& p : settings) {
    auto out = runRoutine(effects::applyOrtonFilter, src, {0, p[0], p[1], p[2], p[3]});
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 61; ++x) {
        const uint32_t s = src->row(y)[x];
        // The comparison is exact, so a different rounding or step order in the effect shows up at
        // the first pixel it touches.
        ASSERT_EQ(out->row(y)[x], ortonReference(s, s, p[0], p[1], p[2], p[3]))
            << "at " << x << "," << y << " with " << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
      }
  }
}

TEST(OrtonFilter, NoStrengthNoVibranceAndNoShiftLeaveThePictureAlone) {
  const auto src = pattern(50, 40);
  // P3 = 0 removes the glow after it has been made. The wide radius and the lightening are set on
  // purpose to show that neither leaks through.
  auto out = runRoutine(effects::applyOrtonFilter, src, {40, 25, 0, 0, 50});
  EXPECT_EQ(maxDifference(*out, *src), 0);
}

TEST(OrtonFilter, FullStrengthIsTheScreenOfPictureAndGlow) {
  // A flat picture with P3 = 100 and P4 = 0: 255 - (255 - c)^2 div 255 per channel.
  auto out = runRoutine(effects::applyOrtonFilter, solidImage(20, 20, 0xFF808080u), {30, 0, 100, 0, 50});
  EXPECT_EQ(out->row(10)[10], 0xFFC0C0C0u);  // 255 - 127 * 127 div 255 = 192
}

TEST(OrtonFilter, TheGlowSpreadsLightIntoDarkParts) {
  auto s = gfx::Surface::make(80, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) s->row(y)[x] = x < 40 ? 0xFF000000u : 0xFFFFFFFFu;
  // On the black half the screen equals the glow, so these settings make the blur itself visible.
  // Column 36 is four pixels from the white half, column 0 is forty.
  auto out = runRoutine(effects::applyOrtonFilter, s->snapshot(), {10, 0, 100, 0, 50});
  EXPECT_GT(channel(out->row(20)[36], 1), 30u);  // black beside white picks up the glow
  EXPECT_EQ(out->row(20)[0], 0xFF000000u);       // far from the edge it stays black
}

TEST(OrtonFilter, TranslucentPicturesKeepColorWithinAlphaAndFaintPixelsStay) {
  auto s = gfx::Surface::make(40, 30);
  const auto base = pattern(40, 30, 140);
  // The left five columns have alpha 5 and border directly on the pattern at alpha 140, so the
  // glow has light to spread into them.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) s->row(y)[x] = x < 5 ? 0x05030201u : base->row(y)[x];
  const auto src = s->snapshot();
  const int settings[][5] = {
      {40, 25, 50, 50, 40}, {5, 100, 100, 100, 100}, {0, 100, 100, 100, 0}, {20, 60, 80, 100, 90}};
  for (const auto& p : settings) {
    auto out = runRoutine(effects::applyOrtonFilter, src, {p[0], p[1], p[2], p[3], p[4]});
    expectColorWithinAlpha(*out);
    for (int y = 0; y < 30; ++y) {
      EXPECT_EQ(out->row(y)[2], 0x05030201u);  // alpha 5: untouched
      EXPECT_EQ(out->row(y)[20] >> 24, 140u);  // alpha is the picture's
    }
  }
}

TEST(OrtonFilter, TranslucentColorGlowsLikeTheSameColorOpaque) {
  // The screen blend and the lightening are not linear: worked on premultiplied values they brighten a
  // half-transparent colour far more than the same colour opaque.
  const uint32_t colors[] = {0x804020u, 0x20C0F0u, 0xE0E0E0u, 0x101010u};
  const int settings[][5] = {{40, 25, 50, 50, 40}, {30, 0, 100, 0, 90}, {40, 100, 80, 100, 60}};
  for (const auto& p : settings)
    for (uint32_t rgb : colors) {
      // The opaque and translucent runs share one set of values, which leaves alpha as the only
      // difference between them.
      const std::array<int, 5> values{p[0], p[1], p[2], p[3], p[4]};
      const uint32_t opaque =
          runRoutine(effects::applyOrtonFilter, solidImage(24, 16, 0xFF000000u | rgb), values)->row(8)[12];
      for (uint32_t a : {200u, 128u, 64u}) {
        const uint32_t src = gfx::premultiply(a << 24 | rgb);
        const uint32_t out = runRoutine(effects::applyOrtonFilter, solidImage(24, 16, src), values)->row(8)[12];
        ASSERT_EQ(out >> 24, a);
        const uint32_t straight = gfx::unpremultiply(out);
        // Dividing by alpha enlarges a rounding step by 255 / a, about 4 at alpha 64. That is why
        // the limit grows from 4 at alpha 200 to 9 at alpha 64.
        const int tolerance = 2 + int(2 * 255 / a);  // the picture's own rounding, scaled up by the blend
        for (int i = 0; i < 3; ++i)
          EXPECT_LE(std::abs(int(channel(straight, i)) - int(channel(opaque, i))), tolerance)
              << std::hex << rgb << std::dec << " alpha " << a << " channel " << i << " P5 " << p[4];
      }
    }
}

TEST(OrtonFilter, ValuesBeyondTheSlidersFromParameterFiles) {
  // With alpha 200 a colour channel can actually exceed its limit; in an opaque picture it could
  // not.
  const auto src = pattern(30, 20, 200);
  for (int v : {-2147483647 - 1, -100000, 100000, 2147483647}) {
    // These raw values pass through the effect's own routineValues first, whereas the other direct
    // runs hand their settings to the routine as they are.
    auto out = runRoutine(effects::applyOrtonFilter, src, effects::kOrtonFilterEffect.routineValues({v, v, v, v, v}));
    expectColorWithinAlpha(*out);
  }
}

TEST(OrtonFilter, TinyPictures) {
  // A width or height of one leaves the blur no neighbours in that direction. The last pixel is
  // read to check that alpha reaches the far corner.
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}}) {
    const auto src = pattern(w, h);
    auto o = runRoutine(effects::applyOrtonFilter, src, {40, 25, 50, 50, 40});
    EXPECT_EQ(o->row(h - 1)[w - 1] >> 24, 255u);
  }
}

TEST(OrtonFilter, PreviewEqualsAFinalRunOnTheSameCrop) {
  // The preview comes back through calls queued for the main thread, so this thread must be set as
  // that one before the engine starts.
  rtl::setMainThread();
  const auto picture = pattern(400, 300);
  const int effect = 400;
  FakeWindow w;
  w.document.source = picture;
  w.document.result = picture;
  w.previewBoxWidth = 160;
  w.previewBoxHeight = 120;
  w.previewStartX = 50;
  w.previewStartY = 70;
  EffectEngine::instance().startPreview(w.session, effects::effectNumbered(effect), {40, 25, 55, 15, 60},
                                        w.previewCrop());
  // The worker has to finish before the queued calls are pumped; the installed preview is read
  // only after both.
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.installedPreview) << effect;
  // The rectangle repeats the preview's start and box size. A different crop would give the blur
  // other borders and so other pixels.
  auto crop = picture->subset({50, 70, 160, 120});
  auto dest = gfx::Surface::make(160, 120);
  EffectEngine::instance().runNow(&w.session, crop, *dest, effects::effectNumbered(effect), {40, 25, 55, 15, 60},
                                  false);
  // No difference is allowed, so what the preview shows is what a final run gives for that crop.
  EXPECT_EQ(maxDifference(*dest, *w.installedPreview), 0) << effect;
}

}  // namespace
