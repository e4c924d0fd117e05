// Orton filter (400) and Adjustments (401): known pixels, settings that leave a picture alone,
// translucent pictures, tiny pictures, previews against final runs and cancelled runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/photo/adjustments.h"
#include "effects/photo/orton_filter.h"
#include "engine/effect_engine.h"
#include "gfx/pixel.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

namespace {

using Routine = void (*)(const EffectRun&);

// Runs a routine directly as a final run (or a preview) and returns the destination.
std::unique_ptr<gfx::Surface> run(Routine routine, const gfx::ImageRef& src, int p1, int p2, int p3, int p4, int p5,
                                  bool preview = false, const EffectContext* ctx = nullptr) {
  // Runs that bring no context share this one object. It is static, so the pointer stored in the
  // run stays valid for the whole call.
  static const EffectContext plain;
  auto dest = gfx::Surface::make(src->width(), src->height());
  // The run holds only a raw pointer to the destination, which `dest` owns until the routine has
  // returned. If the routine throws, unwinding frees the surface and the exception reaches the
  // test, which the cancel tests rely on.
  EffectRun a;
  a.source = src;
  a.dest = dest.get();
  a.P1 = p1, a.P2 = p2, a.P3 = p3, a.P4 = p4, a.P5 = p5;
  a.preview = preview;
  a.ctx = ctx ? ctx : &plain;
  routine(a);
  return dest;
}

// Index 0 is blue, 1 green, 2 red and 3 alpha, so channel(0xFF804020, 2) is 0x80.
uint32_t channel(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }

// A picture with detail everywhere; `alpha` makes it translucent (premultiplied).
gfx::ImageRef pattern(int w, int h, uint32_t alpha = 255) {
  auto s = gfx::Surface::make(w, h);
  // The seed is fixed, so two calls with the same arguments give the same pixels and a failure can
  // be repeated.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps by definition, so the overflow here is harmless. The low bits of
      // such a generator repeat quickly, which is why the next line keeps the upper 16.
      seed = seed * 1103515245u + 12345u;
      const uint32_t n = seed >> 16;
      // max(w - 1, 1) prevents a division by zero for pictures one pixel wide. The modulo lets
      // bright values wrap round to dark ones, which adds hard edges to the ramp.
      const uint32_t r = (uint32_t(x * 255 / std::max(w - 1, 1)) + (n & 63)) % 256;
      const uint32_t g = (uint32_t(y * 255 / std::max(h - 1, 1)) + ((n >> 6) & 63)) % 256;
      const uint32_t b = ((x * 7 + y * 13) + ((n >> 3) & 31)) % 256;
      // The divisions round down, so a colour channel cannot exceed alpha: 200 at alpha 140
      // becomes 28000 / 255 = 109. The translucent tests need an input that already keeps this
      // rule.
      s->row(y)[x] = (alpha << 24) | (r * alpha / 255 << 16) | (g * alpha / 255 << 8) | (b * alpha / 255);
    }
  return s->snapshot();
}

// In a premultiplied pixel no colour channel may be larger than alpha. ASSERT_LE leaves only this
// helper at the first bad pixel; the calling test goes on.
void expectColourWithinAlpha(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x];
      for (int i = 0; i < 3; ++i) ASSERT_LE(channel(p, i), p >> 24) << std::hex << p << " at " << x << "," << y;
    }
}

// Largest difference over the four channels, alpha included, so 0 means identical pixels. The
// values become int before the subtraction because unsigned ones would wrap. The image must be at
// least as large as the surface.
int maxDifference(const gfx::Surface& s, const gfx::Image& img) {
  int worst = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::abs(int(channel(s.row(y)[x], i)) - int(channel(img.row(y)[x], i))));
  return worst;
}

// ---- Orton filter -----------------------------------------------------------------------------------

