// Text drawn into pictures: placement of the ink box, shadow, colour, typeface fallback and synthetic
// styles. Glyph shapes differ between installed fonts, so checks compare drawn pixels with the measured
// ink box and with each other, never with stored pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/text_drawing.h"
#include "gfx/surface.h"

using namespace engine;

namespace {

constexpr uint32_t kGrey = 0xFF606060;

gfx::ImageRef solid(int w, int h, uint32_t px) {
  const std::vector<uint32_t> v(size_t(w) * size_t(h), px);
  return gfx::Image::copyOf(v.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

// Smallest rectangle holding every pixel that differs from `background`.
gfx::IRect changedBox(const gfx::Image& img, uint32_t background) {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.row(y)[x] != background)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  return x1 < x0 ? gfx::IRect{} : gfx::IRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

size_t differingPixels(const gfx::Image& a, const gfx::Image& b) {
  size_t n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.row(y)[x] != b.row(y)[x];
  return n;
}

// The shadowed picture's pixel `offset` below and right of a solid ink pixel near the plain picture's
// lowest ink row: pure shadow, since no text lies there.
uint32_t shadowBelow(const gfx::Image& plain, const gfx::Image& shaded, int offset) {
  const gfx::IRect box = changedBox(plain, kGrey);
  for (int y = box.bottom() - 1; y >= box.bottom() - offset; --y)
    for (int x = box.x; x < box.right(); ++x)
      if ((plain.row(y)[x] & 0xFF) > 0xF0) return shaded.row(y + offset)[x + offset];
  ADD_FAILURE() << "no solid ink near the lowest row";
  return 0;
}

// A family whose face lacks the style (so it must be synthesised), or one that has it; nullopt when the
// installed fonts offer none.
std::optional<std::string> familyWhere(bool bold, bool synthesised) {
  for (const std::string& f : gfx::fontFamilies()) {
    const auto tf = gfx::matchTypeface(f, bold ? 700 : 400, !bold);
    if (tf && (bold ? tf->synthBold : tf->synthItalic) == synthesised) return f;
  }
  return std::nullopt;
}

}  // namespace

TEST(TextDrawing, InkBoxLandsWherePlacementPutsIt) {
  const auto picture = solid(400, 200, kGrey);
  const float size = 40;
  const gfx::Font font = makeTextFont("Arial", size, {});
  gfx::Rect ink;
  font.measure("Hg", &ink);
  ASSERT_FALSE(ink.empty());
  const float w = ink.width(), h = ink.height();
  struct Case {
    float x, y;
    bool xPct, yPct;
    float left, top;  // where the ink box's top-left corner must land
  };
  const Case cases[] = {
      {30, 40, false, false, 30, 40},         {0, 0, true, true, 0, 0},
      {25, 10, true, true, 100, 20},          {50, 50, true, true, 200 - w / 2, 100 - h / 2},
      {99, 99, true, true, 396 - w, 198 - h}, {50, 12, true, false, 200 - w / 2, 12},
  };
  for (const Case& c : cases) {
    const auto out = drawTextOnImage(picture, c.x, c.y, c.xPct, c.yPct, "Hg", "Arial", size, {}, 0xFFFFFFFF, false);
    ASSERT_TRUE(out);
    const gfx::IRect got = changedBox(*out, kGrey);
    const std::string at = std::to_string(c.x) + (c.xPct ? "%" : "") + "," + std::to_string(c.y) + (c.yPct ? "%" : "");
    // Anti-aliased edges: a partly covered pixel counts, so allow a pixel and a half either way.
    EXPECT_NEAR(got.x, c.left, 1.5) << at;
    EXPECT_NEAR(got.y, c.top, 1.5) << at;
    EXPECT_NEAR(got.right(), c.left + w, 1.5) << at;
    EXPECT_NEAR(got.bottom(), c.top + h, 1.5) << at;
  }
}

TEST(TextDrawing, BaselineOriginAndTextToolShadow) {
  const auto picture = solid(200, 100, kGrey);
  const gfx::Font font = makeTextFont("Arial", 30, {});
  gfx::Rect ink;
  font.measure("Ax", &ink);
  const auto plain = drawTextLine(picture, "Ax", {20, 60}, font, 0xFFFFFFFF, nullptr);
  const gfx::IRect box = changedBox(*plain, kGrey);
  EXPECT_NEAR(box.x, 20 + ink.l, 1.5);
  EXPECT_NEAR(box.bottom(), 60 + ink.b, 1.5);  // sits on the baseline
  EXPECT_NEAR(box.y, 60 + ink.t, 1.5);

  // The text tool's shadow: (5, 5), sigma 3, black at 3/4, shifted below and right of the text.
  const TextShadow& tool = kToolTextShadow;
  const auto shaded = drawTextLine(picture, "Ax", {20, 60}, font, 0xFFFFFFFF, &tool);
  const gfx::IRect sbox = changedBox(*shaded, kGrey);
  EXPECT_NEAR((sbox.right() - box.right()) - (box.x - sbox.x), 2 * 5, 2);
  EXPECT_NEAR((sbox.bottom() - box.bottom()) - (box.y - sbox.y), 2 * 5, 2);
  EXPECT_LT(shadowBelow(*plain, *shaded, 5) & 0xFF, kGrey & 0xFF);
  // Where the text itself is solid, it covers its shadow.
  size_t whiteBoth = 0;
  for (int y = box.y; y < box.bottom(); ++y)
    for (int x = box.x; x < box.right(); ++x)
      whiteBoth += plain->row(y)[x] == 0xFFFFFFFF && shaded->row(y)[x] == 0xFFFFFFFF;
  EXPECT_GT(whiteBoth, 20u);
}

TEST(TextDrawing, LayerHoldsTheLineAndItsShadowAsDrawnIntoAPicture) {
  const gfx::Font font = makeTextFont("Arial", 40, {});
  const TextLayer layer = drawTextLayer("Tg", font, 0xFFFFFFFF, &kToolTextShadow);
  ASSERT_TRUE(layer.image);
  // Drawn into a transparent picture of its own size at its baseline, the line gives the same pixels.
  const auto clear = solid(layer.image->width(), layer.image->height(), 0);
  const auto direct = drawTextLine(clear, "Tg", layer.baseline, font, 0xFFFFFFFF, &kToolTextShadow);
  EXPECT_EQ(differingPixels(*layer.image, *direct), 0u);
  // Nothing of the shadow's blur is cut at the layer's edges.
  const gfx::IRect box = changedBox(*layer.image, 0);
  EXPECT_GT(box.x, 0);
  EXPECT_GT(box.y, 0);
  EXPECT_LT(box.right(), layer.image->width());
  EXPECT_LT(box.bottom(), layer.image->height());
  EXPECT_FALSE(drawTextLayer("   ", font, 0xFFFFFFFF, nullptr).image);
  EXPECT_FALSE(drawTextLayer("", font, 0xFFFFFFFF, nullptr).image);
}

TEST(TextDrawing, ScriptShadowGrowsWithSizeAndIsOptional) {
  struct Case {
    float size, d, sigma;
  };
  for (const Case c : {Case{10, 2, 2}, Case{40, 2, 2}, Case{60, 3, 2.4f}, Case{200, 10, 8}}) {
    const TextShadow s = scriptTextShadow(c.size);
    EXPECT_FLOAT_EQ(s.dx, c.d) << c.size;
    EXPECT_FLOAT_EQ(s.dy, c.d) << c.size;
    EXPECT_FLOAT_EQ(s.sigma, c.sigma) << c.size;
    EXPECT_EQ(s.color, 0xDD000000u);
  }

  const auto picture = solid(300, 150, kGrey);
  gfx::Rect ink;
  makeTextFont("Arial", 60, {}).measure("Shadow", &ink);
  const auto without = drawTextOnImage(picture, 20, 20, false, false, "Shadow", "Arial", 60, {}, 0xFFFFFFFF, false);
  const auto with = drawTextOnImage(picture, 20, 20, false, false, "Shadow", "Arial", 60, {}, 0xFFFFFFFF, true);
  const gfx::IRect a = changedBox(*without, kGrey), b = changedBox(*with, kGrey);
  // Without a shadow only the ink changes.
  EXPECT_NEAR(a.right(), 20 + ink.width(), 1.5);
  EXPECT_NEAR(a.bottom(), 20 + ink.height(), 1.5);
  // With it (offset 3, sigma 2.4 at this size) the blur spreads the shadow both ways, shifted by the
  // offset: it reaches 2 x 3 pixels further right than left, and further down than up.
  EXPECT_NEAR((b.right() - a.right()) - (a.x - b.x), 2 * 3, 2);
  EXPECT_NEAR((b.bottom() - a.bottom()) - (a.y - b.y), 2 * 3, 2);
  EXPECT_GE(b.right(), a.right() + 3 + 2);
  EXPECT_LE(b.right(), a.right() + 3 + int(3 * 2.4f) + 2);
  const uint32_t under = shadowBelow(*without, *with, 3);
  EXPECT_LT(under & 0xFF, kGrey & 0xFF);
  EXPECT_EQ(under >> 24, 0xFFu);
}

TEST(TextDrawing, ColorIsTheTextsOwn) {
  const auto black = solid(200, 80, 0xFF000000);
  struct Case {
    uint32_t color, solidPixel;
  };
  for (const Case c : {Case{0xFFFF0000, 0xFFFF0000}, Case{0xFF20C040, 0xFF20C040}, Case{0x80FF0000, 0xFF800000}}) {
    const auto out = drawTextOnImage(black, 10, 10, false, false, "HH", "Arial", 50, {}, c.color, false);
    size_t solidCount = 0;
    for (int y = 0; y < out->height(); ++y)
      for (int x = 0; x < out->width(); ++x) {
        const uint32_t p = out->row(y)[x];
        solidCount += p == c.solidPixel;
        // Every pixel lies between black and the full colour: no other hue creeps in.
        for (int s = 0; s < 24; s += 8) EXPECT_LE((p >> s) & 0xFF, (c.solidPixel >> s) & 0xFF);
      }
    EXPECT_GT(solidCount, 50u) << std::hex << c.color;
  }
}

TEST(TextDrawing, UnknownFamilyFallsBackToArial) {
  const auto picture = solid(200, 80, kGrey);
  const auto fallback = drawTextOnImage(picture, 10, 10, false, false, "Fallback", "No Such Family 7f3a", 30, {},
                                        0xFFFFFFFF, false);
  const auto arial = drawTextOnImage(picture, 10, 10, false, false, "Fallback", "Arial", 30, {}, 0xFFFFFFFF, false);
  ASSERT_NE(fallback, picture);
  EXPECT_GT(differingPixels(*fallback, *picture), 100u);
  EXPECT_EQ(differingPixels(*fallback, *arial), 0u);
  EXPECT_EQ(makeTextFont("", 30, {}).face.family, makeTextFont("Arial", 30, {}).face.family);
}

// Synthesis is tested with whichever installed family lacks the style; a font set without one skips it.
TEST(TextDrawing, SyntheticBoldThickensOnlyFacesThatAreNotBold) {
  const FontStyle regular{}, bold{700, 5, false};
  if (const auto family = familyWhere(true, false)) {
    EXPECT_FALSE(makeTextFont(*family, 50, bold).embolden) << *family;
  }
  const auto family = familyWhere(true, true);
  if (!family) GTEST_SKIP() << "every installed family has a bold face";
  EXPECT_TRUE(makeTextFont(*family, 50, bold).embolden) << *family;
  EXPECT_EQ(makeTextFont(*family, 50, bold).skewX, 0) << *family;
  // Emboldening thickens the strokes: more ink.
  const auto picture = solid(300, 100, kGrey);
  const auto draw = [&](FontStyle style) {
    return drawTextOnImage(picture, 10, 10, false, false, "Hlyph", *family, 50, style, 0xFFFFFFFF, false);
  };
  EXPECT_GT(differingPixels(*draw(bold), *picture), differingPixels(*draw(regular), *picture) * 11 / 10) << *family;
}

TEST(TextDrawing, SyntheticItalicLeansOnlyFacesThatAreUpright) {
  const FontStyle regular{}, italic{400, 5, true};
  if (const auto family = familyWhere(false, false)) {
    EXPECT_EQ(makeTextFont(*family, 50, italic).skewX, 0) << *family;
  }
  // Leaning right: the top of an "H" stem lies right of its foot, by about a quarter of its height.
  const auto picture = solid(100, 100, kGrey);
  const auto lean = [&](const std::string& family, FontStyle style) {
    const auto h = drawTextOnImage(picture, 10, 10, false, false, "H", family, 50, style, 0xFFFFFFFF, false);
    const gfx::IRect box = changedBox(*h, kGrey);
    const auto firstInk = [&](int y) {
      for (int x = 0; x < h->width(); ++x)
        if (h->row(y)[x] != kGrey) return x;
      return -1;
    };
    return firstInk(box.y + 2) - firstInk(box.bottom() - 3);
  };
  // A family without an italic face whose own "H" stands upright: symbol fonts draw it from elsewhere.
  std::optional<std::string> family;
  for (const std::string& f : gfx::fontFamilies()) {
    const auto tf = gfx::matchTypeface(f, 400, true);
    if (tf && tf->synthItalic && std::abs(lean(f, regular)) <= 1) {
      family = f;
      break;
    }
  }
  if (!family) GTEST_SKIP() << "every installed family has an italic face";
  const gfx::Font f = makeTextFont(*family, 50, italic);
  EXPECT_FLOAT_EQ(f.skewX, -0.25f) << *family;
  EXPECT_FALSE(f.embolden) << *family;
  EXPECT_GT(lean(*family, italic), 4) << *family;
}

TEST(TextDrawing, NothingToDrawGivesTheInput) {
  const auto picture = solid(50, 30, kGrey);
  struct Case {
    std::string name, text;
    float x, y, size;
  };
  const Case cases[] = {
      {"empty text", "", 5, 5, 20},
      {"blanks only", "   ", 5, 5, 20},
      {"size 0", "A", 5, 5, 0},
      {"negative size", "A", 5, 5, -12},
      {"NaN size", "A", 5, 5, NAN},
      {"infinite size", "A", 5, 5, INFINITY},
      {"size beyond glyph rasterising", "A", 5, 5, kMaxTextSize * 2},
      {"absurd size", "A", 5, 5, 1e30f},
      {"NaN x", "A", NAN, 5, 20},
      {"infinite y", "A", 5, -INFINITY, 20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawTextOnImage(picture, c.x, c.y, false, false, c.text, "Arial", c.size, {}, 0xFFFFFFFF, true), picture)
        << c.name;
  EXPECT_EQ(drawTextOnImage(nullptr, 5, 5, false, false, "A", "Arial", 20, {}, 0xFFFFFFFF, true), nullptr);
  EXPECT_EQ(drawTextLine(picture, "A", {NAN, 5}, makeTextFont("Arial", 20, {}), 0xFFFFFFFF, nullptr), picture);
  // Text wholly outside the picture is drawn (into nothing) without harm.
  const auto outside = drawTextOnImage(picture, 5000, -5000, false, false, "A", "Arial", 20, {}, 0xFFFFFFFF, true);
  ASSERT_TRUE(outside);
  EXPECT_EQ(differingPixels(*outside, *picture), 0u);
}
