/*
 * Lets the user choose a picture frame, a margin and a colour, shows the photo inside them in a
 * small square preview, and hands the choice to callbacks instead of composing anything itself.
 * The free functions work out the geometry without widgets; the preview and the drawn thumbnails
 * of margin-only frames share one layout function, so they agree. Frames come from the asset
 * repository into a list whose indices match the tiles, and selecting a tile caches its opening
 * and a stretched copy for painting. Changes to margin or colour go through one refresh, which
 * records the margin and schedules a repaint. Applying, cancelling and choosing brush strokes all
 * store the settings first, for the next opening.
 */
#include "app/panels/frame/frame_panel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "app/controls/panel_controls.h"
#include "app/controls/qt_images.h"
#include "app/document/document_host.h"
#include "app/document/open_rules.h"
#include "app/language/translation.h"
#include "engine/asset_repository.h"
#include "engine/frame_composition.h"
#include "gfx/codec.h"
#include "gfx/resample.h"

namespace app {

namespace {

constexpr int kPanelW = 753, kPanelH = 529;
constexpr int kPreviewSide = 200;
// Also the side of the thumbnails drawn for margin-only frames, and the same number as the default
// limit of frameThumbnail in the header.
constexpr int kThumbLimit = 240;
constexpr int kTypingPauseMs = 500;
constexpr QRgb kPreviewGrey = 0xFFD3D3D3;
constexpr QRgb kTileAreaFill = 0xFF314158;
constexpr QRgb kRuleColor = 0xFF263244;
constexpr QRgb kNoPhotoGrey = 0xFF808080;
constexpr QRgb kThumbStroke = 0xFFA9A9A9;

// Built from two corner points because QRectF's four-number constructor takes a width and height,
// not right and bottom.
QRectF toQt(gfx::Rect r) { return QRectF(QPointF(r.l, r.t), QPointF(r.r, r.b)); }

// Does no clamping: insets larger than half a side make the edges cross, which framePreviewLayout
// has to catch afterwards.
gfx::Rect inset(gfx::Rect r, float dx, float dy) { return {r.l + dx, r.t + dy, r.r - dx, r.b - dy}; }

// A QImage over the picture's own pixels, for Qt to read while `img` lives.
QImage wrap(const gfx::Image& img) {
  // The row stride is passed explicitly because rows may be longer than width times four bytes.
  // The const pointer makes the buffer read-only for Qt, so a write through the QImage would copy
  // it first.
  return QImage(reinterpret_cast<const uchar*>(img.data()), img.width(), img.height(), qsizetype(img.rowBytes()),
                QImage::Format_ARGB32_Premultiplied);
}

// fromRgba keeps the alpha; constructing a QColor directly from the number would drop it.
QColor toQColor(gfx::Color c) { return QColor::fromRgba(c); }

}  // namespace

// ---------------------------------------------------------------- geometry

gfx::Rect openingFractions(const gfx::ImageRef& frame) {
  // Guards the divisions below against a zero width or height.
  if (!frame || frame->width() <= 0 || frame->height() <= 0) return {0, 0, 1, 1};
  const gfx::IRect o = engine::frameOpening(*frame);
  const float w = float(frame->width()), h = float(frame->height());
  // Fractions let the opening follow the frame at whatever size it is drawn: in a 1000 x 800
  // frame, an opening from (100, 80) to (900, 720) becomes (0.1, 0.1, 0.9, 0.9).
  return {float(o.x) / w, float(o.y) / h, float(o.right()) / w, float(o.bottom()) / h};
}

bool isMarginOnlyFrame(const gfx::ImageRef& frame) {
  // A missing or zero-sized frame gives false here, although openingFractions reports the full
  // rectangle for it.
  return frame && frame->width() > 0 && frame->height() > 0 && engine::frameOpening(*frame) == frame->bounds();
}

FramePreviewLayout framePreviewLayout(gfx::Rect dest, gfx::Rect o, double margin, int pictureW, int pictureH,
                                      int frameW) {
  FramePreviewLayout out;
  const float w = dest.width(), h = dest.height();
  // NaN or infinity would spread into every coordinate, so such a margin counts as none.
  const double m = std::isfinite(margin) ? margin : 0;
  // The fractions come from float divisions, so the edges are compared with a tolerance of a
  // thousandth instead of exactly.
  out.marginOnly = o.l <= 0.001f && o.t <= 0.001f && o.r >= 0.999f && o.b >= 0.999f;
  if (out.marginOnly) {
    // Without a photo the destination's own size stands in for the picture's, which also keeps the
    // divisors above zero.
    const double pw = pictureW > 0 ? pictureW : w, ph = pictureH > 0 ? pictureH : h;
    // The composed result would measure picture + 2m, so the band is scaled against that sum. With
    // m = 150, a 1200 x 900 photo and a 200 x 200 destination, bx = 150 / 1500 * 200 = 20 and by =
    // 150 / 1200 * 200 = 25. The share stays below one half, so the band cannot use up the
    // picture.
    const float bx = m > 0 ? float(m / (pw + 2 * m) * w) : 0, by = m > 0 ? float(m / (ph + 2 * m) * h) : 0;
    out.colorArea = dest;
    out.picture = inset(dest, bx, by);
  } else {
    // With a 200-pixel destination and an opening from 0.1 to 0.9, the colour covers 20 to 180. A
    // margin of 150 on a frame 1000 wide then gives s = 30, and the picture covers 50 to 150.
    out.colorArea = {dest.l + o.l * w, dest.t + o.t * h, dest.l + o.r * w, dest.t + o.b * h};
    // The margin in preview pixels, by the horizontal ratio alone: the frame is stretched over the
    // square preview, so its own aspect is lost anyway.
    const float s = float(m * w / std::max(1, frameW));
    out.picture = s > 0 ? inset(out.colorArea, s, s) : out.colorArea;
  }
  // A margin over half the opening leaves no room for the photo. Resetting the rectangle here lets
  // the painters test empty() alone.
  if (out.picture.empty()) out.picture = {};
  return out;
}

int appliedFrameMargin(double typed) {
  // This has to come before the clamp, which does not remove NaN, and converting NaN to int is
  // undefined. Infinity also gives 0, not the maximum.
  if (!std::isfinite(typed)) return 0;
  // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4; -5 is clamped to 0.
  return int(std::nearbyint(std::clamp(typed, 0.0, double(engine::kMaxFrameMargin))));
}

QImage frameThumbnail(const gfx::ImageRef& frame, int limit) {
  if (!frame || frame->width() <= 0 || frame->height() <= 0) return {};
  const double f = double(limit) / std::max(frame->width(), frame->height());
  // Small frames are not enlarged; they keep their own size.
  if (f >= 1) return toOwnedQImage(frame);
  // The longer side lands on the limit: 1200 x 600 with a limit of 240 gives f = 0.2 and 240 x
  // 120. The lower bound of 1 matters for very narrow frames, whose short side would round to 0.
  const int w = std::max(1, int(std::lround(frame->width() * f)));
  const int h = std::max(1, int(std::lround(frame->height() * f)));
  return toOwnedQImage(gfx::resize(*frame, w, h, gfx::Sampling::mitchell()));
}

// ---------------------------------------------------------------- the panel's parts

// A rounded area of one colour behind other controls (the tiles, the preview).
class RoundedArea : public QWidget {
public:
  // A radius of 0 gives square corners, which the panel uses for its thin rule.
  RoundedArea(QWidget* parent, QRgb color, qreal radius) : QWidget(parent), color_(color), radius_(radius) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, QColor::fromRgba(color_));
  }

