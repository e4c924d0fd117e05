/*
 * Lets the user type one line of text, style it, drag or resize it over the picture and burn it
 * in. The window's controls and the workspace's overlay callbacks write to a few shared fields
 * (text, family, size, style, colour, shadow, position), and each change then ends in showText(),
 * which draws the overlay afresh from them. The flag active_ gates this: activate() sets it and
 * picks the first position, leave() clears it and takes the overlay away. Until commit() draws the
 * line into the document's picture and saves a history step, the document is untouched.
 */
#include "app/panels/text/text_tool.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/panels/common/tool_panel.h"
#include "app/panels/text/text_tool_rules.h"
#include "app/view/workspace_view.h"
#include "engine/session.h"
#include "gfx/text.h"

namespace app {

namespace {

constexpr int kBold = 700, kRegular = 400;

// Appended to kToolPanelStyle by the constructor. The step rules match the dynamic property
// "role", so a button takes this look only once that property is set to "step".
const char* const kTextWindowStyle =
    " QLineEdit { color: white; background: #1F2937; border: 1px solid #374151; border-radius: 8px;"
    " padding: 6px; font-size: 20px; selection-background-color: #61B9D2; }"
    " QLineEdit:focus { border-color: #61B9D2; }"
    " QListWidget::item { height: 26px; }"
    " QToolButton[role=\"step\"] { color: #D5D5D5; background: #1F2937; border: 1px solid #374151; border-radius: 6px;"
    " font-size: 15px; min-width: 26px; min-height: 24px; }"
    " QToolButton[role=\"step\"]:checked { background: #61B9D2; color: #0B1220; border-color: #61B9D2; }"
    " QToolButton[role=\"step\"]:hover { border-color: #61B9D2; }";

// The white line under the colour box that fades in and out while the window is open, to draw the
// eye to the colour: 0.02 of opacity per 50 ms tick, a whole fade in 2.5 s.
class PulseLine : public QWidget {
public:
  explicit PulseLine(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 3);
    // Presses and moves over the line go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, this,
                     [this] { runGuarded("PulseLine::PulseLine/tick", [&] { tick(); }); });
  }
  // Begins a fade from nothing upwards, whatever state the last showing ended in. The timer runs
  // again only through this call, since hiding stops it.
  void start() {
    target_ = 1;
    opacity_ = 0;
    timer_.start();
  }
  double opacity() const { return opacity_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.fillRect(rect(), Qt::white);
  }
  // No ticks or repaints are spent while the line is out of sight.
  void hideEvent(QHideEvent*) override {
    timer_.stop();
    opacity_ = 0;
  }

private:
  // One step towards target_, which turns round at either end. The min and max make the value land
  // exactly on 1 or 0 even when the added 0.02 steps carry a rounding error, so the comparisons
  // below do meet their ends: 0.99 becomes 1, then target_ is 0 and the next tick gives 0.98.
  void tick() {
    opacity_ = target_ > opacity_ ? std::min(1.0, opacity_ + 0.02) : std::max(0.0, opacity_ - 0.02);
    if (opacity_ >= 1) target_ = 0;
    if (opacity_ <= 0) target_ = 1;
    update();
  }
  QTimer timer_;
  double opacity_ = 0, target_ = 1;
};

QLabel* caption(QWidget* parent, const char* text) {
  auto* l = new QLabel(translated(text), parent);
  return l;
}

}  // namespace

