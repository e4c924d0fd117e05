// The live preview of the parameter panel: a 225 x 225 box showing a crop of the source picture that
// the user zooms with the wheel and pans by dragging, replaced after a short pause by a preview run of
// the selected effect on that crop. It owns the two preview timers.
#pragma once
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "engine/effect_descriptor.h"
#include "gfx/image.h"

class QLabel;

namespace app {

class DocumentHost;
class ZoomBadge;

class PreviewBox : public QWidget {
  Q_OBJECT
public:
  static constexpr int kBoxSize = 225;
  static constexpr float kMinZoom = 0.25f, kMaxZoom = 5.0f;

  explicit PreviewBox(DocumentHost& host, QWidget* parent = nullptr);

  // While a slider is held down, the preview waits: the timer asks again after its pause.
  void setSlidersHeld(bool held) { slidersHeld_ = held; }
  // True while the manual-brush panel is applying a stroke: previews wait for it.
  void setStrokeBusyProbe(std::function<bool()> probe) { strokeBusy_ = std::move(probe); }

  // The picture the box shows now (unprocessed crop, preview result or the engine's latest snapshot).
  const gfx::ImageRef& shownPicture() const { return bitmap_; }
  QTimer& updatePreviewTimer() { return updatePreviewTimer_; }
  QTimer& previewDebounceTimer() { return previewDebounceTimer_; }
  QString zoomText() const;

  // Crop width or height in source pixels for a box side at the given zoom.
  static double cropExtent(int boxSide, float zoom) { return double(boxSide) / double(zoom); }
  // A crop start moved by a drag of `mouseDelta` view pixels, kept inside the picture side.
  static int pannedStart(int start, double mouseDelta, float zoom, int pictureSide, int boxSide);
  // The zoom after one wheel step (up for a positive delta), kept within 0.25..5.
  static float zoomedBy(float zoom, int wheelDelta);
  // The zoom after one click on the badge's zoom-in or zoom-out icon (x 1.2), kept within 0.25..5.
  static float steppedBy(float zoom, bool zoomIn);
  static constexpr double kIconZoomStep = 1.2;

public slots:
  // The document's pictures were replaced: draws the new crop and asks for a preview of it.
  void documentReplaced();
  // Draws the unprocessed crop of the source picture into the box at once.
  void drawZoomedPreview();
  // Asks for a fresh preview at the next preview-timer tick and stops what runs now.
  void requestEffectPreview();
  // Starts the 500 ms preview timer (a no-op when it runs already).
  void startPreviewTimer();
  // Starts a preview run of the selected effect with the sliders' values now, without the pause.
  void previewNow();
  // What runs report for the preview box (RunObserver::previewPicture and previewReady), forwarded here.
  void showPreviewPicture(const gfx::ImageRef& snapshot, int percent);
  void installPreview(const gfx::ImageRef& result, int viewW, int viewH);
  // The newest preview run is over: its progress ring and percentage go.
  void previewEnded();
  // The zoom badge: back to 100 %.
  void resetZoom();
  // The badge's zoom icons: one step of 1.2 in or out.
  void zoomIn();
  void zoomOut();

protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

private:
  void onPreviewTimer();
  // Starts a preview run of `effect` on the viewport's crop.
  void startPreviewRun(const engine::EffectDescriptor& effect, const std::array<int, 5>& values);
  void onPreviewDebounce();
  void restartDebounce();
  bool hasPicture() const;
  bool strokeBusy() const { return strokeBusy_ && strokeBusy_(); }
  void showZoom();
  void stepZoom(bool zoomIn);

  DocumentHost& host_;
  QTimer updatePreviewTimer_;
  QTimer previewDebounceTimer_;
  bool slidersHeld_ = false;
  std::function<bool()> strokeBusy_;
  gfx::ImageRef bitmap_;
  QPointF lastPanPos_;
  uint32_t lastPanTime_ = 0;
  bool dragging_ = false;
  QString percentText_;  // the percentage in the ring's centre; empty when hidden
  ZoomBadge* badge_ = nullptr;
};

}  // namespace app
