// The update check driven through the window with the U key, against a server on the loopback
// address: the new-version panel, the fading note, silence on a bad answer or a time-out, and a window
// closed while the check waits; and the command key's reading of Ctrl, Alt and Meta.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/chrome/title_bar.h"
#include "app/document/document_commands.h"
#include "app/main_window.h"
#include "app/panels/image_tools.h"
#include "app/update/update_notice.h"
#include "app/view/workspace_view.h"
#include "tests/app/loopback_http.h"
#include "tests/app/window_test_util.h"

namespace {

using namespace std::chrono_literals;

class UpdateFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    ASSERT_TRUE(apptest::showAndStart(*w_));
    w_->setGeometry(0, 0, 1400, 900);
    apptest::runUntil([] { return false; }, 50);
    note_ = w_->findChild<app::FadingNote*>("statusNote");
    ASSERT_NE(note_, nullptr);
    note_->setFadeTiming(20, 20);
    w_->newVersionPanel().openSite = [this](const QUrl& url) { opened_.push_back(url); };
  }
  void TearDown() override {
    if (w_) apptest::stopRuns(*w_);
    w_.reset();
  }
  // Points the window's check at the local server, with time-outs short enough for a test.
  void serveLocally(std::chrono::milliseconds timeout = 3000ms) {
    app::UpdateRequest r;
    r.url = server_.url();
    r.connectTimeout = timeout;
    r.responseTimeout = timeout;
    w_->updates().setRequest(r);
    w_->updates().setEnabled(true);
  }
  // Presses U and waits for the answer to be handled.
  void pressU() {
    QTest::keyClick(w_.get(), Qt::Key_U);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->updates().busy(); }));
  }
  // Esc and an undo between two rounds: neither may leave the check unable to run again.
  void escapeAndUndo() {
    QTest::keyClick(w_.get(), Qt::Key_Escape);
    QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier);
  }
  app::NewVersionPanel& panel() { return w_->newVersionPanel(); }

  apptest::LoopbackHttp server_;
  std::unique_ptr<app::MainWindow> w_;
  app::FadingNote* note_ = nullptr;
  std::vector<QUrl> opened_;
};

TEST_F(UpdateFlows, TestsNeverAskTheWebSite) {
  EXPECT_FALSE(w_->updates().enabled());
  QTest::keyClick(w_.get(), Qt::Key_U);
  EXPECT_FALSE(w_->updates().busy());
  EXPECT_TRUE(panel().isHidden());
  // The user asked: the note says why nothing else happens.
  EXPECT_EQ(note_->text(), "Update checks are turned off.");
}

TEST_F(UpdateFlows, NewerVersionShowsThePanelUntilAButtonIsPressed) {
  ASSERT_TRUE(w_->commands().openDefaultImage());
  serveLocally();
  server_.answer(200, "  V4.31_rc1 \r\n");
  for (int round = 0; round < 2; ++round) {
    pressU();
    ASSERT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().message()->text(),
              "Version V4.31 is available.\r\nYou are currently using 4.30.\r\n\r\n"
              "Please visit our web site to download the new version.");
    // Centred in the workspace.
    const QRect area = w_->workspace().rect();
    EXPECT_EQ(panel().geometry().center().x(), area.center().x()) << round;
    EXPECT_NEAR(panel().geometry().center().y(), area.center().y(), 1) << round;
    EXPECT_TRUE(note_->text().isEmpty());
    // The web site's address fits on its button.
    EXPECT_FALSE(panel().siteButton()->text().contains(QChar(0x2026))) << panel().siteButton()->text().toStdString();
    // A second check while the panel is up rewrites it; the panel stays.
    server_.answer(200, "5.0");
    pressU();
    EXPECT_TRUE(panel().isVisible());
    EXPECT_TRUE(panel().message()->text().startsWith("Version 5.0 is available."));
    if (round == 0) {
      QTest::mouseClick(panel().cancelButton(), Qt::LeftButton);
      EXPECT_TRUE(opened_.empty());
    } else {
      QTest::mouseClick(panel().siteButton(), Qt::LeftButton);
      ASSERT_EQ(opened_.size(), 1u);
      EXPECT_EQ(opened_[0].toString().toStdString(), std::string(app::kWebSite));
    }
    EXPECT_TRUE(panel().isHidden());
    escapeAndUndo();
    server_.answer(200, "  V4.31_rc1 \r\n");
  }
  EXPECT_EQ(server_.requests(), 4);
}

TEST_F(UpdateFlows, SameOrOlderVersionShowsANoteThatFadesAway) {
  serveLocally();
  for (const char* reply : {"4.30", "4.5"}) {
    server_.answer(200, reply);
    pressU();
    EXPECT_EQ(note_->text(), "Pictaverne Velmora is up to date") << reply;
    EXPECT_TRUE(panel().isHidden());
    ASSERT_TRUE(apptest::runUntil([&] { return note_->text().isEmpty(); })) << reply;
    EXPECT_EQ(note_->opacity(), 1.0);
    escapeAndUndo();
  }
}