private:
  QRgb color_;
  qreal radius_;
};

// Holds no picture state of its own: each paint calls back into the panel, which owns the cached
// images, the opening and the margin. Being a friend of the panel gives it access to the private
// paintPreview.
class FramePreview : public QWidget {
public:
  FramePreview(FramePanel& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
    setFixedSize(kPreviewSide, kPreviewSide);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    runGuarded("FramePreview::paintEvent", [&] {
      QPainter p(this);
      panel_.paintPreview(p, QRectF(rect()));
    });
  }

private:
  FramePanel& panel_;
};

// ---------------------------------------------------------------- the panel

FramePanel::FramePanel(PanelHost& host, DocumentHost& document, KeptFrameChoice& kept)
    : ToolPanel(host, QSize(kPanelW, kPanelH)), document_(document), kept_(kept) {
  setObjectName("framePanel");
  QLabel* title = makeLabel(translated("Click on your chosen frame"), true);
  title->setGeometry(28, 24, 420, 28);

  auto* tileArea = new RoundedArea(this, kTileAreaFill, 15);
  tileArea->setGeometry(28, 70, 410, 260);
  grid_ = new TileGrid(tileArea);
  grid_->setGeometry(10, 5, 396, 250);
  connect(grid_, &TileGrid::tileClicked, this,
          [this](int i) { runGuarded("FramePanel::FramePanel/selectTile", [&] { selectTile(i); }); });

  QPushButton* load = makeButton(QStringLiteral("Load custom frame"));
  load->setObjectName("loadCustomFrame");
  load->setGeometry(28, 346, 180, 34);
  connect(load, &QPushButton::clicked, this,
          [this] { runGuarded("FramePanel::FramePanel/loadCustomFrame", [&] { loadCustomFrame(); }); });

  // The preview in its light-grey box on the right.
  auto* previewBox = new RoundedArea(this, kPreviewGrey, 10);
  previewBox->setGeometry(490, 70, 210, 210);
  // The preview is 200 pixels wide in a box of 210, so moving it by 5 leaves an even grey border.
  preview_ = new FramePreview(*this, previewBox);
  preview_->move(5, 5);

  QLabel* sizeLabel = makeLabel(translated("margin size"));
  sizeLabel->setGeometry(490, 300, 100, 28);
  marginBox_ = new NumberBox(this, 0, engine::kMaxFrameMargin, 0, 1);
  marginBox_->setObjectName("frameMarginBox");
  marginBox_->setGeometry(600, 300, 100, 28);
  // The defaults are set before the change signals are connected further down, so they trigger no
  // refresh. restoreSettings replaces them once a choice has been kept.
  marginBox_->setValue(kDefaultMargin);
  QLabel* colorLabel = makeLabel(translated("margin color"));
  colorLabel->setGeometry(490, 340, 100, 28);
  colorButton_ = new ColorButton(this);
  colorButton_->setObjectName("frameMarginColor");
  colorButton_->move(600, 340);
  colorButton_->setFixedWidth(100);
  colorButton_->setColor(Qt::white);

  // A rule between the choice above and the ways out below.
  auto* rule = new RoundedArea(this, kRuleColor, 0);
  rule->setGeometry(28, kPanelH - 80, kPanelW - 56, 1);

  QPushButton* strokes = makeButton(QStringLiteral("Apply brushstrokes frame"));
  strokes->setObjectName("applyBrushstrokesFrame");
  strokes->setGeometry(28, kPanelH - 58, 230, 34);
  connect(strokes, &QPushButton::clicked, this,
          [this] { runGuarded("FramePanel::FramePanel/applyBrushstrokes", [&] { applyBrushstrokes(); }); });
  QPushButton* cancelButton = makeButton(QStringLiteral("Cancel"));
  cancelButton->setObjectName("cancelFrame");
  // Laid out from the right edge: the apply button spans 575 to 725, and this one 453 to 563,
  // leaving a gap of 12.
  cancelButton->setGeometry(kPanelW - 28 - 150 - 12 - 110, kPanelH - 58, 110, 34);
  connect(cancelButton, &QPushButton::clicked, this,
          [this] { runGuarded("FramePanel::FramePanel/cancel", [&] { cancel(); }); });
  applyButton_ = makeButton(QStringLiteral("Apply frame"), true);
  applyButton_->setObjectName("applyFrame");
  applyButton_->setGeometry(kPanelW - 28 - 150, kPanelH - 58, 150, 34);
  connect(applyButton_, &QPushButton::clicked, this,
          [this] { runGuarded("FramePanel::FramePanel/apply", [&] { apply(); }); });

  // A committed margin or a new colour shows at once; typing shows after a pause.
  previewTimer_.setSingleShot(true);
  previewTimer_.setInterval(kTypingPauseMs);
  connect(&previewTimer_, &QTimer::timeout, this,
          [this] { runGuarded("FramePanel::FramePanel/refreshPreview", [&] { refreshPreview(); }); });
  // Starting a running timer restarts it, so the refresh comes 500 ms after the last key, not
  // after the first.
  connect(marginBox_, &NumberBox::keyReleased, this, [this] { previewTimer_.start(); });
  connect(marginBox_, &QDoubleSpinBox::valueChanged, this,
          [this] { runGuarded("FramePanel::FramePanel/margin", [&] { refreshPreview(); }); });
  connect(colorButton_, &ColorButton::colorChanged, this,
          [this] { runGuarded("FramePanel::FramePanel/color", [&] { refreshPreview(); }); });

  askFrameFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(),
                                        translated("PNG Image") + QStringLiteral(" (*.png)"));
  };

  // The photo is downscaled once: the preview is redrawn on every change, a 12-megapixel picture
  // would be resampled each time.
  if (const gfx::ImageRef& photo = document_.session().document.result;
      photo && photo->width() > 0 && photo->height() > 0) {
    // The margin is measured in pixels of the full-size photo, so the layout needs these numbers
    // even though only the reduced copy is drawn.
    photoW_ = photo->width();
    photoH_ = photo->height();
    // Sized in device pixels to stay sharp on scaled displays: a ratio of 1.5 gives 300.
    const int side = int(std::ceil(kPreviewSide * devicePixelRatioF()));
    photo_ = wrap(*photo).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }

  // Order matters: the margin-only thumbnails use the photo's size set above, and restoring looks
  // up the kept name among the tiles loaded here.
  loadFrames();
  restoreSettings();
}

