// One stroke of the manual brush on the 12-megapixel photo: stippling run on a 600 x 400 patch and laid
// over the result through the mask, as the stroke's worker does it.
#include <benchmark/benchmark.h>

#include "app/panels/manual_brush/stroke_application.h"
#include "app/panels/manual_brush/stroke_mask.h"
#include "bench_photo.h"
#include "effects/effect_table.h"
#include "rtl/main_thread.h"

namespace {

constexpr int kStippling = 201;

// A stroke across the middle whose patch, grown by the picture's margin, comes to 600 x 400.
app::StrokeJob strokeJob(const gfx::ImageRef& photo, app::StrokeMask& mask) {
  mask.reset(photo->width(), photo->height());
  const float w = float(photo->width()), h = float(photo->height());
  const float padX = w * 0.01f + 4, padY = h * 0.01f + 4;
  const float x0 = 1500, y0 = 1300, right = x0 + 599 - 2 * padX, bottom = y0 + 399 - 2 * padY;
  const float size = bottom - y0, cy = (y0 + bottom) / 2;
  mask.setBrush(size, 0.5f);
  mask.beginStroke({x0 + size / 2, cy}, {});
  mask.strokeTo({right - size / 2, cy}, {});
  mask.commit();
  app::StrokeJob job;
  job.mask = mask.maskPatch();
  job.effect = &effects::effectNumbered(kStippling);
  job.values = {50, 50, 50, 50, 50};
  job.result = photo;
  job.source = photo;
  return job;
}

void strokeStippling600x400(benchmark::State& state) {
  rtl::setMainThread();
  const gfx::ImageRef& photo = bench::photo();
  app::StrokeMask mask;
  const app::StrokeJob job = strokeJob(photo, mask);
  const gfx::IRect patch = app::strokePatch(job.mask.bounds, photo->width(), photo->height());
  state.counters["patch_w"] = patch.w;
  state.counters["patch_h"] = patch.h;
  for (auto _ : state) benchmark::DoNotOptimize(app::applyStroke(nullptr, job));
}
BENCHMARK(strokeStippling600x400)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the panel does per stroke on the main thread: stamps along the path and the mask's copy (the
// panel keeps its mask from one stroke to the next).
void strokeMask(benchmark::State& state) {
  const gfx::ImageRef& photo = bench::photo();
  app::StrokeMask mask;
  for (auto _ : state) benchmark::DoNotOptimize(strokeJob(photo, mask).mask.bounds);
}
BENCHMARK(strokeMask)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
