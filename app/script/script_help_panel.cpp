#include "app/script/script_help_panel.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <cmath>

#include "app/controls/panel_controls.h"
#include "app/panels/common/tool_panel.h"

namespace app {
namespace {

constexpr QRgb kCardFill = palette::kDarkFill;
constexpr QRgb kCardBorder = 0xFF314158;
constexpr QRect kTextRect{7, 40, 600, 585};
constexpr int kCornerRadius = 15;

const char* const kTextViewStyle =
    "QPlainTextEdit { background: transparent; border: none; color: white;"
    " selection-background-color: #61B9D2; selection-color: #0B1220; }"
    " QScrollBar:vertical { width: 8px; background: transparent; }"
    " QScrollBar::handle:vertical { background: #4B5563; border-radius: 4px; min-height: 30px; }"
    " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
    " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }";

// Colours each line by the reference's rule; the rule looks at the line below too (a heading is known
// by its underline).
class HelpHighlighter : public QSyntaxHighlighter {
public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
  void highlightBlock(const QString& text) override {
    const QTextBlock next = currentBlock().next();
    const HelpLineStyle style = helpLineStyle(text.toStdString(),
                                              next.isValid() ? next.text().toStdString() : std::string());
    QTextCharFormat format;
    format.setForeground(QColor::fromRgba(style.color));
    format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    setFormat(0, int(text.size()), format);
  }
};

// The round button back to the top, with its up arrow.
class ScrollTopButton : public QWidget {
public:
  explicit ScrollTopButton(QWidget* parent) : QWidget(parent) {
    setObjectName("helpScrollTop");
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onClick;

protected:
  void paintEvent(QPaintEvent*) override {
    runGuarded("ScrollTopButton::paintEvent", [this] {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(underMouse() ? 0xEE61B9D2 : 0xCC475569));
      p.drawEllipse(rect());
      // The arrow's outline, in a 20 x 20 box centred on the button.
      QPainterPath arrow;
      arrow.moveTo(10, 2);
      arrow.lineTo(18, 10);
      arrow.lineTo(13, 10);
      arrow.lineTo(13, 18);
      arrow.lineTo(7, 18);
      arrow.lineTo(7, 10);
      arrow.lineTo(2, 10);
      arrow.closeSubpath();
      p.translate((width() - 20) / 2.0, (height() - 20) / 2.0);
      p.setBrush(Qt::white);
      p.drawPath(arrow);
    });
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("ScrollTopButton::mouseReleaseEvent", [&] {
      if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
    });
  }
};

QFont helpFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(16);
  return font;
}

}  // namespace

ScriptHelpPanel::ScriptHelpPanel(QWidget* parent, std::vector<std::string> referenceLines)
    : QWidget(parent), reference_(std::move(referenceLines)) {
  setObjectName("scriptHelpPanel");
  setFixedSize(kWidth, kHeight);
  // The card is painted here, rounded; a background from the host's style sheet would square it off.
  setStyleSheet(QString(kToolPanelStyle) + " QWidget#scriptHelpPanel { background: transparent; }");

  view_ = new QPlainTextEdit(this);
  view_->setObjectName("scriptHelpText");
  view_->setGeometry(kTextRect);
  view_->setStyleSheet(kTextViewStyle);
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setFont(helpFont());
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room to scroll past the last line, so that an entry near the end can still become the first line.
  view_->setCenterOnScroll(true);
  view_->viewport()->setMouseTracking(true);
  view_->viewport()->installEventFilter(this);
  new HelpHighlighter(view_->document());
  // The view scrolls itself (keys, caret) without a signal from its scroll bar; it does report the
  // repaint that goes with it.
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { runGuarded("ScriptHelpPanel::ScriptHelpPanel/updateScrollTop", [this] { updateScrollTop(); }); });
  connect(view_, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
    if (dy) runGuarded("ScriptHelpPanel::ScriptHelpPanel/updateScrollTop", [this] { updateScrollTop(); });
  });

  auto* top = new ScrollTopButton(this);
  top->move(kTextRect.right() - top->width() - 14, kTextRect.bottom() - top->height() - 8);
  top->onClick = [this] {
    view_->verticalScrollBar()->setValue(0);
    updateScrollTop();
  };
  top->hide();
  scrollTop_ = top;

  closeIcon_ = new TintedIconButton(this, "helpCloseIcon", "close", 18, palette::kCaption, palette::kAccent);
  closeIcon_->setGeometry(kWidth - 18 - 16, 12, 18, 18);
  closeIcon_->setToolTip(translated("Close"));
  closeIcon_->onClick = [this] { closePanel(); };

  closeButton_ = new QPushButton(translated("Close"), this);
  closeButton_->setObjectName("helpCloseButton");
  closeButton_->setGeometry(kWidth - 7 - 110, kTextRect.bottom() + 9, 110, 34);
  connect(closeButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ScriptHelpPanel::ScriptHelpPanel/closePanel", [this] { closePanel(); }); });
}

