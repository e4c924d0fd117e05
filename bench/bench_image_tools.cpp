// The image tools on the 12-megapixel photo: what the resize panel's OK and a quarter turn cost for
// the document's two pictures.
#include <benchmark/benchmark.h>

#include "bench_photo.h"
#include "engine/image_ops.h"

namespace {

// Both pictures at half their size, as confirming 50 % does.
void resizeHalf(benchmark::State& state) {
  const gfx::ImageRef& photo = bench::photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::scaleImage(photo, photo->width() / 2, photo->height() / 2));
    benchmark::DoNotOptimize(engine::scaleImage(photo, photo->width() / 2, photo->height() / 2));
  }
}
BENCHMARK(resizeHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

void rotateQuarter(benchmark::State& state) {
  const gfx::ImageRef& photo = bench::photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::rotateImage90(photo, true));
    benchmark::DoNotOptimize(engine::rotateImage90(photo, true));
  }
}
BENCHMARK(rotateQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
