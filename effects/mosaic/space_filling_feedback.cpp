// Mosaic, circles and triangles: what a run shows on the way and leaves at the end: progress and the
// picture so far, the outline layer, the preview handed back at its size, the run's figures.
#include "effects/mosaic/space_filling_run.h"
#include "engine/session.h"
#include "engine/progress.h"
#include "rtl/main_thread.h"
#include "rtl/tick.h"

namespace effects::mosaic::filling {

// Outlines lie on their own layer and join the picture only at the end, at the outline colour's opacity.
void RunBase::composeOutlines() {
  if (!DrawContour || !outlineLayer) return;
  outlineCanvas.reset();
  gfx::ImageRef layer = snapshotOf(*outlineLayer);
  outlineLayer.reset();
  gfx::Paint p;
  p.alpha = outlineOpacity;
  canvas->drawImage(layer, 0, 0, gfx::Sampling::nearest(), &p);
}

void RunBase::handBackPreview() {
  gfx::ImageRef work = snapshotOf(*workDest);
  canvas.reset();
  workDest.reset();
  Dest = a.dest;
  gfx::Canvas c(*Dest);
  c.clear(0x00000000u);
  c.drawImageRect(work, {0, 0, float(w), float(h)}, {0, 0, float(origW), float(origH)}, gfx::Sampling::nearest());
}

// Cancellation, progress, and now and then the picture so far: as the result of a final run, in the
// preview box for a preview.
void RunBase::Feedback(int percent) {
  engine::CheckCancellation(ctx);
  if (preview) {
    if (rtl::ticksSince(lastTick) < 80) return;
    lastTick = rtl::tickCount();
    engine::SafeUpdatePreview(ctx, Dest, percent);
    return;
  }
  engine::SafeUpdateProgress(ctx, percent);
  if (rtl::ticksSince(lastTick) <= 200) return;
  lastTick = rtl::tickCount();
  if (!ctx.owner || !ctx.session) return;
  const gfx::ImageRef Snap = Dest->snapshot();
  if (!Snap) return;
  const std::shared_ptr<engine::RunFlags> flags = ctx.flags;
  rtl::Synchronize(*ctx.owner, [&] {
    if (!flags || !flags->cancel.load()) engine::ShowIntermediateResult(ctx.session, Snap, -1);
  });
}

void RunBase::exportStats() {
  SpaceFillingStats* st = options.stats;
  if (!st) return;
  st->w = w;
  st->h = h;
  st->coveredCount = coveredCount;
  st->covered.assign(covered.begin(), covered.end());
  st->tileCoveredCount = tileCovered;
  st->tilesX = TilesX;
  st->overlaps = overlaps;
  st->placed = std::move(placedLog);
  st->peakTableBytes = budget.peak;
}

}  // namespace effects::mosaic::filling
