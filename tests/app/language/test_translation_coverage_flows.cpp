// Every text of the window goes through the language tables: a test language wraps each entry in marks,
// every window, panel, menu and message is opened as a user would, and every text shown or hinted is
// walked. A text with words outside the marks never reached a table.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <set>

#include "app/chrome/main_menu.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/language/language_menu.h"
#include "app/language/translation.h"
#include "app/main_window.h"
#include "app/panels/color_table/lut_panel.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/resize/resize_panel.h"
#include "app/panels/tool_list.h"
#include "effects/effect_table.h"
#include "effects/photo/apply_lut.h"
#include "tests/app/window_test_util.h"

namespace {

const QString kOpen = QString::fromUtf16(u"\u27EA"), kClose = QString::fromUtf16(u"\u27EB");

// The words of a text that are not inside marks. Numbers, sizes, percentages, punctuation, file names
// and the program's own name are not words to translate.
QString unmarkedWords(QString text) {
  static const QRegularExpression kMarked(QString("%1[^%2]*%2").arg(kOpen, kClose));
  static const QRegularExpression kNotWords(
      R"((\S+\.(png|jpg|jpeg|webp|bmp|gif|tif|tiff|cube|zip|txt|pvs))|Pictaverne|\d+\s*[x\x{00D7}]\s*\d+|https?://\S+)",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  text.remove(kMarked);
  text.remove(kNotWords);
  QString words;
  for (QChar c : text)
    if (c.isLetter()) words += c;
  return words;
}

// Where a widget sits, by object names or class names, for the failure message.
QString pathOf(const QWidget* w) {
  QStringList parts;
  for (const QObject* o = w; o; o = o->parent())
    parts.prepend(o->objectName().isEmpty() ? QString(o->metaObject()->className()) : o->objectName());
  return parts.join('/');
}

QString plain(const QString& text) {
  return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

class TranslationCoverageFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    apptest::startWindowTests(PV_ASSET_BUNDLE);
    auto marked = app::languageTable("en");
    ASSERT_TRUE(marked);
    for (std::string& line : *marked) line = (kOpen + QString::fromStdString(line) + kClose).toStdString();
    app::setLanguageTableOverride("de", *marked);
  }
  static void TearDownTestSuite() { app::setLanguageTableOverride("de", {}); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->openUrl = [](const QUrl&) { return true; };
    ASSERT_TRUE(apptest::showAndStart(*w_));
    w_->switchLanguage("de");
    ASSERT_TRUE(w_->commands().openDefaultImage());
    // Message boxes: their texts and buttons are walked, then they are closed.
    boxes_.setInterval(20);
    QObject::connect(&boxes_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        walk(box, "message box");
        box->reject();
      }
    });
    boxes_.start();
  }
  void TearDown() override {
    boxes_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
    app::clearTranslations();
    app::setCurrentLanguage("en");
  }
  void settle(int ms = 30) {
    apptest::runUntil([] { return false; }, ms);
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QWidget* f = QApplication::focusWidget();
    QTest::keyClick(f && f->window() == w_.get() ? f : w_.get(), k, m);
    settle();
  }
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
    settle();
  }

  // Notes every visible text inside `root` (and its hints, list rows and choices) that has unmarked words.
  void walk(QWidget* root, const char* where) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
      if (!w->isVisible() || exempt(w)) continue;
      QStringList texts{w->toolTip(), w->accessibleName()};
      if (w->isWindow()) texts << w->windowTitle();
      if (auto* l = qobject_cast<QLabel*>(w)) texts << plain(l->text());
      if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
      if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->placeholderText();
      if (auto* e = qobject_cast<QPlainTextEdit*>(w)) texts << e->placeholderText();
      if (auto* box = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
      if (auto* list = qobject_cast<QListWidget*>(w))
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
      for (const QString& t : texts)
        if (!exemptText(w, t) && !unmarkedWords(t).isEmpty())
          faults_.insert(QString("%1: %2: \"%3\"").arg(where, pathOf(w), t));
    }
  }
  // Texts that are not ours to translate: the languages' own names, the user's script and fonts, the
  // names of the colour tables (scripts and files name them so), the style glyphs and key names.
  bool exempt(const QWidget* w) const {
    static const QStringList kNames = {"ScriptMemo",   "fontFamilies", "boldGlyph",      "italicGlyph",
                                       "shortcutKeys", "lutList",      "lutCurrentName", "lutName"};
    for (const QObject* o = w; o; o = o->parent())
      if (o == languageMenu_ || kNames.contains(o->objectName())) return true;
    return false;
  }
  // A script command's syntax, as a hint of the button that inserts it, is script text; an effect that
  // keeps its English name everywhere keeps it here too.
  static bool exemptText(const QWidget* w, const QString& text) {
    if (w->objectName().startsWith("insert:") && text == w->toolTip()) return true;
    for (const engine::EffectDescriptor* d : effects::allEffects())
      if (!d->translatedName && text == QString::fromUtf8(d->name)) return true;
    return false;
  }
  void walkWindow(const char* where) { walk(w_.get(), where); }
  std::string faults() const {
    std::string out;
    for (const QString& f : faults_) out += "\n  " + f.toStdString();
    return out;
  }

  std::unique_ptr<app::MainWindow> w_;
  QTimer boxes_;
  std::set<QString> faults_;
  const QWidget* languageMenu_ = nullptr;
};

