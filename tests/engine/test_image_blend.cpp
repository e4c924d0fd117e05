// One picture blended over another: opacity, the blend modes scripts name, and stretching of an overlay
// of another size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/image_blend.h"
#include "gfx/resample.h"
#include "gfx/surface.h"

using engine::blendImages;
using gfx::Blend;

namespace {

gfx::ImageRef imageOf(int w, int h, const std::vector<uint32_t>& px) {
  return gfx::Image::copyOf(px.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

int channel(uint32_t px, int shift) { return int((px >> shift) & 0xFF); }

void expectNear(uint32_t got, uint32_t want, int tolerance, const std::string& what) {
  for (int s = 0; s < 32; s += 8)
    EXPECT_NEAR(channel(got, s), channel(want, s), tolerance)
        << what << ": got " << std::hex << got << " want " << want << " (byte " << std::dec << s / 8 << ")";
}

// The separable blend functions on straight colour in 0..1 (backdrop b, source s).
double blendFn(Blend mode, double b, double s) {
  const auto hardLight = [](double cb, double cs) { return cs <= 0.5 ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb); };
  switch (mode) {
    case Blend::SrcOver: return s;
    case Blend::Multiply: return b * s;
    case Blend::Screen: return b + s - b * s;
    case Blend::Overlay: return hardLight(s, b);
    case Blend::Darken: return std::min(b, s);
    case Blend::Lighten: return std::max(b, s);
    case Blend::HardLight: return hardLight(b, s);
    case Blend::SoftLight: {
      if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
      const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
      return b + (2 * s - 1) * (d - b);
    }
    case Blend::Difference: return std::abs(b - s);
    default: ADD_FAILURE() << "no formula for mode " << int(mode); return 0;
  }
}

// Overlay pixel `src` (premultiplied) scaled by the opacity, then blended over `dst` (premultiplied).
uint32_t expectedBlend(Blend mode, uint32_t dst, uint32_t src, double opacity) {
  const double da = channel(dst, 24) / 255.0, sa = channel(src, 24) / 255.0 * opacity;
  uint32_t out = uint32_t(std::lround((sa + da - sa * da) * 255)) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const double dc = channel(dst, shift) / 255.0, sc = channel(src, shift) / 255.0 * opacity;
    const double b = da > 0 ? dc / da : 0, s = sa > 0 ? sc / sa : 0;
    const double c = (1 - da) * sc + (1 - sa) * dc + sa * da * blendFn(mode, b, s);
    out |= uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)) << shift;
  }
  return out;
}

}  // namespace

TEST(BlendImages, SrcOverOpacityMixesOverlayAndBase) {
  const auto base = imageOf(2, 1, {0xFFC86432, 0x80402010});
  const auto overlay = imageOf(2, 1, {0xFF0064FA, 0xFF204060});
  struct Case {
    float opacity;
    uint32_t left, right;
  };
  const Case cases[] = {
      {1.0f, 0xFF0064FA, 0xFF204060},   // opaque overlay replaces the base
      {0.25f, 0xFF966464, 0xA0382824},  // a quarter of the overlay over three quarters of the base
      {0.0f, 0xFFC86432, 0x80402010},   // nothing of the overlay
      {-3.0f, 0xFFC86432, 0x80402010},  // below 0 counts as 0
      {NAN, 0xFFC86432, 0x80402010},    // no opacity at all blends nothing
      {7.0f, 0xFF0064FA, 0xFF204060},   // above 1 counts as 1
  };
  for (const Case& c : cases) {
    const auto out = blendImages(base, overlay, c.opacity, Blend::SrcOver);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 2);
    expectNear(out->row(0)[0], c.left, 1, "left at " + std::to_string(c.opacity));
    expectNear(out->row(0)[1], c.right, 1, "right at " + std::to_string(c.opacity));
  }
  // Opacity 0 is bit-identical, and the inputs are never changed.
  const auto none = blendImages(base, overlay, 0, Blend::Multiply);
  EXPECT_EQ(none->row(0)[0], 0xFFC86432u);
  EXPECT_EQ(none->row(0)[1], 0x80402010u);
  EXPECT_EQ(overlay->row(0)[0], 0xFF0064FAu);
}

TEST(BlendImages, EachScriptModeFollowsItsFormula) {
  // Channels chosen to take both branches of the conditional modes, incl. soft light's dark-backdrop
  // polynomial; the second column has a translucent overlay and the third a translucent base.
  const std::vector<uint32_t> basePx{0xFFCC3319, 0xFF33CCE6, 0x80402010};
  const std::vector<uint32_t> overlayPx{0xFF33B380, 0x80661A50, 0xFF80C040};
  const auto base = imageOf(3, 1, basePx);
  const auto overlay = imageOf(3, 1, overlayPx);
  for (const Blend mode : {Blend::SrcOver, Blend::Multiply, Blend::Screen, Blend::Overlay, Blend::Darken,
                           Blend::Lighten, Blend::SoftLight, Blend::HardLight, Blend::Difference}) {
    for (const float opacity : {1.0f, 0.6f}) {
      const auto out = blendImages(base, overlay, opacity, mode);
      ASSERT_TRUE(out);
      for (int x = 0; x < 3; ++x)
        expectNear(
            out->row(0)[x], expectedBlend(mode, basePx[size_t(x)], overlayPx[size_t(x)], opacity), 2,
            "mode " + std::to_string(int(mode)) + " opacity " + std::to_string(opacity) + " x " + std::to_string(x));
    }
  }
}

