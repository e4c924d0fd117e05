/*
 * Lets the user blend a second picture over a first one and hands the combined picture to the
 * onApply callback. The slider and the mode list pass their values to CombinePreview::setBlend,
 * and the preview imitates the blend with QPainter at the current pan and zoom. The result itself
 * comes from engine::overlayImage, run on the pictures given to setImages, so setImages has to
 * come before apply. One table pairs each engine mode with its painter mode and also fills the
 * mode list.
 */
#include "app/panels/combine/combine_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <new>

#include "app/controls/panel_controls.h"
#include "app/panels/common/panel_host.h"
#include "engine/image_blend.h"

namespace app {

namespace {

// One choice in the mode list: the engine's mode makes the result, the painter's mode draws the
// preview. The two must correspond, or the preview shows something other than what Apply produces.
struct ModeEntry {
  const char* caption;
  gfx::Blend mode;
  QPainter::CompositionMode painterMode;
};

// The order matters: the list is filled from this table and mode() uses the list's index to look
// up the entry. Normal has to stay first, because CombinePanel::setImages selects index 0 together
// with SrcOver.
constexpr ModeEntry kModes[] = {
    {"Normal", gfx::Blend::SrcOver, QPainter::CompositionMode_SourceOver},
    {"Multiply", gfx::Blend::Multiply, QPainter::CompositionMode_Multiply},
    {"Darken", gfx::Blend::Darken, QPainter::CompositionMode_Darken},
    {"Lighten", gfx::Blend::Lighten, QPainter::CompositionMode_Lighten},
};

QPainter::CompositionMode painterModeOf(gfx::Blend mode) {
  for (const ModeEntry& m : kModes)
    if (m.mode == mode) return m.painterMode;
  return QPainter::CompositionMode_SourceOver;
}

}  // namespace

// ---------------------------------------------------------------- preview

CombinePreview::CombinePreview(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::SizeAllCursor);
  setMinimumSize(200, 150);
}

void CombinePreview::setImages(const gfx::ImageRef& base, const gfx::ImageRef& blend) {
  base_ = base;
  blend_ = blend;
  baseView_ = base ? imageView(base) : QImage();
  blendView_ = blend ? imageView(blend) : QImage();
  // Zero marks both scaled copies as stale. Without it, new pictures shown at the old zoom would
  // be drawn from the previous pictures' copies.
  baseScaledZoom_ = blendScaledZoom_ = 0;
  update();
}

void CombinePreview::setBlend(float amount, gfx::Blend mode) {
  amount_ = amount;
  mode_ = mode;
  update();
}

// Returns to full size and puts the first picture's middle in the middle of the widget. pan_ is
// the pictures' top left corner in widget coordinates, so it goes negative for a larger picture:
// 1000 pixels in a widget 600 wide give -200, cutting 200 off each side.
void CombinePreview::centre() {
  zoom_ = 1;
  if (base_) pan_ = QPointF((width() - base_->width()) / 2.0, (height() - base_->height()) / 2.0);
  update();
}