// The per-pixel steps for opaque pixels, written out plainly from the effect's description.
uint32_t ortonReference(uint32_t base, uint32_t glow, int p2, int p3, int p4, int p5) {
  // The order matters, as each step rounds or clamps before the next one reads its values: shift,
  // lighten the glow, screen, mix, vibrance. The working arrays run blue, green, red.
  int b[3], g[3];
  for (int i = 0; i < 3; ++i) b[i] = int(channel(base, i)), g[i] = int(channel(glow, i));
  // P5 = 50 is neutral. 40 gives -20 and a factor of 0.8, 0 gives -100 and a factor of 0, and 100
  // gives +100.
  const int gg = 2 * (p5 - 50);
  auto clamp = [](long v) { return int(std::clamp<long>(v, 0, 255)); };
  // Darkening scales both picture and glow, while brightening below adds to the picture only.
  if (gg < 0) {
    // The factor is rounded to float first and widened again for the product. Keeping it in double
    // could move a product that lies close to a half.
    const float f = float(1 + gg / 100.0);
    for (int i = 0; i < 3; ++i) {
      b[i] = clamp(rtl::Round(b[i] * double(f)));
      g[i] = clamp(rtl::Round(g[i] * double(f)));
    }
  } else if (gg > 0) {
    for (int i = 0; i < 3; ++i) b[i] = clamp(b[i] + gg);
  }
  // P2 is measured in two-hundredths: 25 adds an eighth (102 + 2550 / 200 = 114) and 200 doubles
  // the glow before the clamp.
  if (p2 > 0)
    for (int i = 0; i < 3; ++i) g[i] = clamp(g[i] + (g[i] * p2) / 200);
  int c[3];
  for (int i = 0; i < 3; ++i) {
    // Screen blend in whole numbers: 102 with glow 114 gives 255 - 153 * 141 / 255 = 255 - 84 =
    // 171.
    const int s = 255 - ((255 - b[i]) * (255 - g[i])) / 255;
    // P3 is the percentage of the way from the picture to the screen: from 102 towards 171 at 50
    // adds 3450 / 100 = 34, giving 136. At 0 the glow drops out entirely.
    c[i] = clamp(b[i] + ((s - b[i]) * p3) / 100);
  }
  if (p4 > 0) {
    // The weights add up to 256, so the shift by 8 brings the sum back to 0..255 and a grey keeps
    // its own value.
    const int k = (77 * c[2] + 150 * c[1] + 29 * c[0]) >> 8;
    // Division truncates towards zero, also below the luma: 39 around 88 at P4 = 50 gives -49 *
    // 150 / 100 = -73 and so 15, where rounding down would give 14.
    for (int i = 0; i < 3; ++i) c[i] = clamp(k + ((c[i] - k) * (p4 + 100)) / 100);
  }
  return (base & 0xFF000000u) | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
}

TEST(OrtonFilter, DefaultsOnAFlatColourGiveTheHandComputedPixel) {
  // Flat picture: the glow equals the picture. f = 0.8: (128, 64, 32) -> (102, 51, 26); glow + 1/8:
  // (114, 57, 29); screen (171, 97, 53); half mixed (136, 74, 39); vibrance 1.5 around luma 88.
  auto out = run(effects::ApplyOrtonFilter, solidImage(40, 30, 0xFF804020u), 40, 25, 50, 50, 40);
  // Two opposite corners and an inner pixel are compared, so a rim left by the blur at the borders
  // would fail even when the middle is right.
  EXPECT_EQ(out->row(0)[0], 0xFFA0430Fu);
  EXPECT_EQ(out->row(15)[20], 0xFFA0430Fu);
  EXPECT_EQ(out->row(29)[39], 0xFFA0430Fu);
}

