/*
 * Collects the pictures and default settings that script steps fall back on, from the session's
 * options and the asset repository. Position matters in the frame and texture lists: the current
 * choice comes first, then the repository's list.
 */
#include "script/script_context.h"

#include <new>
#include <utility>

#include "engine/asset_repository.h"
#include "engine/session.h"
#include "rtl/numbers.h"

namespace script {

namespace {

bool usable(const gfx::ImageRef& picture) { return picture && picture->width() > 0 && picture->height() > 0; }

}  // namespace

ScriptContext buildScriptContext(const engine::Session& session) {
  engine::AssetRepository& assets = engine::AssetRepository::instance();
  ScriptContext context;
  // The built-in frame until the user chooses another, as AssetRepository::frame() gives it.
  try {
    if (gfx::ImageRef current = assets.neededImage("Frame"); usable(current))
      context.frames.push_back(std::move(current));
  } catch (const std::bad_alloc&) {
    // Noted before the empty entry is added, so size() is that entry's own index, here 0.
    context.framesShort.insert(context.frames.size());
    context.frames.emplace_back();
  }
  for (const engine::NamedImage& frame : assets.frameList()) {
    if (frame.memoryShort) context.framesShort.insert(context.frames.size());
    // An unusable picture is left out and later ones move up, but one short of memory keeps its
    // place: after a current frame, good, short, good puts 2 in framesShort and the last frame at
    // 3.
    if (frame.memoryShort || usable(frame.image)) context.frames.push_back(frame.image);
  }
  context.frameMarginSize = int(rtl::roundHalfEven(session.options.frame.margin));
  context.frameMarginColor = session.options.frame.color;
  const engine::PaperTexture& paper = session.options.paperTexture;
  // Without a usable picture here, the first texture kept from the list takes index 0.
  if (usable(paper.picture)) context.textures.push_back(paper.picture);
  for (const engine::NamedImage& texture : assets.textureList()) {
    if (texture.memoryShort) context.texturesShort.insert(context.textures.size());
    if (texture.memoryShort || usable(texture.image)) context.textures.push_back(texture.image);
  }
  context.textureStrength = int(rtl::roundHalfEven(paper.strength));
  context.textureScale = paper.scale;
  try {
    if (gfx::ImageRef atlas = assets.neededImage("TemplateMatchingBrushes"); usable(atlas))
      context.brushAtlas = std::move(atlas);
  } catch (const std::bad_alloc&) {
    // Told apart from an absent atlas: runBrushstrokesFrame throws bad_alloc for this one and
    // reports the other as a failed line.
    context.brushAtlasShort = true;
  }
  return context;
}

}  // namespace script
