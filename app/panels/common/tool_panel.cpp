/*
 * Turns keys and mouse input into calls and signals that a concrete panel acts on, and paints the
 * shared controls by hand. An unhandled key climbs from the focused control to ToolPanel, which
 * runs apply() or cancel() or passes it on to the host. TileGrid keeps the names, order and
 * selection, while its tiles only draw themselves and report clicks by position. ColorButton holds
 * the colour itself; its popup is built afresh at each opening and writes every change back.
 * Closing goes through the host's queue, so a handler can finish before its panel is deleted.
 */
#include "app/panels/common/tool_panel.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/controls/panel_controls.h"
#include "app/panels/common/panel_host.h"

namespace app {

// The role selectors match the dynamic property that makeButton() and makeLabel() set. Among rules
// of equal weight the later one wins, so the :disabled rules must stay below the :hover and :focus
// ones.
const char* const kToolPanelStyle =
    " QLabel { color: #D5D5D5; background: transparent; font-size: 13px; }"
    " QLabel[role=\"title\"] { color: white; font-size: 17px; font-weight: 600; }"
    " QPushButton { color: #D5D5D5; background: #1F2937; border: 1px solid #374151; border-radius: 10px;"
    " font-size: 13px; padding: 6px 14px; min-height: 20px; }"
    " QPushButton:hover { color: white; border-color: #61B9D2; }"
    " QPushButton:focus { border-color: #61B9D2; }"
    " QPushButton[role=\"primary\"] { background: #61B9D2; color: #0B1220; border: none; font-weight: 600; }"
    " QPushButton[role=\"primary\"]:hover { background: #7CCBE1; }"
    " QPushButton[role=\"primary\"]:focus { border: 2px solid white; }"
    " QPushButton:disabled { color: #6B7280; border-color: #374151; }"
    " QPushButton[role=\"primary\"]:disabled { background: #374151; color: #9CA3AF; border: none; }"
    " QDoubleSpinBox { color: white; background: #1F2937; border: 1px solid #374151; border-radius: 6px;"
    " padding: 3px 6px; font-size: 13px; selection-background-color: #61B9D2; }"
    " QDoubleSpinBox:focus { border-color: #61B9D2; }"
    " QScrollArea { background: transparent; border: none; }"
    " QScrollBar:vertical { width: 6px; background: transparent; }"
    " QScrollBar::handle:vertical { background: #4B5563; border-radius: 3px; }"
    " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
    " QListWidget { color: #D5D5D5; background: #314158; border: none; border-radius: 15px; padding: 6px;"
    " font-size: 13px; outline: none; }"
    " QListWidget::item { height: 30px; padding-left: 8px; border-radius: 6px; }"
    " QListWidget::item:hover { background: #3B4D66; color: white; }"
    " QListWidget::item:selected { background: #61B9D2; color: #0B1220; }";

// --- ToolPanel ---

ToolPanel::ToolPanel(PanelHost& host, QSize size) : QWidget(nullptr), host_(host) {
  // The panel starts without a parent; PanelHost::present() adopts it and centres it by this fixed
  // size.
  setFixedSize(size);
  // The panel itself must accept focus: the host gives it the keys when no control inside had
  // them. A click on its background also takes the focus from a NumberBox, which commits the typed
  // value.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_StyledBackground, false);
  setStyleSheet(kToolPanelStyle);
}

void ToolPanel::closeQueued() { host_.closeQueued(); }

QPushButton* ToolPanel::makeButton(const QString& text, bool primary) {
  auto* b = new QPushButton(text, this);
  b->setCursor(Qt::PointingHandCursor);
  // An auto-default button would take Enter as its own click; without that the key can go on to
  // keyPressEvent() and run apply().
  b->setAutoDefault(false);
  // Set before the button is first shown, because a style sheet does not re-evaluate property
  // selectors when a property changes later.
  if (primary) b->setProperty("role", "primary");
  return b;
}

QLabel* ToolPanel::makeLabel(const QString& text, bool title) {
  auto* l = new QLabel(text, this);
  if (title) l->setProperty("role", "title");
  return l;
}

void ToolPanel::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  // Key_Return is the main key, Key_Enter the one on the keypad.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    e->accept();
    runGuarded("ToolPanel::keyPressEvent", [&] { apply(); });
    return;
  }
  if (key == Qt::Key_Escape) {
    e->accept();
    runGuarded("ToolPanel::keyPressEvent", [&] { cancel(); });
    return;
  }
  // The base class ignores the key, which sends it to the parent; PanelHost accepts it there, so
  // it never reaches the window's shortcuts.
  QWidget::keyPressEvent(e);
}

void ToolPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Pixels outside the rounded path are left unpainted, so the host's backdrop shows at the
  // corners.
  path.addRoundedRect(QRectF(rect()), 15, 15);
  p.fillPath(path, QColor::fromRgba(palette::kDarkFill));
}

// --- FloatingCard ---

FloatingCard::FloatingCard(QWidget* parent) : QWidget(parent) {}

void FloatingCard::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = true;
  // Global coordinates are needed because the card moves under the pointer, which would shift
  // local ones with every step.
  dragFrom_ = e->globalPosition();
  raise();
  // See-through while it moves, so that what it is dragged over shows.
  auto* fade = new QGraphicsOpacityEffect(this);
  fade->setOpacity(0.75);
  // The card takes ownership of the effect and deletes an earlier one, so repeated presses do not
  // pile up effects.
  setGraphicsEffect(fade);
}

void FloatingCard::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  const QPointF d = e->globalPosition() - dragFrom_;
  dragFrom_ = e->globalPosition();
  move(pos() + d.toPoint());
}

// The button is not checked: releasing any of them ends the drag.
void FloatingCard::mouseReleaseEvent(QMouseEvent*) { endDrag(); }

void FloatingCard::hideEvent(QHideEvent* e) {
  endDrag();
  QWidget::hideEvent(e);
}

void FloatingCard::endDrag() {
  dragging_ = false;
  // Passing null deletes the effect and makes the card opaque again; with no effect set it does
  // nothing, so hiding an idle card is harmless.
  setGraphicsEffect(nullptr);
}

void FloatingCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The half-pixel inset puts the centre of the one-pixel border on pixel centres, keeping it
  // sharp and inside the widget.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
  p.fillPath(card, QColor::fromRgba(palette::kDarkFill));
  p.setPen(QColor(0x37, 0x41, 0x51));
  p.drawPath(card);
}

// --- NumberBox ---

double typedNumber(const QString& text, double committed, double minimum, double maximum) {
  bool ok = false;
  const double v = QLocale().toDouble(text.trimmed(), &ok);
  // Empty text fails the parse and gives the committed value. NaN has to be stopped here because
  // clamp would return it unchanged. With a range of 0 to 100, "250" gives 100 and "abc" gives the
  // committed value.
  if (!ok || !std::isfinite(v)) return committed;
  return std::clamp(v, minimum, maximum);
}

NumberBox::NumberBox(QWidget* parent, double minimum, double maximum, int decimals, double step)
    : QDoubleSpinBox(parent) {
  setRange(minimum, maximum);
  setDecimals(decimals);
  setSingleStep(step);
  // The value is committed on Enter or when the box loses the focus; what is typed meanwhile is read
  // through typedValue().
  setKeyboardTracking(false);
  setButtonSymbols(QAbstractSpinBox::NoButtons);
  // Neither Tab nor the wheel moves the focus into the box, only a click.
  setFocusPolicy(Qt::ClickFocus);
  // textEdited, unlike textChanged, stays silent for setValue() and arrow-key steps.
  connect(lineEdit(), &QLineEdit::textEdited, this, &NumberBox::textTyped);
}

// text() includes a prefix or suffix if the box has one, and either would fail the parse and hide
// what was typed.
double NumberBox::typedValue() const { return typedNumber(text(), value(), minimum(), maximum()); }

void NumberBox::keyPressEvent(QKeyEvent* e) {
  runGuarded("NumberBox::keyPressEvent", [&] {
    // The picture gets the first chance at the paste key; when pastePicture() answers false, the
    // base class handles the key as a text paste.
    if (pastePicture && keys::isPicturePasteKey(keyPressOf(*e)) && pastePicture()) {
      e->accept();
      return;
    }
    QDoubleSpinBox::keyPressEvent(e);
  });
}

void NumberBox::keyReleaseEvent(QKeyEvent* e) {
  QDoubleSpinBox::keyReleaseEvent(e);
  // Sent for arrows and modifiers too, so it does not mean that the text changed; textTyped()
  // tells that.
  emit keyReleased();
}

// --- TileGrid ---

