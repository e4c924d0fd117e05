// Work that exists nowhere else is never lost by a slip: a full reset (Ctrl+Shift+N or a right click on
// either close button), quitting (Ctrl+Q, either close button) and closing the window ask once when the
// result or history steps were not saved since the picture was opened; the default answer keeps the
// work, and nothing is asked when there is nothing to lose.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>

#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/gallery/gallery_panel.h"
#include "app/main_window.h"
#include "app/script/batch_processing.h"
#include "effects/photo/orton_filter.h"
#include "tests/app/window_test_util.h"
#include "tests/rtl/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using apptest::runUntil;

class UnsavedWorkFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->openUrl = [](const QUrl&) { return true; };
    w_->quitApplication = [this] { ++quits_; };
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(w_->commands().openDefaultImage());
  }
  void TearDown() override {
    answer_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
  }
  QToolButton* button(const char* name) { return w_->findChild<QToolButton*>(name); }
  // Runs `slip` with every question answered by `choice` ("" presses Enter); returns how many were asked.
  int answering(const QString& choice, const std::function<void()>& slip) {
    QStringList asked;
    answer_.start(choice, asked);
    slip();
    runUntil([] { return false; }, 30);
    answer_.stop();
    return int(asked.size());
  }
  void turn() {
    QTest::keyClick(w_.get(), Qt::Key_R);
    runUntil([] { return false; }, 20);
  }

  std::unique_ptr<app::MainWindow> w_;
  apptest::BoxAnswer answer_;
  int quits_ = 0;
};

TEST_F(UnsavedWorkFlows, AResetAsksOnceAndItsDefaultKeepsTheWork) {
  const struct {
    const char* name;
    std::function<void()> slip;
  } resets[] = {
      {"Ctrl+Shift+N", [&] { QTest::keyClick(w_.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier); }},
      {"right click on the title bar's close", [&] { QTest::mouseClick(button("CloseButton"), Qt::RightButton); }},
      {"right click on the zoom bar's close", [&] { QTest::mouseClick(button("QuitButton"), Qt::RightButton); }},
  };
  engine::Document& doc = w_->session().document;
  for (const auto& reset : resets) {
    SCOPED_TRACE(reset.name);
    turn();
    const gfx::ImageRef result = doc.result;
    const int steps = doc.history.count(), thumbnails = w_->gallery().thumbnailCount();
    // Enter, Esc and Cancel keep everything: the picture, its history and the gallery.
    EXPECT_EQ(answering("", reset.slip), 1);
    EXPECT_EQ(answering("Cancel", reset.slip), 1);
    EXPECT_EQ(doc.result, result);
    EXPECT_EQ(doc.history.count(), steps);
    EXPECT_EQ(w_->gallery().thumbnailCount(), thumbnails);
    // Discard: the window as it started, the preview box empty too.
    ASSERT_NE(w_->parameters().previewBox()->shownPicture(), nullptr);
    EXPECT_EQ(answering("Discard", reset.slip), 1);
    EXPECT_EQ(doc.result, nullptr);
    EXPECT_EQ(doc.history.count(), 0);
    EXPECT_EQ(w_->gallery().thumbnailCount(), 0);
    EXPECT_EQ(w_->parameters().previewBox()->shownPicture(), nullptr);
    EXPECT_EQ(quits_, 0);
    // A picture just opened is kept where it came from: the reset goes without a question.
    ASSERT_TRUE(w_->commands().openDefaultImage());
    EXPECT_EQ(answering("Cancel", reset.slip), 0);
    EXPECT_EQ(doc.result, nullptr);
    ASSERT_TRUE(w_->commands().openDefaultImage());
  }
}

