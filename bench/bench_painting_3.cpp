// Oil pastel on the 12-megapixel photo: final runs on the whole picture and the preview road for a
// 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"
#include "engine/main_window_core.h"

namespace {

// The engine takes the brush sheet from the main window when a run starts: without one there
// would be no pastel sheet and nothing to paint. Set PICTAVERNE_ASSETS to the built-in pictures.
struct SheetWindow : engine::MainWindowCore {};

std::array<int, 5> sliders(const benchmark::State& state) {
  return {int(state.range(1)), int(state.range(2)), int(state.range(3)), int(state.range(4)), int(state.range(5))};
}

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) {
  SheetWindow w;
  w.FEraseBdChecked = true;
  engine::MainWindowCore* previous = engine::Form1.exchange(&w);
  bench::finalRuns(state, int(state.range(0)), sliders(state));
  engine::Form1.store(previous);
}
BENCHMARK(BM_FinalRun)
    ->Args({302, 10, 70, 30, 30, 100})
    ->Args({302, 0, 100, 60, 60, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({302, 10, 70, 30, 30, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
