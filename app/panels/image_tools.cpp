#include "app/panels/image_tools.h"

#include <memory>
#include <new>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/resize/resize_panel.h"
#include "engine/auto_enhance.h"
#include "engine/effect_engine.h"
#include "engine/image_ops.h"

namespace app {

ImageTools::ImageTools(DocumentHost& host, PanelHost& panels) : host_(host), panels_(panels) {}

bool ImageTools::mayChange() {
  const engine::Document& doc = host_.session().document;
  return doc.result && doc.source && !documentBusy(host_);
}

bool ImageTools::enhancing() const { return host_.session().run.holds(engine::RunKind::AutoEnhance); }

void ImageTools::showResizePanel() {
  if (panels_.isOpen() || !mayChange()) return;
  const gfx::ImageRef& source = host_.session().document.source;
  auto* panel = new ResizePanel(panels_);
  panel->setInitialSize(source->width(), source->height());
  panel->onConfirm = [this](int w, int h) { resizeDocument(w, h); };
  panel->onCancel = [this] { panels_.closeQueued(); };
  if (panels_.present(panel)) panel->focusPercentBox();
}

void ImageTools::resizeDocument(int width, int height) {
  panels_.closeQueued();
  engine::Document& doc = host_.session().document;
  // The panel asking is still open here: only a run may hold the document against it.
  if (width <= 0 || height <= 0 || !doc.source || !doc.result || host_.session().run.documentWriting()) return;
  // Both pictures end at the new size, whatever size the result had; both are made before either is kept.
  gfx::ImageRef source, result;
  try {
    source = engine::scaleImage(doc.source, width, height);
    result = engine::scaleImage(doc.result, width, height);
  } catch (const std::bad_alloc&) {
    host_.showMessage(translated("Not enough memory"));
    return;
  }
  doc.source = source;
  doc.result = result;
  doc.history.save(doc.result, doc.source);
  host_.historyStepped();
}

void ImageTools::rotate(bool clockwise) {
  if (!mayChange()) return;
  engine::Document& doc = host_.session().document;
  gfx::ImageRef source, result;
  try {
    source = engine::rotateImage90(doc.source, clockwise);
    result = engine::rotateImage90(doc.result, clockwise);
  } catch (const std::bad_alloc&) {
    host_.showMessage(translated("Not enough memory"));
    return;
  }
  doc.source = source;
  doc.result = result;
  doc.history.save(doc.result, doc.source);
  host_.historyStepped();
}

void ImageTools::autoEnhance() {
  engine::Session& session = host_.session();
  if (!session.document.source || !session.document.result) {
    host_.showMessage("An image is unassaigned");
    return;
  }
  if (documentBusy(host_)) {
    // A script or a batch has said why, an open panel shows it; a final run shows its progress, and this
    // tells the rest.
    if (!session.run.holds(engine::RunKind::Script) && !session.run.holds(engine::RunKind::Batch) &&
        !host_.toolPanelOpen())
      host_.showMessage("effect running");
    return;
  }
  // The enhancement goes the way of every task: busy claim, Esc, and a failure said by the engine.
  auto enhanced = std::make_shared<gfx::ImageRef>();
  const rtl::CallOwnerRef owner(calls_);
  const bool started = engine::EffectEngine::instance().startTask(
      session, {engine::RunKind::AutoEnhance, kAutoEnhanceName},
      [snapshot = session.document.source, enhanced, enhance = enhancer](const engine::RunReporter&) {
        // The enhancer throws when memory runs out; the engine says so.
        *enhanced = enhance(snapshot);
      },
      [this, owner, enhanced](const engine::TaskEnd& end) {
        if (owner.alive()) runGuarded("ImageTools::autoEnhance/finish", [&] { enhancementEnded(end, *enhanced); });
      });
  // Not started: the engine has said why.
  if (!started) return;
  if (onEnhancing) onEnhancing(true);
}

void ImageTools::enhancementEnded(const engine::TaskEnd& end, const gfx::ImageRef& enhanced) {
  // However it ended, the cursor and the tool come back.
  if (onEnhancing) onEnhancing(false);
  // The enhancement has no cancel: what stops a final run meanwhile (Esc, a touch of the preview) leaves
  // it to finish and install. Only a failure, which the engine has said, keeps the picture.
  if (end.failed() || !enhanced) return;
  host_.installFinished(enhanced, host_.session().document.source);
}

}  // namespace app