TEST(OrtonFilter, MatchesThePlainStepsWhenTheGlowIsTheSharpPicture) {
  // Radius 0 draws the glow unblurred, so every pixel can be checked against the plain steps.
  const auto src = pattern(61, 37);
  // The columns are P2, P3, P4 and P5. {0, 0, 0, 50} changes nothing, {60, 30, 0, 0} has a factor
  // of 0 and turns the picture black, and P5 of 75 and 100 take the brightening branch.
  const int settings[][4] = {{25, 50, 50, 40}, {0, 0, 0, 50}, {100, 100, 100, 100}, {60, 30, 0, 0},
                             {10, 70, 20, 75}, {25, 50, 50, 50}, {200, 100, 0, 49}};
  for (const auto& p : settings) {
    auto out = run(effects::ApplyOrtonFilter, src, 0, p[0], p[1], p[2], p[3]);
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 61; ++x) {
        const uint32_t s = src->row(y)[x];
        // The sharp pixel stands in for the glow as well. There is no tolerance, so the effect
        // must round and truncate at the same places as the reference.
        ASSERT_EQ(out->row(y)[x], ortonReference(s, s, p[0], p[1], p[2], p[3]))
            << "at " << x << "," << y << " with " << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
      }
  }
}

TEST(OrtonFilter, NoStrengthNoVibranceAndNoShiftLeaveThePictureAlone) {
  const auto src = pattern(50, 40);
  // With P3 = 0 the mix returns the picture, so radius 40 and glow lightening 25 must leave no
  // trace.
  auto out = run(effects::ApplyOrtonFilter, src, 40, 25, 0, 0, 50);
  EXPECT_EQ(maxDifference(*out, *src), 0);
}

TEST(OrtonFilter, FullStrengthIsTheScreenOfPictureAndGlow) {
  // A flat picture with P3 = 100 and P4 = 0: 255 - (255 - c)^2 div 255 per channel.
  auto out = run(effects::ApplyOrtonFilter, solidImage(20, 20, 0xFF808080u), 30, 0, 100, 0, 50);
  EXPECT_EQ(out->row(10)[10], 0xFFC0C0C0u);  // 255 - 127 * 127 div 255 = 192
}

TEST(OrtonFilter, TheGlowSpreadsLightIntoDarkParts) {
  auto s = gfx::Surface::make(80, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) s->row(y)[x] = x < 40 ? 0xFF000000u : 0xFFFFFFFFu;
  // Screening black with a glow yields the glow itself, so with P3 = 100 and no other adjustment
  // the dark half shows the blurred picture directly.
  auto out = run(effects::ApplyOrtonFilter, s->snapshot(), 10, 0, 100, 0, 50);
  EXPECT_GT(channel(out->row(20)[36], 1), 30u);  // black beside white picks up the glow
  EXPECT_EQ(out->row(20)[0], 0xFF000000u);       // far from the edge it stays black
}

TEST(OrtonFilter, TranslucentPicturesKeepColourWithinAlphaAndFaintPixelsStay) {
  auto s = gfx::Surface::make(40, 30);
  const auto base = pattern(40, 30, 140);
  // Columns 0 to 4 are almost transparent, the rest has alpha 140. The glow of the neighbouring
  // pattern can reach the faint columns, which makes their exact check below meaningful.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) s->row(y)[x] = x < 5 ? 0x05030201u : base->row(y)[x];
  const auto src = s->snapshot();
  // The columns are P1 to P5. The sets cover wide, narrow and zero radii as well as both
  // directions of the P5 shift.
  const int settings[][5] = {{40, 25, 50, 50, 40}, {5, 100, 100, 100, 100}, {0, 100, 100, 100, 0},
                             {20, 60, 80, 100, 90}};
  for (const auto& p : settings) {
    auto out = run(effects::ApplyOrtonFilter, src, p[0], p[1], p[2], p[3], p[4]);
    expectColourWithinAlpha(*out);
    for (int y = 0; y < 30; ++y) {
      EXPECT_EQ(out->row(y)[2], 0x05030201u);             // alpha 5: untouched
      EXPECT_EQ(out->row(y)[20] >> 24, 140u);              // alpha is the picture's
    }
  }
}

