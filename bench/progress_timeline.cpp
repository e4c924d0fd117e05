// progress-timeline: starts final runs the way the window does (on a worker, reports through the
// session) and measures what the progress display would show: how long after the start the first
// value arrives, the longest wait between two changes, and how long the display stays at its last
// value before the run ends. A measuring tool for developers, not part of the installed program.
//
//   progress-timeline PHOTO [EFFECT ...] [--threads N] [--each] [--all-max] [--values P1,P2,P3,P4,P5]
//                     [--cancel-at MS]
// --each also lists every change with its time.
// --all-max runs every used slider at its maximum instead of the defaults.
// --values runs with these slider values instead (a value left empty keeps its default).
// --cancel-at presses cancel MS after the start, as Esc does, and adds how long the run took to end.
// Without effect numbers every effect run by the engine is measured.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "effects/photo/embedded_luts.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "gfx/codec.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "runner_options.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Records when the shown value changed.
class Timeline : public engine::RunObserver {
public:
  void progressShown(double percent) override {
    if (percent == last_) return;
    last_ = percent;
    changes.push_back(millisSince(start));
    values.push_back(percent);
  }
  void progressHidden() override { last_ = -1; }

  Clock::time_point start = Clock::now();
  std::vector<double> changes;
  std::vector<double> values;

private:
  double last_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: progress-timeline PHOTO [EFFECT ...] [--threads N] [--each] [--all-max] "
                 "[--values P1,P2,P3,P4,P5] [--cancel-at MS]\n");
    return 2;
  }
  rtl::setMainThread();
  std::vector<int> numbers;
  bool each = false, allMax = false;
  int cancelAt = -1;
  std::array<std::optional<int>, 5> given{};
  for (int i = 2; i < argc; ++i) {
    std::string error;
    if (std::string(argv[i]) == "--each") {
      each = true;
    } else if (std::string(argv[i]) == "--all-max") {
      allMax = true;
    } else if (std::string(argv[i]) == "--values" && i + 1 < argc) {
      const std::string list = argv[++i];
      size_t from = 0;
      for (size_t k = 0; k < given.size() && from <= list.size(); ++k) {
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        if (!item.empty()) {
          const auto v = rtl::parseInt(item);
          if (!v) return std::fprintf(stderr, "progress-timeline: not a slider value: %s\n", item.c_str()), 1;
          given[k] = int(*v);
        }
        from = comma + 1;
      }
    } else if (std::string(argv[i]) == "--cancel-at" && i + 1 < argc) {
      const auto ms = rtl::parseInt(argv[++i]);
      if (!ms || *ms < 0) return std::fprintf(stderr, "progress-timeline: not a millisecond: %s\n", argv[i]), 1;
      cancelAt = int(*ms);
    } else if (bench::readSeedOrThreads(argc, argv, i, error)) {
      if (!error.empty()) return std::fprintf(stderr, "progress-timeline: %s\n", error.c_str()), 1;
    } else if (const auto n = rtl::parseInt(argv[i])) {
      numbers.push_back(int(*n));
    } else {
      return std::fprintf(stderr, "progress-timeline: not an effect number: %s\n", argv[i]), 1;
    }
  }
  const auto decoded = gfx::codec::decodeFile(argv[1]);
  if (!decoded) return std::fprintf(stderr, "progress-timeline: %s\n", decoded.message.c_str()), 1;
  auto& engine = engine::EffectEngine::instance();
  if (numbers.empty())
    for (const engine::EffectDescriptor* d : effects::allEffects())
      if (d->routine) numbers.push_back(d->number);

  std::printf("%-8s %10s %12s %10s %10s %12s\n", "effect", "first ms", "longest gap", "tail ms", "total ms",
              cancelAt >= 0 ? "cancel->end" : "");
  for (int number : numbers) {
    const engine::EffectDescriptor* d = effects::findEffect(number);
    if (!d || !d->routine) {
      std::fprintf(stderr, "progress-timeline: no effect %d\n", number);
      continue;
    }
    Timeline timeline;
    engine::Session session(timeline);
    if (d->options.colorTable) effects::initEmbeddedLuts(session.options.lut);
    session.document.source = decoded.image;
    session.document.result = decoded.image;
    // As the window does on opening a picture: the history already holds the source, so that the run's
    // own save encodes only its result.
    session.document.history.save(decoded.image, decoded.image);
    auto values = d->defaults();
    if (allMax)
      for (size_t k = 0; k < values.size(); ++k)
        if (d->sliders[k].used()) values[k] = d->sliders[k].max;
    for (size_t k = 0; k < values.size(); ++k)
      if (given[k]) values[k] = *given[k];
    timeline.start = Clock::now();
    engine.start(session, *d, values);
    double cancelToEnd = 0;
    if (cancelAt >= 0 &&
        !rtl::pumpMainThreadCallsFor(std::chrono::milliseconds(cancelAt), [&] { return !session.run.busy(); })) {
      session.run.cancel = true;
      const auto pressed = Clock::now();
      rtl::pumpMainThreadCallsFor(std::chrono::minutes(30), [&] { return !session.run.busy(); });
      cancelToEnd = millisSince(pressed);
    }
    rtl::pumpMainThreadCallsFor(std::chrono::minutes(30), [&] { return !session.run.busy(); });
    const double total = millisSince(timeline.start);
    const auto& c = timeline.changes;
    double gap = c.empty() ? total : c.front();
    for (size_t k = 1; k < c.size(); ++k) gap = std::max(gap, c[k] - c[k - 1]);
    const double tail = c.empty() ? total : total - c.back();
    gap = std::max(gap, tail);
    std::printf("%-8d %10.0f %12.0f %10.0f %10.0f", number, c.empty() ? total : c.front(), gap, tail, total);
    if (cancelAt >= 0) std::printf(" %12.0f", cancelToEnd);
    std::printf("\n");
    if (each)
      for (size_t k = 0; k < c.size(); ++k) std::printf("    %8.0f ms  %5.1f %%\n", c[k], timeline.values[k]);
    std::fflush(stdout);
  }
  return 0;
}
