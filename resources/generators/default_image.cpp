// DefaultImage 960x1440: the photograph shown before the user opens one. It is cut from a freely
// licensed photo that a Debian package installs (see resources/README.md): the most lively 2:3
// portrait window of the photo, scaled with a Mitchell filter.
#include <filesystem>
#include <stdexcept>

#include "resources/generators/assets.h"
#include "resources/generators/image_io.h"

#ifndef PV_DEFAULT_IMAGE_SOURCE
#define PV_DEFAULT_IMAGE_SOURCE "/usr/share/backgrounds/mate/nature/Garden.jpg"
#endif

namespace pv::gen {

namespace {

constexpr int kOutW = 960, kOutH = 1440;

float mitchell(float x) {
  constexpr float kMitchellB = 1.0f / 3, kMitchellC = 1.0f / 3;
  x = std::fabs(x);
  if (x < 1)
    return ((12 - 9 * kMitchellB - 6 * kMitchellC) * x * x * x + (-18 + 12 * kMitchellB + 6 * kMitchellC) * x * x +
            (6 - 2 * kMitchellB)) /
           6;
  if (x < 2)
    return ((-kMitchellB - 6 * kMitchellC) * x * x * x + (6 * kMitchellB + 30 * kMitchellC) * x * x +
            (-12 * kMitchellB - 48 * kMitchellC) * x + (8 * kMitchellB + 24 * kMitchellC)) /
           6;
  return 0;
}

// Weights of one output sample over the source, for a window [start, start + len) mapped to n samples.
struct Taps {
  int first;
  std::vector<float> w;
};
std::vector<Taps> taps(double start, double len, int n) {
  const double scale = len / n;  // source pixels per output pixel
  const double support = 2.0 * std::max(1.0, scale);
  std::vector<Taps> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double centre = start + (i + 0.5) * scale;
    const int lo = int(std::floor(centre - support)), hi = int(std::ceil(centre + support));
    Taps& t = out[size_t(i)];
    t.first = lo;
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      const float wgt = mitchell(float((s + 0.5 - centre) / std::max(1.0, scale)));
      t.w.push_back(wgt);
      sum += wgt;
    }
    for (float& wgt : t.w) wgt = float(wgt / sum);
  }
  return out;
}

// Detail and colour per column of the photo: where a drawing or painting has most to show.
std::vector<double> columnInterest(const Raster& src) {
  std::vector<double> col(static_cast<size_t>(src.w), 0.0);
  Plane rows(src.w, src.h);
  forRows(src.h - 1, [&](int y) {
    const uint8_t* r = src.row(y);
    const uint8_t* d = src.row(y + 1);
    for (int x = 0; x + 1 < src.w; ++x) {
      const uint8_t* p = r + 3 * x;
      const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
      const float lr = 0.299f * p[3] + 0.587f * p[4] + 0.114f * p[5];
      const float ld = 0.299f * d[3 * x] + 0.587f * d[3 * x + 1] + 0.114f * d[3 * x + 2];
      const float sat = float(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
      rows.at(x, y) = std::fabs(lr - luma) + std::fabs(ld - luma) + 0.05f * sat;
    }
  });
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) col[size_t(x)] += rows.at(x, y);
  return col;
}

Raster defaultImage() {
  const std::filesystem::path file = PV_DEFAULT_IMAGE_SOURCE;
  const std::optional<Raster> photo = readJpegRgb(file);
  if (!photo)
    throw std::runtime_error("DefaultImage: cannot read " + file.string() +
                             " (installed by the Debian package mate-backgrounds; run scripts/install-deps.sh)");
  const Raster& src = *photo;
  // The tallest 2:3 window, placed where detail and colour weigh most, centre-weighted so the
  // subject sits well inside.
  double winH = src.h, winW = winH * kOutW / kOutH;
  if (winW > src.w) {
    winW = src.w;
    winH = winW * kOutH / kOutW;
  }
  const std::vector<double> interest = columnInterest(src);
  const int span = int(winW);
  double bestScore = -1;
  int bestX = 0;
  for (int x0 = 0; x0 + span <= src.w; x0 += 4) {
    double score = 0;
    for (int i = 0; i < span; ++i) {
      const double u = (i + 0.5) / span * 2 - 1;
      score += interest[size_t(x0 + i)] * (1 - 0.6 * u * u);
    }
    if (score > bestScore) {
      bestScore = score;
      bestX = x0;
    }
  }
  const double y0 = (src.h - winH) / 2;
  const std::vector<Taps> tx = taps(bestX, winW, kOutW), ty = taps(y0, winH, kOutH);
  // Horizontal pass over the rows the window needs, then vertical.
  Plane hPass[3] = {Plane(kOutW, src.h), Plane(kOutW, src.h), Plane(kOutW, src.h)};
  forRows(src.h, [&](int y) {
    const uint8_t* r = src.row(y);
    for (int x = 0; x < kOutW; ++x) {
      const Taps& t = tx[size_t(x)];
      float acc[3] = {0, 0, 0};
      for (size_t k = 0; k < t.w.size(); ++k) {
        const int sx = std::clamp(t.first + int(k), 0, src.w - 1);
        for (int c = 0; c < 3; ++c) acc[c] += t.w[k] * r[3 * sx + c];
      }
      for (int c = 0; c < 3; ++c) hPass[c].at(x, y) = acc[c];
    }
  });
  Raster out(kOutW, kOutH, 3);
  forRows(kOutH, [&](int y) {
    const Taps& t = ty[size_t(y)];
    uint8_t* o = out.row(y);
    for (int x = 0; x < kOutW; ++x) {
      for (int c = 0; c < 3; ++c) {
        float acc = 0;
        for (size_t k = 0; k < t.w.size(); ++k)
          acc += t.w[k] * hPass[c].at(x, std::clamp(t.first + int(k), 0, src.h - 1));
        o[3 * x + c] = to8(acc);
      }
    }
  });
  return out;
}

}  // namespace

void addDefaultImage(AssetList& out) { out.push_back({{"DefaultImage"}, defaultImage}); }

}  // namespace pv::gen
