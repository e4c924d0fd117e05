#include "app/widgets/tool_panel_hosting.h"

#include "app/widgets/combine_panel.h"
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

// ---------------------------------------------------------------- combining

void ToolPanelHosting::showCombinePanel(const gfx::ImageRef& blend) {
  engine::Document& doc = host_.session().document;
  if (!doc.result) {
    host_.showMessage(translated("No base image loaded."));
    return;
  }
  if (!blend) {
    host_.showMessage(translated("No blend image selected."));
    return;
  }
  if (panels_.isOpen() || documentBusy(host_)) return;
  const QWidget* window = panels_.parentWidget();
  auto* panel = new CombinePanel(panels_, window ? window->size() : QSize(CombinePanel::kWidth, CombinePanel::kHeight));
  panel->onApply = [this](const gfx::ImageRef& combined) {
    // The document changes after the click that applied, and the panel goes with the same step.
    QMetaObject::invokeMethod(
        &panels_,
        [this, combined] {
          runGuarded("combine install", [&] {
            engine::Document& d = host_.session().document;
            d.result = combined;
            d.history.save(d.result, d.source);
            host_.session().observer().resultChanged();
            panels_.closeOverlay();
          });
        },
        Qt::QueuedConnection);
  };
  panel->setImages(doc.result, blend);
  panels_.present(panel);
}

}  // namespace app
