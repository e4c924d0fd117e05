// Pencil Sketch 2 and 3 on the 12-megapixel photo: final runs on the whole picture and the preview
// road for a 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"

namespace {

// Arguments: effect number, then P1..P5. A final run of Pencil Sketch 2 lays strokes one after the
// other for tens of seconds, so each one is measured once.
void BM_FinalRun(benchmark::State& state) { bench::finalRuns(state, int(state.range(0)), bench::sliders(state)); }
BENCHMARK(BM_FinalRun)
    ->Args({101, 10, 40, 30, 0, 30})
    ->Args({102, 20, 80, 30, 25, 0})
    ->Args({102, 20, 80, 30, 25, 60})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({101, 10, 40, 30, 0, 30})
    ->Args({101, 10, 40, 30, 60, 30})
    ->Args({102, 20, 80, 30, 25, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
