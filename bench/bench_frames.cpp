// What "Apply frame" costs on the 12-megapixel photo: both document pictures framed as the window
// frames them, with a built-in frame and with the margin-only one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench_photo.h"
#include "engine/asset_repository.h"
#include "engine/frame_composition.h"
#include "rtl/resource_bundle.h"

namespace {

gfx::ImageRef builtInFrame(const char* name) {
  static const bool kOpened = rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  if (kOpened)
    for (const engine::NamedImage& f : engine::AssetRepository::instance().frameList())
      if (f.name == name && f.image) return f.image;
  std::fprintf(stderr, "bench_frames: no frame %s in %s\n", name, PV_ASSET_BUNDLE);
  std::exit(1);
}

void frameBothPictures(benchmark::State& state, const char* frameName) {
  const gfx::ImageRef& photo = bench::photo();
  const gfx::ImageRef frame = builtInFrame(frameName);
  for (auto _ : state) {
    const engine::FramedPictures out = engine::frameResultAndSource(photo, photo, frame, 150, 0xFFFFFFFF);
    if (!out.result || !out.source) state.SkipWithError("no framed pictures");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(frameBothPictures, frame_3, "3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(frameBothPictures, margin_only_8, "8")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
