// Compositing onto the canvas target: pixman for the blends it does right, by hand for partial coverage of
// unbounded modes, for non-separable blends under a mask and for Modulate.
#include "canvas_state.h"

namespace gfx {

using namespace detail;

namespace {

void lerpRow(uint32_t* d, const uint32_t* t, const uint8_t* m, int n) {
  for (int x = 0; x < n; ++x) {
    const unsigned c = m[x];
    if (c == 0) continue;
    if (c == 255) {
      d[x] = t[x];
      continue;
    }
    const uint32_t a = d[x], b = t[x];
    uint32_t o = 0;
    for (int s = 0; s < 32; s += 8)
      o |= uint32_t(mulDiv255((b >> s) & 0xFF, c) + mulDiv255((a >> s) & 0xFF, 255 - c)) << s;
    d[x] = o;
  }
}

}  // namespace

// Runs one pixman composite onto the target, banded across rows when it is big.
void Canvas::State::run(pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst, int sx, int sy,
                        int mx, int my, int dx, int dy, int w, int h) {
  if (int64_t(w) * h < kBandPixels) {
    pixman_image_composite32(op, src, mask, dst, sx, sy, mx, my, dx, dy, w, h);
    return;
  }
  // The first row runs alone so pixman validates the images before several threads read them.
  pixman_image_composite32(op, src, mask, dst, sx, sy, mx, my, dx, dy, w, 1);
  rtl::parallelFor(1, h, 32, [&](int lo, int hi) {
    pixman_image_composite32(op, src, mask, dst, sx, sy + lo, mx, my + lo, dx, dy + lo, w, hi - lo);
  });
}

// The heart of every draw: blends `src` (sampled at device position + (sx - area.x, sy - area.y)) into the
// target over coverage.area, with paint alpha scaling the source and coverage (and the clip mask) limiting it.
void Canvas::State::composite(pixman_image_t* src, int sx, int sy, Blend mode, float alpha, Coverage coverage,
                              bool useClipMask) {
  const IRect clipped = coverage.area.intersect(top().clip);
  if (clipped.empty() || mode == Blend::Dst) return;
  if (clipped.x != coverage.area.x || clipped.y != coverage.area.y) {
    if (coverage.a8)
      coverage.a8 += size_t(clipped.y - coverage.area.y) * size_t(coverage.stride) +
                     size_t(clipped.x - coverage.area.x);
    sx += clipped.x - coverage.area.x, sy += clipped.y - coverage.area.y;
  }
  const ClipMask* cm = useClipMask ? top().mask.get() : nullptr;
  uint8_t* m = coverage.a8;
  int ms = coverage.stride;
  if (cm) {
    if (!m) {
      m = scratchA8(this->cov, clipped, &ms);
      forRows(clipped.w, clipped.h, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y)
          std::memcpy(m + size_t(y) * ms, cm->at(clipped.x, clipped.y + y), size_t(clipped.w));
      });
    } else {
      forRows(clipped.w, clipped.h, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
          uint8_t* r = m + size_t(y) * ms;
          const uint8_t* c = cm->at(clipped.x, clipped.y + y);
          for (int x = 0; x < clipped.w; ++x) r[x] = mulDiv255(r[x], c[x]);
        }
      });
    }
  }
  const uint8_t a8 = alphaByte(alpha);
  const int dx = clipped.x - tdev.x, dy = clipped.y - tdev.y;

  if (!unbounded(mode)) {
    if (a8 == 0) return;
    if (nonSeparable(mode) && (m || a8 < 255)) {
      // pixman weighs a masked hue/saturation/colour/luminosity blend channel by channel (greens turn
      // purple). These blends are linear in the source's strength, so blend at full strength into a
      // copy and move each pixel toward it by coverage x paint alpha.
      uint32_t* t = scratchArgb(clipped);
      forRows(clipped.w, clipped.h, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y)
          std::memcpy(t + size_t(y) * clipped.w, targetAt(clipped.x, clipped.y + y), size_t(clipped.w) * 4);
      });
      auto full = detail::wrapArgb(t, clipped.w, clipped.h, size_t(clipped.w) * 4);
      run(pixmanOp(mode), src, nullptr, full.get(), sx, sy, 0, 0, 0, 0, clipped.w, clipped.h);
      forRows(clipped.w, clipped.h, [&](int lo, int hi) {
        std::vector<uint8_t> k(size_t(clipped.w), a8);
        for (int y = lo; y < hi; ++y) {
          if (m) {
            const uint8_t* c = m + size_t(y) * ms;
            for (int x = 0; x < clipped.w; ++x) k[size_t(x)] = mulDiv255(c[x], a8);
          }
          lerpRow(targetAt(clipped.x, clipped.y + y), t + size_t(y) * clipped.w, k.data(), clipped.w);
        }
      });
      return;
    }
    PixImage maskImg;
    if (m) {
      if (a8 < 255)
        forRows(clipped.w, clipped.h, [&](int lo, int hi) {
          for (int y = lo; y < hi; ++y) {
            uint8_t* r = m + size_t(y) * ms;
            for (int x = 0; x < clipped.w; ++x) r[x] = mulDiv255(r[x], a8);
          }
        });
      maskImg = detail::wrapA8(m, clipped.w, clipped.h, ms);
    } else if (a8 < 255) {
      maskImg = detail::solidFill(uint32_t(a8) << 24);
    }
    run(pixmanOp(mode), src, maskImg.get(), timg, sx, sy, 0, 0, dx, dy, clipped.w, clipped.h);
    return;
  }

  if (mode == Blend::Clear) {
    if (!m) {
      pixman_image_composite32(PIXMAN_OP_CLEAR, src, nullptr, timg, 0, 0, 0, 0, dx, dy, clipped.w, clipped.h);
      return;
    }
    forRows(clipped.w, clipped.h, [&](int lo, int hi) {
      for (int y = lo; y < hi; ++y) {
        uint32_t* d = targetAt(clipped.x, clipped.y + y);
        const uint8_t* c = m + size_t(y) * ms;
        for (int x = 0; x < clipped.w; ++x) {
          const unsigned k = 255u - c[x];
          const uint32_t p = d[x];
          d[x] = argb(mulDiv255(p >> 24, k), mulDiv255((p >> 16) & 0xFF, k), mulDiv255((p >> 8) & 0xFF, k),
                      mulDiv255(p & 0xFF, k));
        }
      }
    });
    return;
  }

  PixImage alphaMask = a8 < 255 ? detail::solidFill(uint32_t(a8) << 24) : nullptr;
  if (mode == Blend::Modulate) {
    // S * D on all four channels: render the scaled source, then multiply by hand.
    uint32_t* t = scratchArgb(clipped);
    auto timgTmp = detail::wrapArgb(t, clipped.w, clipped.h, size_t(clipped.w) * 4);
    run(PIXMAN_OP_SRC, src, alphaMask.get(), timgTmp.get(), sx, sy, 0, 0, 0, 0, clipped.w, clipped.h);
    forRows(clipped.w, clipped.h, [&](int lo, int hi) {
      for (int y = lo; y < hi; ++y) {
        uint32_t* d = targetAt(clipped.x, clipped.y + y);
        const uint32_t* s = t + size_t(y) * clipped.w;
        const uint8_t* c = m ? m + size_t(y) * ms : nullptr;
        for (int x = 0; x < clipped.w; ++x) {
          const uint32_t p = d[x], q = s[x];
          uint32_t o = 0;
          for (int b = 0; b < 32; b += 8) o |= uint32_t(mulDiv255((p >> b) & 0xFF, (q >> b) & 0xFF)) << b;
          if (c) {
            const unsigned k = c[x];
            uint32_t l = 0;
            for (int b = 0; b < 32; b += 8)
              l |= uint32_t(mulDiv255((o >> b) & 0xFF, k) + mulDiv255((p >> b) & 0xFF, 255 - k)) << b;
            o = l;
          }
          d[x] = o;
        }
      }
    });
    return;
  }
  if (!m) {
    run(pixmanOp(mode), src, alphaMask.get(), timg, sx, sy, 0, 0, dx, dy, clipped.w, clipped.h);
    return;
  }
  // Partial coverage: blend into a copy, then move each pixel toward the blended one by its coverage.
  uint32_t* t = scratchArgb(clipped);
  forRows(clipped.w, clipped.h, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y)
      std::memcpy(t + size_t(y) * clipped.w, targetAt(clipped.x, clipped.y + y), size_t(clipped.w) * 4);
  });
  auto timgTmp = detail::wrapArgb(t, clipped.w, clipped.h, size_t(clipped.w) * 4);
  run(pixmanOp(mode), src, alphaMask.get(), timgTmp.get(), sx, sy, 0, 0, 0, 0, clipped.w, clipped.h);
  forRows(clipped.w, clipped.h, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y)
      lerpRow(targetAt(clipped.x, clipped.y + y), t + size_t(y) * clipped.w, m + size_t(y) * ms, clipped.w);
  });
}

// Clamps colour to alpha over a device rectangle of the target (after filters with negative lobes).
void Canvas::State::clampArea(IRect area) {
  area = area.intersect(tdev);
  if (area.empty()) return;
  forRows(area.w, area.h, [&](int lo, int hi) {
    for (int y = area.y + lo; y < area.y + hi; ++y) {
      uint32_t* d = targetAt(area.x, y);
      for (int x = 0; x < area.w; ++x) d[x] = clampToAlpha(d[x]);
    }
  });
}

}  // namespace gfx