namespace {

// One tile of the grid. It has no Q_OBJECT, so it reports through a std::function instead of a
// signal, and a click does not select it: the mark changes only through TileGrid::setSelected().
class TileWidget : public QWidget {
public:
  TileWidget(QWidget* parent, QString name, QImage thumb, TileGrid::Thumb mode)
      : QWidget(parent), name_(std::move(name)), thumb_(std::move(thumb)), mode_(mode) {
    setFixedSize(TileGrid::kTile, TileGrid::kTile);
    setCursor(Qt::PointingHandCursor);
    // A click on a tile leaves the keys with the control that had them.
    setFocusPolicy(Qt::NoFocus);
  }
  void setSelected(bool on) {
    selected_ = on;
    update();
  }
  void setThumb(QImage thumb) {
    thumb_ = std::move(thumb);
    update();
  }
  std::function<void()> onClick;

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release goes to the tile that was pressed, so the position test drops a press that was
    // dragged off it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
      runGuarded("TileWidget::mouseReleaseEvent", onClick);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // For a 120-pixel tile this is 112 x 96 at (4, 4), above the 20-pixel caption strip.
    const QRect picture(4, 4, width() - 8, height() - 4 - kLabelHeight);
    if (!thumb_.isNull()) {
      p.save();
      // Keeps a large Tiled picture from running over the caption and the border.
      p.setClipRect(picture);
      if (mode_ == TileGrid::Thumb::Tiled) {
        p.drawImage(picture.topLeft(), thumb_);
      } else {
        // Smaller thumbnails are enlarged as well. A 200 x 100 one becomes 112 x 56 and is centred
        // at y = 4 + (96 - 56) / 2 = 24.
        const QSize fitted = thumb_.size().scaled(picture.size(), Qt::KeepAspectRatio);
        const QRect target(picture.x() + (picture.width() - fitted.width()) / 2,
                           picture.y() + (picture.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        p.drawImage(target, thumb_);
      }
      p.restore();
    }
    p.setPen(QColor::fromRgba(palette::kCaption));
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(QRect(0, height() - kLabelHeight, width(), kLabelHeight), Qt::AlignCenter,
               p.fontMetrics().elidedText(name_, Qt::ElideRight, width() - 6));
    if (selected_) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(0x1E, 0x90, 0xFF), 3));
      p.setBrush(Qt::NoBrush);
      // Half the pen's width as inset keeps the whole 3-pixel stroke inside the tile.
      p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
  }

private:
  static constexpr int kLabelHeight = 20;
  QString name_;
  QImage thumb_;
  TileGrid::Thumb mode_;
  bool selected_ = false;
};

}  // namespace

TileGrid::TileGrid(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
  // layoutTiles() sizes the content itself; a resizable widget would be stretched by the scroll
  // area instead.
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAutoFillBackground(false);
  setWidget(content_);
  // After setWidget, which turns it on: the tiles lie on the panel's own background. (A translucent
  // background instead left the area unpainted, and the panel host's backdrop showed through it.)
  content_->setAutoFillBackground(false);
}

void TileGrid::clear() {
  for (Entry& e : tiles_) delete e.widget;
  tiles_.clear();
  // The selection must go with the tiles, since setSelected() uses it as an index without a
  // further check.
  selected_ = -1;
  layoutTiles();
}

int TileGrid::addTile(const QString& name, const QImage& thumb, Thumb mode) {
  auto* w = new TileWidget(content_, name, thumb, mode);
  const int index = int(tiles_.size());
  // The captured position stays right because tiles are only appended or cleared all together;
  // removing or reordering single tiles would break it.
  w->onClick = [this, index] { emit tileClicked(index); };
  tiles_.push_back({name, w});
  // A child added to a parent that is already visible stays hidden until it is shown.
  w->show();
  layoutTiles();
  return index;
}

void TileGrid::setThumb(int index, const QImage& thumb) {
  if (index < 0 || index >= count()) return;
  // The cast holds because addTile() is the only place that makes entries, and it always stores a
  // TileWidget.
  static_cast<TileWidget*>(tiles_[size_t(index)].widget)->setThumb(thumb);
}

QString TileGrid::name(int index) const {
  return index >= 0 && index < count() ? tiles_[size_t(index)].name : QString();
}

QWidget* TileGrid::tile(int index) const {
  return index >= 0 && index < count() ? tiles_[size_t(index)].widget : nullptr;
}

void TileGrid::setSelected(int index) {
  // An index out of range keeps the present mark; only -1 removes it.
  if (index < -1 || index >= count()) return;
  if (selected_ >= 0) static_cast<TileWidget*>(tiles_[size_t(selected_)].widget)->setSelected(false);
  selected_ = index;
  if (selected_ >= 0) static_cast<TileWidget*>(tiles_[size_t(selected_)].widget)->setSelected(true);
}

int TileGrid::findByName(const QString& name) const {
  // ASCII letters only: the names are compared as the kept settings spelled them.
  auto lower = [](const QString& s) {
    QString out = s;
    for (QChar& c : out)
      if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
    return out;
  };
  const QString wanted = lower(name);
  for (int i = 0; i < count(); ++i)
    if (lower(tiles_[size_t(i)].name) == wanted) return i;
  return -1;
}

void TileGrid::scrollToTile(int index) {
  // Subtracting the 5-pixel margin gives the row's start: a tile in the third row lies at y = 265
  // and scrolls to 260. The scroll bar limits the value, so the last rows may stop short of the
  // top.
  if (QWidget* w = tile(index)) verticalScrollBar()->setValue(w->y() - (kPitch - kTile) / 2);
  else verticalScrollBar()->setValue(0);
}

