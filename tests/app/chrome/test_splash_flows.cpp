// The splash window at start-up, as the about box behind the title bar's logo, and the Inter font rule.
#include <gtest/gtest.h>

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/chrome/splash_window.h"
#include "app/chrome/window_chrome.h"
#include "app/main_window.h"
#include "effects/drawing/stippling.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::runUntil;

class SplashFlowsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  static void activate(QWidget& w) {
    w.activateWindow();
    runUntil([&] { return w.isActiveWindow(); }, apptest::kSoonMs);
  }
  // The program's start: the splash first, then the main window, hidden until the hand-over.
  void startProgram() {
    splash_ = std::make_unique<app::SplashWindow>();
    splash_->show();
    window_ = std::make_unique<app::MainWindow>(splash_.get());
    splash_->setMainWindow(window_.get());
  }
  void TearDown() override {
    if (window_) apptest::stopRuns(*window_);
    window_.reset();
    splash_.reset();
  }
  static double labelOpacity(const app::SplashWindow& s, const char* name) {
    auto* fx = qobject_cast<QGraphicsOpacityEffect*>(s.findChild<QLabel*>(name)->graphicsEffect());
    return fx ? fx->opacity() : -1;
  }

  std::unique_ptr<app::SplashWindow> splash_;
  std::unique_ptr<app::MainWindow> window_;
};

TEST_F(SplashFlowsTest, EarlyDeactivationHidesTheSplashAndTheHandOverStillShowsTheMainWindow) {
  QWidget other;
  other.setGeometry(0, 0, 200, 100);
  other.show();
  // Before the main window exists, losing activation leaves the splash up.
  auto lone = std::make_unique<app::SplashWindow>();
  lone->show();
  activate(*lone);
  activate(other);
  runUntil([] { return false; }, 50);
  EXPECT_TRUE(lone->isVisible());
  lone.reset();

  startProgram();
  activate(*splash_);
  ASSERT_TRUE(splash_->isActiveWindow());
  activate(other);
  EXPECT_TRUE(runUntil([&] { return !splash_->isVisible(); }, apptest::kSoonMs));
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(splash_->handOverPending());

  splash_->setHandOverDelayForTest(20);
  ASSERT_TRUE(runUntil([&] { return window_->isVisible(); }, apptest::kSoonMs));
  EXPECT_FALSE(splash_->isVisible());
  EXPECT_FALSE(splash_->handOverPending());
  EXPECT_TRUE(runUntil([&] { return window_->isActiveWindow(); }, apptest::kSoonMs));
}

TEST_F(SplashFlowsTest, ClickOnThePictureHidesTheSplash) {
  startProgram();
  // The window is one pixel wider and taller than the picture: that margin does not count.
  QTest::mouseClick(splash_.get(), Qt::LeftButton, {}, QPoint(513, 512));
  EXPECT_TRUE(splash_->isVisible());
  QTest::mouseClick(splash_.get(), Qt::LeftButton, {}, QPoint(256, 256));
  EXPECT_FALSE(splash_->isVisible());
  // A click on the version label goes through to the picture.
  splash_->show();
  QLabel* version = splash_->findChild<QLabel*>("versionLabel");
  QTest::mouseClick(version, Qt::LeftButton, {}, version->rect().center());
  EXPECT_FALSE(splash_->isVisible());
  EXPECT_TRUE(splash_->handOverPending());
}

TEST_F(SplashFlowsTest, TheLogoOpensTheAboutBoxCentredAndFullyVisibleEachTime) {
  startProgram();
  splash_->setHandOverDelayForTest(20);
  ASSERT_TRUE(runUntil([&] { return window_->isVisible() && !splash_->isVisible(); }, apptest::kSoonMs));
  ASSERT_TRUE(runUntil([&] { return !window_->params()(effects::kStipplingEffect).name[0].empty(); }));
  // Out of the start-up maximise first: the display watch would fit a maximised window back to its
  // work area, however slowly this test runs.
  if (window_->chrome().customMaximized()) window_->chrome().toggleMaximized();
  window_->setGeometry(100, 50, 1400, 900);
  runUntil([] { return false; }, 50);
  auto* logo = window_->findChild<QToolButton*>("logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->toolTip(), "Pictaverne 4.30");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    activate(*window_);
    QTest::mouseClick(logo, Qt::LeftButton);
    ASSERT_TRUE(splash_->isVisible());
    // Left = 100 + (1400 - 514) / 2 = 543, top = Round(50 + (900 - 513) / 2) = 244 (243.5 to even).
    EXPECT_EQ(splash_->pos(), QPoint(543, 244));
    EXPECT_EQ(splash_->frame(), app::aboutFrame());
    EXPECT_DOUBLE_EQ(labelOpacity(*splash_, "versionLabel"), 1.0);
    EXPECT_DOUBLE_EQ(labelOpacity(*splash_, "labelShadow"), 0.85);
    EXPECT_FALSE(splash_->handOverPending());
    // The picture stays put: the intro's animation does not run again.
    runUntil([] { return false; }, 100);
    EXPECT_EQ(splash_->frame(), app::aboutFrame());
    if (round == 0) {
      QTest::mouseClick(splash_.get(), Qt::LeftButton, {}, QPoint(256, 256));
    } else {
      ASSERT_TRUE(runUntil([&] { return splash_->isActiveWindow(); }, apptest::kSoonMs));
      activate(*window_);
    }
    EXPECT_TRUE(runUntil([&] { return !splash_->isVisible(); }, apptest::kSoonMs));
  }
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(SplashFlowsTest, InterGoesToLabelsAndButtonsButNotToTheVersion) {
  startProgram();  // the main window applies the font while it is created
  for (const char* name : {"versionLabel", "labelShadow"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(splash_->findChild<QLabel*>(name)->font().family(), "Inter");
  }
  const auto labels = window_->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (QLabel* l : labels) EXPECT_EQ(l->font().family(), "Inter") << l->objectName().toStdString();
  EXPECT_EQ(window_->findChild<QToolButton*>("logo")->font().family(), "Inter");
}

TEST_F(SplashFlowsTest, AFontFileThatCannotBeRegisteredIsReportedOnceAndInterIsSetAnyway) {
  QTemporaryDir dir;
  const QString junk = dir.filePath("Inter-Regular.ttf");
  {
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a font at all");
  }
  struct Case {
    QString file;
    int messages;
  };
  const Case cases[] = {{dir.filePath("missing.ttf"), 0}, {junk, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    QWidget window;
    auto* label = new QLabel("caption", &window);
    auto* button = new QPushButton("OK", &window);
    label->setFont(QFont("DejaVu Sans"));
    window.show();
    QStringList texts;
    apptest::MessageWatch watch;
    watch.start(texts);
    app::applyInterFontToAllForms(c.file);
    watch.stop();
    ASSERT_EQ(texts.size(), c.messages);
    if (c.messages) {
      EXPECT_TRUE(texts[0].startsWith("Failed to register font: ")) << texts[0].toStdString();
    }
    EXPECT_EQ(label->font().family(), "Inter");
    EXPECT_EQ(button->font().family(), "Inter");
  }
}

}  // namespace
