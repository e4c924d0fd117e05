#include "effects/painting/turned_stamp.h"

#include <algorithm>
#include <cstring>

#include <smmintrin.h>

#include "effects/painting/mip_levels.h"

namespace effects {

PaintedBox paintedBoxOf(const gfx::ImageRef& stamp, int floor) {
  PaintedBox b;
  if (!stamp) return b;
  b.x0 = stamp->width(), b.y0 = stamp->height();
  for (int y = 0; y < stamp->height(); ++y) {
    const uint32_t* row = stamp->row(y);
    for (int x = 0; x < stamp->width(); ++x)
      if (gfx::alphaOf(row[x]) > floor) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  }
  if (b.x1 < 0) b = PaintedBox{};
  return b;
}

TurnedStamp::TurnedStamp(const std::vector<gfx::ImageRef>& mips, const PaintedBox& painted, float angle, float size) {
  half_ = size * 0.5f;
  cos_ = std::cos(angle);
  sin_ = std::sin(angle);
  if (mips.empty() || !(size > 0)) return;
  const gfx::ImageRef& level = nearestMip(mips, size / float(mips.front()->width()));
  level_ = level.get();
  w_ = level_->width();
  h_ = level_->height();
  k_ = float(w_) / size;
  if (painted.x1 < painted.x0) return;
  // The box shrinks with the level. Halving odd sides drops a column, so the level's scale is only
  // near f: margins of three pixels cover that, the halving's blocks and the filter's reach.
  const double f = double(w_) / double(mips.front()->width());
  bu0_ = painted.x0 * f - 3, bu1_ = (painted.x1 + 1) * f + 3;
  bv0_ = painted.y0 * f - 3, bv1_ = (painted.y1 + 1) * f + 3;
}

std::vector<AlphaPlane> alphaPlanes(const std::vector<gfx::ImageRef>& mips) {
  std::vector<AlphaPlane> planes;
  planes.reserve(mips.size());
  for (const gfx::ImageRef& level : mips) {
    AlphaPlane& p = planes.emplace_back();
    const int w = level->width(), h = level->height();
    p.width = w + 2;
    p.alpha.assign(size_t(p.width) * size_t(h + 2), 0);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = p.alpha.data() + size_t(y + 1) * size_t(p.width) + 1;
      for (int x = 0; x < w; ++x) row[x] = uint8_t(gfx::alphaOf(level->row(y)[x]));
    }
  }
  return planes;
}

TurnedStamp::TurnedStamp(const std::vector<gfx::ImageRef>& mips, const std::vector<AlphaPlane>& planes,
                         const PaintedBox& painted, float angle, float size)
    : TurnedStamp(mips, painted, angle, size) {
  if (!level_ || planes.size() != mips.size()) return;
  for (size_t i = 0; i < mips.size(); ++i)
    if (mips[i].get() == level_) plane_ = &planes[i];
}

namespace {

// Four neighbouring pixels of a row mapped onto the stamp: their bilinear cells and weights, and which
// of them land on it at all.
struct RowLanes {
  __m128 inside, fu, fv, fx, fy;
};

class RowMapping {
public:
  RowMapping(float cos, float sin, float half, float k, int w, int h, float dy)
      : c_(_mm_set1_ps(cos)),
        s_(_mm_set1_ps(sin)),
        half_(_mm_set1_ps(half)),
        k_(_mm_set1_ps(k)),
        w_(_mm_set1_ps(float(w))),
        h_(_mm_set1_ps(float(h))),
        dyS_(_mm_set1_ps(dy * sin)),
        dyC_(_mm_set1_ps(dy * cos)) {}

  // The pixels x0, x0 + step, x0 + 2 step and x0 + 3 step of the row.
  RowLanes lanes(int x0, int step) const {
    const __m128 pointFive = _mm_set1_ps(0.5f), minusOne = _mm_set1_ps(-1.0f), signBit = _mm_set1_ps(-0.0f);
    const __m128i offsets = _mm_mullo_epi32(_mm_set1_epi32(step), _mm_setr_epi32(0, 1, 2, 3));
    const __m128 x = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x0), offsets)), pointFive);
    const __m128 u = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c_), dyS_), half_), k_), pointFive);
    const __m128 v = _mm_sub_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_xor_ps(x, signBit), s_), dyC_), half_), k_), pointFive);
    RowLanes l;
    l.inside = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(u, minusOne), _mm_cmpgt_ps(v, minusOne)),
                          _mm_and_ps(_mm_cmplt_ps(u, w_), _mm_cmplt_ps(v, h_)));
    l.fu = _mm_floor_ps(u);
    l.fv = _mm_floor_ps(v);
    l.fx = _mm_sub_ps(u, l.fu);
    l.fy = _mm_sub_ps(v, l.fv);
    return l;
  }

