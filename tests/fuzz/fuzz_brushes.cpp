// The user's brush archive (a zip of brush PNGs) through the loader the brush button calls. The loader
// takes paths only, so each input goes to a scratch .zip first. It must answer without throwing, and a
// load it calls successful must have left a sheet that holds every brush it counted.
#include <cstdint>

#include "engine/asset_repository.h"
#include "engine/brush_sheet.h"
#include "fuzz_check.h"
#include "gfx/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::oneThread();
  static fuzz::ScratchFile archive(".zip");
  // The sheet in use before the load, which a failed load must leave in place.
  static const gfx::ImageRef kSheetBefore = gfx::Image::adopt(*gfx::PixelBuffer::allocate(1, 1));
  engine::AssetRepository& assets = engine::AssetRepository::instance();
  assets.setBrushes(kSheetBefore);
  const engine::BrushLoadResult r = engine::loadBrushesToRepository({archive.write(data, size)});
  if (r.count == 0) {
    fuzz::check(r.error == engine::kBrushLoadError && !r.detail.empty(), "a failed load says so and why");
    fuzz::check(assets.brushes() == kSheetBefore, "a failed load keeps the sheet in use");
    return 0;
  }
  fuzz::check(r.error.empty() && r.count <= engine::kMaxBrushCount, "a load counts what a sheet holds");
  const gfx::ImageRef sheet = assets.brushes();
  const int rows = (r.count + engine::kBrushSheetColumns - 1) / engine::kBrushSheetColumns;
  fuzz::check(sheet && sheet->width() == engine::kBrushSheetWidth && sheet->height() == rows * engine::kBrushCellSize,
              "the sheet holds every brush counted");
  return 0;
}