TEST_F(UpdateFlows, ASecondNoteIsNotClearedByTheFirstOnesFade) {
  note_->setFadeTiming(0, 400);
  note_->showNote("first");
  ASSERT_TRUE(apptest::runUntil([&] { return note_->opacity() < 0.9; }));
  note_->showNote("second");
  EXPECT_EQ(note_->text(), "second");
  EXPECT_EQ(note_->opacity(), 1.0);
  ASSERT_TRUE(apptest::runUntil([&] { return note_->text().isEmpty(); }));
  EXPECT_EQ(note_->opacity(), 1.0);
}

// A bad answer or a time-out: the check at start-up shows nothing, the user's U says it could not check;
// the next check still works.
TEST_F(UpdateFlows, BadAnswersAndTimeOutsShowNothingAndTheNextCheckStillWorks) {
  serveLocally(150ms);
  const auto nothingShown = [&] { return panel().isHidden() && note_->text().isEmpty(); };
  const auto toldUser = [&] {
    const bool told = panel().isHidden() && note_->text() == "Could not check for updates. Please try again later.";
    note_->clear();
    return told;
  };
  const auto atStartUp = [&] {
    w_->updates().check();
    EXPECT_TRUE(apptest::runUntil([&] { return !w_->updates().busy(); }));
  };
  server_.answer(200, "<html><body>Server error</body></html>");
  atStartUp();
  EXPECT_TRUE(nothingShown());
  pressU();
  EXPECT_TRUE(toldUser());
  server_.answer(503, "4.31");
  atStartUp();
  EXPECT_TRUE(nothingShown());
  pressU();
  EXPECT_TRUE(toldUser());
  server_.answer(200, "4.31.1");
  pressU();
  EXPECT_TRUE(toldUser());
  server_.stayQuiet();
  atStartUp();
  EXPECT_TRUE(nothingShown());
  pressU();
  EXPECT_TRUE(toldUser());
  server_.answer(200, "4.31");
  pressU();
  EXPECT_TRUE(panel().isVisible());
}

TEST_F(UpdateFlows, ClosingTheWindowWhileTheCheckWaitsDropsItsAnswer) {
  // The server keeps silent and the time-out is a minute away: only the window's cancel ends the check.
  server_.stayQuiet();
  serveLocally(60000ms);
  QTest::keyClick(w_.get(), Qt::Key_U);
  ASSERT_TRUE(w_->updates().busy());
  ASSERT_TRUE(apptest::runUntil([&] { return server_.requests() == 1; }));
  w_->close();
  w_.reset();
  EXPECT_TRUE(rtl::waitForThreads(std::chrono::seconds(20), true));
  // Whatever was still queued for the window runs into nothing.
  apptest::runUntil([] { return false; }, 50);
}

TEST_F(UpdateFlows, CtrlOrAltCommandsAndMetaIsIgnored) {
  serveLocally();
  server_.answer(200, "4.31");
  ASSERT_TRUE(w_->commands().openDefaultImage());
  // Ctrl+U and Alt+U are not the update key; Meta+U is, Meta counting for nothing.
  QTest::keyClick(w_.get(), Qt::Key_U, Qt::ControlModifier);
  QTest::keyClick(w_.get(), Qt::Key_U, Qt::AltModifier);
  EXPECT_FALSE(w_->updates().busy());
  QTest::keyClick(w_.get(), Qt::Key_U, Qt::MetaModifier);
  EXPECT_TRUE(w_->updates().busy());
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->updates().busy(); }));
  EXPECT_EQ(server_.requests(), 1);

  // Split view: S, with Meta or without (with the command key it saves).
  const bool split = w_->workspace().splitView();
  QTest::keyClick(w_.get(), Qt::Key_S, Qt::MetaModifier);
  EXPECT_NE(w_->workspace().splitView(), split);
  QTest::keyClick(w_.get(), Qt::Key_S);
  EXPECT_EQ(w_->workspace().splitView(), split);

  // Undo: Alt+Z like Ctrl+Z; Meta+Z is a plain Z, which is no shortcut.
  const int width = w_->session().document.result->width();
  for (const Qt::KeyboardModifier command : {Qt::ControlModifier, Qt::AltModifier}) {
    w_->imageTools().rotate(true);
    ASSERT_NE(w_->session().document.result->width(), width);
    QTest::keyClick(w_.get(), Qt::Key_Z, Qt::MetaModifier);
    EXPECT_NE(w_->session().document.result->width(), width);
    QTest::keyClick(w_.get(), Qt::Key_Z, command);
    EXPECT_EQ(w_->session().document.result->width(), width) << command;
  }
}

}  // namespace
