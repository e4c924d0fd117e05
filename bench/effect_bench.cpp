#include "effect_bench.h"

#include <atomic>
#include <chrono>

#include "bench_photo.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"

namespace bench {

void perMegapixel(benchmark::State& state, double pixels) {
  // Seconds per megapixel, printed with its unit ("41.6ms").
  state.counters["s_per_MP"] = benchmark::Counter(
      pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::array<int, 5> sliders(const benchmark::State& state, int first) {
  std::array<int, 5> p{};
  for (int i = 0; i < 5; ++i) p[size_t(i)] = int(state.range(first + i));
  return p;
}

void finalRunsInWindow(benchmark::State& state, int effect, const std::array<int, 5>& p) {
  engine::RunObserver observer;
  engine::Session session(observer);
  session.options.eraseBackground = true;
  finalRuns(state, effect, p, &session);
}

void finalRuns(benchmark::State& state, int effect, const std::array<int, 5>& p, engine::Session* session) {
  const auto& src = photo();
  auto dest = gfx::Surface::make(src->width(), src->height());
  auto& engine = engine::EffectEngine::instance();
  // The first run may decode built-in pictures or fill caches: keep that out of the timing.
  engine.runNow(session, src, *dest, effects::effectNumbered(effect), p, false);
  for (auto _ : state) {
    engine.runNow(session, src, *dest, effects::effectNumbered(effect), p, false);
    rtl::pumpMainThreadCalls();
    benchmark::DoNotOptimize(dest->row(0));
  }
  perMegapixel(state, double(src->width()) * src->height());
}

namespace {

// A window that only notes when a preview arrives.
struct PreviewWindow : engine::RunObserver {
  std::atomic<int> installs{0};
  void previewReady(const gfx::ImageRef&, int, int) override { installs.fetch_add(1); }
};

}  // namespace

void previewRuns(benchmark::State& state, int effect, const std::array<int, 5>& p) {
  PreviewWindow w;
  engine::Session session(w);
  session.document.source = photo();
  session.document.result = session.document.source;
  const engine::PreviewCrop crop{1000, 1000, 600, 400, 600, 400};
  for (auto _ : state) {
    const int before = w.installs.load();
    engine::EffectEngine::instance().startPreview(session, effects::effectNumbered(effect), p, crop);
    rtl::pumpMainThreadCallsFor(std::chrono::seconds(10), [&] { return w.installs.load() > before; });
  }
  rtl::waitForThreads(std::chrono::seconds(10), true);
  perMegapixel(state, 600.0 * 400.0);
}

int runEffectBenchmarks(int argc, char** argv) {
  // Effects hand some steps to the main thread: this one, which waits for them by pumping.
  rtl::setMainThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
