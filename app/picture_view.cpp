/*
 * Paints one shared picture centred on a dark ground, shrunk to fit but not enlarged. The
 * resampled copy is kept between paints and dropped when the picture or the widget's size changes.
 */
#include "picture_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gfx/resample.h"

namespace app {

QImage toQImage(const gfx::ImageRef& img) {
  if (!img) return {};
  // The heap-held reference keeps the pixels alive until the last QImage sharing them is gone.
  auto* keep = new gfx::ImageRef(img);  // released by the cleanup hook below
  return QImage(reinterpret_cast<const uchar*>(img->data()), img->width(), img->height(),
                qsizetype(img->rowBytes()), QImage::Format_ARGB32_Premultiplied,
                [](void* p) { delete static_cast<gfx::ImageRef*>(p); }, keep);
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so paintEvent() must fill the whole rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(320, 240);
}

void PictureView::setPicture(gfx::ImageRef img) {
  picture_ = std::move(img);
  // The size check in paintEvent() cannot tell a new picture from an old one with the same fitted
  // size.
  fitted_.reset();
  update();
}

void PictureView::resizeEvent(QResizeEvent*) { fitted_.reset(); }

void PictureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x11, 0x18, 0x27));
  if (!picture_) {
    p.setPen(QColor(0xD5, 0xD5, 0xD5));
    p.drawText(rect(), Qt::AlignCenter, tr("No picture loaded"));
    return;
  }
  // Fit without enlarging beyond the picture's own size, resampled by our graphics layer.
  const double scale = std::min({double(width()) / picture_->width(), double(height()) / picture_->height(), 1.0});
  // A 4000 x 1 picture at scale 0.2 would round to height 0; one pixel is kept.
  const int w = std::max(1, int(std::lround(picture_->width() * scale)));
  const int h = std::max(1, int(std::lround(picture_->height() * scale)));
  if (!fitted_ || fitted_->width() != w || fitted_->height() != h) {
    fitted_ = (w == picture_->width() && h == picture_->height())
                  ? picture_
                  : gfx::resize(*picture_, w, h, gfx::Sampling::mitchell());
  }
  if (fitted_) p.drawImage((width() - w) / 2, (height() - h) / 2, toQImage(fitted_));
}

}  // namespace app