void TileGrid::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  // When the vertical scroll bar appears or goes, the viewport's width changes and the columns are
  // counted again here.
  layoutTiles();
}

void TileGrid::layoutTiles() {
  const int width = viewport()->width();
  // At least one column, so the divisions below hold for a very narrow view. A width of 400 gives
  // 3 columns, 7 tiles then need (7 + 2) / 3 = 3 rows, and tile 4 goes to (135, 135). An empty
  // grid gets no rows and a content height of 0.
  const int columns = width >= kPitch ? width / kPitch : 1;
  const int rows = (count() + columns - 1) / columns;
  const int margin = (kPitch - kTile) / 2;
  for (int i = 0; i < count(); ++i)
    tiles_[size_t(i)].widget->move((i % columns) * kPitch + margin, (i / columns) * kPitch + margin);
  content_->resize(std::max(width, columns * kPitch), rows * kPitch);
}

// --- ColourButton ---

ColorButton::ColorButton(QWidget* parent) : QToolButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(110, 28);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QToolButton::clicked, this,
          [this] { runGuarded("ColorButton::ColorButton/openPanel", [&] { openPanel(); }); });
  connect(&leaveCheck_, &QTimer::timeout, this,
          [this] { runGuarded("ColorButton::ColorButton/checkPointer", [&] { checkPointer(); }); });
}

void ColorButton::setColor(QColor c) {
  // An open popup is not updated: it takes the colour only when it is built.
  color_ = c;
  update();
}

void ColorButton::openPanel() {
  // A second call closes the open popup. The QPointer turns null by itself once WA_DeleteOnClose
  // has deleted the window.
  if (popup_) {
    popup_->close();
    return;
  }
  auto* popup = new QWidget(this, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setObjectName("colourPopup");
  // Selecting by object name keeps the background and border off the popup's children.
  popup->setStyleSheet("QWidget#colourPopup { background: #2D3B51; border: 1px solid #4B5563; }");
  auto* layout = new QVBoxLayout(popup);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* panel = new ColorPanel(popup);
  panel->setFixedSize(170, 170);
  panel->setColor(color_);
  layout->addWidget(panel);
  connect(panel, &ColorPanel::colorChanged, this, [this, panel] {
    runGuarded("ColorButton::openPanel/colorChanged", [&] {
      // Stored before the signal goes out, so a listener that reads color() sees the new value.
      color_ = panel->color();
      update();
      emit colorChanged(color_);
    });
  });
  popup->adjustSize();
  popup->move(mapToGlobal(QPoint(0, height() + 2)));
  popup_ = popup;
  popup->show();
  // Starting with an explicit interval brings back the long first wait, which checkPointer()
  // shortened during an earlier opening.
  if (closeOnLeave_) leaveCheck_.start(kLeaveFirstCheckMs);
}

// Read when the popup opens, so a change made while it is open counts from the next opening.
void ColorButton::setClosesWhenPointerLeaves(bool on) { closeOnLeave_ = on; }

void ColorButton::checkPointer() {
  // Open for a while whatever the pointer does, then closed soon after the pointer leaves it.
  if (!popup_ || !popup_->isVisible()) return leaveCheck_.stop();
  // After the first check at 3000 ms the timer runs every 300 ms. A pointer already outside at
  // 3000 closes the popup then; one that leaves at 3100 closes it at about 3300.
  leaveCheck_.setInterval(kLeaveCheckMs);
  if (!popup_->frameGeometry().contains(QCursor::pos())) {
    leaveCheck_.stop();
    popup_->close();
  }
}

void ColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QColor(0x37, 0x41, 0x51));
  p.setBrush(QColor(0x1F, 0x29, 0x37));
  p.drawRoundedRect(r, 6, 6);
  const QRectF swatch(6, 5, width() - 30, height() - 10);
  // A checker under the swatch shows a translucent colour for what it is.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xD3, 0xD3, 0xD3));
  p.drawRect(swatch);
  p.setBrush(color_);
  p.setPen(QColor(0x6B, 0x72, 0x80));
  p.drawRect(swatch);
  QPainterPath arrow;
  // At 110 x 28 the swatch ends at x = 86 and the arrow spans x 94 to 102, with its tip at (98,
  // 17).
  const double ax = width() - 16, ay = height() / 2.0 - 2;
  arrow.moveTo(ax, ay);
  arrow.lineTo(ax + 8, ay);
  arrow.lineTo(ax + 4, ay + 5);
  arrow.closeSubpath();
  p.fillPath(arrow, QColor::fromRgba(palette::kCaption));
}

}  // namespace app
