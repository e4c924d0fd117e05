// The borderless window's frame driven with the mouse through the window system's path (so that the
// toolkit knows which buttons are held): the title strip moves the window only after a hold, the edge
// strips resize it down to its smallest size, the custom maximise and its restore, and the buttons
// that close, reset, help and invite a donation.
#define QTEST_QPA_MOUSE_HANDLING
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "app/chrome/donation_panel.h"
#include "app/chrome/title_bar.h"
#include "app/chrome/window_chrome.h"
#include "app/document/document_commands.h"
#include "app/main_window.h"
#include "app/panels/manual_brush/manual_brush_hosting.h"
#include "tests/app/window_test_util.h"

namespace {

class WindowChromeFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->openUrl = [this](const QUrl& url) {
      opened_.push_back(url.toString());
      return true;
    };
    w_->quitApplication = [this] { ++quits_; };
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(w_->commands().openDefaultImage());
    title_ = w_->findChild<app::TitleBar*>();
    ASSERT_NE(title_, nullptr);
  }
  void TearDown() override {
    apptest::stopRuns(*w_);
    w_.reset();
  }
  app::WindowChrome& chrome() { return w_->chrome(); }
  void wait(int ms) {
    apptest::runUntil([] { return false; }, ms);
  }
  // A point of the title strip that is no button.
  QPoint titlePoint() const {
    for (int x = title_->width() / 2; x > 0; x -= 10)
      if (!qobject_cast<QAbstractButton*>(title_->childAt(x, 20))) return {x, 20};
    return {};
  }
  // Leaves the start-up maximise with a window of the given size and place.
  void restoreTo(const QRect& r) {
    if (chrome().customMaximized()) chrome().toggleMaximized();
    w_->setGeometry(r);
    wait(20);
  }
  QToolButton* button(const char* name) { return w_->findChild<QToolButton*>(name); }
  // Presses the title strip at p and holds it past the hold time; on a loaded machine the hold's timer
  // may come late, so this goes on until the move cursor shows that it came.
  void holdTitle(const QPoint& p) {
    QTest::mousePress(title_, Qt::LeftButton, {}, p);
    wait(app::WindowChrome::kHoldMs + 150);
    apptest::runUntil([this] { return title_->cursor().shape() == Qt::SizeAllCursor; }, apptest::kSoonMs);
  }

  std::unique_ptr<app::MainWindow> w_;
  app::TitleBar* title_ = nullptr;
  QStringList opened_;
  int quits_ = 0;
};

