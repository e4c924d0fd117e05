// The script editor's reference panel and its decorative cube, offscreen: quick-index words jump to
// their entries, the button back to the top comes and goes with the scrolling, lines carry their colours;
// the cube's motion, projection and slow-machine check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "app/script/neon_cube.h"
#include "app/script/script_help_panel.h"
#include "rtl/resource_bundle.h"

namespace {

// Returns at once if an application exists, since Qt allows one per process. QApplication keeps
// references to argc and argv, so they are static; locals would dangle once this function returns.
// The object is never deleted and serves the later tests too.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "test_script_help_panel";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// Hosts a panel in a real, shown window. The panel is a child of window_, so Qt deletes it along
// with the window and panel_ is a plain pointer that must not be deleted here.
class ScriptHelpPanelTest : public ::testing::Test {
protected:
  // window_ is a member, built before SetUp runs, and a QWidget cannot be constructed without an
  // application. That is why the application is created here, ahead of the first fixture object.
  static void SetUpTestSuite() {
    ensureApplication();
    rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  }

  // The panel is created before the window is shown, so it becomes visible with it. Waiting for
  // exposure and then draining events lets layout and painting settle before positions are read.
  void SetUp() override {
    window_.resize(829, 730);
    window_.setStyleSheet("background: #111827;");
    panel_ = new app::ScriptHelpPanel(&window_);
    panel_->move(195, 40);
    panel_->onClosed = [this] { ++closed_; };
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    QApplication::processEvents();
  }

  // Mouse events for a text view go to its viewport, so the tests move and click there, in
  // viewport coordinates.
  QWidget* viewport() const { return panel_->textView()->viewport(); }
  QScrollBar* scrollBar() const { return panel_->textView()->verticalScrollBar(); }

  // Hovers over the middle of the word but clicks near its right edge: QRect::right() is the last
  // column inside, so right() - 1 still hits. The word must be scrolled into view first. A failed
  // ASSERT leaves just this helper, not the calling test.
  void clickIndexWord(int k) {
    const QRect word = panel_->indexWordRect(k);
    ASSERT_FALSE(word.isEmpty());
    QTest::mouseMove(viewport(), word.center());
    EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(word.right() - 1, word.center().y()));
    QApplication::processEvents();
  }

  QWidget window_;
  app::ScriptHelpPanel* panel_ = nullptr;
  int closed_ = 0;
};

TEST_F(ScriptHelpPanelTest, EachQuickIndexWordMakesItsEntryTheFirstVisibleLine) {
  const app::ScriptHelp& help = panel_->help();
  ASSERT_EQ(help.index.size(), app::kQuickIndexNames.size());
  // One text block per help line is what lets a line number from the index be compared with the
  // view's first visible line.
  ASSERT_EQ(panel_->textView()->document()->blockCount(), int(help.lines.size()));
  for (int k = 0; k < int(help.index.size()); ++k) {
    SCOPED_TRACE(app::kQuickIndexNames[size_t(k)]);
    // The previous jump scrolled the view, and word rectangles depend on the scroll position, so
    // each round starts from the top.
    scrollBar()->setValue(0);
    clickIndexWord(k);
    EXPECT_EQ(panel_->firstVisibleLine(), help.index[size_t(k)].targetLine);
  }
  // Even the last line can be brought to the top, whatever the font's height; lines outside the text
  // change nothing.
  const int last = int(help.lines.size()) - 1;
  panel_->jumpToLine(last);
  EXPECT_EQ(panel_->firstVisibleLine(), last);
  panel_->jumpToLine(last + 1);
  // Starting from the last line makes this meaningful: a jump that clamped -1 to 0 would move the
  // view to the top.
  panel_->jumpToLine(-1);
  EXPECT_EQ(panel_->firstVisibleLine(), last);

  // Between two words, or beside the index, nothing happens.
  scrollBar()->setValue(0);
  const QRect first = panel_->indexWordRect(0);
  // Twelve pixels past the first word lies in the gap before the next one. The move comes before
  // the cursor check because the pointer was last left on a word, where the hand was shown.
  QTest::mouseMove(viewport(), QPoint(first.right() + 12, first.center().y()));
  EXPECT_NE(viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(first.right() + 12, first.center().y()));
  QApplication::processEvents();
  EXPECT_EQ(panel_->firstVisibleLine(), 0);
}

