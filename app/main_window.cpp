#include "app/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <optional>

#include "app/chrome/main_menu.h"
#include "app/chrome/splash_art.h"
#include "app/chrome/splash_window.h"
#include "app/chrome/title_bar.h"
#include "app/chrome/title_progress.h"
#include "app/chrome/window_chrome.h"
#include "app/chrome/window_rules.h"
#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/gallery/gallery_panel.h"
#include "app/language/translate_component.h"
#include "app/language/translation.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/common/tool_panel.h"
#include "app/panels/image_tools.h"
#include "app/panels/manual_brush/manual_brush_hosting.h"
#include "app/panels/text/text_tool.h"
#include "app/panels/tool_list.h"
#include "app/panels/tool_panel_hosting.h"
#include "app/print/print_window.h"
#include "app/script/batch_processing.h"
#include "app/script/script_editor.h"
#include "app/script/script_hosting.h"
#include "app/update/update_notice.h"
#include "app/view/crop_tool.h"
#include "app/view/drop_zone.h"
#include "app/view/workspace_view.h"
#include "effects/photo/embedded_luts.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"
#include "rtl/message.h"
#include "rtl/numbers.h"
#include "rtl/random.h"
#include "rtl/threads.h"
#include "rtl/tick.h"

namespace app {

namespace {

const QColor kPanelFill(0x11, 0x18, 0x27);
const QColor kBackground(0x31, 0x41, 0x58);

QWidget* panel(QWidget* parent, const QColor& fill) {
  auto* w = new QWidget(parent);
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, fill);
  w->setPalette(pal);
  return w;
}

}  // namespace

MainWindow::MainWindow(SplashWindow* splash) : QWidget(nullptr), splash_(splash) {
  // Messages made below the window (a script's faults, a colour table's) come in the user's language.
  rtl::setMessagePatterns([](std::string_view pattern) { return translate(pattern); });
  buildUi();
}

MainWindow::~MainWindow() {
  // Give a running effect time to stop, carrying out the calls it hands to the main thread meanwhile.
  session_.run.cancel = true;
  const uint32_t start = rtl::tickCount();
  while (session_.run.busy() && rtl::ticksSince(start) < 5000) {
    rtl::pumpMainThreadCalls();
    QThread::msleep(10);
  }
  startupTimer_.stop();
  cleanUpTimer_.stop();
  chrome_->stop();
  engine::EffectEngine::instance().abortAll();
  session_.run.cancel = true;
  // Previews, frames and enhancements run on threads of their own: made stale, they stop at their next
  // check, and none is left working on this window's pictures while the program ends.
  session_.run.previewGeneration.fetch_add(1);
  // An update check waiting on the network gives up too; its answer is dropped.
  updates_->cancel();
  rtl::waitForThreads(std::chrono::milliseconds(3000), true);
  session_.run.destroying = true;
  // A run still going on only holds its own pictures and flags; what it would hand back is dropped
  // with this window's call binding.
}