TEST_F(WindowChromeFlows, TheTitleStripMovesTheWindowOnlyAfterAHold) {
  EXPECT_TRUE(chrome().customMaximized());  // as the window starts
  EXPECT_EQ(w_->minimumSize(), QSize(1080, 768));
  restoreTo({100, 80, 1200, 800});
  const QPoint p = titlePoint();
  ASSERT_FALSE(p.isNull());
  for (int round = 0; round < 2; ++round) {
    const QPoint start = w_->pos();
    // A click shorter than the hold flashes the highlight and moves nothing.
    QTest::mousePress(title_, Qt::LeftButton, {}, p);
    EXPECT_TRUE(chrome().highlighted()) << round;
    QTest::mouseRelease(title_, Qt::LeftButton, {}, p);
    EXPECT_FALSE(chrome().highlighted());
    wait(app::WindowChrome::kHoldMs + 100);
    QTest::mouseMove(title_, p + QPoint(30, 20));
    EXPECT_EQ(w_->pos(), start);

    // Held: the window follows the mouse (offscreen there is no platform move), highlighted until let go.
    holdTitle(p);
    EXPECT_TRUE(chrome().highlighted());
    EXPECT_EQ(title_->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseMove(title_, p + QPoint(40, 30));
    EXPECT_EQ(w_->pos(), start + QPoint(40, 30)) << round;
    EXPECT_TRUE(chrome().highlighted());
    QTest::mouseRelease(title_, Qt::LeftButton, {}, p);
    EXPECT_FALSE(chrome().highlighted());
    EXPECT_EQ(title_->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(title_, p + QPoint(10, 10));
    EXPECT_EQ(w_->pos(), start + QPoint(40, 30));  // no longer following
    wait(20);
  }

  // A window that fills the work area moves too and stays maximised in name, its edge strips shown
  // again; a double-click on the strip restores the bounds it had before the maximise.
  QToolButton* maximize = w_->findChild<QToolButton*>("MaximizeButton");
  ASSERT_NE(maximize, nullptr);
  EXPECT_EQ(maximize->toolTip(), "Maximize");
  chrome().toggleMaximized();
  // The button's hint says what a click does now.
  EXPECT_EQ(maximize->toolTip(), "Restore");
  const QRect filled = w_->geometry();
  EXPECT_FALSE(chrome().edgeStrip(app::WindowEdge::Left)->isVisible());
  holdTitle(p);
  EXPECT_EQ(title_->cursor().shape(), Qt::SizeAllCursor);
  QTest::mouseMove(title_, p + QPoint(40, 30));
  // The window went with the mouse: the pointer is over the same point of the strip again.
  apptest::runUntil([&] { return w_->geometry() == filled.translated(40, 30); }, apptest::kSoonMs);
  QTest::mouseRelease(title_, Qt::LeftButton, {}, p);
  EXPECT_EQ(w_->geometry(), filled.translated(40, 30));
  EXPECT_TRUE(chrome().customMaximized());
  EXPECT_TRUE(chrome().edgeStrip(app::WindowEdge::Left)->isVisible());
  QTest::mouseDClick(title_, Qt::LeftButton, {}, p);
  EXPECT_FALSE(chrome().customMaximized());
  EXPECT_EQ(w_->geometry(), QRect(180, 140, 1200, 800));
  wait(app::WindowChrome::kHoldMs + 100);
  EXPECT_EQ(w_->geometry(), QRect(180, 140, 1200, 800));  // the double-click started no move
}

TEST_F(WindowChromeFlows, DraggingTheLeftEdgeStopsAtTheSmallestWidthWithTheRightEdgeFixed) {
  restoreTo({100, 80, 1300, 900});
  QWidget* left = chrome().edgeStrip(app::WindowEdge::Left);
  QWidget* bottom = chrome().edgeStrip(app::WindowEdge::Bottom);
  ASSERT_TRUE(left->isVisible());
  EXPECT_EQ(left->cursor().shape(), Qt::SizeHorCursor);
  EXPECT_EQ(bottom->cursor().shape(), Qt::SizeVerCursor);
  for (int round = 0; round < 2; ++round) {
    const QPoint grip = left->mapToGlobal(QPoint(2, 300));
    QTest::mousePress(left, Qt::LeftButton, {}, left->mapFromGlobal(grip));
    EXPECT_TRUE(chrome().highlighted());
    QTest::mouseMove(left, left->mapFromGlobal(grip + QPoint(100, 0)));
    EXPECT_EQ(w_->geometry(), QRect(200, 80, 1200, 900)) << round;  // live
    QTest::mouseMove(left, left->mapFromGlobal(grip + QPoint(400, 5)));
    EXPECT_EQ(w_->geometry(), QRect(320, 80, 1080, 900));
    QTest::mouseRelease(left, Qt::LeftButton, {}, left->mapFromGlobal(grip + QPoint(500, 0)));
    EXPECT_EQ(w_->geometry(), QRect(320, 80, 1080, 900));
    EXPECT_FALSE(chrome().highlighted());

    // The bottom edge grows the window and stops at 768 high.
    const QPoint foot = bottom->mapToGlobal(QPoint(500, 2));
    QTest::mousePress(bottom, Qt::LeftButton, {}, bottom->mapFromGlobal(foot));
    QTest::mouseMove(bottom, bottom->mapFromGlobal(foot + QPoint(0, -500)));
    QTest::mouseRelease(bottom, Qt::LeftButton, {}, bottom->mapFromGlobal(foot + QPoint(0, -500)));
    EXPECT_EQ(w_->geometry(), QRect(320, 80, 1080, 768));
    // Back to the start for the second round.
    w_->setGeometry(100, 80, 1300, 900);
    wait(20);
  }
  // The strips go while the window fills the work area and come back with the restore.
  chrome().toggleMaximized();
  EXPECT_FALSE(left->isVisible());
  chrome().toggleMaximized();
  EXPECT_TRUE(left->isVisible());
}

TEST_F(WindowChromeFlows, MaximiseFillsTheWorkAreaAndATinyRestoreRectangleGivesItsInset) {
  const QRect work = w_->screen()->availableGeometry();
  for (int round = 0; round < 2; ++round) {
    // Maximised, the window takes the work area (as far as its smallest size lets it: the offscreen
    // display is smaller than that).
    restoreTo({30, 40, 1100, 800});
    chrome().toggleMaximized();
    EXPECT_EQ(w_->pos(), work.topLeft()) << round;
    EXPECT_EQ(w_->size(), work.size().expandedTo(w_->minimumSize()));
    // A real restore rectangle brings the window back as it was.
    chrome().toggleMaximized();
    EXPECT_EQ(w_->geometry(), QRect(30, 40, 1100, 800));

    // One of 100 pixels or less (nothing remembered yet) gives the work area inset by 50. The window
    // may be made that small by hand only, so that the inset can be seen at all.
    w_->setMinimumSize(1, 1);
    chrome().toggleMaximized();
    chrome().setRestoreBounds({10, 10, 100, 90});
    chrome().toggleMaximized();
    EXPECT_EQ(w_->geometry(), work.adjusted(50, 50, -50, -50));
    w_->setMinimumSize(app::kMinWindowWidth, app::kMinWindowHeight);
  }
}

TEST_F(WindowChromeFlows, RightClickOnACloseButtonResetsUnlessARunWritesTheDocument) {
  QToolButton* titleClose = button("CloseButton");
  QToolButton* barClose = button("QuitButton");
  ASSERT_NE(titleClose, nullptr);
  ASSERT_NE(barClose, nullptr);
  EXPECT_EQ(barClose->toolTip(), "Close Pictaverne");
  for (int round = 0; round < 2; ++round) {
    for (QToolButton* close : {titleClose, barClose}) {
      ASSERT_TRUE(w_->commands().openDefaultImage());
      const uint64_t heldFrame = w_->session().run.claim({engine::RunKind::Frame, "Add a frame"});
      QTest::mouseClick(close, Qt::RightButton);
      EXPECT_NE(w_->session().document.result, nullptr) << round;
      w_->session().run.release(heldFrame);
      QTest::mouseClick(close, Qt::RightButton);
      EXPECT_EQ(w_->session().document.result, nullptr) << round;
      EXPECT_EQ(quits_, 2 * round);  // only the left clicks below quit
      EXPECT_TRUE(w_->isVisible());
    }
    // A left click ends the program at once, from either button.
    QTest::mouseClick(barClose, Qt::LeftButton);
    EXPECT_EQ(quits_, 2 * round + 1);
    QTest::mouseClick(titleClose, Qt::LeftButton);
    EXPECT_EQ(quits_, 2 * round + 2);
  }
  // Ctrl+Q the same way.
  QTest::keyClick(w_.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits_, 5);
}

TEST_F(WindowChromeFlows, TheZoomBarOpensTheHelpPageAndTheDonationPanel) {
  QToolButton* help = button("HelpButton");
  QToolButton* coffee = button("DonationButton");
  ASSERT_NE(help, nullptr);
  ASSERT_NE(coffee, nullptr);
  EXPECT_EQ(help->toolTip(), "Online help");
  EXPECT_EQ(coffee->toolTip(), "A cup of coffee?");
  app::DonationPanel& panel = w_->donation();
  for (int round = 0; round < 2; ++round) {
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_EQ(opened_.size(), 1) << round;
    EXPECT_TRUE(opened_.takeFirst().endsWith("/pictaverne-help/"));

    QTest::mouseClick(coffee, Qt::LeftButton);
    ASSERT_TRUE(panel.isVisible()) << round;
    EXPECT_TRUE(panel.buyButton()->hasFocus());
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());

    // Not over the manual brush's panel.
    w_->manualBrush().open();
    ASSERT_TRUE(w_->manualBrush().isOpen());
    QTest::mouseClick(coffee, Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    w_->manualBrush().close();
  }
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(WindowChromeFlows, WindowButtonsFillUnderTheMouse) {
  restoreTo({100, 80, 1200, 800});
  QToolButton* minimize = button("MinimizeButton");
  QToolButton* close = button("CloseButton");
  ASSERT_NE(minimize, nullptr);
  for (int round = 0; round < 2; ++round) {
    QTest::mouseMove(minimize);
    wait(20);
    EXPECT_EQ(minimize->grab().toImage().pixelColor(minimize->width() / 2, 3), QColor(0x7E, 0x7D, 0x83)) << round;
    QTest::mouseMove(close);
    wait(20);
    EXPECT_EQ(close->grab().toImage().pixelColor(close->width() / 2, 3), QColor(0xFF, 0x03, 0x03));
    EXPECT_NE(minimize->grab().toImage().pixelColor(minimize->width() / 2, 3), QColor(0x7E, 0x7D, 0x83));
    // The zoom bar's close button turns its icon red.
    QToolButton* quit = button("QuitButton");
    ASSERT_NE(quit, nullptr);
    QTest::mouseMove(quit);
    wait(20);
    const QImage shown = quit->grab().toImage();
    bool red = false;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) red = true;
      }
    EXPECT_TRUE(red) << round;
    QTest::mouseMove(title_, titlePoint());
    wait(20);
  }
}

}  // namespace
