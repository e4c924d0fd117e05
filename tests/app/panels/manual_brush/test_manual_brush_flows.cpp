// The manual brush driven through the window: strokes dragged over the picture paint the selected effect
// under the brush only, each one undo step; the panel closes with Esc and with "Close".
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/main_window.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/manual_brush/manual_brush_hosting.h"
#include "app/panels/manual_brush/manual_brush_panel.h"
#include "app/panels/tool_panel_hosting.h"
#include "app/view/workspace_view.h"
#include "effects/drawing/stippling.h"
#include "gfx/image.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::runUntil;

constexpr const engine::EffectDescriptor* kStippling = &effects::kStipplingEffect;
constexpr int kBrushSize = 40;

// Mean difference per channel inside a rectangle of two pictures of one size.
double meanDifference(const gfx::ImageRef& a, const gfx::ImageRef& b, const gfx::IRect& r) {
  const gfx::IRect in = r.intersect(a->bounds());
  double sum = 0;
  for (int y = in.y; y < in.bottom(); ++y)
    for (int x = in.x * 4; x < in.right() * 4; ++x)
      sum += std::abs(int(reinterpret_cast<const uint8_t*>(a->row(y))[x]) -
                      int(reinterpret_cast<const uint8_t*>(b->row(y))[x]));
  return in.empty() ? 0 : sum / (double(in.w) * in.h * 4);
}

// Pixels that differ between two pictures of one size, inside and outside a rectangle.
struct Changes {
  int inside = 0, outside = 0;
};
Changes changesAround(const gfx::ImageRef& a, const gfx::ImageRef& b, const gfx::IRect& r) {
  Changes c;
  for (int y = 0; y < a->height(); ++y)
    for (int x = 0; x < a->width(); ++x) {
      if (a->row(y)[x] == b->row(y)[x]) continue;
      const bool in = x >= r.x && y >= r.y && x < r.right() && y < r.bottom();
      (in ? c.inside : c.outside) += 1;
    }
  return c;
}

class ManualBrushFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }

  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->resize(1200, 800);
    w_->show();
    ASSERT_TRUE(runUntil([&] { return !w_->params()(*kStippling).name[0].empty(); }));
    ASSERT_TRUE(apptest::openPicture(w_->commands(), QString(PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png")));
    w_->effectLists().selectEffect(kStippling);
    runUntil([] { return false; }, 50);
    button_ = w_->findChild<QToolButton*>("ManualBrushButton");
    ASSERT_TRUE(button_);
    messageWatch_.start(messages_);
  }

  void TearDown() override {
    messageWatch_.stop();
    w_->session().run.cancel = true;
    runUntil([&] { return !w_->session().run.documentWriting(); });  // a stroke's task ends too
    apptest::stopRuns(*w_);
    w_.reset();
  }

  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == w_.get() ? target : w_.get(), k, m);
  }

  app::ManualBrushPanel* openPanel() {
    QTest::mouseClick(button_, Qt::LeftButton);
    runUntil([] { return false; }, 30);
    app::ManualBrushPanel* panel = w_->manualBrush().panel();
    if (panel) {
      panel->controls().size()->setValue(kBrushSize);
      panel->controls().softness()->setValue(0);
    }
    return panel;
  }

  // A view point over picture pixel (x, y).
  QPoint over(float x, float y) const {
    const gfx::Point v = w_->workspace().pictureToView({x, y});
    return {int(std::lround(v.x)), int(std::lround(v.y))};
  }

  // Drags a horizontal stroke over picture row y from x0 to x1 and waits for it to be applied; the
  // rectangle of picture pixels the brush can have touched.
  gfx::IRect stroke(app::ManualBrushPanel* panel, float x0, float x1, float y) {
    QTest::mousePress(panel, Qt::LeftButton, {}, over(x0, y));
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(panel, over(x0 + (x1 - x0) * float(i) / 8, y));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, over(x1, y));
    EXPECT_TRUE(runUntil([&] { return !w_->session().run.documentWriting(); }));
    runUntil([] { return false; }, 30);
    const float r = float(kBrushSize) / 2 / w_->workspace().zoomFactor() + 2;
    return {int(std::floor(x0 - r)), int(std::floor(y - r)), int(std::ceil(x1 - x0 + 2 * r)) + 1,
            int(std::ceil(2 * r)) + 1};
  }

  std::unique_ptr<app::MainWindow> w_;
  QToolButton* button_ = nullptr;
  apptest::MessageWatch messageWatch_;
  QStringList messages_;
};

