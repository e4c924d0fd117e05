// The image tools driven through the window: resize through its panel, quarter turns and automatic
// enhancement, each undone again.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>

#include "app/controls/qt_images.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/gallery/gallery_panel.h"
#include "app/main_window.h"
#include "app/panels/combine/combine_panel.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/image_tools.h"
#include "app/panels/resize/resize_panel.h"
#include "app/panels/tool_list.h"
#include "app/panels/tool_panel_hosting.h"
#include "engine/auto_enhance.h"
#include "engine/effect_engine.h"
#include "gfx/image.h"
#include "gfx/pixel_buffer.h"
#include "tests/app/picture_compare.h"
#include "tests/app/run_stops.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::closeTo;

using apptest::samePixels;

using Tool = app::ToolList::Tool;

class ImageToolFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(w_->commands().openDefaultImage());
  }
  void TearDown() override {
    apptest::stopRuns(*w_);
    w_.reset();
  }
  void click(Tool tool) {
    QTest::mouseClick(w_->tools().row(tool), Qt::LeftButton, {}, QPoint(60, 15));
    apptest::runUntil([] { return false; }, 30);
  }
  app::ResizePanel* resizePanel() { return qobject_cast<app::ResizePanel*>(w_->panels().panel()); }
  QSize resultSize() const { return {w_->session().document.result->width(), w_->session().document.result->height()}; }
  QSize sourceSize() const { return {w_->session().document.source->width(), w_->session().document.source->height()}; }
  std::unique_ptr<app::MainWindow> w_;
};

