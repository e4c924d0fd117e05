/*
 * Opens the paper texture panel and lays the chosen paper on the document's result. Each request
 * to show a panel first passes mayOpen; the texture panel then reports its choice through a
 * callback, which replaces the result, records it in the history and notifies the session's
 * observer.
 */
#include "app/widgets/tool_panel_hosting.h"

#include <QPushButton>

#include "app/widgets/document_commands.h"
#include "app/widgets/panel_controls.h"
#include "app/widgets/panel_host.h"
#include "app/widgets/texture_panel.h"
#include "engine/asset_repository.h"
#include "engine/paper_texture.h"

namespace app {

ToolPanelHosting::ToolPanelHosting(DocumentHost& host, PanelHost& panels) : host_(host), panels_(panels) {}

// Refuses while another panel is open, while the document is busy, or unless both source and
// result exist.
bool ToolPanelHosting::mayOpen() {
  if (panels_.isOpen()) return false;
  if (documentBusy(host_)) return false;
  return bool(host_.session().document.result) && bool(host_.session().document.source);
}

// ---------------------------------------------------------------- paper texture

void ToolPanelHosting::showTexturePanel() {
  if (!mayOpen()) return;
  auto* panel = new TexturePanel(panels_, host_, keptTexture);
  // The callback captures this object, which must therefore outlive the panel's use of it.
  panel->onSelected = [this](const gfx::ImageRef& texture, int strength, float scale) {
    textureSelected(texture, strength, scale);
  };
  panel->loadTextures(engine::AssetRepository::instance().textureList());
  if (!panels_.present(panel)) return;
  panel->applyButton()->setFocus(Qt::OtherFocusReason);
}

void ToolPanelHosting::textureSelected(const gfx::ImageRef& texture, int strength, float scale) {
  engine::Session& session = host_.session();
  engine::Document& document = session.document;
  // Checked again because the choice arrives later than mayOpen's test, and the texture is
  // dereferenced below.
  if (!document.source || !document.result || !texture) return;
  gfx::ImageRef image = document.result;
  // One random phase for the whole picture, as effects lay the texture.
  engine::applyPaperTexture(image, *texture, strength, scale);
  document.result = image;
  // Saved after the assignment, so the undo entry holds the textured result; the observer hears
  // last, when both are in place.
  document.history.save(document.result, document.source);
  session.observer().resultChanged();
}

// ---------------------------------------------------------------- frames

void ToolPanelHosting::showFramePanel() {
  if (!mayOpen()) return;
  host_.showMessage(translated("\"Add a frame\" is not available yet."));
}

void ToolPanelHosting::frameSelected(const gfx::ImageRef&, int, gfx::Color) {}

// ---------------------------------------------------------------- colour tables

void ToolPanelHosting::showLutPanel() {
  if (!mayOpen()) return;
  host_.showMessage(translated("\"Select LUT...\" is not available yet."));
}

void ToolPanelHosting::lutApplied(const std::string&, const std::vector<uint8_t>&, const std::string&) {}

}  // namespace app
