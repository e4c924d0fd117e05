#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/filters.h"
#include "gfx/pixel.h"
#include "gfx/resample.h"
#include "gfx/resample_kernel.h"
#include "gfx/text.h"
#include "gfx/turned_alpha.h"
#include "rtl/parallel.h"

using namespace gfx;

namespace {

std::unique_ptr<Surface> surface(int w, int h, uint32_t fill = 0) {
  auto s = Surface::make(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(s->row(y), w, fill);
  return s;
}

ImageRef imageOf(int w, int h, const std::vector<uint32_t>& px) {
  return Image::copyOf(px.data(), w, h, size_t(w) * 4, PixelLayout::BGRA_Premul);
}

// Opaque grey pixel of level v.
constexpr uint32_t grey(unsigned v) { return argb(255, v, v, v); }

int maxChannelDiff(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return d;
}

#define EXPECT_PIXEL_NEAR(actual, expected, tol)         \
  EXPECT_LE(maxChannelDiff((actual), (expected)), (tol)) \
      << std::hex << "actual $" << (actual) << " expected $" << (expected)

std::vector<int> blueRow(const Surface& s, int y) {
  std::vector<int> v;
  for (int x = 0; x < s.width(); ++x) v.push_back(int(s.row(y)[x] & 0xFF));
  return v;
}

double alphaSumOf(const Surface& s) {
  double a = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) a += s.row(y)[x] >> 24;
  return a / 255;
}

// The 64|192 step used by the sampling cases.
ImageRef step8() {
  return imageOf(8, 1, {grey(64), grey(64), grey(64), grey(64), grey(192), grey(192), grey(192), grey(192)});
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Blending

struct BlendCase {
  Blend mode;
  uint32_t expected;
};

TEST(CanvasBlend, TableOfModesOverGrey) {
  // Premultiplied (128, 64, 32, 0) over opaque grey, as a solid paint and as a picture.
  const BlendCase cases[] = {
      {Blend::SrcOver, 0xFF806040},
      {Blend::Multiply, 0xFF605040},
      {Blend::Screen, 0xFFA09080},
      {Blend::Overlay, 0xFF806040},
      {Blend::Darken, 0xFF806040},
      {Blend::DstIn, 0x80404040},
      {Blend::Lighten, 0xFF808080},
      {Blend::HardLight, 0xFF806040},
      {Blend::SoftLight, 0xFF807060},
      {Blend::Difference, 0xFF406080},
      {Blend::Color, 0xFF9A7A5A},
      {Blend::Plus, 0xFFC0A080},
      // Porter-Duff operators and Exclusion, from their formulas.
      {Blend::Xor, 0x7F404040},
      {Blend::SrcATop, 0xFF806040},
      {Blend::DstOver, 0xFF808080},
      {Blend::DstOut, 0x7F404040},
      {Blend::SrcOut, 0x00000000},
      {Blend::DstATop, 0x80404040},
      {Blend::Exclusion, 0xFF808080},
      {Blend::Src, 0x80402000},
      {Blend::SrcIn, 0x80402000},
      {Blend::Clear, 0x00000000},
      {Blend::Dst, 0xFF808080},
  };
  const uint32_t src = 0x80402000;
  ASSERT_EQ(premultiply(unpremultiply(src)), src);
  const auto pic = imageOf(1, 1, {src});
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto s1 = surface(1, 1, grey(128));
    Paint p;
    p.color = unpremultiply(src);
    p.blend = c.mode;
    Canvas(*s1).drawRect(Rect::xywh(0, 0, 1, 1), p);
    EXPECT_PIXEL_NEAR(s1->row(0)[0], c.expected, 1);

    auto s2 = surface(1, 1, grey(128));
    Canvas(*s2).drawImage(pic, 0, 0, Sampling::nearest(), &p);
    EXPECT_PIXEL_NEAR(s2->row(0)[0], c.expected, 1);
  }
}

TEST(CanvasBlend, TransparentSourceLeavesDestinationInBoundedModes) {
  std::mt19937 rng(7);
  std::vector<uint32_t> base(16 * 4);
  for (auto& v : base) v = clampToAlpha(rng());
  for (int m = 0; m <= int(Blend::Luminosity); ++m) {
    const auto mode = Blend(m);
    if (mode == Blend::Clear || mode == Blend::Src || mode == Blend::SrcIn || mode == Blend::DstIn ||
        mode == Blend::SrcOut || mode == Blend::DstATop || mode == Blend::Modulate)
      continue;
    SCOPED_TRACE(m);
    auto s = Surface::make(16, 4);
    s->writePixels(base.data(), 64, PixelLayout::BGRA_Premul, 0, 0, 16, 4);
    Paint p;
    p.color = 0x00FF8040;
    p.blend = mode;
    p.antiAlias = true;
    Canvas cv(*s);
    cv.drawRect(Rect::xywh(0.5f, 0, 15, 4), p);
    cv.drawImage(imageOf(4, 1, {0, 0, 0, 0}), 3, 1, Sampling::linear(), &p);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(s->row(y)[x], base[size_t(y) * 16 + x]) << x << "," << y;
  }
}

TEST(CanvasBlend, PaintAlphaZeroIsBitIdenticalAndHalfAlphaHalves) {
  auto s = surface(8, 8, 0x80402010);
  Paint p;
  p.color = 0xFFFFFFFF;
  p.alpha = 0;
  p.antiAlias = true;
  Canvas cv(*s);
  cv.drawCircle({4, 4}, 3.3f, p);
  cv.drawImage(imageOf(1, 1, {0xFFFFFFFF}), 2.5f, 2.5f, Sampling::mitchell(), &p);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(s->row(y)[x], 0x80402010u);
  p.alpha = 0.5f;
  auto t = surface(1, 1, 0);
  Canvas(*t).drawPaint(p);
  EXPECT_PIXEL_NEAR(t->row(0)[0], 0x80808080, 1);
}

TEST(CanvasBlend, UnboundedModesStayInsideTheShapeAndFollowCoverage) {
  // Src, SrcIn and Clear change only covered pixels; a half-covered pixel moves half way.
  struct Case {
    Blend mode;
    uint32_t inside;
    uint32_t half;
  };
  const Case cases[] = {
      {Blend::Clear, 0x00000000, 0x80404040},
      {Blend::Src, 0xFF0000FF, 0xFF4040C0},
      {Blend::SrcIn, 0xFF0000FF, 0xFF4040C0},
      {Blend::DstIn, 0xFF808080, 0xFF808080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto s = surface(6, 1, grey(128));
    Paint p;
    p.color = 0xFF0000FF;
    p.blend = c.mode;
    p.antiAlias = true;
    Canvas(*s).drawRect({1.5f, 0, 4, 1}, p);
    EXPECT_EQ(s->row(0)[0], grey(128));
    EXPECT_PIXEL_NEAR(s->row(0)[1], c.half, 1);
    EXPECT_PIXEL_NEAR(s->row(0)[2], c.inside, 1);
    EXPECT_EQ(s->row(0)[4], grey(128));
  }
}

TEST(CanvasBlend, ModulateAndColorFilters) {
  const auto white = imageOf(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
  {
    // Modulate as a blend mode (hand-written) and as a colour filter.
    auto s = surface(2, 2, 0xFFFFFFFF);
    Paint p;
    p.color = 0xFF808080;
    p.blend = Blend::Modulate;
    Canvas(*s).drawPaint(p);
    EXPECT_PIXEL_NEAR(s->row(1)[1], 0xFF808080, 1);
    auto t = surface(2, 2, 0);
    Paint q;
    q.colorFilter = ColorFilter::blend(0xFF808080, Blend::Modulate);
    Canvas(*t).drawImage(white, 0, 0, Sampling::nearest(), &q);
    EXPECT_PIXEL_NEAR(t->row(1)[1], 0xFF808080, 1);
    // On a coloured, translucent, scaled picture: every channel multiplied, alpha included.
    auto u = surface(4, 4, 0);
    Paint r;
    r.colorFilter = ColorFilter::blend(0xFF804020, Blend::Modulate);
    Canvas(*u).drawImageRect(imageOf(1, 1, {0x80406080}), {0, 0, 1, 1}, {0, 0, 4, 4}, Sampling::linear(), &r);
    EXPECT_PIXEL_NEAR(u->row(2)[2], argb(128, 32, 24, 16), 1);
  }
  {
    // SrcIn colour filter on an opaque stamp, straight or rotated with linear sampling.
    Paint q;
    q.colorFilter = ColorFilter::blend(0xC0FF00FF, Blend::SrcIn);
    auto t = surface(2, 2, 0);
    Canvas(*t).drawImage(white, 0, 0, Sampling::nearest(), &q);
    EXPECT_PIXEL_NEAR(t->row(0)[0], argb(192, 192, 0, 192), 1);
    const auto big = imageOf(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFF));
    auto r = surface(32, 32, 0);
    Canvas cv(*r);
    cv.translate(16, 16);
    cv.rotateDeg(30);
    cv.drawImage(big, -8, -8, Sampling::linear(), &q);
    EXPECT_PIXEL_NEAR(r->row(16)[16], argb(192, 192, 0, 192), 1);
    EXPECT_EQ(r->row(0)[0], 0u);
  }
}

TEST(CanvasBlend, LargeCompositesMatchRowByRowDraws) {
  // Big composites run in parallel row bands; the result must not depend on the banding.
  const int w = 300, h = 400;
  std::mt19937 rng(11);
  std::vector<uint32_t> dst(size_t(w) * h), src(size_t(w) * h);
  for (auto& v : dst) v = clampToAlpha(rng());
  for (auto& v : src) v = clampToAlpha(rng());
  const auto img = imageOf(w, h, src);
  for (const Blend mode : {Blend::Overlay, Blend::SrcIn, Blend::Hue}) {
    SCOPED_TRACE(int(mode));
    auto big = Surface::make(w, h);
    big->writePixels(dst.data(), size_t(w) * 4, PixelLayout::BGRA_Premul, 0, 0, w, h);
    Paint p;
    p.blend = mode;
    p.alpha = 0.75f;
    Canvas(*big).drawImage(img, 0, 0, Sampling::nearest(), &p);
    for (int y = 0; y < h; y += 37) {
      auto one = Surface::make(w, 1);
      one->writePixels(&dst[size_t(y) * w], size_t(w) * 4, PixelLayout::BGRA_Premul, 0, 0, w, 1);
      Canvas(*one).drawImage(img, 0, float(-y), Sampling::nearest(), &p);
      ASSERT_TRUE(std::equal(one->row(0), one->row(0) + w, big->row(y))) << "row " << y;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Sampling

TEST(CanvasSampling, WholePixelDrawsCopyWhateverTheSampling) {
  const auto img = step8();
  for (const auto s : {Sampling::nearest(), Sampling::linear(), Sampling::mitchell(), Sampling::catmullRom()}) {
    auto surf = surface(10, 3, 0);
    Canvas(*surf).drawImage(img, 1, 1, s);
    EXPECT_EQ(blueRow(*surf, 1), (std::vector<int>{0, 64, 64, 64, 64, 192, 192, 192, 192, 0}));
    EXPECT_EQ(surf->row(0)[3], 0u);
  }
}

TEST(CanvasSampling, CubicKernelAtIdentityAndHalfPixel) {
  const auto img = step8();
  struct Case {
    Sampling s;
    float dx;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // A hair off the pixel grid resamples: Mitchell is not interpolating, Catmull-Rom is.
      {Sampling::mitchell(), 0.001f, {64, 64, 64, 71, 185, 192, 192, 192}},
      {Sampling::catmullRom(), 0.001f, {64, 64, 64, 64, 192, 192, 192, 192}},
      {Sampling::mitchell(), 0.5f, {64, 64, 64, 60, 128, 196, 192, 192}},
      {Sampling::linear(), 0.5f, {64, 64, 64, 64, 128, 192, 192, 192}},
  };
  for (const auto& c : cases) {
    auto surf = surface(8, 1, 0);
    Canvas(*surf).drawImage(img, c.dx, 0, c.s);
    const auto row = blueRow(*surf, 0);
    for (int x = 0; x < 8; ++x) EXPECT_NEAR(row[size_t(x)], c.expected[size_t(x)], 1) << "x " << x << " dx " << c.dx;
  }
  // The two-pass resampler uses the same weights.
  std::vector<uint32_t> out(8);
  detail::resampleCubic(*img, 1, 0, 1, 0, 0, 0, 8, 1, out.data(), 8, 1.0f / 3, 1.0f / 3);
  EXPECT_EQ(out[3] & 0xFF, 71u);
  EXPECT_EQ(out[4] & 0xFF, 185u);
}

TEST(CanvasSampling, EightfoldEnlargementOvershoot) {
  const auto img = step8();
  struct Case {
    Sampling s;
    int mn, mx;
  };
  const Case cases[] = {{Sampling::mitchell(), 59, 197},
                        {Sampling::catmullRom(), 55, 201},
                        {Sampling::linear(), 64, 192},
                        {Sampling::nearest(), 64, 192}};
  for (const auto& c : cases) {
    auto surf = surface(64, 1, 0);
    Canvas(*surf).drawImageRect(img, {0, 0, 8, 1}, {0, 0, 64, 1}, c.s);
    const auto row = blueRow(*surf, 0);
    EXPECT_NEAR(*std::min_element(row.begin(), row.end()), c.mn, 1) << int(c.s.kind);
    EXPECT_NEAR(*std::max_element(row.begin(), row.end()), c.mx, 1) << int(c.s.kind);
    if (c.s.kind == Sampling::Linear) {
      for (int x = 1; x < 64; ++x) EXPECT_GE(row[size_t(x)], row[size_t(x - 1)]);
    }
    if (c.s.kind == Sampling::Nearest) {
      EXPECT_EQ(row[31], 64);
      EXPECT_EQ(row[32], 192);
      for (int v : row) EXPECT_TRUE(v == 64 || v == 192);
    }
  }
}

TEST(CanvasSampling, MitchellReductionHasNoPrefilter) {
  std::vector<uint32_t> stripes(16);
  for (int i = 0; i < 16; ++i) stripes[size_t(i)] = grey(i % 2 ? 255 : 0);
  auto surf = surface(8, 1, 0);
  Canvas(*surf).drawImageRect(imageOf(16, 1, stripes), {0, 0, 16, 1}, {0, 0, 8, 1}, Sampling::mitchell());
  const auto row = blueRow(*surf, 0);
  EXPECT_NEAR(row[0], 136, 1);
  for (int x = 1; x < 7; ++x) EXPECT_NEAR(row[size_t(x)], 127.5, 1) << x;
}

TEST(CanvasSampling, CubicNeverLeavesColorAboveAlpha) {
  const auto img = imageOf(6, 1, {0, 0, 0xFFFFFFFF, 0xFF000000, 0, 0});
  for (const auto s : {Sampling::mitchell(), Sampling::catmullRom()}) {
    auto surf = surface(48, 8, 0);
    Canvas cv(*surf);
    cv.drawImageRect(img, {0, 0, 6, 1}, {0, 0, 48, 4}, s);
    cv.rotateDeg(3);
    cv.drawImageRect(img, {0, 0, 6, 1}, {0, 4, 48, 8}, s);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 48; ++x) ASSERT_EQ(surf->row(y)[x], clampToAlpha(surf->row(y)[x])) << x << "," << y;
  }
}

TEST(CanvasSampling, SourceRectReadsOutsideItsBounds) {
  // "Fast" constraint: taps may read image pixels beyond the source rectangle.
  const auto img = imageOf(8, 1, {grey(0), grey(0), grey(64), grey(64), grey(192), grey(192), grey(255), grey(255)});
  const Rect src = Rect::xywh(2, 0, 4, 1), dst{0, 0, 32, 1};
  auto a = surface(32, 1, 0), b = surface(32, 1, 0);
  Canvas(*a).drawImageRect(img, src, dst, Sampling::mitchell());
  Canvas(*b).drawImageRect(img->subset({2, 0, 4, 1}), Rect::xywh(0, 0, 4, 1), dst, Sampling::mitchell());
  const auto ra = blueRow(*a, 0), rb = blueRow(*b, 0);
  EXPECT_LT(ra[0], rb[0]);
  EXPECT_GT(ra[31], rb[31]);
  for (int x = 13; x < 19; ++x) EXPECT_NEAR(ra[size_t(x)], rb[size_t(x)], 1) << x;
}

TEST(CanvasSampling, TwoPassResizeMatchesPixmanPath) {
  std::mt19937 rng(3);
  std::vector<uint32_t> px(300 * 210);
  for (auto& v : px) v = clampToAlpha(rng() | 0x80000000u);
  const auto img = imageOf(300, 210, px);
  const auto fast = resize(*img, 100, 70, Sampling::mitchell());
  ASSERT_TRUE(fast);
  auto surf = surface(100, 70, 0);
  Canvas(*surf).drawImageRect(img, {0, 0, 300, 210}, {0, 0, 100, 70}, Sampling::mitchell());
  int worst = 0;
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 100; ++x) worst = std::max(worst, maxChannelDiff(fast->row(y)[x], surf->row(y)[x]));
  EXPECT_LE(worst, 1);
  // A big axis-aligned canvas draw takes the two-pass path: same answer again.
  auto big = surface(100, 70, 0);
  Canvas cv(*big);
  cv.scale(0.5f, 0.5f);
  cv.drawImageRect(img, {0, 0, 300, 210}, {0, 0, 200, 140}, Sampling::mitchell());
  for (int y = 0; y < 70; y += 7)
    for (int x = 0; x < 100; x += 3) EXPECT_LE(maxChannelDiff(big->row(y)[x], fast->row(y)[x]), 1);
  const auto lin = resize(*img, 150, 105, Sampling::linear());
  ASSERT_TRUE(lin);
  EXPECT_EQ(lin->width(), 150);
}

TEST(CanvasSampling, RotatedDrawsWithoutAntiAliasSnapToPixelCentres) {
  // A soft 32x32 stamp turned 30 degrees: plain and SrcIn-white draws agree, edges are hard, area is kept.
  std::vector<uint32_t> px(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const unsigned a = 128 + unsigned(x + y) * 2;
      px[size_t(y) * 32 + x] = argb(a, a, a, a);
    }
  const auto soft = imageOf(32, 32, px);
  const auto solid = imageOf(32, 32, std::vector<uint32_t>(32 * 32, 0xFFFFFFFF));
  auto draw = [](const ImageRef& img, const Paint* p) {
    auto s = surface(64, 64, 0);
    Canvas cv(*s);
    cv.translate(32.3f, 31.7f);
    cv.rotateDeg(30);
    cv.drawImage(img, -16, -16, Sampling::linear(), p);
    return s;
  };
  Paint white;
  white.colorFilter = ColorFilter::blend(0xFFFFFFFF, Blend::SrcIn);
  const auto plain = draw(soft, nullptr), tinted = draw(soft, &white), hard = draw(solid, nullptr);
  int worst = 0, covered = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      worst = std::max(worst, maxChannelDiff(plain->row(y)[x], tinted->row(y)[x]));
      const unsigned a = hard->row(y)[x] >> 24;
      ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
      covered += a == 255;
      ASSERT_EQ(a == 0, plain->row(y)[x] == 0) << x << "," << y;
    }
  EXPECT_LE(worst, 1);
  EXPECT_NEAR(covered, 32 * 32, 40);

  // Anti-aliased: the picture's edges cover what the same rectangle filled as a path covers (the path
  // rasteriser samples 15 rows per pixel, the picture's edges are exact areas: a few levels apart).
  for (const float deg : {0.0f, 17.0f, 30.0f, 45.0f, 90.0f, 200.0f}) {
    auto img = surface(64, 64, 0), path = surface(64, 64, 0);
    Paint aa;
    aa.antiAlias = true;
    aa.color = 0xFFFFFFFF;
    for (auto* s : {img.get(), path.get()}) {
      Canvas cv(*s);
      cv.translate(32.3f, 31.7f);
      cv.rotateDeg(deg);
      if (s == img.get())
        cv.drawImageRect(solid, {0, 0, 32, 32}, Rect::xywh(-16, -16, 32, 32.5f), Sampling::linear(), &aa);
      else cv.drawRect(Rect::xywh(-16, -16, 32, 32.5f), aa);
    }
    int diff = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) diff = std::max(diff, maxChannelDiff(img->row(y)[x], path->row(y)[x]));
    EXPECT_LE(diff, 18) << deg;
    EXPECT_NEAR(alphaSumOf(*img), 32 * 32.5, 0.5) << deg;
  }
}

TEST(CanvasSampling, QuarterTurnMatchesTheTurnedPicture) {
  // Rotated draws are sampled by the canvas itself, straight ones by pixman: a quarter turn of a picture must equal
  // drawing it turned beforehand, for both samplings and with a Modulate tint.
  std::mt19937 rng(9);
  std::vector<uint32_t> p(7 * 5), q(5 * 7);
  for (auto& v : p) v = clampToAlpha(rng());
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 7; ++j) q[size_t(j) * 5 + i] = p[size_t(4 - i) * 7 + j];
  const auto picture = imageOf(7, 5, p), turned = imageOf(5, 7, q);
  Paint tint;
  tint.colorFilter = ColorFilter::blend(0xC0FF8040, Blend::Modulate);
  for (const auto smp : {Sampling::nearest(), Sampling::linear()})
    for (const Paint* paint : std::initializer_list<const Paint*>{nullptr, &tint}) {
      auto a = surface(32, 32, 0), b = surface(32, 32, 0);
      {
        Canvas cv(*a);
        cv.translate(20.3f, 3.6f);
        cv.rotateDeg(90);
        cv.drawImageRect(picture, {0, 0, 7, 5}, {0, 0, 14, 10}, smp, paint);  // scaled 2x as well
      }
      Canvas(*b).drawImageRect(turned, {0, 0, 5, 7}, Rect::xywh(20.3f - 10, 3.6f, 10, 14), smp, paint);
      int worst = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) worst = std::max(worst, maxChannelDiff(a->row(y)[x], b->row(y)[x]));
      // pixman truncates its 7-bit bilinear weights; the canvas rounds 8-bit ones.
      EXPECT_LE(worst, smp.kind == Sampling::Linear ? 3 : 0) << int(smp.kind) << (paint ? " tinted" : "");
    }
}

