#include "app/chrome/donation_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "app/controls/caption_marquee.h"
#include "app/controls/panel_controls.h"
#include "app/panels/common/tool_panel.h"

namespace app {

namespace {

const char* const kLetter =
    "Pictaverne is free, and it stays free: no advertising, no account, no limits.\n\n"
    "If it turned some of your photographs into pictures you like, you can say thank you with a cup of "
    "coffee. Every cup keeps the work on new effects going.";

// The cup sits at a fixed place at the button's left; the caption starts right of it.
constexpr int kCupX = 14, kCupSize = 18, kCaptionStart = kCupX + kCupSize + 4;
constexpr int kCaptionEndMargin = 8;
// A longer caption does not widen the button further: it scrolls.
constexpr int kButtonMaxWidth = 240;

// The caption without the blanks a translation may open it with to leave room for the cup.
QString captionText(const QString& caption) {
  const auto blanks = marquee::leadingBlankCount(
      {reinterpret_cast<const char16_t*>(caption.utf16()), size_t(caption.size())});
  return caption.mid(qsizetype(blanks));
}

// The caption's place: right of the cup, less a margin at the button's right end.
QRectF captionArea(const QWidget& button) {
  return QRectF(kCaptionStart, 0, button.width() - kCaptionStart - kCaptionEndMargin, button.height());
}

// The donation button: the cup drawn at its left and the caption beside it, drawn here rather than by
// the style, so that a caption which fits shows exactly where a scrolling one would, clipped to the
// same place. While the caption scrolls the marquee draws it. The button's own text is never changed
// for this, so stopping the scrolling leaves nothing to put back.
class CoffeeButton : public QPushButton {
public:
  CoffeeButton(const QString& text, QWidget* parent, const CaptionMarquee& marquee)
      : QPushButton(text, parent),
        marquee_(marquee),
        cup_(tintedIcon("coffee", kCupSize, QColor(0x0B, 0x12, 0x20), devicePixelRatioF())) {}

protected:
  void paintEvent(QPaintEvent*) override {
    runGuarded("CoffeeButton::paintEvent", [&] {
      QStylePainter p(this);
      QStyleOptionButton option;
      initStyleOption(&option);
      option.text.clear();
      p.drawControl(QStyle::CE_PushButton, option);
      p.drawPixmap(kCupX, (height() - kCupSize) / 2, cup_);
      // The caption's colour, as the button's style gives it.
      const QColor ink = palette().color(QPalette::ButtonText);
      if (marquee_.drawCaption(p, this, ink)) return;
      const QRectF area = captionArea(*this);
      p.setClipRect(area);
      p.setFont(DonationPanel::captionFont());
      p.setPen(ink);
      p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, captionText(text()));
    });
  }

private:
  const CaptionMarquee& marquee_;
  QPixmap cup_;
};

}  // namespace

DonationPanel::DonationPanel(QWidget* window)
    : QWidget(window), marquee_(new CaptionMarquee(this, marquee::kButtonSlack, marquee::kButtonSpeed)) {
  setObjectName("CoffeePanel");
  setFixedSize(440, 250);
  // The button's size follows its caption in the font the caption is drawn in (Inter, 16 pixels).
  setStyleSheet(QString(kToolPanelStyle) +
                QString(" QLabel#letter { color: #D5D5D5; font-size: 14px; }"
                        " QPushButton#buyButton { text-align: left; padding-left: %1px; padding-right: 14px;"
                        " font-family: Inter; font-size: 16px; font-weight: 400; }")
                    .arg(kCaptionStart));
  marquee_->stillShown = [this] { return isVisible(); };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(22, 18, 22, 18);
  col->setSpacing(12);
  auto* letter = new QLabel(translated(kLetter), this);
  letter->setObjectName("letter");
  letter->setWordWrap(true);
  col->addWidget(letter, 1);
  auto* buttons = new QHBoxLayout();
  auto* cancelButton = new QPushButton(translated("Cancel"), this);
  buy_ = new CoffeeButton(translated("Buy me a coffee"), this, *marquee_);
  buy_->setObjectName("buyButton");
  buy_->setProperty("role", "primary");
  buy_->setMaximumWidth(kButtonMaxWidth);
  connect(cancelButton, &QPushButton::clicked, this,
          [this] { runGuarded("DonationPanel::DonationPanel/cancel", [&] { cancel(); }); });
  connect(buy_, &QPushButton::clicked, this,
          [this] { runGuarded("DonationPanel::DonationPanel/accept", [&] { accept(); }); });
  buttons->addWidget(cancelButton);
  buttons->addStretch(1);
  buttons->addWidget(buy_);
  col->addLayout(buttons);
  hide();
}

void DonationPanel::present() {
  const QRect area = centreArea ? centreArea() : parentWidget()->rect();
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  show();
  raise();
  buy_->setFocus();
  scrollLongCaption();
}

DonationPanel::~DonationPanel() { stopScrollingCaption(); }

void DonationPanel::accept() {
  if (openPage) openPage();
  stopScrollingCaption();
  hide();
}

void DonationPanel::cancel() {
  stopScrollingCaption();
  hide();
}

QFont DonationPanel::captionFont() {
  QFont f("Inter");
  f.setPixelSize(16);
  return f;
}

int DonationPanel::captionRoom() const { return int(captionArea(*buy_).width()); }

void DonationPanel::scrollLongCaption() {
  marquee_->tearDown();
  // The button's place and width as the panel's layout gives them now.
  layout()->activate();
  const QString text = captionText(buy_->text());
  if (text.isEmpty()) return;
  marquee_->setUp({{buy_, text, captionFont(), captionArea(*buy_)}});
}

void DonationPanel::stopScrollingCaption() { marquee_->tearDown(); }

void DonationPanel::keyPressEvent(QKeyEvent* e) {
  runGuarded("DonationPanel::keyPressEvent", [&] {
    if (e->key() == Qt::Key_Escape) cancel();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) accept();
    else return QWidget::keyPressEvent(e);
    e->accept();
  });
}

void DonationPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
  p.fillPath(card, QColor(0x11, 0x18, 0x27));
  p.setPen(QColor(0x61, 0xB9, 0xD2));
  p.drawPath(card);
}

}  // namespace app
