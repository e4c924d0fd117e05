// Timings of the old-print looks on the 12-megapixel photo: Vintage / Sepia (402) and Retro film (403)
// as final runs on the whole picture, and the whole preview road for a 600 x 400 crop.
// Reports ms per megapixel. Vintage reads the film texture: set PICTAVERNE_ASSETS to the asset bundle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench_photo.h"
#include "effects/effect_table.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "engine/main_window_core.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/threads.h"

namespace {

void perMegapixel(benchmark::State& state, double pixels) {
  state.counters["ms_per_MP"] = benchmark::Counter(pixels / 1e9, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}

struct Sliders {
  int p1, p2, p3, p4, p5;
};
Sliders defaultsOf(int effect) { return effect == 402 ? Sliders{0, 70, 50, 50, 25} : Sliders{30, 35, 60, 20, 25}; }

// range(0): effect number; range(1): workers (0 = the default arena).
void BM_FinalRun(benchmark::State& state) {
  const int effect = int(state.range(0));
  rtl::setWorkerCount(int(state.range(1)));
  const auto& src = bench::photo();
  if (effect == 402 && !engine::AssetRepository::instance().image("OldFilmTexture"))
    state.SetLabel("no film texture: grain is noise alone");
  const Sliders s = defaultsOf(effect);
  auto dest = gfx::Surface::make(src->width(), src->height());
  // The film texture is decoded and measured on the first run only; keep that out of the timing.
  engine::TEffectEngine::instance().ProcessEffectOnSurface(src, *dest, effect, s.p1, s.p2, s.p3, s.p4, s.p5, false);
  for (auto _ : state) {
    engine::TEffectEngine::instance().ProcessEffectOnSurface(src, *dest, effect, s.p1, s.p2, s.p3, s.p4, s.p5, false);
    benchmark::DoNotOptimize(dest->row(0));
  }
  perMegapixel(state, double(src->width()) * src->height());
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_FinalRun)
    ->ArgsProduct({{402, 403}, {1, 0}})
    ->ArgNames({"effect", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A window that only notes when a preview arrives.
struct PreviewWindow : engine::MainWindowCore {
  std::atomic<int> installs{0};
  void InstallPreview(const gfx::ImageRef&, int, int) override { installs.fetch_add(1); }
};

void BM_PreviewOf600x400Crop(benchmark::State& state) {
  const int effect = int(state.range(0));
  const Sliders s = defaultsOf(effect);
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
    engine::TEffectEngine::instance().ProcessEffect(effect, s.p1, s.p2, s.p3, s.p4, s.p5, true);
    rtl::pumpMainThreadCallsFor(std::chrono::seconds(10), [&] { return w.installs.load() > before; });
  }
  rtl::waitForThreads(std::chrono::seconds(10), true);
  engine::Form1.store(nullptr);
  perMegapixel(state, 600.0 * 400.0);
}
BENCHMARK(BM_PreviewOf600x400Crop)->Arg(402)->Arg(403)->Unit(benchmark::kMillisecond)->UseRealTime();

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
