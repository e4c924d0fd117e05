#include "effects/painting/show_intermediate.h"

#include <memory>

#include "engine/main_window_core.h"
#include "engine/progress.h"
#include "rtl/main_thread.h"

namespace effects {

void QueueIntermediateResult(const engine::EffectContext& ctx, gfx::ImageRef image, int percent) {
  if (!image || !ctx.owner || !ctx.window) return;
  const std::shared_ptr<engine::RunFlags> flags = ctx.flags;
  rtl::Queue(*ctx.owner, [image = std::move(image), percent, flags] {
    if (!flags || !flags->Cancel.load()) engine::ShowIntermediateResult(image, percent);
  });
}

}  // namespace effects
