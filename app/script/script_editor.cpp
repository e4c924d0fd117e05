/*
 * Runs the script editor: a frameless tool window in which script text is typed, put together with
 * insert buttons, opened, saved and handed over to run. run() parses the text first and passes
 * only an error-free script to onRunScript; updateProgress and finishRun then show how it goes on
 * and ends. The flag running_ ties the parts together: while it is set the text is read-only, and
 * inserting, opening and closing are refused. Buttons that depend on the main window's settings
 * fetch them at the click. Closing only hides the window, so text and status outlast it.
 */
#include "app/script/script_editor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/controls/panel_controls.h"
#include "app/script/neon_cube.h"
#include "app/script/script_files.h"
#include "app/script/script_help_panel.h"
#include "script/script_parser.h"

namespace app {

namespace {

constexpr QSize kWindowSize{804, 709};
constexpr int kCornerRadius = 15;
constexpr int kTopBarHeight = 45, kRightPanelWidth = 220, kBottomBarHeight = 90;
constexpr QRgb kIdleStatus = 0xFFAAAAAA, kErrorStatus = 0xFFFF6666, kSuccessStatus = 0xFF66FF66;
// The open dialog appends a translated entry for all files; the save dialog offers just these two.
const char* const kScriptFilter = "Pictaverne Script (*.pvs);;Text files (*.txt)";

// The role selectors match properties set by the build functions. The readOnly one matches the
// memo's own property, which is why setRunning has to polish the memo again.
const char* const kEditorStyle =
    " QLabel { color: #D5D5D5; background: transparent; font-size: 13px; }"
    " QLabel[role=\"title\"] { color: white; font-size: 16px; font-weight: 600; }"
    " QLabel[role=\"group\"] { color: #8A94A6; font-size: 11px; font-weight: 600; letter-spacing: 1px; }"
    " QPlainTextEdit { color: #AAFFAA; background: #0B1220; border: 1px solid #374151; border-radius: 10px;"
    " padding: 6px; selection-background-color: #61B9D2; selection-color: #0B1220; }"
    " QPlainTextEdit:focus { border-color: #61B9D2; }"
    " QWidget#ScriptMemoArea { background: #0B1220; border-radius: 10px; }"
    " QPlainTextEdit#ScriptMemo { background: transparent; }"
    " QPlainTextEdit[readOnly=\"true\"] { color: #7FBF7F; }"
    " QPushButton { color: #D5D5D5; background: #1F2937; border: 1px solid #374151; border-radius: 10px;"
    " font-size: 13px; padding: 6px 14px; min-height: 20px; }"
    " QPushButton:hover { color: white; border-color: #61B9D2; }"
    " QPushButton:disabled { color: #6B7280; border-color: #273142; }"
    " QPushButton[role=\"primary\"] { background: #61B9D2; color: #0B1220; border: none; font-weight: 600; }"
    " QPushButton[role=\"primary\"]:hover { background: #7CCBE1; }"
    " QPushButton[role=\"danger\"] { background: #B91C1C; color: white; border: none; font-weight: 600; }"
    " QPushButton[role=\"danger\"]:hover { background: #DC2626; }"
    " QPushButton[role=\"insert\"] { text-align: left; padding: 4px 10px; min-height: 18px; border-radius: 8px;"
    " background: #314158; border: none; }"
    " QPushButton[role=\"insert\"]:hover { background: #3B4D66; color: white; }"
    " QComboBox { color: #D5D5D5; background: #1F2937; border: 1px solid #61B9D2; border-radius: 6px;"
    " padding: 3px 8px; font-size: 13px; }"
    " QComboBox QAbstractItemView { color: #D5D5D5; background: #1F2937; selection-background-color: #61B9D2;"
    " selection-color: #0B1220; outline: none; }"
    " QProgressBar { background: #1F2937; border: none; border-radius: 3px; max-height: 6px; }"
    " QProgressBar::chunk { background: #61B9D2; border-radius: 3px; }"
    " QScrollArea { background: transparent; border: none; }"
    " QScrollArea > QWidget > QWidget { background: transparent; }"
    " QScrollBar:vertical { width: 6px; background: transparent; }"
    " QScrollBar::handle:vertical { background: #4B5563; border-radius: 3px; }"
    " QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }";

// A translated text with its "%d" and "%s" places filled in order; a translation is no format string
// to trust, so nothing else in it is read.
QString filledIn(const char* english, const QStringList& values) {
  // Values go in strictly from left to right, whatever letter the place has, so a translation must
  // keep the order of the English text.
  QString text = translated(english);
  int from = 0;
  for (const QString& v : values) {
    int at = text.indexOf('%', from);
    while (at >= 0 && at + 1 < text.size() && text[at + 1] != 'd' && text[at + 1] != 's')
      at = text.indexOf('%', at + 1);
    // A translation with fewer places than values simply drops the values left over.
    if (at < 0 || at + 1 >= text.size()) break;
    text.replace(at, 2, v);
    // The search resumes behind the value just put in, so a step label that itself contains %d is
    // not filled again. In "Step %d/%d: %s" the value 3 lands at position 5 and the search goes on
    // from 6.
    from = int(at + v.size());
  }
  return text;
}

// The families are tried in order. The style hint and the fixed pitch steer Qt to some other
// monospaced font when none of them is installed.
QFont memoFont() {
  QFont f;
  f.setFamilies({"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Noto Mono"});
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setPixelSize(14);
  return f;
}

// Uses Qt's own file name encoding, the counterpart of the decodeName calls that hand the script
// folder to the dialogs.
std::filesystem::path toPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

}  // namespace

// Without a system frame the window has no title bar, so buildTopBar supplies the drag area and
// the close icon.
ScriptEditor::ScriptEditor(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("ScriptEditor");
  retranslateTitle();
  // Fixed before the mask and the card are made, as both take their geometry from rect() once and
  // do not follow a later change of size.
  setFixedSize(kWindowSize);
  // The rounded card is the window's shape: a translucent window would show black corners and margins
  // wherever the desktop does not composite windows.
  if (QGuiApplication::platformName() != "offscreen") {  // which has no window shapes
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // A region holds whole pixels, so the curve is flattened to a polygon first. paintEvent draws
    // the visible border with the same corner radius.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
  }
  setStyleSheet(kEditorStyle);
  statusColor_ = QColor::fromRgba(kIdleStatus);
  buildUi();
  std::string example;
  // The break is put in front of a line once there is text before it, so the joined script does
  // not end with an empty line of its own.
  for (const std::string& line : exampleScript()) example += (example.empty() ? "" : "\n") + line;
  setText(QString::fromStdString(example));
}

void ScriptEditor::retranslateTitle() { setWindowTitle(translated("Script Editor")); }

// Captions and hints are written in English: the main window translates the whole window once it is
// made (and back, on a language switch).
void ScriptEditor::buildUi() {
  card_ = new QWidget(this);
  card_->setObjectName("ScriptEditorCard");
  card_->setGeometry(rect());
  auto* col = new QVBoxLayout(card_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(buildTopBar());

  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(16, 4, 12, 0);
  middle->setSpacing(12);
  // The decorative cube turns inside the memo's area, behind the text, taking no input.
  memoArea_ = new QWidget(card_);
  memoArea_->setObjectName("ScriptMemoArea");
  auto* memoLayout = new QVBoxLayout(memoArea_);
  memoLayout->setContentsMargins(0, 0, 0, 0);
  memo_ = new QPlainTextEdit(memoArea_);
  memo_->setObjectName("ScriptMemo");
  memo_->setFont(memoFont());
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setTabChangesFocus(false);
  // Mouse presses on the text arrive at the viewport, not at the memo, so the filter that hides
  // the help panel has to sit there.
  memo_->viewport()->installEventFilter(this);
  memoLayout->addWidget(memo_);
  // A marked faulty line is marked until the text changes.
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
    // Typing, inserting a line and loading a file all count as changes. Setting the selections
    // does not alter the document, so this cannot trigger itself.
    if (!memo_->extraSelections().isEmpty()) memo_->setExtraSelections({});
  });
  // Behind the text, as a backdrop: the memo is see-through and the area under it carries its fill.
  memoArea_->setAttribute(Qt::WA_StyledBackground);
  cube_ = new NeonCube(memoArea_);
  // The cube is made after the memo and would otherwise lie on top of it. It is in no layout, so
  // it keeps its own size.
  cube_->lower();
  middle->addWidget(memoArea_, 1);
  middle->addWidget(buildRightPanel());
  col->addLayout(middle, 1);
  col->addWidget(buildBottomBar());
}

