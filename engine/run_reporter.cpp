#include "engine/run_reporter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "engine/effect_context.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/tick.h"

namespace engine {

struct RunReporter::Shown {
  gfx::ImageRef picture;   // the last partial picture made the shown result (main thread)
  gfx::ImageRef replaced;  // the shown result before the first one (main thread)

  // The pace: partial pictures still waiting for the main thread, when the picture being made was found
  // due, and the tick before which the next one is not.
  std::atomic<int> waiting{0};
  std::atomic<bool> making{false};
  std::atomic<uint32_t> makingSince{0};
  std::atomic<bool> paced{false};
  std::atomic<uint32_t> nextDue{0};
};

namespace {

// Past 100: the run is done. The progress display hides; the preview box learns this is the last picture.
constexpr int kDonePercent = 101;
constexpr uint32_t kProgressGapMs = 50;
constexpr uint32_t kPreviewGapMs = 120;
// After a partial picture that took this long to make, the next waits this many times as long.
constexpr uint32_t kPictureCostShare = 9;
constexpr uint32_t kLongestPictureCostMs = 10000;

// Tick of the last posted report, shared by every run so that runs side by side do not flood the
// main thread between them.
std::atomic<uint32_t> lastPostTick{0};

bool inRange(double v) { return v >= 1 && v <= 100; }

// True when the throttle lets this report through; then the tick is taken.
bool throttlePasses(double value, uint32_t gapMs) {
  const uint32_t now = rtl::tickCount();
  if (uint32_t(now - lastPostTick.load()) <= gapMs && inRange(value)) return false;
  lastPostTick.store(now);
  return true;
}

// Hands a progress value to the session the run belongs to, if it is still there.
void postProgress(const EffectContext& ctx, double value) {
  if (!ctx.owner || !ctx.session) return;
  Session* s = ctx.session;
  rtl::queue(*ctx.owner, [s, value] { s->updateProgress(value); });
}

bool isOver(const EffectContext& ctx) { return ctx.job.stopRequested(); }

void postThrottledProgress(const EffectContext& ctx, double value) {
  if (!throttlePasses(value, kProgressGapMs)) return;
  // Previews report through the preview box; the progress display belongs to final runs.
  if (ctx.job.preview) return;
  postProgress(ctx, value);
}

void reportProgress(const EffectContext& ctx, double value) {
  if (isOver(ctx)) throw RunCancelled();
  postThrottledProgress(ctx, value);
}

// A stale preview returns silently; a cancelled final run leaves by RunCancelled. The preview box labels
// whole percents.
void reportPreview(const EffectContext& ctx, const gfx::Surface* surface, double percent) {
  const int value = int(percent);
  if (ctx.job.preview && isOver(ctx)) return;
  if (isOver(ctx)) throw RunCancelled();
  if (ctx.flags) ctx.flags->progressPercent.store(value);
  if (!throttlePasses(value, ctx.job.preview ? kPreviewGapMs : kProgressGapMs)) return;
  if (!surface || !ctx.owner || !ctx.session) return;
  gfx::ImageRef snap = surface->snapshot();
  if (!snap) return;
  Session* s = ctx.session;
  rtl::queue(*ctx.owner, [s, snap, value] {
    if (!s->run.destroying) s->observer().previewPicture(snap, value);
  });
}

}  // namespace

RunReporter::RunReporter(const EffectContext& ctx) : ctx_(&ctx), shown_(std::make_shared<Shown>()) {}

// A final run's partial picture goes to the main view unless the run was cancelled meanwhile; what it
// replaces is noted so that a failed run can put it back.
void RunReporter::showResult(gfx::ImageRef picture, double percent) const {
  if (shown_->making.exchange(false)) {
    const uint32_t now = rtl::tickCount();
    const uint32_t cost = std::min(now - shown_->makingSince.load(), kLongestPictureCostMs);
    shown_->nextDue.store(now + kPictureCostShare * cost);
    shown_->paced.store(true);
  }
  if (!picture || !ctx_->owner || !ctx_->session) return;
  const std::shared_ptr<RunFlags> flags = ctx_->flags;
  Session* s = ctx_->session;
  const double reported = percent >= 0 && percent <= 100 ? percent : -1;
  ++shown_->waiting;
  rtl::queue(*ctx_->owner, [s, record = shown_, picture = std::move(picture), reported, flags] {
    --record->waiting;
    if (flags && flags->cancel.load()) return;
    if (!s->run.destroying && !s->run.manualBrushOpen) {
      if (!record->picture) record->replaced = s->document.result;
      record->picture = picture;
    }
    s->showPartialResult(picture, reported);
  });
}

bool RunReporter::partialDue() const {
  if (!ctx_ || ctx_->job.preview || !ctx_->owner || !ctx_->session || !shown_) return false;
  if (shown_->waiting.load() > 0) return false;
  const uint32_t now = rtl::tickCount();
  if (shown_->paced.load() && int32_t(now - shown_->nextDue.load()) < 0) return false;
  shown_->makingSince.store(now);
  shown_->making.store(true);
  return true;
}

bool RunReporter::cancelled() const { return ctx_ && isOver(*ctx_); }

void RunReporter::checkpoint() const {
  if (cancelled()) throw RunCancelled();
}

void RunReporter::progress(double percent) const {
  if (ctx_) reportProgress(*ctx_, percent);
}

void RunReporter::progressWithoutCancel(double percent) const {
  if (ctx_) postThrottledProgress(*ctx_, percent);
}

gfx::ImageRef RunReporter::snapshot(const gfx::Surface& picture) const {
  checkpoint();
  // A large picture's copy is made in bands on the workers by the picture itself.
  gfx::ImageRef copy = picture.snapshot();
  checkpoint();
  return copy;
}

void RunReporter::showPartial(const gfx::Surface& picture, double percent) const {
  if (!ctx_) return;
  if (ctx_->job.preview) {
    reportPreview(*ctx_, &picture, percent);
    return;
  }
  showResult(snapshot(picture), percent);  // the snapshot leaves first once the run is over
}

void RunReporter::showPartial(const gfx::ImageRef& picture, double percent) const {
  if (!ctx_ || !picture) return;
  if (ctx_->job.preview) {
    if (cancelled()) return;
    auto surface = gfx::Surface::makeFrom(*picture);
    if (surface) reportPreview(*ctx_, surface.get(), percent);
    return;
  }
  checkpoint();
  showResult(picture, percent);
}

void RunReporter::step(const gfx::Surface& picture, double percent) const {
  checkpoint();
  if (ctx_ && ctx_->job.preview) showPartial(picture, percent);
  else progress(percent);
}

void RunReporter::step(double percent) const {
  checkpoint();
  if (ctx_ && !ctx_->job.preview) progress(percent);
}

void RunReporter::finish(const gfx::Surface* picture) const {
  if (!ctx_) return;
  // The engine's own ending shows a job's last preview and hides its progress display.
  if (ctx_->fromJob) {
    if (!ctx_->job.preview) checkpoint();
    return;
  }
  lastPostTick.store(0);
  if (ctx_->job.preview) reportPreview(*ctx_, picture, kDonePercent);
  else reportProgress(*ctx_, kDonePercent);
}

void RunReporter::withdrawPartial() const {
  if (!ctx_ || !ctx_->owner || !ctx_->session || !shown_) return;
  Session* s = ctx_->session;
  rtl::queue(*ctx_->owner, [s, record = shown_] {
    if (!record->picture || s->document.result != record->picture) return;
    s->document.result = record->replaced;
    s->observer().resultChanged();
  });
}

}  // namespace engine