TEST_F(TranslationCoverageFlows, EveryTextTheUserMeetsComesFromTheTables) {
  languageMenu_ = &w_->languageMenu();
  walkWindow("start");
  // Each effect group opened, an effect of each chosen: the lists, the sliders and their switches.
  for (int group = 0; group < 5; ++group) {
    w_->effectLists().setExpanded(group, true);
    settle();
    walkWindow("effect group");
  }
  for (int effect : {100, 200, 203, 300, 302, 400, 404, 500, 501}) {
    w_->effectLists().selectEffect(&effects::effectNumbered(effect));
    settle(60);
    walkWindow("effect chosen");
  }
  // The main menu and the language menu.
  key(Qt::Key_F10);
  walkWindow("main menu");
  key(Qt::Key_Escape);
  // Each tool panel, opened from its row and closed with Esc.
  using Tool = app::ToolList::Tool;
  for (Tool tool : {Tool::Resize, Tool::AddTexture, Tool::AddFrame, Tool::AddText, Tool::Crop}) {
    QTest::mouseClick(w_->tools().row(tool), Qt::LeftButton, {}, QPoint(60, 15));
    settle(100);
    walkWindow("tool panel");
    key(Qt::Key_Escape);
  }
  // The colour-table panel, combining the pictures, the manual brush, printing, the gallery.
  w_->effectLists().selectEffect(&effects::kColorTableEffect);
  settle(60);
  click(w_->findChild<QWidget*>("lutButton"));
  settle(100);
  walkWindow("colour tables");
  // A broken table file: the reader's reason shows in the preview.
  auto* luts = w_->findChild<app::LutPanel*>();
  ASSERT_TRUE(luts);
  luts->chooseFile = [] { return QString(PV_TESTDATA_DIR "/bad/cube-truncated.cube"); };
  click(w_->findChild<QWidget*>("lutLoadButton"));
  settle(100);
  walkWindow("broken colour table");
  key(Qt::Key_Escape);
  key(Qt::Key_F11);
  settle(100);
  walkWindow("combine");
  key(Qt::Key_Escape);
  click(w_->findChild<QWidget*>("ManualBrushButton"));
  settle(100);
  walkWindow("manual brush");
  key(Qt::Key_Escape);
  key(Qt::Key_P, Qt::ControlModifier);
  walkWindow("print");
  key(Qt::Key_Escape);
  key(Qt::Key_C);
  walkWindow("donation");
  key(Qt::Key_Escape);
  // Messages: a save under a name no format has, a file that is no picture, a resize to nothing.
  w_->commands().saveImageTo(QDir::temp().filePath("bild.xyz"));
  settle(200);
  w_->commands().loadLargeImage(PV_TESTDATA_DIR "/bad/truncated-header-only.jpg");
  settle(200);
  w_->commands().loadLargeImage(PV_TESTDATA_DIR "/bad/png-header-claims-100000x100000.png");
  settle(200);
  key(Qt::Key_R, Qt::ControlModifier);
  auto* resize = qobject_cast<app::ResizePanel*>(w_->panels().panel());
  ASSERT_TRUE(resize);
  QAbstractSpinBox* width = resize->box(app::ResizeModel::Width);
  width->setFocus();
  QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(width, "0");
  key(Qt::Key_Return);
  walkWindow("resize refused");
  key(Qt::Key_Escape);
  // The script editor, its run of a faulty script.
  key(Qt::Key_E, Qt::ControlModifier);
  settle(100);
  auto* memo = w_->findChild<QPlainTextEdit*>("ScriptMemo");
  ASSERT_TRUE(memo);
  // Faults found by reading the script (a message), then one found while it runs (the status line).
  memo->setPlainText("EFFECT 300 1 2\nNOSUCH 5\nSAVE\n");
  QTest::keyClick(memo, Qt::Key_F5);
  settle(200);
  memo->setPlainText("RESIZE 50% 50%\nLOAD nosuch\n");
  QTest::keyClick(memo, Qt::Key_F5);
  apptest::runUntil([&] { return !w_->session().run.holds(engine::RunKind::Script); }, apptest::kRunEndMs);
  settle(100);
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != w_.get() && top->isVisible()) walk(top, "other window");
  EXPECT_TRUE(faults_.empty()) << faults_.size() << " texts never went through a table:" << faults();
}

}  // namespace
