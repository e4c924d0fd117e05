// The host tool panels open in, driven as the window drives it: one panel at a time over a frosted copy
// of the window, clicks kept from the window behind, and closing only after the asking event is over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/panels/common/panel_host.h"

namespace {

class PanelHostTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_panel_host";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    window_.resize(400, 300);
    window_.setStyleSheet("background: #202020;");
    red_ = new QPushButton(&window_);
    red_->setGeometry(0, 0, 200, 300);
    red_->setStyleSheet("background: #FF0000; border: none;");
    QObject::connect(red_, &QPushButton::clicked, [this] { ++windowClicks_; });
    auto* hidden = new QLabel(&window_);
    hidden->setGeometry(200, 0, 200, 300);
    hidden->setStyleSheet("background: #00FF00;");
    hidden->hide();
    host_ = new app::PanelHost(&window_);
    host_->onClosed = [this] { ++closes_; };
    window_.show();
    QApplication::processEvents();
  }

  QWidget* panel(QPushButton** button = nullptr) {
    auto* p = new QWidget;
    p->resize(120, 80);
    auto* b = new QPushButton("Close", p);
    b->setObjectName("panelClose");
    QObject::connect(b, &QPushButton::clicked, [this] { host_->closeQueued(); });
    if (button) *button = b;
    return p;
  }

  QWidget window_;
  QPushButton* red_ = nullptr;
  app::PanelHost* host_ = nullptr;
  int windowClicks_ = 0;
  int closes_ = 0;
};

TEST_F(PanelHostTest, OnePanelAtATimeCentredOverTheWholeWindow) {
  QPointer<QWidget> first = panel();
  ASSERT_TRUE(host_->present(first));
  EXPECT_TRUE(host_->isOpen());
  EXPECT_EQ(host_->geometry(), window_.rect());
  EXPECT_EQ(first->geometry(), QRect(140, 110, 120, 80));
  QPointer<QWidget> second = panel();
  EXPECT_FALSE(host_->present(second));
  EXPECT_TRUE(second.isNull());  // refused and freed
  EXPECT_EQ(host_->panel(), first.data());
  window_.resize(600, 400);
  QApplication::processEvents();
  EXPECT_EQ(first->geometry(), QRect(240, 160, 120, 80));
}

TEST_F(PanelHostTest, ClicksStayOffTheWindowAndClosingWaitsForTheClickToEnd) {
  QPushButton* close = nullptr;
  QPointer<QWidget> p = panel(&close);
  ASSERT_TRUE(host_->present(p));
  QTest::mouseClick(host_->backdrop(), Qt::LeftButton, {}, QPoint(20, 20));  // over the red button
  EXPECT_EQ(windowClicks_, 0);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(p.isNull());  // the click's handler has returned before anything is freed
  QApplication::processEvents();
  EXPECT_TRUE(p.isNull());
  EXPECT_FALSE(host_->isOpen());
  EXPECT_EQ(host_->backdrop(), nullptr);
  EXPECT_EQ(closes_, 1);
  // Open again after closing, as a user does.
  ASSERT_TRUE(host_->present(panel()));
  host_->closeOverlay();
  EXPECT_EQ(closes_, 2);
  QTest::mouseClick(red_, Qt::LeftButton);
  EXPECT_EQ(windowClicks_, 1);
}

TEST_F(PanelHostTest, TheBackdropShowsVisibleControlsFrostedAndDarkened) {
  ASSERT_TRUE(host_->present(panel()));
  const QImage backdrop = host_->backdrop()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  const qreal scale = window_.devicePixelRatioF();
  ASSERT_EQ(backdrop.width(), qRound(400 * scale));
  const QColor left = backdrop.pixelColor(int(60 * scale), int(150 * scale));
  const QColor right = backdrop.pixelColor(int(340 * scale), int(150 * scale));
  EXPECT_GT(left.red(), 120);  // red under the shade
  EXPECT_LT(left.red(), 200);
  EXPECT_LT(right.green(), 60);                     // the hidden control is not in it
  EXPECT_EQ(backdrop.pixelColor(0, 0).alpha(), 0);  // the window's rounded corner
}

}  // namespace
