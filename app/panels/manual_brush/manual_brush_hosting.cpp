#include "app/panels/manual_brush/manual_brush_hosting.h"

#include <QSlider>
#include <memory>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/panels/manual_brush/manual_brush_panel.h"
#include "app/panels/manual_brush/stroke_application.h"
#include "app/view/workspace_view.h"
#include "engine/session.h"
#include "rtl/numbers.h"

namespace app {

namespace {
constexpr int kStrokeRetryMs = 100;
}

ManualBrushHosting::ManualBrushHosting(DocumentHost& host, WorkspaceView& workspace)
    : host_(host), workspace_(workspace) {
  waitTimer_.setInterval(kStrokeRetryMs);
  connect(&waitTimer_, &QTimer::timeout, this, [this] {
    runGuarded("ManualBrushHosting::ManualBrushHosting/retryStroke", [&] {
      if (!panel_) return waitTimer_.stop();
      // Not behind a tool panel opened meanwhile either.
      if (host_.session().run.documentWriting() || host_.toolPanelOpen()) return;
      waitTimer_.stop();
      applyStroke();
    });
  });
}

ManualBrushHosting::~ManualBrushHosting() { delete panel_.data(); }

bool ManualBrushHosting::isOpen() const { return panel_ != nullptr; }

ManualBrushPanel* ManualBrushHosting::panel() const { return panel_.data(); }

void ManualBrushHosting::toggle() {
  if (isOpen()) close();
  else open();
}

void ManualBrushHosting::open() {
  engine::Session& session = host_.session();
  if (isOpen() || !session.document.result || !session.document.source || !host_.selectedEffect()) return;
  if (documentBusy(host_)) return;
  auto* panel = new ManualBrushPanel(workspace_);
  panel_ = panel;
  BrushControlBox& box = panel->controls();
  box.size()->setValue(kept.size);
  box.softness()->setValue(kept.softness);
  box.opacity()->setValue(kept.opacity);
  const gfx::ImageRef& result = session.document.result;
  panel->initialize(result->width(), result->height(), kept.controlsPos);
  panel->onStroke = [this] { applyStroke(); };
  // Closed after the click that asked for it, never inside it.
  panel->onCloseRequested = [this] {
    QMetaObject::invokeMethod(
        this, [this] { runGuarded("ManualBrushHosting::open/close", [&] { close(); }); }, Qt::QueuedConnection);
  };
  connect(&workspace_, &WorkspaceView::viewChanged, panel, [panel] { panel->update(); });
  session.run.manualBrushOpen = true;
  panel->show();
  panel->raise();
  panel->setFocus();
}

void ManualBrushHosting::close() {
  engine::Session& session = host_.session();
  session.run.manualBrushOpen = false;
  if (!panel_) return;
  // The stroke under way stops at its next check and installs nothing; one still waiting is dropped,
  // and the run it waited for goes on.
  if (waitTimer_.isActive()) waitTimer_.stop();
  else if (panel_->applying()) session.run.cancel = true;
  BrushControlBox& box = panel_->controls();
  kept.size = box.size()->value();
  kept.softness = box.softness()->value();
  kept.opacity = box.opacity()->value();
  kept.controlsPos = panel_->controlsPos();
  workspace_.setShowingSource(false);
  delete panel_.data();
  workspace_.setFocus();
}

bool ManualBrushHosting::escapePressed() {
  if (!panel_) return false;
  if (!panel_->applying()) close();
  return true;
}

void ManualBrushHosting::pictureReplaced() {
  if (panel_ && !panel_->applying()) reinitialize();
}

void ManualBrushHosting::reinitialize() {
  panel_->resetMask();
  const gfx::ImageRef& result = host_.session().document.result;
  if (result) panel_->initialize(result->width(), result->height(), panel_->controlsPos());
}

void ManualBrushHosting::applyStroke() {
  try {
    startStroke();
  } catch (...) {
    // A stroke that could not start leaves the panel ready for the next one, never stuck applying.
    if (panel_) panel_->resetMask();
    throw;
  }
}

void ManualBrushHosting::startStroke() {
  engine::Session& session = host_.session();
  if (!panel_) return;
  auto job = std::make_shared<StrokeJob>();
  job->mask = panel_->mask().maskPatch();
  // A stroke that left nothing on the picture closes the panel.
  if (job->mask.bounds.empty()) {
    close();
    return;
  }
  // Painted while a final run or a script holds the document: the stroke keeps its mask and goes over
  // that run's result once it has ended.
  if (session.run.documentWriting()) {
    waitTimer_.start();
    return;
  }
  job->opacity = float(panel_->controls().opacity()->value()) / 100;
  job->effect = host_.selectedEffect();
  if (!job->effect) return;
  job->values = host_.params()(*job->effect).value;
  job->result = session.document.result;
  job->source = session.document.source;
  const engine::PaperTexture& paper = session.options.paperTexture;
  if (paper.on && paper.picture && paper.picture->width() > 0) {
    job->texture = paper.picture;
    job->textureStrength = int(rtl::roundHalfEven(paper.strength));
    job->textureScale = paper.scale;
  }
  auto made = std::make_shared<gfx::ImageRef>();
  engine::Session* s = &session;
  const QPointer<ManualBrushHosting> self(this);
  const bool started = engine::EffectEngine::instance().startTask(
      session, {engine::RunKind::ManualBrushStroke, kManualBrushName, job->effect},
      [job, made, s](const engine::RunReporter&) { *made = app::applyStroke(s, *job); },
      [self, made](const engine::TaskEnd& end) {
        if (self) runGuarded("ManualBrushHosting::startStroke/strokeEnded", [&] { self->strokeEnded(end, *made); });
      });
  if (!started && panel_) panel_->resetMask();
}

void ManualBrushHosting::strokeEnded(const engine::TaskEnd& end, const gfx::ImageRef& made) {
  if (end.done() && made) host_.installFinished(made, host_.session().document.source);
  // Every other ending (cancelled, failed and said why by the engine, nothing painted) clears the mask and
  // leaves the panel open for the next stroke.
  if (panel_) reinitialize();
}

}  // namespace app
