// Batches and scripts driven through the real window: Ctrl+B, the start panel's buttons, the overlay's
// cancel, Esc, and a script's result undone with Ctrl+Z.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/document/document_commands.h"
#include "app/document/open_rules.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/main_window.h"
#include "app/script/batch_processing.h"
#include "app/script/script_editor.h"
#include "app/script/script_hosting.h"
#include "effects/photo/orton_filter.h"
#include "gfx/codec.h"
#include "tests/app/picture_compare.h"
#include "tests/app/window_test_util.h"
#include "tests/rtl/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const engine::EffectDescriptor* kOrton = &effects::kOrtonFilterEffect;
const char* const kPhotos[] = {"skimage-chelsea-451x300.png", "skimage-rocket-640x427.jpg",
                               "skimage-coffee-600x400.png"};

struct Editor : app::ScriptEditorLink {
  std::vector<std::string> finished;
  bool editorVisible() const override { return true; }
  void updateProgress(int, int, const std::string&) override {}
  void finishRun(const std::string& error) override { finished.push_back(error); }
};

class ScriptFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }

  void SetUp() override {
    dir_ = testing_support::freshScratchFolder("script-flows");
    w_ = std::make_unique<app::MainWindow>();
    w_->show();
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->params()(*kOrton).name[0].empty(); }));
    messageWatch_.start(messages_);
    w_->effectLists().selectEffect(kOrton);
  }

  void TearDown() override {
    messageWatch_.stop();
    w_->session().run.cancel = true;
    apptest::runUntil([&] { return !w_->session().run.busy(); });
    w_.reset();
  }

  // Copies of the photos in the scratch folder, `copies` rounds of them.
  QStringList photoFiles(int count) {
    QStringList files;
    for (int i = 0; i < count; ++i) {
      const fs::path from = fs::path(PV_TESTDATA_DIR) / "photos" / kPhotos[i % 3];
      const fs::path to = dir_ / (std::to_string(i) + from.extension().string());
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      files << QString::fromStdString(to.string());
    }
    return files;
  }

  QPushButton* button(const char* name) { return w_->findChild<QPushButton*>(name); }

  // Ctrl+B with these files, then "Start batch"; waits until the batch is over.
  void batchOver(const QStringList& files, const std::function<void()>& whileRunning = {}) {
    app::BatchProcessing& batch = w_->batch();
    batch.chooseFiles = [files] { return files; };
    QTest::keyClick(w_.get(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(apptest::runUntil([&] { return batch.prepared(); }));
    QTest::mouseClick(button("batchStart"), Qt::LeftButton);
    ASSERT_TRUE(batch.running());
    if (whileRunning) whileRunning();
    ASSERT_TRUE(apptest::runUntil([&] { return !batch.running(); }, apptest::kRunEndMs));
    ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }));
  }

  fs::path output(int i, const char* ext) { return dir_ / (std::to_string(i) + "_PV" + ext); }

  fs::path dir_;
  std::unique_ptr<app::MainWindow> w_;
  apptest::MessageWatch messageWatch_;
  QStringList messages_;
};

TEST_F(ScriptFlows, ABatchWithTheSelectedEffectWritesEveryFile) {
  const QStringList files = photoFiles(3);
  batchOver(files);
  EXPECT_EQ(messages_.back(), "Batch complete: 3 of 3 images processed.");
  const char* ext[] = {".png", ".jpg", ".png"};
  for (int i = 0; i < 3; ++i) {
    const gfx::codec::Decoded out = gfx::codec::decodeFile(output(i, ext[i]));
    ASSERT_TRUE(out) << i;
    const gfx::codec::Decoded in = gfx::codec::decodeFile(files[i].toStdString());
    EXPECT_EQ(out.image->width(), in.image->width());
  }
  // The 300-dpi marks: a pHYs chunk of 11811 pixels per metre in a PNG, an Exif segment in a JPEG.
  auto bytesOf = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_NE(bytesOf(output(0, ".png")).find(std::string("pHYs\0\0\x2E\x23", 8)), std::string::npos);
  EXPECT_NE(bytesOf(output(1, ".jpg")).find(std::string("Exif\0\0", 6)), std::string::npos);
  EXPECT_FALSE(w_->session().run.holds(engine::RunKind::Batch));
  EXPECT_FALSE(w_->batch().overlay()->isVisible());

  // Again, with a script loaded from the start panel: the batch runs it on every file.
  const fs::path scriptFile = dir_ / "half.pvs";
  std::ofstream(scriptFile)
      << "\xEF\xBB\xBF# half size, then the Orton look\r\nRESIZE 50% 50%\r\nEFFECT OrtonFilter 50 50 "
         "50 50 50\r\n";
  messages_.clear();
  app::BatchProcessing& batch = w_->batch();
  batch.chooseFiles = [files] { return files; };
  batch.chooseScript = [&] { return QString::fromStdString(scriptFile.string()); };
  QTest::keyClick(w_.get(), Qt::Key_B, Qt::ControlModifier);
  ASSERT_TRUE(apptest::runUntil([&] { return batch.prepared(); }));
  QTest::mouseClick(button("batchLoadScript"), Qt::LeftButton);
  EXPECT_TRUE(batch.scriptMode());
  QTest::mouseClick(button("batchStart"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !batch.running() && !messages_.isEmpty(); }, apptest::kRunEndMs));
  EXPECT_EQ(messages_.back(), "Batch complete: 3 of 3 images processed.");
  const gfx::codec::Decoded half = gfx::codec::decodeFile(output(0, ".png"));
  ASSERT_TRUE(half);
  EXPECT_EQ(half.image->width(), 226);  // 225.5 rounds to the even 226
}