TEST_F(ManualBrushFlows, StrokesPaintUnderTheBrushUndoAndBuildUpThenCloseTwice) {
  engine::Document& doc = w_->session().document;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::ManualBrushPanel* panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(w_->session().run.manualBrushOpen);
    const gfx::ImageRef start = doc.result;
    const int state = doc.history.cursorPosition();

    // One stroke: only the pixels under it change, as one history step.
    const gfx::IRect first = stroke(panel, 150, 300, 150);
    const gfx::ImageRef stroked = doc.result;
    ASSERT_NE(doc.result, start);
    EXPECT_EQ(doc.history.cursorPosition(), state + 1);
    Changes c = changesAround(start, doc.result, first);
    EXPECT_GT(c.inside, 500);
    EXPECT_EQ(c.outside, 0);
    EXPECT_FALSE(panel->applying());

    // One undo puts the picture back; the panel stays, ready for the next stroke.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc.history.cursorPosition(), state);
    // The history keeps opaque pictures as JPEG: what comes back is close to the old picture, not equal.
    EXPECT_LT(meanDifference(doc.result, start, doc.result->bounds()), 4);
    EXPECT_LT(meanDifference(doc.result, start, first), meanDifference(doc.result, stroked, first) / 4);
    ASSERT_EQ(w_->manualBrush().panel(), panel);
    EXPECT_TRUE(panel->mask().maskBounds().empty());

    // Two strokes build up: the second leaves the first one's pixels alone outside its own reach.
    const gfx::ImageRef base = doc.result;
    const gfx::IRect a = stroke(panel, 100, 250, 100);
    const gfx::ImageRef afterA = doc.result;
    const gfx::IRect b = stroke(panel, 300, 450, 280);
    EXPECT_EQ(doc.history.cursorPosition(), state + 2);
    EXPECT_EQ(changesAround(base, afterA, a).outside, 0);
    c = changesAround(afterA, doc.result, b);
    EXPECT_GT(c.inside, 500);
    EXPECT_EQ(c.outside, 0);

    // Esc the first time, "Close" the second.
    if (round == 0) key(Qt::Key_Escape);
    else QTest::mouseClick(panel->controls().closeButton(), Qt::LeftButton);
    runUntil([&] { return w_->manualBrush().panel() == nullptr; }, apptest::kSoonMs);
    EXPECT_FALSE(w_->manualBrush().isOpen());
    EXPECT_FALSE(w_->session().run.manualBrushOpen);
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc.history.cursorPosition(), state);
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

TEST_F(ManualBrushFlows, SettingsAndTheControlBoxPlaceSurviveClosingAndSizeZeroNeverCloses) {
  app::ManualBrushPanel* panel = openPanel();
  ASSERT_TRUE(panel);
  panel->controls().opacity()->setValue(35);
  panel->controls().size()->setValue(0);
  const int state = w_->session().document.history.cursorPosition();
  stroke(panel, 100, 200, 100);
  EXPECT_EQ(w_->manualBrush().panel(), panel);  // nothing painted, still open
  EXPECT_EQ(w_->session().document.history.cursorPosition(), state);
  panel->controls().size()->setValue(77);
  // The control box is dragged by its background and stays inside the panel.
  app::BrushControlBox& box = panel->controls();
  QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseMove(&box, QPoint(8 + 5000, 8 + 5000));
  QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(8 + 5000, 8 + 5000));
  const QPoint corner(std::max(0, panel->width() - app::BrushControlBox::kWidth),
                      std::max(0, panel->height() - app::BrushControlBox::kHeight));
  ASSERT_GT(corner.y(), 0);
  EXPECT_EQ(box.pos(), corner);
  key(Qt::Key_Escape);
  ASSERT_FALSE(w_->manualBrush().isOpen());
  QTest::mouseClick(button_, Qt::LeftButton);
  panel = w_->manualBrush().panel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->controls().size()->value(), 77);
  EXPECT_EQ(panel->controls().opacity()->value(), 35);
  EXPECT_EQ(panel->controls().pos(), corner);
  // The button closes it again.
  QTest::mouseClick(button_, Qt::LeftButton);
  EXPECT_FALSE(w_->manualBrush().isOpen());
}

