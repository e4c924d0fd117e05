#include "app/panels/resize/resize_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "app/controls/panel_controls.h"

namespace app {

namespace {

// Percentages shown without trailing zeros (66.67); pixels as the whole pixels OK takes (8281, never
// 8281.71). Any number can be typed: the model holds it to the range and the panel says so, where the
// box itself would stop the typing a digit short without a word.
constexpr double kTypeableMaximum = 999999999;

class SizeBox : public NumberBox {
public:
  explicit SizeBox(QWidget* parent, bool wholePixels)
      : NumberBox(parent, 0, kTypeableMaximum, 2, 1), wholePixels_(wholePixels) {
    QLocale plain = locale();
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(plain);
  }

protected:
  QString textFromValue(double value) const override {
    if (wholePixels_) return locale().toString(std::trunc(value), 'f', 0);
    QString text = locale().toString(value, 'f', decimals());
    const QChar point = locale().decimalPoint().at(0);
    if (text.contains(point)) {
      while (text.endsWith('0')) text.chop(1);
      if (text.endsWith(point)) text.chop(1);
    }
    return text;
  }

private:
  bool wholePixels_;
};

}  // namespace

ResizePanel::ResizePanel(PanelHost& host) : ToolPanel(host, QSize(kWidth, kHeight)) {
  setObjectName("resizePanel");
  setStyleSheet(styleSheet() +
                " QCheckBox { color: #D5D5D5; font-size: 13px; spacing: 8px; }"
                " QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; border: 1px solid #4B5563;"
                " background: #1F2937; }"
                " QCheckBox::indicator:checked { background: #61B9D2; border-color: #61B9D2; }");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 18, 20, 16);
  outer->setSpacing(10);
  outer->addWidget(makeLabel(translated("Resize"), true));
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  const char* captions[] = {"Width", "Height"};
  for (int row = 0; row < 2; ++row) {
    grid->addWidget(makeLabel(translated(captions[row])), row, 0);
    auto* pixels = new SizeBox(this, true);
    auto* percent = new SizeBox(this, false);
    boxes_[size_t(row)] = pixels;
    boxes_[size_t(row + 2)] = percent;
    grid->addWidget(pixels, row, 1);
    grid->addWidget(percent, row, 2);
    grid->addWidget(makeLabel("%"), row, 3);
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  outer->addLayout(grid);
  lock_ = new QCheckBox(translated("Lock Aspect Ratio"), this);
  lock_->setChecked(true);
  lock_->setCursor(Qt::PointingHandCursor);
  outer->addWidget(lock_);
  note_ = new QLabel(this);
  note_->setObjectName("resizeNote");
  note_->setWordWrap(true);
  note_->setStyleSheet("color: #FCA5A5; font-size: 12px;");
  outer->addWidget(note_);
  outer->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancelButton_ = makeButton(translated("Cancel"));
  ok_ = makeButton(translated("OK"), true);
  ok_->setObjectName("resizeOk");
  cancelButton_->setObjectName("resizeCancel");
  buttons->addWidget(cancelButton_);
  buttons->addWidget(ok_);
  outer->addLayout(buttons);

  for (int b = 0; b < 4; ++b) {
    NumberBox* box = boxes_[size_t(b)];
    box->setFocusPolicy(Qt::StrongFocus);
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, b](double v) {
      runGuarded("ResizePanel::ResizePanel/edited", [&] {
        // Committed (Enter, or the focus left): what was typed is in, and the pause has nothing to add.
        if (lastEdited_ == b) {
          typingTimer_.stop();
          lastEdited_ = -1;
        }
        edited(ResizeModel::Box(b), v, false);
      });
    });
    // Only a box typed in counts: a key whose release lands in the next box (Tab, Shift) takes nothing
    // from that box's text, which may show a size held to the range or a percentage past its own.
    connect(box, &NumberBox::textTyped, this, [this, b] {
      lastEdited_ = b;
      typingTimer_.start();
    });
    connect(box, &NumberBox::keyReleased, this, [this, b] {
      if (lastEdited_ == b) typingTimer_.start();
    });
  }
  connect(lock_, &QCheckBox::toggled, this, [this](bool on) { model_.setLocked(on); });
  typingTimer_.setSingleShot(true);
  typingTimer_.setInterval(kTypingPauseMs);
  connect(&typingTimer_, &QTimer::timeout, this, [this] {
    runGuarded("ResizePanel::ResizePanel/typing", [&] {
      if (lastEdited_ < 0) return;
      const int b = std::exchange(lastEdited_, -1);
      NumberBox* box = boxes_[size_t(b)];
      bool ok = false;
      const double v = box->locale().toDouble(box->text().trimmed(), &ok);
      if (ok) edited(ResizeModel::Box(b), v, true);
    });
  });
  connect(ok_, &QPushButton::clicked, this, [this] { runGuarded("ResizePanel::ResizePanel/apply", [&] { apply(); }); });
  connect(cancelButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ResizePanel::ResizePanel/cancel", [&] { cancel(); }); });
}

