// Cartoon: the photo's colours smoothed flat and made livelier, with dark ink lines along its real
// edges (found on the lightly blurred photo, kept only where they form chains and stand out locally).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {

// Cartoon. A cancelled run leaves by RunCancelled. A run that runs out of memory tells the user (final
// runs started from the window), puts back any partial picture it showed and leaves by std::bad_alloc,
// so the document stays as it was.
void applyCartoon(const engine::EffectRun& a);
extern const engine::EffectDescriptor kCartoonEffect;

namespace cartoon {

// What the five sliders (within their ranges: the engine clamps them) and the picture's size make of a run.
struct Settings {
  int smoothRadius, smoothPasses;
  float rangeSigma, preBlurSigma;
  float satBoost, lumiBoost;
  int highThreshold, lowThreshold;
  float localFactor, weakFactor;
  int minChainLength, windowRadius;
  int baseThickness, maxThickness;
  Settings(const engine::EffectRun& a, int w, int h);
};

// Edge classes of the line finder.
enum : uint8_t { NoEdge = 0, WeakEdge = 1, StrongEdge = 2, AcceptedEdge = 3, ReachedEdge = 255 };

// Joins strong pixels and the weak pixels 8-connected to them into chains; chains of at least
// `minChainLength` pixels become AcceptedEdge, however small their box (the outline of a small shape is
// a line too); shorter ones drop out (NoEdge), and weak pixels no strong one reaches stay WeakEdge, which
// draws nothing.
void linkEdgeChains(std::vector<uint8_t>& edgeClass, int w, int h, int minChainLength);

// Test hook: when set, asked before each working buffer of a run is taken; false makes that buffer
// fail as if memory were short.
extern std::atomic<bool (*)(size_t bytes)> allocationGate;

}  // namespace cartoon
}  // namespace effects