// Lays the controls out in one column, connects them, and takes over the workspace's overlay
// callbacks. Starting values go into the size box and the colour button before their signals are
// connected, so filling them in doesn't run the handlers. The window ends up hidden and waits for
// toggle().
TextTool::TextTool(DocumentHost& host, WorkspaceView& workspace, QWidget* parent)
    : FloatingCard(parent), host_(host), workspace_(workspace), color_(QColor::fromRgba(text::kDefaultColor)) {
  setObjectName("TextWindow");
  setFixedSize(340, 470);
  setStyleSheet(QString(kToolPanelStyle) + kTextWindowStyle);
  setFocusPolicy(Qt::StrongFocus);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 14, 18, 16);
  col->setSpacing(8);

  auto* titleRow = new QHBoxLayout();
  auto* title = new QLabel(translated("Add text"), this);
  title->setProperty("role", "title");
  titleRow->addWidget(title, 1);
  auto* close = new TintedIconButton(this, "closeTextWindow", "close", 18, palette::kCaption, 0xFFFFFFFF);
  close->onClick = [this] { runGuarded("TextTool::TextTool/close", [&] { cancel(); }); };
  titleRow->addWidget(close);
  col->addLayout(titleRow);

  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(translated("Enter your text here"));
  edit_->setAlignment(Qt::AlignCenter);
  // The filter gets the box's key presses before the box does, which is how Enter and Esc reach
  // handleKey().
  edit_->installEventFilter(this);
  // This signal comes from the user's edits only; a setText() from code would not pass through
  // here.
  connect(edit_, &QLineEdit::textEdited, this,
          [this] { runGuarded("TextTool::TextTool/textEdited", [&] { textEdited(); }); });
  col->addWidget(edit_);

  col->addWidget(caption(this, "Font family"));
  families_ = new QListWidget(this);
  families_->setObjectName("fontFamilies");
  families_->setFixedHeight(150);
  families_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(families_, &QListWidget::currentTextChanged, this,
          [this](const QString& name) { runGuarded("TextTool::TextTool/setFamily", [&] { setFamily(name); }); });
  col->addWidget(families_);

  auto* sizeRow = new QHBoxLayout();
  sizeRow->addWidget(caption(this, "Font size"), 1);
  auto* smaller = new QToolButton(this);
  smaller->setText("-");
  size_ = new NumberBox(this, text::kMinSize, text::kMaxSize, 0, 1);
  size_->setValue(text::kDefaultSize);
  size_->setFixedWidth(70);
  size_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  auto* larger = new QToolButton(this);
  larger->setText("+");
  for (QToolButton* b : {smaller, larger}) {
    b->setProperty("role", "step");
    b->setAutoRepeat(true);
    // A click on a step button leaves the keyboard focus where it was, so typing can go on.
    b->setFocusPolicy(Qt::NoFocus);
  }
  // The step only changes the box's value; valueChanged then carries it to setSize(), as for a
  // size set in any other way.
  connect(smaller, &QToolButton::clicked, this,
          [this] { runGuarded("TextTool::TextTool/smaller", [&] { size_->stepDown(); }); });
  connect(larger, &QToolButton::clicked, this,
          [this] { runGuarded("TextTool::TextTool/larger", [&] { size_->stepUp(); }); });
  connect(size_, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { runGuarded("TextTool::TextTool/sizeChanged", [&] { setSize(v); }); });
  // Typed sizes count at once, kept inside the box's range.
  connect(size_, &NumberBox::keyReleased, this,
          [this] { runGuarded("TextTool::TextTool/sizeTyped", [&] { setSize(size_->typedValue()); }); });
  sizeRow->addWidget(smaller);
  sizeRow->addWidget(size_);
  sizeRow->addWidget(larger);
  col->addLayout(sizeRow);

  auto* styleRow = new QHBoxLayout();
  styleRow->addWidget(caption(this, "Font style"), 1);
  // The style buttons show the style as a glyph, which no language changes.
  bold_ = new QToolButton(this);
  bold_->setObjectName("boldGlyph");
  bold_->setText("B");
  bold_->setToolTip(translated("Bold"));
  QFont bf = bold_->font();
  bf.setBold(true);
  bold_->setFont(bf);
  italic_ = new QToolButton(this);
  italic_->setObjectName("italicGlyph");
  italic_->setText("I");
  italic_->setToolTip(translated("Italic"));
  QFont itf = italic_->font();
  itf.setItalic(true);
  italic_->setFont(itf);
  for (QToolButton* b : {bold_, italic_}) {
    b->setProperty("role", "step");
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    // Either button calls the same handler, which reads both, so the weight and the slant are set
    // together.
    connect(b, &QToolButton::toggled, this,
            [this] { runGuarded("TextTool::TextTool/styleToggled", [&] { styleToggled(); }); });
    styleRow->addWidget(b);
  }
  colorButton_ = new ColorButton(this);
  colorButton_->setColor(color_);
  colorButton_->setClosesWhenPointerLeaves(true);
  connect(colorButton_, &ColorButton::colorChanged, this, [this](QColor c) {
    runGuarded("TextTool::TextTool/color", [&] {
      color_ = c;
      showText();
    });
  });
  auto* colorColumn = new QVBoxLayout();
  colorColumn->setSpacing(3);
  colorColumn->addWidget(colorButton_);
  pulse_ = new PulseLine(this);
  colorColumn->addWidget(pulse_, 0, Qt::AlignHCenter);
  styleRow->addLayout(colorColumn);
  col->addLayout(styleRow);

  auto* shadowRow = new QHBoxLayout();
  shadowRow->addWidget(caption(this, "Drop shadow"), 1);
  shadowSwitch_ = new OnOffSwitch(this);
  connect(shadowSwitch_, &OnOffSwitch::clicked, this,
          [this] { runGuarded("TextTool::TextTool/setShadow", [&] { setShadow(!shadow_); }); });
  shadowRow->addWidget(shadowSwitch_);
  col->addLayout(shadowRow);
  shadowSwitch_->setOn(shadow_, false);

  col->addStretch(1);
  auto* buttons = new QHBoxLayout();
  auto* cancelButton = new QPushButton(translated("Cancel"), this);
  apply_ = new QPushButton(translated("Apply text"), this);
  apply_->setProperty("role", "primary");
  connect(cancelButton, &QPushButton::clicked, this,
          [this] { runGuarded("TextTool::TextTool/cancel", [&] { cancel(); }); });
  connect(apply_, &QPushButton::clicked, this, [this] {
    runGuarded("TextTool::TextTool/apply", [&] {
      // A commit that fails leaves the window open with its text, ready for another try.
      if (commit()) hide();
    });
  });
  buttons->addWidget(cancelButton);
  buttons->addStretch(1);
  buttons->addWidget(apply_);
  col->addLayout(buttons);

  // A drag brings steps, each added to the position the last one left. A resize is different: its
  // delta is applied to the size kept by startResize(), so that call has to come first.
  workspace_.onOverlayDragged = [this](gfx::Point d) {
    runGuarded("TextTool::TextTool/drag", [&] { setTextPosition({pos_.x + d.x, pos_.y + d.y}); });
  };
  workspace_.onOverlayResizeStarted = [this](text::Grab handle) {
    runGuarded("TextTool::TextTool/startResize", [&] { startResize(handle); });
  };
  workspace_.onOverlayResized = [this](text::Grab handle, gfx::Point delta) {
    runGuarded("TextTool::TextTool/resizeBy", [&] { resizeBy(handle, delta); });
  };
  hide();
}

