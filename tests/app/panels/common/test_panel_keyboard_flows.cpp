// An open tool panel holds the keyboard and the document: the keys a user presses go to the panel,
// also after a click on the frosted backdrop beside it, no shortcut acts on the document behind it, Esc
// closes it and Enter applies it to the one document it was opened over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/chrome/main_menu.h"
#include "app/document/document_commands.h"
#include "app/gallery/gallery_panel.h"
#include "app/main_window.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/tool_list.h"
#include "app/panels/tool_panel_hosting.h"
#include "app/script/batch_processing.h"
#include "app/script/script_editor.h"
#include "app/view/workspace_view.h"
#include "engine/frame_composition.h"
#include "rtl/threads.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::runUntil;

class PanelKeyboardFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->openUrl = [](const QUrl&) { return true; };
    w_->quitApplication = [this] { ++quits_; };
    w_->batch().chooseFiles = [this] {
      ++dialogs_;
      return QStringList();
    };
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(w_->commands().openDefaultImage());
    activate();
    // Any dialog a refused command would open is noted and closed, so the test goes on to fail.
    dialogWatch_.setInterval(20);
    QObject::connect(&dialogWatch_, &QTimer::timeout, [this] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++dialogs_;
        if (auto* box = qobject_cast<QMessageBox*>(d)) messages_.push_back(box->text());
        d->reject();
      }
    });
    dialogWatch_.start();
  }
  void TearDown() override {
    dialogWatch_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
  }
  void activate() {
    w_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
  }
  // Keys go where the user's focus is, as on a real keyboard.
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    if (!w_->isActiveWindow()) activate();
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, k, m);
    QCoreApplication::sendPostedEvents();
    runUntil([] { return false; }, 15);
  }
  void clickTool(app::ToolList::Tool tool) {
    QTest::mouseClick(w_->tools().row(tool), Qt::LeftButton, {}, QPoint(120, 15));
    runUntil([] { return false; }, 30);
  }

  std::unique_ptr<app::MainWindow> w_;
  QTimer dialogWatch_;
  QStringList messages_;
  int dialogs_ = 0;
  int quits_ = 0;
};

TEST_F(PanelKeyboardFlows, EveryPanelKeepsTheKeysAndTheDocumentUntilItCloses) {
  engine::Document& doc = w_->session().document;
  // A picture of another size waits on the clipboard, as in the report that started this.
  QGuiApplication::clipboard()->setImage(QImage(97, 61, QImage::Format_ARGB32_Premultiplied));
  key(Qt::Key_R);  // a result that differs from the source, and a step to undo
  ASSERT_EQ(doc.history.count(), 2);

  struct Opener {
    const char* name;
    std::function<void()> open;
  };
  const Opener openers[] = {
      {"texture", [&] { clickTool(app::ToolList::Tool::AddTexture); }},
      {"frame", [&] { clickTool(app::ToolList::Tool::AddFrame); }},
      {"resize", [&] { key(Qt::Key_R, Qt::ControlModifier); }},
      {"colour table", [&] { w_->toolPanels().showLutPanel(); }},
      {"combine by F11", [&] { key(Qt::Key_F11); }},
      {"combine from the menu",
       [&] {
         key(Qt::Key_F10);
         QWidget* row = w_->mainMenu().row("Combine source/result");
         ASSERT_NE(row, nullptr);
         QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
         runUntil([] { return false; }, 30);
       }},
      {"combine from the gallery", [&] { w_->gallery().dropThumbnail(0); }},
  };
  // The window's document commands, each of which would change what the panel works on.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } shortcuts[] = {
      {Qt::Key_E, {}},
      {Qt::Key_R, {}},
      {Qt::Key_L, {}},
      {Qt::Key_S, {}},
      {Qt::Key_F12, {}},
      {Qt::Key_F11, {}},
      {Qt::Key_V, Qt::ControlModifier},
      {Qt::Key_O, Qt::ControlModifier},
      {Qt::Key_Z, Qt::ControlModifier},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
      {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier},
      {Qt::Key_B, Qt::ControlModifier},
      {Qt::Key_E, Qt::ControlModifier},
      {Qt::Key_Q, Qt::ControlModifier},
  };

  for (const Opener& opener : openers) {
    for (int round = 0; round < 2; ++round) {
      const bool clickBeside = round == 1;
      SCOPED_TRACE(std::string(opener.name) + (clickBeside ? ", after a click beside the panel" : ""));
      opener.open();
      ASSERT_TRUE(w_->panels().isOpen());
      QWidget* panel = w_->panels().panel();
      if (clickBeside) {
        // Over the workspace, where the picture lies under the frosted copy.
        const QPoint beside = w_->workspace().mapTo(w_.get(), QPoint(20, 20));
        QTest::mouseClick(w_->panels().backdrop(), Qt::LeftButton, {}, beside);
        runUntil([] { return false; }, 20);
      }
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_TRUE(panel == QApplication::focusWidget() || panel->isAncestorOf(QApplication::focusWidget()));

      const gfx::ImageRef result = doc.result, source = doc.source;
      const int steps = doc.history.count(), cursor = doc.history.cursorPosition();
      for (const auto& s : shortcuts) key(s.key, s.mods);
      // Keys sent to the window itself (as when it held the focus) are the panel's all the same.
      for (const auto& s : shortcuts) {
        QTest::keyClick(w_.get(), s.key, s.mods);
        runUntil([] { return false; }, 5);
      }
      EXPECT_EQ(doc.result, result);
      EXPECT_EQ(doc.source, source);
      EXPECT_EQ(doc.history.count(), steps);
      EXPECT_EQ(doc.history.cursorPosition(), cursor);
      EXPECT_FALSE(w_->workspace().splitView());
      EXPECT_EQ(w_->scriptEditor(), nullptr);
      EXPECT_EQ(quits_, 0);
      EXPECT_EQ(dialogs_, 0) << messages_.join("|").toStdString();
      ASSERT_EQ(w_->panels().panel(), panel);  // the same panel, still open

      if (!clickBeside) {
        QTest::keyClick(w_.get(), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen(); }));
        EXPECT_EQ(doc.result, result);
        EXPECT_EQ(doc.history.count(), steps);
        continue;
      }
      key(Qt::Key_Return);
      ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen() && !w_->session().run.documentWriting(); }));
      // Whatever the panel made, result and source are of one picture.
      ASSERT_TRUE(doc.result && doc.source);
      EXPECT_EQ(doc.result->width(), doc.source->width());
      EXPECT_EQ(doc.result->height(), doc.source->height());
    }
  }
}

