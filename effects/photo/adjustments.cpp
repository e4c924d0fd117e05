// Adjustments: the basic photo correction. A local-contrast ("structure") boost on the luma, then
// brightness, contrast and saturation through one colour matrix, then a Gaussian blur or a sharpening.
#include "effects/photo/adjustments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

// Progress is reported once per this many pixels of the structure step.
constexpr size_t kProgressStride = 65536;

enum class Slider { Luminosity, Contrast, Vibrance, Structure, BlurSharpen };
}  // namespace

const engine::EffectDescriptor kAdjustmentsEffect = {
    .number = 401,
    .name = "Adjustments",
    .scriptId = "Adjustments",
    .listText = "Adjustments",
    .group = engine::EffectGroup::PhotoLab,
    .sliders = engine::namedSliders<Slider>({{Slider::Luminosity, {"luminosity", 52}},
                                             {Slider::Contrast, {"contrast", 52}},
                                             {Slider::Vibrance, {"vibrance", 55}},
                                             {Slider::Structure, {"structure", 15}},
                                             {Slider::BlurSharpen, {"blur/sharpen", 52}}}),
    .routine = applyAdjustments,
    .workingMemory = 5,
};

namespace {

struct Settings {
  float brightness;   // (P1 - 50) / 200, added to the colour translation
  float contrast;     // P2 / 50
  float saturation;   // P3 / 50
  bool structure;     // local contrast, off below 1
  int64_t boxRadius;  //   box blur radius of the luma, P4 div 10 + 5
  float gain;         //   1 + P4 / 50
  float strength;     //   min(P4 / 100, 1)
  int blurSharpen;    // below 50 blur, above 50 sharpen

  explicit Settings(const engine::EffectRun& a)
      : brightness(float((double(a.slider(Slider::Luminosity)) - 50.0) / 200.0)),
        contrast(float(double(a.slider(Slider::Contrast)) / 50.0)),
        saturation(float(double(a.slider(Slider::Vibrance)) / 50.0)),
        structure(a.slider(Slider::Structure) >= 1),
        boxRadius(int64_t(a.slider(Slider::Structure)) / 10 + 5),
        gain(float(1.0 + double(a.slider(Slider::Structure)) / 50.0)),
        strength(float(std::min(double(a.slider(Slider::Structure)) / 100.0, 1.0))),
        blurSharpen(a.slider(Slider::BlurSharpen)) {}
};

// Half to even like rtl::Round, inlined for the per-pixel loop: adding and taking away 1.5 * 2^52 leaves
// the value rounded in the default rounding mode (exact for |v| < 2^51; channel times ratio stays far below).
inline double roundEven(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift;
}

// sum div window for the running sums of the box filter. Windows of the sliders' range look the
// quotient up (the sum of a window never exceeds 255 per sample); larger ones divide.
class WindowMean {
public:
  explicit WindowMean(int64_t window) : window_(window) {
    if (window_ <= kTabled) {
      table_.resize(size_t(window_) * 255 + 1);
      for (size_t i = 0; i < table_.size(); ++i) table_[i] = uint8_t(int64_t(i) / window_);
    }
  }
  uint8_t operator()(int64_t sum) const { return table_.empty() ? uint8_t(sum / window_) : table_[size_t(sum)]; }

private:
  static constexpr int64_t kTabled = 1025;
  int64_t window_;
  std::vector<uint8_t> table_;
};

// Running-sum box filter over one line of n samples (stride apart), edges replicated: the cost does not
// depend on the radius, also when the radius is larger than the line.
void boxLine(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride, int n, int64_t r,
             const WindowMean& mean) {
  auto at = [&](int64_t i) { return int64_t(in[size_t(std::clamp<int64_t>(i, 0, n - 1)) * inStride]); };
  const int64_t inside = std::min<int64_t>(r, n - 1);
  int64_t sum = (r + 1) * at(0) + (r - inside) * at(n - 1);
  for (int64_t i = 1; i <= inside; ++i) sum += at(i);
  for (int x = 0; x < n; ++x) {
    out[size_t(x) * outStride] = mean(sum);
    sum += at(x + r + 1) - at(x - r);
  }
}

// Luma of the stored (premultiplied) channel values.
void lumaPlane(const gfx::Image& src, uint8_t* luma, const rtl::JobContext& job) {
  const int width = src.width();
  rtl::parallelFor(0, src.height(), 16, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* in = src.row(y);
      uint8_t* out = luma + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        out[x] = uint8_t(gfx::lumaBy256Truncated(p));
      }
    }
  });
}

