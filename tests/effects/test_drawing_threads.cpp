// The drawing and ink effects whose rows run on the worker arena give the same picture with one worker
// as with many, on a photo-like picture with a translucent band and a size that splits rows unevenly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "effect_runs.h"
#include "effects/drawing/black_and_white_ink.h"
#include "effects/drawing/comic_print.h"
#include "effects/drawing/crosshatch.h"
#include "effects/drawing/felt_tip_pen.h"
#include "effects/drawing/pencil_sketch_1.h"
#include "effects/drawing/pencil_sketch_2.h"
#include "effects/drawing/pencil_sketch_3.h"
#include "engine/asset_repository.h"
#include "engine/effect_context.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace {

using Routine = void (*)(const engine::EffectRun&);

// Soft gradients, hard checker edges and, in the bottom quarter, falling alpha; premultiplied.
gfx::ImageRef photoLike(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = y < h * 3 / 4 ? 255u : uint32_t(255 - (y - h * 3 / 4) * 240 / (h / 4 + 1));
      uint32_t r = uint32_t(x * 255 / (w - 1)), g = uint32_t(y * 255 / (h - 1));
      uint32_t b = ((x / 13 + y / 11) % 2) ? 210 : 25;
      r = r * a / 255, g = g * a / 255, b = b * a / 255;
      s->row(y)[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return s->snapshot();
}

std::vector<uint32_t> drawing(Routine fx, const gfx::ImageRef& src, const std::array<int, 5>& p, int workers) {
  rtl::setWorkerCount(workers);
  rtl::globalRandom().setSeed(4711);  // effects that draw from the shared generator start alike
  const auto dest = effect_runs::runRoutine(fx, src, p);
  rtl::setWorkerCount(0);
  std::vector<uint32_t> px;
  for (int y = 0; y < dest->height(); ++y) px.insert(px.end(), dest->row(y), dest->row(y) + dest->width());
  return px;
}

TEST(DrawingEffects, OneWorkerOrManyGiveTheSameDrawing) {
  // A pencil-like ramp for Pencil Sketch 1: dark at the left, light at the right.
  auto tex = gfx::Surface::make(512, 166);
  for (int y = 0; y < 166; ++y)
    for (int x = 0; x < 512; ++x)
      tex->row(y)[x] = 0xFF000000u | uint32_t(std::min(255, x / 2 + (x * 7 + y * 13) % 23)) * 0x010101u;
  engine::AssetRepository::instance().put("PencilTexture", tex->snapshot());

  const struct {
    const char* name;
    Routine fx;
    std::array<int, 5> p;
  } effects[] = {
      {"pencil sketch 1", effects::applyPencilSketch1, {20, 50, 65, 5, 80}},
      {"pencil sketch 2", effects::applyPencilSketch2, {10, 40, 30, 0, 30}},
      {"pencil sketch 3", effects::applyPencilSketch3, {20, 80, 30, 25, 60}},
      {"black & white ink", effects::applyBlackAndWhiteInk, {50, 50, 40, 0, 0}},
      {"felt-tip pen", effects::applyFeltTipPen, {65, 70, 30, 5, 40}},
      {"comic print", effects::applyComicPrint, {10, 0, 100, 50, 60}},
      {"crosshatch", effects::applyCrosshatch, {55, 45, 50, 45, 45}},
  };
  const auto src = photoLike(203, 157);
  for (const auto& e : effects) {
    SCOPED_TRACE(e.name);
    const auto alone = drawing(e.fx, src, e.p, 1);
    const auto shared = drawing(e.fx, src, e.p, 5);
    ASSERT_EQ(alone.size(), shared.size());
    size_t differ = 0;
    for (size_t i = 0; i < alone.size(); ++i) differ += alone[i] != shared[i];
    EXPECT_EQ(differ, 0u);
  }
}

}  // namespace
