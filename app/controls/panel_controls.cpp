/*
 * Holds the small hand-painted controls of the panels and the helpers they share: translated text,
 * key conversion, tinted icons and style sheets. The controls follow one pattern: an event handler
 * changes a little state, calls update() and reports through a signal or callback, and
 * paintEvent() draws from that state alone. Handlers run their bodies inside runGuarded(), so an
 * exception ends that one event and not the program. Icons go from an SVG resource through the
 * renderer and imageView() into the pixmap cache, from which later paints are served.
 */
#include "app/controls/panel_controls.h"

#include <QAbstractButton>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <string>

#include "app/language/translation.h"
#include "gfx/svg.h"

// Resources of a static library must be registered by hand.
static void initIconResources() {
  // Q_INIT_RESOURCE cannot be used inside a namespace, which is why these functions stand outside
  // `app`. The static local makes the registration run once, at the first call.
  static const bool kDone = [] {
    Q_INIT_RESOURCE(icons);
    return true;
  }();
  (void)kDone;
}

static void initStyleResources() {
  static const bool kDone = [] {
    Q_INIT_RESOURCE(styles);
    return true;
  }();
  (void)kDone;
}

namespace app {

QString translated(std::string_view english) { return QString::fromStdString(translate(english)); }

QString translated(const rtl::Message& message) {
  // The pattern is looked up with its places still empty and the values go in afterwards, so one
  // translation serves every set of values.
  return QString::fromStdString(rtl::fillPlaces(translate(message.pattern), message.values));
}

void showPlainMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, "Pictaverne", text, QMessageBox::Ok, parent);
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
    ok->setIcon(QIcon());
    ok->setText(translated("OK"));
  }
  // Blocks in a nested event loop until the box is closed.
  box.exec();
}

keys::KeyPress keyPressOf(const QKeyEvent& e) {
  keys::KeyPress p;
  const int k = e.key();
  // Qt numbers these letters and digits by their ASCII codes, so the offset from Key_A or Key_0
  // carries over directly. Minus and plus also accept the other character usually found on their
  // key. A key matched by no branch leaves p.key at its default.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) p.key = 'A' + (k - Qt::Key_A);
  else if (k >= Qt::Key_0 && k <= Qt::Key_9) p.key = '0' + (k - Qt::Key_0);
  else if (k == Qt::Key_Minus || k == Qt::Key_Underscore) p.key = keys::kMinus;
  else if (k == Qt::Key_Plus || k == Qt::Key_Equal) p.key = keys::kPlus;
  else if (k == Qt::Key_F1) p.key = keys::kF1;
  else if (k == Qt::Key_F2) p.key = keys::kF2;
  else if (k == Qt::Key_F10) p.key = keys::kF10;
  else if (k == Qt::Key_F11) p.key = keys::kF11;
  else if (k == Qt::Key_F12) p.key = keys::kF12;
  // With Ctrl held a key may type nothing; its key then names the character (a Cyrillic letter, say).
  const QString text = e.text();
  if (text.size() == 1) p.text = text.front().unicode();
  else if (text.isEmpty() && k >= 0x20 && k <= 0xFFFF) p.text = char32_t(QChar(k).toLower().unicode());
  // Linux reports the physical key as its XKB code.
  p.keyCode = e.nativeScanCode();
  const Qt::KeyboardModifiers m = e.modifiers();
  p.ctrl = m.testFlag(Qt::ControlModifier);
  p.alt = m.testFlag(Qt::AltModifier);
  p.shift = m.testFlag(Qt::ShiftModifier);
  p.meta = m.testFlag(Qt::MetaModifier);
  return p;
}

// Being noexcept, it would end the program if anything escaped, hence the catch-all. What `body`
// did before it threw is not undone.
void runGuarded(const char* where, const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    qWarning("%s: %s", where, e.what());
  } catch (...) {
    qWarning("%s: unknown error", where);
  }
}

