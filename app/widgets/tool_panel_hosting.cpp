#include "app/widgets/tool_panel_hosting.h"

#include "app/widgets/combine_panel.h"
#include "app/widgets/document_commands.h"
#include "app/widgets/lut_panel.h"
#include "app/widgets/panel_controls.h"
#include "app/widgets/panel_host.h"
#include "app/widgets/translate_component.h"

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
  // The manual brush panel (session.run.manualBrushOpen) and the script editor are to make way for this
  // panel and come back when it closes: remember here which of them was open, close or hide it, and
  // reopen it from the panel host's onClosed. Neither exists in this program yet: nothing to put away.
  engine::Session& session = host_.session();
  auto* panel = new LutPanel(panels_, session.document.source);
  panel->onApplied = [this](const std::string& name, const std::vector<uint8_t>& data, const std::string& path) {
    lutApplied(name, data, path);
  };
  translateComponent(panel);
  const engine::LutChoice& lut = session.options.lut;
  panel->initialize(lut.name, lut.data, lut.filePath);
  if (panels_.present(panel)) panel->setFocus();  // Enter and Esc reach the panel
}

void ToolPanelHosting::lutApplied(const std::string& name, const std::vector<uint8_t>& data,
                                  const std::string& filePath) {
  engine::LutChoice& lut = host_.session().options.lut;
  lut.name = name;
  // A file is read by the effect itself; only a built-in table travels as bytes.
  lut.filePath = filePath;
  lut.data = filePath.empty() ? data : std::vector<uint8_t>();
  host_.requestPreview();
}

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
