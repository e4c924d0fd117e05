// Watercolor splashes, brushstrokes 2 and stochastic painting on the 12-megapixel photo: one final run
// each with the default sliders, and the preview road for a 600 x 400 crop. Reports ms per megapixel.
// The stamps, masks and atlas are built-in pictures: set PICTAVERNE_ASSETS to the asset bundle.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) {
  bench::finalRunsInWindow(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_FinalRun)
    ->Args({303, 10, 70, 50, 50, 80})
    ->Args({305, 50, 30, 25, 60, 70})
    ->Args({307, 10, 50, 20, 50, 90})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({303, 10, 70, 50, 50, 80})
    ->Args({305, 50, 30, 25, 60, 70})
    ->Args({307, 10, 50, 20, 50, 90})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