QPixmap tintedIcon(const QString& name, int size, QColor tint, qreal devicePixelRatio) {
  // Icons are drawn at every paint and hover: each tint and size is rendered from its SVG once.
  const QString key = QString("icon:%1:%2:%3:%4").arg(name).arg(size).arg(tint.rgba(), 8, 16).arg(devicePixelRatio);
  QPixmap cached;
  // The key must name everything that changes the pixels; leave one out and an icon would come
  // back in the wrong tint, size or sharpness.
  if (QPixmapCache::find(key, &cached)) return cached;
  initIconResources();
  QFile file(":/icons/" + name + ".svg");
  // A failure returns a null pixmap and is not cached, so the next call tries again.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = file.readAll();
  // Size 24 at ratio 1.5 renders 36 real pixels; the ratio set on the pixmap below makes them
  // cover 24 units again. The lower limit of 1 avoids an empty image.
  const int px = std::max(1, int(std::lround(size * devicePixelRatio)));
  const gfx::ImageRef img = gfx::renderSvg(std::string_view(text.constData(), size_t(text.size())), px, px,
                                           gfx::Color(tint.rgba()));
  if (!img) return {};
  // copy() gives the cached pixmap pixels of its own instead of a view into the renderer's image.
  QPixmap pm = QPixmap::fromImage(imageView(img).copy());
  pm.setDevicePixelRatio(devicePixelRatio);
  QPixmapCache::insert(key, pm);
  return pm;
}

QString styleSheetResource(const QString& name) {
  initStyleResources();
  QFile file(":/styles/" + name + ".qss");
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning("Style sheet %s is missing", qPrintable(name));
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

QImage imageView(const gfx::ImageRef& img) {
  if (!img) return {};
  // The QImage only borrows the pixels. This extra reference keeps them alive, and the cleanup
  // function deletes it when the last QImage sharing the buffer is gone.
  auto* keep = new gfx::ImageRef(img);
  return QImage(
      reinterpret_cast<const uchar*>(img->data()), img->width(), img->height(), qsizetype(img->rowBytes()),
      QImage::Format_ARGB32_Premultiplied, [](void* p) { delete static_cast<gfx::ImageRef*>(p); }, keep);
}

// ---------------------------------------------------------------------------------------------------
// Card and ParamFileIcon

void Card::paintEvent(QPaintEvent*) {
  runGuarded("Card::paintEvent", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 14), 1));
    p.setBrush(QColor::fromRgba(palette::kPanelFill));
    // The half-pixel inset puts the 1 unit wide outline in the middle of the edge pixels; on the
    // plain rect half of it would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  });
}

ParamFileIcon::ParamFileIcon(QWidget* parent, const char* name, const char* icon, int size)
    : TintedIconButton(parent, name, icon, size, palette::kCaption, palette::kAccent) {
  opacity_ = new QGraphicsOpacityEffect(this);
  // Opacity 0 hides only the painting: the icon keeps its place and still receives the mouse.
  opacity_->setOpacity(0);
  setGraphicsEffect(opacity_);
}

// ---------------------------------------------------------------------------------------------------
// OnOffSwitch

OnOffSwitch::OnOffSwitch(QWidget* parent) : QWidget(parent) {
  setFixedSize(38, 18);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  slide_ = new QVariantAnimation(this);
  slide_->setDuration(50);
  slide_->setEasingCurve(QEasingCurve::Linear);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    knobPos_ = v.toFloat();
    update();
  });
  // Must follow setFixedSize(), because knobX() works from the widget's size.
  knobPos_ = knobX(false);
}

float OnOffSwitch::knobX(bool on) const {
  // At 38 x 18 the knob is 16 wide, so its left edge is at 1 when off and at 38 - 16 - 1 = 21 when
  // on, one pixel from either end.
  const float knob = float(height() - 2);
  return on ? float(width()) - knob - 1 : 1;
}

void OnOffSwitch::setOn(bool on, bool animate) {
  on_ = on;
  // Stopped first, or a slide still running would overwrite knobPos_. A new slide starts from
  // where the knob is now, so switching back halfway does not make it jump. on_ has already
  // changed, so the track takes its new colour at once.
  slide_->stop();
  if (animate) {
    slide_->setStartValue(knobPos_);
    slide_->setEndValue(knobX(on));
    slide_->start();
  } else {
    knobPos_ = knobX(on);
  }
  update();
}

void OnOffSwitch::paintEvent(QPaintEvent*) {
  runGuarded("OnOffSwitch::paintEvent", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (!isEnabled()) {
      // An option the selected effect ignores: a faint empty track, neither on nor off.
      p.setOpacity(0.5);
      p.setBrush(QColor::fromRgba(0x2EFFFFFF));
      p.drawRoundedRect(QRectF(rect()), 8, 8);
      return;
    }
    p.setBrush(on_ ? QColor::fromRgba(palette::kAccent) : QColor::fromRgba(0x2EFFFFFF));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const qreal knob = height() - 2;
    p.setBrush(on_ ? QColor::fromRgba(0xFFFFFFFF) : QColor::fromRgba(0xFF808080));
    p.drawEllipse(QRectF(knobPos_, 1, knob, knob));
    if (hasFocus()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor::fromRgba(palette::kAccent), 1));
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
  });
}

