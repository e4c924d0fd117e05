// What the effect benchmarks share: per-megapixel counters, final runs and the preview road on the photo.
#pragma once
#include <benchmark/benchmark.h>

#include <array>

namespace engine {
class Session;
}

namespace bench {

// Adds "s_per_MP" (seconds per megapixel) for `pixels` pixels handled per iteration.
void perMegapixel(benchmark::State& state, double pixels);
// The five slider values of a benchmark's arguments, starting at argument `first`.
std::array<int, 5> sliders(const benchmark::State& state, int first = 1);
// Each iteration: one final run of `effect` on the photo through the engine's synchronous entry, with the
// options of `session` (none: the defaults).
void finalRuns(benchmark::State& state, int effect, const std::array<int, 5>& p, engine::Session* session = nullptr);
// The same in a session with the erase option on, whose brush sheet and options the run takes.
void finalRunsInWindow(benchmark::State& state, int effect, const std::array<int, 5>& p);
// Each iteration: a preview of a 600 x 400 crop of the photo, from the request to the installed picture.
void previewRuns(benchmark::State& state, int effect, const std::array<int, 5>& p);
// The benchmarks' main: the calling thread is the main thread and every built effect is registered.
int runEffectBenchmarks(int argc, char** argv);

}  // namespace bench
