#include "script/script_context.h"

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
  if (gfx::ImageRef current = assets.frame(); usable(current)) context.frames.push_back(std::move(current));
  for (const engine::NamedImage& frame : assets.frameList())
    if (usable(frame.image)) context.frames.push_back(frame.image);
  context.frameMarginSize = int(rtl::roundHalfEven(session.options.frame.margin));
  context.frameMarginColor = session.options.frame.color;
  const engine::PaperTexture& paper = session.options.paperTexture;
  if (usable(paper.picture)) context.textures.push_back(paper.picture);
  for (const engine::NamedImage& texture : assets.textureList())
    if (usable(texture.image)) context.textures.push_back(texture.image);
  context.textureStrength = int(rtl::roundHalfEven(paper.strength));
  context.textureScale = paper.scale;
  if (gfx::ImageRef atlas = assets.image("TemplateMatchingBrushes"); usable(atlas))
    context.brushAtlas = std::move(atlas);
  return context;
}

}  // namespace script