void OnOffSwitch::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("OnOffSwitch::mouseReleaseEvent", [&] {
    // Only reports the click and leaves on_ alone; the switch turns when the receiver calls
    // setOn(). Letting go outside the switch cancels.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
  });
}

void OnOffSwitch::keyPressEvent(QKeyEvent* e) {
  runGuarded("OnOffSwitch::keyPressEvent", [&] {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) emit clicked();
    else QWidget::keyPressEvent(e);
  });
}

// ---------------------------------------------------------------------------------------------------
// ColorPanel

ColorPanel::ColorPanel(QWidget* parent) : QWidget(parent) {
  setMinimumSize(120, 120);
  setCursor(Qt::CrossCursor);
}

// Painting and pick() both use these rectangles, so what is drawn is what reacts. At the minimum
// of 120 x 120 the square is 98 x 98, the hue bar starts at x = 106 and the alpha bar at y = 106,
// leaving gaps of 8.
QRect ColorPanel::squareRect() const { return {0, 0, width() - 22, height() - 22}; }
QRect ColorPanel::hueRect() const { return {width() - 14, 0, 14, height() - 22}; }
QRect ColorPanel::alphaRect() const { return {0, height() - 14, width(), 14}; }

QColor ColorPanel::color() const {
  QColor c = QColor::fromHsvF(float(hue_), float(sat_), float(val_));
  c.setAlphaF(float(alpha_));
  return c;
}

void ColorPanel::setColor(QColor c) {
  float h, s, v, a;
  // Qt reports hue -1 for a colour without one. No colorChanged is emitted from here, so a
  // receiver of that signal may call setColor() without starting a loop.
  c.getHsvF(&h, &s, &v, &a);
  if (h >= 0) hue_ = h;  // greys keep the hue the user last chose
  sat_ = s;
  val_ = v;
  alpha_ = a;
  update();
}

void ColorPanel::paintEvent(QPaintEvent*) {
  runGuarded("ColorPanel::paintEvent", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect sq = squareRect();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(sq), 6, 6);
    p.save();
    p.setClipPath(clip);
    // Three layers make the square: the pure hue, white fading out to the right for saturation,
    // black growing downwards for value. For red at saturation 0.5 and value 0.5, (255, 0, 0)
    // becomes about (255, 128, 128) and then (128, 64, 64).
    p.fillRect(sq, QColor::fromHsvF(float(hue_), 1, 1));
    QLinearGradient white(sq.topLeft(), sq.topRight());
    white.setColorAt(0, Qt::white);
    white.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(sq, white);
    QLinearGradient black(sq.topLeft(), sq.bottomLeft());
    black.setColorAt(0, QColor(0, 0, 0, 0));
    black.setColorAt(1, Qt::black);
    p.fillRect(sq, black);
    p.restore();

    const QRect hue = hueRect();
    QLinearGradient hues(hue.topLeft(), hue.bottomLeft());
    // Between neighbouring sixths of the colour circle only one RGB channel changes, and it does
    // so linearly, so seven stops give the whole range.
    for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, QColor::fromHsvF(float(std::min(i / 6.0, 0.9999)), 1, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(hues);
    p.drawRoundedRect(QRectF(hue), 4, 4);

    // The alpha bar over a chequer board, so transparency reads as such.
    const QRect al = alphaRect();
    QPainterPath alClip;
    alClip.addRoundedRect(QRectF(al), 4, 4);
    p.save();
    p.setClipPath(alClip);
    // The bar is 14 high and so takes two rows of tiles; the clip cuts the last column where the
    // width is no multiple of 7.
    for (int x = al.left(); x < al.right(); x += 7)
      for (int y = al.top(); y < al.bottom(); y += 7)
        p.fillRect(QRect(x, y, 7, 7), ((x - al.left()) / 7 + (y - al.top()) / 7) % 2 ? QColor(0x9C, 0xA3, 0xAF)
                                                                                     : QColor(0xE5, 0xE7, 0xEB));
    QColor opaque = color();
    opaque.setAlphaF(1);
    // Both ends have the same RGB, so the bar changes in opacity and not in shade.
    QColor clear = opaque;
    clear.setAlphaF(0);
    QLinearGradient alpha(al.topLeft(), al.topRight());
    alpha.setColorAt(0, clear);
    alpha.setColorAt(1, opaque);
    p.fillRect(al, alpha);
    p.restore();

    // Markers.
    p.setBrush(Qt::NoBrush);
    // The reverse of pick(): saturation runs to the right and value upwards, hence 1 - val_.
    const QPointF svPoint(sq.left() + sat_ * sq.width(), sq.top() + (1 - val_) * sq.height());
    // A wider black ring under the white one keeps the marker visible on light and dark colours
    // alike.
    p.setPen(QPen(Qt::black, 3));
    p.drawEllipse(svPoint, 5, 5);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(svPoint, 5, 5);
    const qreal hy = hue.top() + hue_ * hue.height();
    p.setPen(QPen(Qt::white, 2));
    p.drawRoundedRect(QRectF(hue.left() - 1, hy - 3, hue.width() + 2, 6), 2, 2);
    const qreal ax = al.left() + alpha_ * al.width();
    p.drawRoundedRect(QRectF(ax - 3, al.top() - 1, 6, al.height() + 2), 2, 2);
  });
}

