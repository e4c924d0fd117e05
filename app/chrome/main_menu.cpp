/*
 * Builds a pop-up menu inside its window from group titles and clickable rows, stacked in the
 * order they are added. A click on a row goes to the callable that addRow() wrapped, which may
 * close the menu before running the command. toggle() sizes the menu, shows it and then sets up
 * the scrolling of long captions; close() undoes this and tells onClosed. The pointer leaving the
 * menu ends in the same close(), unless keepsOpenAt holds it open.
 */
#include "app/chrome/main_menu.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cstring>

#include "app/controls/caption_marquee.h"
#include "app/controls/panel_controls.h"

namespace app {

namespace {

constexpr QRgb kCaption = 0xFFD5D5D5, kHover = 0xFFFFFFFF;

// One row: the icon takes no clicks, a click anywhere on the row runs it; the captions light up
// under the pointer.
class MenuRow : public QWidget {
public:
  MenuRow(QWidget* parent, const char* icon, const char* caption, const char* shortcut, std::function<void()> run)
      : QWidget(parent), run_(std::move(run)) {
    // Named by the untranslated caption, so the name stays the same in every language.
    setObjectName(QString("menu:") + caption);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    icon_ = new QLabel(this);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->setPixmap(tintedIcon(icon, 18, QColor::fromRgba(kCaption), devicePixelRatioF()));
    row->addWidget(icon_);
    caption_ = new QLabel(translated(caption), this);
    // A long caption gets the row's room and scrolls there rather than widening the menu.
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(caption_, 1);
    key_ = new QLabel(shortcut, this);
    key_->setObjectName("shortcutKeys");
    row->addWidget(key_);
    // Gives the labels their resting colour and font sizes, which are set nowhere else.
    showHover(false);
  }
  QLabel* caption() const { return caption_; }

protected:
  void enterEvent(QEnterEvent*) override { showHover(true); }
  void leaveEvent(QEvent*) override { showHover(false); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Pressing on the row and letting go outside it runs nothing.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    runGuarded("MenuRow::mouseReleaseEvent", [&] { run_(); });
  }

private:
  void showHover(bool on) {
    const QString color = QColor::fromRgba(on ? kHover : kCaption).name();
    caption_->setStyleSheet("color: " + color + "; font-size: 14px;");
    key_->setStyleSheet("color: " + color + "; font-size: 12px;");
  }
  std::function<void()> run_;
  QLabel* icon_;
  QLabel* caption_;
  QLabel* key_;
};

}  // namespace

MainMenu::MainMenu(QWidget* window) : QWidget(window), marquee_(new CaptionMarquee(this, marquee::kLabelSlack)) {
  setObjectName("MainMenu");
  marquee_->stillShown = [this] { return isVisible(); };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(2, 10, 2, 10);
  col->setSpacing(0);
  hide();
}

// Titles are not entered in rows_, so row() does not find them and their captions never scroll.
void MainMenu::addGroup(const char* caption) {
  auto* title = new QLabel(translated(caption), this);
  title->setStyleSheet("color: #8A94A6; font-size: 11px; font-weight: 700; letter-spacing: 1px;");
  title->setContentsMargins(18, 10, 18, 4);
  layout()->addWidget(title);
}

void MainMenu::addRow(const char* icon, const char* caption, const char* shortcut, bool closesMenu,
                      std::function<void()> run) {
  auto* row = new MenuRow(this, icon, caption, shortcut, [this, closesMenu, run = std::move(run)] {
    // Closing comes first, so onClosed has already been told when the command starts.
    if (closesMenu) close();
    run();
  });
  layout()->addWidget(row);
  // Only the caption's pointer is kept, so its text must outlive the menu, as a string literal
  // does.
  rows_.push_back({caption, row});
}

QWidget* MainMenu::row(const char* caption) const {
  for (const Entry& e : rows_)
    if (std::strcmp(e.caption, caption) == 0) return e.widget;
  return nullptr;
}

int MainMenu::openHeight(int fullHeight, int windowHeight) {
  // With a full height of 500, a window of 480 leaves 480 - 90 - 10 = 380, and the menu is cut to
  // that. A window of 250 leaves 150, which is raised to 200. A menu whose full height is under
  // 200 keeps that height.
  return std::min(fullHeight, std::max(kMinHeight, windowHeight - kTop - 10));
}

void MainMenu::toggle() {
  if (isVisible()) return close();
  // Every opening starts from the whole menu, cut to the room left below its top.
  setGeometry(kLeft, kTop, kWidth, openHeight(layout()->sizeHint().height(), parentWidget()->height()));
  show();
  raise();
  scrollLongCaptions();
}

void MainMenu::scrollLongCaptions() {
  std::vector<QLabel*> captions;
  // The cast holds because addRow() alone fills rows_, always with a MenuRow.
  for (const Entry& e : rows_) captions.push_back(static_cast<MenuRow*>(e.widget)->caption());
  marquee_->setUp(captions);
}

// Does not check whether the menu is open: onClosed is told on each call.
void MainMenu::close() {
  marquee_->tearDown();
  hide();
  if (onClosed) onClosed();
}

void MainMenu::leaveEvent(QEvent*) {
  runGuarded("MainMenu::leaveEvent", [&] {
    // Leaving for one of its own rows is no leaving; nor is moving into the pop-up it opened.
    const QPoint global = QCursor::pos();
    const QPoint local = mapFromGlobal(global);
    if (local.x() >= 0 && local.y() >= 0 && local.x() < width() && local.y() < height()) return;
    if (keepsOpenAt && keepsOpenAt(global)) return;
    close();
  });
}

void MainMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The 2 pixel pen reaches 1 pixel to either side of the path, so the inset of 1 keeps the border
  // inside the widget.
  card.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 15, 15);
  p.fillPath(card, QColor(0x31, 0x41, 0x58));
  p.setPen(QPen(QColor(0x54, 0x5F, 0x72), 2));
  p.drawPath(card);
}

}  // namespace app
