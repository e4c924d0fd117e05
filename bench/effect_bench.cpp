#include "effect_bench.h"

#include <atomic>
#include <chrono>

#include "bench_photo.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "engine/main_window_core.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"

namespace bench {

void perMegapixel(benchmark::State& state, double pixels) {
  // Seconds per megapixel, printed with its unit ("41.6ms").
  state.counters["s_per_MP"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

std::array<int, 5> sliders(const benchmark::State& state, int first) {
  std::array<int, 5> p{};
  for (int i = 0; i < 5; ++i) p[size_t(i)] = int(state.range(first + i));
  return p;
}

void finalRunsInWindow(benchmark::State& state, int effect, const std::array<int, 5>& p) {
  engine::MainWindowCore w;
  w.FEraseBdChecked = true;
  engine::MainWindowCore* previous = engine::Form1.exchange(&w);
  finalRuns(state, effect, p);
  engine::Form1.store(previous);
}

void finalRuns(benchmark::State& state, int effect, const std::array<int, 5>& p) {
  const auto& src = photo();
  auto dest = gfx::Surface::make(src->width(), src->height());
  auto& engine = engine::EffectEngine::instance();
  // The first run may decode built-in pictures or fill caches: keep that out of the timing.
  engine.ProcessEffectOnSurface(src, *dest, effect, p[0], p[1], p[2], p[3], p[4], false);
  for (auto _ : state) {
    engine.ProcessEffectOnSurface(src, *dest, effect, p[0], p[1], p[2], p[3], p[4], false);
    rtl::pumpMainThreadCalls();
    benchmark::DoNotOptimize(dest->row(0));
  }
  perMegapixel(state, double(src->width()) * src->height());
}

namespace {

// A window that only notes when a preview arrives.
struct PreviewWindow : engine::MainWindowCore {
  std::atomic<int> installs{0};
  void InstallPreview(const gfx::ImageRef&, int, int) override { installs.fetch_add(1); }
};

}  // namespace

void previewRuns(benchmark::State& state, int effect, const std::array<int, 5>& p) {
  PreviewWindow w;
  engine::MainWindowCore* previous = engine::Form1.exchange(&w);
  w.VOrSourceImage = photo();
  w.VOrImage = w.VOrSourceImage;
  w.previewBoxWidth = 600;
  w.previewBoxHeight = 400;
  w.PreviewStartX = 1000;
  w.PreviewStartY = 1000;
  for (auto _ : state) {
    const int before = w.installs.load();
    engine::EffectEngine::instance().ProcessEffect(effect, p[0], p[1], p[2], p[3], p[4], true);
    rtl::pumpMainThreadCallsFor(std::chrono::seconds(10), [&] { return w.installs.load() > before; });
  }
  rtl::waitForThreads(std::chrono::seconds(10), true);
  engine::Form1.store(previous);
  perMegapixel(state, 600.0 * 400.0);
}

int runEffectBenchmarks(int argc, char** argv) {
  // Effects hand some steps to the main thread: this one, which waits for them by pumping.
  rtl::setMainThread();
  effects::registerAllEffects();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
