// Shared toolbox of the asset generators: seeded hashing, tileable noise, float planes and
// anti-aliased shapes drawn into coverage. Everything here is a pure function of its seed, so
// every build writes the same bytes whatever the thread count.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pv::gen {

constexpr float kPi = 3.14159265358979f;

// ---- hashing and per-object random numbers -------------------------------------------------

inline uint32_t mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
inline uint32_t hash3(uint32_t seed, int32_t x, int32_t y) {
  return mix32(seed ^ mix32(uint32_t(x) * 0x9e3779b1U + mix32(uint32_t(y) + 0x85ebca6bU)));
}
// Uniform in [0, 1).
inline float unitHash(uint32_t seed, int32_t x, int32_t y) {
  return float(hash3(seed, x, y) >> 8) * (1.0f / 16777216.0f);
}

// Small splitmix64 generator owned by whoever draws from it: no shared state anywhere.
class Rng {
public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL) {}
  uint32_t next();
  float uniform() { return float(next() >> 8) * (1.0f / 16777216.0f); }
  float range(float a, float b) { return a + (b - a) * uniform(); }
  int below(int n) { return int(uint64_t(next()) * uint64_t(n) >> 32); }
  float normal();  // mean 0, deviation 1

private:
  uint64_t s_;
};

// ---- small maths ----------------------------------------------------------------------------

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline int wrapIndex(int i, int n) {
  const int m = i % n;
  return m < 0 ? m + n : m;
}

// ---- noise (lattice units; a period > 0 wraps the lattice so the result tiles) -------------

// Value noise in [0, 1].
float valueNoise(uint32_t seed, float x, float y, int periodX = 0, int periodY = 0);
// Gradient noise, roughly in [-1, 1].
float gradientNoise(uint32_t seed, float x, float y, int periodX = 0, int periodY = 0);
// Fractal sum of gradient noise, roughly in [-1, 1]. Each octave doubles the frequency (and the period).
float fbm(uint32_t seed, float x, float y, int octaves, float gain = 0.5f, int periodX = 0, int periodY = 0);
// Ridged fractal noise in [0, 1]: sharp crests where the gradient noise crosses zero.
float ridged(uint32_t seed, float x, float y, int octaves, float gain = 0.5f, int periodX = 0, int periodY = 0);
// Cellular noise: distances to the nearest and second nearest feature point (one per lattice cell).
struct Worley {
  float f1, f2;
};
Worley worley(uint32_t seed, float x, float y, int periodX = 0, int periodY = 0);

// ---- float planes ---------------------------------------------------------------------------

struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  Plane() = default;
  Plane(int width, int height, float fill = 0.0f) : w(width), h(height), v(size_t(width) * height, fill) {}
  float* row(int y) { return v.data() + size_t(y) * w; }
  const float* row(int y) const { return v.data() + size_t(y) * w; }
  float& at(int x, int y) { return v[size_t(y) * w + x]; }
  float at(int x, int y) const { return v[size_t(y) * w + x]; }
  float wrapped(int x, int y) const { return at(wrapIndex(x, w), wrapIndex(y, h)); }
  // Bilinear sample with wrap-around, pixel centres at +0.5.
  float sampleWrap(float x, float y) const;
};

// Runs fn(y) for every row, rows spread over the shared workers.
void forRows(int h, const std::function<void(int y)>& fn);
// Runs fn(i) for i in [0, n), one item per task (cells, assets).
void forItems(int n, const std::function<void(int i)>& fn);

struct Stats {
  double mean = 0, stddev = 0;
};
// Sums row by row and then in row order, so the result never depends on scheduling.
Stats stats(const Plane& p);
// Maps the plane linearly to the given mean and deviation.
void normalise(Plane& p, float mean, float stddev);
// Three box passes approximate a Gaussian; `wrap` for tileable textures, edge clamp otherwise.
void blur(Plane& p, float sigma, bool wrap);

// ---- anti-aliased shapes into coverage ------------------------------------------------------

enum class Blend { Max, Add, Over, Min };
// Round-capped segment of half-width `hw` with a one-pixel soft edge; Over blends toward
// `value` by coverage, Max/Add/Min combine `value * coverage`.
void drawSegment(Plane& p, float x0, float y0, float x1, float y1, float hw, float value, Blend blend,
                 bool wrap = false);
// Polyline as one shape (coverage of the union, so joints are not counted twice).
void drawPolyline(Plane& p, const std::vector<float>& xy, const std::vector<float>& halfWidths, float value,
                  Blend blend, bool wrap = false);
// Rotated ellipse with a soft edge `soft` pixels wide.
void drawEllipse(Plane& p, float cx, float cy, float rx, float ry, float angle, float value, float soft, Blend blend,
                 bool wrap = false);

// ---- 8-bit pictures -------------------------------------------------------------------------

// Straight (not premultiplied) 8-bit samples, 1 (grey), 3 (RGB) or 4 (RGBA) channels.
struct Raster {
  int w = 0, h = 0, channels = 4;
  std::vector<uint8_t> px;
  Raster() = default;
  Raster(int width, int height, int ch) : w(width), h(height), channels(ch), px(size_t(width) * height * ch, 0) {}
  uint8_t* row(int y) { return px.data() + size_t(y) * w * channels; }
  const uint8_t* row(int y) const { return px.data() + size_t(y) * w * channels; }
};

inline uint8_t to8(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); }
// Grey picture from a plane of 0..255 values.
Raster greyFrom(const Plane& p);
// White (or `rgb`) picture whose alpha is the plane's 0..1 coverage.
Raster alphaFrom(const Plane& coverage, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255);

}  // namespace pv::gen
