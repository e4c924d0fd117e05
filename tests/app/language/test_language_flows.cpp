// The language menu driven as a user would: Ctrl+L opens it beside the main menu's "Language" row, a
// click on a language re-dresses the open window at once, and English puts back every caption exactly
// as it was. Ctrl+Shift+L writes the tables into a "Languages" folder above the program.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <set>

#include "app/chrome/main_menu.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/language/language_menu.h"
#include "app/language/language_tables.h"
#include "app/language/translation.h"
#include "app/main_window.h"
#include "app/script/script_editor.h"
#include "effects/drawing/pencil_sketch_1.h"
#include "effects/drawing/pencil_sketch_2.h"
#include "effects/effect_table.h"
#include "effects/painting/oil_pastel.h"
#include "effects/painting/watercolor.h"
#include "tests/app/window_test_util.h"

namespace {

// Every text the window shows or hints, by widget: what a language switch may change.
std::vector<std::string> captionsOf(QWidget* root) {
  QStringList texts;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const QString id = w->metaObject()->className() + QString("/") + w->objectName() + ": ";
    if (!w->toolTip().isEmpty()) texts << id + "hint " + w->toolTip();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << id + l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << id + b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) texts << id + "prompt " + e->placeholderText();
    if (auto* list = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < list->count(); ++i) texts << id + list->item(i)->text();
    if (auto* box = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < box->count(); ++i) texts << id + box->itemText(i);
  }
  std::vector<std::string> out;
  for (const QString& t : texts) out.push_back(t.toStdString());
  // Raising a panel reorders the window's children: compare the texts, not their order.
  std::sort(out.begin(), out.end());
  return out;
}

// The captions that differ, for a readable failure.
std::string differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string out;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) out += "\n  " + x + "  ->  " + y;
  }
  return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// For one test, the real German table in place of the suite's small one, which comes back after it.
class RealGermanTable {
public:
  RealGermanTable() : suiteTable_(*app::languageTable("de")) { app::setLanguageTableOverride("de", {}); }
  ~RealGermanTable() { app::setLanguageTableOverride("de", suiteTable_); }
  RealGermanTable(const RealGermanTable&) = delete;
  RealGermanTable& operator=(const RealGermanTable&) = delete;

private:
  std::vector<std::string> suiteTable_;
};

class LanguageFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    apptest::startWindowTests(PV_ASSET_BUNDLE);
    // A small German table: English everywhere but three texts, so that the switch visibly changes them.
    auto german = app::languageTable("en");
    ASSERT_TRUE(german);
    for (std::string& line : *german) {
      if (line == "Apply effect") line = "Effekt anwenden";
      if (line == "Crop") line = "Zuschneiden";
      if (line == "Pencil Sketch 1") line = "Bleistiftskizze 1";
    }
    app::setLanguageTableOverride("de", *german);
  }
  static void TearDownTestSuite() { app::setLanguageTableOverride("de", {}); }
  void SetUp() override {
    app::recordTranslationKeys(&asked_);
    w_ = std::make_unique<app::MainWindow>();
    w_->openUrl = [](const QUrl&) { return true; };
    ASSERT_TRUE(apptest::showAndStart(*w_));
    w_->switchLanguage("en");  // whatever the system's locale chose at start-up
    ASSERT_TRUE(w_->commands().openDefaultImage());
    w_->languageMenu();  // built on first use: its rows are there for the captions compared below
    watch_.start(shown_);
    w_->setFocus();
  }
  void TearDown() override {
    watch_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
    app::recordTranslationKeys(nullptr);
    app::clearTranslations();
    app::setCurrentLanguage("en");
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QTest::keyClick(w_.get(), k, m);
    apptest::runUntil([] { return false; }, 20);
  }
  // Opens the main menu, then the language menu with Ctrl+L, and clicks the language's row.
  void choose(const char* code) {
    key(Qt::Key_F10);
    ASSERT_TRUE(w_->mainMenu().isVisible());
    key(Qt::Key_L, Qt::ControlModifier);
    app::LanguageMenu& menu = w_->languageMenu();
    ASSERT_TRUE(menu.isVisible());
    // Beside the "Language" row, its top level with the row's.
    const QWidget* row = w_->mainMenu().row("Language");
    ASSERT_TRUE(row);
    EXPECT_EQ(menu.x(), row->mapTo(w_.get(), QPoint(row->width(), 0)).x() + 5);
    EXPECT_EQ(menu.y(), app::languageMenuTop(row->mapTo(w_.get(), QPoint()).y(), menu.height(), w_->height()));
    // The language in use is marked, and no other.
    for (int i = 0; i < app::kLanguageCount; ++i)
      EXPECT_EQ(menu.row(i)->styleSheet().contains("#61B9D2"), i == app::languageIndex(app::currentLanguage())) << i;
    QLabel* label = menu.row(app::languageIndex(code));
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(20, 10));
    apptest::runUntil([] { return false; }, 20);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(w_->mainMenu().isVisible());
    EXPECT_EQ(app::currentLanguage(), code);
  }
  QString itemText(int list, int row) { return w_->effectLists().list(list)->item(row)->text(); }

  std::unique_ptr<app::MainWindow> w_;
  std::vector<std::string> asked_;
  QStringList shown_;
  apptest::MessageWatch watch_;
};

