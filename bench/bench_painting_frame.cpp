// The brush-stroke frame on the 12-megapixel photo, as the frame panel asks for it (margin 20,
// brush 40) and as a script's default width of 60 gives it. Reports ms per megapixel of the photo.
#include "bench_photo.h"
#include "effect_bench.h"
#include "effects/painting/brushstroke_frame.h"
#include "engine/asset_repository.h"
#include "rtl/random.h"

namespace {

// Arguments: border width, brush size.
void BM_BrushstrokesFrame(benchmark::State& state) {
  const auto& src = bench::photo();
  const auto atlas = engine::AssetRepository::instance().image("TemplateMatchingBrushes");
  if (!atlas) {
    state.SkipWithError("no stamp atlas: build the asset bundle or set PICTAVERNE_ASSETS");
    return;
  }
  const int width = int(state.range(0)), brush = int(state.range(1));
  rtl::globalRandom().setSeed(1);
  for (auto _ : state) {
    auto framed = effects::applyBrushstrokesFrame(src, atlas, 0xFFFFFFFFu, width, brush);
    benchmark::DoNotOptimize(framed);
  }
  bench::perMegapixel(state, double(src->width()) * src->height());
}
BENCHMARK(BM_BrushstrokesFrame)
    ->ArgNames({"width", "brush"})
    ->Args({20, 40})
    ->Args({60, 40})
    ->Args({60, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
