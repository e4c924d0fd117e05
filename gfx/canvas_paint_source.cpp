// Paint sources: a solid colour, or gradient rows rendered over a draw's area and run through the paint's
// colour filter.
#include "canvas_state.h"

#include <new>

namespace gfx::detail {

namespace {

// Gradient colours for t in 0..1, interpolated straight, then premultiplied. The rows are generated here
// rather than by pixman so that the colour filter can run on them and the stop handling is ours.
constexpr int kLut = 1024;
std::vector<uint32_t> gradientLut(const Shader& s) {
  std::vector<uint32_t> lut(kLut);
  const size_t n = s.colors.size();
  std::vector<float> pos(n);
  for (size_t i = 0; i < n; ++i) pos[i] = s.stops.size() == n ? s.stops[i] : (n > 1 ? float(i) / float(n - 1) : 0.0f);
  for (int i = 0; i < kLut; ++i) {
    const float t = float(i) / float(kLut - 1);
    Color c;
    if (n == 1 || t <= pos[0]) {
      c = s.colors[0];
    } else if (t >= pos[n - 1]) {
      c = s.colors[n - 1];
    } else {
      size_t k = 1;
      while (k < n - 1 && t > pos[k]) ++k;
      const float span = pos[k] - pos[k - 1];
      const float f = span > 0 ? (t - pos[k - 1]) / span : 1.0f;
      const Color a = s.colors[k - 1], b = s.colors[k];
      auto mix = [f](unsigned x, unsigned y) { return unsigned(std::lround(float(x) + (float(y) - float(x)) * f)); };
      c = argb(mix(alphaOf(a), alphaOf(b)), mix(redOf(a), redOf(b)), mix(greenOf(a), greenOf(b)),
               mix(blueOf(a), blueOf(b)));
    }
    lut[size_t(i)] = premultiply(c);
  }
  return lut;
}

}  // namespace

uint32_t filteredColor(uint32_t premul, const ColorFilter& cf) {
  if (cf.kind == ColorFilter::None) return premul;
  auto px = PixelBuffer::allocate(1, 1, false);
  if (!px) throw std::bad_alloc();
  px->data()[0] = premul;
  PixelBuffer& b = *px;
  applyColorFilterInPlace(b, cf);
  return b.data()[0];
}

PaintSource makeSource(const Paint& p, const Matrix& m, const IRect& area) {
  PaintSource s;
  if (p.shader.kind == Shader::None || p.shader.colors.empty()) {
    s.img = detail::solidFill(filteredColor(premultiply(p.color), p.colorFilter));
    return s;
  }
  const auto inv = m.inverted();
  s.px = PixelBuffer::allocate(std::max(area.w, 1), std::max(area.h, 1), false);
  if (!s.px) throw std::bad_alloc();
  if (!inv) {
    s.img = detail::solidFill(0);
    return s;
  }
  const auto lut = gradientLut(p.shader);
  const Shader& sh = p.shader;
  const double dx = sh.p1.x - sh.p0.x, dy = sh.p1.y - sh.p0.y;
  const double len2 = dx * dx + dy * dy;
  const double invR = sh.radius > 0 ? 1.0 / sh.radius : 0;
  const Matrix im = *inv;
  PixelBuffer& buf = *s.px;
  forRows(area.w, area.h, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* d = buf.row(y);
      const double py = area.y + y + 0.5;
      for (int x = 0; x < area.w; ++x) {
        const double px = area.x + x + 0.5;
        const double lx = im.a * px + im.c * py + im.tx - sh.p0.x;
        const double ly = im.b * px + im.d * py + im.ty - sh.p0.y;
        double t;
        if (sh.kind == Shader::Linear) t = len2 > 0 ? (lx * dx + ly * dy) / len2 : 0;
        else t = invR > 0 ? std::sqrt(lx * lx + ly * ly) * invR : 1;
        t = std::clamp(t, 0.0, 1.0);
        // t is never negative, so adding a half and truncating rounds as lround does, without its call.
        d[x] = lut[size_t(t * (kLut - 1) + 0.5)];
      }
    }
  });
  if (p.colorFilter.kind != ColorFilter::None) applyColorFilterInPlace(buf, p.colorFilter);
  s.img = detail::wrapArgb(buf.data(), buf.width(), buf.height(), buf.rowBytes());
  s.sx = -area.x;
  s.sy = -area.y;
  return s;
}

}  // namespace gfx::detail
