// Timings of the old-print looks on the 12-megapixel photo: Vintage / Sepia (402) and Retro film (403)
// as final runs on the whole picture, and the whole preview road for a 600 x 400 crop.
// Reports ms per megapixel. Vintage reads the film texture: set PICTAVERNE_ASSETS to the asset bundle.
#include "effect_bench.h"
#include "engine/asset_repository.h"
#include "rtl/parallel.h"

namespace {

std::array<int, 5> defaultsOf(int effect) {
  return effect == 402 ? std::array<int, 5>{0, 70, 50, 50, 25} : std::array<int, 5>{30, 35, 60, 20, 25};
}

// range(0): effect number; range(1): workers (0 = the default arena).
void BM_FinalRun(benchmark::State& state) {
  const int effect = int(state.range(0));
  rtl::setWorkerCount(int(state.range(1)));
  if (effect == 402 && !engine::AssetRepository::instance().image("OldFilmTexture"))
    state.SetLabel("no film texture: grain is noise alone");
  bench::finalRuns(state, effect, defaultsOf(effect));
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_FinalRun)
    ->ArgsProduct({{402, 403}, {1, 0}})
    ->ArgNames({"effect", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  const int effect = int(state.range(0));
  bench::previewRuns(state, effect, defaultsOf(effect));
}
BENCHMARK(BM_PreviewOf600x400Crop)->Arg(402)->Arg(403)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
