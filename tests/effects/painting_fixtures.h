// Small pictures and contexts the painting-effect tests share.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/effect_context.h"
#include "gfx/surface.h"

namespace painting_fixtures {

inline std::vector<uint32_t> pixelsOf(const gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}

// An image from a function of (x, y) giving the premultiplied pixel.
template <class F>
gfx::ImageRef picture(int w, int h, F f) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = f(x, y);
  return s->snapshot();
}

// A photo-like picture: colour ramps and diagonal stripes, opaque unless `holes` makes every seventh
// column half transparent.
inline gfx::ImageRef photo(int w, int h, bool holes = false) {
  return picture(w, h, [&](int x, int y) -> uint32_t {
    uint32_t r = uint32_t(x * 255 / std::max(w - 1, 1)), g = uint32_t(y * 255 / std::max(h - 1, 1));
    uint32_t b = (x + y) % 60 < 30 ? 200u : 40u, a = 255;
    if (holes && x % 7 == 0) {
      a = 128;
      r = r * a / 255, g = g * a / 255, b = b * a / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
  });
}

// Every colour byte at or below alpha.
inline bool validPremultiplied(const std::vector<uint32_t>& px) {
  return std::all_of(px.begin(), px.end(), [](uint32_t p) {
    const uint32_t a = p >> 24;
    return ((p >> 16) & 0xFF) <= a && ((p >> 8) & 0xFF) <= a && (p & 0xFF) <= a;
  });
}

inline engine::TEffectArgs args(const gfx::ImageRef& src, gfx::Surface& dest, const std::array<int, 5>& p,
                                bool preview, const engine::EffectContext& ctx) {
  engine::TEffectArgs a;
  a.Source = src;
  a.Dest = &dest;
  a.P1 = p[0], a.P2 = p[1], a.P3 = p[2], a.P4 = p[3], a.P5 = p[4];
  a.Preview = preview;
  a.ctx = &ctx;
  return a;
}

}  // namespace painting_fixtures
