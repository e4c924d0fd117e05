// The brush-stroke frame: enlarges a picture by a border of one colour and paints the seam between
// picture and border with stamps from the stamp atlas, tinted with the picture's own colours, so that
// the picture ends in loose strokes. Strokes are placed by random hill climbing against the picture.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "gfx/image.h"
#include "gfx/types.h"

namespace engine {
class RunReporter;
}

namespace effects {

// The frame is started from its own panel, outside the effect lists; the runners know it by this number.
inline constexpr int kBrushstrokesFrameNumber = 900;
// The name its busy claim and messages give it (an English translation key).
inline constexpr const char* kBrushstrokesFrameName = "Brushstrokes Frame";
// The marked cells of the stamp atlas, read row by row from its top-left cell.
inline constexpr int kFrameStampCount = 38;

// One side's stroke strip on the framed canvas.
struct FrameStrip {
  int x = 0, y = 0, w = 0, h = 0;  // top-left corner and size
  float baseAngle = 0;             // stroke direction along the side, radians
  gfx::Point from, to;             // the fade runs from full strength (from) to the inner edge (to), strip coordinates
};

// What the picture's size, the border width, the brush size and the atlas width make of a frame.
struct FrameGeometry {
  int64_t width = 0, height = 0;  // the framed canvas; the picture lies at (border, border)
  int border = 0;
  int cellSize = 0;     // side of one atlas cell
  float brushSize = 5;  // stroke size before its random shrinking
  int strokeBand = 0;   // thickness of each strip
  int64_t strokesPerSide = 0;
  std::array<FrameStrip, 4> strips;  // top, bottom, left, right
};
FrameGeometry brushstrokesFrameGeometry(int pictureW, int pictureH, int borderWidth, int brushSize, int atlasWidth);

// Why a border of that width cannot frame a w x h picture (negative, or the framed picture would
// exceed what the graphics layer can hold); empty when it can.
std::string frameWidthProblem(int pictureW, int pictureH, int borderWidth);

// Sum of squared differences of the stored red, green and blue bytes on a 10-pixel grid; 0 when an
// image is missing or the sizes differ.
double imageDifference(const gfx::ImageRef& a, const gfx::ImageRef& b);

// Frames `image` on the calling thread. Returns `image` itself when it or the atlas is missing, when
// the atlas yields no stamp or the border is too wide; `problem` (when given) then says why where the
// user can do something about it. std::bad_alloc when a picture, surface or stamp cannot be made. Draws from the
// process-wide generator as it finds it (through a generator of the run's own, so other threads cannot change the
// strokes).
gfx::ImageRef applyBrushstrokesFrame(const gfx::ImageRef& image, const gfx::ImageRef& atlas, gfx::Color borderColor,
                                     int borderWidth, int brushSize, std::string* problem = nullptr);

// Both pictures of a document framed: the result with strokes, the source with the plain border.
struct FramedByStrokes {
  gfx::ImageRef result, source;  // both null when nothing was made
  std::string problem;           // why, where the user can do something about it
};
// Frames a document's result and source on the calling thread, with progress through `report`; the
// run's cancel is not read. std::bad_alloc as applyBrushstrokesFrame.
FramedByStrokes frameWithBrushstrokes(const gfx::ImageRef& result, const gfx::ImageRef& source,
                                      const gfx::ImageRef& atlas, gfx::Color borderColor, int borderWidth,
                                      int brushSize, const engine::RunReporter& report);

namespace frame_detail {
// The whole composition with every stroke drawn on a copy of its strip and measured over the whole
// strip, the plain way; tests compare the frame against it.
gfx::ImageRef applyCopyingEveryStroke(const gfx::ImageRef& image, const gfx::ImageRef& atlas, gfx::Color borderColor,
                                      int borderWidth, int brushSize);
}  // namespace frame_detail

}  // namespace effects