TEST(OrtonFilter, TranslucentColourGlowsLikeTheSameColourOpaque) {
  // The screen blend and the lightening are not linear: worked on premultiplied values they brighten a
  // half-transparent colour far more than the same colour opaque.
  const uint32_t colours[] = {0x804020u, 0x20C0F0u, 0xE0E0E0u, 0x101010u};
  const int settings[][5] = {{40, 25, 50, 50, 40}, {30, 0, 100, 0, 90}, {40, 100, 80, 100, 60}};
  for (const auto& p : settings)
    for (uint32_t rgb : colours) {
      // The pixel is copied out before the temporary surface is destroyed at the end of the
      // statement.
      const uint32_t opaque = run(effects::ApplyOrtonFilter, solidImage(24, 16, 0xFF000000u | rgb), p[0], p[1],
                                  p[2], p[3], p[4])->row(8)[12];
      for (uint32_t a : {200u, 128u, 64u}) {
        const uint32_t src = gfx::premultiply(a << 24 | rgb);
        const uint32_t out = run(effects::ApplyOrtonFilter, solidImage(24, 16, src), p[0], p[1], p[2], p[3],
                                 p[4])->row(8)[12];
        // Alpha has to be right first, since the colours are divided by it on the next line.
        ASSERT_EQ(out >> 24, a);
        const uint32_t straight = gfx::unpremultiply(out);
        // One premultiplied step is worth 255 / a straight steps. The allowance is 4 at alpha 200,
        // 5 at 128 and 9 at 64.
        const int tolerance = 2 + int(2 * 255 / a);  // the picture's own rounding, scaled up by the blend
        for (int i = 0; i < 3; ++i)
          EXPECT_LE(std::abs(int(channel(straight, i)) - int(channel(opaque, i))), tolerance)
              << std::hex << rgb << std::dec << " alpha " << a << " channel " << i << " P5 " << p[4];
      }
    }
}

TEST(OrtonFilter, ValuesBeyondTheSlidersFromParameterFiles) {
  // An opaque picture would pass the check below whatever its colours were; alpha 200 gives it a
  // limit that can be broken.
  const auto src = pattern(30, 20, 200);
  // The smallest int is written as a subtraction because 2147483648 does not fit in an int before
  // the minus sign is applied.
  for (int v : {-2147483647 - 1, -100000, 100000, 2147483647}) {
    auto out = run(effects::ApplyOrtonFilter, src, v, v, v, v, v);
    expectColourWithinAlpha(*out);
  }
}

// ---- Adjustments ------------------------------------------------------------------------------------

TEST(Adjustments, NeutralSettingsLeaveThePictureAlone) {
  const auto src = pattern(64, 48);
  // 50 is neutral for P1, P2, P3 and P5, but P4 is neutral at 0.
  auto out = run(effects::ApplyAdjustments, src, 50, 50, 50, 0, 50);
  EXPECT_EQ(maxDifference(*out, *src), 0);
}

TEST(Adjustments, StructureLeavesFlatColoursAndBlackAlone) {
  // In a flat area the local mean equals the pixel's luma, so there is no detail to amplify even
  // at full structure.
  auto out = run(effects::ApplyAdjustments, solidImage(50, 30, 0xFF608040u), 50, 50, 50, 100, 50);
  EXPECT_EQ(out->row(15)[25], 0xFF608040u);
  auto s = gfx::Surface::make(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) s->row(y)[x] = x < 20 ? 0xFF000000u : 0xFFE0E0E0u;
  out = run(effects::ApplyAdjustments, s->snapshot(), 50, 50, 50, 100, 50);
  // Structure multiplies the colour channels by a ratio, and zero stays zero however bright the
  // neighbourhood is.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(out->row(10)[x], 0xFF000000u);
  EXPECT_GT(channel(out->row(10)[21], 0), 0xE0u);  // the bright side of the edge is lifted
}

