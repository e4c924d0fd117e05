// A window that shows one picture fitted to its size.
#pragma once
#include <QImage>
#include <QWidget>

#include "gfx/image.h"

namespace app {

class PictureView : public QWidget {
  Q_OBJECT
public:
  explicit PictureView(QWidget* parent = nullptr);
  void setPicture(gfx::ImageRef img);

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  gfx::ImageRef picture_;
  gfx::ImageRef fitted_;  // the picture resampled to the current fit, kept until the size changes
};

// A QImage that views the image's pixels without copying and keeps the image alive.
QImage toQImage(const gfx::ImageRef& img);

}  // namespace app
