// Choosing the colour table through the real window, with mouse and keys: "Select LUT..." opens the
// panel, "Select" makes the choice the effect's and recomputes the preview, Esc leaves the choice alone,
// and a .cube file comes in through the open dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/main_window.h"
#include "app/panels/color_table/lut_panel.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/tool_panel_hosting.h"
#include "effects/photo/apply_lut.h"
#include "effects/photo/embedded_luts.h"
#include "rtl/zip.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::runUntil;

constexpr const engine::EffectDescriptor* kColorTables = &effects::kColorTableEffect;

class LutPanelFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }

  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    ASSERT_TRUE(apptest::showAndStart(*w_));
    w_->setGeometry(0, 0, 1400, 900);
    runUntil([] { return false; }, 50);
    messageWatch_.start(messages_);
  }
  void TearDown() override {
    messageWatch_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
  }

  // Opens the colour-table effect by its group header and list row.
  void selectColorTables() {
    auto* header = w_->findChild<QWidget*>("effectGroup4");
    ASSERT_NE(header, nullptr);
    if (w_->effectLists().expandedIndex() != 3) QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(40, 12));
    QListWidget* list = w_->effectLists().list(3);
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    ASSERT_EQ(w_->selectedEffect(), kColorTables);
  }
  // Clicks "Select LUT..."; the panel that opened, or null.
  app::LutPanel* openPanel() {
    auto* button = w_->findChild<QPushButton*>("lutButton");
    EXPECT_TRUE(button && button->isVisible());
    if (!button) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    return qobject_cast<app::LutPanel*>(w_->panels().panel());
  }
  static void clickTable(app::LutPanel* panel, const QString& name) {
    QListWidget* list = panel->list();
    const auto items = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
  }
  void clickSelect(app::LutPanel* panel) {
    QTest::mouseClick(panel->findChild<QPushButton*>("lutSelectButton"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen(); }));
  }
  // Keys go where the user's focus is (the window is active again once a dialog has closed).
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    if (!w_->isActiveWindow()) {
      w_->activateWindow();
      runUntil([&] { return w_->isActiveWindow(); }, apptest::kSoonMs);
    }
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == w_.get() ? target : w_.get(), k, m);
  }
  // Waits until the preview box's timers have started what they were asked for.
  bool previewTimersIdle() {
    app::PreviewBox* box = w_->parameters().previewBox();
    return runUntil([&] { return !box->updatePreviewTimer().isActive() && !box->previewDebounceTimer().isActive(); });
  }
  bool applyRunsToItsEnd() {
    const int state = w_->session().document.history.cursorPosition();
    QTest::mouseClick(w_->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    if (!runUntil([&] { return !w_->session().run.busy(); })) return false;
    return w_->session().document.history.cursorPosition() == state + 1;
  }

  std::unique_ptr<app::MainWindow> w_;
  apptest::MessageWatch messageWatch_;
  QStringList messages_;
};

TEST_F(LutPanelFlows, ABuiltInTableIsChosenWithSelectAndKeptThroughEscAndUndo) {
  ASSERT_TRUE(apptest::openPicture(w_->commands(), PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
  selectColorTables();
  const engine::LutChoice& lut = w_->session().options.lut;
  EXPECT_EQ(lut.name, "Architecture");
  const std::vector<uint8_t> blues = effects::findEmbeddedLut("Blues")->data;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::LutPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    clickTable(panel, "Blues");
    ASSERT_TRUE(runUntil([&] { return !panel->previewPending(); }));
    EXPECT_TRUE(panel->previewImage());
    ASSERT_TRUE(previewTimersIdle());
    runUntil([] { return false; }, 300);
    const uint64_t previews = w_->session().run.previewGeneration.load();
    const gfx::ImageRef shown = w_->parameters().previewBox()->shownPicture();
    clickSelect(panel);
    EXPECT_EQ(lut.name, "Blues");
    EXPECT_EQ(lut.data, blues);
    EXPECT_TRUE(lut.filePath.empty());
    // The window's preview is computed again, with the new table.
    ASSERT_TRUE(runUntil([&] {
      return w_->session().run.previewGeneration.load() > previews &&
             w_->parameters().previewBox()->shownPicture() != shown;
    }));
    ASSERT_TRUE(previewTimersIdle());

    ASSERT_TRUE(applyRunsToItsEnd());
    key(Qt::Key_Z, Qt::ControlModifier);

    // Reopened on the choice; another table clicked, then Esc: nothing changes.
    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->list()->currentItem()->text(), "Blues");
    clickTable(panel, "Kodachrome");
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen(); }));
    EXPECT_EQ(lut.name, "Blues");
    EXPECT_EQ(lut.data, blues);
    ASSERT_TRUE(applyRunsToItsEnd());
    key(Qt::Key_Z, Qt::ControlModifier);
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

