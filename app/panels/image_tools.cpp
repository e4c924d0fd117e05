#include "app/panels/image_tools.h"

#include <exception>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/resize/resize_panel.h"
#include "engine/auto_enhance.h"
#include "engine/image_ops.h"
#include "rtl/threads.h"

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
  // Both pictures end at the new size, whatever size the result had.
  const gfx::ImageRef source = engine::scaleImage(doc.source, width, height);
  const gfx::ImageRef result = source ? engine::scaleImage(doc.result, width, height) : nullptr;
  if (!source || !result) {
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
  const gfx::ImageRef source = engine::rotateImage90(doc.source, clockwise);
  const gfx::ImageRef result = engine::rotateImage90(doc.result, clockwise);
  if (!source || !result) return;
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
  const uint64_t claim = session.run.claim({engine::RunKind::AutoEnhance, kAutoEnhanceName});
  if (onEnhancing) onEnhancing(true);
  const gfx::ImageRef snapshot = session.document.source;
  rtl::CallOwnerRef owner(calls_);
  auto finish = [this, claim](const gfx::ImageRef& enhanced, const std::string& error) {
    engine::Session& s = host_.session();
    s.run.release(claim);
    if (onEnhancing) onEnhancing(false);
    if (!enhanced) {
      host_.showMessage(QString::fromStdString(error));
      return;
    }
    s.document.result = enhanced;
    s.document.history.save(s.document.result, s.document.source);
    s.observer().resultChanged();
  };
  const bool started = rtl::startThread([owner, snapshot, finish, enhance = enhancer] {
    gfx::ImageRef enhanced;
    std::string error;
    try {
      enhanced = enhance(snapshot);
      if (!enhanced) error = "Auto-enhance failed";
    } catch (const std::bad_alloc&) {
      error = "Not enough memory";
    } catch (const std::exception& e) {
      error = e.what();
    }
    // A failed enhancement still ends: the cursor and the tool come back.
    rtl::queue(owner, [finish, enhanced, error] {
      runGuarded("ImageTools::autoEnhance/finish", [&] { finish(enhanced, error); });
    });
  });
  if (!started) finish(nullptr, "Not enough memory");
}

}  // namespace app
