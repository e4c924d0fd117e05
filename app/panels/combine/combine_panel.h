// The combine panel: a second picture laid over the result at its own size from the top-left corner,
// with an opacity and one of four blend modes, previewed with pan and zoom. Apply makes the
// combination the result as one history step.
#pragma once
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <functional>

#include "app/panels/common/tool_panel.h"
#include "gfx/image.h"
#include "gfx/types.h"

class QComboBox;
class QLabel;
class QSlider;

namespace app {

// The preview: the base picture at the panel's zoom and pan with the blend picture over it.
class CombinePreview : public QWidget {
public:
  explicit CombinePreview(QWidget* parent);
  void setImages(const gfx::ImageRef& base, const gfx::ImageRef& blend);
  void setBlend(float amount, gfx::Blend mode);
  // The base picture at 100 %, centred.
  void centre();
  float zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  bool showingBase() const { return showingBase_; }

  static constexpr float kMinZoom = 0.1f, kMaxZoom = 10;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

private:
  // A picture drawn into the view at the zoom; below 100 % from a copy scaled once per zoom.
  void drawPicture(QPainter& p, const QImage& full, QImage& scaled, float& scaledZoom);

  gfx::ImageRef base_, blend_;
  QImage baseView_, blendView_;
  QImage baseScaled_, blendScaled_;
  float baseScaledZoom_ = 0, blendScaledZoom_ = 0;
  float amount_ = 0.5f;
  gfx::Blend mode_ = gfx::Blend::SrcOver;
  float zoom_ = 1;
  QPointF pan_;
  bool panning_ = false;
  bool showingBase_ = false;
  QPointF lastMouse_;
};

class CombinePanel : public ToolPanel {
  Q_OBJECT
public:
  static constexpr int kWidth = 1200, kHeight = 816;
  // The blend picture follows the slider after this pause.
  static constexpr int kOpacityPauseMs = 250;

  // Sized to fit the window it opens over.
  CombinePanel(PanelHost& host, QSize window);

  void setImages(const gfx::ImageRef& base, const gfx::ImageRef& blend);
  // The combination with the slider's value and the chosen mode; throws std::bad_alloc when it cannot be
  // made.
  gfx::ImageRef renderBlend() const;

  void apply() override;

  QSlider* amountSlider() const { return slider_; }
  QComboBox* modeBox() const { return modes_; }
  QLabel* amountLabel() const { return amountLabel_; }
  CombinePreview* preview() const { return preview_; }

  // Receives the combination once, after the event that applied it.
  std::function<void(const gfx::ImageRef& combined)> onApply;
  // Told when the combination cannot be made for want of memory: nothing is applied, and the panel stays
  // for another try.
  std::function<void()> onOutOfMemory;

private:
  gfx::Blend mode() const;

  gfx::ImageRef base_, blend_;
  CombinePreview* preview_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* amountLabel_ = nullptr;
  QComboBox* modes_ = nullptr;
  QTimer opacityTimer_;
  bool applied_ = false;
};

}  // namespace app