void ColorPanel::pick(Part part, QPoint pos) {
  // Clamping lets a drag run past the edge and stay at the limit: in a square 98 wide, x = 49
  // gives 0.5 and x = 150 gives 1. A part with no length gives 0 instead of dividing by it.
  auto frac = [](int v, int lo, int len) { return len <= 0 ? 0.0 : std::clamp(double(v - lo) / len, 0.0, 1.0); };
  switch (part) {
    case Part::Square: {
      const QRect sq = squareRect();
      sat_ = frac(pos.x(), sq.left(), sq.width());
      val_ = 1 - frac(pos.y(), sq.top(), sq.height());
      break;
    }
    case Part::Hue: {
      const QRect h = hueRect();
      // Hue 1 is the same red as hue 0; stopping just short of it keeps the bottom of the bar from
      // wrapping round to the top.
      hue_ = std::min(frac(pos.y(), h.top(), h.height()), 0.9999);
      break;
    }
    case Part::Alpha: {
      const QRect a = alphaRect();
      alpha_ = frac(pos.x(), a.left(), a.width());
      break;
    }
    // Leaves before the signal, so a press in a gap, and the drag that follows it, changes and
    // reports nothing.
    case Part::None: return;
  }
  update();
  emit colorChanged();
}

void ColorPanel::mousePressEvent(QMouseEvent* e) {
  runGuarded("ColorPanel::mousePressEvent", [&] {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    // The part is chosen at the press and kept for the whole drag, so a mouse that slips from the
    // square over the hue bar goes on changing saturation and value.
    dragging_ = squareRect().contains(pos)  ? Part::Square
                : hueRect().contains(pos)   ? Part::Hue
                : alphaRect().contains(pos) ? Part::Alpha
                                            : Part::None;
    pick(dragging_, pos);
  });
}

void ColorPanel::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("ColorPanel::mouseMoveEvent", [&] {
    // A move event names no single button, so the set of held buttons is tested.
    if (e->buttons() & Qt::LeftButton) pick(dragging_, e->position().toPoint());
  });
}

void ColorPanel::mouseReleaseEvent(QMouseEvent*) {
  runGuarded("ColorPanel::mouseReleaseEvent", [&] { dragging_ = Part::None; });
}

TintedIconButton::TintedIconButton(QWidget* parent, const char* name, const char* icon, int size, QRgb normal,
                                   QRgb hover)
    : QWidget(parent), icon_(icon), size_(size), normal_(normal), hover_(hover) {
  setObjectName(name);
  setFixedSize(size, size);
  setCursor(Qt::PointingHandCursor);
}

void TintedIconButton::setHover(bool on) {
  hovered_ = on;
  // Runs once hovered_ is up to date and may be unset. If it throws, the guard in the calling
  // handler catches that and the update() below is skipped.
  if (onHover) onHover(on);
  update();
}

void TintedIconButton::enterEvent(QEnterEvent*) {
  runGuarded("TintedIconButton::enterEvent", [&] { setHover(true); });
}

void TintedIconButton::leaveEvent(QEvent*) {
  runGuarded("TintedIconButton::leaveEvent", [&] { setHover(false); });
}

// QWidget ignores a press by default and passes it on to the parent; accepting it makes this
// button the one that gets the release.
void TintedIconButton::mousePressEvent(QMouseEvent* e) { e->accept(); }

void TintedIconButton::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("TintedIconButton::mouseReleaseEvent", [&] {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
  });
}

void TintedIconButton::paintEvent(QPaintEvent*) {
  runGuarded("TintedIconButton::paintEvent", [&] {
    QPainter p(this);
    // Hovering only picks the other tint; after the first paint in each tint, the pixmap normally
    // comes from the cache.
    p.drawPixmap(0, 0, tintedIcon(icon_, size_, QColor::fromRgba(hovered_ ? hover_ : normal_), devicePixelRatioF()));
  });
}

}  // namespace app