TEST(CanvasSampling, AntiAliasedImageEdgesAndNinePatch) {
  const auto white = imageOf(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
  auto s = surface(8, 8, 0);
  Paint aa;
  aa.antiAlias = true;
  Canvas(*s).drawImageRect(white, {0, 0, 4, 4}, {1.5f, 1, 5.5f, 5}, Sampling::nearest(), &aa);
  EXPECT_NEAR(int(s->row(2)[1] >> 24), 128, 2);
  EXPECT_EQ(s->row(2)[3] >> 24, 255u);
  EXPECT_NEAR(int(s->row(2)[5] >> 24), 128, 2);

  // Nine-patch: 2-pixel red frame, blue centre; corners keep 2 px, the centre stretches.
  std::vector<uint32_t> px(36, 0xFFFF0000);
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 4; ++x) px[size_t(y) * 6 + x] = 0xFF0000FF;
  auto n = surface(20, 12, 0);
  Canvas(*n).drawImageNine(imageOf(6, 6, px), {2, 2, 2, 2}, {0, 0, 20, 12}, Sampling::nearest());
  EXPECT_EQ(n->row(0)[0], 0xFFFF0000u);
  EXPECT_EQ(n->row(1)[19], 0xFFFF0000u);
  EXPECT_EQ(n->row(6)[10], 0xFF0000FFu);
  EXPECT_EQ(n->row(6)[2], 0xFF0000FFu);
  EXPECT_EQ(n->row(6)[1], 0xFFFF0000u);

  // Stretched with linear sampling over a blue picture: a transparent centre leaves the picture exactly as
  // it was and the border keeps its colour to its inner edge; neither bleeds into the other.
  std::vector<uint32_t> ring(36, 0xFFFF0000);
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 4; ++x) ring[size_t(y) * 6 + x] = 0;
  auto under = surface(20, 12, 0xFF0000FF);
  Canvas(*under).drawImageNine(imageOf(6, 6, ring), {2, 2, 2, 2}, {0, 0, 20, 12}, Sampling::linear());
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool centre = x >= 2 && x < 18 && y >= 2 && y < 10;
      EXPECT_EQ(under->row(y)[x], centre ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
    }
  // The same transparent centre drawn with Src does replace what lies beneath.
  Paint src;
  src.blend = Blend::Src;
  Canvas(*under).drawImageNine(imageOf(6, 6, ring), {2, 2, 2, 2}, {0, 0, 20, 12}, Sampling::linear(), &src);
  EXPECT_EQ(under->row(6)[10], 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Geometry

namespace {
double alphaSum(const Surface& s) {
  double a = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) a += s.row(y)[x] >> 24;
  return a / 255;
}
Paint aaPaint(Color c = 0xFF000000) {
  Paint p;
  p.color = c;
  p.antiAlias = true;
  return p;
}
}  // namespace