// No question when nothing would be lost: a run cancelled before it showed anything, and a batch, whose
// results are in their files. Work made before the batch is still asked for, once, even when the quit
// comes while the batch runs.
TEST_F(UnsavedWorkFlows, OnlyNewWorkCountsAndABatchAsksOnceForWhatCameBefore) {
  const fs::path dir = testing_support::freshScratchFolder("unsaved-batch");
  auto quitNow = [&] { QTest::keyClick(w_.get(), Qt::Key_Q, Qt::ControlModifier); };
  w_->effectLists().selectEffect(&effects::kOrtonFilterEffect);
  auto* apply = w_->findChild<QPushButton*>("applyButton");
  ASSERT_NE(apply, nullptr);
  QTest::mouseClick(apply, Qt::LeftButton);
  QTest::keyClick(w_.get(), Qt::Key_Escape);
  ASSERT_TRUE(runUntil([&] { return !w_->session().run.busy(); }));
  EXPECT_EQ(answering("Cancel", quitNow), 0);
  EXPECT_EQ(quits_, 1);

  QStringList files;
  for (int i = 0; i < 4; ++i) {
    const fs::path copy = dir / (std::to_string(i) + ".png");
    fs::copy_file(fs::path(PV_TESTDATA_DIR) / "photos" / "skimage-coffee-600x400.png", copy);
    files << QString::fromStdString(copy.string());
  }
  app::BatchProcessing& batch = w_->batch();
  batch.chooseFiles = [files] { return files; };
  auto runBatch = [&](const std::function<void()>& whileRunning) {
    QTest::keyClick(w_.get(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return batch.prepared(); }));
    QTest::mouseClick(w_->findChild<QPushButton*>("batchStart"), Qt::LeftButton);
    ASSERT_TRUE(batch.running());
    whileRunning();
    ASSERT_TRUE(runUntil([&] { return !batch.running(); }, apptest::kRunEndMs));
  };
  // The batch's report is noted and closed as it comes.
  QStringList reports;
  apptest::MessageWatch reportWatch;
  reportWatch.start(reports);
  runBatch([] {});
  ASSERT_TRUE(runUntil([&] { return reports.size() == 1; }));
  reportWatch.stop();
  EXPECT_EQ(answering("Cancel", quitNow), 0);
  EXPECT_EQ(quits_, 2);

  // A turn before the batch is work of its own: Ctrl+Q during the batch asks for it once.
  turn();
  runBatch([&] {
    EXPECT_EQ(answering("Discard", quitNow), 1);
    reportWatch.start(reports);
  });
  ASSERT_TRUE(runUntil([&] { return reports.size() == 2; }));
  reportWatch.stop();
  EXPECT_EQ(quits_, 3);
}

TEST_F(UnsavedWorkFlows, QuittingAsksOnceUnlessTheResultWasSaved) {
  const fs::path dir = testing_support::freshScratchFolder("unsaved-work");
  const struct {
    const char* name;
    std::function<void()> slip;
  } quits[] = {
      {"Ctrl+Q", [&] { QTest::keyClick(w_.get(), Qt::Key_Q, Qt::ControlModifier); }},
      {"the title bar's close", [&] { QTest::mouseClick(button("CloseButton"), Qt::LeftButton); }},
      {"the zoom bar's close", [&] { QTest::mouseClick(button("QuitButton"), Qt::LeftButton); }},
  };
  int expectedQuits = 0;
  for (const auto& quit : quits) {
    SCOPED_TRACE(quit.name);
    turn();
    EXPECT_EQ(answering("", quit.slip), 1);
    EXPECT_EQ(answering("Cancel", quit.slip), 1);
    EXPECT_EQ(quits_, expectedQuits);
    EXPECT_EQ(answering("Discard", quit.slip), 1);
    EXPECT_EQ(quits_, ++expectedQuits);
    // Written to a file: nothing to lose, no question.
    turn();
    ASSERT_TRUE(w_->commands().saveImageTo(QString::fromStdString((dir / "kept.png").string())));
    EXPECT_EQ(answering("Cancel", quit.slip), 0);
    EXPECT_EQ(quits_, ++expectedQuits);
  }
  // The window's own close (the window manager's button) asks the same, once.
  turn();
  EXPECT_EQ(answering("Cancel", [&] { w_->close(); }), 1);
  EXPECT_TRUE(w_->isVisible());
  EXPECT_EQ(answering("Discard", [&] { w_->close(); }), 1);
  EXPECT_FALSE(w_->isVisible());
}

}  // namespace
