// Mosaic (500), Circles (502) and Triangles (503) on the 12-megapixel photo: final runs on the whole
// picture, with and without outlines, and the preview road for a 600 x 400 crop. Reports ms per megapixel.
#include "effect_bench.h"
#include "engine/session.h"

namespace {

// Arguments: effect number, outlines on (1) or off (0), then P1..P5.
void BM_FinalRun(benchmark::State& state) {
  engine::RunObserver observer;
  engine::Session session(observer);
  session.options.eraseBackground = true;
  session.options.drawContours = state.range(1) != 0;
  session.options.contourColor = 0xFF202020u;
  bench::finalRuns(state, int(state.range(0)), bench::sliders(state, 2), &session);
}
BENCHMARK(BM_FinalRun)
    ->Args({500, 0, 20, 20, 80, 35, 25})
    ->Args({500, 1, 20, 20, 80, 35, 25})
    ->Args({502, 0, 20, 30, 80, 35, 25})
    ->Args({503, 0, 10, 30, 50, 35, 25})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), bench::sliders(state, 2));
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({500, 0, 20, 20, 80, 35, 25})
    ->Args({502, 0, 20, 30, 80, 35, 25})
    ->Args({503, 0, 10, 30, 50, 35, 25})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
