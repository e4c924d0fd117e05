/*
 * Runs the selected effect, or a loaded script, over a list of picture files and writes each
 * successful result under a name made from its input's. Choosing files opens the first one and
 * shows a start panel, so that the effect can be tuned on a real picture before the batch begins.
 * From then on every file takes the same path: processFile asks for the read, fileRead starts the
 * run, and onTimer notices its end and calls fileFinished, which writes the result and moves on or
 * ends the batch. The waiting_ field says which of these steps is pending, and index_ points at
 * the file in work. The batch holds a claim on the session's run from startBatch to finishBatch,
 * and passes it along with its own reads and runs.
 */
#include "app/script/batch_processing.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/document/save_rules.h"
#include "app/language/translation.h"
#include "app/script/batch_rules.h"
#include "app/script/script_files.h"
#include "app/script/script_hosting.h"
#include "engine/effect_engine.h"
#include "rtl/paths.h"
#include "script/script_parser.h"

namespace app {

namespace {

// How often a running batch looks whether its current step is over. A file that fails at once also
// waits for the next tick, so ten such files in a row take about two seconds.
constexpr int kTickMs = 200;

// Goes through Qt's own encoding for file names, so that the path names the same file Qt would
// open.
std::filesystem::path toPath(const QString& fileName) {
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

std::string fileNameOf(const QString& path) { return QFileInfo(path).fileName().toStdString(); }

// The value goes in after translating, so a translation may put "%s" wherever its grammar needs
// it.
QString formatted(const char* english, const QString& value) { return translated(english).replace("%s", value); }

// The role is matched by the attribute selectors in kPanelStyle. A role without a rule there, such
// as "secondary", gets the plain button look.
QPushButton* makeButton(QWidget* parent, const char* english, const char* role, int w, int h) {
  auto* b = new QPushButton(translated(english), parent);
  b->setFixedSize(w, h);
  b->setCursor(Qt::PointingHandCursor);
  b->setProperty("role", role);
  return b;
}

// Both the start panel and the box on the overlay carry the object name batchPanel, so this one
// sheet dresses the two of them.
const char* const kPanelStyle =
    "QWidget#batchPanel { background: #314158; border-radius: 15px; }"
    " QLabel { color: white; background: transparent; }"
    " QPushButton { color: #D5D5D5; background: #1F2937; border: 1px solid #374151; border-radius: 10px;"
    " font-size: 13px; }"
    " QPushButton:hover { color: white; border-color: #61B9D2; }"
    " QPushButton[role=\"primary\"] { background: #61B9D2; color: #0B1220; border: none; font-weight: 600; }"
    " QPushButton[role=\"primary\"]:hover { background: #7CCBE1; }"
    " QPushButton[role=\"ghost\"] { background: transparent; }";

}  // namespace

BatchProcessing::BatchProcessing(DocumentHost& host, DocumentCommands& commands, ScriptHosting& scripts,
                                 QWidget* window)
    : QObject(window), host_(host), commands_(commands), scripts_(scripts), window_(window) {
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this,
          [this] { runGuarded("BatchProcessing::BatchProcessing/onTimer", [&] { onTimer(); }); });
  // Resizes of the window arrive through eventFilter, which keeps the panels centred.
  if (window_) window_->installEventFilter(this);
}

// A batch cut off by destruction never reaches finishBatch, so its claim is given back here;
// otherwise the session would still hold it.
BatchProcessing::~BatchProcessing() {
  if (running_) host_.session().run.release(batchClaim_);
}

// False while the first file is still being read, because the panel is shown only after that.
bool BatchProcessing::prepared() const { return startPanel_ && startPanel_->isVisible(); }

// Lets the user pick the files and opens the first; nothing is processed or written until
// startBatch. Cancelling the file dialog leaves an earlier choice as it was.
void BatchProcessing::start() {
  if (running_) return;
  if (host_.session().run.busy()) {
    host_.showMessage(translated("Please wait for the current effect to finish."));
    return;
  }
  const QStringList chosen = chooseFiles ? chooseFiles()
                                         : QFileDialog::getOpenFileNames(
                                               window_, translated("Select images for batch processing"), QString(),
                                               translated("Image files") +
                                                   " (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff);;" +
                                                   translated("All files") + " (*)");
  if (chosen.isEmpty()) return;
  files_ = chosen;
  // The first file is read on a worker; the start panel comes once it shows (or said why it cannot).
  const QPointer<BatchProcessing> self(this);
  // The answer can come after this object is gone, hence the guarded pointer. Its success flag is
  // ignored: the panel comes up either way, since the other files may still be good.
  const bool reading = commands_.loadLargeImage(files_.front(), [self](bool) {
    if (self) runGuarded("BatchProcessing::start/showStartPanel", [&] { self->showStartPanel(); });
  });
  // No read was started, so the panel is shown directly.
  if (!reading) showStartPanel();
}

void BatchProcessing::showStartPanel() {
  // cancelPrepared may have emptied the list while the first file was being read; then there is
  // nothing left to start.
  if (files_.isEmpty()) return;
  buildControls();
  startLabel_->setText(
      translated("To start batch processing, choose the desired effect and parameters and when "
                 "ready press the 'Start batch' button"));
  placeControls();
  startPanel_->show();
  startPanel_->raise();
}

// Forgetting the files also keeps a read still under way from bringing the panel back, since
// showStartPanel does nothing with an empty list.
void BatchProcessing::cancelPrepared() {
  if (startPanel_) startPanel_->hide();
  files_.clear();
}

// Parses the script once, before the batch, and keeps the commands for every file. Leaving the
// dialog without a choice keeps the script loaded earlier.
void BatchProcessing::loadScript() {
  const std::filesystem::path folder = rtl::documentsDir() / "Pictaverne";
  const QString chosen = chooseScript ? chooseScript()
                                      : QFileDialog::getOpenFileName(
                                            window_, translated("Select script for batch processing"),
                                            QFile::decodeName(folder.string().c_str()),
                                            "Pictaverne Script (*.pvs);;" + translated("All files") + " (*)");
  if (chosen.isEmpty()) return;
  std::string error;
  // As the editor reads scripts: a file saved in Windows-1252 keeps its accented letters.
  const std::optional<std::string> text = readScriptFile(toPath(chosen), &error);
  script::ParseResult parsed;
  // A file that cannot be read puts its error where parse errors go, so one message below serves
  // both cases.
  if (text) parsed = script::parseScriptText(*text, script::userDecimalSeparator(), host_.effectTable());
  else parsed.errors.push_back(error);
  if (!parsed.ok()) {
    host_.showMessage(translated("Script has errors:") + "\r\n" + QString::fromStdString(parsed.errors.front()));
    // A faulty script also drops the one loaded before it, rather than letting the batch run
    // something other than the last choice.
    scriptMode_ = false;
    script_.clear();
    return;
  }
  scriptMode_ = true;
  script_ = std::move(parsed.commands);
  if (startLabel_) startLabel_->setText(formatted("Batch will run script: %s", QFileInfo(chosen).fileName()));
}

void BatchProcessing::startBatch() {
  if (files_.isEmpty()) {
    if (startPanel_) startPanel_->hide();
    return;
  }
  // A script, a stroke or an enhancement started while the user tuned the effect: the first file would
  // be opened under it. The start panel waits.
  if (host_.session().run.documentWriting()) {
    host_.showMessage(translated("Please wait for the current effect to finish."));
    return;
  }
  if (startPanel_) startPanel_->hide();
  // Writing the opened picture unchanged under a new name would pass for a result.
  const engine::EffectDescriptor* effect = host_.selectedEffect();
  // Needed only without a script, as a script brings its own commands.
  if (!scriptMode() && !(effect && effect->routine)) {
    host_.showMessage(translated("Choose an effect before starting the batch."));
    startPanel_->show();
    return;
  }
  index_ = 0;
  done_ = 0;
  problems_.clear();
  cancelRequested_ = stopRequested_ = closeWhenStopped_ = false;
  running_ = true;
  // cancelBatch disabled the button if the last batch was cancelled, and the controls are built
  // once and reused.
  if (stopButton_) stopButton_->setEnabled(true);
  // Claimed before the first read, because processFile and fileRead hand this claim on with each
  // step they start.
  batchClaim_ = host_.session().run.claim(kBatchClaim);
  if (onRunning) onRunning(true);
  buildControls();
  updateLabel();
  placeControls();
  overlay_->show();
  overlay_->raise();
  processFile();
  timer_.start();
}

// The gentle stop: the file in work is finished and written, and fileFinished then ends the batch
// instead of moving on. A second call does nothing.
void BatchProcessing::cancelBatch() {
  if (!running_ || cancelRequested_) return;
  cancelRequested_ = true;
  // Said at once: the picture in work may take a while yet.
  progressLabel_->setText(translated("Cancelling: the batch stops after this image..."));
  // The keys stay on the overlay, not on a control under it.
  overlayPanel_->setFocus(Qt::OtherFocusReason);
  // Disabled after the focus has moved, since Qt passes the focus of a disabled widget on to
  // another one.
  stopButton_->setEnabled(false);
}

// The hard stop: the run itself is told to cancel, and the file in work is not written. The batch
// does not end here but at the timer tick that finds the step over.
void BatchProcessing::stopNow() {
  if (!running_) return;
  cancelRequested_ = stopRequested_ = true;
  host_.session().run.cancel = true;
}

void BatchProcessing::stopForClose() {
  if (!running_) return;
  // Set before stopping, so that finishBatch closes the window in place of showing the summary.
  closeWhenStopped_ = true;
  stopNow();
}

// Starts the file at index_ and returns without waiting for it. On failure it only notes the
// problem and leaves waiting_ at Nothing, which the next tick takes as a file finished without
// success.
void BatchProcessing::processFile() {
  const QString& file = files_[index_];
  waiting_ = Waiting::Nothing;
  std::vector<std::filesystem::path> inputs;
  for (const QString& f : files_) inputs.push_back(toPath(f));
  if (const std::string problem = batchOutputProblem(toPath(file), inputs); !problem.empty()) {
    problems_.push_back(fileNameOf(file) + ": " + problem);
    return;
  }
  // Read on a worker, as opening is; the run starts once the file is in.
  const QPointer<BatchProcessing> self(this);
  // waiting_ becomes Open only after this call returns, and fileRead ignores an answer that finds
  // any other state. The callback therefore has to come later, not from inside the call.
  const bool reading = commands_.openBatchFile(
      file,
      [self](bool installed, const QString& failure) {
        if (self) runGuarded("BatchProcessing::processFile/fileRead", [&] { self->fileRead(installed, failure); });
      },
      batchClaim_);
  if (reading) waiting_ = Waiting::Open;
  else problems_.push_back(fileNameOf(file));
}

void BatchProcessing::fileRead(bool opened, const QString& failure) {
  // An answer that comes after the batch ended, or for a step no longer awaited, must not start a
  // run.
  if (!running_ || waiting_ != Waiting::Open) return;
  waiting_ = Waiting::Nothing;
  const QString& file = files_[index_];
  if (!opened) {
    // Skipped: the picture shown is still the previous file's, which must not be processed again. A
    // read stopped by Esc is no problem of the file's.
    if (!failure.isEmpty()) problems_.push_back(failure.toStdString());
    else if (!stopRequested_) problems_.push_back(fileNameOf(file));
    return;
  }
  engine::Session& session = host_.session();
  // Kept for onTimer, which takes an effect as done only if the result is no longer this picture.
  openedPicture_ = session.document.result;
  if (scriptMode()) {
    // Cleared before the script starts, so that an end reported early is not wiped out. The
    // callback only records the outcome; onTimer acts on it.
    scriptOver_ = scriptInstalled_ = false;
    scriptError_.clear();
    if (scripts_.runForBatch(
            script_,
            [this](bool installed, const std::string& error) {
              scriptInstalled_ = installed;
              scriptError_ = error;
              scriptOver_ = true;
            },
            batchClaim_))
      waiting_ = Waiting::Script;
    else problems_.push_back(translate("Could not process: ") + fileNameOf(file));
    return;
  }
  const engine::EffectDescriptor* effect = host_.selectedEffect();
  const std::array<int, 5> values = effect ? host_.params()(*effect).value : std::array<int, 5>{};
  // A run number of 0 means that nothing was started, and the same value stands for no effect
  // being selected. Both are reported as a file that could not be processed.
  effectRun_ = effect ? engine::EffectEngine::instance().start(session, *effect, values, batchClaim_) : 0;
  if (effectRun_ != 0) waiting_ = Waiting::Effect;
  else problems_.push_back(translate("Could not process: ") + fileNameOf(file));
}

// Returns while the current step is still going, so the timer asks again; otherwise it judges the
// outcome and passes it to fileFinished.
void BatchProcessing::onTimer() {
  if (!running_) {
    timer_.stop();
    return;
  }
  engine::Session& session = host_.session();
  bool succeeded = false;
  switch (waiting_) {
    case Waiting::Effect:
      if (session.run.holds(effectRun_)) return;
      // A run that failed put the opened picture back; a cancelled one must not be written as done.
      succeeded = session.document.result && session.document.result != openedPicture_ && !session.run.cancel.load();
      if (!succeeded && !stopRequested_)
        problems_.push_back(translate("Could not process: ") + fileNameOf(files_[index_]));
      break;
    case Waiting::Script:
      if (!scriptOver_) return;
      succeeded = scriptInstalled_;
      // The script's own reason names the line that failed.
      if (!succeeded && !stopRequested_)
        problems_.push_back(translate("Could not process: ") + fileNameOf(files_[index_]) +
                            (scriptError_.empty() ? std::string() : ": " + scriptError_));
      // A script's result is put into the document's history here, before it is written to disk.
      if (succeeded) session.document.history.save(session.document.result, session.document.source);
      break;
    case Waiting::Open: return;  // the file is being read
    case Waiting::Nothing: break;
  }
  // After a hard stop nothing is written, even if the run managed to finish first.
  fileFinished(succeeded && !stopRequested_);
}

// Writes the result if there is one, then starts the next file or ends the batch. A file that
// cannot be saved is listed as a problem and the batch goes on.
void BatchProcessing::fileFinished(bool succeeded) {
  // Stopped while the file is written and the next one is set going, so that no tick meets a
  // half-changed state.
  timer_.stop();
  const QString& file = files_[index_];
  if (succeeded) {
    std::string error;
    const gfx::ImageRef& result = host_.session().document.result;
    if (encodeAndWrite(*result, batchOutputFileName(toPath(file)), &error)) ++done_;
    else
      problems_.push_back(formatted("Error saving image \"%s\": ", QFileInfo(file).fileName()).toStdString() +
                          translate(error));
  }
  waiting_ = Waiting::Nothing;
  // On a cancel the index is not advanced: finishBatch relies on it still pointing at the file in
  // work.
  if (cancelRequested_ || ++index_ >= files_.size()) {
    finishBatch();
    return;
  }
  updateLabel();
  processFile();
  // A file that failed at once is picked up by the timer rather than by a direct call, so a long
  // row of bad files does not nest processFile and fileFinished ever deeper.
  timer_.start();
}

void BatchProcessing::finishBatch() {
  timer_.stop();
  running_ = false;
  // Released before onRunning(false), so that whoever listens finds the session no longer claimed
  // by the batch.
  host_.session().run.release(batchClaim_);
  if (overlay_) overlay_->hide();
  if (onRunning) onRunning(false);
  // Counted before the list is cleared, for the summary below.
  const int total = int(files_.size());
  // A cancel on the last file, once that file is done, leaves nothing out: the batch finished. Esc
  // stops the file in work, which is then left out wherever it stands.
  const bool leftOut = cancelRequested_ && (stopRequested_ || index_ + 1 < files_.size());
  files_.clear();
  if (closeWhenStopped_) {
    closeWhenStopped_ = false;
    // Closing waits for the event loop, so the window is not closed from inside the batch's own
    // timer call. Should the window go first, Qt drops the pending call.
    QTimer::singleShot(0, window_, [window = window_] { window->close(); });
    return;
  }
  host_.showMessage(QString::fromStdString(batchCompleteMessage(done_, total, problems_, leftOut)));
}

void BatchProcessing::updateLabel() {
  // The placeholders are filled from left to right, so a translation has to name the current image
  // before the total. For the first of three files the numbers are 1 and 3.
  QString text = translated("Processing image %d of %d...");
  text.replace(text.indexOf("%d"), 2, QString::number(index_ + 1));
  text.replace(text.indexOf("%d"), 2, QString::number(files_.size()));
  progressLabel_->setText(text);
}

void BatchProcessing::buildControls() {
  // Both panels are built together, so the start panel stands for the whole set. They are children
  // of the window, which deletes them.
  if (startPanel_) return;
  startPanel_ = new QWidget(window_);
  startPanel_->setObjectName("batchPanel");
  startPanel_->setAttribute(Qt::WA_StyledBackground);
  startPanel_->setStyleSheet(kPanelStyle);
  startPanel_->setFixedSize(600, 240);
  startLabel_ = new QLabel(startPanel_);
  startLabel_->setGeometry(20, 15, 560, 55);
  startLabel_->setWordWrap(true);
  startLabel_->setStyleSheet("font-size: 14px;");
  QPushButton* cancel = makeButton(startPanel_, "Cancel batch", "ghost", 200, 33);
  cancel->move(90, 80);
  cancel->setObjectName("batchCancelPrepared");
  QPushButton* go = makeButton(startPanel_, "Start batch", "primary", 200, 33);
  go->move(310, 80);
  go->setObjectName("batchStart");
  auto* line = new QWidget(startPanel_);
  line->setGeometry(40, 135, 520, 1);
  line->setStyleSheet("background: rgba(255, 255, 255, 64);");
  auto* hint = new QLabel(translated("Advanced: run a script instead of the current effect"), startPanel_);
  hint->setGeometry(20, 148, 560, 18);
  hint->setStyleSheet("color: #9CA3AF; font-size: 11px;");
  QPushButton* script = makeButton(startPanel_, "Load script...", "secondary", 160, 28);
  script->move(220, 173);
  script->setObjectName("batchLoadScript");
  connect(cancel, &QPushButton::clicked, this,
          [this] { runGuarded("BatchProcessing::buildControls/cancelPrepared", [&] { cancelPrepared(); }); });
  connect(go, &QPushButton::clicked, this,
          [this] { runGuarded("BatchProcessing::buildControls/startBatch", [&] { startBatch(); }); });
  connect(script, &QPushButton::clicked, this,
          [this] { runGuarded("BatchProcessing::buildControls/loadScript", [&] { loadScript(); }); });
  startPanel_->hide();

  // The overlay dims the window and takes every click but its own button's.
  overlay_ = new QWidget(window_);
  overlay_->setObjectName("batchOverlay");
  overlay_->setAttribute(Qt::WA_StyledBackground);
  overlay_->setStyleSheet("QWidget#batchOverlay { background: rgba(0, 0, 0, 128); }");
  overlayPanel_ = new QWidget(overlay_);
  overlayPanel_->setObjectName("batchPanel");
  overlayPanel_->setAttribute(Qt::WA_StyledBackground);
  overlayPanel_->setStyleSheet(kPanelStyle);
  overlayPanel_->setFixedSize(500, 130);
  // A plain widget takes no focus by default; this one can, as cancelBatch moves the focus to it.
  overlayPanel_->setFocusPolicy(Qt::ClickFocus);
  progressLabel_ = new QLabel(overlayPanel_);
  // One line sits where the progress line always sat; a longer translation wraps onto a second.
  progressLabel_->setGeometry(10, 12, 480, 56);
  progressLabel_->setStyleSheet("font-size: 16px;");
  progressLabel_->setAlignment(Qt::AlignCenter);
  progressLabel_->setWordWrap(true);
  QPushButton* stop = makeButton(overlayPanel_, "Cancel batch", "ghost", 200, 33);
  stop->move(150, 75);
  stop->setObjectName("batchCancel");
  stopButton_ = stop;
  connect(stop, &QPushButton::clicked, this,
          [this] { runGuarded("BatchProcessing::buildControls/cancelBatch", [&] { cancelBatch(); }); });
  overlay_->hide();
}

// Centres both panels, shown or not, and stretches the overlay over the window. In a window of
// 1000 x 800 the start panel of 600 x 240 lands at 200, 280.
void BatchProcessing::placeControls() {
  if (!window_ || !startPanel_) return;
  const QRect area = window_->rect();
  startPanel_->move((area.width() - startPanel_->width()) / 2, (area.height() - startPanel_->height()) / 2);
  overlay_->setGeometry(area);
  overlayPanel_->move((area.width() - overlayPanel_->width()) / 2, (area.height() - overlayPanel_->height()) / 2);
}

bool BatchProcessing::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed: the event still goes on to the window.
  if (watched == window_ && event->type() == QEvent::Resize)
    runGuarded("BatchProcessing::eventFilter", [&] { placeControls(); });
  return QObject::eventFilter(watched, event);
}

}  // namespace app
