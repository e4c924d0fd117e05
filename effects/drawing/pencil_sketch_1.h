#pragma once
#include <cstdint>
#include <vector>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"
#include "gfx/pixel_buffer.h"

namespace engine {
class AssetRepository;
}

namespace effects {
// Pencil Sketch 1: the photo as a pencil drawing shaded with the built-in pencil texture.
void applyPencilSketch1(const engine::EffectRun& a);
extern const engine::EffectDescriptor kPencilSketch1Effect;

namespace pencil_sketch {
// Brightness of the pencil texture, [row][column], from dark graphite at the left to paper at the right.
struct TextureGrid {
  int w = 0, h = 0;
  std::vector<uint8_t> cells;
  uint8_t at(int row, int col) const { return cells[size_t(row) * size_t(w) + size_t(col)]; }
};
// The grid of the repository's "PencilTexture", or a constant 128 when there is no usable one.
TextureGrid loadTextureGrid(engine::AssetRepository& assets);
// The drawing pass on the turned photo: unpremultiplied BGRA in, unpremultiplied BGRA out (zeroed by
// the caller, same size). Returns false when a stale preview was stopped.
bool drawSketch(const engine::EffectRun& a, const TextureGrid& tex, const gfx::PixelBuffer& turned,
                gfx::PixelBuffer& out);
}  // namespace pencil_sketch
}  // namespace effects
