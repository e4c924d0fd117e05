// Small pictures and run helpers shared by the painting effects' tests.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "engine/effect_context.h"
#include "gfx/surface.h"

namespace painting_fixtures {

inline std::vector<uint32_t> pixelsOf(const gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}
inline std::vector<uint32_t> pixelsOf(const gfx::ImageRef& img) { return pixelsOf(*gfx::Surface::makeFrom(*img)); }

// An image from a function of (x, y) giving the premultiplied pixel.
template <class F>
gfx::ImageRef picture(int w, int h, F f) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = f(x, y);
  return s->snapshot();
}

// A photo-like picture: colour ramps and diagonal bands, opaque unless `holes` makes every seventh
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

// The photo inside a disc; fully transparent outside it, half transparent on a ring at its rim.
inline gfx::ImageRef cutout(int w, int h) {
  const auto base = photo(w, h);
  return picture(w, h, [&](int x, int y) -> uint32_t {
    const int dx = x - w / 2, dy = y - h / 2, r = std::min(w, h) / 3;
    const int d2 = dx * dx + dy * dy;
    if (d2 > (r + 4) * (r + 4)) return 0u;
    const uint32_t p = base->row(y)[x];
    if (d2 <= r * r) return p;
    const uint32_t a = 128;  // premultiplied by half
    return (a << 24) | ((((p >> 16) & 0xFF) * a / 255) << 16) | ((((p >> 8) & 0xFF) * a / 255) << 8) |
           ((p & 0xFF) * a / 255);
  });
}

inline bool validPremultiplied(const std::vector<uint32_t>& px) {
  for (uint32_t p : px) {
    const uint32_t a = p >> 24;
    if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) return false;
  }
  return true;
}

// How a painting's outermost rows and columns compare with its inside: per side (top, bottom, left,
// right) the difference in mean grey between the outermost line and the next, and the largest such
// difference between two neighbouring lines further in (rows, columns). A strip along an edge shows
// as a side's step far above every inner one.
struct EdgeSteps {
  double side[4] = {};
  double innerRows = 0, innerCols = 0;
  bool edgesOpaque = true;
};
inline EdgeSteps edgeSteps(const gfx::Surface& s) {
  const int w = s.width(), h = s.height();
  std::vector<double> rows(size_t(h), 0.0), cols(size_t(w), 0.0);
  EdgeSteps e;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = s.row(y)[x];
      const double g = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0;
      rows[size_t(y)] += g / w;
      cols[size_t(x)] += g / h;
      if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && (p >> 24) != 255) e.edgesOpaque = false;
    }
  auto largestInner = [](const std::vector<double>& m) {
    double d = 0;
    for (size_t i = 1; i + 2 < m.size(); ++i) d = std::max(d, std::abs(m[i] - m[i + 1]));
    return d;
  };
  e.side[0] = std::abs(rows[0] - rows[1]);
  e.side[1] = std::abs(rows[size_t(h) - 1] - rows[size_t(h) - 2]);
  e.side[2] = std::abs(cols[0] - cols[1]);
  e.side[3] = std::abs(cols[size_t(w) - 1] - cols[size_t(w) - 2]);
  e.innerRows = largestInner(rows);
  e.innerCols = largestInner(cols);
  return e;
}

inline engine::EffectContext finalContext(bool erase = true) {
  engine::EffectContext c;
  c.inputs.eraseBackground = erase;
  return c;
}

// A preview context whose generation stays current.
struct PreviewContext {
  std::atomic<uint64_t> current{1};
  engine::EffectContext ctx;
  PreviewContext() {
    ctx.job.preview = true;
    ctx.job.generation = 1;
    ctx.job.currentGeneration = &current;
  }
};

// A run of a routine as the engine hands it over: its pictures, slider values and a reporter bound to
// `ctx` (which must outlive the run).
inline engine::EffectRun args(const gfx::ImageRef& src, gfx::Surface& dest, const std::array<int, 5>& p, bool preview,
                              const engine::EffectContext& ctx) {
  engine::EffectRun a;
  a.source = src;
  a.dest = &dest;
  a.sliders = p;
  a.preview = preview;
  a.ctx = &ctx;
  a.report = engine::RunReporter(ctx);
  return a;
}

inline void run(engine::EffectRoutine proc, const gfx::ImageRef& src, gfx::Surface& dest, std::array<int, 5> p,
                bool preview, const engine::EffectContext& ctx) {
  proc(args(src, dest, p, preview, ctx));
}

// The slider values effect `number` starts at.
inline std::array<int, 5> defaultsOf(int number) { return effects::findEffect(number)->defaults(); }

inline std::unique_ptr<gfx::Surface> filled(int w, int h, uint32_t color) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y) std::fill(s->row(y), s->row(y) + w, color);
  return s;
}

// Records every picture the main view is given, with its pixels at that moment.
struct RecordingWindow : testing_support::FakeWindow {
  std::vector<std::pair<gfx::ImageRef, std::vector<uint32_t>>> shown;
  void resultChanged() override {
    FakeWindow::resultChanged();
    if (document.result) shown.push_back({document.result, pixelsOf(document.result)});
  }
};

}  // namespace painting_fixtures