// Both pictures are drawn from the same pan_ and zoom_, so their top left corners coincide. The
// caller passes each picture's own scaled copy with the zoom it was made for; below full size that
// copy is remade only when the zoom has changed, so panning reuses it.
void CombinePreview::drawPicture(QPainter& p, const QImage& full, QImage& scaled, float& scaledZoom) {
  const QRectF target(pan_, QSizeF(full.width() * zoom_, full.height() * zoom_));
  const QRectF visible = target.intersected(QRectF(rect()));
  if (visible.isEmpty()) return;
  if (zoom_ < 1) {
    // Scaling the whole picture at every paint would cost a pass over all its pixels.
    if (scaledZoom != zoom_) {
      // A side that would round to 0 is kept at 1 pixel, since scaling to an empty size gives a
      // null image.
      scaled = full.scaled(std::max(1, int(std::lround(full.width() * zoom_))),
                           std::max(1, int(std::lround(full.height() * zoom_))), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
      scaledZoom = zoom_;
    }
    p.drawImage(target.topLeft(), scaled);
    return;
  }
  // Only the part in view, from the full picture.
  const QRectF source((visible.left() - pan_.x()) / zoom_, (visible.top() - pan_.y()) / zoom_, visible.width() / zoom_,
                      visible.height() / zoom_);
  // With zoom 2, pan -100 and a widget 400 wide filled by the picture, the visible part starts at
  // 0, so the source starts at picture column 50 and is 200 columns wide.
  p.drawImage(visible, full, source);
}

void CombinePreview::paintEvent(QPaintEvent*) {
  runGuarded("CombinePreview::paintEvent", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 15, 15);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(0x2A, 0x2A, 0x2A));
    if (baseView_.isNull() || blendView_.isNull()) return;
    drawPicture(p, baseView_, baseScaled_, baseScaledZoom_);
    if (showingBase_) return;
    // Apply cuts a larger second picture at the first one's edges: so does the preview.
    p.setClipRect(QRectF(pan_, QSizeF(baseView_.width() * zoom_, baseView_.height() * zoom_)), Qt::IntersectClip);
    // Opacity and mode are set only after the first picture is drawn, so they affect the second
    // one alone.
    p.setOpacity(amount_);
    p.setCompositionMode(painterModeOf(mode_));
    drawPicture(p, blendView_, blendScaled_, blendScaledZoom_);
  });
}

void CombinePreview::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    panning_ = true;
    lastMouse_ = e->position();
    showingBase_ = true;
  } else if (e->button() == Qt::RightButton) {
    showingBase_ = true;
    update();
  }
}

void CombinePreview::mouseMoveEvent(QMouseEvent* e) {
  if (!panning_) return;
  // pan_ is in widget pixels, so the mouse movement is added unscaled and the picture follows the
  // pointer at any zoom.
  pan_ += e->position() - lastMouse_;
  lastMouse_ = e->position();
  update();
}

void CombinePreview::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) panning_ = false;
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
    showingBase_ = false;
    update();
  }
}

void CombinePreview::wheelEvent(QWheelEvent* e) {
  e->accept();
  const float old = zoom_;
  const float next = std::clamp(e->angleDelta().y() > 0 ? old * 1.1f : old * (1 / 1.1f), kMinZoom, kMaxZoom);
  // The picture's point under the mouse stays under it.
  const QPointF at = e->position();
  // From zoom 1 and pan 0, with the mouse at 100, the point is 100. At zoom 1.1 the pan becomes
  // 100 - 110 = -10, and the point is drawn at -10 + 110 = 100 again. At a zoom limit next equals
  // old and the pan stays put.
  const QPointF point = (at - pan_) / old;
  zoom_ = next;
  pan_ = at - point * next;
  update();
}

// ---------------------------------------------------------------- panel