TEST_F(ImageToolFlows, ResizeByPercentOrPixelsThenUndoAndEscape) {
  const QSize start = resultSize();
  const gfx::ImageRef before = w_->session().document.result;
  for (int round = 0; round < 2; ++round) {
    // Typed into the focused percent box and confirmed with Enter before the typing pause ends.
    click(Tool::Resize);
    ASSERT_NE(resizePanel(), nullptr);
    ASSERT_TRUE(resizePanel()->box(app::ResizeModel::WidthPercent)->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "50");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
    EXPECT_EQ(resultSize(), QSize(start.width() / 2, int(start.height() * 0.5)));
    EXPECT_EQ(sourceSize(), resultSize());
    // One undo step brings both pictures back.
    QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(closeTo(w_->session().document.result, before));
    EXPECT_EQ(sourceSize(), start);

    // Esc leaves everything as it was.
    click(Tool::Resize);
    ASSERT_NE(resizePanel(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "10");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
    EXPECT_TRUE(closeTo(w_->session().document.result, before));
  }

  // Unlocked: a typed width changes only the width; OK takes whole pixels.
  click(Tool::Resize);
  app::ResizePanel* panel = resizePanel();
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel->lockBox(), Qt::LeftButton, {}, QPoint(8, panel->lockBox()->height() / 2));
  ASSERT_FALSE(panel->lockBox()->isChecked());
  app::NumberBox* width = panel->box(app::ResizeModel::Width);
  width->setFocus();
  width->selectAll();
  QTest::keyClicks(width, "100.9");
  QTest::mouseClick(panel->okButton(), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_EQ(resultSize(), QSize(100, start.height()));
}

// The panel has its title, shows whole pixels, and says why it cannot take a size: none at all keeps it
// open, and a size beyond its range is held there with a word.
TEST_F(ImageToolFlows, ResizeSaysWhyItCannotTakeASize) {
  const gfx::ImageRef before = w_->session().document.result;
  click(Tool::Resize);
  app::ResizePanel* panel = resizePanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_NE(panel->findChild<QLabel*>(), nullptr);
  bool titled = false;
  for (const QLabel* label : panel->findChildren<QLabel*>()) titled = titled || label->text() == "Resize";
  EXPECT_TRUE(titled);
  auto typeInto = [&](app::ResizeModel::Box b, const char* text) {
    app::NumberBox* box = panel->box(b);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    apptest::runUntil([] { return false; }, app::ResizePanel::kTypingPauseMs + 80);
  };
  // A third of the picture: the pixel boxes show what OK takes, whole pixels.
  typeInto(app::ResizeModel::WidthPercent, "33.33");
  for (auto b : {app::ResizeModel::Width, app::ResizeModel::Height})
    EXPECT_FALSE(panel->box(b)->text().contains('.')) << panel->box(b)->text().toStdString();
  EXPECT_TRUE(panel->note().isEmpty());

  typeInto(app::ResizeModel::Width, "100000");
  // A loaded machine may fire the typing pause late; the note is the sign that it has.
  apptest::runUntil([&] { return !panel->note().isEmpty(); }, apptest::kSoonMs);
  // The longer side is held to the range, the picture keeps its proportions.
  const int shownW = panel->box(app::ResizeModel::Width)->text().toInt();
  const int shownH = panel->box(app::ResizeModel::Height)->text().toInt();
  EXPECT_EQ(std::max(shownW, shownH), 20000);
  EXPECT_NEAR(double(shownW) / shownH, double(before->width()) / before->height(), 0.01);
  EXPECT_EQ(panel->note(), "The largest size is 20000 pixels on each side.");

  typeInto(app::ResizeModel::WidthPercent, "0");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Past the typing pause that Enter's release starts: the note stays.
  apptest::runUntil([] { return false; }, app::ResizePanel::kTypingPauseMs + 100);
  EXPECT_TRUE(w_->panels().isOpen());
  EXPECT_EQ(panel->note(), "Width and height must be at least 1 pixel.");
  EXPECT_EQ(w_->session().document.result, before);

  // A size that can be made goes through, and the note is gone once the size is good again.
  typeInto(app::ResizeModel::WidthPercent, "50");
  // The note goes when the typing pause ends; a loaded machine may take longer than the pause.
  EXPECT_TRUE(apptest::runUntil([&] { return panel->note().isEmpty(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_EQ(resultSize().width(), before->width() / 2);
}

// A width past the range typed and left with Tab, as the keyboard sends it: the press to the box typed
// in, the release to the box that has the focus then. The size is held with a word, and the percent
// boxes show what the held size is of the picture, past their own range.
TEST_F(ImageToolFlows, AWidthPastTheRangeLeftWithTabIsHeldWithAWord) {
  const QSize picture = resultSize();
  click(Tool::Resize);
  app::ResizePanel* panel = resizePanel();
  ASSERT_NE(panel, nullptr);
  app::NumberBox* width = panel->box(app::ResizeModel::Width);
  width->setFocus();
  width->selectAll();
  QTest::keyClicks(width, "100000");
  QTest::keyPress(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(panel->box(app::ResizeModel::WidthPercent)->hasFocus());
  apptest::runUntil([] { return false; }, app::ResizePanel::kTypingPauseMs + 100);
  // The longer side is held to 20000 pixels, the proportions kept.
  const double held = 20000.0 / std::max(picture.width(), picture.height());
  EXPECT_EQ(panel->box(app::ResizeModel::Width)->text().toInt(), int(picture.width() * held));
  ASSERT_GT(held * 100, 1000);
  for (auto b : {app::ResizeModel::WidthPercent, app::ResizeModel::HeightPercent})
    EXPECT_NEAR(panel->box(b)->value(), held * 100, 0.01) << b;
  EXPECT_EQ(panel->note(), "The largest size is 20000 pixels on each side.");
}

// Enter confirms the size the boxes show. A box typed in is taken at once, before the typing pause
// ends; a box the focus only came to is not read again, whether it shows a percentage past its own
// range or whole pixels of a size with fractions. A percentage past its range is held there, and the note names
// that limit.
TEST_F(ImageToolFlows, EnterConfirmsTheSizeTheBoxesShow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("tall.png");
  QImage tall(96, 144, QImage::Format_RGB32);
  tall.fill(QColor(40, 120, 200));
  ASSERT_TRUE(tall.save(file));
  ASSERT_TRUE(apptest::openPicture(w_->commands(), file));
  ASSERT_EQ(resultSize(), QSize(96, 144));
  using Box = app::ResizeModel::Box;
  enum class Then { Enter, TabEnter, BacktabEnter };
  const struct {
    const char* what;
    Box box;
    const char* text;
    Then then;
    QSize size;
    const char* note;
  } cases[] = {
      {"a width typed, Enter at once", Box::Width, "1200", Then::Enter, {1200, 1800}, ""},
      {"a width left with Tab for a percent box past 1000 %", Box::Width, "1200", Then::TabEnter, {1200, 1800}, ""},
      {"a third: the whole pixels shown are the ones taken",
       Box::WidthPercent,
       "33.33",
       Then::BacktabEnter,
       {31, 47},
       ""},
      {"a percentage past its range",
       Box::HeightPercent,
       "5000",
       Then::TabEnter,
       {960, 1440},
       "The largest percentage is 1000 %."},
  };
  for (const auto& c : cases) {
    click(Tool::Resize);
    app::ResizePanel* panel = resizePanel();
    ASSERT_NE(panel, nullptr) << c.what;
    ASSERT_TRUE(panel->lockBox()->isChecked());
    app::NumberBox* box = panel->box(c.box);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, c.text);
    if (c.then != Then::Enter) {
      // As the keyboard sends it: the press to the box typed in, the release to the next one.
      const Qt::Key tab = c.then == Then::TabEnter ? Qt::Key_Tab : Qt::Key_Backtab;
      QTest::keyPress(QApplication::focusWidget(), tab);
      QTest::keyRelease(QApplication::focusWidget(), tab);
      ASSERT_NE(QApplication::focusWidget(), box) << c.what;
      apptest::runUntil([] { return false; }, app::ResizePanel::kTypingPauseMs + 100);
      EXPECT_EQ(panel->box(Box::Width)->text().toInt(), c.size.width()) << c.what;
      EXPECT_EQ(panel->box(Box::Height)->text().toInt(), c.size.height()) << c.what;
      EXPECT_EQ(panel->note().toStdString(), c.note) << c.what;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); })) << c.what;
    EXPECT_EQ(resultSize(), c.size) << c.what;
    QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(resultSize(), QSize(96, 144)) << c.what;
  }
}

TEST_F(ImageToolFlows, FourQuarterTurnsRestoreThePictureAndEachIsAStep) {
  const gfx::ImageRef before = w_->session().document.result;
  const QSize start = resultSize();
  click(Tool::RotateLeft);
  EXPECT_EQ(resultSize(), start.transposed());
  EXPECT_EQ(sourceSize(), start.transposed());
  click(Tool::RotateRight);
  EXPECT_EQ(resultSize(), start);
  for (int i = 0; i < 4; ++i) click(Tool::RotateRight);
  EXPECT_TRUE(samePixels(w_->session().document.result, before));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(w_->commands().undo());
  EXPECT_TRUE(closeTo(w_->session().document.result, before));
  const gfx::ImageRef undone = w_->session().document.result;

  // While a script writes the document, turning waits (the script's message says why).
  QStringList messages;
  apptest::MessageWatch watch;
  watch.start(messages);
  const uint64_t heldScript = w_->session().run.claim({engine::RunKind::Script, "Script"});
  click(Tool::RotateRight);
  w_->session().run.release(heldScript);
  apptest::runUntil([&] { return !messages.isEmpty(); }, apptest::kSoonMs);
  watch.stop();
  EXPECT_EQ(w_->session().document.result, undone);
  EXPECT_EQ(messages.size(), 1);
}

// A quarter turn, and a combination, for which no picture can be had: "Not enough memory", once, and
// the document as it was; the combine panel stays for another try.
TEST_F(ImageToolFlows, AQuarterTurnOrACombinationWithoutMemorySaysSoAndChangesNothing) {
  click(Tool::RotateRight);  // a second gallery entry to combine with
  const gfx::ImageRef result = w_->session().document.result, source = w_->session().document.source;
  const int steps = w_->session().document.history.count();
  const size_t pictureBytes = size_t(result->width()) * size_t(result->height()) * 4;
  const struct {
    const char* what;
    std::function<void()> tryIt;
  } cases[] = {
      {"rotate left", [&] { click(Tool::RotateLeft); }},
      {"rotate right", [&] { click(Tool::RotateRight); }},
      {"combine", [&] { QTest::keyClick(w_->panels().panel(), Qt::Key_Return); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool combining = std::string_view(c.what) == "combine";
    if (combining) {
      ASSERT_FALSE(w_->gallery().dropThumbnail(w_->gallery().thumbnailCount() - 1));
      ASSERT_TRUE(qobject_cast<app::CombinePanel*>(w_->panels().panel()));
    }
    QStringList messages;
    apptest::MessageWatch watch;
    watch.start(messages);
    {
      const gfx::AllocationCap noPicture(pictureBytes - 1);
      c.tryIt();
      apptest::runUntil([&] { return !messages.isEmpty(); }, apptest::kSoonMs);
    }
    apptest::runUntil([] { return false; }, 100);  // nothing else comes
    watch.stop();
    EXPECT_EQ(messages, QStringList({"Not enough memory"}));
    EXPECT_EQ(w_->session().document.result, result);
    EXPECT_EQ(w_->session().document.source, source);
    EXPECT_EQ(w_->session().document.history.count(), steps);
    EXPECT_EQ(w_->panels().isOpen(), combining);
    if (combining) {
      // With memory again, Apply goes through.
      QTest::keyClick(w_->panels().panel(), Qt::Key_Return);
      ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
      EXPECT_EQ(w_->session().document.history.count(), steps + 1);
    }
  }
}

TEST_F(ImageToolFlows, AutoEnhanceReplacesTheResultOnlyAndComesBack) {
  const gfx::ImageRef source = w_->session().document.source;
  const gfx::ImageRef before = w_->session().document.result;
  QWidget* row = w_->tools().row(Tool::AutoEnhance);
  for (int round = 0; round < 2; ++round) {
    click(Tool::AutoEnhance);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->imageTools().enhancing(); }));
    EXPECT_TRUE(row->isEnabled());
    EXPECT_NE(w_->cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(closeTo(w_->session().document.result, before));
    EXPECT_TRUE(closeTo(w_->session().document.source, source));
    ASSERT_TRUE(w_->commands().undo());
    EXPECT_TRUE(closeTo(w_->session().document.result, before));
  }
}

TEST_F(ImageToolFlows, AFailedEnhancementSaysWhyAndGivesTheToolBack) {
  const gfx::ImageRef before = w_->session().document.result;
  const int steps = w_->session().document.history.count();
  QWidget* row = w_->tools().row(Tool::AutoEnhance);
  QStringList messages;
  apptest::MessageWatch watch;
  watch.start(messages);
  w_->imageTools().enhancer = [](const gfx::ImageRef&) -> gfx::ImageRef { throw std::bad_alloc(); };
  for (int round = 0; round < 2; ++round) {
    click(Tool::AutoEnhance);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->imageTools().enhancing(); }));
    EXPECT_TRUE(row->isEnabled()) << round;
    EXPECT_NE(w_->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(w_->session().document.result, before);
    EXPECT_EQ(w_->session().document.history.count(), steps);
  }
  watch.stop();
  const QString outOfMemory = QString::fromStdString(engine::outOfMemoryMessage(app::kAutoEnhanceName));
  EXPECT_EQ(messages, QStringList({outOfMemory, outOfMemory}));
  // And the real one works again afterwards.
  w_->imageTools().enhancer = engine::autoEnhanceImage;
  click(Tool::AutoEnhance);
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->imageTools().enhancing(); }));
  EXPECT_EQ(w_->session().document.history.count(), steps + 1);
}

