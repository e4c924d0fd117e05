// The main window's keyboard: Enter and Esc for what is open, the shortcut table for the rest, and the
// commands only the keyboard and the menu reach (full reset, swapping and combining source and result,
// the web pages).
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

#include "app/chrome/donation_panel.h"
#include "app/chrome/main_menu.h"
#include "app/chrome/title_bar.h"
#include "app/chrome/window_rules.h"
#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/gallery/gallery_panel.h"
#include "app/keyboard_shortcuts.h"
#include "app/language/language_menu.h"
#include "app/language/translation.h"
#include "app/main_window.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/image_tools.h"
#include "app/panels/manual_brush/manual_brush_hosting.h"
#include "app/panels/text/text_tool.h"
#include "app/panels/tool_panel_hosting.h"
#include "app/print/print_window.h"
#include "app/script/batch_processing.h"
#include "app/script/script_editor.h"
#include "app/update/update_check.h"
#include "app/view/crop_tool.h"
#include "app/view/drop_zone.h"
#include "app/view/workspace_view.h"
#include "engine/asset_repository.h"

namespace app {

namespace {

// Text entry has the focus: plain letters are typing there.
bool textEntryFocused() {
  const QWidget* f = QApplication::focusWidget();
  return qobject_cast<const QLineEdit*>(f) || qobject_cast<const QAbstractSpinBox*>(f) ||
         qobject_cast<const QTextEdit*>(f) || qobject_cast<const QPlainTextEdit*>(f);
}

}  // namespace

void MainWindow::keyPressEvent(QKeyEvent* e) {
  runGuarded("MainWindow::keyPressEvent", [&] {
    // A key that slipped past an open tool panel is the panel's: Esc cancels it, Enter applies it, and
    // no shortcut acts on the document behind it.
    if (panels_->isOpen()) return panels_->passKey(e);
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (e->key() == Qt::Key_Escape) {
      // Whatever else Esc does, a running final run or script stops at its next check.
      session_.run.cancel = true;
      if (menu_->isVisible()) return menu_->close();
      if (manualBrush_->escapePressed()) return;
      if (textTool_->isVisible()) return textTool_->cancel();
      // A crop and the donation panel both answer the same Esc.
      if (crop_->isActive() || donation_->isVisible()) {
        if (crop_->isActive()) crop_->cancelCrop();
        if (donation_->isVisible()) donation_->cancel();
        return;
      }
      if (batch_->running()) return batch_->stopNow();
      return QWidget::keyPressEvent(e);
    }
    if (enter) {
      if (textTool_->isVisible() && textTool_->isActive()) {
        if (textTool_->commit()) textTool_->hide();
        return;
      }
      if (crop_->isActive() || donation_->isVisible()) {
        if (crop_->isActive()) crop_->applyCrop();
        if (donation_->isVisible()) donation_->accept();
        return;
      }
      return QWidget::keyPressEvent(e);
    }
    const keys::Command command = keys::commandFor(keyPressOf(*e), textEntryFocused());
    if (command == keys::Command::None || !runShortcut(command)) QWidget::keyPressEvent(e);
  });
}

bool MainWindow::runShortcut(keys::Command command) {
  using keys::Command;
  switch (command) {
    case Command::ZoomActualSize: workspace_->fullSizeAndCenter(); break;
    case Command::ZoomOut: workspace_->zoomOut(); break;
    case Command::ZoomIn: workspace_->zoomIn(); break;
    case Command::FitToView: workspace_->calculateBestFitAndCenter(); break;
    case Command::Batch: batch_->start(); break;
    case Command::Copy: commands_->copyToClipboard(); break;
    case Command::Paste: commands_->pasteFromClipboard(); break;
    case Command::Open: commands_->openImage(); break;
    case Command::Save: commands_->saveImage(); break;
    case Command::Undo: commands_->undo(); break;
    case Command::Redo: commands_->redo(); break;
    case Command::Print: print_->toggle(); break;
    case Command::Quit: quitNow(); break;
    case Command::Resize: runTool(ToolList::Tool::Resize); break;
    case Command::RotateLeft: runTool(ToolList::Tool::RotateLeft); break;
    case Command::RotateRight: runTool(ToolList::Tool::RotateRight); break;
    case Command::AutoEnhance: runTool(ToolList::Tool::AutoEnhance); break;
    case Command::SplitView: toggleSplitView(); break;
    case Command::FullReset: fullReset(); break;
    case Command::SwapSourceAndResult: swapSourceAndResult(); break;
    case Command::CombineSourceAndResult: combineSourceAndResult(); break;
    case Command::Help: openWebPage(kHelpPage); break;
    case Command::About: openWebPage(kAboutPage); break;
    case Command::ScriptEditor: showScriptEditor(); break;
    case Command::Language:
      // The pop-up opens beside the menu's "Language" row, so the menu shows first.
      if (!menu_->isVisible()) menu_->toggle();
      toggleLanguageMenu();
      break;
    case Command::ExportLanguages: exportLanguageFiles(); break;
    case Command::UpdateCheck:
      menu_->close();
      checkForUpdate();
      break;
    case Command::MainMenu: menu_->toggle(); break;
    case Command::Donation:
      menu_->close();
      // Not over the manual brush, whose panel takes the keys.
      if (!manualBrush_->isOpen()) donation_->present();
      break;
    case Command::None: return false;
  }
  return true;
}

void MainWindow::buildMainMenu() {
  using keys::Command;
  menu_ = new MainMenu(this);
  menu_->onClosed = [this] {
    if (languageMenu_) languageMenu_->hide();
  };
  donation_ = new DonationPanel(this);
  donation_->openPage = [this] { openWebPage(kDonationPage); };
  donation_->centreArea = [this] { return QRect(workspace_->mapTo(this, QPoint()), workspace_->size()); };
  const auto add = [this](const char* icon, const char* caption, const char* key, Command command,
                          bool closesMenu = false) {
    menu_->addRow(icon, caption, key, closesMenu,
                  [this, command] { runGuarded("MainWindow::buildMainMenu/row", [&] { runShortcut(command); }); });
  };
  menu_->addGroup("FILE");
  add("open", "Open", "CTRL+O", Command::Open, true);
  add("save", "Save", "CTRL+S", Command::Save, true);
  add("print", "Print", "CTRL+P", Command::Print, true);
  add("quit", "Quit", "CTRL+Q", Command::Quit);
  menu_->addGroup("EDIT");
  add("undo", "Undo", "CTRL+Z", Command::Undo);
  add("redo", "Redo", "CTRL+SHIFT+Z", Command::Redo);
  add("copy", "Copy to clipboard", "CTRL+C", Command::Copy);
  add("paste", "Paste from clipboard", "CTRL+V", Command::Paste);
  add("split", "View source image", "S", Command::SplitView);
  add("swap", "Swap Source/Result", "F12", Command::SwapSourceAndResult);
  add("combine", "Combine source/result", "F11", Command::CombineSourceAndResult, true);
  add("batch", "Batch mode", "CTRL+B", Command::Batch, true);
  add("script", "Script Editor", "CTRL+E", Command::ScriptEditor);
  add("enhance", "Auto-enhance", "E", Command::AutoEnhance);
  menu_->addGroup("HELP");
  add("help", "Online help", "F1", Command::Help);
  add("language", "Language", "CTRL+L", Command::Language);
  add("about", "About Pictaverne", "F2", Command::About);
  add("update", "Check for update", "U", Command::UpdateCheck, true);
  add("coffee", "How about a coffee?", "C", Command::Donation, true);
  // The pointer may leave the menu for the language menu beside it.
  menu_->keepsOpenAt = [this](QPoint globalPos) {
    return languageMenu_ && languageMenu_->isVisible() && languageMenu_->geometry().contains(mapFromGlobal(globalPos));
  };
  QToolButton* button = title_->addLeading(":/icons/menu.svg", translate("Menu").c_str());
  connect(button, &QToolButton::clicked, this,
          [this] { runGuarded("MainWindow::buildMainMenu/menuButton", [&] { menu_->toggle(); }); });
}

void MainWindow::openWebPage(const char* path) {
  const QUrl url(QString::fromUtf8(kWebSite.data(), qsizetype(kWebSite.size())) + path);
  const bool opened = openUrl ? openUrl(url) : QDesktopServices::openUrl(url);
  // Without a browser the address is shown, so the page can still be reached.
  if (!opened)
    showMessage(translated("No web browser could be started. The page is at %s").replace("%s", url.toString()));
}

void MainWindow::swapSourceAndResult() {
  // An exchange of the two pictures as they stand: nothing saved, the view as it is.
  engine::Document& doc = session_.document;
  if (!doc.source || !doc.result || documentBusy(*this)) return;
  std::swap(doc.source, doc.result);
  workspace_->redraw();
}

void MainWindow::combineSourceAndResult() {
  // Without a picture the panel says so itself ("No base image loaded.").
  toolPanels_->showCombinePanel(session_.document.source);
}

bool MainWindow::installDefaultTexture() {
  // The second built-in paper, laid over every effect result ("Add texture" starts on). One the bundle
  // holds but memory could not decode is not laid as if it were there, nor replaced by another paper:
  // texturing stays off until the user chooses a paper.
  const auto textures = engine::AssetRepository::instance().textureList();
  session_.options.paperTexture = {};
  if (textures.size() > 1 && textures[1].memoryShort) return false;
  if (textures.size() > 1 && textures[1].image) session_.options.paperTexture.picture = textures[1].image;
  session_.options.paperTexture.on = true;
  return true;
}

bool MainWindow::fullReset() {
  // A run writing the document would hand its picture to a window that has none.
  if (documentBusy(*this)) return false;
  if (!mayDiscardWork(kResetQuestion)) return false;
  // A waiting stroke may have started while the question was up.
  if (documentBusy(*this)) return false;
  session_.run.cancel = true;
  // Previews under way belong to the pictures being dropped: none shows its progress any more.
  session_.run.previewGeneration.fetch_add(1);
  session_.run.progressPercent = 0;
  manualBrush_->close();
  textTool_->cancel();
  if (crop_->isActive()) crop_->cancelCrop();
  panels_->closeOverlay();
  if (scriptEditor_) {
    // Its example script back, and out of the way of the empty window.
    scriptEditor_->resetToDefaultScript();
    scriptEditor_->closeEditor();
  }

  engine::Document& doc = session_.document;
  doc.history.clear();
  doc.result = nullptr;
  doc.source = nullptr;
  commands_->forgetUnsavedWork();
  sourceFileName_.clear();
  gallery_->clearAll();

  params_.loadDefaults();
  selectedEffect_ = &effects::kWatercolorEffect;
  effectLists_->selectEffect(selectedEffect_);
  toolPanels_->keptFrame = {};
  toolPanels_->keptTexture = {};
  session_.options.frame = {};
  // The default paper comes back as at start-up; whether it is laid on is the user's switch, kept.
  const bool textureOn = session_.options.paperTexture.on;
  const bool textureInstalled = installDefaultTexture();
  if (textureInstalled) session_.options.paperTexture.on = textureOn;
  session_.options.lut = {};
  for (auto& [kind, own] : session_.options.customBrushes) own = {};
  session_.options.brushCount = 40;
  parameters_->syncOptionSwitches();

  workspace_->setTransform(1, {0, 0});
  workspace_->setSplitView(false);
  preview_->documentReplaced();
  dropZone_->syncWithDocument();
  session_.run.cancel = false;
  workspace_->redraw();
  if (!textureInstalled) showMessage(translated("Not enough memory"));
  return true;
}

}  // namespace app