// The structure step written out plainly (box sums by direct summation, clamped indices).
std::vector<uint32_t> structureReference(const gfx::Image& img, int p4) {
  // The radius grows by one for every ten steps of P4: 1, 15, 60 and 100 give 5, 6, 11 and 15.
  const int W = img.width(), H = img.height(), r = p4 / 10 + 5;
  std::vector<int> L(size_t(W) * H), rows(L.size()), M(L.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = img.row(y)[x];
      L[size_t(y) * W + x] = int((77 * channel(p, 2) + 150 * channel(p, 1) + 29 * channel(p, 0)) >> 8);
    }
  // Rows are averaged first and truncated to whole numbers, then columns are averaged from those
  // truncated values. Swapping the passes or truncating once could change the mean by a step.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      long sum = 0;
      // Clamping the index repeats the border pixel, so the window always holds 2r + 1 values and
      // the divisor stays constant.
      for (int i = -r; i <= r; ++i) sum += L[size_t(y) * W + std::clamp(x + i, 0, W - 1)];
      rows[size_t(y) * W + x] = int(sum / (2 * r + 1));
    }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      long sum = 0;
      for (int i = -r; i <= r; ++i) sum += rows[size_t(std::clamp(y + i, 0, H - 1)) * W + x];
      M[size_t(y) * W + x] = int(sum / (2 * r + 1));
    }
  // P4 = 15 gives gain 1.3 and strength 0.15; P4 = 100 gives gain 3 and strength 1, where the
  // strength is capped.
  const float gain = float(1 + p4 / 50.0), strength = float(std::min(p4 / 100.0, 1.0));
  std::vector<uint32_t> out(L.size());
  for (size_t i = 0; i < L.size(); ++i) {
    const int l = L[i], m = M[i];
    const float t = float(l / 255.0);
    float d = float((l - m) / 255.0);
    // Detail brighter than its surroundings gets half the gain of darker detail: at gain 3, +0.1
    // becomes 0.15 but -0.1 becomes -0.3.
    d = d > 0 ? float(d * double(gain) * 0.5) : float(d * double(gain));
    // 0.5 stands for no detail; both branches of the next line then return t unchanged.
    const float q = std::clamp(float(d + 0.5), 0.0f, 1.0f);
    const float v = t < 0.5f ? float(2.0 * t * q) : float(1.0 - 2.0 * (1.0 - t) * (1.0 - q));
    // For l = 100, m = 80 and P4 = 100: d is 0.118, q is 0.618 and v * 255 is 123.5, so u is 124.
    const long u = long(rtl::Round(v * 255.0));
    const long delta = long(rtl::Round((u - l) * double(strength)));
    // One ratio for the three colours keeps their proportions. In the example it is 124 / 100,
    // which takes a channel of 150 to 186. Luma 0 has no ratio and keeps its pixel.
    const double ratio = l >= 1 ? double(l + delta) / l : 1.0;
    const uint32_t p = img.row(int(i / W))[i % W];
    uint32_t o = p & 0xFF000000u;
    for (int c = 0; c < 3; ++c)
      o |= uint32_t(std::clamp<long>(long(rtl::Round(channel(p, c) * ratio)), 0, 255)) << (8 * c);
    out[i] = o;
  }
  return out;
}

TEST(Adjustments, StructureMatchesThePlainSteps) {
  // Radii 6, 11 and 15: the last is wider than the picture is high, so the edges repeat many times.
  const auto src = pattern(37, 13);
  for (int p4 : {1, 15, 60, 100}) {
    const auto expected = structureReference(*src, p4);
    auto out = run(effects::ApplyAdjustments, src, 50, 50, 50, p4, 50);
    int worst = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 37; ++x)
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst, std::abs(int(channel(out->row(y)[x], c)) -
                                           int(channel(expected[size_t(y) * 37 + x], c))));
    EXPECT_LE(worst, 1) << "structure " << p4;  // the neutral matrix only re-rounds
  }
}

