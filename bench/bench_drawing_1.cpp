// Pencil Sketch 1 on the 12-megapixel photo: final runs on the whole picture and the preview road for
// a 600 x 400 crop. Reports ms per megapixel. It reads the pencil texture: set PICTAVERNE_ASSETS to the
// asset bundle.
#include "effect_bench.h"
#include "engine/asset_repository.h"

namespace {

bool haveTexture(benchmark::State& state) {
  if (engine::AssetRepository::instance().image("PencilTexture")) return true;
  state.SkipWithError("no texture: set PICTAVERNE_ASSETS to the asset bundle");
  return false;
}

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) {
  if (haveTexture(state)) bench::finalRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_FinalRun)
    ->Args({100, 20, 50, 65, 5, 80})
    ->Args({100, 0, 50, 65, 5, 80})
    ->Args({100, 60, 20, 50, 30, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  if (haveTexture(state)) bench::previewRuns(state, int(state.range(0)), bench::sliders(state));
}
BENCHMARK(BM_PreviewOf600x400Crop)->Args({100, 20, 50, 65, 5, 80})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
