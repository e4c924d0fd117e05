// Shared engine image operations on the 12-megapixel benchmark photo, with one worker and with all.
// Each run reports wall time and "ms_per_MP" (milliseconds per megapixel).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench_photo.h"
#include "engine/auto_enhance.h"
#include "engine/similarity_smooth.h"
#include "gfx/surface.h"
#include "rtl/parallel.h"

namespace {

// Milliseconds per megapixel of the timed work, and the worker count it ran with.
void report(benchmark::State& state, int workers, double seconds) {
  const auto& src = bench::photo();
  const double mp = double(src->width()) * src->height() / 1e6;
  state.counters["ms_per_MP"] = seconds * 1e3 / (mp * double(state.iterations()));
  state.counters["workers"] = workers == 0 ? rtl::workerCount() : workers;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Arg "workers": 1 = one worker, 0 = the default arena (all workers).
void BM_SimilaritySmooth(benchmark::State& state) {
  const int workers = int(state.range(0));
  const auto& src = bench::photo();
  rtl::setWorkerCount(workers);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto surface = gfx::Surface::makeFrom(*src);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    // The watercolour effect's call.
    engine::similaritySmoothSurface(surface.get(), {.radius = 5, .passes = 3});
    seconds += since(t0);
    benchmark::DoNotOptimize(surface->data());
  }
  rtl::setWorkerCount(0);
  report(state, workers, seconds);
}
BENCHMARK(BM_SimilaritySmooth)
    ->ArgNames({"workers"})
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_AutoEnhance(benchmark::State& state) {
  const int workers = int(state.range(0));
  const auto& src = bench::photo();
  rtl::setWorkerCount(workers);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto out = engine::autoEnhanceImage(src);
    seconds += since(t0);
    benchmark::DoNotOptimize(out);
  }
  rtl::setWorkerCount(0);
  report(state, workers, seconds);
}
BENCHMARK(BM_AutoEnhance)->ArgNames({"workers"})->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