QWidget* ScriptEditor::buildTopBar() {
  // Kept in topBar_ because eventFilter recognises the bar's events by this pointer.
  auto* bar = topBar_ = new QWidget(card_);
  bar->setObjectName("ScriptEditorTopBar");
  bar->setFixedHeight(kTopBarHeight);
  bar->installEventFilter(this);  // dragging it moves the window
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(18, 6, 14, 0);
  row->setSpacing(10);
  auto* title = new QLabel("Script Editor", bar);
  title->setProperty("role", "title");
  // Presses on the caption fall through to the bar, so the window can be dragged by its title too.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title, 1);
  auto* help = new TintedIconButton(bar, "scriptHelp", "help", 20, palette::kCaption, palette::kAccent);
  help->setToolTip("Show Script Help");
  help->onClick = [this] { runGuarded("ScriptEditor::buildTopBar/toggleHelp", [&] { toggleHelp(); }); };
  row->addWidget(help);
  closeIcon_ = new TintedIconButton(bar, "scriptEditorCloseIcon", "close", 18, palette::kCaption, 0xFFFFFFFF);
  closeIcon_->setToolTip("Close");
  closeIcon_->onClick = [this] { runGuarded("ScriptEditor::buildTopBar/closeEditor", [&] { closeEditor(); }); };
  row->addWidget(closeIcon_);
  return bar;
}