TEST(CanvasGeometry, CircleAreaAndAntiAliasOff) {
  auto s = surface(33, 33, 0);
  Canvas(*s).drawCircle({16.5f, 16.5f}, 10, aaPaint());
  EXPECT_NEAR(alphaSum(*s), M_PI * 100, M_PI);
  bool partial = false;
  for (int x = 0; x < 33; ++x) partial |= (s->row(16)[x] >> 24) % 255 != 0;
  EXPECT_TRUE(partial);
  auto h = surface(33, 33, 0);
  Paint hard;
  Canvas(*h).drawCircle({16.5f, 16.5f}, 10, hard);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_TRUE((h->row(y)[x] >> 24) == 0 || (h->row(y)[x] >> 24) == 255);
  EXPECT_NEAR(alphaSum(*h), M_PI * 100, 10);
}

TEST(CanvasGeometry, FillRules) {
  Path ring;
  ring.addCircle({20, 20}, 15).addCircle({20, 20}, 7);
  auto w = surface(40, 40, 0), e = surface(40, 40, 0);
  Canvas(*w).drawPath(ring, aaPaint());
  ring.evenOdd = true;
  Canvas(*e).drawPath(ring, aaPaint());
  EXPECT_EQ(w->row(20)[20] >> 24, 255u);
  EXPECT_EQ(e->row(20)[20], 0u);
  EXPECT_EQ(e->row(20)[9] >> 24, 255u);
}

