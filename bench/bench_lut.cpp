// Colour look-up tables on the 12-megapixel photo: reading a 33-point and a 65-point .cube, grading
// through the effect (table from the cache), the same with the finishing stage, the bare pixel pass,
// and a plain copy of the picture's pixels as the floor the grading is measured against.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench_photo.h"
#include "effect_bench.h"
#include "effects/effect_table.h"
#include "effects/photo/cube_lut.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"

namespace {

const std::string kTable33 = PV_TESTDATA_DIR "/luts/kdenlive-BLUE_TINT-33.cube";

void BM_ParseCube33(benchmark::State& state) {
  std::ifstream f(kTable33, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    effects::CubeLUT t = effects::parseCubeLut(text);
    if (t.gridSize != 33) state.SkipWithError("the 33-point table did not read");
    benchmark::DoNotOptimize(t.entries.data());
  }
}
BENCHMARK(BM_ParseCube33)->Unit(benchmark::kMillisecond);

// A 65-point table as grading tools write it: 274,625 data lines of six decimals.
void BM_ParseCube65(benchmark::State& state) {
  constexpr int kPoints = 65;
  std::string text = "TITLE \"bench 65\"\nLUT_3D_SIZE 65\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
  text.reserve(size_t(kPoints) * kPoints * kPoints * 27 + 100);
  char line[64];
  for (int b = 0; b < kPoints; ++b)
    for (int g = 0; g < kPoints; ++g)
      for (int r = 0; r < kPoints; ++r) {
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", r / 64.0 * 0.9 + 0.05, g / 64.0, 1.0 - b / 64.0);
        text += line;
      }
  for (auto _ : state) {
    effects::CubeLUT t = effects::parseCubeLut(text);
    if (t.gridSize != kPoints) state.SkipWithError("the 65-point table did not read");
    benchmark::DoNotOptimize(t.entries.data());
  }
}
BENCHMARK(BM_ParseCube65)->Unit(benchmark::kMillisecond);

// Effect 404 as a final run with the table chosen as a file; the first call fills the cache.
void runEffect(benchmark::State& state, int p2, int p3, int p4, int p5) {
  rtl::setWorkerCount(int(state.range(0)));
  const auto& src = bench::photo();
  engine::RunObserver observer;
  engine::Session window(observer);
  window.options.lut.filePath = kTable33;
  window.options.lut.name = "BLUE_TINT";
  window.document.source = window.document.result = src;
  for (auto _ : state) {
    auto dest = gfx::Surface::make(src->width(), src->height());
    engine::EffectEngine::instance().runNow(&window, src, *dest, effects::effectNumbered(404), {100, p2, p3, p4, p5},
                                            false);
    rtl::pumpMainThreadCalls();
    benchmark::DoNotOptimize(dest->row(0));
  }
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
  const effects::PreparedLUT lut(effects::readCubeLutFile(kTable33));
  for (auto _ : state) benchmark::DoNotOptimize(effects::gradeImage(*src, lut, 0.8f));
  bench::perMegapixel(state, double(src->width()) * src->height());
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_GradePixels33)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the picture's pixels copied into a fresh buffer (one thread, as memcpy is). The buffer is
// new each time, as the graded picture is, so both pay for touching fresh memory.
void BM_CopyPixels(benchmark::State& state) {
  const auto& src = bench::photo();
  const size_t bytes = size_t(src->width()) * size_t(src->height()) * 4;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    for (int y = 0; y < src->height(); ++y)
      std::memcpy(copy.get() + size_t(y) * size_t(src->width()) * 4, src->row(y), size_t(src->width()) * 4);
    benchmark::DoNotOptimize(copy.get());
  }
  bench::perMegapixel(state, double(src->width()) * src->height());
}
BENCHMARK(BM_CopyPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
