// How effect routines report progress, hand over partial pictures and learn that their run ends.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/effect_context.h"
#include "gfx/surface.h"

namespace engine {

class Session;

// Tick of the last posted report, shared by every run; routines set it to 0 before their last report.
extern std::atomic<uint32_t> LastProgressTick;

// A preview is over once a newer one was asked for; any other run once the user cancelled.
bool IsCancelled(const EffectContext& ctx);
// Leaves by RunCancelled when the run is over (a final run first hides the progress display).
void CheckCancellation(const EffectContext& ctx);
// Progress of a run, at most one post per 50 ms except values outside 1..100; RunCancelled when over.
void SafeUpdateProgress(const EffectContext& ctx, int value);
// A partial picture plus progress for the preview box (120 ms apart in a preview, 50 ms otherwise).
// A stale preview returns silently; a cancelled final run leaves by RunCancelled.
void SafeUpdatePreview(const EffectContext& ctx, const gfx::Surface* surface, int value);
// Main thread only, in a call bound to the run's session (EffectContext::owner): a partial picture
// becomes the session's shown result (unless the manual brush is open).
void ShowIntermediateResult(Session* session, const gfx::ImageRef& image, int percent);

// The one report a routine makes at its end: 101 through the preview or the progress path.
void ReportFinished(const EffectRun& a, const gfx::Surface* surface);

}  // namespace engine
