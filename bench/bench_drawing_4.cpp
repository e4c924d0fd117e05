// Comic print and Crosshatch on the 12-megapixel photo: final runs on the whole picture and the
// preview road for a 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) { bench::finalRuns(state, int(state.range(0)), bench::sliders(state)); }
BENCHMARK(BM_FinalRun)
    ->Args({203, 10, 0, 100, 50, 60})
    ->Args({203, 40, 20, 100, 80, 100})
    ->Args({204, 55, 45, 50, 45, 45})
    ->Args({204, 100, 0, 100, 100, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({203, 10, 0, 100, 50, 60})
    ->Args({204, 55, 45, 50, 45, 45})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
