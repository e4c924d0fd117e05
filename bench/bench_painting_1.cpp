// Watercolor on the 12-megapixel photo: final runs on the whole picture and the preview road for a
// 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) { bench::finalRuns(state, int(state.range(0)), bench::sliders(state)); }
BENCHMARK(BM_FinalRun)
    ->Args({300, 30, 40, 40, 100, 20})
    ->Args({300, 0, 100, 10, 60, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)->Args({300, 30, 40, 40, 100, 20})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