TEST_F(LanguageFlows, GermanChangesCaptionsAndEnglishPutsEveryOneBack) {
  w_->effectLists().selectEffect(&effects::kPencilSketch2Effect);  // an effect whose list row the table translates
  apptest::runUntil([] { return false; }, 20);
  const std::vector<std::string> english = captionsOf(w_.get());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    choose("de");
    const std::vector<std::string> german = captionsOf(w_.get());
    EXPECT_TRUE(contains(german, "Effekt anwenden")) << "the apply button follows at once";
    EXPECT_TRUE(contains(german, "hint Zuschneiden")) << "the tool list's hints follow";
    EXPECT_EQ(itemText(0, 0), "Bleistiftskizze 1");
    EXPECT_FALSE(contains(german, "Apply effect"));
    // The toolkit's own dialogs follow, from its translations.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    // German again redoes the switch from English, not from the German texts.
    choose("de");
    EXPECT_EQ(differences(german, captionsOf(w_.get())), "");
    choose("en");
    EXPECT_EQ(differences(english, captionsOf(w_.get())), "");
    EXPECT_FALSE(app::hasTranslations());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    // Esc and an undo between the rounds leave the menu working.
    key(Qt::Key_Escape);
    key(Qt::Key_Z, Qt::ControlModifier);
  }
}

// The real German table, as a user who picks German sees it: the effect lists, the sliders and a tool
// panel all speak German, and English comes back whole.
TEST_F(LanguageFlows, TheGermanTableDressesTheListsTheSlidersAndAPanel) {
  const RealGermanTable real;
  const auto english = app::languageTable("en"), german = app::languageTable("de");
  ASSERT_TRUE(english && german);
  auto inGerman = [&](const std::string& key) {
    const auto at = std::find(english->begin(), english->end(), key);
    return at == english->end() ? std::string() : (*german)[size_t(at - english->begin())];
  };
  const engine::EffectDescriptor* sketch = effects::findEffect(100);
  ASSERT_TRUE(sketch);
  const std::string slider = sketch->sliders[0].caption;
  for (const std::string& key :
       {std::string("Apply effect"), std::string(sketch->listText), slider, std::string("Lock Aspect Ratio")}) {
    const std::string translated = inGerman(key);
    EXPECT_FALSE(translated.empty()) << key;
    EXPECT_NE(translated, key) << "the German table leaves this English";
  }
  w_->effectLists().selectEffect(&effects::kPencilSketch1Effect);
  // The resize panel once opened and closed, so that English before and after hold the same widgets.
  key(Qt::Key_R, Qt::ControlModifier);
  key(Qt::Key_Escape);
  const std::vector<std::string> before = captionsOf(w_.get());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    choose("de");
    const std::vector<std::string> shown = captionsOf(w_.get());
    EXPECT_TRUE(contains(shown, inGerman("Apply effect")));
    EXPECT_TRUE(contains(shown, inGerman(slider))) << "the sliders follow";
    EXPECT_EQ(itemText(0, 0).toStdString(), inGerman(sketch->listText));
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(contains(captionsOf(w_.get()), inGerman("Lock Aspect Ratio"))) << "the resize panel opens in German";
    key(Qt::Key_Escape);
    choose("en");
    EXPECT_EQ(differences(before, captionsOf(w_.get())), "");
    key(Qt::Key_Z, Qt::ControlModifier);
  }
}