TEST_F(ManualBrushFlows, CtrlPansTheRightButtonShowsTheSourceAndTheWheelZooms) {
  app::ManualBrushPanel* panel = openPanel();
  ASSERT_TRUE(panel);
  app::WorkspaceView& view = w_->workspace();
  const int state = w_->session().document.history.cursorPosition();
  const gfx::Point pan = view.panOffset();
  const QPoint at = over(200, 200);
  QTest::mousePress(panel, Qt::LeftButton, Qt::ControlModifier, at);
  QTest::mouseMove(panel, at + QPoint(30, -20));
  QTest::mouseRelease(panel, Qt::LeftButton, Qt::ControlModifier, at + QPoint(30, -20));
  runUntil([] { return false; }, 30);
  EXPECT_FLOAT_EQ(view.panOffset().x, pan.x + 30);
  EXPECT_FLOAT_EQ(view.panOffset().y, pan.y - 20);
  EXPECT_FALSE(w_->session().run.documentWriting());
  EXPECT_EQ(w_->session().document.history.cursorPosition(), state);  // nothing painted

  QTest::mousePress(panel, Qt::RightButton, {}, at);
  EXPECT_TRUE(view.isShowingSource());
  QTest::mouseRelease(panel, Qt::RightButton, {}, at);
  EXPECT_FALSE(view.isShowingSource());
  EXPECT_EQ(w_->session().document.history.cursorPosition(), state);

  const float zoom = view.zoomFactor();
  QWheelEvent wheel(QPointF(at), panel->mapToGlobal(QPointF(at)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(panel, &wheel);
  runUntil([] { return false; }, 30);
  EXPECT_GT(view.zoomFactor(), zoom);
  EXPECT_TRUE(w_->manualBrush().isOpen());
}

TEST_F(ManualBrushFlows, UndoWaitsAndClosingCancelsAStrokeBeingApplied) {
  app::ManualBrushPanel* panel = openPanel();
  ASSERT_TRUE(panel);
  const int state = w_->session().document.history.cursorPosition();
  QTest::mousePress(panel, Qt::LeftButton, {}, over(100, 100));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, over(140, 100));
  // The stroke is on its worker (its end is handed over only when the main thread's calls run): undo
  // refuses, a new stroke does not start, and Esc stops the stroke without closing the panel.
  ASSERT_TRUE(w_->session().run.holds(engine::RunKind::ManualBrushStroke));
  EXPECT_TRUE(panel->applying());
  EXPECT_FALSE(w_->commands().undo());
  QTest::mousePress(panel, Qt::LeftButton, {}, over(300, 300));
  EXPECT_FALSE(panel->mask().drawing());
  QTest::mouseRelease(panel, Qt::LeftButton, {}, over(300, 300));
  key(Qt::Key_Escape);
  EXPECT_TRUE(w_->manualBrush().isOpen());
  runUntil([&] { return !w_->session().run.documentWriting(); });
  EXPECT_EQ(w_->session().document.history.cursorPosition(), state);
  EXPECT_FALSE(panel->applying());

  // A stroke left to finish is one step.
  QTest::mousePress(panel, Qt::LeftButton, {}, over(100, 100));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, over(140, 100));
  runUntil([&] { return !w_->session().run.documentWriting(); });
  EXPECT_EQ(w_->session().document.history.cursorPosition(), state + 1);

  // A stroke whose panel closes while it runs installs nothing.
  QTest::mousePress(panel, Qt::LeftButton, {}, over(300, 200));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, over(340, 200));
  ASSERT_TRUE(w_->session().run.holds(engine::RunKind::ManualBrushStroke));
  w_->manualBrush().close();
  runUntil([&] { return !w_->session().run.documentWriting(); });
  EXPECT_EQ(w_->session().document.history.cursorPosition(), state + 1);
  EXPECT_FALSE(w_->manualBrush().isOpen());
}

// A stroke painted while Apply's final run works waits for it and is laid over its result, not dropped;
// closing the panel meanwhile drops only the stroke, and the run goes on to install its own result.
TEST_F(ManualBrushFlows, AStrokeDuringAFinalRunWaitsForItsEnd) {
  auto* apply = w_->findChild<QPushButton*>("applyButton");
  ASSERT_TRUE(apply);
  engine::Document& doc = w_->session().document;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::ManualBrushPanel* panel = openPanel();
    ASSERT_TRUE(panel);
    const int state = doc.history.cursorPosition();
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(w_->session().run.busy());
    // The run's end is handed over only when the main thread's calls run: it is still going here.
    QTest::mousePress(panel, Qt::LeftButton, {}, over(100, 100));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, over(200, 100));
    EXPECT_TRUE(w_->manualBrush().strokeWaiting());
    EXPECT_TRUE(panel->applying());
    if (round == 1) w_->manualBrush().close();
    ASSERT_TRUE(runUntil([&] {
      return !w_->session().run.documentWriting() && !w_->manualBrush().strokeWaiting() &&
             (!w_->manualBrush().isOpen() || !panel->applying());
    }));
    runUntil([] { return false; }, 30);
    // The run's result, then the stroke over it; or the run's result alone when the panel closed.
    EXPECT_EQ(doc.history.cursorPosition(), state + (round == 0 ? 2 : 1));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    if (round == 0) w_->manualBrush().close();
  }
}

// The colour-table panel takes the brush's place while it is open; the brush comes back after Select
// and after Cancel alike.
TEST_F(ManualBrushFlows, TheColorTablePanelPutsTheBrushAwayUntilItCloses) {
  ASSERT_NE(openPanel(), nullptr);
  for (Qt::Key way : {Qt::Key_Escape, Qt::Key_Return}) {
    w_->toolPanels().showLutPanel();
    ASSERT_TRUE(w_->panels().isOpen());
    EXPECT_FALSE(w_->manualBrush().isOpen());
    QTest::keyClick(w_->panels().panel(), way);
    ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen(); }));
    EXPECT_TRUE(w_->manualBrush().isOpen());
  }
  // Without the brush open, closing the panel opens nothing.
  w_->manualBrush().close();
  w_->toolPanels().showLutPanel();
  QTest::keyClick(w_->panels().panel(), Qt::Key_Escape);
  ASSERT_TRUE(runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_FALSE(w_->manualBrush().isOpen());
}

}  // namespace
