// The pictures being worked on and their undo history. Main thread only.
#pragma once
#include "engine/history.h"
#include "gfx/image.h"

namespace engine {

struct Document {
  gfx::ImageRef result;  // current result picture, the canvas of non-erasing effects
  gfx::ImageRef source;  // source picture, the effects' input
  ImageHistory history;
};

}  // namespace engine