void ResizePanel::setInitialSize(int width, int height) {
  model_.setInitialSize(width, height);
  showModel(-1);
}

void ResizePanel::focusPercentBox() {
  NumberBox* box = boxes_[ResizeModel::WidthPercent];
  box->setFocus(Qt::OtherFocusReason);
  QMetaObject::invokeMethod(
      box, [box] { box->selectAll(); }, Qt::QueuedConnection);
}

void ResizePanel::showModel(int except) {
  updating_ = true;
  for (int b = 0; b < 4; ++b)
    if (b != except) {
      const QSignalBlocker block(boxes_[size_t(b)]);
      // A pixel box holds the whole pixels OK takes: left to itself it would round to its decimals
      // first, and show 32 for the 31.9968 that confirms as 31.
      const double v = model_.value(ResizeModel::Box(b));
      boxes_[size_t(b)]->setValue(b <= ResizeModel::Height ? std::trunc(v) : v);
    }
  updating_ = false;
}

void ResizePanel::edited(ResizeModel::Box b, double value, bool fromTyping) {
  if (updating_) return;
  model_.edit(b, value);
  // While the user types, the box being typed in keeps its text, unless what was typed is out of range.
  showModel(fromTyping && !model_.limited() ? int(b) : -1);
  showNote();
}

void ResizePanel::showNote() {
  const bool empty = model_.confirmedWidth() < 1 || model_.confirmedHeight() < 1;
  if (!empty) refusedEmpty_ = false;
  if (model_.limit() == ResizeModel::Limit::Pixels)
    note_->setText(translated("The largest size is %d pixels on each side.")
                       .replace("%d", QString::number(int(ResizeModel::kMaxPixels))));
  else if (model_.limit() == ResizeModel::Limit::Percent)
    note_->setText(
        translated("The largest percentage is %d %.").replace("%d", QString::number(int(ResizeModel::kMaxPercent))));
  else if (refusedEmpty_) note_->setText(translated("Width and height must be at least 1 pixel."));
  else note_->clear();
}

QString ResizePanel::note() const { return note_->text(); }

void ResizePanel::commitFocusedBox() {
  if (lastEdited_ < 0) return;
  NumberBox* typed = boxes_[size_t(lastEdited_)];
  for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget()) {
    if (w != typed) continue;
    const int b = std::exchange(lastEdited_, -1);
    typingTimer_.stop();
    bool ok = false;
    const double v = typed->locale().toDouble(typed->text().trimmed(), &ok);
    if (ok) edited(ResizeModel::Box(b), v, false);
    return;
  }
}

void ResizePanel::apply() {
  typingTimer_.stop();
  // A picture of no pixels cannot be made: the panel stays for a size that can.
  if (model_.confirmedWidth() < 1 || model_.confirmedHeight() < 1) {
    refusedEmpty_ = true;
    showNote();
    return;
  }
  if (onConfirm) onConfirm(model_.confirmedWidth(), model_.confirmedHeight());
}

void ResizePanel::cancel() {
  typingTimer_.stop();
  if (onCancel) onCancel();
  else closeQueued();
}

void ResizePanel::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    e->accept();
    runGuarded("ResizePanel::keyPressEvent", [&] {
      if (focusWidget() == cancelButton_) {
        cancel();
        return;
      }
      commitFocusedBox();
      apply();
    });
    return;
  }
  ToolPanel::keyPressEvent(e);
}

std::vector<QWidget*> ResizePanel::tabOrder() const {
  return {boxes_[ResizeModel::Width],
          boxes_[ResizeModel::WidthPercent],
          boxes_[ResizeModel::Height],
          boxes_[ResizeModel::HeightPercent],
          lock_,
          cancelButton_,
          ok_};
}

bool ResizePanel::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> order = tabOrder();
  int at = -1;
  for (QWidget* w = focusWidget(); w && at < 0 && w != this; w = w->parentWidget())
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == w) at = int(i);
  const int n = int(order.size());
  const int to = next ? (at + 1) % n : (at <= 0 ? n - 1 : at - 1);
  order[size_t(to)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace app
