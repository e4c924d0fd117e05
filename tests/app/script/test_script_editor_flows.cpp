// The script editor driven through the real window: opened with its shortcut, scripts typed, checked,
// run on a photo, cancelled with Esc and with the Cancel button, undone; every insert button; files
// opened and saved; and the editor never left in its running state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/language/translation.h"
#include "app/main_window.h"
#include "app/panels/color_table/lut_panel.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/tool_panel_hosting.h"
#include "app/script/batch_processing.h"
#include "app/script/neon_cube.h"
#include "app/script/script_editor.h"
#include "app/script/script_help_panel.h"
#include "app/script/script_hosting.h"
#include "effects/photo/orton_filter.h"
#include "script/script_parser.h"
#include "tests/app/window_test_util.h"
#include "tests/rtl/scratch_folder.h"
#include "tests/rtl/unusual_files.h"

namespace {

namespace fs = std::filesystem;

constexpr const engine::EffectDescriptor* kOrton = &effects::kOrtonFilterEffect;
const char* const kPhoto = "skimage-rocket-640x427.jpg";
// Long enough on the photo that a cancel always comes while it runs.
const char* const kLongScript =
    "EFFECT Watercolor 30 40 40 100 20\nEFFECT Watercolor 30 40 40 100 20\nEFFECT Watercolor 30 40 40 100 20\n"
    "EFFECT Watercolor 30 40 40 100 20\nEFFECT Watercolor 30 40 40 100 20\nEFFECT Watercolor 30 40 40 100 20";

class ScriptEditorFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }

  void SetUp() override {
    dir_ = testing_support::freshScratchFolder("script-editor");
    w_ = std::make_unique<app::MainWindow>();
    ASSERT_TRUE(apptest::showAndStart(*w_));
    messageWatch_.start(messages_);
    w_->effectLists().selectEffect(kOrton);
    ASSERT_TRUE(apptest::openPicture(w_->commands(), QString(PV_TESTDATA_DIR "/photos/") + kPhoto));
  }

  void TearDown() override {
    messageWatch_.stop();
    if (editor()) editor()->showMessage = nullptr;
    apptest::stopRuns(*w_);
    w_.reset();
  }

  app::ScriptEditor* editor() const { return w_->scriptEditor(); }

  // Ctrl+E in the main window; the editor that is then shown.
  app::ScriptEditor& openEditor() {
    QTest::keyClick(w_.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_NE(editor(), nullptr);
    EXPECT_TRUE(editor() && editor()->isVisible());
    return *editor();
  }

  // Replaces the memo's text by typing it, line by line, as a user would.
  void typeScript(app::ScriptEditor& e, const QString& text) {
    QPlainTextEdit* memo = e.memo();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Delete);
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(memo, Qt::Key_Return);
      QTest::keyClicks(memo, lines[i]);
    }
    ASSERT_EQ(e.text(), text);
  }

  QPushButton* button(const char* name) const { return editor()->findChild<QPushButton*>(name); }

  // Idle: Run shown and enabled, Cancel hidden, the memo writable, Open, Save and Close enabled.
  void expectIdle() const {
    app::ScriptEditor& e = *editor();
    EXPECT_FALSE(e.running());
    EXPECT_TRUE(button("ScriptRun")->isVisible());
    EXPECT_TRUE(button("ScriptRun")->isEnabled());
    EXPECT_FALSE(button("ScriptCancel")->isVisible());
    EXPECT_FALSE(e.memo()->isReadOnly());
    for (const char* name : {"ScriptOpen", "ScriptSave", "ScriptClose"}) EXPECT_TRUE(button(name)->isEnabled()) << name;
    EXPECT_FALSE(e.findChild<QProgressBar*>("ScriptProgress")->isVisible());
  }

  bool runOver(int ms = apptest::kRunEndMs) {
    return apptest::runUntil([&] { return !editor()->running() && !w_->scripts().running(); }, ms);
  }

  // Waits until the run has reported its first step.
  bool runStarted() {
    return apptest::runUntil([&] { return editor()->status().startsWith("Step "); });
  }

  fs::path dir_;
  std::unique_ptr<app::MainWindow> w_;
  apptest::MessageWatch messageWatch_;
  QStringList messages_;
};

