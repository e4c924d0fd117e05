/*
 * Posts a run's partial pictures to its owner's queue, dropping those that come too late.
 */
#include "effects/painting/show_intermediate.h"

#include <memory>

#include "engine/session.h"
#include "engine/progress.h"
#include "rtl/main_thread.h"

namespace effects {

void QueueIntermediateResult(const engine::EffectContext& ctx, gfx::ImageRef image, int percent) {
  if (!image || !ctx.owner || !ctx.session) return;
  const std::shared_ptr<engine::RunFlags> flags = ctx.flags;
  rtl::Queue(*ctx.owner, [session = ctx.session, image = std::move(image), percent, flags] {
    // Checked when the block runs, so a cancel after queueing still counts; without flags the
    // picture is shown.
    if (!flags || !flags->cancel.load()) engine::ShowIntermediateResult(session, image, percent);
  });
}

}  // namespace effects