TEST_F(LutPanelFlows, ACubeFileComesThroughTheOpenDialog) {
  ASSERT_TRUE(apptest::openPicture(w_->commands(), PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
  selectColorTables();
  const QString file = QFileInfo(PV_TESTDATA_DIR "/luts/kdenlive-BLUE_TINT-33.cube").canonicalFilePath();
  app::LutPanel* panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // The dialog is modal: answer it as the user would, with the file typed in.
  QString title;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      title = dialog->windowTitle();
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();
    }
  });
  answer.start();
  QTest::mouseClick(panel->findChild<QPushButton*>("lutLoadButton"), Qt::LeftButton);
  answer.stop();
  EXPECT_EQ(title, "Select LUT File (.cube)");
  EXPECT_EQ(panel->selectedName(), "kdenlive-BLUE_TINT-33");
  ASSERT_TRUE(runUntil([&] { return !panel->previewPending(); }));
  EXPECT_TRUE(panel->previewImage());
  clickSelect(panel);
  const engine::LutChoice& lut = w_->session().options.lut;
  EXPECT_EQ(lut.name, "kdenlive-BLUE_TINT-33");
  EXPECT_EQ(lut.filePath, file.toStdString());
  EXPECT_TRUE(lut.data.empty());  // the effect reads the file itself
  ASSERT_TRUE(applyRunsToItsEnd());

  // Reopened: the remembered file is read again and stays the choice.
  panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->selectedFilePath(), file.toStdString());
  EXPECT_FALSE(panel->selectedData().empty());
  key(Qt::Key_Escape);
  ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_EQ(lut.filePath, file.toStdString());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