// "Apply frame" hides the panel while the frame is composed on a worker: the keys stay with the overlay
// meanwhile, and neither a second Enter nor Esc nor a shortcut acts before the framed pictures arrive.
TEST_F(PanelKeyboardFlows, WhileAFrameIsComposedTheKeysStayWithTheOverlay) {
  // The composition waits on its worker until the test lets it go on.
  auto entered = std::make_shared<std::atomic<bool>>(false), release = std::make_shared<std::atomic<bool>>(false);
  w_->toolPanels().frameComposer = [entered, release](const gfx::ImageRef& r, const gfx::ImageRef& s,
                                                      const gfx::ImageRef& f, int margin, gfx::Color color) {
    *entered = true;
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return engine::frameResultAndSource(r, s, f, margin, color);
  };
  engine::Document& doc = w_->session().document;
  const gfx::ImageRef source = doc.source;
  const int steps = doc.history.count();
  clickTool(app::ToolList::Tool::AddFrame);
  ASSERT_TRUE(w_->panels().isOpen());
  key(Qt::Key_Return);
  ASSERT_TRUE(runUntil([&] { return entered->load(); }));
  ASSERT_FALSE(w_->panels().panel()->isVisible());
  for (Qt::Key k : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_R, Qt::Key_F12, Qt::Key_Space}) key(k);
  QTest::keyClick(w_.get(), Qt::Key_Escape);
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus == &w_->panels() || w_->panels().isAncestorOf(focus));
  EXPECT_TRUE(w_->panels().isOpen());
  EXPECT_EQ(doc.source, source);
  EXPECT_EQ(doc.history.count(), steps);
  *release = true;  // the composition goes on
  ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen() && !w_->session().run.holds(engine::RunKind::Frame); }));
  EXPECT_EQ(doc.history.count(), steps + 1);
  EXPECT_EQ(doc.result->width(), doc.source->width());
  EXPECT_EQ(dialogs_, 0) << messages_.join("|").toStdString();
}

TEST_F(PanelKeyboardFlows, NothingIsDroppedBehindAnOpenPanel) {
  key(Qt::Key_F11);
  ASSERT_TRUE(w_->panels().isOpen());
  const gfx::ImageRef result = w_->session().document.result;
  // The drop lands where the workspace lies under the backdrop.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString(PV_TESTDATA_DIR) + "/photos/mate-dune-1680x1050.jpg")});
  const QPoint at = w_->workspace().mapTo(w_.get(), QPoint(40, 40));
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(w_.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(w_.get(), &drop);
  runUntil([] { return false; }, 30);
  EXPECT_EQ(w_->session().document.result, result);
  EXPECT_TRUE(w_->panels().isOpen());
}

}  // namespace
