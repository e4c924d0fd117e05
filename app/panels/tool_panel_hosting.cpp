#include "app/panels/tool_panel_hosting.h"

#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <new>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/panels/color_table/lut_panel.h"
#include "app/panels/combine/combine_panel.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/frame/frame_panel.h"
#include "app/panels/texture/texture_panel.h"
#include "effects/painting/brushstroke_frame.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "engine/frame_composition.h"
#include "engine/paper_texture.h"
#include "rtl/main_thread.h"

namespace app {

namespace {

// A built-in picture that memory could not decode: the panel would list the others under its place.
bool anyMemoryShort(const engine::NamedImageList& list) {
  return std::any_of(list.begin(), list.end(), [](const engine::NamedImage& item) { return item.memoryShort; });
}

}  // namespace

ToolPanelHosting::ToolPanelHosting(DocumentHost& host, PanelHost& panels) : host_(host), panels_(panels) {}

bool ToolPanelHosting::mayOpen() {
  if (panels_.isOpen()) return false;
  if (documentBusy(host_)) return false;
  return bool(host_.session().document.result) && bool(host_.session().document.source);
}

// ---------------------------------------------------------------- paper texture

void ToolPanelHosting::showTexturePanel() {
  if (!mayOpen()) return;
  const engine::NamedImageList textures = engine::AssetRepository::instance().textureList();
  if (anyMemoryShort(textures)) {
    host_.showMessage(translated("Not enough memory"));
    return;
  }
  auto* panel = new TexturePanel(panels_, host_, keptTexture);
  panel->onSelected = [this](const gfx::ImageRef& texture, int strength, float scale) {
    textureSelected(texture, strength, scale);
  };
  panel->loadTextures(textures);
  if (!panels_.present(panel)) return;
  panel->applyButton()->setFocus(Qt::OtherFocusReason);
}

void ToolPanelHosting::textureSelected(const gfx::ImageRef& texture, int strength, float scale) {
  engine::Session& session = host_.session();
  engine::Document& document = session.document;
  if (!document.source || !document.result || !texture) return;
  gfx::ImageRef image = document.result;
  // One random phase for the whole picture, as effects lay the texture.
  try {
    engine::applyPaperTexture(image, *texture, strength, scale);
  } catch (const std::bad_alloc&) {
    host_.showMessage(translated("Not enough memory"));
    return;
  }
  document.result = image;
  document.history.save(document.result, document.source);
  session.observer().resultChanged();
}

// ---------------------------------------------------------------- frames

void ToolPanelHosting::showFramePanel() {
  if (!mayOpen()) return;
  // The panel lists them again, from the pictures this call decoded and kept.
  if (anyMemoryShort(engine::AssetRepository::instance().frameList())) {
    host_.showMessage(translated("Not enough memory"));
    return;
  }
  auto* panel = new FramePanel(panels_, host_, keptFrame);
  panel->onFrameSelected = [this](const gfx::ImageRef& frame, int margin, gfx::Color color) {
    frameSelected(frame, margin, color);
  };
  panel->onBrushstrokesFrame = [this](gfx::Color color, int width, int brushSize) {
    addBrushstrokesFrame(color, width, brushSize);
  };
  QPointer<FramePanel> guard(panel);
  if (!panels_.present(panel) || !guard) return;
  panel->applyButton().setFocus();
}

void ToolPanelHosting::frameSelected(const gfx::ImageRef& frame, int margin, gfx::Color color) {
  if (frame) engine::AssetRepository::instance().setFrame(frame);
  // After the panel's handler has returned: the composition ends by closing the overlay, which
  // deletes the panel.
  QMetaObject::invokeMethod(
      this,
      [this, margin, color] {
        runGuarded("ToolPanelHosting::frameSelected/applySelectedFrame", [&] { applySelectedFrame(margin, color); });
      },
      Qt::QueuedConnection);
}

void ToolPanelHosting::applySelectedFrame(int margin, gfx::Color color) {
  engine::Session& session = host_.session();
  const gfx::ImageRef frame = engine::AssetRepository::instance().frame();
  const gfx::ImageRef result = session.document.result, source = session.document.source;
  // Nothing to frame, or a run that writes the document started meanwhile: only the overlay goes.
  if (!frame || frame->width() <= 0 || frame->height() <= 0 || !result || !source || session.run.documentWriting()) {
    panels_.closeOverlay();
    return;
  }
  // The pictures are immutable and shared: the task holds them, the document may move on.
  auto framed = std::make_shared<engine::FramedPictures>();
  const QPointer<ToolPanelHosting> self(this);
  const bool started = engine::EffectEngine::instance().startTask(
      session, {engine::RunKind::Frame, kAddFrameName, nullptr, "Memory error before thread."},
      [compose = frameComposer, result, source, frame, margin, color, framed](const engine::RunReporter&) {
        *framed = compose(result, source, frame, margin, color);
      },
      [self, framed](const engine::TaskEnd& end) {
        if (self)
          runGuarded("ToolPanelHosting::applySelectedFrame/install", [&] { self->frameComposed(end, *framed); });
      });
  // Not started: the engine has said why.
  if (!started) panels_.closeOverlay();
}

void ToolPanelHosting::frameComposed(const engine::TaskEnd& end, const engine::FramedPictures& framed) {
  // The composition has no cancel: what stops a final run meanwhile (the preview box restarting its
  // preview) leaves it to finish and install. A failure the engine has said keeps the picture.
  const bool made = !end.failed() && framed.result && framed.source;
  if (made) host_.installFinished(framed.result, framed.source);
  panels_.closeOverlay();
  // Done without pictures: the framed canvas would be too large. A cancel before the work began says
  // nothing; the picture is as it was.
  if (end.done() && !made) host_.showMessage(translated("Not enough memory"));
}

void ToolPanelHosting::addBrushstrokesFrame(gfx::Color color, int width, int brushSize) {
  engine::Session& session = host_.session();
  const gfx::ImageRef result = session.document.result, source = session.document.source;
  if (result) {
    const std::string problem = effects::frameWidthProblem(result->width(), result->height(), width);
    if (!problem.empty()) {
      host_.showMessage(QString::fromStdString(problem));
      return;
    }
  }
  gfx::ImageRef atlas;
  try {
    atlas = engine::programAssets()->neededImage("TemplateMatchingBrushes");
  } catch (const std::bad_alloc&) {
    host_.showMessage(translated("Not enough memory"));
    return;
  }
  auto framed = std::make_shared<effects::FramedByStrokes>();
  engine::Session* s = &session;
  const QPointer<ToolPanelHosting> self(this);
  engine::EffectEngine::instance().startTask(
      session, {engine::RunKind::Frame, effects::kBrushstrokesFrameName},
      [frame = strokeFramer, result, source, atlas, color, width, brushSize,
       framed](const engine::RunReporter& report) {
        *framed = frame(result, source, atlas, color, width, brushSize, report);
      },
      [s, self, framed](const engine::TaskEnd& end) {
        // The composition has no cancel: what stops a final run meanwhile (Esc, a touch of the preview)
        // leaves it to install. Only a failure, which the engine has said, keeps the picture.
        if (end.failed()) return;
        if (!framed->result) {
          s->observer().message(framed->problem);
          return;
        }
        if (self)
          runGuarded("ToolPanelHosting::addBrushstrokesFrame/install",
                     [&] { self->host_.installFinished(framed->result, framed->source); });
      });
}

// ---------------------------------------------------------------- colour tables

void ToolPanelHosting::showLutPanel() {
  if (!mayOpen()) return;
  // The manual brush makes way for this panel and comes back when it closes, by Select or by Cancel.
  // So does the script editor, which would stand in front of the panel.
  reopenBrushAfterLut_ = putAwayManualBrush && putAwayManualBrush();
  reopenEditorAfterLut_ = putAwayScriptEditor && putAwayScriptEditor();
  engine::Session& session = host_.session();
  std::unique_ptr<LutPanel> panel;
  try {
    panel = std::make_unique<LutPanel>(panels_, session.document.source);
    const engine::LutChoice& lut = session.options.lut;
    panel->initialize(lut.name, lut.data, lut.filePath);
  } catch (const std::bad_alloc&) {
    // A table memory could not read is no missing one: the panel stays shut, the choice as it was, and
    // what made way for it comes back.
    panel.reset();
    panelClosed();
    host_.showMessage(translated("Not enough memory"));
    return;
  }
  panel->onApplied = [this](const std::string& name, const std::vector<uint8_t>& data, const std::string& path) {
    lutApplied(name, data, path);
  };
  panel->showMessage = [this](const QString& text) { host_.showMessage(text); };
  LutPanel* shown = panel.release();              // the host takes it, deleting it when refused
  if (panels_.present(shown)) shown->setFocus();  // Enter and Esc reach the panel
}

void ToolPanelHosting::panelClosed() {
  if (reopenEditorAfterLut_) {
    reopenEditorAfterLut_ = false;
    if (reopenScriptEditor) reopenScriptEditor();
  }
  if (!reopenBrushAfterLut_) return;
  reopenBrushAfterLut_ = false;
  if (reopenManualBrush) reopenManualBrush();
}

void ToolPanelHosting::lutApplied(const std::string& name, const std::vector<uint8_t>& data,
                                  const std::string& filePath) {
  engine::LutChoice& lut = host_.session().options.lut;
  lut.name = name;
  // A file is read by the effect itself; only a built-in table travels as bytes.
  lut.filePath = filePath;
  lut.data = filePath.empty() ? data : std::vector<uint8_t>();
  if (onLutChanged) onLutChanged();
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
          runGuarded("ToolPanelHosting::showCombinePanel/install", [&] {
            engine::Document& d = host_.session().document;
            d.result = combined;
            d.history.save(d.result, d.source);
            host_.session().observer().resultChanged();
            panels_.closeOverlay();
          });
        },
        Qt::QueuedConnection);
  };
  panel->onOutOfMemory = [this] { host_.showMessage(translated("Not enough memory")); };
  panel->setImages(doc.result, blend);
  panels_.present(panel);
}

}  // namespace app