// A file the reader refuses is said so in the preview box with the reader's reason, and cannot be
// selected, by the button or by Enter; a good file is chosen as itself, with no built-in table marked,
// and the window names it.
TEST_F(LutPanelFlows, ABrokenCubeFileIsRefusedWithItsReason) {
  ASSERT_TRUE(apptest::openPicture(w_->commands(), PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
  selectColorTables();
  const engine::LutChoice& lut = w_->session().options.lut;
  const std::string before = lut.name;
  auto* named = w_->findChild<QLabel*>("lutName");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->text().toStdString(), before);
  // The open dialog is answered with the file, as ACubeFileComesThroughTheOpenDialog does through the
  // dialog itself.
  auto loadThroughDialog = [&](app::LutPanel* panel, const QString& file) {
    panel->chooseFile = [file] { return QFileInfo(file).canonicalFilePath(); };
    QTest::mouseClick(panel->findChild<QPushButton*>("lutLoadButton"), Qt::LeftButton);
  };
  app::LutPanel* panel = openPanel();
  ASSERT_NE(panel, nullptr);
  // The button's fill, inside its rounded edge and clear of its text: a disabled Select must look it.
  QPushButton* select = panel->findChild<QPushButton*>("lutSelectButton");
  auto fill = [select] { return select->grab().toImage().pixelColor(4, select->height() / 2); };
  ASSERT_TRUE(select->isEnabled());
  const QColor enabledFill = fill();
  for (const char* bad :
       {"cube-huge-size.cube", "cube-truncated.cube", "empty.cube", "wrong-size-17-has-16cubed.cube"}) {
    SCOPED_TRACE(bad);
    loadThroughDialog(panel, QString(PV_TESTDATA_DIR "/bad/") + bad);
    EXPECT_FALSE(panel->problem().isEmpty());
    EXPECT_FALSE(select->isEnabled());
    EXPECT_NE(fill(), enabledFill);
    key(Qt::Key_Return);
    runUntil([] { return false; }, 50);
    ASSERT_TRUE(w_->panels().isOpen());
    EXPECT_EQ(lut.name, before);
  }
  // A good file: chosen, nothing built-in marked, and named in the window after Select.
  loadThroughDialog(panel, QString(PV_TESTDATA_DIR "/luts/kdenlive-BLUE_TINT-33.cube"));
  EXPECT_TRUE(panel->problem().isEmpty());
  EXPECT_TRUE(select->isEnabled());
  EXPECT_EQ(fill(), enabledFill);
  clickSelect(panel);
  EXPECT_EQ(named->text(), "kdenlive-BLUE_TINT-33");
  panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->list()->currentItem(), nullptr);
  EXPECT_TRUE(panel->list()->selectedItems().isEmpty());
  key(Qt::Key_Escape);
  ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

// A table memory could not read is no missing table: the panel that cannot read its archive stays shut,
// and a table click that cannot read the table keeps the choice (and its mark in the list); both say so.
// Nothing falls back to the first table, whether the choice is a built-in table or a file.
TEST_F(LutPanelFlows, ATableMemoryCouldNotReadKeepsTheChoiceAndSaysSo) {
  ASSERT_TRUE(apptest::openPicture(w_->commands(), PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
  selectColorTables();
  const engine::LutChoice& lut = w_->session().options.lut;
  const QString file = QFileInfo(PV_TESTDATA_DIR "/luts/kdenlive-BLUE_TINT-33.cube").canonicalFilePath();
  struct Case {
    const char* choice;
    QString file;  // empty: the built-in table Kodachrome
  };
  for (const Case& c : {Case{"Kodachrome", {}}, Case{"kdenlive-BLUE_TINT-33", file}}) {
    SCOPED_TRACE(c.choice);
    app::LutPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    if (c.file.isEmpty()) {
      clickTable(panel, c.choice);
    } else {
      panel->chooseFile = [&c] { return c.file; };
      QTest::mouseClick(panel->findChild<QPushButton*>("lutLoadButton"), Qt::LeftButton);
    }
    clickSelect(panel);
    const engine::LutChoice before = lut;
    ASSERT_EQ(before.name, c.choice);
    messages_.clear();

    {
      const rtl::ZipReadFault fault(1);
      EXPECT_EQ(openPanel(), nullptr);
      EXPECT_TRUE(fault.happened());
    }
    EXPECT_FALSE(w_->panels().isOpen());
    EXPECT_EQ(messages_, QStringList{"Not enough memory"});

    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    {
      const rtl::ZipReadFault fault(1);
      clickTable(panel, "Blues");
      EXPECT_TRUE(fault.happened());
    }
    EXPECT_EQ(messages_, (QStringList{"Not enough memory", "Not enough memory"}));
    ASSERT_TRUE(w_->panels().isOpen());
    EXPECT_EQ(panel->selectedName(), c.choice);
    EXPECT_EQ(panel->selectedFilePath(), c.file.toStdString());
    const QListWidgetItem* marked = panel->list()->currentItem();
    EXPECT_EQ(marked ? marked->text() : QString(), c.file.isEmpty() ? QString(c.choice) : QString());
    EXPECT_EQ(panel->list()->selectedItems().size(), c.file.isEmpty() ? 1 : 0);
    clickSelect(panel);
    EXPECT_EQ(lut.name, before.name);
    EXPECT_EQ(lut.data, before.data);
    EXPECT_EQ(lut.filePath, before.filePath);
  }
  EXPECT_EQ(messages_.size(), 2) << messages_.join("; ").toStdString();
}

TEST_F(LutPanelFlows, WithoutAPictureTheButtonOpensNothing) {
  ASSERT_FALSE(w_->session().document.result);
  selectColorTables();
  auto* button = w_->findChild<QPushButton*>("lutButton");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(w_->panels().isOpen());
  w_->toolPanels().showLutPanel();
  EXPECT_FALSE(w_->panels().isOpen());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

}  // namespace
