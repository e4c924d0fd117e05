#include "app/widgets/tool_panel_hosting.h"

#include "app/widgets/document_commands.h"
#include "app/widgets/panel_controls.h"
#include "app/widgets/panel_host.h"

namespace app {

ToolPanelHosting::ToolPanelHosting(DocumentHost& host, PanelHost& panels) : host_(host), panels_(panels) {}

bool ToolPanelHosting::mayOpen() {
  if (panels_.isOpen()) return false;
  if (documentBusy(host_)) return false;
  return bool(host_.session().document.result) && bool(host_.session().document.source);
}

// ---------------------------------------------------------------- paper texture

void ToolPanelHosting::showTexturePanel() {
  if (!mayOpen()) return;
  host_.showMessage(translated("\"Add texture\" is not available yet."));
}

void ToolPanelHosting::textureSelected(const gfx::ImageRef&, int, float) {}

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