// Opens the window, or cancels when it is already open. With a busy document or no picture it does
// nothing in either case.
void TextTool::toggle() {
  if (documentBusy(host_) || !host_.session().document.result) return;
  if (isVisible()) return cancel();
  // Closing the window doesn't clear the box, so text left from last time becomes active again and
  // is placed anew. The family may still be unset here; font() then falls back to the default.
  if (!edit_->text().trimmed().isEmpty() && !active_) activate();
  // The list is filled at the first opening and kept. It has to come before setFamily(), which
  // looks for the row to mark.
  if (families_->count() == 0) populateFamilies();
  if (family_.trimmed().isEmpty()) setFamily(text::kDefaultFamily);
  // Top right over the workspace, clear of the picture's middle where the text goes.
  const QPoint corner = workspace_.mapTo(parentWidget(), QPoint(workspace_.width() - width() - 20, 20));
  // Where the workspace is too narrow the corner falls left of the parent: at the parent's left
  // edge, a width of 300 gives 300 - 340 - 20 = -60, held at 0.
  move(std::max(0, corner.x()), std::max(0, corner.y()));
  show();
  raise();
  static_cast<PulseLine*>(pulse_)->start();
  edit_->setFocus();
}

// The cast holds because the constructor puts a PulseLine, and nothing else, into pulse_.
double TextTool::pulseOpacity() const { return static_cast<const PulseLine*>(pulse_)->opacity(); }

void TextTool::populateFamilies() {
  // Filling the list and choosing a row would otherwise emit currentTextChanged and run
  // setFamily() halfway through.
  const QSignalBlocker quiet(families_);
  families_->clear();
  for (const std::string& name : text::familyListNames(gfx::fontFamilies())) {
    // Giving the list as the parent also appends the item to it, and the list then owns it.
    auto* item = new QListWidgetItem(QString::fromStdString(name), families_);
    QFont f(item->text());
    f.setPixelSize(14);
    item->setFont(f);
    item->setForeground(Qt::white);
    item->setSizeHint({0, 26});
  }
  if (!family_.isEmpty()) {
    const QString normalised = QString::fromStdString(text::normaliseFamilyName(family_.toStdString()));
    // MatchFixedString compares whole names without regard to case.
    const auto found = families_->findItems(normalised, Qt::MatchFixedString);
    if (!found.isEmpty()) families_->setCurrentItem(found.front());
  }
}