TEST_F(ScriptEditorFlows, ATypedScriptRunsOnThePhotoAndIsUndoneTwiceOverWithEscBetween) {
  const gfx::ImageRef before = w_->session().document.result;
  app::ScriptEditor& e = openEditor();
  // The example script is there at first.
  EXPECT_TRUE(e.text().startsWith("# Pictaverne Example Script\n"));
  EXPECT_EQ(e.memo()->document()->blockCount(), 21);
  typeScript(e, "# half size, then the Orton look\nRESIZE 50% 50%\nEFFECT OrtonFilter 50 50 50 50 50");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::keyClick(e.memo(), Qt::Key_F5);
    ASSERT_TRUE(e.running());
    EXPECT_TRUE(button("ScriptCancel")->isVisible());
    EXPECT_FALSE(button("ScriptRun")->isVisible());
    EXPECT_FALSE(button("ScriptClose")->isEnabled());
    EXPECT_TRUE(e.memo()->isReadOnly());
    QTest::keyClick(e.memo(), Qt::Key_F5);  // a second F5 starts nothing
    ASSERT_TRUE(runOver());
    expectIdle();
    EXPECT_EQ(e.status(), "Script completed successfully");
    EXPECT_EQ(e.statusColor(), QColor(0x66, 0xFF, 0x66));
    EXPECT_EQ(w_->session().document.result->width(), 320);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    // Undone in the main window; Esc closes the editor; Ctrl+Shift+S brings it back with the text kept.
    QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w_->session().document.result->width(), before->width());
    QTest::keyClick(e.memo(), Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
    QTest::keyClick(w_.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(e.isVisible());
    EXPECT_EQ(e.text(), "# half size, then the Orton look\nRESIZE 50% 50%\nEFFECT OrtonFilter 50 50 50 50 50");
    EXPECT_EQ(e.status(), "Script completed successfully");
  }
}

TEST_F(ScriptEditorFlows, AFaultyScriptIsCheckedAndNotRun) {
  app::ScriptEditor& e = openEditor();
  typeScript(e, "RESET\nBOGUS 1\nEFFECT 300 1 2\nSAVE\nLOAD\nBLEND\nFONT\nTEXT 1\nRESIZE 0 10");
  QTest::mouseClick(button("ScriptRun"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }));
  const QString box = messages_.front();
  EXPECT_TRUE(box.startsWith("Script errors:\n\nLine 2: ")) << box.toStdString();
  EXPECT_TRUE(box.contains("\nLine 6: "));
  EXPECT_FALSE(box.contains("Line 7: "));
  EXPECT_TRUE(box.endsWith("\n... and 3 more errors")) << box.toStdString();
  EXPECT_EQ(e.status(), "Parse errors found");
  EXPECT_EQ(e.statusColor(), QColor(0xFF, 0x66, 0x66));
  expectIdle();
  EXPECT_FALSE(w_->scripts().running());
  // The faulty lines are marked in the text, the cursor on the first; typing takes the marks away.
  QList<int> marked;
  for (const QTextEdit::ExtraSelection& mark : e.memo()->extraSelections())
    marked.push_back(mark.cursor.blockNumber() + 1);
  EXPECT_EQ(marked, QList<int>({2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(e.memo()->textCursor().blockNumber() + 1, 2);
  QTest::keyClick(e.memo(), Qt::Key_Space);
  EXPECT_TRUE(e.memo()->extraSelections().isEmpty());

  // One more than the box shows reads as one error.
  messages_.clear();
  typeScript(e, "BOGUS\nBOGUS\nBOGUS\nBOGUS\nBOGUS\nBOGUS");
  QTest::mouseClick(button("ScriptRun"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }));
  EXPECT_TRUE(messages_.front().endsWith("\n... and 1 more error")) << messages_.front().toStdString();

  // An empty memo says so and runs nothing either.
  typeScript(e, "");
  QTest::keyClick(e.memo(), Qt::Key_F5);
  EXPECT_EQ(e.status(), "Script is empty");
  expectIdle();
}

TEST_F(ScriptEditorFlows, EscAndTheCancelButtonStopALongRunTwiceOver) {
  const gfx::ImageRef before = w_->session().document.result;
  app::ScriptEditor& e = openEditor();
  typeScript(e, kLongScript);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::keyClick(e.memo(), Qt::Key_F5);
    ASSERT_TRUE(runStarted());
    EXPECT_TRUE(QRegularExpression("^Step [1-6]/6: Watercolor$").match(e.status()).hasMatch())
        << e.status().toStdString();
    // The text that runs stays as it was sent: the memo is read-only and inserts are refused.
    QTest::mouseClick(button("insert:Reset"), Qt::LeftButton);
    EXPECT_EQ(e.text(), kLongScript);
    // Neither the close icon nor the Close button hides a running editor.
    EXPECT_FALSE(e.closeEditor());
    EXPECT_TRUE(e.isVisible());
    if (round == 0) QTest::keyClick(e.memo(), Qt::Key_Escape);
    else QTest::mouseClick(button("ScriptCancel"), Qt::LeftButton);
    EXPECT_TRUE(e.isVisible());  // Esc stopped the run, it did not close the window
    ASSERT_TRUE(runOver());
    expectIdle();
    // The user's own cancel, said as such and not as an error.
    EXPECT_EQ(e.status(), "Script cancelled");
    EXPECT_NE(e.statusColor(), QColor(0xFF, 0x66, 0x66));
    EXPECT_EQ(w_->session().document.result, before);  // nothing installed
  }
  // A short script runs to its end afterwards.
  typeScript(e, "RESIZE 50% 50%");
  QTest::keyClick(e.memo(), Qt::Key_F5);
  ASSERT_TRUE(runOver());
  EXPECT_EQ(e.status(), "Script completed successfully");
}

