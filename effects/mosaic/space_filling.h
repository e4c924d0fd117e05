// Mosaic, Circles and Triangles: the picture covered with flat-coloured shapes that
// never overlap, placed largest first on edge-free, uniform spots, then small shapes in the gaps.
// One driver serves all three; the shapes differ only in geometry, rotation and a few tuning factors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/mosaic/placement_context.h"
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {

// Mosaic: rotated squares.
void applySpaceFillingDots(const engine::EffectRun& a);
extern const engine::EffectDescriptor kMosaicEffect;
// Circles: discs.
void applySpaceFillingCircles(const engine::EffectRun& a);
extern const engine::EffectDescriptor kCirclesEffect;
// Triangles: equilateral triangles.
void applySpaceFillingTriangles(const engine::EffectRun& a);
extern const engine::EffectDescriptor kTrianglesEffect;

namespace mosaic {

enum class ShapeKind { Squares, Discs, Triangles };

// Sizes, trial count, tolerance and rotations a run derives from its sliders and working size (a
// preview's working size is its crop enlarged 1.5 times).
struct SpaceFillingParams {
  float maxHalf = 0, minHalf = 0;  // largest and smallest half size
  int trialsBase = 0;
  float colorTolSq = 0;
  int numRot = 0;  // rotations per seed (unused by discs)
};
// The sliders of the three space-filling effects; the sizes are of squares, discs or triangles.
enum class SpaceFillingSlider { Iterations, MinSize, MaxSize, ColorTolerance, Quality };
SpaceFillingParams deriveSpaceFillingParams(const engine::EffectRun& a, int w, int h);
// Rotations tried per seed at a size: many for small shapes, one (random) for large ones.
int rotationCountForSize(float half, int numRot);

// Orders by size, largest first; equal sizes keep their order (row by row), so runs are repeatable.
void sortUniformCenters(std::vector<UniformCenter>& centers);

// What a run leaves behind, for checking its bookkeeping.
struct SpaceFillingStats {
  int w = 0, h = 0;  // working size
  int64_t coveredCount = 0;
  std::vector<uint8_t> covered;           // final coverage map, w*h
  std::vector<int32_t> tileCoveredCount;  // per 16 x 16 tile
  int tilesX = 0;
  int64_t overlaps = 0;                // pixels a newly placed shape found already covered
  std::vector<ShapeCandidate> placed;  // every drawn shape, in drawing order
  size_t peakTableBytes = 0;           // the run's largest total of per-pixel working tables
};

struct SpaceFillingOptions {
  int numWorkers = 0;         // parallel search workers; 0: the processor count, 1..16
  size_t tableByteLimit = 0;  // per-pixel tables beyond this fail as out of memory; 0: no limit
  SpaceFillingStats* stats = nullptr;
};

// The driver. Raises std::bad_alloc when memory runs short and engine::NothingToDo for a picture
// smaller than 4 pixels a side; both leave the document as it was.
void runSpaceFilling(ShapeKind kind, const engine::EffectRun& a, const SpaceFillingOptions& options = {});

}  // namespace mosaic
}  // namespace effects
