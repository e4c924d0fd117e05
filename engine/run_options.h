// The user's choices that effects read when a run starts: background, contours, colour table, own
// brush sheets and paper texture. The main thread writes them; runs take a copy of what they need.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/effect_descriptor.h"
#include "gfx/image.h"
#include "gfx/types.h"

namespace engine {

// The colour look-up table chosen for the colour-table effect.
struct LutChoice {
  std::string name;           // a built-in table's name, or the file's name without folder and extension
  std::vector<uint8_t> data;  // the .cube text of a built-in table (empty when a file is chosen)
  std::string filePath;       // non-empty: the table comes from this file
};

// The user's own sheet for one kind of brush sheet.
struct CustomBrushes {
  bool on = false;      // in use instead of the built-in sheet
  gfx::ImageRef sheet;  // kept when switched off, so it can be switched on again
  int count = 0;        // cells of the sheet, where the painter counts cells
};

struct PaperTexture {
  bool on = false;
  gfx::ImageRef picture;
  float strength = 50;
  float scale = 1;
};

// The frame panel's kept margin and colour: what scripts' frames use when a line gives none.
struct FrameSettings {
  float margin = 20;
  gfx::Color color = 0xFFFFFFFF;
};

struct RunOptions {
  bool eraseBackground = true;
  bool drawContours = false;
  gfx::Color contourColor = 0xFF000000;
  LutChoice lut;
  // Only kinds the user can load a sheet for have an entry (see hasCustomBrushes).
  std::map<BrushSheet, CustomBrushes> customBrushes;
  int brushCount = 40;  // cells of the brush sheet loaded last
  PaperTexture paperTexture;
  FrameSettings frame;

  // Whether the user can load an own sheet for `kind`, and the one for it (null when not).
  static bool hasCustomBrushes(BrushSheet kind);
  CustomBrushes* customBrushesFor(BrushSheet kind);
  const CustomBrushes* customBrushesFor(BrushSheet kind) const;
};

}  // namespace engine