QWidget* ScriptEditor::buildRightPanel() {
  auto* panel = new QWidget(card_);
  panel->setFixedWidth(kRightPanelWidth);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  col->addWidget(new QLabel("Insert command", panel));
  auto* scroll = new QScrollArea(panel);
  scroll->setObjectName("insertButtons");
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(0, 0, 10, 0);
  list->setSpacing(4);

  auto group = [&](const char* caption) {
    auto* label = new QLabel(caption, content);
    label->setProperty("role", "group");
    // The English caption is kept beside the shown text: showEvent translates from it anew with
    // each showing, and so does not translate a translation.
    label->setProperty("english", caption);
    if (!groupLabels_.empty()) list->addSpacing(8);
    list->addWidget(label);
    groupLabels_.push_back(label);
  };
  auto button = [&](const char* caption, const char* hint, std::function<void()> action) {
    auto* b = new QPushButton(caption, content);
    // Named after the English caption, for example insert:Blend, so the name does not depend on
    // the language shown.
    b->setObjectName(QString("insert:") + caption);
    b->setProperty("role", "insert");
    b->setToolTip(hint);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);  // the caret stays where the next line goes
    connect(b, &QPushButton::clicked, this, [action] { runGuarded("ScriptEditor::buildRightPanel/insert", action); });
    list->addWidget(b);
    return b;
  };
  // The text is captured by value, as the action runs at a click long after this function and its
  // arguments are gone.
  auto line = [this](std::string text) { return [this, text] { insertLine(text); }; };

  group("EFFECT");
  button("Effect (current)", "EFFECT <id> <P1> <P2> <P3> <P4> <P5>", [this] {
    // Fetched at the click, not when the button is made, so the inserted lines carry the values of
    // that moment.
    refreshSettings();
    insertLines(effectButtonLines(settings_));
  });
  blendButton_ = button("Blend", "BLEND <slot> <opacity> [<mode>]", [this] { chooseBlendMode(); });
  blendMode_ = new QComboBox(content);
  blendMode_->setObjectName("blendModeList");
  blendMode_->addItems({"normal", "multiply", "darken", "lighten"});
  // Row 3, lighten, stays in the model but out of the opened list. The rows before it keep their
  // indices, on which itemText(index) below relies.
  if (auto* view = qobject_cast<QListView*>(blendMode_->view())) view->setRowHidden(3, true);
  blendMode_->hide();
  // activated also fires for the entry that is already current. chooseBlendMode presets entry 0,
  // so with a signal for changes only, choosing normal would insert nothing.
  connect(blendMode_, &QComboBox::activated, this, [this](int index) {
    runGuarded("ScriptEditor::buildRightPanel/blendMode", [&] {
      blendMode_->hide();
      insertLine(buildBlendLine("myslot", 50, blendMode_->itemText(index).toStdString()));
    });
  });
  list->addWidget(blendMode_);

  group("SLOTS");
  button("Save", "SAVE <slot>", line("SAVE myslot"));
  button("Load", "LOAD <slot>", line("LOAD myslot"));
  button("Swap", "SWAP", line("SWAP"));

  group("CANVAS");
  button("Reset", "RESET", line("RESET"));
  button("Clear", "CLEAR", line("CLEAR"));
  button("Do not clear", "NOCLEAR", line("NOCLEAR"));
  button("Resize", "RESIZE <width> <height>", line("RESIZE 1920 1080"));

  group("FINALIZE");
  button("Texture", "TEXTURE [#N] [<strength> <scale>]", [this] {
    refreshSettings();
    insertLine(textureButtonLine(settings_, script::userDecimalSeparator()));
  });
  button("Frame", "FRAME [#N] [<margin> [<color>]]", [this] {
    refreshSettings();
    insertLine(frameButtonLine(settings_));
  });
  button("Frame (brushstrokes)", "FRAME brushstrokes <width> [<color>] [brush=<N>]", [this] {
    refreshSettings();
    insertLine(brushFrameButtonLine(settings_));
  });
  button("Text", "TEXT <x> <y> '<string>' [options]", line(buildTextLine("50%", "50%", "Pictaverne")));
  button("Font", "FONT <name> <size> [<style>] [<color>]",
         [this] { insertLine(buildFontLine("Arial", 48, "bold", "#FFFFFFFF", script::userDecimalSeparator())); });
  // Kept but not offered, as in the window's design: contours are switched in the main window.
  button("Contour on", "CONTOUR ON <#RRGGBB | #AARRGGBB>", [this] {
    refreshSettings();
    insertLine(contourOnLine(settings_.contourColor));
  })->hide();
  button("Contour off", "CONTOUR OFF", line("CONTOUR OFF"))->hide();
  // Takes up spare height, so the buttons stay together at the top when the panel is taller than
  // the list.
  list->addStretch(1);
  // Handed over only now: a scroll area expects its widget to have its layout already. It also
  // takes ownership of the widget.
  scroll->setWidget(content);
  col->addWidget(scroll, 1);
  return panel;
}

