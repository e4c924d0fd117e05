// Black & white ink and Felt-tip pen on the 12-megapixel photo: final runs on the whole picture and
// the preview road for a 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) { bench::finalRuns(state, int(state.range(0)), bench::sliders(state)); }
BENCHMARK(BM_FinalRun)
    ->Args({200, 50, 50, 0, 0, 0})
    ->Args({200, 50, 50, 40, 0, 0})
    ->Args({202, 65, 70, 30, 5, 40})
    ->Args({202, 65, 70, 30, 5, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({200, 50, 50, 0, 0, 0})
    ->Args({200, 50, 50, 40, 0, 0})
    ->Args({202, 65, 70, 30, 5, 40})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