TEST_F(ScriptHelpPanelTest, ScrollTopButtonAppearsPastTheThresholdAndBringsTheViewBack) {
  QWidget* top = panel_->scrollTopButton();
  const int lineHeight = panel_->textView()->fontMetrics().lineSpacing();
  ASSERT_GT(lineHeight, 0);
  // The second round proves that the button can come back after it has been used and hidden.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(top->isVisible());
    // One line down stays within the threshold; the next one passes it.
    const int within = app::ScriptHelpPanel::kScrollTopThreshold / lineHeight;
    scrollBar()->setValue(within);
    EXPECT_FALSE(top->isVisible());
    panel_->textView()->setFocus();
    QTest::keyClick(panel_->textView(), Qt::Key_PageDown);
    QApplication::processEvents();
    // Guards the next check: without real movement, a hidden button would say nothing about the
    // threshold.
    ASSERT_GT(scrollBar()->value(), within);
    EXPECT_TRUE(top->isVisible());

    QTest::mouseClick(top, Qt::LeftButton, {}, top->rect().center());
    EXPECT_EQ(scrollBar()->value(), 0);
    EXPECT_EQ(panel_->firstVisibleLine(), 0);
    EXPECT_FALSE(top->isVisible());
    // A jump through the index shows it as well.
    clickIndexWord(16);
    EXPECT_TRUE(top->isVisible());
    // Back to the top, as the next round begins by expecting the button hidden.
    QTest::mouseClick(top, Qt::LeftButton, {}, top->rect().center());
  }
}

TEST_F(ScriptHelpPanelTest, LinesCarryTheirColorAndWeight) {
  const QTextDocument* doc = panel_->textView()->document();
  // Finds a line by its exact text and returns its first format range. The colours are read from
  // the block's layout, where additional formats live, not from the document's own character
  // formats. ADD_FAILURE is used because ASSERT cannot return from a lambda that yields a value.
  const auto formatOf = [&](const std::string& line) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      if (b.text().toStdString() == line) {
        const QList<QTextLayout::FormatRange> ranges = b.layout()->formats();
        return ranges.isEmpty() ? QTextCharFormat() : ranges.front().format;
      }
    ADD_FAILURE() << "no line " << line;
    return QTextCharFormat();
  };
  struct Case {
    std::string line;
    QRgb color;
    bool bold;
  };
  const Case cases[] = {
      {"RESIZE", app::help_color::kHeading, true},
      {"EFFECT <id> <P1> <P2> <P3> <P4> <P5>", app::help_color::kSyntax, true},
      {"  Example: BLEND myslot 50", app::help_color::kExample, false},
      {"  Every command works on the working image, which starts", app::help_color::kPlain, false},
      {"# A line whose first character is # is a comment.", app::help_color::kComment, false},
  };
  for (const Case& c : cases) {
    const QTextCharFormat format = formatOf(c.line);
    EXPECT_EQ(format.foreground().color().rgba(), c.color) << c.line;
    EXPECT_EQ(format.fontWeight() == QFont::Bold, c.bold) << c.line;
  }
  EXPECT_TRUE(panel_->textView()->isReadOnly());
  EXPECT_TRUE(QFontInfo(panel_->textView()->font()).fixedPitch());
}

