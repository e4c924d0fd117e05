// Engine timings on the 12-megapixel photo: stippling, the paper texture, and the whole preview road
// (job start, crop, effect, hand-over) for a 600 x 400 crop. Reports ms per megapixel where it applies.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench_photo.h"
#include "effects/effect_table.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "engine/main_window_core.h"
#include "engine/paper_texture.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/threads.h"

namespace {

void perMegapixel(benchmark::State& state, const gfx::Image& img) {
  state.counters["ms_per_MP"] = benchmark::Counter(double(img.width()) * img.height() / 1e9,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void setWorkers(benchmark::State& state) { rtl::setWorkerCount(int(state.range(0))); }

void BM_Stippling(benchmark::State& state) {
  const auto& src = bench::photo();
  for (auto _ : state) {
    auto dest = gfx::Surface::make(src->width(), src->height());
    engine::TEffectEngine::instance().ProcessEffectOnSurface(src, *dest, 201, 50, 0, 0, 0, 0, false);
    benchmark::DoNotOptimize(dest->row(0));
  }
  perMegapixel(state, *src);
}
BENCHMARK(BM_Stippling)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaperTexture(benchmark::State& state) {
  setWorkers(state);
  const auto& src = bench::photo();
  const auto texture = engine::AssetRepository::instance().image("TextureList/Canvas");
  if (!texture) {
    state.SkipWithError("no texture: set PICTAVERNE_ASSETS to the asset bundle");
    return;
  }
  for (auto _ : state) {
    gfx::ImageRef img = src;
    engine::ApplyPaperTextureAt(img, *texture, 50, 1, 17);
    benchmark::DoNotOptimize(img);
  }
  perMegapixel(state, *src);
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_PaperTexture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window that only notes when a preview arrives.
struct PreviewWindow : engine::MainWindowCore {
  std::atomic<int> installs{0};
  void InstallPreview(const gfx::ImageRef&, int, int) override { installs.fetch_add(1); }
};

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  PreviewWindow w;
  engine::Form1.store(&w);
  w.VOrSourceImage = bench::photo();
  w.VOrImage = w.VOrSourceImage;
  w.previewBoxWidth = 600;
  w.previewBoxHeight = 400;
  w.PreviewStartX = 1000;
  w.PreviewStartY = 1000;
  for (auto _ : state) {
    const int before = w.installs.load();
    engine::TEffectEngine::instance().ProcessEffect(int(state.range(0)), 50, 0, 0, 0, 0, true);
    rtl::pumpMainThreadCallsFor(std::chrono::seconds(10), [&] { return w.installs.load() > before; });
  }
  rtl::waitForThreads(std::chrono::seconds(10), true);
  engine::Form1.store(nullptr);
}
BENCHMARK(BM_PreviewOf600x400Crop)->Arg(201)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Effects hand some steps to the main thread: this one, which waits for them by pumping.
  rtl::setMainThread();
  effects::registerAllEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
