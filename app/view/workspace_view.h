// The workspace: the result picture zoomed and panned by a view transform of its own.
#pragma once
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/panels/text/text_tool_rules.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "gfx/types.h"

namespace engine {
class Session;
}

namespace app {

// ---- View maths: no widgets, so the rules can be checked on their own. ----
namespace view {

inline constexpr float kMinZoom = 0.1f;
inline constexpr float kMaxZoom = 10.0f;
inline constexpr float kButtonStep = 1.1f;
// Dark workspace fill, and the radius of the workspace's rounded corners.
inline constexpr gfx::Color kBackground = 0xFF1F2937;
inline constexpr float kCornerRadius = 15;

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// A picture pixel (u, v) is drawn at pan + (u, v) * zoom.
struct Transform {
  float zoom = 1;
  gfx::Point pan{};
};

float clampZoom(float z);
// Wheel step factor, chosen by the zoom before the step: small zooms move in finer steps.
double wheelStepFactor(float z);
// One wheel notch: multiplied for delta > 0, divided otherwise; clamped, then snapped to exactly 1 near 1.
float wheelZoom(float z, int delta);
// One zoom-button step by 1.1: clamped, never snapped.
float buttonZoom(float z, bool zoomIn);
// The pan that keeps the picture point under `anchor` in place when the zoom goes from zOld to zNew.
gfx::Point panAbout(gfx::Point pan, float zOld, float zNew, gfx::Point anchor);
// Largest zoom that shows the whole picture in the viewport (clamped), centred, no margin.
Transform bestFit(Size picture, Size viewport);
// Zoom 1, picture centred in the viewport.
Transform fullSize(Size picture, Size viewport);
// Pan that centres the picture (at zoom z) in a box of the given size.
gfx::Point centreIn(Size picture, float z, Size box);
// Logical paint-box size: the zoomed picture, never smaller than the viewport. No pixels back it.
Size paintBoxSize(Size picture, float z, Size viewport);
// Rectangle the picture covers on the paint box.
gfx::Rect destRect(Size picture, const Transform& t);
// "Round(zoom x 100)%", halves to even.
QString zoomLabel(float z);

// The part of a drawing from `src` (a picture of srcSize pixels stretched over `dst`) that lands inside
// the view (0, 0, view.w, view.h): the visible destination and the matching source rectangle, under the
// same mapping as the whole draw. Empty when nothing shows.
struct VisiblePart {
  gfx::Rect src, dst;
  bool empty() const { return dst.empty(); }
};
VisiblePart visiblePart(Size srcSize, gfx::Rect dst, Size view);

// Draws the view: background, then `picture` stretched over destRect(pictureSize, t) inside the rounded
// workspace clip. Only the visible part is resampled, so the cost follows the view's size, not the zoom.
// `pictureSize` is the result's size even when `picture` is the source shown in its place.
// `deviceScale` is the screen's device-pixel ratio: the target then has that many pixels per view unit.
// With a `splitSource`, the source is drawn left of `dividerX` (view units) and the picture right of it.
void render(gfx::Surface& target, const gfx::ImageRef& picture, Size pictureSize, const Transform& t, bool fast,
            float deviceScale = 1, const gfx::ImageRef& splitSource = nullptr, float dividerX = 0);

}  // namespace view

// The workspace widget. It reads the result (`document.result`) and source (`document.source`) pictures from
// the main window's core on every draw and every geometry operation, so replacing them there and
// calling redraw() is all a picture change needs; the view itself is never reset by a new picture
// (the replacing command calls calculateBestFitAndCenter, fullSizeAndCenter or centerImageInPaintBox).
// The viewport is the widget less the strip an overlay covers at its bottom; the paint box is a logical
// size whose top-left region the widget shows.
class WorkspaceView : public QWidget {
  Q_OBJECT
public:
  explicit WorkspaceView(engine::Session& session, QWidget* parent = nullptr);
  ~WorkspaceView() override;

  // ---- Geometry operations; each does nothing without a result picture. ----
  void centerImageInPaintBox();      // pan only; sizes the paint box for the current zoom first
  void fullSizeAndCenter();          // zoom 1, centred in the viewport (the "100% zoom" button)
  void calculateBestFitAndCenter();  // whole picture in view (the button's right click)
  void updatePaintBoxSize();
  // Height along the bottom edge that an overlay covers (the gallery strip). The picture is fitted,
  // centred and sized for in the area above it, so no part of a fitted picture hides under it.
  void setBottomInset(int pixels);
  int bottomInset() const { return bottomInset_; }
  // Ctrl+0: zoom 1 and centred in the paint box sized for zoom 1.
  void fullSizeInPaintBox();
  // Button zoom steps about the view's centre; need a source and a result picture.
  void zoomIn();
  void zoomOut();
  // Auto-repeat of a held zoom button: a step every 50 ms until stopZoomRepeat().
  void startZoomRepeat(bool zoomIn);
  void stopZoomRepeat();
  // One wheel notch about `anchor` (view coordinates); also for panels that forward their wheel events.
  void wheelZoomAt(gfx::Point anchor, int delta);
  // The source picture in place of the result (the right button held); for forwarded right-button events.
  void setShowingSource(bool on);
  void resetZoom100() { fullSizeAndCenter(); }
  void fitToView() { calculateBestFitAndCenter(); }
  void redraw() { update(); }
  // Opens the modal full-screen viewer on the result picture (queued, so it never runs inside an event).
  void openFullScreen();
  // Asked before a double-click opens the viewer; false refuses (e.g. while the text tool's panel is open).
  void setFullScreenAllowed(std::function<bool()> allowed) { fullScreenAllowed_ = std::move(allowed); }