TEST(BlendImages, OverlayOfAnotherSizeIsStretchedWithMitchellCubic) {
  // Black | white, stretched 2x1 -> 12x3 and 24x1 -> 6x2 (both axes differ, enlarged and reduced).
  struct Case {
    int ow, oh, bw, bh;
  };
  for (const Case c : {Case{2, 1, 12, 3}, Case{24, 1, 6, 2}, Case{12, 1, 12, 2}}) {
    std::vector<uint32_t> px(size_t(c.ow) * size_t(c.oh));
    for (int y = 0; y < c.oh; ++y)
      for (int x = 0; x < c.ow; ++x) px[size_t(y * c.ow + x)] = x < c.ow / 2 ? 0xFF000000 : 0xFFFFFFFF;
    const auto overlay = imageOf(c.ow, c.oh, px);
    const auto base = imageOf(c.bw, c.bh, std::vector<uint32_t>(size_t(c.bw) * size_t(c.bh), 0xFF808080));
    const auto out = blendImages(base, overlay, 1, Blend::SrcOver);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), c.bw);
    ASSERT_EQ(out->height(), c.bh);
    const auto want = gfx::resize(*overlay, c.bw, c.bh, gfx::Sampling::mitchell());
    ASSERT_TRUE(want);
    for (int y = 0; y < c.bh; ++y)
      for (int x = 0; x < c.bw; ++x)
        expectNear(out->row(y)[x], want->row(y)[x], 1,
                   std::to_string(c.ow) + "x" + std::to_string(c.oh) + " at " + std::to_string(x));
    // The step's ends stay black and white; the middle is a ramp (not a hard nearest-neighbour step).
    EXPECT_EQ(out->row(0)[0], 0xFF000000u);
    EXPECT_EQ(out->row(0)[c.bw - 1], 0xFFFFFFFFu);
  }
  // Enlarged 6x, Mitchell's softness shows as in-between greys across the step.
  const auto ramp = blendImages(imageOf(12, 1, std::vector<uint32_t>(12, 0xFF808080)),
                                imageOf(2, 1, {0xFF000000, 0xFFFFFFFF}), 1, Blend::SrcOver);
  int between = 0;
  for (int x = 0; x < 12; ++x) between += channel(ramp->row(0)[x], 0) > 10 && channel(ramp->row(0)[x], 0) < 245;
  EXPECT_GE(between, 4);
}

TEST(BlendImages, MissingPicturesGiveTheBase) {
  const auto base = imageOf(1, 1, {0xFF102030});
  EXPECT_EQ(blendImages(base, nullptr, 1, Blend::SrcOver), base);
  EXPECT_EQ(blendImages(nullptr, base, 1, Blend::SrcOver), nullptr);
  const auto out = blendImages(base, base, 1, Blend::SrcOver);
  EXPECT_NE(out, base);  // a new picture even when nothing changes
  EXPECT_EQ(out->row(0)[0], 0xFF102030u);
}

namespace {

// The combine panel's overlay is never stretched: drawn from the corner at its own size, cut at the base's edges.
TEST(OverlayImage, OverlayKeepsItsOwnSizeFromTheCorner) {
  const uint32_t grey = 0xFF808080, red = 0xFFFF0000;
  const gfx::ImageRef base = imageOf(3, 2, std::vector<uint32_t>(6, grey));
  const gfx::ImageRef small = imageOf(1, 1, {red});
  const gfx::ImageRef large = imageOf(5, 4, std::vector<uint32_t>(20, red));

  const gfx::ImageRef covered = engine::overlayImage(base, small, 1, Blend::SrcOver);
  ASSERT_TRUE(covered);
  EXPECT_EQ(covered->width(), 3);
  EXPECT_EQ(covered->row(0)[0], red);
  EXPECT_EQ(covered->row(0)[1], grey);
  EXPECT_EQ(covered->row(1)[2], grey);

  const gfx::ImageRef cut = engine::overlayImage(base, large, 1, Blend::SrcOver);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width(), 3);
  EXPECT_EQ(cut->height(), 2);
  EXPECT_EQ(cut->row(1)[2], red);

  const gfx::ImageRef none = engine::overlayImage(base, large, 0, Blend::Multiply);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->row(1)[1], grey);
  EXPECT_EQ(engine::overlayImage(base, nullptr, 1, Blend::SrcOver), nullptr);
}

}  // namespace
