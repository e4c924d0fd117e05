// Image filters on the 12-megapixel benchmark photo, with one worker and with all of them.
// Each run reports wall time and "s_per_MP" (seconds per megapixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "bench_photo.h"
#include "gfx/filters.h"
#include "rtl/parallel.h"

namespace {

// Arg "workers": 1 = one worker, 0 = the default arena (what the program uses), -1 = one per hardware thread.
template <typename F>
void runFilter(benchmark::State& state, int workers, F&& f) {
  const auto& src = bench::photo();
  if (workers < 0) workers = int(std::max(1u, std::thread::hardware_concurrency()));
  rtl::setWorkerCount(workers);
  for (auto _ : state) {
    auto out = f(*src);
    benchmark::DoNotOptimize(out);
  }
  rtl::setWorkerCount(0);
  const double mp = double(src->width()) * src->height() / 1e6;
  state.counters["s_per_MP"] = benchmark::Counter(
      mp, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["workers"] = workers == 0 ? rtl::workerCount() : workers;
}

void BM_Blur(benchmark::State& state) {
  const float sigma = float(state.range(0));
  runFilter(state, int(state.range(1)),
            [sigma](const gfx::Image& img) { return gfx::blur(img, sigma, sigma, gfx::Tile::Clamp); });
}
BENCHMARK(BM_Blur)
    ->ArgNames({"sigma", "workers"})
    ->ArgsProduct({{1, 2, 5, 10, 50}, {0, 1}})
    ->Args({10, -1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ColorMatrix(benchmark::State& state) {
  // A sepia-like mix with an alpha row: every term of the matrix is used.
  const std::array<float, 20> m{0.393f, 0.769f, 0.189f, 0, 0.02f, 0.349f, 0.686f, 0.168f, 0, 0.01f,
                                0.272f, 0.534f, 0.131f, 0, 0,     -0.1f,  -0.1f,  -0.1f,  1, 0.1f};
  runFilter(state, int(state.range(0)), [&m](const gfx::Image& img) { return gfx::colorMatrix(img, m); });
}
BENCHMARK(BM_ColorMatrix)->ArgNames({"workers"})->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Convolve3x3(benchmark::State& state) {
  const float a = 0.5f;
  const std::array<float, 9> k{0, -a, 0, -a, 1 + 4 * a, -a, 0, -a, 0};
  const bool convolveAlpha = state.range(1) != 0;
  runFilter(state, int(state.range(0)), [&](const gfx::Image& img) {
    return gfx::convolve3x3(img, k, 1, 0, 1, 1, gfx::Tile::Clamp, convolveAlpha);
  });
}
BENCHMARK(BM_Convolve3x3)
    ->ArgNames({"workers", "alpha"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_DropShadow(benchmark::State& state) {
  runFilter(state, int(state.range(0)),
            [](const gfx::Image& img) { return gfx::dropShadow(img, 0, 15, 20, 20, 0x60000000); });
}
BENCHMARK(BM_DropShadow)->ArgNames({"workers"})->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
