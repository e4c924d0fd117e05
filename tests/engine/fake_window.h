// A main window without widgets, recording what the engine asked of it.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/effect_engine.h"
#include "engine/session.h"
#include "gfx/surface.h"
#include "rtl/tick.h"

namespace testing_support {

// Owns its session as the main window does, and previews through a box at zoom 1 whose crop start is
// pulled inside the picture as the preview box does it.
struct FakeWindow : engine::RunObserver {
  engine::Session session{*this};
  engine::Document& document = session.document;
  engine::RunOptions& options = session.options;
  engine::RunState& run = session.run;

  std::vector<std::string> messages;
  std::vector<double> shownProgress;
  int hides = 0, redraws = 0, closes = 0;
  std::vector<int> previewPercents;
  gfx::ImageRef installedPreview;
  int installedViewW = 0, installedViewH = 0, installs = 0;
  int previewEnds = 0;
  int previewStartX = 0, previewStartY = 0;
  int previewBoxWidth = 300, previewBoxHeight = 300;

  FakeWindow() = default;
  FakeWindow(const FakeWindow&) = delete;
  FakeWindow& operator=(const FakeWindow&) = delete;

  void progressShown(double p) override { shownProgress.push_back(p); }
  void progressHidden() override { ++hides; }
  void resultChanged() override { ++redraws; }
  void message(const std::string& t) override { messages.push_back(t); }
  void previewPicture(const gfx::ImageRef&, int pct) override { previewPercents.push_back(pct); }
  void previewReady(const gfx::ImageRef& r, int w, int h) override {
    installedPreview = r;
    installedViewW = w;
    installedViewH = h;
    ++installs;
  }
  void previewEnded() override { ++previewEnds; }
  std::string runName(const engine::RunClaim& c) override {
    return c.effect ? "Effect" + std::to_string(c.effect->number) : c.name;
  }
  void closeNow() override { ++closes; }

  // Makes `ctx` a final run's context that reports to this window, as the engine binds a run.
  void bindFinalRun(engine::EffectContext& ctx) {
    ctx.session = &session;
    ctx.owner.emplace(session.callOwner());
    ctx.flags = run.flags();
    ctx.job.cancel = &run.cancel;
  }

  // The crop a preview of the source picture runs on.
  engine::PreviewCrop previewCrop() {
    const int sw = document.source ? document.source->width() : 0;
    const int sh = document.source ? document.source->height() : 0;
    previewStartX = std::max(std::min(previewStartX, sw - previewBoxWidth), 0);
    previewStartY = std::max(std::min(previewStartY, sh - previewBoxHeight), 0);
    return {previewStartX,
            previewStartY,
            std::min(previewBoxWidth, sw - previewStartX),
            std::min(previewBoxHeight, sh - previewStartY),
            previewBoxWidth,
            previewBoxHeight};
  }
};

// While it lives the clock moves 60 ms at every look, so that every report passes the display's pace.
class FastClock {
public:
  FastClock() {
    rtl::setTickSource([this] { return now_.fetch_add(60) + 60; });
  }
  ~FastClock() { rtl::resetTickSource(); }
  FastClock(const FastClock&) = delete;
  FastClock& operator=(const FastClock&) = delete;

private:
  std::atomic<uint32_t> now_{0};
};

// A w x h opaque picture of one colour.
inline gfx::ImageRef solidImage(int w, int h, uint32_t color) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = color;
  return s->snapshot();
}

// A test effect under `number`, with the options it honours: made on the first call with a routine,
// found by its number afterwards (the latest made for that number).
inline const engine::EffectDescriptor& testEffect(int number, engine::EffectRoutine routine = nullptr,
                                                  engine::EffectOptions options = {}) {
  static std::deque<engine::EffectDescriptor> kept;  // runs keep pointers to them
  if (!routine) {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      if (it->number == number) return *it;
  }
  engine::EffectDescriptor& d = kept.emplace_back();
  d.number = number;
  d.routine = routine;
  d.options = options;
  return d;
}

}  // namespace testing_support