void blurRows(const uint8_t* luma, uint8_t* rowsOut, int width, int height, int64_t r, const rtl::JobContext& job) {
  const WindowMean mean(2 * r + 1);
  rtl::parallelFor(0, height, 16, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) boxLine(luma + size_t(y) * width, 1, rowsOut + size_t(y) * width, 1, width, r, mean);
  });
}

// Columns in strips of 64, each slid down the picture with one running sum per column.
void blurColumns(const uint8_t* rowsIn, uint8_t* blurred, int width, int height, int64_t r,
                 const rtl::JobContext& job) {
  constexpr int kStrip = 64;
  const int strips = (width + kStrip - 1) / kStrip;
  const WindowMean mean(2 * r + 1);
  const int64_t inside = std::min<int64_t>(r, height - 1);
  rtl::parallelFor(0, strips, 1, job, [&](const rtl::JobContext&, int s0, int s1) {
    int64_t sum[kStrip];
    for (int s = s0; s < s1; ++s) {
      const int x0 = s * kStrip, n = std::min(kStrip, width - x0);
      auto row = [&](int64_t y) { return rowsIn + size_t(std::clamp<int64_t>(y, 0, height - 1)) * width + x0; };
      for (int i = 0; i < n; ++i) sum[i] = (r + 1) * row(0)[i] + (r - inside) * row(height - 1)[i];
      for (int64_t y = 1; y <= inside; ++y) {
        const uint8_t* p = row(y);
        for (int i = 0; i < n; ++i) sum[i] += p[i];
      }
      for (int y = 0; y < height; ++y) {
        uint8_t* out = blurred + size_t(y) * width + x0;
        for (int i = 0; i < n; ++i) out[i] = mean(sum[i]);
        const uint8_t* add = row(y + r + 1);
        const uint8_t* sub = row(y - r);
        for (int i = 0; i < n; ++i) sum[i] += int64_t(add[i]) - int64_t(sub[i]);
      }
    }
  });
}

// The brightness ratio for every (luma, blurred luma) pair: an overlay of the luma with its local
// difference, scaled by the strength.
std::vector<double> structureRatios(const Settings& s, const rtl::JobContext& job) {
  std::vector<double> ratio(256 * 256);
  rtl::parallelFor(0, 256, 16, job, [&](const rtl::JobContext&, int l0, int l1) {
    for (int l = l0; l < l1; ++l)
      for (int m = 0; m < 256; ++m) {
        const float t = float(double(l) / 255.0);
        float d = float(double(l - m) / 255.0);
        d = d > 0 ? float(double(d) * double(s.gain) * 0.5) : float(double(d) * double(s.gain));
        const float q = std::clamp(float(double(d) + 0.5), 0.0f, 1.0f);
        const float v = t < 0.5f ? float(2.0 * double(t) * double(q))
                                 : float(1.0 - 2.0 * (1.0 - double(t)) * (1.0 - double(q)));
        const int64_t u = rtl::roundHalfEven(double(v) * 255.0);
        const int64_t delta = rtl::roundHalfEven(double(u - l) * double(s.strength));
        ratio[size_t(l) * 256 + size_t(m)] = l >= 1 ? double(l + delta) / double(l) : 1.0;
      }
  });
  return ratio;
}

inline uint32_t scalePixel(uint32_t p, double ratio) {
  if (ratio == 1.0) return p;
  const double a = double(gfx::alphaOf(p));
  auto ch = [&](int shift) {
    const double v = roundEven(double((p >> shift) & 0xFF) * ratio);
    return uint32_t(std::clamp(v, 0.0, a));  // premultiplied colour stays at or below alpha
  };
  return gfx::argb(gfx::alphaOf(p), ch(16), ch(8), ch(0));
}