private:
  __m128 c_, s_, half_, k_, w_, h_, dyS_, dyC_;
};

// The bilinear mix of the four neighbours, zero on lanes off the stamp.
__m128 mixed(const RowLanes& l, __m128 p00, __m128 p10, __m128 p01, __m128 p11) {
  const __m128 top = _mm_add_ps(p00, _mm_mul_ps(_mm_sub_ps(p10, p00), l.fx));
  const __m128 bottom = _mm_add_ps(p01, _mm_mul_ps(_mm_sub_ps(p11, p01), l.fx));
  const __m128 a = _mm_add_ps(_mm_mul_ps(top, _mm_sub_ps(_mm_set1_ps(1.0f), l.fy)), _mm_mul_ps(bottom, l.fy));
  return _mm_and_ps(a, l.inside);
}

}  // namespace

void TurnedStamp::alphaRow(int dx, float dy, int n, float* out, int step) const {
  int i = 0;
  const RowMapping mapping(cos_, sin_, half_, k_, w_, h_, dy);
  if (plane_) {
    // The steps of the level's loop below, with each lane's four neighbours read as two pairs of bytes.
    const __m128i stride = _mm_set1_epi32(plane_->width), border = _mm_set1_epi32(plane_->width + 1);
    const uint8_t* plane = plane_->alpha.data();
    const size_t below = size_t(plane_->width);
    const __m128i byte = _mm_set1_epi32(0xFF);
    // The last few lanes too, rather than the level's pixels below, which are not in the cache: lanes
    // past the row's end are computed like the others and dropped.
    for (; i < n; i += 4) {
      const RowLanes l = mapping.lanes(dx + i * step, step);
      __m128 a = _mm_setzero_ps();
      if (_mm_movemask_ps(l.inside)) {
        // Lanes off the stamp read the plane's first corner and are masked out below.
        const __m128i at = _mm_add_epi32(
            _mm_add_epi32(_mm_mullo_epi32(_mm_cvttps_epi32(_mm_and_ps(l.fv, l.inside)), stride), border),
            _mm_cvttps_epi32(_mm_and_ps(l.fu, l.inside)));
        alignas(16) int32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), at);
        // A lane's bytes, low to high: top left, top right, bottom left, bottom right.
        const auto corners = [&](int j) {
          uint16_t top, bottom;
          std::memcpy(&top, plane + idx[j], 2);
          std::memcpy(&bottom, plane + idx[j] + below, 2);
          return int32_t(uint32_t(top) | uint32_t(bottom) << 16);
        };
        const __m128i c = _mm_setr_epi32(corners(0), corners(1), corners(2), corners(3));
        const auto corner = [&](int shift) { return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, shift), byte)); };
        a = mixed(l, corner(0), corner(8), corner(16), corner(24));
      }
      if (i + 4 <= n) {
        _mm_storeu_ps(out + i, a);
        continue;
      }
      alignas(16) float rest[4];
      _mm_store_ps(rest, a);
      std::memcpy(out + i, rest, size_t(n - i) * sizeof(float));
    }
    return;
  } else if (level_) {
    for (; i + 4 <= n; i += 4) {
      const RowLanes l = mapping.lanes(dx + i * step, step);
      if (!_mm_movemask_ps(l.inside)) {
        _mm_storeu_ps(out + i, _mm_setzero_ps());
        continue;
      }
      alignas(16) int32_t x0[4], y0[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(x0), _mm_cvttps_epi32(_mm_and_ps(l.fu, l.inside)));
      _mm_store_si128(reinterpret_cast<__m128i*>(y0), _mm_cvttps_epi32(_mm_and_ps(l.fv, l.inside)));
      alignas(16) float a00[4], a10[4], a01[4], a11[4];
      for (int j = 0; j < 4; ++j) {
        a00[j] = at(x0[j], y0[j]), a10[j] = at(x0[j] + 1, y0[j]);
        a01[j] = at(x0[j], y0[j] + 1), a11[j] = at(x0[j] + 1, y0[j] + 1);
      }
      const __m128 p00 = _mm_load_ps(a00), p10 = _mm_load_ps(a10), p01 = _mm_load_ps(a01), p11 = _mm_load_ps(a11);
      _mm_storeu_ps(out + i, mixed(l, p00, p10, p01, p11));
    }
  }
  for (; i < n; ++i) out[i] = alphaAt(float(dx + i * step) + 0.5f, dy);
}

}  // namespace effects