gfx::Color FramePanel::color() const { return colorButton_->color().rgba(); }

void FramePanel::loadFrames() {
  grid_->clear();
  frames_.clear();
  for (const engine::NamedImage& item : engine::AssetRepository::instance().frameList()) {
    // Skipped before both the tile and the entry are added, so that a tile's index stays valid as
    // an index into frames_. The rest of the panel relies on this match.
    if (!item.image || item.image->width() <= 0 || item.image->height() <= 0) continue;
    Entry e{QString::fromStdString(item.name), item.image, isMarginOnlyFrame(item.image)};
    grid_->addTile(e.name, e.marginOnly ? marginOnlyThumbnail() : frameThumbnail(e.image, kThumbLimit),
                   TileGrid::Thumb::Fit);
    frames_.push_back(std::move(e));
  }
}

void FramePanel::restoreSettings() {
  int index = -1;
  // On the first opening nothing has been kept, so the constructor's margin and colour stand.
  if (kept_.valid) {
    const engine::FrameSettings& kept = document_.session().options.frame;
    marginBox_->setValue(kept.margin);
    colorButton_->setColor(toQColor(kept.color));
    // Looked up by name, not by the kept number, because a position can shift when the list
    // changes. A name that is not found falls back to the first tile.
    if (!kept_.name.isEmpty()) index = grid_->findByName(kept_.name);
  }
  if (index < 0 && grid_->count() > 0) index = 0;
  selectTile(index);
  grid_->scrollToTile(index);
}