void TextTool::setFamily(const QString& family) {
  // The list reports an empty name when it has no current row; the family in use then stays.
  if (family.isEmpty()) return;
  family_ = family;
  QFont f = edit_->font();
  f.setFamily(family);
  edit_->setFont(f);
  markFamily(f);
  showText();
}

void TextTool::markFamily(const QFont& font) {
  // The family in use is the one marked: by its name, or, where the system draws it with another (a
  // name it has no font for), by the family that stands in.
  QList<QListWidgetItem*> found = families_->findItems(
      QString::fromStdString(text::normaliseFamilyName(family_.toStdString())), Qt::MatchFixedString);
  // QFontInfo tells the family the system really draws with, which may differ from the one asked
  // for.
  if (found.isEmpty()) found = families_->findItems(QFontInfo(font).family(), Qt::MatchFixedString);
  if (found.isEmpty() || families_->currentItem() == found.front()) return;
  const QSignalBlocker quiet(families_);
  families_->setCurrentItem(found.front());
  families_->scrollToItem(found.front());
}

void TextTool::setSize(double size) {
  const float clamped = float(text::clampSize(size));
  // A typed size can arrive twice, from the key release and from the box's value change; the
  // second time there is nothing to redraw.
  if (clamped == fontSize_) return;
  fontSize_ = clamped;
  showText();
}

void TextTool::styleToggled() {
  style_.weight = bold_->isChecked() ? kBold : kRegular;
  style_.italic = italic_->isChecked();
  showText();
}

void TextTool::setShadow(bool on) {
  shadow_ = on;
  shadowSwitch_->setOn(on, true);
  showText();
}

// Built from the current fields at each call, so the overlay, the measuring and the final drawing
// agree on the font. A blank family gives the default one.
gfx::Font TextTool::font() const {
  const QString family = family_.trimmed().isEmpty() ? QString(text::kDefaultFamily) : family_;
  return engine::makeTextFont(family.toStdString(), fontSize_, style_);
}

// Starts a text: takes it from the box, measures it and lets placeText() choose the baseline from
// the view's size, pan and zoom. Blank text starts nothing. text_ must be set before
// lineMetrics(), which measures it.
void TextTool::activate() {
  text_ = edit_->text();
  if (text_.trimmed().isEmpty()) return;
  active_ = true;
  const text::LineMetrics m = lineMetrics();
  pos_ = text::placeText(host_.session().document.result != nullptr, float(workspace_.width()),
                         float(workspace_.height()), workspace_.panOffset(), workspace_.zoomFactor(), m.advance,
                         m.ascent, m.descent);
  showText();
}

// Measures text_ in the current font, so a result is out of date once the text, family, size or
// style changes. Ascent is counted from the baseline with up as negative: a baseline at 100 with
// ascent -40 and descent 10 spans 60 to 110.
text::LineMetrics TextTool::lineMetrics() const {
  const gfx::Font f = font();
  text::LineMetrics m;
  f.metrics(&m.ascent, &m.descent);
  m.advance = f.measure(text_.toStdString());
  return m;
}

// Keeps the size and the anchor point from the moment the handle is grabbed; resizeBy() works from
// these two until the next grab.
void TextTool::startResize(text::Grab handle) {
  resizeStartSize_ = fontSize_;
  resizeAnchor_ = text::resizeAnchor(handle, pos_, lineMetrics());
}

// Works from the starting size rather than the last one, so rounding doesn't build up during a
// drag. The size has to change first: lineMetrics() must measure the new size before the baseline
// that keeps the anchor can be found.
void TextTool::resizeBy(text::Grab handle, gfx::Point delta) {
  fontSize_ = text::draggedSize(resizeStartSize_, handle, delta, workspace_.zoomFactor());
  pos_ = text::baselineKeeping(handle, resizeAnchor_, lineMetrics());
  {
    // The box shows the size (up to its own maximum) without taking it back as a typed one.
    const QSignalBlocker quiet(size_);
    size_->setValue(fontSize_);
  }
  showText();
}

void TextTool::textEdited() {
  // The first text that isn't blank gets a position; later edits keep the one it has.
  if (!active_) return activate();
  // Erased text keeps the tool active: it only shows nothing.
  text_ = edit_->text();
  showText();
}