// The structure step: a new picture with each pixel's colour scaled towards its locally contrasted luma.
// Returns nullptr when the pixels cannot be had; the source is then used as it is.
gfx::ImageRef applyStructure(const engine::EffectRun& a, const Settings& s) {
  const gfx::Image& src = *a.source;
  const int width = src.width(), height = src.height();
  auto px = gfx::PixelBuffer::allocate(width, height, false);
  if (!px) throw std::bad_alloc();
  const size_t pixelCount = size_t(width) * size_t(height);
  // The luma, its row-blurred and its fully blurred plane, in one block that is never cleared first.
  std::unique_ptr<uint8_t[]> planes(new (std::nothrow) uint8_t[3 * pixelCount]);
  if (!planes) throw std::bad_alloc();
  gfx::adviseHugePages(planes.get(), 3 * pixelCount);
  uint8_t* const luma = planes.get();
  uint8_t* const rowsBlurred = luma + pixelCount;
  uint8_t* const blurred = luma + 2 * pixelCount;
  const rtl::JobContext& job = a.ctx->job;

  a.report.progress(5);
  lumaPlane(src, luma, job);
  a.report.progress(15);
  blurRows(luma, rowsBlurred, width, height, s.boxRadius, job);
  a.report.progress(30);
  blurColumns(rowsBlurred, blurred, width, height, s.boxRadius, job);
  a.report.progress(40);

  const std::vector<double> ratio = structureRatios(s, job);
  // Source and buffer rows are both exactly width pixels apart, so the picture is one long line here,
  // cut at the progress points; each piece is split between the workers.
  const uint32_t* in = src.data();
  uint32_t* out = px->data();
  constexpr int kPiece = 4096;
  for (size_t from = 0; from < pixelCount; from += kProgressStride) {
    a.report.progress(int(40 + rtl::roundHalfEven(double(from) / double(pixelCount) * 50.0)));
    const size_t to = std::min(pixelCount, from + kProgressStride);
    const int pieces = int((to - from + kPiece - 1) / kPiece);
    rtl::parallelFor(0, pieces, 1, job, [&](const rtl::JobContext&, int p0, int p1) {
      const size_t i1 = std::min(to, from + size_t(p1) * kPiece);
      for (size_t i = from + size_t(p0) * kPiece; i < i1; ++i)
        out[i] = scalePixel(in[i], ratio[size_t(luma[i]) * 256 + blurred[i]]);
    });
  }
  a.report.progress(90);
  return gfx::Image::adopt(std::move(*px));
}

// The colour matrix as a 5x5 affine map (last row 0 0 0 0 1): out = left x right.
std::array<float, 20> multiply(const std::array<double, 20>& left, const std::array<double, 20>& right) {
  std::array<float, 20> r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += left[size_t(i * 5 + k)] * right[size_t(k * 5 + j)];
      if (j == 4) v += left[size_t(i * 5 + 4)];
      r[size_t(i * 5 + j)] = float(v);
    }
  return r;
}

}  // namespace

gfx::ImageFilter adjustmentFilterChain(float brightness, float contrast, float saturation, int blurSharpen,
                                       gfx::Tile blurTile) {
  std::array<double, 20> m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  const double c = contrast, b = brightness, s = saturation;
  // Neutral settings add no colour step: even an identity matrix rounds translucent pixels.
  const bool neutral = std::abs(c - 1) <= 0.001 && std::abs(b) <= 0.001 && std::abs(s - 1) <= 0.001;
  if (std::abs(c - 1) > 0.001)
    for (int i = 0; i < 3; ++i) {
      m[size_t(i * 6)] = c;
      m[size_t(i * 5 + 4)] = (1 - c) * 0.5;
    }
  if (std::abs(b) > 0.001)
    for (int i = 0; i < 3; ++i) m[size_t(i * 5 + 4)] += b;
  std::array<float, 20> matrix{};
  if (std::abs(s - 1) > 0.001) {
    const double w[3] = {0.213 * (1 - s), 0.715 * (1 - s), 0.072 * (1 - s)};
    std::array<double, 20> saturationMatrix{};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) saturationMatrix[size_t(i * 5 + k)] = w[k];
      saturationMatrix[size_t(i * 6)] += s;
    }
    saturationMatrix[18] = 1;
    matrix = multiply(saturationMatrix, m);
  } else {
    for (size_t i = 0; i < 20; ++i) matrix[i] = float(m[i]);
  }

  gfx::ImageFilter chain;
  if (!neutral) chain.colorFilter(gfx::ColorFilter::matrix(matrix));
  if (blurSharpen < 50) {
    const float sigma = float((50.0 - double(blurSharpen)) / 5.0);
    chain.blur(sigma, sigma, blurTile);
  } else if (blurSharpen > 50) {
    const float k = float((double(blurSharpen) - 50.0) / 30.0);
    chain.convolve3x3({0, -k, 0, -k, 1 + 4 * k, -k, 0, -k, 0}, 1, 0, true, gfx::Tile::Clamp);
  }
  return chain;
}

void applyAdjustments(const engine::EffectRun& a) {
  a.report.checkpoint();
  const Settings s(a);
  gfx::ImageRef picture = a.source;
  if (s.structure) {
    if (gfx::ImageRef structured = applyStructure(a, s)) picture = std::move(structured);
  }

  a.report.progress(92);
  gfx::Paint paint;
  paint.antiAlias = true;
  paint.imageFilter = adjustmentFilterChain(s.brightness, s.contrast, s.saturation, s.blurSharpen, gfx::Tile::Clamp);
  gfx::Canvas canvas(*a.dest);
  canvas.clear(0);
  canvas.drawImage(picture, 0, 0, {}, &paint);
}

}  // namespace effects