// Each control hides the panel and calls onClosed once, hence the counts 1 and 2. Hiding does not
// destroy the panel, so show() brings back the same text.
TEST_F(ScriptHelpPanelTest, CloseControlsHideThePanelAndTheTextStays) {
  const int lines = panel_->textView()->document()->blockCount();
  QWidget* icon = panel_->findChild<QWidget*>("helpCloseIcon");
  auto* button = panel_->findChild<QPushButton*>("helpCloseButton");
  ASSERT_TRUE(icon && button);
  QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
  EXPECT_FALSE(panel_->isVisible());
  EXPECT_EQ(closed_, 1);
  panel_->show();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(panel_->isVisible());
  EXPECT_EQ(closed_, 2);
  panel_->show();
  EXPECT_EQ(panel_->textView()->document()->blockCount(), lines);
}

TEST(CubeSpeedCheck, MeanOfSixtyIntervalsAfterThirtyWarmUpTicks) {
  using Verdict = app::CubeSpeedCheck::Verdict;
  struct Case {
    const char* what;
    double warmUpMs, measuredMs;
    Verdict verdict;
  };
  const Case cases[] = {
      {"fast machine", 30, 30, Verdict::Fast},
      {"slow start is forgiven", 500, 30, Verdict::Fast},
      {"exactly 60 ms is not too slow", 30, 60, Verdict::Fast},
      {"above 60 ms is too slow", 30, 61, Verdict::TooSlow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app::CubeSpeedCheck check;
    double now = 1000;
    EXPECT_EQ(check.tick(now), Verdict::Measuring);  // the first tick only sets the clock
    // These intervals must stay out of the mean. In the slow-start case, counting them would give
    // (30 * 500 + 60 * 30) / 90, about 187 ms, and a wrong TooSlow.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(check.tick(now += c.warmUpMs), Verdict::Measuring);
    for (int i = 0; i < 59; ++i) EXPECT_EQ(check.tick(now += c.measuredMs), Verdict::Measuring);
    // The 91st tick decides: one to set the clock, 30 to warm up and 60 measured.
    EXPECT_EQ(check.tick(now += c.measuredMs), c.verdict);
    // A verdict stands, whatever follows.
    check.restart();
    EXPECT_EQ(check.tick(now += 1000), c.verdict);
  }

  // Starting over forgets a half-done measurement, and the pause before it.
  app::CubeSpeedCheck check;
  double now = 0;
  // Of these 80 ticks one sets the clock, 30 warm up and 49 are measured, so the check is still 11
  // short of a verdict when it is restarted.
  for (int i = 0; i < 80; ++i) check.tick(now += 200);
  check.restart();
  now += 60000;
  // Again 1 + 30 + 59 ticks without a verdict. Had the 49 old intervals of 200 ms or the minute's
  // pause been kept, the mean would be far above 60 ms.
  for (int i = 0; i < 90; ++i) EXPECT_EQ(check.tick(now += 30), Verdict::Measuring);
  EXPECT_EQ(check.tick(now += 30), Verdict::Fast);
}

TEST(NeonCube, MotionColorAndDepth) {
  app::NeonCubeMotion motion;
  for (int i = 0; i < 100; ++i) motion.advance();
  EXPECT_NEAR(motion.rotY, 0.5, 1e-4);
  EXPECT_NEAR(motion.rotX, 0.2, 1e-4);
  EXPECT_NEAR(motion.posY, 0.1875, 1e-4);
  for (int i = 0; i < 400; ++i) {
    motion.advance();
    // Phases wrap within the half-open range from 0 to 1, so reaching exactly 1 counts as a
    // failure.
    for (const float phase : {motion.rotY, motion.rotX, motion.posX, motion.posY, motion.posZ, motion.color}) {
      EXPECT_GE(phase, 0.f);
      EXPECT_LT(phase, 1.f);
    }
  }
  EXPECT_NEAR(motion.rotY, 0.5, 1e-3);  // 400 more ticks of 0.005: two full turns

  EXPECT_EQ(app::neonCubeColor(0), 0xFF00CFFFu);
  EXPECT_EQ(app::neonCubeColor(1.f / 3), 0xFF00FF88u);
  EXPECT_EQ(app::neonCubeColor(2.f / 3), 0xFFFF8C00u);
  // Phase 0.5 lies midway between the keys at 1/3 and 2/3: (0, 255, 136) and (255, 140, 0) average
  // to (127.5, 197.5, 68), rounded up to 128 and 198.
  EXPECT_EQ(app::neonCubeColor(0.5f), qRgb(128, 198, 68));  // halfway from green to orange
  // Just before the wrap the colour is back at the first key, so the cycle has no visible jump.
  EXPECT_EQ(app::neonCubeColor(0.9999f), qRgb(0, 207, 255));

  EXPECT_FLOAT_EQ(app::neonDepthFactor(0), 1);
  EXPECT_FLOAT_EQ(app::neonDepthFactor(1), 1);
  // Full brightness holds up to depth 1. At 3.5 half of the 0.85 fade has been applied, leaving
  // 0.575, and far edges keep 0.15 instead of vanishing.
  EXPECT_FLOAT_EQ(app::neonDepthFactor(3.5f), 1 - 0.85f * 0.5f);
  EXPECT_FLOAT_EQ(app::neonDepthFactor(9), 0.15f);
}

TEST(NeonCube, DriftStaysInSightAndFarEdgesDrawFirstAndDimmer) {
  const QSizeF view(app::NeonCube::kSize);
  for (const float x : {0.f, 0.25f, 0.5f})
    for (const float y : {0.f, 0.5f})
      for (const float z : {0.f, 0.5f})
        for (const float turn : {0.f, 0.125f, 0.3f}) {
          app::NeonCubeMotion m;
          m.posX = x, m.posY = y, m.posZ = z, m.rotY = turn, m.rotX = turn;
          const app::NeonCubeFrame frame = app::neonCubeFrame(m, view);
          EXPECT_TRUE(QRectF(QPointF(), view).contains(frame.bounds())) << x << " " << y << " " << z;
          for (size_t i = 1; i < frame.edges.size(); ++i) {
            // Depth grows away from the viewer, so the order is far to near and nearer edges paint
            // over farther ones. Equal depths are allowed.
            EXPECT_GE(frame.edges[i - 1].depth, frame.edges[i].depth);
            // All edges of a frame share one colour phase, so the green channel can stand for
            // brightness.
            EXPECT_LE(qGreen(frame.edges[i - 1].color), qGreen(frame.edges[i].color));
          }
        }
}

TEST(NeonCube, TurnsOnlyWhileStartedAndShown) {
  ensureApplication();
  QWidget window;
  window.resize(700, 700);
  auto* cube = new app::NeonCube(&window);
  EXPECT_TRUE(cube->testAttribute(Qt::WA_TransparentForMouseEvents));
  cube->start();  // the window is not shown yet
  // The start is remembered: the cube begins turning when the window appears, without a second
  // call.
  EXPECT_FALSE(cube->turning());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(cube->isVisible());
  EXPECT_TRUE(cube->turning());
  const float before = cube->motion().rotY;
  // Three tick periods leave room for a late timer; the check asks for some motion, not an exact
  // amount.
  QTest::qWait(3 * app::NeonCube::kTickMs);
  EXPECT_NE(cube->motion().rotY, before);

  window.hide();
  EXPECT_FALSE(cube->turning());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(cube->turning());
  cube->stop();
  // Unlike hiding the window, stop() hides the cube itself while its window stays shown.
  EXPECT_FALSE(cube->isVisible());
  EXPECT_FALSE(cube->turning());

  // What it paints: the glowing edges on a transparent ground.
  QImage image(app::NeonCube::kSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so the corner check below depends on this fill.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const app::NeonCubeFrame frame = app::neonCubeFrame(cube->motion(), QSizeF(app::NeonCube::kSize));
  app::drawNeonCube(painter, frame);
  painter.end();
  // The last edge is the nearest and is drawn last, so no other edge covers its midpoint.
  const app::NeonEdge& nearest = frame.edges.back();
  const QColor mid = image.pixelColor(((nearest.from + nearest.to) / 2).toPoint());
  EXPECT_GT(mid.alpha(), 200);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

}  // namespace