void TextTool::setTextPosition(gfx::Point baseline) {
  // The line stays on the picture, where it would otherwise be cut when burnt in: whole where it fits,
  // from the picture's left (top) edge where it is wider (taller).
  if (const gfx::ImageRef& picture = host_.session().document.result) {
    const text::LineMetrics m = lineMetrics();
    const float w = float(picture->width()), h = float(picture->height());
    // In an 800-pixel-wide picture a line of 300 may start from 0 to 500. For a line of 1000 the
    // upper end would be -200; the inner max raises it to 0, since std::clamp needs its low end no
    // higher than its high end.
    baseline.x = std::clamp(baseline.x, 0.0f, std::max(0.0f, w - m.advance));
    // The same for the height, measured from the baseline: with ascent -40, descent 10 and a
    // picture 600 high, the baseline may lie from 40 to 590.
    baseline.y = std::clamp(baseline.y, -m.ascent, std::max(-m.ascent, h - m.descent));
  }
  pos_ = baseline;
  showText();
}

// Draws the line as a layer of its own and hands it to the workspace. The setters call this
// freely, even before any text is active, because the first check then just clears the overlay.
void TextTool::showText() {
  // Erased text leaves the tool active with nothing to show or grab.
  if (!active_ || text_.isEmpty()) {
    workspace_.setOverlay(nullptr, {}, {});
    return;
  }
  const gfx::Color color = color_.rgba();
  engine::TextLayer layer;
  try {
    layer = engine::drawTextLayer(text_.toStdString(), font(), color, shadow_ ? &engine::kToolTextShadow : nullptr);
  } catch (const std::bad_alloc&) {
    // Like a preview, the text shown over the picture is dropped; Enter still says why it cannot go in.
    layer = {};
  }
  const text::LineMetrics m = lineMetrics();
  // The layer's own baseline point is subtracted so that it lands on pos_. The rectangle comes
  // from the line's metrics, not from the image, so a drop shadow doesn't widen it.
  workspace_.setOverlay(layer.image, {pos_.x - layer.baseline.x, pos_.y - layer.baseline.y},
                        {pos_.x, pos_.y + m.ascent, pos_.x + m.advance, pos_.y + m.descent});
}

// Burns the text into the picture and returns true only if it went in; hiding the window is left
// to the caller. The new picture is held apart in drawn until it is complete, so running out of
// memory leaves the document and the active text as they were.
bool TextTool::commit() {
  engine::Session& session = host_.session();
  // A run that writes the document would replace the picture the text went into.
  if (!active_ || !session.document.result || documentBusy(host_)) return false;
  gfx::ImageRef drawn;
  try {
    drawn = engine::drawTextLine(session.document.result, text_.toStdString(), pos_, font(), color_.rgba(),
                                 shadow_ ? &engine::kToolTextShadow : nullptr);
  } catch (const std::bad_alloc&) {
    // The picture stays as it was, and the text stays in the tool for another try.
    host_.showMessage(translated("Not enough memory"));
    return false;
  }
  session.document.result = std::move(drawn);
  // Comes after the assignment, so the history step holds the picture with the text in it.
  session.document.history.save(session.document.result, session.document.source);
  // The overlay has to go now, or the text would show twice: in the picture and above it.
  leave();
  return true;
}

// Drops the text from the view but not from the box, so toggle() can bring it back.
void TextTool::cancel() {
  leave();
  hide();
}

// The shared end of commit() and cancel(). It leaves the document, the style fields and the box's
// text alone.
void TextTool::leave() {
  active_ = false;
  workspace_.setOverlay(nullptr, {}, {});
  workspace_.redraw();
}

void TextTool::handleKey(int key) {
  if (key == Qt::Key_Escape) return cancel();
  // Enter hides the window only when the text went in.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && commit()) hide();
}

bool TextTool::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      // Both keys stop here whatever they did.
      runGuarded("TextTool::eventFilter", [&] { handleKey(key); });
      // Returning true consumes the key, so neither the box nor the window's keyPressEvent()
      // handles it a second time.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TextTool::keyPressEvent(QKeyEvent* e) {
  runGuarded("TextTool::keyPressEvent", [&] {
    // Esc leaves from anywhere in the window; Enter commits only from the text box, so that Enter in
    // the size box only takes the size.
    if (e->key() == Qt::Key_Escape) cancel();
    // Accepted whatever the key was, so that it doesn't travel on to the parent widget.
    e->accept();
  });
}

}  // namespace app