TEST(CanvasGeometry, StrokesDashesCapsAndMiterLimit) {
  {
    auto s = surface(60, 10, 0);
    Paint p;
    p.stroke = true;
    p.strokeWidth = 2;
    p.dash = {8, 4};
    Canvas(*s).drawLine({0, 5}, {48, 5}, p);
    int dashes = 0;
    for (int x = 0; x < 60; ++x) dashes += (s->row(5)[x] >> 24) && (x == 0 || !(s->row(5)[x - 1] >> 24));
    EXPECT_EQ(dashes, 4);
    EXPECT_EQ(s->row(5)[50], 0u);
  }
  {
    // Round caps reach half the width beyond the ends; butt caps do not.
    auto s = surface(40, 10, 0);
    Paint p = aaPaint();
    p.stroke = true;
    p.strokeWidth = 6;
    p.cap = Paint::RoundCap;
    Canvas(*s).drawLine({10, 5}, {30, 5}, p);
    EXPECT_GT(s->row(5)[8] >> 24, 200u);
    p.cap = Paint::Butt;
    auto b = surface(40, 10, 0);
    Canvas(*b).drawLine({10, 5}, {30, 5}, p);
    EXPECT_EQ(b->row(5)[8], 0u);
  }
  {
    // A 20-degree corner mitres to ~29 px beyond the vertex under limit 10 and is bevelled under 4.
    const float h = 40 * std::tan(float(M_PI) / 18);
    Path v;
    v.moveTo({10, 50 - h}).lineTo({50, 50}).lineTo({10, 50 + h});
    Paint p = aaPaint();
    p.stroke = true;
    p.strokeWidth = 10;
    auto lim4 = surface(100, 100, 0), lim10 = surface(100, 100, 0);
    Canvas(*lim4).drawPath(v, p);
    p.miterLimit = 10;
    Canvas(*lim10).drawPath(v, p);
    EXPECT_EQ(lim4->row(50)[70], 0u);
    EXPECT_EQ(lim10->row(50)[70] >> 24, 255u);
  }
}