// However the request ends, the editor comes back to idle with the reason in its status.
TEST_F(ScriptEditorFlows, ARefusedOrFailingRunNeverLeavesTheEditorLocked) {
  app::ScriptEditor& e = openEditor();
  typeScript(e, "RESIZE 50% 50%");

  // Another run is going on (started from the window's side).
  ASSERT_TRUE(w_->scripts().runOnCurrentImage(kLongScript));
  QTest::keyClick(e.memo(), Qt::Key_F5);
  expectIdle();
  EXPECT_EQ(e.status(), "Error: A script is already running");
  w_->session().run.cancel = true;
  ASSERT_TRUE(runOver());

  // No picture any more.
  const gfx::ImageRef result = w_->session().document.result, source = w_->session().document.source;
  w_->session().document.result = nullptr;
  QTest::keyClick(e.memo(), Qt::Key_F5);
  expectIdle();
  EXPECT_EQ(e.status(), "Error: No image loaded");
  w_->session().document.result = result;
  w_->session().document.source = source;

  // The main window's handler throws, or refuses without a word.
  auto hosted = e.onRunScript;
  e.onRunScript = [](const std::string&) -> bool { throw std::runtime_error("Out of memory"); };
  QTest::keyClick(e.memo(), Qt::Key_F5);
  expectIdle();
  EXPECT_EQ(e.status(), "Error: Out of memory");
  e.onRunScript = [](const std::string&) { return false; };
  QTest::keyClick(e.memo(), Qt::Key_F5);
  expectIdle();
  EXPECT_EQ(e.status(), "Error: The script could not be started");

  // And the editor runs again afterwards.
  e.onRunScript = hosted;
  QTest::keyClick(e.memo(), Qt::Key_F5);
  ASSERT_TRUE(runOver());
  EXPECT_EQ(e.status(), "Script completed successfully");
}