TEST(Adjustments, BrightnessContrastAndSaturationThroughTheMatrix) {
  // Arguments are the pixel, then red, green and blue. One step of rounding is allowed per colour,
  // but alpha must be exactly 255. EXPECT_PRED4 prints the four values on a failure.
  auto near = [](uint32_t p, uint32_t r, uint32_t g, uint32_t b) {
    return std::abs(int(channel(p, 2)) - int(r)) <= 1 && std::abs(int(channel(p, 1)) - int(g)) <= 1 &&
           std::abs(int(channel(p, 0)) - int(b)) <= 1 && (p >> 24) == 255;
  };
  // Luminosity 60: + 0.05 of full scale = + 12.75.
  auto out = run(effects::ApplyAdjustments, solidImage(8, 8, 0xFF646464u), 60, 50, 50, 0, 50);
  EXPECT_PRED4(near, out->row(4)[4], 113u, 113u, 113u);
  // Contrast 100: c = 2, 100 -> 2 * 100 - 127.5 = 72.5.
  out = run(effects::ApplyAdjustments, solidImage(8, 8, 0xFF646464u), 50, 100, 50, 0, 50);
  EXPECT_PRED4(near, out->row(4)[4], 72u, 72u, 72u);
  // Vibrance 0: grey by the 0.213 / 0.715 / 0.072 weights, (200, 100, 50) -> 117.7.
  out = run(effects::ApplyAdjustments, solidImage(8, 8, 0xFFC86432u), 50, 50, 0, 0, 50);
  EXPECT_PRED4(near, out->row(4)[4], 118u, 118u, 118u);
}

TEST(Adjustments, TheDefaultsChain) {
  // Lift 0.01, contrast 1.04, saturation 1.1 applied after them, then a sharpening of k = 1/15.
  const gfx::ImageFilter chain = effects::AdjustmentFilterChain(0.01f, 1.04f, 1.1f, 52, gfx::Tile::Clamp);
  // The size is asserted, not just expected, because the lines below index into the steps.
  ASSERT_EQ(chain.steps.size(), 2u);
  ASSERT_EQ(chain.steps[0].kind, gfx::ImageFilter::Step::ColorFilt);
  // Five entries per output row: four channel weights and an offset. m[4] is therefore the red
  // offset, and m[18] and m[19] belong to alpha.
  const auto& m = chain.steps[0].cf.m;
  EXPECT_NEAR(m[0], (1.1 - 0.0213) * 1.04, 1e-5);  // red from red
  EXPECT_NEAR(m[1], -0.0715 * 1.04, 1e-5);         // red from green
  EXPECT_NEAR(m[4], -0.01, 1e-5);                  // (1 - c) / 2 + b, kept by the saturation
  EXPECT_NEAR(m[18], 1, 1e-6);                     // alpha untouched
  EXPECT_NEAR(m[19], 0, 1e-6);
  ASSERT_EQ(chain.steps[1].kind, gfx::ImageFilter::Step::Convolve3x3);
  // The centre gains what four direct neighbours take away, so the kernel sums to one and flat
  // areas keep their value.
  EXPECT_NEAR(chain.steps[1].k[4], 1 + 4.0 / 15, 1e-5);
  EXPECT_NEAR(chain.steps[1].k[1], -1.0 / 15, 1e-5);
  EXPECT_TRUE(chain.steps[1].convolveAlpha);
  EXPECT_EQ(chain.steps[1].tile, gfx::Tile::Clamp);
  // Neutral colour settings add no matrix step (an identity matrix would still round translucent pixels).
  const gfx::ImageFilter blur = effects::AdjustmentFilterChain(0, 1, 1, 0, gfx::Tile::Clamp);
  ASSERT_EQ(blur.steps.size(), 1u);
  EXPECT_EQ(blur.steps[0].kind, gfx::ImageFilter::Step::Blur);
  EXPECT_FLOAT_EQ(blur.steps[0].sx, 10);
  EXPECT_TRUE(effects::AdjustmentFilterChain(0, 1, 1, 50, gfx::Tile::Clamp).empty());
}