void FramePanel::storeSettings() {
  kept_.valid = true;
  if (const int i = grid_->selected(); i >= 0) {
    if (!frames_[size_t(i)].name.isEmpty()) kept_.name = frames_[size_t(i)].name;
    kept_.number = i + 1;
  }
  engine::FrameSettings& kept = document_.session().options.frame;
  kept.margin = float(marginBox_->value());
  kept.color = color();
}

void FramePanel::selectTile(int index) {
  // An index out of range, such as the -1 from an empty grid, leaves the current selection and
  // preview untouched.
  if (index < 0 || index >= int(frames_.size())) return;
  grid_->setSelected(index);
  const gfx::ImageRef& frame = frames_[size_t(index)].image;
  opening_ = openingFractions(frame);
  const int side = int(std::ceil(kPreviewSide * devicePixelRatioF()));
  // Stretching without regard to aspect matches the square preview. The opening is stored as a
  // fraction of each axis, so it still lines up with the distorted frame.
  framePreview_ = wrap(*frame).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  refreshPreview();
}

void FramePanel::refreshPreview() {
  // Whatever caused this refresh, a pending typing pause is now covered by it and need not fire
  // again.
  previewTimer_.stop();
  // Recorded here so that a repaint for another reason, such as the window being uncovered, does
  // not show a half-typed margin.
  previewMargin_ = marginBox_->typedValue();
  preview_->update();
  bool anyMarginOnly = false;
  for (const Entry& e : frames_) anyMarginOnly |= e.marginOnly;
  if (!anyMarginOnly) return;
  // Margin-only tiles picture the current margin and colour, so they are redrawn on each refresh;
  // one image serves them all.
  const QImage thumb = marginOnlyThumbnail();
  for (size_t i = 0; i < frames_.size(); ++i)
    if (frames_[i].marginOnly) grid_->setThumb(int(i), thumb);
}

