// Engine timings on the 12-megapixel photo: stippling, the paper texture, and the whole preview road
// (job start, crop, effect, hand-over) for a 600 x 400 crop. Reports ms per megapixel where it applies.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_photo.h"
#include "effect_bench.h"
#include "engine/asset_repository.h"
#include "engine/paper_texture.h"
#include "rtl/parallel.h"

namespace {

// Arg "workers": 1 = one worker, 0 = the default arena. The error diffusion itself is one serial sweep.
void BM_Stippling(benchmark::State& state) {
  rtl::setWorkerCount(int(state.range(0)));
  bench::finalRuns(state, 201, {50, 0, 0, 0, 0});
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_Stippling)->ArgNames({"workers"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaperTexture(benchmark::State& state) {
  rtl::setWorkerCount(int(state.range(0)));
  const auto& src = bench::photo();
  const auto texture = engine::AssetRepository::instance().image("TextureList/Canvas");
  if (!texture) {
    state.SkipWithError("no texture: set PICTAVERNE_ASSETS to the asset bundle");
    return;
  }
  for (auto _ : state) {
    gfx::ImageRef img = src;
    engine::applyPaperTextureAt(img, *texture, 50, 1, 17);
    benchmark::DoNotOptimize(img);
  }
  bench::perMegapixel(state, double(src->width()) * src->height());
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_PaperTexture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The texture panel's preview: the relief on the part the box shows, 200 x 200 photo pixels at 100 %,
// 2000 x 2000 at 10 %; and the luma grid it computes once per chosen texture.
void BM_TexturePreviewRelief(benchmark::State& state) {
  const auto texture = engine::AssetRepository::instance().image("TextureList/Paper");
  if (!texture) {
    state.SkipWithError("no texture: set PICTAVERNE_ASSETS to the asset bundle");
    return;
  }
  const engine::TextureLuma luma = engine::textureLumaMap(texture.get());
  const int side = int(state.range(0));
  std::vector<uint32_t> pixels(size_t(side) * size_t(side), 0xFF808080u);
  for (auto _ : state) {
    engine::paperRelief(pixels.data(), side, side, size_t(side), luma, 50, 1, 0);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_TexturePreviewRelief)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextureLumaMap(benchmark::State& state) {
  const auto texture = engine::AssetRepository::instance().image("TextureList/Paper");
  if (!texture) {
    state.SkipWithError("no texture: set PICTAVERNE_ASSETS to the asset bundle");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(engine::textureLumaMap(texture.get()));
}
BENCHMARK(BM_TextureLumaMap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  bench::previewRuns(state, int(state.range(0)), {50, 0, 0, 0, 0});
}
BENCHMARK(BM_PreviewOf600x400Crop)->Arg(201)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
