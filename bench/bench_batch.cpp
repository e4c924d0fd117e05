// A batch with one effect over the photos of the test data, file by file, through the code the window's
// batch runs for each: the picture read and opened as a document (with its undo entry), the effect as a
// final run on the engine's thread until it is handed over, and the result written as batch writes it.
// Against that, the same effect alone through the engine's synchronous entry on the same picture.
// Reports the median of each part per file; the results go to a temporary folder. The window's own
// wait between a run's end and the next file is not part of this (bench_window times a whole batch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "app/document/open_rules.h"
#include "app/document/save_rules.h"
#include "app/script/batch_rules.h"
#include "effect_bench.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"

namespace {

namespace fs = std::filesystem;

// Pencil sketch 1: a medium effect, so that reading and writing show at their true share.
constexpr int kEffect = 100;

engine::EffectEngine::Values startValues() {
  engine::EffectEngine::Values values{};
  if (const engine::EffectDescriptor* d = effects::findEffect(kEffect))
    for (size_t i = 0; i < values.size(); ++i) values[i] = d->sliders[i].defaultValue;
  return values;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

fs::path outputFolder() {
  static const fs::path kFolder = [] {
    fs::path folder = fs::temp_directory_path() / ("pictaverne-bench-batch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
  }();
  return kFolder;
}

void batchFile(benchmark::State& state, const fs::path& file) {
  const engine::EffectEngine::Values values = startValues();
  engine::EffectEngine& runs = engine::EffectEngine::instance();
  engine::RunObserver observer;
  engine::Session session(observer);
  const fs::path output = outputFolder() / app::batchOutputFileName(file).filename();

  // The effect alone, on the picture as the batch opens it, once out of the timing to fill caches.
  const app::PictureFile opened = app::readPictureFile(file);
  if (!opened.picture) return state.SkipWithError(opened.failure);
  auto dest = gfx::Surface::make(opened.picture->width(), opened.picture->height());
  session.document.source = session.document.result = opened.picture;
  runs.runNow(&session, opened.picture, *dest, effects::effectNumbered(kEffect), values, false);

  std::vector<double> load, effect, save, total, alone;
  for (auto _ : state) {
    session.document.history.clear();  // the ring holds 100 entries; its size does not change a save
    const auto t0 = Clock::now();
    // Opening: read and copy, then source and result with their undo entry, as the window installs a file.
    const app::PictureFile read = app::readPictureFile(file);
    if (!read.picture) return state.SkipWithError(read.failure);
    session.document.source = session.document.result = read.picture;
    session.document.history.save(session.document.result, session.document.source);
    const auto t1 = Clock::now();
    // The final run, from its start to the hand-over of its result (with its undo entry).
    runs.start(session, effects::effectNumbered(kEffect), values);
    if (!session.run.busy()) return state.SkipWithError("the run did not start");
    rtl::pumpMainThreadCallsFor(std::chrono::minutes(5), [&] { return !session.run.busy(); });
    if (session.document.result == read.picture) return state.SkipWithError("the run made no picture");
    const auto t2 = Clock::now();
    std::string error;
    if (!app::encodeAndWrite(*session.document.result, output, &error)) return state.SkipWithError(error.c_str());
    const auto t3 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());

    // The run's thread ends after the hand-over; the window does not wait for that, nor does the timing.
    rtl::waitForThreads(std::chrono::seconds(10), true);
    const auto a0 = Clock::now();
    runs.runNow(&session, read.picture, *dest, effects::effectNumbered(kEffect), values, false);
    rtl::pumpMainThreadCalls();
    benchmark::DoNotOptimize(dest->row(0));
    const auto a1 = Clock::now();

    load.push_back(ms(t0, t1));
    effect.push_back(ms(t1, t2));
    save.push_back(ms(t2, t3));
    total.push_back(ms(t0, t3));
    alone.push_back(ms(a0, a1));
  }
  std::error_code ignored;
  fs::remove(output, ignored);
  state.counters["MP"] = double(opened.picture->width()) * opened.picture->height() / 1e6;
  state.counters["load_ms"] = median(load);
  state.counters["effect_ms"] = median(effect);
  state.counters["save_ms"] = median(save);
  state.counters["total_ms"] = median(total);
  state.counters["alone_ms"] = median(alone);
}

}  // namespace

int main(int argc, char** argv) {
  // One benchmark per photo, in name order.
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(PV_TESTDATA_DIR) / "photos"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files)
    benchmark::RegisterBenchmark(("BM_BatchFile/" + file.filename().string()).c_str(),
                                 [file](benchmark::State& state) { batchFile(state, file); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(3);
  const int status = bench::runEffectBenchmarks(argc, argv);
  std::error_code ignored;
  fs::remove_all(outputFolder(), ignored);
  return status;
}