TEST(Adjustments, BlurTurnsAnEdgeIntoARampAndSharpeningSteepensIt) {
  auto s = gfx::Surface::make(60, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 60; ++x) s->row(y)[x] = x < 30 ? 0xFF404040u : 0xFFC0C0C0u;
  const auto src = s->snapshot();
  auto blurred = run(effects::ApplyAdjustments, src, 50, 50, 50, 0, 0);
  // Columns 25 and 34 lie equally far from the edge, so the two limits mirror each other: more
  // than 8 steps above 64 here, more than 8 below 192 there.
  EXPECT_GT(channel(blurred->row(5)[25], 1), 0x48u);
  EXPECT_LT(channel(blurred->row(5)[34], 1), 0xB8u);
  EXPECT_EQ(blurred->row(5)[0], 0xFF404040u);  // the edge repeats beyond the border: no dark rim
  auto sharp = run(effects::ApplyAdjustments, src, 50, 50, 50, 0, 100);
  // k = 5/3: just left of the edge 64 - 5/3 * 128 < 0.
  EXPECT_EQ(channel(sharp->row(5)[29], 1), 0u);
  // On the bright side the same overshoot is 192 + 5/3 * 128, far above 255, so it must clamp and
  // not wrap.
  EXPECT_EQ(channel(sharp->row(5)[30], 1), 255u);
  EXPECT_EQ(sharp->row(5)[10], 0xFF404040u);
}

TEST(Adjustments, TranslucentPicturesKeepColourWithinAlpha) {
  const auto src = pattern(40, 30, 120);
  // The columns are P1 to P5. P5 = 0 takes the blur path; the other sets sharpen by different
  // amounts.
  const int settings[][5] = {{52, 52, 55, 15, 52}, {100, 100, 100, 100, 100}, {100, 0, 100, 60, 0},
                             {0, 100, 0, 100, 80}};
  for (const auto& p : settings) {
    auto out = run(effects::ApplyAdjustments, src, p[0], p[1], p[2], p[3], p[4]);
    expectColourWithinAlpha(*out);
  }
  for (int v : {-2147483647 - 1, -1000, 1000, 2147483647}) {
    auto out = run(effects::ApplyAdjustments, src, v, v, v, v, v);
    expectColourWithinAlpha(*out);
  }
}

// ---- both -------------------------------------------------------------------------------------------

TEST(OrtonAndAdjustments, TinyPictures) {
  // Naming std::pair in the first entry fixes the element type for the remaining braces.
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}}) {
    const auto src = pattern(w, h);
    auto o = run(effects::ApplyOrtonFilter, src, 40, 25, 50, 50, 40);
    auto a = run(effects::ApplyAdjustments, src, 52, 52, 55, 100, 52);
    // P5 = 0 blurs, so this run covers a blur much wider than the picture; the run above covers
    // sharpening with full structure.
    auto b = run(effects::ApplyAdjustments, src, 52, 52, 55, 15, 0);
    EXPECT_EQ(o->row(h - 1)[w - 1] >> 24, 255u);
    EXPECT_EQ(a->row(h - 1)[w - 1] >> 24, 255u);
    EXPECT_EQ(b->row(h - 1)[w - 1] >> 24, 255u);
  }
  // A flat 1 x 1 picture comes through the neutral settings unchanged.
  auto one = run(effects::ApplyAdjustments, solidImage(1, 1, 0xFF336699u), 50, 50, 50, 50, 50);
  EXPECT_EQ(one->row(0)[0], 0xFF336699u);
}