// A file that declares a 128 MP picture in 32 bytes is read on a worker like any other: Esc while it is
// read stops the batch with the file before it written and nothing of its own.
TEST_F(ScriptFlows, EscWhileABatchReadsAHugeFileStopsItThere) {
  QStringList files = photoFiles(1);
  const fs::path huge = dir_ / "1.webp";
  fs::copy_file(PV_BOMBS_DIR "/webp/lossless-flat-16384x8192.webp", huge);
  files << QString::fromStdString(huge.string());
  batchOver(files, [&] {
    ASSERT_TRUE(apptest::runUntil([&] { return fs::exists(output(0, ".png")); }));
    ASSERT_TRUE(apptest::runUntil([&] { return w_->session().run.holds(engine::RunKind::Open); }));
    QTest::keyClick(w_.get(), Qt::Key_Escape);
  });
  EXPECT_EQ(messages_.back(), "Batch cancelled: 1 of 2 images processed.");
  EXPECT_FALSE(fs::exists(output(1, ".webp")));
  EXPECT_FALSE(fs::exists(output(1, ".jpg")));
}

TEST_F(ScriptFlows, CancellingFinishesTheFileInWorkEscStopsIt) {
  const QStringList files = photoFiles(5);
  auto atFile = [&](int n) {
    return apptest::runUntil([&] {
      const QLabel* label = w_->batch().overlay()->findChild<QLabel*>();
      return label && label->text() == QString("Processing image %1 of 5...").arg(n);
    });
  };
  // The overlay's button: the second file is finished and written, no third is opened. The overlay says
  // so at once, and the button is not pressed twice.
  batchOver(files, [&] {
    ASSERT_TRUE(atFile(2));
    QTest::mouseClick(button("batchCancel"), Qt::LeftButton);
    const QLabel* label = w_->batch().overlay()->findChild<QLabel*>();
    EXPECT_EQ(label->text(), "Cancelling: the batch stops after this image...");
    EXPECT_FALSE(button("batchCancel")->isEnabled());
  });
  EXPECT_EQ(messages_.back(), "Batch cancelled: 2 of 5 images processed.");
  EXPECT_TRUE(fs::exists(output(1, ".jpg")));
  EXPECT_FALSE(fs::exists(output(2, ".png")));

  // Esc stops the file in work at once: it is not written as if it were done.
  for (int i = 0; i < 5; ++i) fs::remove(output(i, i % 3 == 1 ? ".jpg" : ".png"));
  messages_.clear();
  batchOver(files, [&] {
    ASSERT_TRUE(atFile(2));
    QTest::keyClick(w_.get(), Qt::Key_Escape);
  });
  EXPECT_EQ(messages_.back(), "Batch cancelled: 1 of 5 images processed.");
  EXPECT_TRUE(fs::exists(output(0, ".png")));
  EXPECT_FALSE(fs::exists(output(1, ".jpg")));

  // A third batch runs to its end with the button ready again.
  messages_.clear();
  batchOver(photoFiles(1));
  EXPECT_EQ(messages_.back(), "Batch complete: 1 of 1 images processed.");
  EXPECT_TRUE(button("batchCancel")->isEnabled());

  // The button pressed on the last file leaves nothing out: the batch finished.
  messages_.clear();
  batchOver(photoFiles(1), [&] { QTest::mouseClick(button("batchCancel"), Qt::LeftButton); });
  EXPECT_EQ(messages_.back(), "Batch complete: 1 of 1 images processed.");
}

