// Cartoon on the 12-megapixel photo: final runs on the whole picture and the preview road for a
// 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5: the defaults, the heaviest smoothing with thick lines, and
// grey lines only (no smoothing at all).
void BM_FinalRun(benchmark::State& state) { bench::finalRuns(state, int(state.range(0)), bench::sliders(state)); }
BENCHMARK(BM_FinalRun)
    ->Args({501, 30, 55, 85, 40, 20})
    ->Args({501, 100, 100, 100, 100, 100})
    ->Args({501, 30, 55, 85, 0, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)->Args({501, 30, 55, 85, 40, 20})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
