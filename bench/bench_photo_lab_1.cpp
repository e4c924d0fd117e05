// Orton filter and Adjustments on the 12-megapixel photo: final runs on the whole picture and the
// preview road for a 600 x 400 crop. Reports ms per megapixel.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench_photo.h"
#include "effects/effect_table.h"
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

// Arguments: effect number, then P1..P5.
void BM_FinalRun(benchmark::State& state) {
  const auto& src = bench::photo();
  for (auto _ : state) {
    auto dest = gfx::Surface::make(src->width(), src->height());
    engine::TEffectEngine::instance().ProcessEffectOnSurface(
        src, *dest, int(state.range(0)), int(state.range(1)), int(state.range(2)), int(state.range(3)),
        int(state.range(4)), int(state.range(5)), false);
    benchmark::DoNotOptimize(dest->row(0));
  }
  perMegapixel(state, double(src->width()) * src->height());
}
BENCHMARK(BM_FinalRun)
    ->Args({400, 40, 25, 50, 50, 40})
    ->Args({400, 100, 25, 50, 50, 60})
    ->Args({401, 52, 52, 55, 15, 52})
    ->Args({401, 52, 52, 55, 100, 0})
    ->Args({401, 50, 50, 50, 0, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
    engine::TEffectEngine::instance().ProcessEffect(int(state.range(0)), int(state.range(1)), int(state.range(2)),
                                                    int(state.range(3)), int(state.range(4)),
                                                    int(state.range(5)), true);
    rtl::pumpMainThreadCallsFor(std::chrono::seconds(10), [&] { return w.installs.load() > before; });
  }
  rtl::waitForThreads(std::chrono::seconds(10), true);
  engine::Form1.store(nullptr);
  perMegapixel(state, 600.0 * 400.0);
}
BENCHMARK(BM_PreviewOf600x400Crop)
    ->Args({400, 40, 25, 50, 50, 40})
    ->Args({401, 52, 52, 55, 15, 52})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
