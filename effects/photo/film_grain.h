// What the old-print looks share: grain hashed from the pixel position (the same grain on every run),
// the darkened vignette with its squared falloff, and the row loop with its cancellation and progress.
#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/effect_context.h"
#include "rtl/parallel.h"

namespace effects::film {

// Grain value -256..255 of pixel (x, y): a multiplicative hash of the position, no random generator.
inline int grainHash(int x, int y) {
  uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
  h ^= h >> 13;
  h *= 3266489917u;
  h ^= h >> 16;
  return int(h & 511u) - 256;
}

// Round half to even as rtl::Round does, inlined for the pixel loops (values here are small and finite).
inline int roundEven(double v) { return int(std::nearbyint(v)); }

// Darkening towards the corners: nothing inside r0, then 1 - t² × depth with t growing to 1 at the reach.
struct Vignette {
  bool on = false;
  float cx = 0, cy = 0;
  float r0 = 0, r0sq = 0, span = 1, depth = 0;

  // `slider` 0..100; 0 leaves the picture alone.
  Vignette(int w, int h, int slider) {
    cx = float(w * 0.5);
    cy = float(h * 0.5);
    const float reach = float(std::sqrt(double(cx) * cx + double(cy) * cy));
    if (slider <= 0) return;
    on = true;
    r0 = float(reach * (1.0 - slider / 100.0 * 0.6));
    span = reach - r0;
    if (span < 0.001f) span = 0.001f;
    depth = float(slider / 100.0 * 0.85);
    r0sq = r0 * r0;
  }

  // (y - cy)² of a row, as the per-pixel distance needs it.
  float rowTerm(int y) const {
    const float dy = float(y) - cy;
    return dy * dy;
  }

  // The factor for pixel x of a row, or a negative value inside the untouched centre.
  float factor(int x, float dy2) const {
    const float dx = float(x) - cx;
    const float d2 = dx * dx + dy2;
    if (!(d2 > r0sq)) return -1.0f;
    const float t = std::min((std::sqrt(d2) - r0) / span, 1.0f);
    return 1.0f - t * t * depth;
  }
};

inline int darken(int channel, float f) { return roundEven(double(channel) * double(f)); }

// Stores premultiplied colour that never goes above its alpha.
inline uint32_t packPremul(uint32_t alpha, int r, int g, int b) {
  const int a = int(alpha);
  return gfx::argb(alpha, uint32_t(std::clamp(r, 0, a)), uint32_t(std::clamp(g, 0, a)), uint32_t(std::clamp(b, 0, a)));
}

// Straight colour levels of one pixel while a film look works on it.
struct Levels {
  int r, g, b;
};

inline Levels applyVignette(Levels c, float f) { return {darken(c.r, f), darken(c.g, f), darken(c.b, f)}; }

// Premultiplies the levels by `alpha` (opaque pixels as they are) and stores them.
inline uint32_t premultiplyAndStore(Levels c, uint32_t alpha) {
  if (alpha < 255) {
    c.r = c.r * int(alpha) / 255;
    c.g = c.g * int(alpha) / 255;
    c.b = c.b * int(alpha) / 255;
  }
  return packPremul(alpha, c.r, c.g, c.b);
}

// Calls rowFn(y) once for every row 0..h-1, spread over the worker arena. Every row first asks whether
// the run is over (a cancelled final run or a stale preview) and then does nothing more; a final run
// reports y × 100 div h on every 64th row, counted in the order rows are taken so that the bar only
// moves forward. Returns false when the run was stopped; a final run cancelled at a report leaves by
// RunCancelled.
template <class RowFn>
bool forEachRow(const engine::EffectRun& a, int h, RowFn&& rowFn) {
  std::atomic<int> taken{0};
  rtl::parallelFor(0, h, 4, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (a.report.cancelled()) return;
      if (!a.preview) {
        const int k = taken.fetch_add(1, std::memory_order_relaxed);
        if (k % 64 == 0) a.report.progress(int(int64_t(k) * 100 / h));
      }
      rowFn(y);
    }
  });
  return !a.report.cancelled();
}

}  // namespace effects::film
