#include "engine/progress.h"

#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/tick.h"

namespace engine {

std::atomic<uint32_t> LastProgressTick{0};

namespace {

bool inRange(int v) { return v >= 1 && v <= 100; }

// True when the throttle lets this report through; then the tick is taken.
bool throttlePasses(int value, uint32_t limitMs) {
  const uint32_t now = rtl::tickCount();
  if (uint32_t(now - LastProgressTick.load()) <= limitMs && inRange(value)) return false;
  LastProgressTick.store(now);
  return true;
}

// Hands a progress value to the session the run belongs to, if it is still there. The end report only
// hides the display: the busy state ends with the run's own last step, after its result is installed,
// so that a second final run can never start while the first one still hands over.
void postProgress(const EffectContext& ctx, int value) {
  if (!ctx.owner || !ctx.session) return;
  Session* s = ctx.session;
  rtl::queue(*ctx.owner, [s, value] { s->updateProgress(value); });
}

// Ends a cancelled run. Only a final run started from the interface hides the progress display and
// ends its own busy state; a stale preview must not touch a final run that is still going.
[[noreturn]] void abortRun(const EffectContext& ctx) {
  if (!ctx.job.preview && ctx.fromJob) postProgress(ctx, 101);
  throw RunCancelled();
}

}  // namespace

bool IsCancelled(const EffectContext& ctx) { return ctx.job.stopRequested(); }

void CheckCancellation(const EffectContext& ctx) {
  if (IsCancelled(ctx)) abortRun(ctx);
}

void SafeUpdateProgress(const EffectContext& ctx, int value) {
  if (IsCancelled(ctx)) abortRun(ctx);
  if (!throttlePasses(value, 50)) return;
  // Previews report through the preview box; the progress display belongs to final runs.
  if (ctx.job.preview) return;
  postProgress(ctx, value);
}

void SafeUpdatePreview(const EffectContext& ctx, const gfx::Surface* surface, int value) {
  if (ctx.job.preview && IsCancelled(ctx)) return;
  if (IsCancelled(ctx)) throw RunCancelled();
  if (ctx.flags) ctx.flags->progressPercent.store(value);
  if (!throttlePasses(value, ctx.job.preview ? 120 : 50)) return;
  if (!surface || !ctx.owner || !ctx.session) return;
  gfx::ImageRef snap = surface->snapshot();
  if (!snap) return;
  Session* s = ctx.session;
  rtl::queue(*ctx.owner, [s, snap, value] {
    if (!s->run.destroying) s->observer().previewPicture(snap, value);
  });
}

void ShowIntermediateResult(Session* session, const gfx::ImageRef& image, int percent) {
  if (session) session->showPartialResult(image, percent);
}

void ReportFinished(const EffectRun& a, const gfx::Surface* surface) {
  LastProgressTick.store(0);
  if (a.preview) SafeUpdatePreview(*a.ctx, surface, 101);
  else SafeUpdateProgress(*a.ctx, 101);
}

}  // namespace engine
