// Handing a painting run's partial pictures to the main view while the run goes on.
#pragma once
#include "engine/effect_context.h"
#include "gfx/image.h"

namespace effects {

// Queues the display of `image` with `percent` (-1 leaves the progress display alone, 101 hides it)
// to the window the run reports to. The block holds its own reference to the picture and its own
// percent, so the run may go on painting and showing others; nothing is shown once the user has
// cancelled, nor for runs without a window.
void QueueIntermediateResult(const engine::EffectContext& ctx, gfx::ImageRef image, int percent);

}  // namespace effects
