// Image filters: blur, colour matrix and blend filters, 3x3 convolution, drop shadow, chains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "gfx/filters.h"
#include "gfx/pixel.h"
#include "rtl/parallel.h"

using namespace gfx;

namespace {

ImageRef makeImage(int w, int h, const std::function<uint32_t(int, int)>& f) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = f(x, y);
  return Image::copyOf(px.data(), w, h, size_t(w) * 4, PixelLayout::BGRA_Premul);
}

ImageRef solid(int w, int h, uint32_t p) {
  return makeImage(w, h, [p](int, int) { return p; });
}

// Random premultiplied pixels (colour <= alpha), some transparent and some opaque.
ImageRef noise(int w, int h, unsigned seed, bool opaque = false) {
  std::mt19937 rng(seed);
  return makeImage(w, h, [&](int, int) {
    const unsigned r = rng();
    unsigned a = opaque ? 255 : r & 0xFF;
    if (!opaque && (r >> 8) % 5 == 0) a = (r >> 8) % 2 ? 0 : 255;
    const unsigned c = rng();
    return argb(a, (c & 0xFF) * a / 255, ((c >> 8) & 0xFF) * a / 255, ((c >> 16) & 0xFF) * a / 255);
  });
}

uint32_t at(const ImageRef& img, int x, int y) { return img->row(y)[x]; }

bool samePixels(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

int maxChannelDiff(uint32_t p, uint32_t q) {
  int m = 0;
  for (int s = 0; s < 32; s += 8) m = std::max(m, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
  return m;
}

void expectNoColorAboveAlpha(const Image& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const uint32_t p = img.row(y)[x];
      ASSERT_EQ(p, clampToAlpha(p)) << "at " << x << "," << y;
    }
}

long sumAlpha(const Image& img) {
  long s = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) s += alphaOf(img.row(y)[x]);
  return s;
}

// ---- blur ----------------------------------------------------------------------------------------------

TEST(Blur, ImpulseKeepsEnergyAndIsSymmetric) {
  // A lone white pixel spreads below half a level from sigma ~1 on, and rounding to 8 bits then loses part of
  // its tail (even an exact Gaussian rounded once keeps only 246 of 255 at sigma 1.5): wider sigmas blur a small
  // block instead, bright enough for the sum to be meaningful.
  struct Case {
    float sigma;
    int half;
    long tolerance;
    int symmetryTol;
  };
  for (const Case c : {Case{0.5f, 0, 3, 0}, Case{1.5f, 1, 12, 0}, Case{3, 2, 30, 1}, Case{10, 10, 560, 1}}) {
    SCOPED_TRACE(c.sigma);
    const auto src = makeImage(101, 101, [&](int x, int y) {
      return std::abs(x - 50) <= c.half && std::abs(y - 50) <= c.half ? 0xFFFFFFFFu : 0u;
    });
    const long area = (2 * c.half + 1) * (2 * c.half + 1);
    const auto out = blur(*src, c.sigma, c.sigma, Tile::Decal);
    ASSERT_TRUE(out);
    EXPECT_NEAR(sumAlpha(*out), 255 * area, c.tolerance);
    EXPECT_EQ(at(out, 50, 50) >> 24, at(out, 50, 50) & 0xFF);  // white stays white (premultiplied grey)
    for (int y = 0; y < 101; ++y)
      for (int x = 0; x < 101; ++x) {
        ASSERT_LE(maxChannelDiff(at(out, x, y), at(out, 100 - x, y)), c.symmetryTol) << x << "," << y;
        ASSERT_LE(maxChannelDiff(at(out, x, y), at(out, x, 100 - y)), c.symmetryTol) << x << "," << y;
      }
  }
}

TEST(Blur, ClampKeepsConstantPictureExactly) {
  for (const uint32_t color : {0xFF3C7AB4u, 0x80402010u})
    for (const float sigma : {0.4f, 1.0f, 10.0f, 100.0f}) {
      SCOPED_TRACE(sigma);
      const auto src = solid(37, 23, color);
      const auto out = blur(*src, sigma, sigma * 0.7f, Tile::Clamp);
      ASSERT_TRUE(out);
      EXPECT_TRUE(samePixels(*src, *out));
    }
}