void MainWindow::buildUi() {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
  setWindowTitle("  Pictaverne 4.30");
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);

  // Size and place: 98 % of the screen, centred in its work area.
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect screen = s->geometry(), work = s->availableGeometry();
    const WindowGeometry p = startupWindowGeometry(screen.width(), screen.height(), work.x(), work.y(), work.width(),
                                                   work.height());
    setGeometry(p.left, p.top, p.width, p.height);
  }

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  title_ = new TitleBar(this);
  root->addWidget(title_);
  connect(title_, &TitleBar::minimizeClicked, this,
          [this] { runGuarded("MainWindow::buildUi/minimize", [&] { showMinimized(); }); });
  connect(title_, &TitleBar::maximizeClicked, this,
          [this] { runGuarded("MainWindow::buildUi/maximize", [&] { toggleMaximized(); }); });
  connect(title_, &TitleBar::closeClicked, this,
          [this] { runGuarded("MainWindow::buildUi/close", [&] { quitNow(); }); });
  // Right-clicking the close button starts afresh instead (refused while a run writes the document).
  connect(title_, &TitleBar::closeRightClicked, this,
          [this] { runGuarded("MainWindow::buildUi/fullReset", [&] { fullReset(); }); });
  chrome_ = new WindowChrome(*this, *title_);
  chrome_->onMaximizedChanged = [this](bool on) { title_->showMaximized(on); };

  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  root->addLayout(body, 1);

  commands_ = std::make_unique<DocumentCommands>(*this);
  scripts_ = std::make_unique<ScriptHosting>(session_);
  // A script's result, or the pictures it put back: shown like a step through the history.
  scripts_->onDocumentChanged = [this] {
    runGuarded("MainWindow::buildUi/scriptChangedDocument", [&] {
      historyStepped();
      preview_->documentReplaced();
      // A script may have chosen another colour table.
      parameters_->showLutName();
    });
  };

  // Left: the effect lists and the built-in picture.
  QWidget* left = panel(this, kPanelFill);
  left->setFixedWidth(250);
  auto* leftCol = new QVBoxLayout(left);
  leftCol->setContentsMargins(0, 8, 0, 10);
  // The lists scroll when the window is too short for the open group: every row stays whole and
  // reachable, and an opened group is scrolled into view.
  auto* listScroll = new QScrollArea(left);
  listScroll->setObjectName("effectListScroll");
  listScroll->setFrameShape(QFrame::NoFrame);
  listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listScroll->setWidgetResizable(true);
  listScroll->setStyleSheet(
      "QScrollArea { background: transparent; } QScrollBar:vertical { width: 6px; background: transparent; }"
      " QScrollBar::handle:vertical { background: #374151; border-radius: 3px; }"
      " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }");
  effectLists_ = new EffectListPanel(*this, listScroll);
  listScroll->setWidget(effectLists_);
  leftCol->addWidget(listScroll, 1);
  connect(
      effectLists_, &EffectListPanel::groupOpened, listScroll,
      [this, listScroll](int index) {
        runGuarded("MainWindow::buildUi/groupOpened", [&] {
          // After the lists have taken their new heights.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
          QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
          listScroll->ensureWidgetVisible(effectLists_->header(index), 0, 0);
        });
      },
      Qt::QueuedConnection);
  tools_ = new ToolList(left);
  leftCol->addWidget(tools_);
  leftCol->addSpacing(8);
  auto* manualBrush = new QToolButton(left);
  manualBrush->setObjectName("ManualBrushButton");
  manualBrush->setText(translate("Manual brush").c_str());
  manualBrush->setIcon(QIcon(":/icons/brush.svg"));
  leftCol->addWidget(manualBrush, 0, Qt::AlignHCenter);
  leftCol->addSpacing(6);
  auto* defaultImage = new QToolButton(left);
  defaultImage->setText(translate("Default Image").c_str());
  defaultImage->setIcon(QIcon(":/icons/image.svg"));
  for (QToolButton* b : {manualBrush, defaultImage}) {
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        "QToolButton { color: #D5D5D5; background: #1F2937; border: none; border-radius: 10px; padding: 8px 14px;"
        " font-size: 13px; } QToolButton:hover { color: white; background: #273449; }");
  }
  leftCol->addWidget(defaultImage, 0, Qt::AlignHCenter);
  connect(manualBrush, &QToolButton::clicked, this, [this] {
    runGuarded("MainWindow::buildUi/manualBrush", [&] {
      // The panel covers the workspace down to its bottom edge: the gallery strip makes way first.
      if (!manualBrush_->isOpen() && session_.document.result && gallery_->isOpen()) gallery_->toggle();
      manualBrush_->toggle();
    });
  });
  connect(defaultImage, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/defaultImage", [&] { commands_->openDefaultImage(); }); });
  body->addWidget(left);
  // A new display scale: the left column's rows take their new sizes.
  chrome_->onScaleChanged = [left, leftCol] {
    leftCol->invalidate();
    left->updateGeometry();
  };

  // Centre: the zoom bar over the workspace, on the panels' colour, so that the workspace's rounded
  // corners show the same dark frame as its sides.
  QWidget* centre = panel(this, kPanelFill);
  auto* centreCol = new QVBoxLayout(centre);
  centreCol->setContentsMargins(0, 0, 0, 0);
  centreCol->setSpacing(0);
  QWidget* mainBar = panel(centre, kPanelFill);
  mainBar->setFixedHeight(40);
  auto* barRow = new QHBoxLayout(mainBar);
  barRow->setContentsMargins(10, 4, 10, 4);
  QToolButton* undo = makeIconButton(mainBar, ":/icons/undo.svg", translate("Undo").c_str());
  QToolButton* redo = makeIconButton(mainBar, ":/icons/redo.svg", translate("Redo").c_str());
  barRow->addWidget(undo);
  barRow->addWidget(redo);
  connect(undo, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/undo", [&] { commands_->undo(); }); });
  connect(redo, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/redo", [&] { commands_->redo(); }); });
  barRow->addSpacing(12);
  QToolButton* cropButton = makeIconButton(mainBar, ":/icons/crop.svg", translate("Crop").c_str());
  splitButton_ = makeIconButton(mainBar, ":/icons/split.svg", translate("Split view on").c_str());
  splitButton_->setCheckable(true);
  splitButton_->setObjectName("SplitViewButton");
  barRow->addWidget(cropButton);
  barRow->addWidget(splitButton_);
  connect(cropButton, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/crop", [&] { crop_->toggleCropMode(); }); });
  connect(splitButton_, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/splitView", [&] { toggleSplitView(); }); });
  barRow->addStretch(1);
  zoomLabel_ = new QLabel("100%", mainBar);
  zoomLabel_->setStyleSheet("color: #D5D5D5; font-size: 13px;");
  zoomLabel_->setFixedWidth(60);
  zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  barRow->addWidget(zoomLabel_);
  QToolButton* zoomOut = makeIconButton(mainBar, ":/icons/zoom_out.svg", translate("Zoom out").c_str());
  QToolButton* zoom100 = makeIconButton(mainBar, ":/icons/fit.svg", translate("100% zoom").c_str());
  zoom100->setObjectName("FullSizeButton");
  QToolButton* zoomIn = makeIconButton(mainBar, ":/icons/zoom_in.svg", translate("Zoom in").c_str());
  for (QToolButton* b : {zoomOut, zoom100, zoomIn}) barRow->addWidget(b);
  barRow->addSpacing(12);
  QToolButton* help = makeIconButton(mainBar, ":/icons/help.svg", translate("Online help").c_str());
  help->setObjectName("HelpButton");
  QToolButton* coffee = makeIconButton(mainBar, ":/icons/coffee.svg", translate("A cup of coffee?").c_str());
  coffee->setObjectName("DonationButton");
  // The one button whose icon turns red under the mouse: it ends the program.
  quitButton_ = makeIconButton(mainBar, ":/icons/close.svg", translate("Close Pictaverne").c_str(), 32,
                               QColor(0xFF, 0, 0));
  quitButton_->setObjectName("QuitButton");
  for (QToolButton* b : {help, coffee, quitButton_}) barRow->addWidget(b);
  connect(help, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/help", [&] { runShortcut(keys::Command::Help); }); });
  connect(coffee, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/donation", [&] { runShortcut(keys::Command::Donation); }); });
  connect(quitButton_, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/quit", [&] { quitNow(); }); });
  // Right-click: a full reset, as on the title bar's close button.
  quitButton_->installEventFilter(this);
  centreCol->addWidget(mainBar);
  workspace_ = new WorkspaceView(session_, centre);
  centreCol->addWidget(workspace_, 1);
  dropZone_ = new DropZone(*commands_, session_, workspace_);
  // The gallery lies over the workspace's bottom edge and grows with every saved state.
  gallery_ = new GalleryPanel(*this, *workspace_, workspace_);
  gallery_->installEventFilter(this);
  workspace_->installEventFilter(this);
  crop_ = new CropTool(*this, *workspace_);
  manualBrush_ = new ManualBrushHosting(*this, *workspace_);
  manualBrush_->setParent(this);
  // The strip would cover the frame's lower edge: hidden while cropping.
  crop_->onActiveChanged = [this](bool on) { gallery_->setVisible(!on); };
  // The toggle shows the split's state however it changed (the key, cropping, opening a picture).
  connect(workspace_, &WorkspaceView::splitViewChanged, this, [this](bool on) {
    runGuarded("MainWindow::buildUi/splitViewChanged", [&] {
      splitButton_->setChecked(on);
      splitButton_->setToolTip(QString::fromStdString(translate(on ? "Split view off" : "Split view on")));
    });
  });
  session_.document.history.onImageSaved = [this](gfx::ImageRef display, gfx::ImageRef source, bool isSourceChange) {
    commands_->stateSaved(display, source);
    runGuarded("MainWindow::buildUi/historyImageSaved",
               [&] { gallery_->historyImageSaved(display, source, isSourceChange); });
  };
  body->addWidget(centre, 1);
  connect(workspace_, &WorkspaceView::zoomChanged, this, [this](const QString& text) {
    runGuarded("MainWindow::buildUi/zoomChanged", [&] { zoomLabel_->setText(text); });
  });
  // Holding a zoom button repeats it.
  connect(zoomIn, &QToolButton::pressed, this,
          [this] { runGuarded("MainWindow::buildUi/zoomInPressed", [&] { workspace_->startZoomRepeat(true); }); });
  connect(zoomOut, &QToolButton::pressed, this,
          [this] { runGuarded("MainWindow::buildUi/zoomOutPressed", [&] { workspace_->startZoomRepeat(false); }); });
  for (QToolButton* b : {zoomIn, zoomOut})
    connect(b, &QToolButton::released, this,
            [this] { runGuarded("MainWindow::buildUi/zoomReleased", [&] { workspace_->stopZoomRepeat(); }); });
  // Left click: 100 %; right click: the whole picture in view. Both act on the press.
  zoom100->installEventFilter(this);
  zoom100_ = zoom100;

  // Right: the preview box and the parameters, scrolling when the window is short.
  auto* right = new QScrollArea(this);
  right->setFixedWidth(280);
  right->setFrameShape(QFrame::NoFrame);
  right->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  right->setWidgetResizable(true);
  right->setStyleSheet(
      "QScrollArea { background: #111827; } QScrollBar:vertical { width: 6px; background: #111827; }"
      " QScrollBar::handle:vertical { background: #374151; border-radius: 3px; }");
  parameters_ = new ParameterPanel(*this, right);
  right->setWidget(parameters_);
  preview_ = parameters_->previewBox();
  body->addWidget(right);
  // The colour-table effect starts with the first built-in table while none is chosen; connected first, so the
  // preview that selecting the effect starts already uses it.
  connect(effectLists_, &EffectListPanel::effectSelected, this, [this](const engine::EffectDescriptor* effect) {
    runGuarded("MainWindow::buildUi/effectSelected", [&] {
      engine::LutChoice& lut = session_.options.lut;
      if (effect && effect->options.colorTable && lut.filePath.empty() && lut.data.empty())
        effects::initEmbeddedLuts(lut);
    });
  });
  connect(effectLists_, &EffectListPanel::effectSelected, parameters_, &ParameterPanel::loadSelectedEffect);

  // Document commands in the title bar.
  connect(title_->addCommand(":/icons/open.svg", translate("Open image").c_str()), &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/open", [&] { commands_->openImage(); }); });
  connect(title_->addCommand(":/icons/save.svg", translate("Save image").c_str()), &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/save", [&] { commands_->saveImage(); }); });
  connect(title_->addCommand(":/icons/copy.svg", translate("Copy to clipboard").c_str()), &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/copy", [&] { commands_->copyToClipboard(); }); });
  connect(title_->addCommand(":/icons/paste.svg", translate("Paste from clipboard").c_str()), &QToolButton::clicked,
          this, [this] { runGuarded("MainWindow::buildUi/paste", [&] { commands_->pasteFromClipboard(); }); });

  batch_ = new BatchProcessing(*this, *commands_, *scripts_, this);
  panels_ = new PanelHost(this);
  toolPanels_ = new ToolPanelHosting(*this, *panels_);
  toolPanels_->setParent(this);
  tools_->onTool = [this](ToolList::Tool tool) { runGuarded("MainWindow::buildUi/tool", [&] { runTool(tool); }); };
  imageTools_ = std::make_unique<ImageTools>(*this, *panels_);
  // Both float over the window, above the panel host, and leave the workspace in view.
  textTool_ = new TextTool(*this, *workspace_, this);
  print_ = new PrintWindow(*this, this);
  // Ctrl+V in the text size, print margin and print dpi boxes pastes a picture when the clipboard
  // holds one, as it would anywhere else in the window.
  for (NumberBox* box : {textTool_->sizeBox(), print_->marginBox(), print_->imageDpiBox()}) {
    box->pastePicture = [this] {
      const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
      if (!clip || !clip->hasImage()) return false;
      commands_->pasteFromClipboard();
      return true;
    };
  }
  // The new-version panel lies over the workspace, centred when shown.
  newVersionPanel_ = new NewVersionPanel(workspace_);
  updates_ = new UpdateChecker(newVersionPanel_, title_->note(), this);
  buildMainMenu();
  // The logo at the bar's left end opens the about box.
  logo_ = title_->addLeading(logoBadge(22, devicePixelRatioF()), "Pictaverne 4.30");
  logo_->setObjectName("logo");
  connect(logo_, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildUi/about", [&] { showAbout(); }); });
  // A double-click while placing text must not open the viewer over the text window.
  workspace_->setFullScreenAllowed([this] { return textTool_->isHidden(); });
  // A gallery picture dropped on the workspace is blended over the result in the combine panel.
  gallery_->onBlend = [this](const gfx::ImageRef& picture) {
    runGuarded("MainWindow::buildUi/blend", [&] { toolPanels_->showCombinePanel(picture); });
  };
  imageTools_->onEnhancing = [this](bool running) {
    if (running) setCursor(Qt::WaitCursor);
    else unsetCursor();
    tools_->row(ToolList::Tool::AutoEnhance)->setEnabled(!running);
  };
  connect(parameters_, &ParameterPanel::lutButtonClicked, this,
          [this] { runGuarded("MainWindow::buildUi/lutButton", [&] { toolPanels_->showLutPanel(); }); });
  // The editor's cube rests while a batch runs.
  batch_->onRunning = [this](bool running) {
    if (!scriptEditor_) return;
    if (running) scriptEditor_->stopCubeAnimation();
    else if (scriptEditor_->isVisible()) scriptEditor_->startCubeAnimation();
  };
  // The open dialog is not hidden behind the editor; the editor comes back with the opened picture.
  commands_->stepAsideForDialog = [this] {
    return scriptEditor_ && scriptEditor_->isVisible() && scriptEditor_->closeEditor();
  };
  commands_->comeBackAfterDialog = [this] { showScriptEditor(); };
  toolPanels_->putAwayManualBrush = [this] {
    if (!manualBrush_->isOpen()) return false;
    manualBrush_->close();
    return true;
  };
  toolPanels_->reopenManualBrush = [this] { manualBrush_->open(); };
  toolPanels_->onLutChanged = [this] { parameters_->showLutName(); };
  // The script editor floats above the window: it makes way for the colour-table panel the same way.
  toolPanels_->putAwayScriptEditor = [this] {
    if (!scriptEditor_ || !scriptEditor_->isVisible()) return false;
    scriptEditor_->hide();
    return true;
  };
  toolPanels_->reopenScriptEditor = [this] {
    if (scriptEditor_) scriptEditor_->showEditor();
  };
  panels_->onClosed = [this] { runGuarded("MainWindow::buildUi/panelClosed", [&] { toolPanels_->panelClosed(); }); };

  startupTimer_.setSingleShot(true);
  startupTimer_.setInterval(10);
  connect(&startupTimer_, &QTimer::timeout, this,
          [this] { runGuarded("MainWindow::buildUi/startupTick", [&] { onStartupTick(); }); });
  // Housekeeping: a progress display left over from a run that never reported its end.
  cleanUpTimer_.setInterval(2000);
  connect(&cleanUpTimer_, &QTimer::timeout, this, [this] {
    runGuarded("MainWindow::buildUi/cleanUp", [&] {
      if (!session_.run.busy() && title_->pill()->value() >= 0) title_->pill()->hideBar();
      parameters_->cleanUpTimerTick();
    });
  });
  cleanUpTimer_.start();

  selectedEffect_ = &effects::kWatercolorEffect;
  if (splash_) applyInterFontToAllForms();
}

void MainWindow::showAbout() {
  if (!splash_) return;
  splash_->setMainWindow(this);
  splash_->showAsAbout();
}

void MainWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Restoring from minimised shows the window again: the start-up work runs once only.
  if (shownOnce_) return;
  shownOnce_ = true;
  runGuarded("MainWindow::showEvent", [&] {
    startupTimer_.start();
    commands_->openFromCommandLine(QApplication::arguments());
    if (splash_) splash_->hide();
  });
}

void MainWindow::onStartupTick() {
  startupTimer_.stop();
  const bool textureInstalled = installDefaultTexture();
  parameters_->syncOptionSwitches();
  params_.loadDefaults();
  session_.options.brushCount = 40;
  effectLists_->selectEffect(selectedEffect_);
  toggleMaximized();
  detectSystemLanguage();
  // One start in ten asks the web site; the answer arrives later, without holding up the window.
  if (rtl::globalRandom().random(100) >= 90) updates_->check();
  if (!textureInstalled) showMessage(translated("Not enough memory"));
}

void MainWindow::checkForUpdate() { updates_->check(true); }

void MainWindow::toggleMaximized() { chrome_->toggleMaximized(); }

void MainWindow::quitNow() {
  if (!discardApproved_ && !mayDiscardWork(kQuitQuestion)) return;
  discardApproved_ = true;
  // No close check: the window's destruction gives a running effect its time to stop.
  if (quitApplication) quitApplication();
  else QCoreApplication::quit();
  // Still here (the quit was held back): a later close asks again, unless it only waits for a run or a
  // batch to stop.
  if (!session_.run.closeRequested && !batch_->running()) discardApproved_ = false;
}

bool MainWindow::mayDiscardWork(const char* question) {
  if (!commands_->workUnsaved()) return true;
  // The program's own message box; Enter and Esc both keep the work. While a run writes the document
  // its result is not there yet to be saved.
  QMessageBox box(QMessageBox::NoIcon, "Pictaverne", translated(question), QMessageBox::NoButton, this);
  QPushButton* save = session_.run.documentWriting() ? nullptr
                                                     : box.addButton(translated("Save"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(translated("Discard"), QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(translated("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  if (box.clickedButton() == discard) return true;
  return save && box.clickedButton() == save && commands_->saveImage();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Asked once: the second close, after the run or batch that held the window has ended, goes through.
  bool approved = false;
  runGuarded("MainWindow::closeEvent", [&] { approved = discardApproved_ || mayDiscardWork(kQuitQuestion); });
  if (!approved) {
    e->ignore();
    return;
  }
  discardApproved_ = true;
  session_.run.cancel = true;
  if (batch_->running()) {
    // The batch ends with the file in work unwritten, then closes the window again.
    batch_->stopForClose();
    e->ignore();
    return;
  }
  if (session_.run.busy()) {
    // The run's last step closes the window again.
    session_.run.closeRequested = true;
    e->ignore();
    return;
  }
  e->accept();
}

bool MainWindow::overWorkspace(const QPoint& windowPos) const {
  return workspace_ && workspace_->geometry().contains(workspace_->parentWidget()->mapFrom(this, windowPos));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  runGuarded("MainWindow::dragEnterEvent", [&] {
    // Nothing is dropped behind an open panel.
    if (panels_->isOpen()) return e->ignore();
    if (gallery_->draggedIndex(e->mimeData()) >= 0) {
      e->acceptProposedAction();
      return;
    }
    if (e->mimeData()->hasUrls() && DocumentCommands::canAcceptDrop(e->mimeData()->urls())) e->acceptProposedAction();
  });
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e) {
  // Pictures are taken on the workspace only, not on the side panels.
  runGuarded("MainWindow::dragMoveEvent", [&] {
    const bool thumbnail = gallery_->draggedIndex(e->mimeData()) >= 0;
    if (!panels_->isOpen() && overWorkspace(e->position().toPoint()) &&
        (thumbnail || DocumentCommands::canAcceptDrop(e->mimeData()->urls())))
      e->acceptProposedAction();
    else e->ignore();
  });
}

void MainWindow::dropEvent(QDropEvent* e) {
  runGuarded("MainWindow::dropEvent", [&] {
    if (panels_->isOpen() || !overWorkspace(e->position().toPoint())) return;
    // A thumbnail's index comes with its own drag, so a file drop is never taken for one.
    if (const int index = gallery_->draggedIndex(e->mimeData()); index >= 0) {
      gallery_->dropThumbnail(index);
      e->acceptProposedAction();
      return;
    }
    if (e->mimeData()->hasUrls() && commands_->handleDrop(e->mimeData()->urls())) e->acceptProposedAction();
  });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == workspace_ && event->type() == QEvent::Resize) {
    runGuarded("MainWindow::eventFilter/workspaceResized", [&] {
      gallery_->placeInParent();
      crop_->setGeometry(workspace_->rect());
      workspace_->updateDivider();
    });
    return false;
  }
  if (watched == gallery_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    // Pictures are placed clear of the strip, closed or open; it is hidden while cropping.
    runGuarded("MainWindow::eventFilter/galleryPlaced",
               [&] { workspace_->setBottomInset(gallery_->isHidden() ? 0 : gallery_->height()); });
    return false;
  }
  if (watched == quitButton_ && event->type() == QEvent::MouseButtonRelease) {
    const auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::RightButton || !quitButton_->rect().contains(e->position().toPoint())) return false;
    runGuarded("MainWindow::eventFilter/fullReset", [&] { fullReset(); });
    return true;
  }
  if (watched == zoom100_ && event->type() == QEvent::MouseButtonPress) {
    runGuarded("MainWindow::eventFilter/zoom100", [&] {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) workspace_->calculateBestFitAndCenter();
      else workspace_->fullSizeAndCenter();
      workspace_->redraw();
    });
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent*) {
  // The window is opaque, so its fill is drawn solid; the drag highlight lies over it (and over the
  // edge strips, where it shows past the panels).
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  if (chrome_->highlighted()) p.fillRect(rect(), chrome_->backgroundColor());
}

void MainWindow::showMessage(const QString& text) { showPlainMessage(this, text); }

void MainWindow::runGuarded(const char* where, const std::function<void()>& body) noexcept {
  std::optional<QString> shown;
  app::runGuarded(where, [&] {
    try {
      body();
    } catch (const std::exception& e) {
      shown = QString::fromUtf8(e.what());
      throw;
    }
  });
  if (shown) app::runGuarded(where, [&] { showMessage(*shown); });
}

void MainWindow::notAvailableYet(const char* command) {
  showMessage(QString::fromStdString("\"" + translate(command) + "\"" + translate(" is not available yet.")));
}

void MainWindow::documentReplaced() { documentReplacedBy(ReplacedBy::File); }

void MainWindow::documentReplacedBy(ReplacedBy how) {
  // A file or a pasted picture is shown at its own size, the built-in one fitted.
  if (how == ReplacedBy::BuiltIn) workspace_->calculateBestFitAndCenter();
  else workspace_->fullSizeAndCenter();
  // Opening switched the split off; a paste keeps it, with the divider on the new picture's middle.
  workspace_->centreDivider();
  workspace_->redraw();
  preview_->documentReplaced();
  dropZone_->syncWithDocument();
  manualBrush_->pictureReplaced();
}

void MainWindow::installFinished(const gfx::ImageRef& result, const gfx::ImageRef& source) {
  const engine::Document& doc = session_.document;
  const bool newSource = source != doc.source;
  const bool resized = !doc.result || !result || doc.result->width() != result->width() ||
                       doc.result->height() != result->height();
  DocumentHost::installFinished(result, source);
  // A framed picture is seen whole; an enhancement or a stroke of the same size leaves the view alone.
  if (newSource || resized) {
    workspace_->calculateBestFitAndCenter();
    workspace_->centreDivider();
    manualBrush_->pictureReplaced();
  }
  workspace_->redraw();
  // The preview box shows a crop of the source: a new source is previewed anew.
  if (newSource) preview_->documentReplaced();
  dropZone_->syncWithDocument();
}

void MainWindow::requestPreview() { preview_->startPreviewTimer(); }

void MainWindow::previewNow() { preview_->previewNow(); }

void MainWindow::switchSplitViewOff() { workspace_->setSplitView(false); }

bool MainWindow::toolPanelOpen() const { return panels_ && panels_->isOpen(); }

void MainWindow::toggleSplitView() {
  if (!session_.document.result) {
    splitButton_->setChecked(false);
    return;
  }
  workspace_->setSplitView(!workspace_->splitView());
}

void MainWindow::runTool(ToolList::Tool tool) {
  switch (tool) {
    case ToolList::Tool::Crop: crop_->toggleCropMode(); return;
    case ToolList::Tool::Resize: imageTools_->showResizePanel(); return;
    case ToolList::Tool::RotateLeft: imageTools_->rotate(false); return;
    case ToolList::Tool::RotateRight: imageTools_->rotate(true); return;
    case ToolList::Tool::AutoEnhance: imageTools_->autoEnhance(); return;
    // Texture and frame panels open only while no final run holds the document and a picture is loaded.
    case ToolList::Tool::AddTexture: toolPanels_->showTexturePanel(); return;
    case ToolList::Tool::AddFrame: toolPanels_->showFramePanel(); return;
    case ToolList::Tool::AddText: textTool_->toggle(); return;
    default: notAvailableYet(ToolList::caption(tool)); return;
  }
}

void MainWindow::showScriptEditor() {
  if (!session_.document.result) return;
  if (!scriptEditor_) {
    scriptEditor_ = new ScriptEditor(this);
    scriptEditor_->onRunScript = [this](const std::string& text) {
      // The panel's Apply would lay its picture over the script's result, or the other way round.
      if (panels_->isOpen()) {
        scriptEditor_->finishRun(translate("Close the open panel in the main window first."));
        return false;
      }
      return scripts_->runOnCurrentImage(text);
    };
    scriptEditor_->onCancel = [this] { session_.run.cancel = true; };
    scriptEditor_->currentSettings = [this] {
      ScriptEditorSettings s;
      s.effect = selectedEffect_;
      if (selectedEffect_) s.params = params_(*selectedEffect_).value;
      const engine::RunOptions& o = session_.options;
      s.textureNumber = toolPanels_->keptTexture.number;
      s.textureStrength = int(rtl::roundHalfEven(o.paperTexture.strength));
      s.textureScale = o.paperTexture.scale;
      s.frameNumber = toolPanels_->keptFrame.number;
      s.frameMargin = int(rtl::roundHalfEven(o.frame.margin));
      s.frameColor = o.frame.color;
      s.lutFilePath = o.lut.filePath;
      s.contourColor = o.contourColor;
      return s;
    };
    scripts_->setEditor(scriptEditor_);
    if (currentLanguage() != "en") translateComponent(scriptEditor_);
  }
  scriptEditor_->showEditor();
}

void MainWindow::historyStepped() {
  workspace_->centerImageInPaintBox();
  workspace_->updateDivider();
  workspace_->redraw();
  dropZone_->syncWithDocument();
  manualBrush_->pictureReplaced();
}

void MainWindow::progressShown(double percent) { title_->pill()->showValue(percent); }

void MainWindow::progressHidden() { title_->pill()->hideBar(); }

void MainWindow::resultChanged() {
  if (workspace_) workspace_->redraw();
}

void MainWindow::resultResized() {
  if (workspace_) workspace_->calculateBestFitAndCenter();
}

void MainWindow::previewPicture(const gfx::ImageRef& snapshot, int percent) {
  preview_->showPreviewPicture(snapshot, percent);
}

void MainWindow::previewReady(const gfx::ImageRef& result, int viewW, int viewH) {
  preview_->installPreview(result, viewW, viewH);
}

void MainWindow::previewEnded() { preview_->previewEnded(); }

}  // namespace app