// What stops a final run does not stop an enhancement: it has no cancel, so it installs its picture with
// its history step, and nothing is said.
TEST_F(ImageToolFlows, WhatStopsARunLeavesAnEnhancementToFinish) {
  QStringList messages;
  apptest::MessageWatch watch;
  watch.start(messages);
  for (const apptest::RunStop& c : apptest::kRunStops) {
    SCOPED_TRACE(c.name);
    const gfx::ImageRef source = w_->session().document.source;
    const gfx::ImageRef enhanced = engine::autoEnhanceImage(source);
    ASSERT_TRUE(enhanced);
    const int state = w_->session().document.history.cursorPosition();
    // The enhancement waits on its worker until the test lets it go on.
    auto entered = std::make_shared<std::atomic<bool>>(false), release = std::make_shared<std::atomic<bool>>(false);
    w_->imageTools().enhancer = [entered, release](const gfx::ImageRef& picture) {
      *entered = true;
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return engine::autoEnhanceImage(picture);
    };
    click(Tool::AutoEnhance);
    ASSERT_TRUE(apptest::runUntil([&] { return entered->load(); }, apptest::kSoonMs));
    c.stop(*w_);
    *release = true;
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->imageTools().enhancing(); }));
    EXPECT_TRUE(w_->tools().row(Tool::AutoEnhance)->isEnabled());
    EXPECT_TRUE(samePixels(w_->session().document.result, enhanced));
    EXPECT_EQ(w_->session().document.source, source);
    EXPECT_EQ(w_->session().document.history.cursorPosition(), state + 1);
    w_->commands().undo();  // the next case starts from the opened picture
  }
  watch.stop();
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

}  // namespace

