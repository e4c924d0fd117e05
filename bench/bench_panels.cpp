// What opening a tool panel costs: the frosted backdrop of a full-HD window, at scale 1 and 1.5.
#include <benchmark/benchmark.h>

#include "app/core/panel_backdrop.h"
#include "gfx/surface.h"

namespace {

// A window-like picture: bands of colour with some detail for the blur to work on.
gfx::ImageRef windowSnapshot(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s->row(y)[x] = 0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 3) & 0xFF) << 8 |
                     uint32_t((x ^ y) & 0xFF);
  return s->snapshot();
}

void panelBackdrop(benchmark::State& state) {
  const float scale = float(state.range(0)) / 100;
  const gfx::ImageRef snapshot = windowSnapshot(int(1920 * scale), int(1080 * scale));
  for (auto _ : state) benchmark::DoNotOptimize(app::makePanelBackdrop(snapshot, scale));
}
BENCHMARK(panelBackdrop)->ArgName("scale_pct")->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
