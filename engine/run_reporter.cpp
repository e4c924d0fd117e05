#include "engine/run_reporter.h"

#include <utility>

#include "engine/effect_context.h"
#include "engine/session.h"
#include "engine/progress.h"
#include "rtl/main_thread.h"

namespace engine {

namespace {

// A final run's partial picture goes to the main view unless the run was cancelled meanwhile.
void queuePartialResult(const EffectContext& ctx, gfx::ImageRef image, int percent) {
  if (!image || !ctx.owner || !ctx.session) return;
  const std::shared_ptr<RunFlags> flags = ctx.flags;
  Session* s = ctx.session;
  rtl::queue(*ctx.owner, [s, image = std::move(image), percent, flags] {
    if (!flags || !flags->cancel.load()) s->showPartialResult(image, percent);
  });
}

}  // namespace

bool RunReporter::cancelled() const { return ctx_ && IsCancelled(*ctx_); }

void RunReporter::checkpoint() const {
  if (ctx_) CheckCancellation(*ctx_);
}

void RunReporter::progress(int percent) const {
  if (ctx_) SafeUpdateProgress(*ctx_, percent);
}

void RunReporter::showPartial(const gfx::Surface& picture, int percent) const {
  if (!ctx_) return;
  if (ctx_->job.preview) {
    SafeUpdatePreview(*ctx_, &picture, percent);
    return;
  }
  checkpoint();
  queuePartialResult(*ctx_, picture.snapshot(), percent >= 0 && percent <= 100 ? percent : -1);
}

void RunReporter::showPartial(const gfx::ImageRef& picture, int percent) const {
  if (!ctx_ || !picture) return;
  if (ctx_->job.preview) {
    if (cancelled()) return;
    auto surface = gfx::Surface::makeFrom(*picture);
    if (surface) SafeUpdatePreview(*ctx_, surface.get(), percent);
    return;
  }
  checkpoint();
  queuePartialResult(*ctx_, picture, percent >= 0 && percent <= 100 ? percent : -1);
}

void RunReporter::finish(const gfx::Surface* picture) const {
  if (!ctx_) return;
  LastProgressTick.store(0);
  if (ctx_->job.preview) SafeUpdatePreview(*ctx_, picture, 101);
  else SafeUpdateProgress(*ctx_, 101);
}

}  // namespace engine
