// What opening a tool panel costs: the frosted backdrop of a full-HD window, at scale 1 and 1.5; and the
// colour-table panel's previews of all built-in tables.
#include <benchmark/benchmark.h>

#include "app/panels/common/panel_backdrop.h"
#include "gfx/surface.h"

#ifdef PV_BENCH_LUT_PREVIEWS
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <vector>

#include "bench_photo.h"
#include "effects/photo/cube_lut.h"
#include "effects/photo/embedded_luts.h"
#include "engine/image_ops.h"
#include "rtl/resource_bundle.h"
#endif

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

#ifdef PV_BENCH_LUT_PREVIEWS
// The 18 built-in tables applied to the photo's 360-pixel thumbnail, all started on the shared pool at
// once as the panel starts its renders, timed until the last one is back.
void lutPanelPreviews(benchmark::State& state) {
  rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  const gfx::ImageRef& photo = bench::photo();
  const gfx::ImageRef thumbnail = engine::scaleImage(photo, 360, 360 * photo->height() / photo->width());
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> tables;
  for (const std::string& name : effects::embeddedLutNames())
    if (auto table = effects::findEmbeddedLut(name))
      tables.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(table->data)));
  if (tables.size() != 18) {
    std::fprintf(stderr, "expected the 18 built-in tables, found %zu\n", tables.size());
    std::exit(1);
  }
  for (auto _ : state) {
    std::latch back(std::ptrdiff_t(tables.size()));
    for (const auto& table : tables)
      QThreadPool::globalInstance()->start([&back, &thumbnail, table] {
        benchmark::DoNotOptimize(effects::lutPreview(thumbnail, *table));
        back.count_down();
      });
    back.wait();
  }
}
BENCHMARK(lutPanelPreviews)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
