/*
 * Lays out a fixed-size card with a letter and two buttons, hidden until present() centres it over
 * its parent and focuses the buy button. Buttons and keys end in the same two methods: accept()
 * runs the openPage callback if one is set and then hides the card, cancel() only hides it.
 */
#include "app/widgets/donation_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/panel_controls.h"
#include "app/widgets/tool_panel.h"

namespace app {

namespace {

const char* const kLetter =
    "Pictaverne is free, and it stays free: no advertising, no account, no limits.\n\n"
    "If it turned some of your photographs into pictures you like, you can say thank you with a cup of "
    "coffee. Every cup keeps the work on new effects going.";

}  // namespace

DonationPanel::DonationPanel(QWidget* window) : QWidget(window) {
  setObjectName("CoffeePanel");
  setFixedSize(440, 250);
  setStyleSheet(QString(kToolPanelStyle) + " QLabel#letter { color: #D5D5D5; font-size: 14px; }");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(22, 18, 22, 18);
  col->setSpacing(12);
  auto* letter = new QLabel(translated(kLetter), this);
  letter->setObjectName("letter");
  letter->setWordWrap(true);
  col->addWidget(letter, 1);
  auto* buttons = new QHBoxLayout();
  auto* cancelButton = new QPushButton(translated("Cancel"), this);
  buy_ = new QPushButton(translated("Buy me a coffee"), this);
  buy_->setProperty("role", "primary");
  buy_->setIcon(QIcon(tintedIcon("coffee", 18, QColor(0x0B, 0x12, 0x20), devicePixelRatioF())));
  connect(cancelButton, &QPushButton::clicked, this, [this] { runGuarded("donation cancel", [&] { cancel(); }); });
  connect(buy_, &QPushButton::clicked, this, [this] { runGuarded("donation", [&] { accept(); }); });
  buttons->addWidget(cancelButton);
  buttons->addStretch(1);
  buttons->addWidget(buy_);
  col->addLayout(buttons);
  hide();
}

void DonationPanel::present() {
  const QWidget* window = parentWidget();
  // The parent window must not be null here. In a 1000 x 700 window the 440 x 250 card lands at
  // (280, 225).
  move((window->width() - width()) / 2, (window->height() - height()) / 2);
  show();
  raise();
  buy_->setFocus();
}

void DonationPanel::accept() {
  if (openPage) openPage();
  hide();
}

void DonationPanel::cancel() { hide(); }

void DonationPanel::keyPressEvent(QKeyEvent* e) {
  runGuarded("donation keys", [&] {
    if (e->key() == Qt::Key_Escape) cancel();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) accept();
    else return QWidget::keyPressEvent(e);
    // Other keys have returned above and go on to QWidget, which leaves them ignored so that the
    // parent gets them.
    e->accept();
  });
}

void DonationPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The half-pixel inset puts the one-pixel outline on pixel centres, so it is neither blurred nor
  // cut at the widget's edge.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
  p.fillPath(card, QColor(0x11, 0x18, 0x27));
  p.setPen(QColor(0x61, 0xB9, 0xD2));
  p.drawPath(card);
}

}  // namespace app
