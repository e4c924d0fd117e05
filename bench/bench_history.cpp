// Timings of the undo history on the 12-MP photo: a save (one JPEG encode), a transparent save
// (PNG at the history's zlib level) and an undo step (decode, source from the cache).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench_photo.h"
#include "engine/history.h"
#include "gfx/codec.h"
#include "gfx/pixel.h"

namespace {

gfx::ImageRef freshCopy(const gfx::Image& img) {
  auto buf = img.buffer().clone();
  if (!buf) std::abort();
  return gfx::Image::adopt(std::move(*buf), img.isOpaque());
}

// The photo at alpha 128 everywhere.
const gfx::ImageRef& halfTransparent() {
  static const gfx::ImageRef kPicture = [] {
    auto buf = bench::photo()->buffer().clone();
    if (!buf) std::abort();
    uint32_t* p = buf->data();
    for (size_t i = 0, n = size_t(buf->width()) * size_t(buf->height()); i < n; ++i)
      p[i] = gfx::premultiply((p[i] & 0x00FFFFFFu) | 0x80000000u);
    return gfx::Image::adopt(std::move(*buf));
  }();
  return kPicture;
}

// Each iteration saves a new result object on the same source: only the result is encoded.
void BM_SaveOpaque12MP(benchmark::State& state) {
  engine::ImageHistory h;
  const gfx::ImageRef source = bench::photo();
  h.save(freshCopy(*source), source);
  for (auto _ : state) {
    state.PauseTiming();
    const gfx::ImageRef result = freshCopy(*source);
    state.ResumeTiming();
    h.save(result, source);
  }
  state.counters["KB"] = double(h.snapshotAt(h.count() - 1)->displayData.size()) / 1024;
}
BENCHMARK(BM_SaveOpaque12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveTransparent12MP(benchmark::State& state) {
  engine::ImageHistory h;
  const gfx::ImageRef source = bench::photo();
  h.save(freshCopy(*source), source);
  for (auto _ : state) {
    state.PauseTiming();
    const gfx::ImageRef result = freshCopy(*halfTransparent());
    state.ResumeTiming();
    h.save(result, source);
  }
  state.counters["KB"] = double(h.snapshotAt(h.count() - 1)->displayData.size()) / 1024;
}
BENCHMARK(BM_SaveTransparent12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zlib level trade-off behind ImageHistory::kPngLevel.
void BM_PngLevel12MP(benchmark::State& state) {
  const int level = int(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) bytes = gfx::codec::encode(*halfTransparent(), gfx::codec::Format::Png, level).size();
  state.counters["KB"] = double(bytes) / 1024;
}
BENCHMARK(BM_PngLevel12MP)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Undo and redo alternate between two results on one source: one display decode per step.
void BM_UndoStep12MP(benchmark::State& state) {
  engine::ImageHistory h;
  const gfx::ImageRef source = bench::photo();
  h.save(freshCopy(*source), source);
  h.save(freshCopy(*source), source);
  bool back = true;
  for (auto _ : state) {
    gfx::ImageRef d, s;
    const bool ok = back ? h.undo(d, s) : h.redo(d, s);
    if (!ok) state.SkipWithError("undo failed");
    benchmark::DoNotOptimize(d);
    back = !back;
  }
}
BENCHMARK(BM_UndoStep12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