// The script editor's own title (task bar, window switcher) follows every switch, like its captions,
// whichever language it was first shown in.
TEST_F(LanguageFlows, TheScriptEditorsTitleFollowsTheLanguage) {
  const RealGermanTable real;
  key(Qt::Key_E, Qt::ControlModifier);
  auto* editor = w_->findChild<app::ScriptEditor*>();
  ASSERT_TRUE(editor && editor->isVisible());
  EXPECT_EQ(editor->windowTitle().toStdString(), "Script Editor");
  choose("de");
  EXPECT_EQ(editor->windowTitle().toStdString(), "Skript-Editor");
  choose("en");
  EXPECT_EQ(editor->windowTitle().toStdString(), "Script Editor");
}

// Texts the window writes while a language is in use (the split button's hint, a panel opened, another
// effect chosen) follow every later switch: after any sequence of switches the window shows what one
// switch from English to the last language shows, and English comes back whole.
TEST_F(LanguageFlows, AnySequenceOfSwitchesEndsAsOneSwitchWould) {
  const RealGermanTable real;
  w_->effectLists().selectEffect(&effects::kWatercolorEffect);
  key(Qt::Key_R, Qt::ControlModifier);  // the resize panel's widgets, made once
  key(Qt::Key_Escape);
  const std::vector<std::string> english = captionsOf(w_.get());
  // The lists show the effects' names after a switch, English included.
  EXPECT_EQ(itemText(1, 0), "Black & White");
  EXPECT_EQ(itemText(1, 3), "Comic print");
  EXPECT_EQ(itemText(2, 2), "Oil Pastel");
  EXPECT_EQ(itemText(2, 7), "Stochastic Painting");

  choose("fr");
  const std::vector<std::string> french = captionsOf(w_.get());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    choose("de");
    key(Qt::Key_S);  // split on: the hint is written in German
    w_->effectLists().selectEffect(&effects::kOilPastelEffect);
    choose("uk");
    key(Qt::Key_S);  // and off, in Ukrainian
    key(Qt::Key_R, Qt::ControlModifier);
    key(Qt::Key_Escape);
    w_->effectLists().selectEffect(&effects::kWatercolorEffect);
    choose("fr");
    EXPECT_EQ(differences(french, captionsOf(w_.get())), "");
    choose("en");
    EXPECT_EQ(differences(english, captionsOf(w_.get())), "");
    EXPECT_EQ(itemText(2, 2), "Oil Pastel");
    key(Qt::Key_Z, Qt::ControlModifier);
  }
}

TEST_F(LanguageFlows, ATableThatIsNotWholeLeavesTheWindowEnglish) {
  const std::vector<std::string> english = captionsOf(w_.get());
  // Short by all but two lines: used whole or not at all, never the first two lines only.
  app::setLanguageTableOverride("fr", {"Ouvrir une image", "Enregistrer"});
  choose("fr");
  app::setLanguageTableOverride("fr", {});
  EXPECT_FALSE(app::hasTranslations());
  EXPECT_EQ(differences(english, captionsOf(w_.get())), "");
  choose("en");
  EXPECT_EQ(differences(english, captionsOf(w_.get())), "");
}

TEST_F(LanguageFlows, EveryKeyTheWindowAskedForIsInTheEnglishTable) {
  choose("de");
  choose("en");
  const auto table = app::languageTable("en");
  ASSERT_TRUE(table);
  const std::set<std::string> known(table->begin(), table->end());
  std::set<std::string> missing;
  for (const std::string& key : asked_)
    // "Cartoon" is never translated: the list shows the English name in every language.
    if (!known.count(key) && key != "Cartoon") missing.insert(key);
  std::string list;
  for (const std::string& key : missing) list += "\n" + key;
  EXPECT_TRUE(missing.empty()) << "keys missing from resources/languages/en.txt:" << list;
}

TEST_F(LanguageFlows, ExportWritesTheTablesIntoALanguagesFolderTwoLevelsUp) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(QCoreApplication::applicationDirPath().toStdString()).parent_path().parent_path() /
                          "Languages";
  ASSERT_FALSE(fs::exists(folder)) << "left over: " << folder;
  QStringList& shown = shown_;
  shown.clear();
  key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(shown.isEmpty()) << "no folder: nothing written, nothing said";
  fs::create_directories(folder);
  key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  apptest::runUntil([&] { return !shown.isEmpty(); }, apptest::kSoonMs);
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, app::kLanguageCount);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], "All 14 language files exported to:\r\n" + QString::fromStdString(folder.string()));
  fs::remove_all(folder);
}

}  // namespace
