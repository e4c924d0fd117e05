// pv-compare: how alike two pictures of the same size look, as the structural similarity (SSIM) of
// their red, green and blue channels, averaged, and of their alpha when either has any. A checking tool for developers:
// a speed-up that cannot keep an effect's picture byte-identical must keep it at 0.95 or above.
//
//   pv-compare A B        prints "SSIM 0.9876 (r g b a)"; exit 0, 1 on a read error or a size mismatch
//
// Windows are Gaussian (sigma 1.5, 11 taps) as usual for SSIM; colours are taken straight (not
// premultiplied) so that a half-transparent picture is judged by what it shows and by its alpha.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/codec.h"
#include "gfx/image.h"

namespace {

using Plane = std::vector<float>;

int fail(const std::string& message) {
  std::fprintf(stderr, "pv-compare: %s\n", message.c_str());
  return 1;
}

// The four straight channels of a picture, 0..255.
std::array<Plane, 4> channels(const gfx::Image& image) {
  const int w = image.width(), h = image.height();
  std::vector<uint32_t> row(size_t(w) * size_t(h));
  image.readPixels(row.data(), size_t(w) * 4, gfx::PixelLayout::BGRA_Unpremul);
  std::array<Plane, 4> planes;
  for (auto& p : planes) p.resize(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    const uint32_t c = row[i];
    planes[0][i] = float((c >> 16) & 0xFF);
    planes[1][i] = float((c >> 8) & 0xFF);
    planes[2][i] = float(c & 0xFF);
    planes[3][i] = float(c >> 24);
  }
  return planes;
}

// The Gaussian-weighted local mean of `p`, edges clamped.
Plane blurred(const Plane& p, int w, int h) {
  constexpr int kRadius = 5;
  std::array<float, 2 * kRadius + 1> taps{};
  float sum = 0;
  for (int k = -kRadius; k <= kRadius; ++k)
    sum += taps[size_t(k + kRadius)] = std::exp(-float(k * k) / (2 * 1.5f * 1.5f));
  for (auto& t : taps) t /= sum;
  Plane across(p.size()), out(p.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int k = -kRadius; k <= kRadius; ++k)
        s += taps[size_t(k + kRadius)] * p[size_t(y) * size_t(w) + size_t(std::clamp(x + k, 0, w - 1))];
      across[size_t(y) * size_t(w) + size_t(x)] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int k = -kRadius; k <= kRadius; ++k)
        s += taps[size_t(k + kRadius)] * across[size_t(std::clamp(y + k, 0, h - 1)) * size_t(w) + size_t(x)];
      out[size_t(y) * size_t(w) + size_t(x)] = s;
    }
  return out;
}

double ssim(const Plane& a, const Plane& b, int w, int h) {
  constexpr double kC1 = (0.01 * 255) * (0.01 * 255), kC2 = (0.03 * 255) * (0.03 * 255);
  Plane aa(a.size()), bb(a.size()), ab(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    aa[i] = a[i] * a[i];
    bb[i] = b[i] * b[i];
    ab[i] = a[i] * b[i];
  }
  const Plane ma = blurred(a, w, h), mb = blurred(b, w, h);
  const Plane saa = blurred(aa, w, h), sbb = blurred(bb, w, h), sab = blurred(ab, w, h);
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double mua = ma[i], mub = mb[i];
    const double va = saa[i] - mua * mua, vb = sbb[i] - mub * mub, cov = sab[i] - mua * mub;
    total += ((2 * mua * mub + kC1) * (2 * cov + kC2)) / ((mua * mua + mub * mub + kC1) * (va + vb + kC2));
  }
  return total / double(a.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pv-compare A B\n");
    return 2;
  }
  const auto a = gfx::codec::decodeFile(argv[1]);
  if (!a) return fail(a.message);
  const auto b = gfx::codec::decodeFile(argv[2]);
  if (!b) return fail(b.message);
  const int w = a.image->width(), h = a.image->height();
  if (b.image->width() != w || b.image->height() != h)
    return fail("the pictures differ in size: " + std::to_string(w) + "x" + std::to_string(h) + " and " +
                std::to_string(b.image->width()) + "x" + std::to_string(b.image->height()));
  const auto pa = channels(*a.image), pb = channels(*b.image);
  std::array<double, 4> s{};
  for (size_t c = 0; c < 4; ++c) s[c] = ssim(pa[c], pb[c], w, h);
  // Alpha counts only where a picture has any: two opaque pictures are judged by their colours alone.
  const bool alpha = a.image->hasTransparency() || b.image->hasTransparency();
  const double mean = alpha ? (s[0] + s[1] + s[2] + s[3]) / 4 : (s[0] + s[1] + s[2]) / 3;
  std::printf("SSIM %.4f (%.4f %.4f %.4f %.4f)\n", mean, s[0], s[1], s[2], s[3]);
  return 0;
}
