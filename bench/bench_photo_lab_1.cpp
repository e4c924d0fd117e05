// Orton filter and Adjustments on the 12-megapixel photo: final runs on the whole picture and the
// preview road for a 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) { bench::finalRuns(state, int(state.range(0)), bench::sliders(state)); }
BENCHMARK(BM_FinalRun)
    ->Args({400, 40, 25, 50, 50, 40})
    ->Args({400, 100, 25, 50, 50, 60})
    ->Args({401, 52, 52, 55, 15, 52})
    ->Args({401, 52, 52, 55, 100, 0})
    ->Args({401, 50, 50, 50, 0, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({400, 40, 25, 50, 50, 40})
    ->Args({401, 52, 52, 55, 15, 52})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