TEST(CanvasGeometry, QuadEqualsItsCubicAndArcQuadrant) {
  const Point p0{5, 40}, q{30, -10}, p2{55, 40};
  Path quad, cubic;
  quad.moveTo(p0).quadTo(q, p2);
  cubic.moveTo(p0).cubicTo({p0.x + 2.0f / 3 * (q.x - p0.x), p0.y + 2.0f / 3 * (q.y - p0.y)},
                           {p2.x + 2.0f / 3 * (q.x - p2.x), p2.y + 2.0f / 3 * (q.y - p2.y)}, p2);
  Paint p = aaPaint();
  p.stroke = true;
  p.strokeWidth = 3;
  p.cap = Paint::RoundCap;
  auto a = surface(60, 50, 0), b = surface(60, 50, 0);
  Canvas(*a).drawPath(quad, p);
  Canvas(*b).drawPath(cubic, p);
  EXPECT_GT(alphaSum(*a), 50);
  for (int y = 0; y < 50; ++y) ASSERT_TRUE(std::equal(a->row(y), a->row(y) + 60, b->row(y)));

  auto arc = surface(50, 50, 0);
  Paint s = aaPaint();
  s.stroke = true;
  s.strokeWidth = 3;
  Canvas(*arc).drawArc({5, 5, 45, 45}, -90, 90, s);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x)
      if (arc->row(y)[x]) {
        ASSERT_TRUE(x >= 23 && y <= 27) << x << "," << y;
      }
  EXPECT_EQ(arc->row(24)[44] >> 24, 255u);  // end at 3 o'clock
  EXPECT_EQ(arc->row(5)[25] >> 24, 255u);   // start at 12 o'clock
}

TEST(CanvasGeometry, Gradients) {
  {
    auto s = surface(41, 41, 0);
    Paint p;
    p.shader = Shader::radial({20.5f, 20.5f}, 16, {0x00FFFFFF, 0xFFFFFFFF});
    Canvas(*s).drawPaint(p);
    EXPECT_PIXEL_NEAR(s->row(20)[28], 0x80808080, 2);  // centre 8 px out = half way
    EXPECT_EQ(s->row(20)[20] >> 24, 0u);
    EXPECT_EQ(s->row(0)[0], 0xFFFFFFFFu);  // clamp beyond the radius
  }
  {
    auto s = surface(100, 1, 0);
    Paint p;
    p.shader = Shader::linear({0, 0}, {100, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0x40FFFFFF}, {0, 0.7f, 1});
    Canvas(*s).drawPaint(p);
    EXPECT_EQ(s->row(0)[30], 0xFFFFFFFFu);
    EXPECT_EQ(s->row(0)[69], 0xFFFFFFFFu);
    EXPECT_NEAR(int(s->row(0)[99] >> 24), 66, 2);
    EXPECT_NEAR(int(s->row(0)[85] >> 24), 156, 1);
  }
}

TEST(CanvasGeometry, TransformsMapShapes) {
  auto s = surface(40, 40, 0);
  Canvas cv(*s);
  cv.translate(20, 20);
  cv.rotateDeg(90);
  cv.scale(2, 1);
  cv.drawRect({0, 0, 5, 2}, Paint{});  // becomes x 18..20, y 20..30
  EXPECT_EQ(s->row(25)[19], 0xFF000000u);
  EXPECT_EQ(s->row(25)[21], 0u);
  EXPECT_EQ(s->row(31)[19], 0u);
  EXPECT_EQ(cv.matrix().tx, 20);
}

// ---------------------------------------------------------------------------------------------------------
// Clips and layers

TEST(CanvasClip, StackRoundRectAndPathClips) {
  auto s = surface(40, 40, 0);
  Canvas cv(*s);
  Paint red = aaPaint(0xFFFF0000);
  EXPECT_EQ(cv.saveCount(), 1);
  cv.save();
  cv.clipRoundRect({0, 0, 40, 40}, 16, 16);
  cv.save();
  cv.clipRect({0, 0, 20, 40});
  EXPECT_EQ(cv.saveCount(), 3);
  cv.drawPaint(red);
  cv.restore();
  EXPECT_EQ(s->row(0)[0], 0u);             // rounded corner
  EXPECT_EQ(s->row(20)[10], 0xFFFF0000u);  // inside both
  EXPECT_EQ(s->row(20)[30], 0u);           // outside the rect clip
  cv.clear(0xFF0000FF);                    // clear fills the rounded clip only
  EXPECT_EQ(s->row(20)[30], 0xFF0000FFu);
  EXPECT_EQ(s->row(0)[0], 0u);
  EXPECT_GT(s->row(4)[4] >> 24, 0u);  // AA edge of the corner
  EXPECT_LT(s->row(4)[4] >> 24, 255u);
  cv.restore();
  cv.drawRect({0, 0, 1, 1}, red);
  EXPECT_EQ(s->row(0)[0], 0xFFFF0000u);
  // Path clip intersects with a rotated rect clip.
  auto t = surface(40, 40, 0);
  Canvas ct(*t);
  Path circle;
  circle.addCircle({20, 20}, 10);
  ct.clipPath(circle);
  ct.translate(20, 20);
  ct.rotateDeg(45);
  ct.clipRect({-30, -30, 30, 0}, true);
  ct.drawPaint(red);
  EXPECT_EQ(t->row(15)[25] >> 24, 255u);  // local y < 0: above the diagonal
  EXPECT_EQ(t->row(25)[15] >> 24, 0u);
  EXPECT_EQ(t->row(5)[35] >> 24, 0u);  // outside the circle
}

