// The interface language: the switch that re-dresses the open window, the choice at start-up from the
// system's locale, the language menu and the export of the tables.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTranslator>

#include "app/chrome/donation_panel.h"
#include "app/chrome/main_menu.h"
#include "app/chrome/title_bar.h"
#include "app/chrome/window_chrome.h"
#include "app/controls/caption_marquee.h"
#include "app/controls/panel_controls.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/gallery/gallery_panel.h"
#include "app/language/language_menu.h"
#include "app/language/language_tables.h"
#include "app/language/translate_component.h"
#include "app/language/translation.h"
#include "app/main_window.h"
#include "app/panels/text/text_tool.h"
#include "app/panels/tool_list.h"
#include "app/print/print_window.h"
#include "app/script/script_editor.h"
#include "app/view/drop_zone.h"

namespace app {

void MainWindow::switchLanguage(const std::string& code) {
  // Scrolling captions show a moving copy of their text: stop them so the true texts are replaced.
  stopScrollingCaptions();
  // Back to English first, so that no text is ever translated from another translation.
  if (currentLanguage() != "en") {
    revertComponent(this);
    revertOtherWindows();
  }
  clearTranslations();
  setCurrentLanguage(code);
  useToolkitTexts(code);
  if (code != "en" && languageIndex(code) >= 0) {
    const auto english = languageTable("en");
    const auto target = languageTable(code);
    // An unreadable table leaves the dictionary empty: the interface stays English, whole.
    if (english && target) buildTranslations(*english, *target);
    translateComponent(this);
    translateOtherWindows();
    startScrollingCaptions();
  }
  gallery_->retranslate();
  // The lists, the sliders and the other captions the window writes itself take their keys afresh,
  // English included.
  effectLists_->retranslate();
  tools_->retranslate();
  dropZone_->retranslate();
  QComboBox* scaling = print_->scaling();
  if (scaling && scaling->count() > 2) {
    const char* const kModes[] = {"Best Fit", "Stretch to Fill", "Original Size"};
    for (int i = 0; i < 3; ++i) scaling->setItemText(i, translated(kModes[i]));
  }
  parameters_->retranslate();
  if (scriptEditor_) scriptEditor_->retranslateTitle();
  title_->showMaximized(chrome_->customMaximized());
  startScrollingCaptions();
  textTool_->edit()->setPlaceholderText(translated("Enter your text here"));
  if (menu_->isVisible()) startMenuScrolling();
  effectLists_->selectEffect(selectedEffect_);
}

// The toolkit's own dialogs (the file dialogs' buttons and columns) follow, from the toolkit's
// translations where the system has them.
void MainWindow::useToolkitTexts(const std::string& code) {
  toolkitTexts_.reset();  // a translator leaves the application as it goes
  if (code == "en" || languageIndex(code) < 0) return;
  auto texts = std::make_unique<QTranslator>();
  if (!texts->load(QLocale(QString::fromStdString(code)), "qtbase", "_",
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return;
  QCoreApplication::installTranslator(texts.get());
  toolkitTexts_ = std::move(texts);
}

void MainWindow::detectSystemLanguage() {
  const QStringList ui = QLocale::system().uiLanguages();
  const QString name = ui.isEmpty() ? QLocale::system().name() : ui.front();
  switchLanguage(languageForLocale(name.toStdString()));
}

LanguageMenu& MainWindow::languageMenu() {
  if (!languageMenu_) {
    languageMenu_ = new LanguageMenu(this);
    languageMenu_->onChoose = [this](int index) {
      if (index >= 0 && index < kLanguageCount) switchLanguage(languages()[size_t(index)].code);
      languageMenu_->hide();
      stopMenuScrolling();
      menu_->close();
    };
  }
  return *languageMenu_;
}

void MainWindow::toggleLanguageMenu() {
  LanguageMenu& popup = languageMenu();
  const QWidget* row = menu_->row("Language");
  // Beside the menu's "Language" row; without an open menu, where that row would be.
  QPoint rowTopRight(MainMenu::kLeft + MainMenu::kWidth, MainMenu::kTop);
  if (row && menu_->isVisible()) rowTopRight = row->mapTo(this, QPoint(row->width(), 0));
  popup.toggleAt(rowTopRight.x(), rowTopRight.y());
}

void MainWindow::exportLanguageFiles() {
  const QString text = exportLanguages(QCoreApplication::applicationDirPath().toStdString());
  if (!text.isEmpty()) showMessage(text);
}

// The about window is not built yet; the switch calls these where their turn comes.
void MainWindow::stopScrollingCaptions() {
  stopMenuScrolling();
  parameters_->stopScrollingCaptions();
  tools_->stopScrollingCaptions();
  effectLists_->stopScrollingCaptions();
  donation_->stopScrollingCaption();
}

void MainWindow::startScrollingCaptions() {
  parameters_->scrollLongCaptions();
  tools_->scrollLongCaptions();
  effectLists_->scrollLongCaptions();
  // An open donation panel keeps scrolling its caption, now in the new language.
  if (donation_->isVisible()) donation_->scrollLongCaption();
}

void MainWindow::startMenuScrolling() { menu_->scrollLongCaptions(); }

void MainWindow::stopMenuScrolling() { menu_->marquee().tearDown(); }

void MainWindow::revertOtherWindows() {
  if (scriptEditor_) revertComponent(scriptEditor_);
}

void MainWindow::translateOtherWindows() {
  if (scriptEditor_) translateComponent(scriptEditor_);
}

}  // namespace app
