// What a script run is given besides its pictures, and how the window's state makes it.
#pragma once
#include <set>
#include <vector>

#include "gfx/image.h"
#include "gfx/types.h"

namespace engine {
class Session;
}

namespace script {

// What a run is given besides its pictures: the frames, textures and brush atlas to choose from and
// the panels' kept settings. Immutable pictures, so the worker reads them safely.
struct ScriptContext {
  std::vector<gfx::ImageRef> frames;  // FRAME #N picks entry N
  int frameMarginSize = 20;
  gfx::Color frameMarginColor = 0xFFFFFFFF;
  std::vector<gfx::ImageRef> textures;  // TEXTURE #N picks entry N
  int textureStrength = 50;
  float textureScale = 1;
  gfx::ImageRef brushAtlas;  // the brush-stroke frame's stamps; null: none
  // The entries of `frames` and `textures` (null there) that stand for built-in pictures memory could
  // not decode, and the same of the atlas: a step that picks one fails for memory, and the entries
  // after it keep their numbers.
  std::set<size_t> framesShort, texturesShort;
  bool brushAtlasShort = false;
};

// Main thread: the context as the session and the asset repository stand now: the current frame
// first, then the frame list; the chosen paper texture first, then the texture list; the panels' kept
// margin, colour, strength and scale; the stamp atlas of the brush-stroke frame. A built-in picture the
// bundle lacks is left out; one that memory could not decode keeps its place, marked short.
ScriptContext buildScriptContext(const engine::Session& session);

}  // namespace script
