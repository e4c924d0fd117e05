// The magnifying lens over a hovered gallery thumbnail: the full-size picture around the spot under the
// mouse, slightly bulged, with a frosted rim, soft shading, drifting highlights and a thin outline.
#pragma once
#include <QWidget>
#include <memory>

#include "gfx/image.h"
#include "gfx/surface.h"
#include "gfx/types.h"

namespace app {

class GalleryMagnifier : public QWidget {
  Q_OBJECT
public:
  explicit GalleryMagnifier(QWidget* window);

  // Shows the lens for `picture` above the thumbnail (its rectangle on the screen), spot at the centre.
  void showFor(const gfx::ImageRef& picture, QRect thumbnailOnScreen, QPoint mouseOnScreen);
  // Moves the viewed spot; fractions of the picture, clamped to 0..1.
  void aimAt(float fx, float fy);
  void hideLens();
  gfx::Point spot() const { return spot_; }

  // Draws the lens for a picture and spot into `target` (the lens's size); `seconds` drives the drift.
  static void render(gfx::Surface& target, const gfx::ImageRef& picture, gfx::Point spot, double seconds);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  gfx::ImageRef picture_;
  gfx::Point spot_{0.5f, 0.5f};
  std::unique_ptr<gfx::Surface> frame_;
};

}  // namespace app
