// Impasto brushstrokes and smooth painting on the 12-megapixel photo: one final run each, on one
// worker and on the default pool, so the two can be compared within one run. Reports ms per
// megapixel. The brush sheet and the stamp atlas are built-in pictures: set PICTAVERNE_ASSETS.
#include "bench_photo.h"
#include "effect_bench.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"

namespace {

// Arguments: effect number, worker count (0: the default pool), then P1..P5.
void BM_FinalRun(benchmark::State& state) {
  engine::RunObserver observer;
  engine::Session session(observer);
  session.options.eraseBackground = true;
  rtl::setWorkerCount(int(state.range(1)));
  const auto& src = bench::photo();
  auto dest = gfx::Surface::make(src->width(), src->height());
  auto& engine = engine::EffectEngine::instance();
  const std::array<int, 5> p = {int(state.range(2)), int(state.range(3)), int(state.range(4)), int(state.range(5)),
                                int(state.range(6))};
  for (auto _ : state) {
    engine.runNow(&session, src, *dest, effects::effectNumbered(int(state.range(0))), p, false);
    rtl::pumpMainThreadCalls();
    benchmark::DoNotOptimize(dest->row(0));
  }
  bench::perMegapixel(state, double(src->width()) * src->height());
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_FinalRun)
    ->Args({304, 1, 10, 50, 50, 50, 100})
    ->Args({304, 0, 10, 50, 50, 50, 100})
    ->Args({306, 1, 35, 0, 0, 0, 0})
    ->Args({306, 0, 35, 0, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(
      state, int(state.range(0)),
      {int(state.range(1)), int(state.range(2)), int(state.range(3)), int(state.range(4)), int(state.range(5))});
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({304, 10, 50, 50, 50, 100})
    ->Args({306, 35, 0, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