TEST(CanvasLayer, BoundedLayerAlphaAndClearInside) {
  auto s = surface(20, 20, grey(128));
  Canvas cv(*s);
  const Rect b{0, 0, 10, 10};
  cv.saveLayer(&b, nullptr, 0.5f);
  Paint white;
  white.color = 0xFFFFFFFF;
  cv.drawPaint(white);
  Paint clear;
  clear.blend = Blend::Clear;
  cv.drawRect({0, 0, 5, 10}, clear);  // erases the layer, not the picture below
  cv.restore();
  EXPECT_EQ(s->row(5)[2], grey(128));
  EXPECT_PIXEL_NEAR(s->row(5)[7], grey(192), 1);
  EXPECT_EQ(s->row(15)[15], grey(128));
  EXPECT_EQ(cv.saveCount(), 1);
}

// A canvas ended with a layer still open merges it; when the shared loops are asked to stop by then,
// the merge stops, and the canvas ends quietly rather than ending the program, whether it goes out of
// scope as usual or while an exception passes.
TEST(CanvasLayer, AnOpenLayerUnderAStopEndsItsCanvasQuietly) {
  auto s = surface(400, 400, grey(128));
  std::atomic<bool> stop{false};
  const rtl::StopScope scope(&stop);
  Paint white;
  white.color = 0xFFFFFFFF;
  {
    Canvas cv(*s);
    cv.saveLayer(nullptr, nullptr, 0.5f);
    cv.drawRect({0, 0, 400, 400}, white);
    stop = true;
  }
  stop = false;
  EXPECT_THROW(
      {
        Canvas cv(*s);
        cv.saveLayer(nullptr, nullptr, 0.5f);
        cv.drawRect({0, 0, 400, 400}, white);
        stop = true;
        throw std::runtime_error("the caller gives up");
      },
      std::runtime_error);
}

TEST(CanvasLayer, BackdropBlur) {
  auto s = surface(64, 32, 0xFF000000);
  for (int y = 0; y < 32; ++y) std::fill_n(s->row(y), 32, 0xFFFFFFFF);
  Canvas cv(*s);
  ImageFilter blurF;
  blurF.blur(8, 8, Tile::Decal);
  const Rect b{16, 0, 48, 32};
  cv.saveLayer(&b, &blurF);
  cv.restore();
  // Inside the bounds the white/black edge is soft; outside it is untouched.
  const int left = int(s->row(16)[28] & 0xFF), right = int(s->row(16)[36] & 0xFF);
  EXPECT_LT(left, 250);
  EXPECT_GT(right, 5);
  EXPECT_GT(left, right);
  EXPECT_EQ(s->row(16)[31] >> 24, 255u);
  EXPECT_EQ(s->row(16)[10], 0xFFFFFFFFu);
  EXPECT_EQ(s->row(16)[60], 0xFF000000u);
}

TEST(CanvasLayer, PaintImageFilterBlursTheDraw) {
  auto s = surface(40, 40, 0);
  Paint p;
  p.color = 0xFFFFFFFF;
  p.imageFilter.blur(3, 3);
  Canvas(*s).drawRect({10, 10, 30, 30}, p);
  EXPECT_GT(s->row(20)[8] >> 24, 0u);     // spread outside the rectangle
  EXPECT_LT(s->row(20)[10] >> 24, 255u);  // softened edge
  EXPECT_EQ(s->row(20)[20] >> 24, 255u);
  EXPECT_EQ(s->row(0)[0], 0u);
  // The layer is cut to the draw plus the blur's reach: same result as blurring a whole-canvas layer.
  auto whole = surface(40, 40, 0);
  auto layer = Surface::make(40, 40);
  {
    Paint w;
    w.color = 0xFFFFFFFF;
    Canvas(*layer).drawRect({10, 10, 30, 30}, w);
  }
  Canvas(*whole).drawImage(blur(*layer->snapshot(), 3, 3, Tile::Decal), 0, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(s->row(y)[x], whole->row(y)[x]) << x << "," << y;
}

TEST(CanvasText, DrawTextPutsInkNearTheBaseline) {
  auto s = surface(80, 40, 0xFFFFFFFF);
  Font f;
  f.sizePx = 20;
  Paint p;
  p.antiAlias = true;
  Canvas(*s).drawText("Hg", {5, 28}, f, p);
  int dark = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) dark += (s->row(y)[x] & 0xFF) < 128;
  EXPECT_GT(dark, 20);
  EXPECT_EQ(s->row(2)[70], 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------------------------------------
// Robustness: random draws hanging over the edges, under random clips and matrices, keep colour <= alpha
// (and run clean under the address sanitizer).

TEST(CanvasRobustness, RandomDrawsKeepPixelsValid) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> pos(-30, 80), ang(0, 360), unit(0, 1);
  std::vector<uint32_t> px(12 * 9);
  for (auto& v : px) v = clampToAlpha(rng());
  const auto pic = imageOf(12, 9, px);
  const Sampling samplings[] = {Sampling::nearest(), Sampling::linear(), Sampling::mitchell(), Sampling::catmullRom()};
  auto s = surface(48, 48, 0);
  Canvas cv(*s);
  for (int i = 0; i < 400; ++i) {
    cv.save();
    if (i % 5 == 0) cv.clipRoundRect({pos(rng), pos(rng), pos(rng) + 40, pos(rng) + 40}, 6, 6, i % 2);
    if (i % 7 == 0) cv.clipRect({pos(rng), pos(rng), pos(rng) + 60, pos(rng) + 60}, i % 3 == 0);
    cv.translate(pos(rng), pos(rng));
    cv.rotateDeg(i % 3 ? ang(rng) : 0);
    cv.scale(0.2f + 3 * unit(rng), 0.2f + 3 * unit(rng));
    Paint p;
    p.color = rng();
    p.alpha = unit(rng);
    p.antiAlias = i % 2;
    p.blend = Blend(rng() % (unsigned(Blend::Luminosity) + 1));
    if (i % 11 == 0) p.colorFilter = ColorFilter::blend(rng(), i % 2 ? Blend::SrcIn : Blend::Modulate);
    if (i % 13 == 0) p.shader = Shader::radial({5, 5}, 9, {Color(rng()), Color(rng()), Color(rng())});
    switch (i % 6) {
      case 0: cv.drawImage(pic, pos(rng) / 4, pos(rng) / 4, samplings[i % 4], &p); break;
      case 1: cv.drawImageRect(pic, {1, 1, 7, 5}, {0, 0, 20, 11}, samplings[(i / 6) % 4], &p); break;
      case 2: cv.drawCircle({5, 5}, 8 * unit(rng), p); break;
      case 3:
        p.stroke = true;
        p.strokeWidth = 3 * unit(rng);
        p.dash = {3, 2};
        cv.drawRoundRect({0, 0, 20, 12}, 4, 4, p);
        break;
      case 4: cv.drawImageNine(pic, {3, 3, 5, 3}, {0, 0, 30, 20}, samplings[1], &p); break;
      default: cv.drawPaint(p); break;
    }
    if (i % 17 == 0) {
      const Rect b{0, 0, 30, 30};
      cv.saveLayer(&b, nullptr, unit(rng));
      cv.drawRect({2, 2, 25, 25}, p);
      cv.restore();
    }
    cv.restore();
    ASSERT_EQ(cv.saveCount(), 1);
  }
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(s->row(y)[x], clampToAlpha(s->row(y)[x])) << x << "," << y;
}

namespace {

// A hue/saturation/colour/luminosity blend at partial strength lies between the destination and the
// full-strength blend; it must never mix the channels the wrong way (a green photo over grey stays green).
TEST(CanvasBlend, NonSeparableBlendsAtPartialStrengthStayBetweenBeforeAndAfter) {
  auto source = gfx::Surface::make(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) source->row(y)[x] = 0xFF20A020u;
  const auto green = source->snapshot();
  struct Case {
    float alpha;
    uint32_t expected;
  };
  // Full strength: grey's luminosity with the green's hue and saturation, then halfway and a quarter.
  const Case cases[] = {{1.0f, 0xFF96FF96u}, {0.5f, 0xFFB5EAB5u}, {0.25f, 0xFFC4DFC4u}};
  for (const Case& c : cases) {
    auto s = gfx::Surface::make(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) s->row(y)[x] = 0xFFD4D4D4u;
    gfx::Canvas canvas(*s);
    gfx::Paint p;
    p.blend = gfx::Blend::Color;
    p.alpha = c.alpha;
    canvas.drawImage(green, 0, 0, gfx::Sampling::nearest(), &p);
    const uint32_t got = s->row(3)[3];
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1) << c.alpha << " " << shift;
  }
}

}  // namespace