QWidget* ScriptHelpPanel::scrollTopButton() const { return scrollTop_; }

void ScriptHelpPanel::prepare() {
  if (prepared_) return;
  prepared_ = true;
  if (reference_.empty()) reference_ = scriptReferenceLines();
  help_ = buildScriptHelp(reference_);
  QString text;
  for (size_t i = 0; i < help_.lines.size(); ++i) {
    if (i) text += QLatin1Char('\n');
    text += QString::fromStdString(help_.lines[i]);
  }
  view_->setPlainText(text);
  view_->verticalScrollBar()->setValue(0);
  updateScrollTop();
}

void ScriptHelpPanel::jumpToLine(int line) {
  QTextDocument* doc = view_->document();
  if (line < 0 || line >= doc->blockCount()) return;
  // The caret goes along so that keyboard scrolling carries on from there.
  view_->setTextCursor(QTextCursor(doc->findBlockByNumber(line)));
  // Without wrapping the scroll bar counts lines: its value is the first visible line.
  view_->verticalScrollBar()->setValue(line);
  updateScrollTop();
}

int ScriptHelpPanel::firstVisibleLine() const { return view_->cursorForPosition(QPoint(0, 0)).blockNumber(); }

QRect ScriptHelpPanel::indexWordRect(int k) const {
  if (k < 0 || size_t(k) >= help_.index.size()) return {};
  const HelpIndexEntry& e = help_.index[size_t(k)];
  QTextCursor cursor(view_->document()->findBlockByNumber(e.line));
  const QRect start = view_->cursorRect(cursor);
  const qreal charWidth = QFontMetricsF(view_->font()).horizontalAdvance(QLatin1Char('M'));
  return QRect(int(std::round(start.left() + e.column * charWidth)), start.top(), int(std::round(e.length * charWidth)),
               start.height());
}

const HelpIndexEntry* ScriptHelpPanel::entryAt(QPoint viewportPos) const {
  const QTextCursor at = view_->cursorForPosition(viewportPos);
  QTextCursor lineStart(at.block());
  const QRect line = view_->cursorRect(lineStart);
  if (viewportPos.y() < line.top() || viewportPos.y() > line.bottom()) return nullptr;
  // Each character has the same width, so the column follows from x (the nearest caret place would
  // miss the right half of a word's last letter).
  const qreal charWidth = QFontMetricsF(view_->font()).horizontalAdvance(QLatin1Char('M'));
  const qreal x = viewportPos.x() - line.left();
  if (x < 0 || charWidth <= 0) return nullptr;
  return indexEntryAt(help_, at.blockNumber(), int(x / charWidth));
}

bool ScriptHelpPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
  runGuarded("ScriptHelpPanel::eventFilter", [&] {
    if (event->type() == QEvent::MouseMove) {
      const auto* e = static_cast<QMouseEvent*>(event);
      view_->viewport()->setCursor(entryAt(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return;
      const HelpIndexEntry* entry = entryAt(e->position().toPoint());
      // After the text view has finished with the click, so that its own caret handling cannot scroll
      // back to the index.
      if (entry && entry->targetLine >= 0)
        QMetaObject::invokeMethod(
            this,
            [this, line = entry->targetLine] {
              runGuarded("ScriptHelpPanel::eventFilter/jumpToLine", [&] { jumpToLine(line); });
            },
            Qt::QueuedConnection);
    }
  });
  return QWidget::eventFilter(watched, event);
}

void ScriptHelpPanel::updateScrollTop() {
  const qreal lineHeight = QFontMetricsF(view_->font()).lineSpacing();
  scrollTop_->setVisible(view_->verticalScrollBar()->value() * lineHeight > kScrollTopThreshold);
}

void ScriptHelpPanel::closePanel() {
  hide();
  if (onClosed) onClosed();
}

void ScriptHelpPanel::showEvent(QShowEvent*) {
  runGuarded("ScriptHelpPanel::showEvent", [this] { prepare(); });
}

void ScriptHelpPanel::paintEvent(QPaintEvent*) {
  runGuarded("ScriptHelpPanel::paintEvent", [this] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
    p.setBrush(QColor::fromRgba(kCardFill));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  });
}

}  // namespace app