TEST(Blur, DecalFadesOpaqueCornerToAQuarter) {
  const auto src = solid(101, 101, 0xFF000000);
  const auto out = blur(*src, 10, 10, Tile::Decal);
  for (const auto& [x, y] : {std::pair{0, 0}, {100, 0}, {0, 100}, {100, 100}}) {
    EXPECT_GE(int(at(out, x, y) >> 24), 64);
    EXPECT_LE(int(at(out, x, y) >> 24), 70);
  }
  EXPECT_EQ(at(out, 50, 50), 0xFF000000u);
  // Clamp keeps it opaque to the edge.
  EXPECT_TRUE(samePixels(*src, *blur(*src, 10, 10, Tile::Clamp)));
}

TEST(Blur, TinySigmaIsACopyAndZeroSigmaSkipsItsAxis) {
  const auto src = noise(64, 40, 7);
  EXPECT_TRUE(samePixels(*src, *blur(*src, 0, 0, Tile::Decal)));
  EXPECT_TRUE(samePixels(*src, *blur(*src, 0.02f, 0.01f, Tile::Clamp)));
  // Columns of one colour each: a vertical-only blur leaves them alone, a horizontal one does not.
  const auto stripes = makeImage(64, 40, [](int x, int) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
  EXPECT_TRUE(samePixels(*stripes, *blur(*stripes, 0, 5, Tile::Clamp)));
  EXPECT_TRUE(samePixels(*stripes, *blur(*stripes, 0, 1.5f, Tile::Clamp)));
  EXPECT_FALSE(samePixels(*stripes, *blur(*stripes, 5, 0, Tile::Clamp)));
  const auto rows = makeImage(64, 40, [](int, int y) { return y % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
  EXPECT_TRUE(samePixels(*rows, *blur(*rows, 5, 0, Tile::Clamp)));
  EXPECT_TRUE(samePixels(*rows, *blur(*rows, 1.5f, 0, Tile::Clamp)));
}

TEST(Blur, NeverLeavesColorAboveAlpha) {
  const auto src = noise(97, 61, 11);
  for (const float sigma : {1.0f, 2.5f, 17.0f})
    for (const Tile tile : {Tile::Decal, Tile::Clamp}) {
      SCOPED_TRACE(sigma);
      expectNoColorAboveAlpha(*blur(*src, sigma, sigma, tile));
    }
}

TEST(Blur, ImpulseResponseVarianceMatchesSigma) {
  // A stripe of width s blurred across: the profile's variance is sigma^2 + (s^2 - 1) / 12. A wide stripe keeps
  // the tails above the rounding. The three-box recipe itself gives 0.9 sigma^2 at sigma 10 (boxes of 19) and
  // tends to 0.88 sigma^2 for large sigma.
  // Expected: the exact kernel's own variance at 1.5; three boxes of 19 = 3 * (19^2 - 1) / 12 at 10.
  struct Case {
    float sigma;
    int stripe;
    double expected;
  };
  for (const Case c : {Case{1.5f, 1, 2.25}, Case{10, 21, 90}}) {
    SCOPED_TRACE(c.sigma);
    const int w = 401, mid = 200;
    const auto src = makeImage(w, 3, [&](int x, int) { return std::abs(x - mid) <= c.stripe / 2 ? 0xFF000000u : 0u; });
    const auto out = blur(*src, c.sigma, 0, Tile::Decal);
    double m0 = 0, m1 = 0, m2 = 0;
    for (int x = 0; x < w; ++x) {
      const double a = at(out, x, 1) >> 24;
      m0 += a, m1 += a * x, m2 += a * x * x;
    }
    const double mean = m1 / m0, var = m2 / m0 - mean * mean - (c.stripe * c.stripe - 1) / 12.0;
    EXPECT_NEAR(mean, mid, 0.05);
    EXPECT_NEAR(var, double(c.sigma) * c.sigma, 0.11 * c.sigma * c.sigma);
    EXPECT_NEAR(var, c.expected, 0.03 * c.expected);
  }
}

TEST(Blur, SameResultOnOneThreadAndMany) {
  const auto src = noise(613, 419, 3);
  struct Case {
    float sx, sy;
    Tile tile;
  };
  std::vector<ImageRef> multi;
  const Case cases[] = {{7.3f, 3, Tile::Clamp}, {1.2f, 25, Tile::Decal}, {0, 6, Tile::Decal}, {4, 0, Tile::Clamp}};
  for (const Case& c : cases) multi.push_back(blur(*src, c.sx, c.sy, c.tile));
  rtl::setWorkerCount(1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(samePixels(*multi[i], *blur(*src, cases[i].sx, cases[i].sy, cases[i].tile))) << i;
  rtl::setWorkerCount(0);
  // The in-place variant gives the same pixels.
  auto buf = src->buffer().clone();
  blurInPlace(*buf, 7.3f, 3, Tile::Clamp);
  EXPECT_TRUE(samePixels(*multi[0], *Image::adopt(std::move(*buf))));
}

TEST(Blur, TwoDimensionalEqualsOneAxisAfterTheOther) {
  // The 2-D blur goes through transposed scratch pictures, the horizontal-only one does not: both must agree.
  // Sizes cover whole 4-pixel groups (streamed stores) and ragged ones.
  for (const auto& [w, h] : {std::pair{64, 40}, {61, 37}, {36, 1}, {1, 29}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const auto src = noise(w, h, unsigned(w * h));
    for (const auto& [sx, sy] : {std::pair{1.7f, 6.0f}, {9.0f, 0.8f}}) {
      const auto both = blur(*src, sx, sy, Tile::Clamp);
      const auto oneByOne = blur(*blur(*src, sx, 0, Tile::Clamp), 0, sy, Tile::Clamp);
      EXPECT_TRUE(samePixels(*both, *oneByOne));
    }
  }
}

TEST(Blur, EveryRowGetsTheSameArithmetic) {
  // Rows may be blurred in pairs (wide vector registers) or alone; identical rows must come out identical.
  const auto line = noise(301, 1, 17);
  const auto src = makeImage(301, 3, [&](int x, int) { return at(line, x, 0); });
  for (const float sigma : {1.2f, 7.0f, 30.0f}) {
    const auto out = blur(*src, sigma, 0, Tile::Decal);
    for (int x = 0; x < 301; ++x) {
      ASSERT_EQ(at(out, x, 0), at(out, x, 2)) << sigma << " at " << x;
      ASSERT_EQ(at(out, x, 1), at(out, x, 2)) << sigma << " at " << x;
    }
  }
}

TEST(Blur, ConcurrentCallsShareScratchSafely) {
  // Blurs running on several threads at once (as effects do) each get their own intermediate picture.
  std::vector<ImageRef> inputs, expected;
  for (unsigned i = 0; i < 4; ++i) {
    inputs.push_back(noise(150 + int(i) * 37, 90 + int(i) * 11, 40 + i));
    expected.push_back(blur(*inputs.back(), 3.5f + float(i), 2, Tile::Decal));
  }
  std::vector<ImageRef> got(4 * 8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < 8; ++k) got[t * 8 + k] = blur(*inputs[t], 3.5f + float(t), 2, Tile::Decal);
    });
  for (auto& th : threads) th.join();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(samePixels(*expected[i / 8], *got[i])) << i;
}

// ---- colour matrix and blend filters -------------------------------------------------------------------

using M20 = std::array<float, 20>;

M20 identity() { return ColorFilter::identityMatrix(); }

TEST(ColorMatrix, IdentityKeepsPixels) {
  const auto opaque = noise(67, 33, 5, true);
  EXPECT_TRUE(samePixels(*opaque, *colorMatrix(*opaque, identity())));
  const auto mixed = noise(67, 33, 6);
  const auto out = colorMatrix(*mixed, identity());
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 67; ++x) ASSERT_LE(maxChannelDiff(at(mixed, x, y), at(out, x, y)), 1) << x << "," << y;
}

TEST(ColorMatrix, KnownMatrices) {
  M20 bright = identity();
  bright[4] = bright[9] = bright[14] = 0.25f;
  M20 contrast = identity();
  for (int r = 0; r < 3; ++r) contrast[size_t(r * 6)] = 2, contrast[size_t(r * 5 + 4)] = -0.5f;
  M20 grey{};
  for (size_t r = 0; r < 3; ++r) grey[r * 5] = 0.2126f, grey[r * 5 + 1] = 0.7152f, grey[r * 5 + 2] = 0.0722f;
  grey[18] = 1;
  // White colour whose alpha is one minus the luma: dark becomes opaque, light becomes clear.
  const M20 inkFromLuma{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.2126f, -0.7152f, -0.0722f, 0, 1};
  M20 halfRed = identity();
  halfRed[0] = 0.5f;
  struct Case {
    const char* name;
    M20 m;
    uint32_t in, want;
  };
  const Case cases[] = {
      {"brightness on black", bright, 0xFF000000, 0xFF404040},
      {"contrast 2 low", contrast, 0xFF3C3C3C, 0xFF000000},
      {"contrast 2 high", contrast, 0xFFC0C0C0, 0xFFFFFFFF},
      {"saturation 0 on red", grey, 0xFFFF0000, 0xFF363636},
      {"ink: black", inkFromLuma, 0xFF000000, 0xFFFFFFFF},
      {"ink: white", inkFromLuma, 0xFFFFFFFF, 0x00000000},
      {"ink: transparent", inkFromLuma, 0x00000000, 0xFFFFFFFF},
      // Half-transparent pure red: unpremultiplied red is 1, halved, premultiplied again = 64.
      {"translucent not double scaled", halfRed, 0x80800000, 0x80400000},
  };
  for (const Case& c : cases) {
    const auto out = colorMatrix(*solid(5, 1, c.in), c.m);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(at(out, x, 0), c.want) << c.name << " at " << x;
  }
  // Translucent results keep colour within alpha even when colour rows push above 1.
  M20 hot = identity();
  hot[4] = hot[9] = hot[14] = 2;
  hot[18] = 0.3f;
  expectNoColorAboveAlpha(*colorMatrix(*noise(40, 20, 9), hot));
}

TEST(ColorFilter, BlendWithConstant) {
  // Constant colour = straight form of the premultiplied (128, 64, 32, 0) used for the blend-mode table.
  const Color c = 0x80804000;
  struct Case {
    Color color;
    Blend mode;
    uint32_t dst, want;
  };
  const Case cases[] = {
      {c, Blend::SrcOver, 0xFF808080, 0xFF806040},
      {c, Blend::Multiply, 0xFF808080, 0xFF605040},
      {c, Blend::Screen, 0xFF808080, 0xFFA09080},
      {c, Blend::Overlay, 0xFF808080, 0xFF806040},
      {c, Blend::Darken, 0xFF808080, 0xFF806040},
      {c, Blend::Lighten, 0xFF808080, 0xFF808080},
      {c, Blend::HardLight, 0xFF808080, 0xFF806040},
      {c, Blend::SoftLight, 0xFF808080, 0xFF807060},
      {c, Blend::Difference, 0xFF808080, 0xFF406080},
      {c, Blend::Color, 0xFF808080, 0xFF9A7A5A},
      {c, Blend::DstIn, 0xFF808080, 0x80404040},
      {c, Blend::Plus, 0xFF808080, 0xFFC0A080},
      {0xFF808080, Blend::Modulate, 0xFFFFFFFF, 0xFF808080},
      {0xC0FF00FF, Blend::SrcIn, 0xFFFFFFFF, 0xC0C000C0},
      {0xFF00FF00, Blend::SrcIn, 0x40101010, 0x40004000},
      {0xFF808080, Blend::Modulate, 0x80402010, 0x80201008},
  };
  for (const Case& k : cases) {
    const auto out = applyColorFilter(*solid(3, 2, k.dst), ColorFilter::blend(k.color, k.mode));
    EXPECT_LE(maxChannelDiff(at(out, 2, 1), k.want), 1)
        << "mode " << int(k.mode) << std::hex << " got " << at(out, 2, 1) << " want " << k.want;
  }
  // Every mode keeps colour within alpha on mixed input.
  const auto src = noise(16, 16, 4);
  for (int m = 0; m <= int(Blend::Luminosity); ++m)
    expectNoColorAboveAlpha(*applyColorFilter(*src, ColorFilter::blend(0xB0C08040, Blend(m))));
}

// ---- 3x3 convolution -----------------------------------------------------------------------------------

std::array<float, 9> sharpen(float a) { return {0, -a, 0, -a, 1 + 4 * a, -a, 0, -a, 0}; }

TEST(Convolve, SharpenStepAndFlatField) {
  const auto step = makeImage(8, 4, [](int x, int) { return x < 4 ? 0xFF404040u : 0xFFC0C0C0u; });
  struct Case {
    float a;
    uint8_t left, right;
  };
  for (const Case c : {Case{0.25f, 32, 224}, Case{1, 0, 255}})
    for (const bool convolveAlpha : {false, true}) {
      SCOPED_TRACE(c.a);
      const auto out = convolve3x3(*step, sharpen(c.a), 1, 0, 1, 1, Tile::Clamp, convolveAlpha);
      for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(at(out, 2, y), 0xFF404040u);
        EXPECT_LE(maxChannelDiff(at(out, 3, y), argb(255, c.left, c.left, c.left)), 1);
        EXPECT_LE(maxChannelDiff(at(out, 4, y), argb(255, c.right, c.right, c.right)), 1);
        EXPECT_EQ(at(out, 5, y), 0xFFC0C0C0u);
      }
    }
  for (const uint32_t flat : {0xFF3C7AB4u, 0x80402010u})
    for (const bool convolveAlpha : {false, true}) {
      const auto src = solid(9, 7, flat);
      const auto out = convolve3x3(*src, sharpen(0.7f), 1, 0, 1, 1, Tile::Clamp, convolveAlpha);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_LE(maxChannelDiff(at(out, x, y), flat), 1);
    }
}

TEST(Convolve, AlphaHandling) {
  // Not convolving alpha keeps every pixel's alpha exactly.
  const auto src = noise(31, 17, 8);
  const auto kept = convolve3x3(*src, sharpen(1), 1, 0, 1, 1, Tile::Clamp, false);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) ASSERT_EQ(at(kept, x, y) >> 24, at(src, x, y) >> 24);
  expectNoColorAboveAlpha(*kept);
  // Convolving alpha: a lone pixel keeps its alpha, the negative lobes clamp to zero.
  const auto lone = makeImage(5, 5, [](int x, int y) { return x == 2 && y == 2 ? 0xFFFFFFFFu : 0u; });
  const auto out = convolve3x3(*lone, sharpen(1), 1, 0, 1, 1, Tile::Decal, true);
  EXPECT_EQ(at(out, 2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(at(out, 1, 2), 0u);
  EXPECT_EQ(at(out, 2, 3), 0u);
  expectNoColorAboveAlpha(*convolve3x3(*src, sharpen(1), 1, 0, 1, 1, Tile::Decal, true));
  // Clamp keeps an opaque picture opaque at its border; decal makes the border translucent.
  const auto opaque = noise(12, 9, 2, true);
  const auto clamped = convolve3x3(*opaque, {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f}, 1, 0, 1, 1,
                                   Tile::Clamp, true);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(at(clamped, x, y) >> 24, 255u);
  const auto decal = convolve3x3(*opaque, {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f}, 1, 0, 1, 1,
                                 Tile::Decal, true);
  EXPECT_EQ(at(decal, 0, 0) >> 24, 128u);  // 0.2 + 3 * 0.1 of the taps are inside
}

TEST(Convolve, OffsetGainAndBias) {
  const auto src = noise(10, 8, 12, true);
  // A single tap at K[0][0] with offset (1, 1) moves the picture one pixel right and down.
  const std::array<float, 9> corner{1, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto moved = convolve3x3(*src, corner, 1, 0, 1, 1, Tile::Decal, true);
  EXPECT_EQ(at(moved, 0, 0), 0u);
  EXPECT_EQ(at(moved, 4, 0), 0u);
  for (int y = 1; y < 8; ++y)
    for (int x = 1; x < 10; ++x) ASSERT_EQ(at(moved, x, y), at(src, x - 1, y - 1));
  // Offset (0, 0) makes the same tap an identity.
  EXPECT_TRUE(samePixels(*src, *convolve3x3(*src, corner, 1, 0, 0, 0, Tile::Decal, true)));
  // gain 0.5, bias 0.25: 0.5 * 100 + 63.75 = 113.75.
  const std::array<float, 9> centre{0, 0, 0, 0, 1, 0, 0, 0, 0};
  const auto gb = convolve3x3(*solid(3, 3, 0xFF646464), centre, 0.5f, 0.25f, 1, 1, Tile::Clamp, false);
  EXPECT_EQ(at(gb, 1, 1), 0xFF727272u);
}

// ---- drop shadow and chains ----------------------------------------------------------------------------

ImageRef squareOn(int size, int x0, int y0, int side) {
  return makeImage(size, size, [=](int x, int y) {
    return x >= x0 && x < x0 + side && y >= y0 && y < y0 + side ? 0xFFFFFFFFu : 0u;
  });
}

TEST(DropShadow, ShadowUnderAndBesideTheContent) {
  const auto src = squareOn(60, 10, 10, 10);
  const auto out = dropShadow(*src, 5, 5, 3, 3, 0xBF000000);
  ASSERT_TRUE(out);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) ASSERT_EQ(at(out, x, y), 0xFFFFFFFFu);
  // Beyond the bottom-right corner: black, below the colour's alpha, fading outward.
  unsigned prev = 191;
  for (int d = 0; d <= 8; d += 2) {
    const uint32_t p = at(out, 20 + d, 20 + d);
    EXPECT_EQ(p & 0xFFFFFF, 0u);
    EXPECT_LT(p >> 24, prev) << d;
    prev = p >> 24;
  }
  EXPECT_GT(at(out, 20, 20) >> 24, 60u);
  EXPECT_EQ(at(out, 40, 40), 0u);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      if ((x < 10 && y < 10) || x < 5 || y < 5) {
        ASSERT_EQ(at(out, x, y), 0u) << x << "," << y;
      }
    }
}

TEST(DropShadow, EdgesAndFractionalOffsets) {
  // Content touching the picture's edge casts the same shadow as inside a larger picture.
  const auto small = makeImage(30, 30, [](int x, int y) { return x >= 24 && y >= 3 && y < 20 ? 0xFF2080C0u : 0u; });
  const auto big = makeImage(
      70, 70, [&](int x, int y) { return x >= 20 && y >= 20 && x < 50 && y < 50 ? at(small, x - 20, y - 20) : 0u; });
  const auto a = dropShadow(*small, -6, 4, 2.5f, 4, 0xC0102030);
  const auto b = dropShadow(*big, -6, 4, 2.5f, 4, 0xC0102030);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(at(a, x, y), at(b, x + 20, y + 20)) << x << "," << y;
  EXPECT_GT(at(a, 20, 25) >> 24, 0u);
  // A half-pixel offset lies between the two whole-pixel ones.
  const auto src = squareOn(40, 10, 10, 10);
  const auto s2 = dropShadow(*src, 2, 3, 2, 2, 0xFF000000), s3 = dropShadow(*src, 3, 3, 2, 2, 0xFF000000);
  const auto sh = dropShadow(*src, 2.5f, 3, 2, 2, 0xFF000000);
  for (int x = 18; x < 30; ++x) {
    const int mid = (int(at(s2, x, 15) >> 24) + int(at(s3, x, 15) >> 24)) / 2;
    EXPECT_NEAR(int(at(sh, x, 15) >> 24), mid, 1) << x;
  }
}

TEST(ImageFilterChain, RunsStepsInOrder) {
  const auto src = noise(50, 30, 21);
  M20 m = identity();
  m[4] = 0.3f;
  ImageFilter f;
  f.colorFilter(ColorFilter::matrix(m)).blur(2, 3, Tile::Clamp).convolve3x3(sharpen(0.5f), 1, 0, false);
  const auto chained = applyImageFilter(*src, f);
  const auto manual = convolve3x3(*blur(*colorMatrix(*src, m), 2, 3, Tile::Clamp), sharpen(0.5f), 1, 0, 1, 1,
                                  Tile::Clamp, false);
  EXPECT_TRUE(samePixels(*chained, *manual));
  ImageFilter shadow;
  shadow.dropShadow(3, 4, 2, 2, 0x80000000);
  EXPECT_TRUE(samePixels(*applyImageFilter(*src, shadow), *dropShadow(*src, 3, 4, 2, 2, 0x80000000)));
  EXPECT_TRUE(samePixels(*src, *applyImageFilter(*src, ImageFilter{})));
  // The in-place colour filters match the copying ones.
  for (const ColorFilter& cf : {ColorFilter::matrix(m), ColorFilter::blend(0x80FF8000, Blend::Screen)}) {
    auto buf = src->buffer().clone();
    applyColorFilterInPlace(*buf, cf);
    EXPECT_TRUE(samePixels(*applyColorFilter(*src, cf), *Image::adopt(std::move(*buf))));
  }
}

}  // namespace