// The turned alpha sampled by hand, tinted as a SrcIn colour paints it, against the canvas's own
// draw: the same pixels for soft, noisy and edge-to-edge pictures, any turn, size and paint alpha,
// whole or cut by the surface's edge.
TEST(TurnedAlpha, SampledStampsAreTheCanvasDraws) {
  std::mt19937 rng(7);
  const int n = 64;
  std::vector<uint32_t> soft(n * n), noisy(n * n), full(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double d = std::hypot(x - 31.5, (y - 31.5) * 1.6);
      const auto a = unsigned(std::clamp(255.0 - d * 9, 0.0, 255.0));
      soft[size_t(y * n + x)] = argb(a, a / 3, a, a / 2);
      const unsigned b = d < 28 ? unsigned(rng() % 256) : 0u;
      noisy[size_t(y * n + x)] = argb(b, b / 2, b, 0);
      full[size_t(y * n + x)] = argb(unsigned(100 + (x * y) % 156), 0, 0, 0);  // painted up to its edges
    }
  const int side = 200;
  std::vector<ImageRef> pictures = {imageOf(n, n, soft), imageOf(n, n, noisy), imageOf(n, n, full),
                                    imageOf(n / 2, n, std::vector<uint32_t>(noisy.begin(), noisy.begin() + n * n / 2))};
  TurnedAlpha turned;
  std::vector<uint8_t> mask(static_cast<size_t>(side));
  int cases = 0;
  for (const auto& pic : pictures) {
    const PaddedAlpha alpha(*pic);
    for (int t = 0; t < 40; ++t) {
      // The second one is cut by the surface's edge only in its margin, not in the square itself.
      const float angle = t == 0 ? 1.5707964f : t == 1 ? 0.4f : float(1 + rng() % 359) * float(M_PI / 180);
      const float half = t == 1 ? 20 : float(1 + rng() % 130) / 2;
      // Some draws are cut by the surface's edge.
      const float cx = t == 1 ? 26.5f : (t % 5 == 4 ? 20 : 100) + float(rng() % 9) / 4, cy = t % 7 == 6 ? 185 : 99;
      const float alphaPaint = t % 3 == 0 ? 1.0f : float(10 + rng() % 90) / 100;
      const Color color = t % 4 == 0 ? 0x80FF8040u : 0xFF3060C0u;
      auto expected = surface(side, side);
      {
        Canvas canvas(*expected);
        Paint paint;
        paint.antiAlias = true;
        paint.alpha = alphaPaint;
        paint.colorFilter = ColorFilter::blend(color, Blend::SrcIn);
        canvas.translate(cx, cy);
        canvas.rotateRad(angle);
        canvas.drawImageRect(pic, Rect{0, 0, float(pic->width()), float(pic->height())}, Rect{-half, -half, half, half},
                             Sampling::mitchell(), &paint);
      }
      ASSERT_TRUE(turned.prepare(alpha, cx, cy, angle, half, Sampling::mitchell(), {0, 0, side, side}))
          << angle << " " << half << " " << cx << " " << t;
      const uint32_t paint = TurnedAlpha::paintColor(color, alphaPaint);
      const auto rowMatches = [&](int y) {
        const IRect a = turned.area();
        const auto [x0, x1] = y >= a.y && y < a.bottom() ? turned.span(y) : std::pair{0, 0};
        if (x1 > x0) turned.sampleRow(y, x0, 1, x1 - x0, mask.data());
        for (int x = 0; x < side; ++x) {
          const unsigned m = x >= x0 && x < x1 ? mask[size_t(x - x0)] : 0u;
          const uint32_t got = argb(mulDiv255(paint >> 24, m), mulDiv255((paint >> 16) & 0xFF, m),
                                    mulDiv255((paint >> 8) & 0xFF, m), mulDiv255(paint & 0xFF, m));
          if (got != expected->row(y)[x]) {
            ADD_FAILURE() << std::hex << x << "," << y << " angle " << angle << " half " << half;
            return false;
          }
        }
        return true;
      };
      for (int y = 0; y < side; ++y)
        if (!rowMatches(y)) return;
      // Rows prepared on a grid alone, as a coarse score asks for them, are those rows of the whole draw.
      const int step = 2 + t % 3, first = t % 7 - 3;
      ASSERT_TRUE(turned.prepare(alpha, cx, cy, angle, half, Sampling::mitchell(), {0, 0, side, side}, first, step));
      for (int y = 0; y < side; ++y)
        if ((y - first) % step == 0 && !rowMatches(y)) return;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 160);
  // Draws it does not sample are refused: unturned, linear, sharper cubics, or wholly off the surface.
  const PaddedAlpha alpha(*pictures[0]);
  EXPECT_FALSE(turned.prepare(alpha, 100, 100, 0, 20, Sampling::mitchell(), {0, 0, side, side}));
  EXPECT_FALSE(turned.prepare(alpha, -100, 100, 0.5f, 20, Sampling::mitchell(), {0, 0, side, side}));
  EXPECT_FALSE(turned.prepare(alpha, 100, 100, 0.5f, 20, Sampling::linear(), {0, 0, side, side}));
  EXPECT_FALSE(turned.prepare(alpha, 100, 100, 0.5f, 20, Sampling::catmullRom(), {0, 0, side, side}));
}

// A turned picture painted up to its edges, drawn through a SrcIn colour: nothing lands outside the
// drawn square, even where the cubic taps read the picture's repeated edge.
TEST(CanvasImage, TurnedSrcInDrawStaysInsideItsSquare) {
  auto s = surface(60, 60);
  Canvas canvas(*s);
  Paint paint;
  paint.antiAlias = true;
  paint.colorFilter = ColorFilter::blend(0xFFFF0000u, Blend::SrcIn);
  const float angle = 0.3f, half = 10;
  canvas.translate(30, 30);
  canvas.rotateRad(angle);
  canvas.drawImageRect(imageOf(16, 16, std::vector<uint32_t>(256, grey(255))), Rect{0, 0, 16, 16},
                       Rect{-half, -half, half, half}, Sampling::mitchell(), &paint);
  int outside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const double dx = x + 0.5 - 30, dy = y + 0.5 - 30;
      const double u = dx * std::cos(angle) + dy * std::sin(angle), v = -dx * std::sin(angle) + dy * std::cos(angle);
      if (std::max(std::abs(u), std::abs(v)) < half + 1) continue;
      ++outside;
      ASSERT_EQ(s->row(y)[x], 0u) << x << "," << y;
    }
  EXPECT_GT(outside, 2000);
  EXPECT_EQ(s->row(30)[30], 0xFFFF0000u);
}