QImage FramePanel::marginOnlyThumbnail() const {
  QImage img(kThumbLimit, kThumbLimit, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const gfx::Rect square{0, 0, float(kThumbLimit), float(kThumbLimit)};
  // The full-rectangle opening selects the margin-only branch, where the frame width passed last
  // plays no part.
  const FramePreviewLayout l = framePreviewLayout(square, {0, 0, 1, 1}, marginBox_->typedValue(), photoW_, photoH_,
                                                  kThumbLimit);
  p.fillRect(toQt(square), colorButton_->color());
  if (!l.picture.empty()) {
    // The whole square was filled with colour, so the middle has to be erased. Painting
    // transparent in the normal mode would change nothing; Clear sets the pixels to transparent.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(toQt(l.picture), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(kThumbStroke), 2));
  p.setBrush(Qt::NoBrush);
  // A pen 2 wide reaches 1 pixel to either side of its line, so starting at 1 keeps the outer
  // stroke inside the image.
  p.drawRect(QRectF(1, 1, kThumbLimit - 2, kThumbLimit - 2));
  if (!l.picture.empty()) p.drawRect(toQt(l.picture));
  return img;
}

void FramePanel::paintPreview(QPainter& p, QRectF dest) {
  p.fillRect(dest, QColor::fromRgba(kPreviewGrey));
  const int sel = grid_->selected();
  if (sel < 0) return;
  const Entry& frame = frames_[size_t(sel)];
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const gfx::Rect d{float(dest.left()), float(dest.top()), float(dest.right()), float(dest.bottom())};
  // Takes the full-size frame's width, not that of the stretched copy, because the margin is
  // scaled by the preview's width over the frame's.
  const FramePreviewLayout l = framePreviewLayout(d, opening_, previewMargin_, photoW_, photoH_, frame.image->width());
  p.fillRect(toQt(l.colorArea), colorButton_->color());
  if (!l.picture.empty()) {
    if (photo_.isNull()) p.fillRect(toQt(l.picture), QColor::fromRgba(kNoPhotoGrey));
    else p.drawImage(toQt(l.picture), photo_);
  }
  // Drawn last, so the frame's border lies over the colour and the photo where they reach beneath
  // it.
  if (!l.marginOnly) p.drawImage(toQt(d), framePreview_);
}

void FramePanel::apply() {
  // Stored before the checks, so the choice is remembered even if the panel then closes without
  // applying or stays open.
  storeSettings();
  const int sel = grid_->selected();
  if (sel < 0 || !frames_[size_t(sel)].image || !onFrameSelected) {
    closeQueued();
    return;
  }
  // A picture with no transparent middle would cover the whole photo: the panel stays for another choice.
  if (!engine::frameHasOpening(*frames_[size_t(sel)].image)) {
    document_.showMessage(translated("This frame has no transparent opening."));
    return;
  }
  // Reads the typed value, so a margin still being edited counts without waiting for the preview's
  // pause.
  const int margin = appliedFrameMargin(marginBox_->typedValue());
  hide();
  onFrameSelected(frames_[size_t(sel)].image, margin, color());
}

void FramePanel::cancel() {
  // Cancelling drops the frame but still remembers the tile, margin and colour.
  storeSettings();
  closeQueued();
}

void FramePanel::applyBrushstrokes() {
  storeSettings();
  if (onBrushstrokesFrame) onBrushstrokesFrame(color(), appliedFrameMargin(marginBox_->value()), kBrushSize);
  closeQueued();
}

void FramePanel::loadCustomFrame() {
  const QString file = askFrameFile ? askFrameFile() : QString();
  if (file.isEmpty()) return;
  const gfx::codec::Decoded decoded = gfx::codec::decodeFile(file.toStdString(),
                                                             gfx::codec::DecodeLimits(kMaxDecorationPixels));
  if (!decoded.image) {
    document_.showMessage(translated("Error: ") + translated(readFailure(decoded.status)) + file);
    return;
  }
  // completeBaseName removes only the last suffix, so "oak.wide.png" is listed as "oak.wide".
  engine::AssetRepository::instance().appendFrame(QFileInfo(file).completeBaseName().toStdString(), decoded.image);
  loadFrames();
  // Reloading rebuilds the tiles from the repository, and selecting the last one relies on the
  // appended frame being listed at the end.
  const int last = grid_->count() - 1;
  selectTile(last);
  grid_->scrollToTile(last);
}

}  // namespace app
