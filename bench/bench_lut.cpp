// Colour look-up tables on the 12-megapixel photo: reading a 33-point .cube, grading through the
// effect (table from the cache), the same with the finishing stage, and the bare pixel pass.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bench_photo.h"
#include "effect_bench.h"
#include "effects/effect_table.h"
#include "effects/photo/cube_lut.h"
#include "engine/effect_engine.h"
#include "engine/main_window_core.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"

namespace {

const std::string kTable33 = PV_TESTDATA_DIR "/luts/kdenlive-BLUE_TINT-33.cube";

void BM_ParseCube33(benchmark::State& state) {
  std::ifstream f(kTable33, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    effects::CubeLUT t = effects::ParseCubeLUT(text);
    if (t.LUTSize != 33) state.SkipWithError("the 33-point table did not read");
    benchmark::DoNotOptimize(t.LUT.data());
  }
}
BENCHMARK(BM_ParseCube33)->Unit(benchmark::kMillisecond);

// Effect 404 as a final run with the table chosen as a file; the first call fills the cache.
void runEffect(benchmark::State& state, int P2, int P3, int P4, int P5) {
  rtl::setWorkerCount(int(state.range(0)));
  const auto& src = bench::photo();
  engine::MainWindowCore window;
  window.FLUTFilePath = kTable33;
  window.FLUTName = "BLUE_TINT";
  window.VOrSourceImage = window.VOrImage = src;
  engine::Form1.store(&window);
  for (auto _ : state) {
    auto dest = gfx::Surface::make(src->width(), src->height());
    engine::TEffectEngine::instance().ProcessEffectOnSurface(src, *dest, 404, 100, P2, P3, P4, P5, false);
    rtl::pumpMainThreadCalls();
    benchmark::DoNotOptimize(dest->row(0));
  }
  engine::Form1.store(nullptr);
  bench::perMegapixel(state, double(src->width()) * src->height());
  rtl::setWorkerCount(0);
}

void BM_ApplyLUT33(benchmark::State& state) { runEffect(state, 50, 50, 50, 50); }
BENCHMARK(BM_ApplyLUT33)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyLUT33_WithFinishing(benchmark::State& state) { runEffect(state, 55, 60, 60, 60); }
BENCHMARK(BM_ApplyLUT33_WithFinishing)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pixel pass alone, at 80 % intensity.
void BM_GradePixels33(benchmark::State& state) {
  rtl::setWorkerCount(int(state.range(0)));
  const auto& src = bench::photo();
  const effects::PreparedLUT lut(effects::ReadCubeLUTFile(kTable33));
  for (auto _ : state) benchmark::DoNotOptimize(effects::GradeImage(*src, lut, 0.8f));
  bench::perMegapixel(state, double(src->width()) * src->height());
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_GradePixels33)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