TEST_F(ScriptEditorFlows, EveryInsertButtonAddsALineThatParses) {
  app::ScriptEditor& e = openEditor();
  typeScript(e, "");
  const char* const buttons[] = {
      "Effect (current)",     "Save", "Load", "Swap", "Reset", "Clear", "Do not clear", "Resize", "Texture", "Frame",
      "Frame (brushstrokes)", "Text", "Font"};
  for (const char* caption : buttons) {
    QPushButton* b = button((std::string("insert:") + caption).c_str());
    ASSERT_NE(b, nullptr) << caption;
    ASSERT_TRUE(b->isVisible()) << caption;
    EXPECT_FALSE(b->toolTip().isEmpty()) << caption;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Blend: the list opens under its button; "multiply" is chosen with the keys.
  QTest::mouseClick(button("insert:Blend"), Qt::LeftButton);
  auto* modes = e.findChild<QComboBox*>("blendModeList");
  ASSERT_TRUE(modes->isVisible());
  ASSERT_TRUE(apptest::runUntil([&] { return modes->view()->isVisible(); }, apptest::kSoonMs));
  QTest::keyClick(modes->view(), Qt::Key_Down);
  QTest::keyClick(modes->view(), Qt::Key_Return);
  ASSERT_TRUE(apptest::runUntil([&] { return !modes->isVisible(); }, apptest::kSoonMs));

  const std::array<int, 5> sliders = w_->parameters().sliderValues();
  const QStringList expected{QString("EFFECT 400 %1 %2 %3 %4 %5")
                                 .arg(sliders[0])
                                 .arg(sliders[1])
                                 .arg(sliders[2])
                                 .arg(sliders[3])
                                 .arg(sliders[4]),
                             "SAVE myslot",
                             "LOAD myslot",
                             "SWAP",
                             "RESET",
                             "CLEAR",
                             "NOCLEAR",
                             "RESIZE 1920 1080",
                             "TEXTURE #1 50 1",
                             "FRAME #0 20 #FFFFFFFF",
                             "FRAME brushstrokes 20 #FFFFFFFF",
                             "TEXT 50% 50% \"Pictaverne\"",
                             "FONT Arial 48 bold #FFFFFFFF",
                             "BLEND myslot 50 multiply"};
  const QStringList lines = e.text().split('\n');
  ASSERT_EQ(lines.size(), expected.size()) << e.text().toStdString();
  for (int i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  const script::ParseResult parsed = script::parseScriptText(e.text().toStdString());
  EXPECT_TRUE(parsed.ok()) << (parsed.errors.empty() ? "" : parsed.errors.front());
  EXPECT_EQ(parsed.commands.size(), size_t(expected.size()));

  // With the caret on the first line, the next line goes right after it.
  QTextCursor c = e.memo()->textCursor();
  c.setPosition(0);
  e.memo()->setTextCursor(c);
  QTest::mouseClick(button("insert:Reset"), Qt::LeftButton);
  QTest::mouseClick(button("insert:Swap"), Qt::LeftButton);
  const QStringList after = e.text().split('\n');
  EXPECT_EQ(after[1], "RESET");
  EXPECT_EQ(after[2], "SWAP");
  EXPECT_EQ(after[3], "SAVE myslot");
  EXPECT_EQ(e.memo()->textCursor().blockNumber(), 2);
}

TEST_F(ScriptEditorFlows, ScriptsAreSavedAndOpenedAgain) {
  app::ScriptEditor& e = openEditor();
  const fs::path file = dir_ / "mine.pvs";
  QString preset = "unset";
  e.chooseSaveFile = [&](const QString& current) {
    preset = current;
    return QString::fromStdString(file.string());
  };
  e.setText(QString::fromUtf8("RESET\nTEXT 50% 50% 'Caf\xC3\xA9'"));  // QTest types ASCII only
  QTest::keyClick(e.memo(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(preset, "");
  EXPECT_EQ(e.status(), "Saved: mine.pvs");
  {
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "RESET\nTEXT 50% 50% 'Caf\xC3\xA9'\n");
  }
  QTest::mouseClick(button("ScriptSave"), Qt::LeftButton);
  EXPECT_EQ(preset, QString::fromStdString(file.string()));  // the save dialog starts on the file

  typeScript(e, "SWAP");
  e.chooseOpenFile = [&] { return QString::fromStdString(file.string()); };
  QTest::mouseClick(button("ScriptOpen"), Qt::LeftButton);
  EXPECT_EQ(e.text(), "RESET\nTEXT 50% 50% 'Caf\u00e9'\n");
  EXPECT_EQ(e.status(), "Opened: mine.pvs");
  EXPECT_EQ(e.currentFilePath(), QString::fromStdString(file.string()));

  // A file that cannot be read is named in a message; the text stays.
  e.chooseOpenFile = [&] { return QString::fromStdString((dir_ / "gone.pvs").string()); };
  QTest::mouseClick(button("ScriptOpen"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }));
  EXPECT_TRUE(messages_.front().contains("gone.pvs"));
  EXPECT_EQ(e.text(), "RESET\nTEXT 50% 50% 'Caf\u00e9'\n");
  // Nor can a file be written into a missing folder.
  messages_.clear();
  e.chooseSaveFile = [&](const QString&) { return QString::fromStdString((dir_ / "none" / "x.pvs").string()); };
  QTest::keyClick(e.memo(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }));
  EXPECT_TRUE(messages_.front().contains("x.pvs"));
  EXPECT_EQ(e.status(), "Opened: mine.pvs");
}

// A named pipe chosen in each of the window's open dialogs for scripts and tables (the editor's Open...,
// the batch's "Load script...", the colour-table panel's "Load from disk...") is refused at once with
// what it is, and the window goes on answering: a reader that waited for a writer would hold it for good.
TEST_F(ScriptEditorFlows, ANamedPipeChosenInAnOpenDialogIsRefusedAndTheWindowAnswers) {
  const testing_support::NamedPipe scriptPipe(dir_ / "pipe.pvs");
  const testing_support::NamedPipe tablePipe(dir_ / "pipe.cube");
  ASSERT_TRUE(scriptPipe.made() && tablePipe.made());
  const QString scriptFile = QString::fromStdString(scriptPipe.path().string());

  app::ScriptEditor& e = openEditor();
  typeScript(e, "SWAP");
  e.chooseOpenFile = [&] { return scriptFile; };
  QTest::mouseClick(button("ScriptOpen"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }, apptest::kSoonMs));
  EXPECT_TRUE(messages_.front().contains(scriptFile + "\": it is a named pipe")) << messages_.front().toStdString();
  EXPECT_EQ(e.text(), "SWAP");
  EXPECT_TRUE(e.currentFilePath().isEmpty());
  typeScript(e, "RESET");  // the editor answers keys
  ASSERT_TRUE(e.closeEditor());

  messages_.clear();
  app::BatchProcessing& batch = w_->batch();
  batch.chooseFiles = [] { return QStringList{QString(PV_TESTDATA_DIR "/photos/") + kPhoto}; };
  batch.chooseScript = [&] { return scriptFile; };
  QTest::keyClick(w_.get(), Qt::Key_B, Qt::ControlModifier);
  ASSERT_TRUE(apptest::runUntil([&] { return batch.prepared(); }, apptest::kSoonMs));
  QTest::mouseClick(w_->findChild<QPushButton*>("batchLoadScript"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }, apptest::kSoonMs));
  EXPECT_TRUE(messages_.front().startsWith("Script has errors:")) << messages_.front().toStdString();
  EXPECT_TRUE(messages_.front().contains(scriptFile + "\": it is a named pipe")) << messages_.front().toStdString();
  EXPECT_FALSE(batch.scriptMode());
  EXPECT_TRUE(batch.prepared());                                                          // still waiting for Start
  QTest::mouseClick(w_->findChild<QPushButton*>("batchCancelPrepared"), Qt::LeftButton);  // the batch answers
  ASSERT_TRUE(apptest::runUntil([&] { return !batch.prepared(); }, apptest::kSoonMs));

  w_->toolPanels().showLutPanel();
  auto* panel = qobject_cast<app::LutPanel*>(w_->panels().panel());
  ASSERT_NE(panel, nullptr);
  const std::string before = w_->session().options.lut.name;
  panel->chooseFile = [&] { return QString::fromStdString(tablePipe.path().string()); };
  QTest::mouseClick(panel->findChild<QPushButton*>("lutLoadButton"), Qt::LeftButton);
  EXPECT_TRUE(panel->problem().contains("it is a named pipe")) << panel->problem().toStdString();
  EXPECT_FALSE(panel->findChild<QPushButton*>("lutSelectButton")->isEnabled());
  QTest::keyClick(panel, Qt::Key_Escape);  // the panel answers keys
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }, apptest::kSoonMs));
  EXPECT_EQ(w_->session().options.lut.name, before);
}

