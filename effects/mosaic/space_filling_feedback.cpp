// Mosaic, circles and triangles: what a run shows on the way and leaves at the end: progress and the
// picture so far, the outline layer, the preview handed back at its size, the run's figures.
#include "effects/mosaic/space_filling_run.h"
#include "rtl/tick.h"

namespace effects::mosaic::filling {

// Outlines lie on their own layer and join the picture only at the end, at the outline colour's opacity.
void RunBase::composeOutlines() {
  if (!drawContour_ || !outlineLayer_) return;
  outlineCanvas_.reset();
  gfx::ImageRef layer = snapshotOf(run_.report, *outlineLayer_);
  outlineLayer_.reset();
  gfx::Paint p;
  p.alpha = outlineOpacity_;
  canvas_->drawImage(layer, 0, 0, gfx::Sampling::nearest(), &p);
}

void RunBase::handBackPreview() {
  gfx::ImageRef work = snapshotOf(run_.report, *workDest_);
  canvas_.reset();
  workDest_.reset();
  dest_ = run_.dest;
  gfx::Canvas c(*dest_);
  c.clear(0x00000000u);
  c.drawImageRect(work, {0, 0, float(w_), float(h_)}, {0, 0, float(origW_), float(origH_)}, gfx::Sampling::nearest());
}

void RunBase::analysisStep(int percent) { run_.report.step(percent); }

void RunBase::analysisShare(int from, int to, int64_t done, int64_t total) {
  std::unique_lock lock(reporting_, std::try_to_lock);
  if (lock.owns_lock() && total > 0) analysisStep(from + int(int64_t(to - from) * std::min(done, total) / total));
  else run_.report.checkpoint();
}

// Cancellation, progress, and now and then the picture so far: as the result of a final run, in the
// preview box for a preview.
void RunBase::feedback(int percent) {
  run_.report.checkpoint();
  if (preview_) {
    if (rtl::ticksSince(lastTick_) < 80) return;
    lastTick_ = rtl::tickCount();
    run_.report.showPartial(*dest_, percent);
    return;
  }
  run_.report.progress(percent);
  if (rtl::ticksSince(lastTick_) <= 200) return;
  lastTick_ = rtl::tickCount();
  run_.report.showPartial(*dest_, -1);
}

void RunBase::exportStats() {
  SpaceFillingStats* st = options_.stats;
  if (!st) return;
  st->w = w_;
  st->h = h_;
  st->coveredCount = coveredCount_;
  st->covered.assign(covered_.begin(), covered_.end());
  st->tileCoveredCount = tileCovered_;
  st->tilesX = tilesX_;
  st->overlaps = overlaps_;
  st->placed = std::move(placedLog_);
  st->peakTableBytes = budget_.peak;
}

}  // namespace effects::mosaic::filling