TEST(OrtonAndAdjustments, PreviewEqualsAFinalRunOnTheSameCrop) {
  // Results are delivered through calls queued for the main thread, so the test thread takes that
  // role before the engine starts.
  rtl::setMainThread();
  effects::registerAllEffects();
  const auto picture = pattern(400, 300);
  for (int effect : {400, 401}) {
    FakeWindow w;
    w.document.source = picture;
    w.document.result = picture;
    w.previewBoxWidth = 160;
    w.previewBoxHeight = 120;
    w.previewStartX = 50;
    w.previewStartY = 70;
    EffectEngine::instance().startPreview(w.session, effect, {40, 25, 55, 15, 60}, w.previewCrop());
    // The order is fixed: wait for the worker to end, then run the queued calls, and only then
    // look for the installed preview.
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
    rtl::pumpMainThreadCalls();
    ASSERT_TRUE(w.installedPreview) << effect;
    // This is the same rectangle as the preview's start and box size, so both runs see the same
    // pixels and the same borders.
    auto crop = picture->subset({50, 70, 160, 120});
    auto dest = gfx::Surface::make(160, 120);
    EffectEngine::instance().runNow(&w.session, crop, *dest, effect, {40, 25, 55, 15, 60}, false);
    EXPECT_EQ(maxDifference(*dest, *w.installedPreview), 0) << effect;
  }
}

TEST(OrtonAndAdjustments, FinalRunsThroughTheEngineInstallTheirResult) {
  rtl::setMainThread();
  effects::registerAllEffects();
  for (int effect : {400, 401}) {
    FakeWindow w;
    w.document.source = pattern(300, 200);
    w.document.result = w.document.source;
    EffectEngine::instance().start(w.session, effect, {52, 52, 55, 15, 52});
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
    rtl::pumpMainThreadCalls();
    // This compares the image references, not pixels: a new image must have replaced the one the
    // run started from.
    EXPECT_NE(w.document.result, w.document.source) << effect;
    EXPECT_EQ(w.document.result->width(), 300);
    EXPECT_FALSE(w.run.effectRunning());
  }
}

TEST(Adjustments, ACancelledFinalRunLeavesAtItsFirstProgressReport) {
  // The flag is raised before the run begins. The context keeps only its address, so it is
  // declared first and outlives the context.
  std::atomic<bool> cancel{true};
  EffectContext ctx;
  ctx.job.cancel = &cancel;
  const auto src = pattern(64, 64);
  EXPECT_THROW(run(effects::ApplyAdjustments, src, 52, 52, 55, 15, 52, false, &ctx), RunCancelled);
  // Without structure the only report is the one before the matrix.
  EXPECT_THROW(run(effects::ApplyAdjustments, src, 52, 52, 55, 0, 52, false, &ctx), RunCancelled);
  // The same context completes once the flag is down, which shows that the flag caused the
  // exceptions above.
  cancel = false;
  auto out = run(effects::ApplyAdjustments, src, 52, 52, 55, 15, 52, false, &ctx);
  EXPECT_EQ(out->row(10)[10] >> 24, 255u);
}

TEST(Adjustments, ACancelledRunThroughTheEngineKeepsThePreviousResult) {
  rtl::setMainThread();
  effects::registerAllEffects();
  FakeWindow w;
  // The picture is large so that the run is likely to be still working when the cancel arrives.
  w.document.source = pattern(3000, 2000);
  w.document.result = w.document.source;
  const auto before = w.document.result;
  EffectEngine::instance().start(w.session, 401, {52, 52, 55, 15, 52});
  // The engine clears the cancel on the main thread before the routine runs: cancel once the routine
  // has shown its first progress.
  rtl::pumpMainThreadCallsFor(std::chrono::seconds(10),
                              [&] { return !w.shownProgress.empty() || !w.run.effectRunning(); });
  w.run.cancel.store(true);
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  EXPECT_FALSE(w.run.effectRunning());
  // The worker can still win the race. A replaced result then says nothing about cancelling, so
  // the test is skipped, not failed.
  if (w.document.result != before) GTEST_SKIP() << "the run finished before the cancel reached it";
  EXPECT_EQ(w.document.result, before);
}

}  // namespace
