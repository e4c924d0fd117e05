// Canvas drawing: cubic downscale of the 12-megapixel photo (1 worker vs all) and many small rotated stamps.
// Downscales report "s_per_MP" (seconds per source megapixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench_photo.h"
#include "gfx/canvas.h"
#include "gfx/resample.h"
#include "rtl/parallel.h"

namespace {

void perMegapixel(benchmark::State& state, const gfx::Image& src, int workers) {
  const double mp = double(src.width()) * src.height() / 1e6;
  state.counters["s_per_MP"] = benchmark::Counter(
      mp, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["workers"] = workers == 0 ? rtl::workerCount() : workers;
}

// Arg "workers": 1 = one worker, 0 = the default arena (all workers).
void BM_MitchellDownscale3(benchmark::State& state) {
  const auto& src = bench::photo();
  const int workers = int(state.range(0));
  rtl::setWorkerCount(workers);
  for (auto _ : state) {
    auto out = gfx::resize(*src, src->width() / 3, src->height() / 3, gfx::Sampling::mitchell());
    benchmark::DoNotOptimize(out);
  }
  rtl::setWorkerCount(0);
  perMegapixel(state, *src, workers);
}
BENCHMARK(BM_MitchellDownscale3)->ArgNames({"workers"})->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same downscale through pixman's separable convolution (a slight turn keeps it off the two-pass path).
void BM_MitchellDownscale3Pixman(benchmark::State& state) {
  const auto& src = bench::photo();
  const int workers = int(state.range(0));
  rtl::setWorkerCount(workers);
  auto surf = gfx::Surface::make(src->width() / 3, src->height() / 3);
  for (auto _ : state) {
    gfx::Canvas cv(*surf);
    cv.rotateDeg(0.01f);
    cv.scale(1.0f / 3, 1.0f / 3);
    cv.drawImage(src, 0, 0, gfx::Sampling::mitchell());
    benchmark::DoNotOptimize(surf->data());
  }
  rtl::setWorkerCount(0);
  perMegapixel(state, *src, workers);
}
BENCHMARK(BM_MitchellDownscale3Pixman)
    ->ArgNames({"workers"})
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A whole-picture composite in a generic blend mode (Overlay, banded across rows) and in SrcOver.
void BM_PhotoBlend(benchmark::State& state) {
  const auto& src = bench::photo();
  const int workers = int(state.range(1));
  rtl::setWorkerCount(workers);
  auto surf = gfx::Surface::makeFrom(*src);
  gfx::Paint p;
  p.blend = state.range(0) ? gfx::Blend::Overlay : gfx::Blend::SrcOver;
  p.alpha = 0.5f;
  for (auto _ : state) {
    gfx::Canvas cv(*surf);
    cv.drawImage(src, 0, 0, gfx::Sampling::nearest(), &p);
    benchmark::DoNotOptimize(surf->data());
  }
  rtl::setWorkerCount(0);
  perMegapixel(state, *src, workers);
}
BENCHMARK(BM_PhotoBlend)
    ->ArgNames({"overlay", "workers"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 10,000 rotated 64x64 soft stamps, coloured by a SrcIn colour filter, linear sampling, on 2000x2000;
// arg "aa" = anti-aliased destination edges; "filter": 0 = SrcIn colour (the usual stamp), 1 = Modulate colour,
// 2 = no colour filter (the stamp's own colours).
void BM_Stamps(benchmark::State& state) {
  std::vector<uint32_t> px(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double d = std::hypot(x - 31.5, y - 31.5) / 32;
      const auto a = unsigned(std::lround(255 * std::clamp(1.0 - d, 0.0, 1.0)));
      px[size_t(y) * 64 + x] = gfx::argb(a, a, a, a);
    }
  const auto stamp = gfx::Image::copyOf(px.data(), 64, 64, 64 * 4, gfx::PixelLayout::BGRA_Premul);
  auto surf = gfx::Surface::make(2000, 2000);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(0, 2000), ang(0, 360);
  std::vector<std::array<float, 3>> where(10000);
  for (auto& w : where) w = {pos(rng), pos(rng), ang(rng)};
  gfx::Paint p;
  p.alpha = 0.8f;
  p.antiAlias = state.range(0) != 0;
  const int filter = int(state.range(1));
  if (filter < 2)
    p.colorFilter = gfx::ColorFilter::blend(0xFF3366CC, filter == 0 ? gfx::Blend::SrcIn : gfx::Blend::Modulate);
  for (auto _ : state) {
    gfx::Canvas cv(*surf);
    for (const auto& w : where) {
      cv.save();
      cv.translate(w[0], w[1]);
      cv.rotateDeg(w[2]);
      cv.drawImage(stamp, -32, -32, gfx::Sampling::linear(), &p);
      cv.restore();
    }
    benchmark::DoNotOptimize(surf->data());
  }
  state.counters["per_stamp"] = benchmark::Counter(
      1e4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stamps)
    ->ArgNames({"aa", "filter"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A radial gradient over a 440x440 surface, as the gallery lens draws seven times per frame; arg
// "workers" as above.
void BM_RadialGradientFill(benchmark::State& state) {
  const int workers = int(state.range(0));
  rtl::setWorkerCount(workers);
  auto surf = gfx::Surface::make(440, 440);
  gfx::Paint p;
  p.antiAlias = true;
  p.shader = gfx::Shader::radial({260, 260}, 330, {0, 0, 0x1F000000, 0x80000000}, {0, 0.78f, 0.93f, 1});
  for (auto _ : state) {
    gfx::Canvas cv(*surf);
    cv.drawPaint(p);
    benchmark::DoNotOptimize(surf->data());
  }
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_RadialGradientFill)->ArgName("workers")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
