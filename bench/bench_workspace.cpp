// The workspace redraw of the 12-megapixel photo into a 1920 x 1080 view: one pan step (cubic) and one
// wheel-zoom step (nearest, as during a zoom burst), at several zooms. Each must stay under 16 ms.
#include <benchmark/benchmark.h>

#include "app/view/workspace_view.h"
#include "bench_photo.h"

namespace {

constexpr app::view::Size kView{1920, 1080};

app::view::Size photoSize() { return {bench::photo()->width(), bench::photo()->height()}; }

// The zoom under test: 0 = fitted (about 0.36), otherwise range/100.
app::view::Transform startView(benchmark::State& state) {
  const auto pic = photoSize();
  if (state.range(0) == 0) return app::view::bestFit(pic, kView);
  const float z = float(state.range(0)) / 100;
  return {z, app::view::centreIn(pic, z, kView)};
}

void BM_PanStep(benchmark::State& state) {
  auto surface = gfx::Surface::make(kView.w, kView.h);
  auto t = startView(state);
  float step = 1;
  for (auto _ : state) {
    t.pan.x += step;
    t.pan.y += step;
    step = -step;
    app::view::render(*surface, bench::photo(), photoSize(), t, false);
    benchmark::DoNotOptimize(surface->data());
  }
}
BENCHMARK(BM_PanStep)->ArgName("zoom%")->Arg(0)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WheelZoomStep(benchmark::State& state) {
  auto surface = gfx::Surface::make(kView.w, kView.h);
  auto t = startView(state);
  const gfx::Point mouse{700, 400};
  int delta = 120;
  for (auto _ : state) {
    const float z = app::view::wheelZoom(t.zoom, delta);
    t.pan = app::view::panAbout(t.pan, t.zoom, z, mouse);
    t.zoom = z;
    delta = -delta;
    app::view::render(*surface, bench::photo(), photoSize(), t, true);
    benchmark::DoNotOptimize(surface->data());
  }
}
BENCHMARK(BM_WheelZoomStep)->ArgName("zoom%")->Arg(0)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

// The one cubic redraw at the end of a zoom burst.
void BM_BurstEndRedraw(benchmark::State& state) {
  auto surface = gfx::Surface::make(kView.w, kView.h);
  const auto t = startView(state);
  for (auto _ : state) {
    app::view::render(*surface, bench::photo(), photoSize(), t, false);
    benchmark::DoNotOptimize(surface->data());
  }
}
BENCHMARK(BM_BurstEndRedraw)->ArgName("zoom%")->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