// A path's coverage, rasterised on its own canvas and composited later, must change the pixels exactly as
// drawing the path does: callers rasterise on several threads and rely on that.
TEST(CanvasGeometry, PathCoverageComposedLaterIsTheDraw) {
  struct Case {
    const char* name;
    bool stroke;
    float tx, ty, rad;  // placement of the local path
    bool clipped;       // a clip rectangle cuts the shape
  };
  const Case cases[] = {
      {"turned filled bar", false, 20.3f, 17.6f, 0.7f, false},
      {"bar over the left and top borders", false, 1.2f, 0.4f, -2.3f, false},
      {"stroked bend", true, 18.5f, 21.25f, 2.1f, false},
      {"stroked bend under a clip", true, 18.5f, 21.25f, 0.2f, true},
      {"bar far outside", false, -90, 15, 0.3f, false},
  };
  // Rasterised into one mask case after case as well, which must come out as a fresh one each time
  // whatever the mask held before (a larger one, or one with coverage where this one has none).
  CoverageMask reused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Path path;
    if (c.stroke) path.moveTo({-12, -3}).quadTo({0, 6}, {13, -2});
    else path.moveTo({-14, -1.1f}).lineTo({15, -1.1f}).lineTo({15, 1.3f}).lineTo({-14, 1.3f}).close();
    Paint paint;
    paint.antiAlias = true;
    paint.stroke = c.stroke;
    paint.strokeWidth = 0.8f;
    paint.cap = Paint::RoundCap;
    paint.blend = Blend::Multiply;
    paint.color = argb(150, 40, 200, 90);
    auto place = [&](Canvas& canvas) {
      if (c.clipped) canvas.clipRect({10, 12, 27, 40});
      canvas.translate(c.tx, c.ty);
      canvas.rotateRad(c.rad);
    };
    // A background of varied colours, drawn over twice so that the strokes overlap.
    auto drawn = surface(40, 36), composed = surface(40, 36);
    for (auto* s : {drawn.get(), composed.get()})
      for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 40; ++x) s->row(y)[x] = grey(unsigned(120 + (x * 7 + y * 3) % 130));
    {
      Canvas canvas(*drawn);
      place(canvas);
      canvas.drawPath(path, paint);
      canvas.drawPath(path, paint);
    }
    CoverageMask mask;
    {
      Canvas elsewhere(*composed);
      place(elsewhere);
      mask = elsewhere.pathCoverage(path, paint);
      elsewhere.pathCoverage(path, paint, reused);
    }
    EXPECT_EQ(reused.empty(), mask.empty());
    if (!mask.empty()) {
      EXPECT_EQ(reused.bounds.x, mask.bounds.x);
      EXPECT_EQ(reused.bounds.y, mask.bounds.y);
      EXPECT_EQ(reused.bounds.w, mask.bounds.w);
      EXPECT_EQ(reused.bounds.h, mask.bounds.h);
      EXPECT_TRUE(std::equal(mask.a8.begin(), mask.a8.end(), reused.a8.begin(), reused.a8.end()));
    }
    {
      Canvas canvas(*composed);
      if (c.clipped) canvas.clipRect({10, 12, 27, 40});
      canvas.drawCoverage(mask, paint);
      canvas.drawCoverage(mask, paint);
    }
    int changed = 0, differing = 0;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) {
        changed += drawn->row(y)[x] != grey(unsigned(120 + (x * 7 + y * 3) % 130));
        differing += drawn->row(y)[x] != composed->row(y)[x];
      }
    EXPECT_EQ(differing, 0);
    if (c.tx > 0) EXPECT_GT(changed, 10);
    else EXPECT_TRUE(mask.empty());
  }
}

// A painter may fill one large path in bands of rows on several threads, each band's canvas clipped
// to its whole rows: every pixel must come out as from the path drawn whole, where bands meet too.
TEST(CanvasGeometry, PathDrawnInRowBandsIsTheWholeDraw) {
  constexpr int kW = 64, kH = 58;
  // A star of uneven spokes, its tips off the picture on two sides, at a fractional centre.
  gfx::Path star;
  const float cx = 30.3f, cy = 27.6f;
  const float lengths[] = {40, 9, 23, 14, 31, 6, 19, 44, 12, 27, 8, 35};
  constexpr int kSpokes = 12;
  for (int n = 0; n <= kSpokes; ++n) {
    const float angle = float(n % kSpokes) * float(2 * M_PI) / kSpokes;
    const Point tip{cx + lengths[n % kSpokes] * std::cos(angle), cy + lengths[n % kSpokes] * std::sin(angle)};
    if (n == 0) star.moveTo(tip);
    else star.lineTo(tip);
  }
  star.close();
  Paint paint;
  paint.antiAlias = true;
  paint.color = argb(170, 200, 60, 120);
  auto background = [](Surface& s) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) s.row(y)[x] = grey(unsigned(90 + (x * 5 + y * 11) % 160));
  };
  auto whole = surface(kW, kH);
  background(*whole);
  Canvas(*whole).drawPath(star, paint);
  auto untouched = surface(kW, kH);
  background(*untouched);
  int painted = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) painted += whole->row(y)[x] != untouched->row(y)[x];
  EXPECT_GT(painted, kW * kH / 4);
  for (const int band : {1, 7, 16}) {
    SCOPED_TRACE(band);
    auto banded = surface(kW, kH);
    background(*banded);
    for (int lo = 0; lo < kH; lo += band) {
      Canvas canvas(*banded);
      canvas.clipRect(Rect{0, float(lo), float(kW), float(std::min(lo + band, kH))});
      canvas.drawPath(star, paint);
    }
    int differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) differing += whole->row(y)[x] != banded->row(y)[x];
    EXPECT_EQ(differing, 0);
  }
}