// A batch script saved in Windows-1252 letters its text as the same script in UTF-8 does; a script that
// fails on a file names the file and its reason in the report.
TEST_F(ScriptFlows, ABatchScriptIsReadAsTheEditorReadsItAndItsFailuresAreExplained) {
  const QStringList files = photoFiles(1);
  auto runScript = [&](const std::string& bytes) {
    const fs::path scriptFile = dir_ / "script.pvs";
    std::ofstream(scriptFile, std::ios::binary) << bytes;
    messages_.clear();
    w_->batch().chooseFiles = [files] { return files; };
    w_->batch().chooseScript = [scriptFile] { return QString::fromStdString(scriptFile.string()); };
    QTest::keyClick(w_.get(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(apptest::runUntil([&] { return w_->batch().prepared(); }));
    QTest::mouseClick(button("batchLoadScript"), Qt::LeftButton);
    QTest::mouseClick(button("batchStart"), Qt::LeftButton);
    EXPECT_TRUE(apptest::runUntil([&] { return !w_->batch().running() && !messages_.isEmpty(); }, apptest::kRunEndMs));
  };
  runScript("TEXT 50% 50% \"Caf\xC3\xA9 \xC3\xA0\"\r\n");
  ASSERT_EQ(messages_.back(), "Batch complete: 1 of 1 images processed.");
  const gfx::codec::Decoded utf8 = gfx::codec::decodeFile(output(0, ".png"));
  runScript("TEXT 50% 50% \"Caf\xE9 \xE0\"\r\n");
  ASSERT_EQ(messages_.back(), "Batch complete: 1 of 1 images processed.");
  const gfx::codec::Decoded latin = gfx::codec::decodeFile(output(0, ".png"));
  ASSERT_TRUE(utf8 && latin);
  EXPECT_TRUE(apptest::samePixels(latin.image, utf8.image));

  runScript("RESIZE 50% 50%\nBLEND nowhere 50\n");
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(
      messages_.back().startsWith("Batch complete: 0 of 1 images processed.\nCould not process: 0.png: Line 2: "))
      << messages_.back().toStdString();
}

// "Start batch" while another run writes the document (here an enhancement the user started while
// tuning): the start panel says to wait and stays; once that run is over the batch starts.
TEST_F(ScriptFlows, TheBatchWaitsForARunThatHoldsTheDocument) {
  const QStringList files = photoFiles(1);
  app::BatchProcessing& batch = w_->batch();
  batch.chooseFiles = [files] { return files; };
  QTest::keyClick(w_.get(), Qt::Key_B, Qt::ControlModifier);
  ASSERT_TRUE(apptest::runUntil([&] { return batch.prepared(); }));
  const uint64_t heldAutoEnhance = w_->session().run.claim({engine::RunKind::AutoEnhance, "Auto-enhance"});
  QTest::mouseClick(button("batchStart"), Qt::LeftButton);
  EXPECT_FALSE(batch.running());
  EXPECT_TRUE(batch.prepared());
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.isEmpty(); }));
  EXPECT_EQ(messages_.back(), "Please wait for the current effect to finish.");
  w_->session().run.release(heldAutoEnhance);
  QTest::mouseClick(button("batchStart"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !batch.running() && messages_.size() == 2; }, apptest::kRunEndMs));
  EXPECT_EQ(messages_.back(), "Batch complete: 1 of 1 images processed.");
}

