// Watercolor 2 on the 12-megapixel photo: final runs on the whole picture and the preview road for a
// 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"

namespace {

// Arguments: P1..P5.
void BM_Watercolor2FinalRun(benchmark::State& state) { bench::finalRuns(state, 301, bench::sliders(state, 0)); }
BENCHMARK(BM_Watercolor2FinalRun)
    ->Args({90, 20, 60, 20, 55})
    ->Args({100, 0, 50, 100, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Watercolor2PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, 301, bench::sliders(state, 0));
}
BENCHMARK(BM_Watercolor2PreviewOf600x400Crop)->Args({90, 20, 60, 20, 55})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