// The cube turns while the editor is idle and shown, not while it runs; the help icon opens and closes
// the reference, and a click into the script or a run puts it away.
TEST_F(ScriptEditorFlows, TheCubeTurnsWhileIdleAndTheHelpIconOpensTheReference) {
  app::ScriptEditor& e = openEditor();
  ASSERT_TRUE(apptest::runUntil([&] { return e.cube()->turning(); }, apptest::kSoonMs));
  // Behind the text, as a backdrop: the memo is stacked above the cube, and its letters are drawn.
  QWidget* under = e.cube()->parentWidget();
  ASSERT_EQ(under, e.memo()->parentWidget());
  EXPECT_LT(under->children().indexOf(e.cube()), under->children().indexOf(e.memo()));
  typeScript(e, kLongScript);
  QTest::keyClick(e.memo(), Qt::Key_F5);
  EXPECT_FALSE(e.cube()->turning());
  QTest::mouseClick(button("ScriptCancel"), Qt::LeftButton);
  ASSERT_TRUE(runOver());
  EXPECT_TRUE(e.cube()->turning() || e.cube()->tooSlow());

  auto* help = e.findChild<QWidget*>("scriptHelp");
  ASSERT_NE(help, nullptr);
  QTest::mouseClick(help, Qt::LeftButton);
  ASSERT_NE(e.helpPanel(), nullptr);
  EXPECT_TRUE(e.helpPanel()->isVisible());
  QTest::mouseClick(help, Qt::LeftButton);
  EXPECT_FALSE(e.helpPanel()->isVisible());
  QTest::mouseClick(help, Qt::LeftButton);
  QTest::mouseClick(e.memo()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(e.helpPanel()->isVisible());
  QTest::mouseClick(help, Qt::LeftButton);
  QTest::keyClick(e.memo(), Qt::Key_F5);
  EXPECT_FALSE(e.helpPanel()->isVisible());
  QTest::keyClick(e.memo(), Qt::Key_Escape);
  ASSERT_TRUE(runOver());
  // Closing the editor stops the cube.
  ASSERT_TRUE(e.closeEditor());
  EXPECT_FALSE(e.cube()->turning());
}

// Made while another language is chosen, the editor shows its captions, hints and group labels in it.
TEST_F(ScriptEditorFlows, TheEditorIsTranslatedWhenItIsMade) {
  app::buildTranslations({"Run", "Do not clear", "NOCLEAR", "CANVAS", "Insert command"},
                         {"Start", "Nicht leeren", "NICHTLEEREN", "LEINWAND", "Befehl einfuegen"});
  app::setCurrentLanguage("de");
  app::ScriptEditor& e = openEditor();
  app::setCurrentLanguage("en");
  app::clearTranslations();
  EXPECT_EQ(button("ScriptRun")->text(), "Start");
  QPushButton* noClear = button("insert:Do not clear");
  EXPECT_EQ(noClear->text(), "Nicht leeren");
  EXPECT_EQ(noClear->toolTip(), "NICHTLEEREN");
  QStringList labels;
  for (const QLabel* l : e.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("LEINWAND")) << labels.join("|").toStdString();
  EXPECT_TRUE(labels.contains("Befehl einfuegen"));
  // The lines it inserts stay in the script language.
  typeScript(e, "");
  QTest::mouseClick(noClear, Qt::LeftButton);
  EXPECT_EQ(e.text(), "NOCLEAR");
}

// A full reset (Ctrl+Shift+N) puts the example script back, without its third RESET, and closes the editor.
TEST_F(ScriptEditorFlows, AFullResetPutsTheExampleBackAndClosesTheEditor) {
  app::ScriptEditor& e = openEditor();
  typeScript(e, "RESIZE 50% 50%");
  QTest::keyClick(e.memo(), Qt::Key_F5);
  ASSERT_TRUE(runOver());
  ASSERT_FALSE(e.status().isEmpty());
  QStringList asked;
  apptest::BoxAnswer answer;
  messageWatch_.stop();
  answer.start("Discard", asked);  // the script's result was never saved
  QTest::keyClick(w_.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  answer.stop();
  messageWatch_.start(messages_);
  EXPECT_EQ(asked.size(), 1);
  EXPECT_FALSE(w_->session().document.result);
  EXPECT_FALSE(e.isVisible());
  EXPECT_EQ(e.memo()->document()->blockCount(), 20);
  EXPECT_TRUE(e.text().endsWith("\nTEXTURE #2 30 1"));
  EXPECT_EQ(e.status(), "");
  // Without a picture the shortcut opens nothing.
  QTest::keyClick(w_.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_FALSE(e.isVisible());
}

TEST_F(ScriptEditorFlows, DraggingTheTopBarMovesTheWindow) {
  app::ScriptEditor& e = openEditor();
  auto* bar = e.findChild<QWidget*>("ScriptEditorTopBar");
  ASSERT_NE(bar, nullptr);
  const QPoint start = e.pos();
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(200, 20));
  QTest::mouseMove(bar, QPoint(260, 50));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(260, 50));
  EXPECT_EQ(e.pos(), start + QPoint(60, 30));
  QTest::mouseMove(bar, QPoint(300, 10));  // no button held: nothing moves
  EXPECT_EQ(e.pos(), start + QPoint(60, 30));
}

TEST_F(ScriptEditorFlows, TheColorTablePanelPutsTheEditorAwayAndBringsItBack) {
  app::ScriptEditor& e = openEditor();
  w_->toolPanels().showLutPanel();
  ASSERT_TRUE(w_->panels().isOpen());
  EXPECT_FALSE(e.isVisible());
  QTest::keyClick(w_->panels().panel(), Qt::Key_Escape);
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_TRUE(e.isVisible());

  // Closed before, it stays closed.
  ASSERT_TRUE(e.closeEditor());
  w_->toolPanels().showLutPanel();
  QTest::keyClick(w_->panels().panel(), Qt::Key_Escape);
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_FALSE(e.isVisible());
}

}  // namespace