  // ---- Before/after split: source left of a draggable divider, result right of it. ----
  bool splitView() const { return splitOn_; }
  // Turns the split on (divider in the middle of the picture as shown; nothing without a picture) or off.
  void setSplitView(bool on);
  // With the split on: the divider to the middle of the picture as shown (after a new picture).
  void centreDivider();
  float dividerX() const { return dividerX_; }
  // Keeps the divider on the picture after a change of pan, zoom or picture.
  void updateDivider();
  // The divider bar as it is drawn now (hidden when the split is off or the picture is out of view).
  struct DividerBar {
    bool visible = false;
    float x = 0, top = 0, height = 0;
  };
  DividerBar dividerBar() const;

  // ---- The view transform, for overlays drawn over the workspace (split divider, crop frame). ----
  float zoomFactor() const { return zoom_; }
  gfx::Point panOffset() const { return pan_; }
  view::Transform transform() const { return {zoom_, pan_}; }
  // Sets the transform as given (zoom clamped), without resizing the paint box; redraws.
  void setTransform(float zoom, gfx::Point pan);
  view::Size paintBoxSize() const { return paintBox_; }
  gfx::Point pictureToView(gfx::Point picture) const;
  gfx::Point viewToPicture(gfx::Point viewPoint) const;
  bool isZooming() const { return zooming_; }
  bool isShowingSource() const { return showingSource_; }
  QString zoomLabelText() const { return view::zoomLabel(zoom_); }

  // ---- A picture laid over the result (the text tool's live text) inside a box with corner handles:
  // dragged inside the box, resized from the corners. ----
  // `topLeft` and `box` in picture pixels; a null image removes it.
  void setOverlay(const gfx::ImageRef& image, gfx::Point topLeft, const gfx::Rect& box);
  bool hasOverlay() const { return overlay_ != nullptr; }
  // Where the overlay's picture is drawn, in view coordinates.
  gfx::Rect overlayViewRect() const;
  // The overlay's box in view coordinates, margin included: what the handles sit on.
  gfx::Rect overlayBoxViewRect() const;
  // The overlay was dragged by this much (picture pixels); the owner moves it with setOverlay.
  std::function<void(gfx::Point delta)> onOverlayDragged;
  // A corner handle was taken; then each move reports how far (view pixels) the pointer is from where
  // the press was. The owner resizes with setOverlay.
  std::function<void(text::Grab handle)> onOverlayResizeStarted;
  std::function<void(text::Grab handle, gfx::Point delta)> onOverlayResized;

  // Renders what paintEvent shows into `target` (the widget's size times deviceScale).
  void renderTo(gfx::Surface& target, float deviceScale = 1) const;

signals:
  // The split was turned on or off.
  void splitViewChanged(bool on);
  // The zoom label's text, after every change of the zoom.
  void zoomChanged(const QString& label);
  // After every zoom operation and the end of a zoom burst: for panels that follow the view.
  void viewChanged(float zoom, QPointF pan, QRect paintBoxBounds);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

private:
  view::Size pictureSize() const;
  view::Size viewportSize() const { return {width(), std::max(1, height() - bottomInset_)}; }
  bool canZoom() const;
  void applyZoom(float newZoom, gfx::Point anchor);
  void zoomDebounceTick();
  void announceZoom();
  void paintOverlay(QPainter& painter) const;
  // The cursor over the overlay's box: a diagonal one on the corner handles, a hand inside.
  void showGrabCursor(gfx::Point p);
  void announceView();
  // Takes a whole new zoom and pan, then resizes, redraws and tells the listeners.
  void applyTransform(const view::Transform& t);

  engine::Session& session_;
  float zoom_ = 1;
  gfx::Point pan_{};
  bool zooming_ = false;
  bool panning_ = false;
  QPointF lastMousePos_;
  bool showingSource_ = false;
  bool splitOn_ = false;
  float dividerX_ = 0;
  bool draggingDivider_ = false;  // the divider is being dragged
  view::Size paintBox_;
  int bottomInset_ = 0;
  QTimer zoomDebounceTimer_;
  QTimer zoomRepeatTimer_;
  bool repeatZoomIn_ = true;
  std::function<bool()> fullScreenAllowed_;
  gfx::ImageRef overlay_;
  QImage overlayView_;
  gfx::Point overlayTopLeft_{};
  gfx::Rect overlayBox_{};
  bool draggingOverlay_ = false;
  text::Grab resizeHandle_ = text::Grab::None;
  QPointF resizeFrom_;
  std::unique_ptr<gfx::Surface> surface_;
  // What the surface was last rendered from: a repaint of an unchanged view (a window or the gallery's
  // lens over the workspace) only copies the surface again.
  struct RenderKey {
    uint64_t result = 0, source = 0;
    float zoom = 0, panX = 0, panY = 0, divider = 0, dpr = 0;
    bool fast = false, showingSource = false, split = false;
    bool operator==(const RenderKey&) const = default;
  };
  RenderKey rendered_;
};

}  // namespace app
