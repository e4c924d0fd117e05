/*
 * Draws one line of text onto a copy of a picture, or onto a transparent layer just large enough
 * for it. Both the picture and the layer route end in drawTextLine, which paints on a fresh
 * surface and returns its snapshot, so the input picture is never altered. Positions given for a
 * picture refer to the visible ink, and measuring the text turns them into the baseline origin
 * that drawing needs.
 */
#include "engine/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gfx/canvas.h"
#include "gfx/surface.h"

namespace engine {

namespace {

constexpr int kBoldWeight = 700;
constexpr float kSyntheticItalicSkew = -0.25f;

bool finite(gfx::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// NaN fails the first comparison, so it is refused along with zero, negative and oversized values.
bool drawableSize(float sizePx) { return sizePx > 0 && sizePx <= kMaxTextSize; }

// Where the ink box's near edge goes along one axis: below 50 percent its near edge sits at the
// percentage, at 50 its centre, above 50 its far edge, so values near 0 and 100 keep the text inside.
float placeEdge(float value, bool percent, int extent, float inkSize) {
  if (!percent) return value;
  // With extent 200 and ink 40, 25 percent gives 50, 50 percent gives 80 and 75 percent gives 110.
  const float at = float(extent) * value / 100;
  if (value < 50) return at;
  if (value == 50) return at - inkSize / 2;
  return at - inkSize;
}

}  // namespace

gfx::Font makeTextFont(std::string_view family, float sizePx, FontStyle style) {
  gfx::Font font;
  font.face = gfx::typefaceOrFallback(family, style.weight, style.italic);
  font.sizePx = sizePx;
  // Emboldening needs both a weight of 700 or more and the face's own flag; the slant below
  // follows the same pattern.
  font.embolden = style.weight >= kBoldWeight && font.face.synthBold;
  font.skewX = style.italic && font.face.synthItalic ? kSyntheticItalicSkew : 0.0f;
  return font;
}

TextShadow scriptTextShadow(float sizePx) {
  // The lower limits hold for small text: the offset grows only above 40 px and the blur above 50
  // px. At 100 px they are 5 and 4.
  const float d = std::max(2.0f, 0.05f * sizePx);
  const float sigma = std::max(2.0f, 0.04f * sizePx);
  return {d, d, sigma, 0xDD000000};
}

gfx::ImageRef drawTextLine(const gfx::ImageRef& image, std::string_view text, gfx::Point origin, const gfx::Font& font,
                           gfx::Color color, const TextShadow* shadow) {
  if (!image || text.empty() || !finite(origin) || !drawableSize(font.sizePx)) return image;
  auto out = gfx::Surface::make(image->width(), image->height());
  if (!out) throw std::bad_alloc();
  gfx::Canvas canvas(*out);
  canvas.clear(0);
  canvas.drawImage(image, 0, 0);

  gfx::Paint paint;
  paint.color = color;
  paint.antiAlias = true;
  // A shadow with unusable numbers is left out rather than handed to the blur.
  if (shadow && std::isfinite(shadow->dx) && std::isfinite(shadow->dy) && std::isfinite(shadow->sigma) &&
      shadow->sigma >= 0)
    paint.imageFilter.dropShadow(shadow->dx, shadow->dy, shadow->sigma, shadow->sigma, shadow->color);
  canvas.drawText(text, origin, font, paint);
  auto result = out->snapshot();
  if (!result) throw std::bad_alloc();
  return result;
}

TextLayer drawTextLayer(std::string_view text, const gfx::Font& font, gfx::Color color, const TextShadow* shadow) {
  if (text.empty() || !drawableSize(font.sizePx)) return {};
  gfx::Rect ink;
  font.measure(text, &ink);
  if (ink.empty()) return {};
  // Room for anti-aliased edges, and for the shadow's offset and three sigmas of its blur.
  float pad = 2;
  if (shadow && std::isfinite(shadow->dx) && std::isfinite(shadow->dy) && std::isfinite(shadow->sigma))
    pad += std::max(std::abs(shadow->dx), std::abs(shadow->dy)) + 3 * std::max(0.0f, shadow->sigma);
  // Rounding outwards keeps the baseline on whole pixels: ink from 1.3 to 10.2 with pad 2 gives
  // left -1, width 14 and baseline x 1.
  const float left = std::floor(ink.l - pad), top = std::floor(ink.t - pad);
  const int w = int(std::ceil(ink.r + pad - left)), h = int(std::ceil(ink.b + pad - top));
  auto blank = gfx::Surface::make(w, h);
  if (!blank) throw std::bad_alloc();
  gfx::Canvas(*blank).clear(0);
  const gfx::ImageRef empty = blank->snapshot();
  if (!empty) throw std::bad_alloc();
  const gfx::Point baseline{-left, -top};
  gfx::ImageRef drawn = drawTextLine(empty, text, baseline, font, color, shadow);
  return {std::move(drawn), baseline};
}

gfx::ImageRef drawTextOnImage(const gfx::ImageRef& image, float x, float y, bool xPercent, bool yPercent,
                              std::string_view text, std::string_view family, float sizePx, FontStyle style,
                              gfx::Color color, bool shadow) {
  if (!image || text.empty() || !finite({x, y}) || !drawableSize(sizePx)) return image;
  const gfx::Font font = makeTextFont(family, sizePx, style);
  gfx::Rect ink;
  font.measure(text, &ink);
  // Only blanks: nothing would show.
  if (ink.empty()) return image;
  const float left = placeEdge(x, xPercent, image->width(), ink.width());
  const float top = placeEdge(y, yPercent, image->height(), ink.height());
  const TextShadow drop = scriptTextShadow(sizePx);
  // Ink bounds are relative to the origin, so they are subtracted: a top of 10 with ink.t -30 puts
  // the baseline at 40.
  return drawTextLine(image, text, {left - ink.l, top - ink.t}, font, color, shadow ? &drop : nullptr);
}

}  // namespace engine