QWidget* ScriptEditor::buildBottomBar() {
  auto* bar = new QWidget(card_);
  bar->setFixedHeight(kBottomBarHeight);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 18);
  row->setSpacing(10);
  auto makeButton = [&](const char* caption, const char* name, const char* role) {
    auto* b = new QPushButton(caption, bar);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    // A click leaves the focus in the text, while the Tab key still reaches the button.
    b->setFocusPolicy(Qt::TabFocus);
    if (role) b->setProperty("role", role);
    return b;
  };
  openButton_ = makeButton("Open...", "ScriptOpen", nullptr);
  saveButton_ = makeButton("Save as...", "ScriptSave", nullptr);
  connect(openButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ScriptEditor::buildBottomBar/openScript", [&] { openScript(); }); });
  connect(saveButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ScriptEditor::buildBottomBar/saveScript", [&] { saveScript(); }); });
  row->addWidget(openButton_);
  row->addWidget(saveButton_);

  auto* middle = new QVBoxLayout();
  middle->setSpacing(4);
  middle->addStretch(1);
  progress_ = new QProgressBar(bar);
  progress_->setObjectName("ScriptProgress");
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  auto* fade = new QGraphicsOpacityEffect(progress_);
  fade->setOpacity(0.7);
  // The effect fades the bar as a whole, groove and filled part alike, and belongs to the bar from
  // here on.
  progress_->setGraphicsEffect(fade);
  progress_->hide();
  status_ = new QLabel(bar);
  status_->setObjectName("ScriptStatus");
  status_->setAlignment(Qt::AlignCenter);
  status_->setMinimumWidth(120);
  middle->addWidget(progress_);
  middle->addWidget(status_);
  middle->addStretch(1);
  row->addLayout(middle, 1);

  closeButton_ = makeButton("Close", "ScriptClose", nullptr);
  connect(closeButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ScriptEditor::buildBottomBar/closeEditor", [&] { closeEditor(); }); });
  row->addWidget(closeButton_);
  runButton_ = makeButton("Run", "ScriptRun", "primary");
  cancelButton_ = makeButton("Cancel", "ScriptCancel", "danger");
  // Run and Cancel take turns in the same place. The shared minimum width keeps the rest of the
  // row from shifting as long as both captions fit into it.
  for (QPushButton* b : {runButton_, cancelButton_}) b->setMinimumWidth(96);
  connect(runButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ScriptEditor::buildBottomBar/run", [&] { run(); }); });
  connect(cancelButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ScriptEditor::buildBottomBar/cancel", [&] { cancel(); }); });
  cancelButton_->hide();
  row->addWidget(runButton_);
  row->addWidget(cancelButton_);
  setStatus("", QColor::fromRgba(kIdleStatus));
  return bar;
}

// ---------------------------------------------------------------- text and status

QString ScriptEditor::text() const { return memo_->toPlainText(); }

// Replaces the whole document, which also empties its undo history, and leaves the caret at the
// end instead of the start.
void ScriptEditor::setText(const QString& text) {
  memo_->setPlainText(text);
  memo_->moveCursor(QTextCursor::End);
}

QString ScriptEditor::status() const { return status_->text(); }

void ScriptEditor::markFaultyLines(const std::vector<int>& lines) {
  QList<QTextEdit::ExtraSelection> marks;
  int first = -1;
  for (const int line : lines) {
    const QTextBlock block = memo_->document()->findBlockByNumber(line - 1);
    if (line < 1 || !block.isValid()) continue;
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(QColor(0x7F, 0x1D, 0x1D));
    // The cursor selects no characters, so without this property the mark would not be seen; with
    // it the whole row is coloured.
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = QTextCursor(block);
    marks.push_back(mark);
    // The caret goes to the first valid entry in list order, which is the topmost line only if the
    // list is sorted.
    if (first < 0) first = line;
  }
  memo_->setExtraSelections(marks);
  if (first > 0) {
    memo_->setTextCursor(QTextCursor(memo_->document()->findBlockByNumber(first - 1)));
    memo_->ensureCursorVisible();
  }
}

void ScriptEditor::setStatus(const QString& text, QColor color) {
  statusColor_ = color;
  status_->setText(text);
  // HexRgb leaves out the alpha part, so kErrorStatus becomes "color: #ff6666;".
  status_->setStyleSheet(QString("color: %1;").arg(color.name(QColor::HexRgb)));
}

void ScriptEditor::message(const QString& text) {
  // A showMessage callback takes the place of the message box, it does not add to it.
  if (showMessage) {
    showMessage(text);
    return;
  }
  showPlainMessage(this, text);
}

void ScriptEditor::resetToDefaultScript() {
  if (running_) return;
  // Forgotten so that the next save does not propose the file of the script being replaced.
  currentFile_.clear();
  setStatus("", QColor::fromRgba(kIdleStatus));
  std::string text;
  for (const std::string& line : resetScript()) text += (text.empty() ? "" : "\n") + line;
  setText(QString::fromStdString(text));
}

// ---------------------------------------------------------------- inserting

void ScriptEditor::refreshSettings() {
  // Without the callback the settings stay as they last were.
  if (currentSettings) settings_ = currentSettings();
}

void ScriptEditor::insertLines(const std::vector<std::string>& lines) {
  // Each call leaves the caret behind the line it wrote, and the next call works out its place
  // from that caret. Every line is an undo step of its own.
  for (const std::string& line : lines) insertLine(line);
}

void ScriptEditor::insertLine(const std::string& line) {
  // The text handed to a run stays as it was sent.
  if (running_) return;
  QTextDocument* doc = memo_->document();
  const int count = doc->blockCount();
  // The block number the new line is to get. In a text of 5 lines, 2 puts it between blocks 1 and
  // 2, while 5 or more appends it.
  const int at = insertIndex(count, memo_->textCursor().blockNumber());
  QTextCursor c(doc);
  // Groups the line break and the text, so one undo removes both.
  c.beginEditBlock();
  const QString text = QString::fromStdString(line);
  if (at >= count) {
    // An empty last line (a text ending with a line break) takes the line itself.
    c.movePosition(QTextCursor::End);
    if (!c.block().text().isEmpty()) c.insertText("\n");
    c.insertText(text);
  } else {
    // The line goes behind the block before it, so this branch needs at to be 1 or more.
    const QTextBlock before = doc->findBlockByNumber(at - 1);
    // A block's length includes its closing separator, so this is the end of its text. A block at
    // position 10 holding SWAP has length 5, which gives 14, just behind the P.
    c.setPosition(before.position() + before.length() - 1);
    c.insertText("\n" + text);
  }
  c.endEditBlock();
  memo_->setTextCursor(c);
  memo_->ensureCursorVisible();
  // The blend list may have had the focus; typing is to go on in the text.
  memo_->setFocus(Qt::OtherFocusReason);
}

void ScriptEditor::chooseBlendMode() {
  // The list opens under the button; choosing an entry inserts the line.
  blendMode_->setCurrentIndex(0);
  // Shown before its popup opens, because the popup takes its place from the box. The box is
  // hidden again when an entry is chosen or the window is hidden.
  blendMode_->show();
  blendMode_->showPopup();
}

// ---------------------------------------------------------------- running

void ScriptEditor::setRunning(bool on) {
  // Changes the flag together with everything that depends on it, so that controls and state
  // cannot disagree. Both the start and the end of a run go through here.
  running_ = on;
  runButton_->setVisible(!on);
  runButton_->setEnabled(!on);
  cancelButton_->setVisible(on);
  for (QPushButton* b : {openButton_, saveButton_, closeButton_}) b->setEnabled(!on);
  memo_->setReadOnly(on);
  // The read-only look comes from the style sheet's property selector.
  memo_->style()->unpolish(memo_);
  // Qt does not match the selectors again by itself when a property of an already polished widget
  // changes; unpolishing and polishing force it.
  memo_->style()->polish(memo_);
  // Reset at the start and at the end, so a new run does not begin with the bar of the last one.
  progress_->setValue(0);
  progress_->setVisible(on);
  // A run that ends while the window is hidden does not start the cube; showEvent does so with the
  // next showing.
  if (on) stopCubeAnimation();
  else if (isVisible()) startCubeAnimation();
}

void ScriptEditor::run() {
  if (running_) return;
  const QString script = text();
  // Only a text without a single character counts as empty here; blank lines go on to the parser.
  if (script.isEmpty()) {
    setStatus(translated("Script is empty"), QColor::fromRgba(kIdleStatus));
    return;
  }
  hideHelp();
  // Taken once, so the text that was parsed is exactly the text handed to onRunScript.
  const std::string utf8 = script.toStdString();
  const script::ParseResult parsed = script::parseScriptText(utf8);
  markFaultyLines(parsed.errorLines);
  if (!parsed.ok()) {
    setStatus(translated("Parse errors found"), QColor::fromRgba(kErrorStatus));
    message(QString::fromStdString(parseErrorBoxText(parsed.errors)));
    return;
  }
  // Set before the request, so that a callback which reports progress, or even the end, before it
  // returns finds the editor in its running state. If finishRun was called that early, running_ is
  // false again and the check below leaves its result alone.
  setRunning(true);
  setStatus(translated("Running..."), QColor::fromRgba(kIdleStatus));
  std::string failure;
  bool started = false;
  try {
    // A missing callback counts as a refusal, just like an answer of false.
    started = onRunScript && onRunScript(utf8);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unknown error";
  }
  // A request that was refused without a word, or that failed on the way, must not leave the editor
  // locked in its running state (Run hidden, Close refused).
  if (running_ && !started)
    finishRun(failure.empty() ? translated("The script could not be started").toStdString() : failure);
}

void ScriptEditor::cancel() {
  // Only passes the wish on. The editor stays in its running state until finishRun is called, so
  // the owner of the run must report its end.
  if (running_ && onCancel) onCancel();
}

void ScriptEditor::updateProgress(int step, int total, const std::string& label) {
  // Step 3 of 8 is 37.5 percent and shows as 38. A total of 0 leaves the bar as it is instead of
  // dividing by it, and a step beyond the total stays at 100.
  if (total > 0) progress_->setValue(std::clamp(int(std::lround(step * 100.0 / total)), 0, 100));
  setStatus(filledIn("Step %d/%d: %s", {QString::number(step), QString::number(total), QString::fromStdString(label)}),
            QColor::fromRgba(kIdleStatus));
}

void ScriptEditor::finishRun(const std::string& error) {
  // Unlocks the editor whatever the outcome. An empty error means success, and a cancel is
  // recognised by its exact text, so callers must pass kCancelledByUser unchanged or it shows in
  // red as an error.
  setRunning(false);
  if (error.empty()) setStatus(translated("Script completed successfully"), QColor::fromRgba(kSuccessStatus));
  // The user's own cancel is no failure.
  else if (error == script::kCancelledByUser) setStatus(translated("Script cancelled"), QColor::fromRgba(kIdleStatus));
  else setStatus(translated("Error: ") + QString::fromStdString(error), QColor::fromRgba(kErrorStatus));
}

// ---------------------------------------------------------------- files

void ScriptEditor::openScript() {
  if (running_) return;
  QString file;
  // The callback replaces the dialog; an empty name from either means the user cancelled.
  if (chooseOpenFile) {
    file = chooseOpenFile();
  } else {
    file = QFileDialog::getOpenFileName(this, translated("Open Script"), QFile::decodeName(scriptFolder().c_str()),
                                        QString(kScriptFilter) + ";;" + translated("All files") + " (*)");
  }
  if (file.isEmpty()) return;
  std::string error;
  const std::optional<std::string> content = readScriptFile(toPath(file), &error);
  // The file is read completely before the memo is touched, so a failed read leaves the text, the
  // status and currentFile_ as they were.
  if (!content) {
    message(QString::fromStdString(error));
    return;
  }
  setText(QString::fromStdString(*content));
  currentFile_ = file;
  setStatus(translated("Opened: ") + QFileInfo(file).fileName(), QColor::fromRgba(kIdleStatus));
}

void ScriptEditor::saveScript() {
  // Ctrl+S saves during a run too: the text is read-only then, so the file is what runs.
  const std::filesystem::path folder = scriptFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a folder that cannot be made only changes where the dialog starts
  QString file;
  if (chooseSaveFile) {
    file = chooseSaveFile(currentFile_);
  } else {
    QFileDialog dialog(this, translated("Save Script"), QFile::decodeName(folder.c_str()), kScriptFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Adds the extension only to a name without one: test becomes test.pvs, test.txt stays. This
    // is why a dialog object is used here, not the one-call form as in openScript.
    dialog.setDefaultSuffix("pvs");
    if (!currentFile_.isEmpty()) dialog.selectFile(currentFile_);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) file = dialog.selectedFiles().front();
  }
  if (file.isEmpty()) return;
  std::string error;
  if (!writeScriptFile(toPath(file), text().toStdString(), &error)) {
    message(QString::fromStdString(error));
    return;
  }
  // Remembered only after the write succeeded, so a failed save keeps proposing the earlier file.
  currentFile_ = file;
  setStatus(translated("Saved: ") + QFileInfo(file).fileName(), QColor::fromRgba(kIdleStatus));
}

// ---------------------------------------------------------------- window

void ScriptEditor::showEditor() {
  // For this window of 804 by 709 pixels rect().center() is (401, 354), so an owner centred at
  // (960, 540) puts the top left corner at (559, 186).
  if (!placed_) {
    // Centred on the main window the first time; afterwards where the user left it.
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    placed_ = true;
  }
  show();
  // An editor that is already open may lie behind other windows, and show() alone would not bring
  // it forward.
  raise();
  activateWindow();
}

bool ScriptEditor::closeEditor() {
  // The answer tells the caller whether the window was hidden; during a run it stays open.
  if (running_) return false;
  hide();
  return true;
}

void ScriptEditor::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  runGuarded("ScriptEditor::showEvent", [&] {
    // Done with each showing, so the group captions follow a language switch made while the editor
    // was closed.
    for (QLabel* label : groupLabels_) {
      const std::string english = label->property("english").toString().toStdString();
      label->setText(translated(english));
    }
    refreshSettings();
    // After the show has completed: the cube needs its final place.
    QTimer::singleShot(0, this, [this] {
      runGuarded("ScriptEditor::showEvent/startCubeAnimation", [&] {
        // Asked again when the timer fires, because the window may have been hidden or a run
        // started in the meantime.
        if (isVisible() && !running_) startCubeAnimation();
      });
    });
  });
}

void ScriptEditor::hideEvent(QHideEvent* e) {
  // A drag cut short by hiding may never see its button release, so it is ended here.
  dragging_ = false;
  runGuarded("ScriptEditor::hideEvent", [&] {
    stopCubeAnimation();
    // A blend list opened but left without a choice would otherwise still be there at the next
    // showing.
    blendMode_->hide();
  });
  QWidget::hideEvent(e);
}

void ScriptEditor::closeEvent(QCloseEvent* e) {
  // Only hidden, so the text and the status are there next time; never while a run is going on.
  if (running_) e->ignore();
  else QWidget::closeEvent(e);
}

void ScriptEditor::keyPressEvent(QKeyEvent* e) {
  runGuarded("ScriptEditor::keyPressEvent", [&] {
    if (e->key() == Qt::Key_Escape) {
      // During a run Esc stops it, as in the main window; otherwise it closes the editor.
      if (running_) cancel();
      else closeEditor();
    } else if (e->key() == Qt::Key_F5 && e->modifiers() == Qt::NoModifier) {
      // No check for a running script is needed here, as run() makes it itself.
      run();
    } else if (e->matches(QKeySequence::Save)) {
      saveScript();
    } else {
      // Returns before the accept() below, which would otherwise swallow keys that the editor has
      // no use for.
      QWidget::keyPressEvent(e);
      return;
    }
    e->accept();
  });
}

bool ScriptEditor::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on the top bar before the memo is made, so an event can come in
  // without a memo. False is returned so that the click still places the caret.
  if (memo_ && watched == memo_->viewport() && event->type() == QEvent::MouseButtonPress) {
    runGuarded("ScriptEditor::eventFilter", [&] { hideHelp(); });
    return false;
  }
  const QEvent::Type type = event->type();
  if (watched == topBar_ &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
      dragging_ = true;
      // Screen coordinates are used because positions within the bar shift along with the window
      // being moved.
      dragFrom_ = mouse->globalPosition();
    } else if (type == QEvent::MouseMove && dragging_) {
      const QPointF d = mouse->globalPosition() - dragFrom_;
      // Each move is measured from the last one, not from the press: a pointer going from 100 to
      // 104 to 109 moves the window by 4 and then by 5.
      dragFrom_ = mouse->globalPosition();
      move(pos() + d.toPoint());
    } else if (type == QEvent::MouseButtonRelease) {
      // The release of any button ends the drag, not only that of the left one.
      dragging_ = false;
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ScriptEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Half a pixel inwards puts the one-pixel outline on pixel centres, so its straight sides come
  // out sharp and within the window.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  p.fillPath(path, QColor::fromRgba(palette::kDarkFill));
  p.setPen(QColor(0x37, 0x41, 0x51));
  p.drawPath(path);
}

// ---------------------------------------------------------------- the cube and the help panel

void ScriptEditor::startCubeAnimation() {
  // NeonCube::start() itself refuses on a machine found too slow, so callers need not ask.
  if (cube_) cube_->start();
}

void ScriptEditor::stopCubeAnimation() {
  if (cube_) cube_->stop();
}

void ScriptEditor::toggleHelp() {
  if (!help_) {
    // Made on first use: the reference is read and laid out then.
    help_ = new ScriptHelpPanel(this);
    // Placed by hand, as the panel is a child of the window outside the card's layout.
    help_->move(185, 30);  // over the memo's right part and the insert buttons
    help_->hide();
  }
  if (help_->isVisible()) {
    help_->hide();
    return;
  }
  help_->show();
  // The panel overlaps the card, its sibling, and has to lie above it.
  help_->raise();
}

void ScriptEditor::hideHelp() {
  // Until the help is first asked for there is no panel, and nothing to hide.
  if (help_) help_->hide();
}

}  // namespace app
