// Oil pastel on the 12-megapixel photo: final runs on the whole picture and the preview road for a
// 600 x 400 crop. Reports ms per megapixel. The pastel sheet is a built-in picture: set PICTAVERNE_ASSETS to
// the asset bundle.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) {
  bench::finalRunsInWindow(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_FinalRun)
    ->Args({302, 10, 70, 30, 30, 100})
    ->Args({302, 0, 100, 60, 60, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({302, 10, 70, 30, 30, 100})
    ->Args({302, 100, 100, 100, 100, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