CombinePanel::CombinePanel(PanelHost& host, QSize window)
    : ToolPanel(host, QSize(std::min(kWidth, std::max(480, window.width() - 40)),
                            std::min(kHeight, std::max(360, window.height() - 40)))) {
  setObjectName("combinePanel");
  setStyleSheet(
      styleSheet() + styleSheetResource("parameter_panel") +
      " QComboBox { color: white; background: #1F2937; border: 1px solid #374151; border-radius: 6px;"
      " padding: 4px 8px; font-size: 13px; min-width: 120px; }"
      " QComboBox QAbstractItemView { color: white; background: #1F2937; selection-background-color: #61B9D2; }");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(30, 20, 30, 20);
  outer->setSpacing(12);
  outer->addWidget(makeLabel(translated("Combine images"), true));
  preview_ = new CombinePreview(this);
  outer->addWidget(preview_, 1);

  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addWidget(makeLabel(translated("Blend amount")));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, 100);
  slider_->setValue(50);
  slider_->setFixedWidth(260);
  slider_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(slider_);
  amountLabel_ = makeLabel("50%");
  amountLabel_->setFixedWidth(44);
  row->addWidget(amountLabel_);
  row->addSpacing(20);
  row->addWidget(makeLabel(translated("Blend mode")));
  modes_ = new QComboBox(this);
  modes_->setFocusPolicy(Qt::NoFocus);
  for (const ModeEntry& m : kModes) modes_->addItem(translated(m.caption));
  row->addWidget(modes_);
  row->addStretch(1);
  QPushButton* cancelButton = makeButton(translated("Cancel"));
  QPushButton* applyButton = makeButton(translated("Apply"), true);
  applyButton->setObjectName("combineApply");
  row->addWidget(cancelButton);
  row->addWidget(applyButton);
  outer->addLayout(row);

  // The percentage follows the slider at once, the preview after a pause.
  opacityTimer_.setSingleShot(true);
  opacityTimer_.setInterval(kOpacityPauseMs);
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    amountLabel_->setText(QString("%1%").arg(v));
    // A running timer is not restarted, so a long drag still refreshes the preview at intervals.
    // The timeout reads the slider afresh, so it uses the latest value rather than the one that
    // started the timer.
    if (!opacityTimer_.isActive()) opacityTimer_.start();
  });
  connect(&opacityTimer_, &QTimer::timeout, this, [this] {
    runGuarded("CombinePanel::CombinePanel/opacity",
               [&] { preview_->setBlend(float(slider_->value()) / 100, mode()); });
  });
  // A mode change is shown at once and takes the slider's current value along, even if the opacity
  // timer is still pending.
  connect(modes_, &QComboBox::currentIndexChanged, this, [this] {
    runGuarded("CombinePanel::CombinePanel/mode", [&] { preview_->setBlend(float(slider_->value()) / 100, mode()); });
  });
  connect(applyButton, &QPushButton::clicked, this,
          [this] { runGuarded("CombinePanel::CombinePanel/apply", [&] { apply(); }); });
  connect(cancelButton, &QPushButton::clicked, this,
          [this] { runGuarded("CombinePanel::CombinePanel/cancel", [&] { cancel(); }); });
}

gfx::Blend CombinePanel::mode() const {
  const int i = modes_->currentIndex();
  // The index is -1 when nothing is selected in the list; that counts as Normal.
  return i >= 0 && i < int(std::size(kModes)) ? kModes[i].mode : gfx::Blend::SrcOver;
}

void CombinePanel::setImages(const gfx::ImageRef& base, const gfx::ImageRef& blend) {
  base_ = base;
  blend_ = blend;
  slider_->setValue(50);
  modes_->setCurrentIndex(0);
  amountLabel_->setText("50%");
  preview_->setImages(base, blend);
  // Set directly because the controls emit no change signal when they already stand at 50 and the
  // first mode.
  preview_->setBlend(0.5f, gfx::Blend::SrcOver);
  // The preview has its size once the panel is laid out.
  layout()->activate();
  preview_->centre();
}

// Blends the pictures themselves, so the preview's pan and zoom have no effect on the result. A
// slider value of 35 becomes an amount of 0.35.
gfx::ImageRef CombinePanel::renderBlend() const {
  // The slider's value as it stands, also within the preview's pause.
  return engine::overlayImage(base_, blend_, float(slider_->value()) / 100, mode());
}

void CombinePanel::apply() {
  // One combination per opening: a second Enter before the panel is gone adds nothing.
  if (applied_) return;
  gfx::ImageRef combined;
  try {
    combined = renderBlend();
  } catch (const std::bad_alloc&) {
    // applied_ is still false here, so the user can try again after the message.
    if (onOutOfMemory) onOutOfMemory();
    return;
  }
  if (!combined) return;
  // Set before the callback runs, so that a further apply() during it returns at once.
  applied_ = true;
  if (onApply) onApply(combined);
}

}  // namespace app