namespace {

// A gallery picture dropped on the workspace opens the combine panel; Apply takes the slider as it stands,
// once, and one undo step takes it back; Esc changes nothing.
// A second picture larger than the first is laid from its top-left corner at its own size and cut at
// the first one's edges, in the preview as in the result.
TEST_F(ImageToolFlows, TheCombinePreviewShowsWhatApplyMakes) {
  QImage small(100, 80, QImage::Format_ARGB32_Premultiplied);
  small.fill(QColor(128, 128, 128));
  QGuiApplication::clipboard()->setImage(small);
  ASSERT_TRUE(w_->commands().pasteFromClipboard());
  QImage large(400, 300, QImage::Format_ARGB32_Premultiplied);
  large.fill(QColor(255, 0, 0));
  w_->toolPanels().showCombinePanel(app::fromQImage(large));
  auto* panel = qobject_cast<app::CombinePanel*>(w_->panels().panel());
  ASSERT_NE(panel, nullptr);
  panel->amountSlider()->setValue(100);
  // Past the preview's pause; a loaded machine may fire it late, so wait for the first picture to show.
  QImage shown;
  QPoint centre;
  apptest::runUntil(
      [&] {
        shown = panel->preview()->grab().toImage();
        centre = QPoint(shown.width() / 2, shown.height() / 2);
        return QColor(shown.pixel(centre)) == QColor(255, 0, 0);
      },
      app::CombinePanel::kOpacityPauseMs + 10000);
  EXPECT_EQ(QColor(shown.pixel(centre)), QColor(255, 0, 0));                         // over the first picture
  EXPECT_EQ(QColor(shown.pixel(centre + QPoint(80, 0))), QColor(0x2A, 0x2A, 0x2A));  // beside it: nothing
  QTest::keyClick(panel, Qt::Key_Return);
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_EQ(resultSize(), QSize(100, 80));
}

TEST_F(ImageToolFlows, CombineADroppedGalleryPictureOverTheResult) {
  click(Tool::RotateRight);  // a second gallery entry, turned, to blend over the first
  click(Tool::RotateRight);
  const gfx::ImageRef before = w_->session().document.result;
  const int steps = w_->session().document.history.count();
  const int opened = w_->gallery().thumbnailCount() - 1;  // newest first: the picture as opened is last
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(w_->gallery().dropThumbnail(opened));
    auto* panel = qobject_cast<app::CombinePanel*>(w_->panels().panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->amountLabel()->text(), "50%");
    panel->amountSlider()->setValue(100);  // applied at once, before the preview's pause
    EXPECT_EQ(panel->amountLabel()->text(), "100%");
    QTest::keyClick(panel, Qt::Key_Return);
    QTest::keyClick(panel, Qt::Key_Return);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
    EXPECT_EQ(w_->session().document.history.count(), steps + 1);
    // The picture as opened, fully opaque over the turned one.
    EXPECT_FALSE(closeTo(w_->session().document.result, before));
    ASSERT_TRUE(w_->commands().undo());
    EXPECT_TRUE(closeTo(w_->session().document.result, before));
    ASSERT_TRUE(w_->commands().redo());
    ASSERT_TRUE(w_->commands().undo());

    ASSERT_FALSE(w_->gallery().dropThumbnail(opened));
    ASSERT_TRUE(w_->panels().isOpen());
    QTest::keyClick(w_->panels().panel(), Qt::Key_Escape);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
    EXPECT_TRUE(closeTo(w_->session().document.result, before));
  }
}

}  // namespace