// The editor's Run (F5) while a batch works through its files, at every tick, between two files too:
// refused with the batch named, and every file gets its own effect's result.
TEST_F(ScriptFlows, TheEditorCannotRunAScriptIntoABatch) {
  ASSERT_TRUE(apptest::openPicture(w_->commands(), QString(PV_TESTDATA_DIR "/photos/") + kPhotos[0]));
  w_->showScriptEditor();
  app::ScriptEditor* editor = w_->scriptEditor();
  ASSERT_NE(editor, nullptr);
  editor->setText("RESIZE 10 10");
  const QStringList files = photoFiles(3);
  QTimer presser;
  presser.setInterval(5);
  QObject::connect(&presser, &QTimer::timeout, [&] {
    if (!editor->running() && w_->batch().running()) QTest::keyClick(editor->memo(), Qt::Key_F5);
  });
  batchOver(files, [&] { presser.start(); });
  presser.stop();
  EXPECT_EQ(messages_.back(), "Batch complete: 3 of 3 images processed.");
  EXPECT_EQ(editor->status(), "Error: Please wait for \"Batch processing\" to finish processing.");
  const char* ext[] = {".png", ".jpg", ".png"};
  for (int i = 0; i < 3; ++i) {
    const gfx::codec::Decoded out = gfx::codec::decodeFile(output(i, ext[i]));
    const gfx::codec::Decoded in = gfx::codec::decodeFile(files[i].toStdString());
    ASSERT_TRUE(out && in) << i;
    EXPECT_EQ(out.image->width(), in.image->width()) << i;
  }
}

TEST_F(ScriptFlows, AFileThatCannotBeOpenedIsSkippedAndNamed) {
  QStringList files = photoFiles(2);
  const fs::path broken = dir_ / "broken.jpg";
  std::ofstream(broken) << "not a picture";
  files.insert(1, QString::fromStdString(broken.string()));
  batchOver(files);
  EXPECT_EQ(messages_.back(), "Batch complete: 2 of 3 images processed.\nFailed to load image: " +
                                  QString::fromStdString(broken.string()));
  EXPECT_FALSE(fs::exists(dir_ / "broken_PV.jpg"));  // never the previous picture again
  EXPECT_TRUE(fs::exists(output(1, ".jpg")));
}

// A script run from the window's side is one undo step; while it runs, the document's commands refuse.
TEST_F(ScriptFlows, AHostedScriptIsOneUndoStep) {
  ASSERT_TRUE(apptest::openPicture(w_->commands(), QString(PV_TESTDATA_DIR "/photos/") + kPhotos[0]));
  const gfx::ImageRef before = w_->session().document.result;
  Editor editor;
  w_->scripts().setEditor(&editor);
  ASSERT_TRUE(w_->scripts().runOnCurrentImage("EFFECT OrtonFilter 50 50 50 50 50\nRESIZE 50% 50%"));
  QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier);  // refused while the script runs
  ASSERT_TRUE(apptest::runUntil([&] { return !editor.finished.empty(); }));
  EXPECT_EQ(editor.finished.back(), "");
  EXPECT_EQ(w_->session().document.result->width(), 226);
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_.front(), "Please wait for \"Script\" to finish processing.");

  QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w_->session().document.result->width(), before->width());
  w_->scripts().setEditor(nullptr);
}

// Closing the window while a script or a batch runs: the window stays until the run has stopped and put
// the document back, then closes by itself; a stopped batch writes nothing more and reports nothing.
TEST_F(ScriptFlows, ClosingWaitsForARunningScriptAndBatch) {
  ASSERT_TRUE(apptest::openPicture(w_->commands(), QString(PV_TESTDATA_DIR "/photos/") + kPhotos[1]));
  const gfx::ImageRef before = w_->session().document.result;
  Editor editor;
  w_->scripts().setEditor(&editor);
  ASSERT_TRUE(w_->scripts().runOnCurrentImage("EFFECT Watercolor 30 40 40 100 20\nEFFECT Cartoon 40 60 50 50 50"));
  w_->close();
  EXPECT_TRUE(w_->isVisible());
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->isVisible(); }));
  ASSERT_EQ(editor.finished.size(), 1u);
  EXPECT_EQ(w_->session().document.result, before);
  w_->scripts().setEditor(nullptr);

  w_->show();
  const QStringList files = photoFiles(5);
  app::BatchProcessing& batch = w_->batch();
  batch.chooseFiles = [files] { return files; };
  QTest::keyClick(w_.get(), Qt::Key_B, Qt::ControlModifier);
  ASSERT_TRUE(apptest::runUntil([&] { return w_->batch().prepared(); }));
  QTest::mouseClick(button("batchStart"), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return fs::exists(output(0, ".png")); }));
  w_->close();
  EXPECT_TRUE(w_->isVisible());
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->isVisible(); }));
  EXPECT_FALSE(batch.running());
  EXPECT_FALSE(fs::exists(output(1, ".jpg")));   // the file in work when the window was closed
  apptest::runUntil([] { return false; }, 300);  // no report comes later either
  EXPECT_TRUE(messages_.isEmpty());
}

}  // namespace
