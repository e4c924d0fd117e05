// The flows a user repeats with Apply, Esc and undo, driven through the real window with key and
// mouse events: each Apply after them must still run its effect to the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <initializer_list>
#include <utility>

#include "app/chrome/title_bar.h"
#include "app/chrome/title_progress.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/gallery/gallery_panel.h"
#include "app/main_window.h"
#include "app/script/script_editor.h"
#include "effects/drawing/stippling.h"
#include "effects/effect_table.h"
#include "effects/painting/oil_pastel.h"
#include "effects/painting/watercolor.h"
#include "effects/photo/orton_filter.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::runUntil;

constexpr const engine::EffectDescriptor* kWatercolor = &effects::kWatercolorEffect;
constexpr const engine::EffectDescriptor* kStippling = &effects::kStipplingEffect;
constexpr const engine::EffectDescriptor* kOrton = &effects::kOrtonFilterEffect;

// The flows that act while a final run goes on hold it through watercolor's entry with a routine of the
// test's: it shows its blank canvas at 1 %, then waits until the test lets it go (and paints the real
// watercolor) or the run is cancelled. However slow the machine, the keys and clicks land mid-run, and
// what is left to wait for is a small picture's watercolor. Previews run the real routine.
std::atomic<bool> letHeldRunGo{false};
std::atomic<int> heldRuns{0};

void holdThenPaint(const engine::EffectRun& a) {
  if (!a.preview) {
    ++heldRuns;
    a.report.showPartial(*a.dest, 1);
    while (!letHeldRunGo) {
      a.report.checkpoint();
      QThread::msleep(2);
    }
  }
  effects::kWatercolorEffect.routine(a);
}

const engine::EffectDescriptor kHeldWatercolor = [] {
  engine::EffectDescriptor d = effects::kWatercolorEffect;
  d.routine = &holdThenPaint;
  return d;
}();

class ApplyFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }

  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->show();
    ASSERT_TRUE(runUntil([&] { return !w_->params()(*kStippling).name[0].empty(); }));
    apply_ = w_->findChild<QPushButton*>("applyButton");
    progress_ = w_->findChild<app::TitleProgress*>();
    ASSERT_TRUE(apply_);
    ASSERT_TRUE(progress_);
    // These flows tell the effects' own pictures apart (stippling's black and white among them): the
    // paper texture's relief, on at start, is switched off as a user would.
    auto* addTexture = w_->findChild<QWidget*>("addTextureSwitch");
    ASSERT_TRUE(addTexture);
    QTest::mouseClick(addTexture, Qt::LeftButton);
    ASSERT_FALSE(w_->session().options.paperTexture.on);
    messageWatch_.start(messages_);
    letHeldRunGo = false;
    heldRuns = 0;
  }

  void TearDown() override {
    messageWatch_.stop();
    w_->session().run.cancel = true;
    runUntil([&] { return !w_->session().run.busy(); });
    w_.reset();
  }

  void open(const char* photo) {
    ASSERT_TRUE(apptest::openPicture(w_->commands(), QString(PV_TESTDATA_DIR "/photos/") + photo));
  }
  // The coffee photo at a quarter of its width: a held run's real watercolor after it is let go, and
  // the stippling after that, end in moments on the slowest machine.
  void openSmallPhoto() {
    const QString small = smallDir_.filePath("coffee-150x100.png");
    ASSERT_TRUE(QImage(PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png")
                    .scaled(150, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(small));
    ASSERT_TRUE(apptest::openPicture(w_->commands(), small));
  }
  void clickApply() { QTest::mouseClick(apply_, Qt::LeftButton); }
  // Keys go where the user's focus is; what that widget leaves alone reaches the window.
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == w_.get() ? target : w_.get(), k, m);
  }

  // Applies the selected effect and waits for its end; true when it installed a new picture and
  // stepped the history on by one state.
  bool applyRunsToItsEnd() {
    const gfx::ImageRef before = w_->session().document.result;
    const int state = w_->session().document.history.cursorPosition();
    clickApply();
    if (!runUntil([&] { return !w_->session().run.busy(); })) return false;
    runUntil([] { return false; }, 50);
    const engine::Document& document = w_->session().document;
    return document.result && document.result != before && document.history.cursorPosition() == state + 1;
  }

  // Ctrl+Z, checked to have stepped back one state.
  void undo() {
    const int state = w_->session().document.history.cursorPosition();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w_->session().document.history.cursorPosition(), state - 1);
  }

  // Every pixel black or white: stippling's own picture, not a kept or partial one.
  bool isStippled() const {
    const gfx::Image& img = *w_->session().document.result;
    for (int y = 0; y < img.height(); y += 7)
      for (int x = 0; x < img.width(); x += 5)
        if (img.row(y)[x] != 0xFF000000u && img.row(y)[x] != 0xFFFFFFFFu) return false;
    return true;
  }

  std::unique_ptr<app::MainWindow> w_;
  QPushButton* apply_ = nullptr;
  app::TitleProgress* progress_ = nullptr;  // the progress pill in the title bar
  apptest::MessageWatch messageWatch_;
  QStringList messages_;
  QTemporaryDir smallDir_;
};

TEST_F(ApplyFlows, ApplyUndoEscThenApplyAgain) {
  open("skimage-coffee-600x400.png");
  w_->effectLists().selectEffect(kWatercolor);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(applyRunsToItsEnd());
    undo();
    key(Qt::Key_Escape);
  }
  ASSERT_TRUE(applyRunsToItsEnd());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
  // The photo is stored and shown in the gallery once: the source an undo gave back is the same one.
  auto* galleryPanel = w_->findChild<app::GalleryPanel*>();
  ASSERT_TRUE(galleryPanel);
  const app::Gallery& gallery = galleryPanel->gallery();
  int sources = 0;
  for (int i = 0; i < gallery.count(); ++i) sources += gallery.at(i).isSource ? 1 : 0;
  EXPECT_EQ(sources, 1);
  EXPECT_EQ(gallery.count(), 4);  // the photo and three results
}

TEST_F(ApplyFlows, EscWhileIdleThenApply) {
  open("skimage-coffee-600x400.png");
  w_->effectLists().selectEffect(kStippling);
  key(Qt::Key_Escape);
  key(Qt::Key_Escape);
  ASSERT_TRUE(applyRunsToItsEnd());
  EXPECT_TRUE(isStippled());
}

TEST_F(ApplyFlows, EscStopsARunningEffectAndTheNextApplyRunsToItsEnd) {
  openSmallPhoto();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    w_->effectLists().selectEffect(&kHeldWatercolor);
    const int state = w_->session().document.history.cursorPosition();
    clickApply();
    ASSERT_TRUE(w_->session().run.busy());
    // Esc once the effect is painting (its progress shows).
    ASSERT_TRUE(runUntil([&] { return progress_->value() >= 1; })) << "the run shows no progress";
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !w_->session().run.busy(); })) << "Esc did not stop the run";
    EXPECT_EQ(w_->session().document.history.cursorPosition(), state + 1);  // what was shown is kept as a state

    w_->effectLists().selectEffect(kStippling);
    ASSERT_TRUE(applyRunsToItsEnd());
    EXPECT_TRUE(isStippled());
  }
  EXPECT_EQ(heldRuns, 2);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

TEST_F(ApplyFlows, ApplyUndoThenApplyAnotherEffect) {
  open("skimage-coffee-600x400.png");
  w_->effectLists().selectEffect(kStippling);
  ASSERT_TRUE(applyRunsToItsEnd());
  undo();
  w_->effectLists().selectEffect(kOrton);
  ASSERT_TRUE(applyRunsToItsEnd());
  EXPECT_FALSE(isStippled());
  undo();
  w_->effectLists().selectEffect(kStippling);
  ASSERT_TRUE(applyRunsToItsEnd());
  EXPECT_TRUE(isStippled());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

// While a final run holds the document, no key, menu command or script changes it: the run installs
// its result over the source it started from.
TEST_F(ApplyFlows, NothingChangesTheDocumentUnderAFinalRun) {
  openSmallPhoto();
  w_->effectLists().selectEffect(&kHeldWatercolor);
  w_->showScriptEditor();
  app::ScriptEditor* editor = w_->scriptEditor();
  ASSERT_NE(editor, nullptr);
  editor->setText("RESIZE 10 10");
  QGuiApplication::clipboard()->setImage(QImage(97, 61, QImage::Format_ARGB32_Premultiplied));
  const engine::Document& doc = w_->session().document;
  const gfx::ImageRef source = doc.source;
  const int state = doc.history.cursorPosition();
  clickApply();
  ASSERT_TRUE(w_->session().run.busy());
  w_->activateWindow();
  for (const auto& [k, m] : std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_F12, {}},
           {Qt::Key_R, {}},
           {Qt::Key_L, {}},
           {Qt::Key_Z, Qt::ControlModifier},
           {Qt::Key_V, Qt::ControlModifier},
           {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier}})
    key(k, m);
  QTest::keyClick(editor->memo(), Qt::Key_F5);
  EXPECT_EQ(editor->status(), "Error: Please wait for \"Watercolor\" to finish processing.");
  EXPECT_EQ(doc.source, source);
  ASSERT_TRUE(w_->session().run.busy());
  letHeldRunGo = true;
  ASSERT_TRUE(runUntil([&] { return !w_->session().run.busy(); }));
  runUntil([] { return false; }, 50);
  EXPECT_EQ(heldRuns, 1);
  EXPECT_EQ(doc.source, source);
  EXPECT_EQ(doc.result->width(), source->width());
  EXPECT_EQ(doc.history.cursorPosition(), state + 1);
}

TEST_F(ApplyFlows, ApplyWhileRunningSaysToWaitThenApplyAfterItsEnd) {
  openSmallPhoto();
  w_->effectLists().selectEffect(&kHeldWatercolor);
  const gfx::ImageRef before = w_->session().document.result;
  clickApply();
  ASSERT_TRUE(w_->session().run.busy());
  clickApply();
  ASSERT_TRUE(runUntil([&] { return !messages_.isEmpty(); }));
  EXPECT_EQ(messages_.front(), "Please wait for \"Watercolor\" to finish processing.");
  EXPECT_TRUE(w_->session().run.busy());  // the running effect goes on, to its end
  letHeldRunGo = true;
  ASSERT_TRUE(runUntil([&] { return !w_->session().run.busy(); }));
  EXPECT_EQ(heldRuns, 1);
  EXPECT_NE(w_->session().document.result, before);
  w_->effectLists().selectEffect(kStippling);
  ASSERT_TRUE(applyRunsToItsEnd());
  EXPECT_TRUE(isStippled());
  EXPECT_EQ(messages_.size(), 1);
}

// A slow run steps its progress through values a user meets; at each one the pill shows and its
// percentage is clear of the caption's text and of every button, at the smallest window and a wide one.
// Within a percent the pill grows and the percentage stays whole.
TEST_F(ApplyFlows, TheProgressShowsAtOnceAndItsPercentageStaysReadable) {
  open("skimage-coffee-600x400.png");
  auto* titleBar = w_->findChild<app::TitleBar*>();
  auto* caption = w_->findChild<QLabel*>("titleCaption");
  ASSERT_TRUE(titleBar && caption);
  const std::vector<double> values = {0, 1, 3, 5, 8, 10, 12, 15, 20, 25, 30, 50, 50.5, 75, 90, 95, 98, 100};
  for (const int width : {1080, 1600}) {
    w_->resize(width, 768);
    runUntil([] { return false; }, 100);
    const QImage idle = titleBar->grab().toImage();
    // The run reports the value the test is at, again and again: a report that the throttle drops
    // (the preview posts too) goes through on a later try. It owns what it reads, so that a failed
    // check leaving early cannot pull it from under the run.
    const auto allowed = std::make_shared<std::atomic<int>>(-1);
    int lastWidth = 0;
    const bool started = engine::EffectEngine::instance().startTask(
        w_->session(), engine::kBrushLoadClaim,
        [allowed, values](const engine::RunReporter& report) {
          for (int k; (k = allowed->load()) < int(values.size());) {
            report.checkpoint();
            if (k >= 0) report.progress(values[size_t(k)]);
            QThread::msleep(5);
          }
        },
        nullptr);
    ASSERT_TRUE(started);
    for (int k = 0; k < int(values.size()); ++k) {
      const double v = values[size_t(k)];
      *allowed = k;
      ASSERT_TRUE(runUntil([&] { return progress_->value() == v; }, apptest::kSoonMs)) << v;
      // The pill and the percentage move for 200 ms, longer on a loaded machine.
      runUntil([] { return false; }, 30);
      ASSERT_TRUE(runUntil([&] { return !progress_->moving(); }, apptest::kSoonMs)) << v;
      ASSERT_TRUE(progress_->isVisible()) << v;
      EXPECT_GE(progress_->width(), progress_->height()) << width << " " << v;
      if (v == 50.5) {
        EXPECT_GT(progress_->width(), lastWidth) << width;
      }
      lastWidth = progress_->width();
      if (v == 0) {
        // The dot shows over the buttons at the bar's left from the first report on.
        const QImage shown = titleBar->grab().toImage();
        const QRect dot = progress_->geometry();
        int changed = 0;
        for (int y = dot.top(); y <= dot.bottom(); ++y)
          for (int x = dot.left(); x <= dot.right(); ++x) changed += shown.pixel(x, y) != idle.pixel(x, y);
        EXPECT_GT(changed, dot.width() * dot.height() / 4) << width;
      }
      const QLabel* label = progress_->label();
      if (!label->isVisible()) {
        EXPECT_LT(v, 10) << width;
        continue;
      }
      EXPECT_EQ(label->text(), QString::number(int(v)) + "%");
      const QRect at = label->geometry();
      const int textLeft = caption->x() + caption->contentsRect().left();
      const QRect captionText(textLeft, caption->y(), caption->fontMetrics().horizontalAdvance(caption->text()),
                              caption->height());
      EXPECT_FALSE(at.intersects(captionText)) << width << " " << v;
      EXPECT_TRUE(titleBar->rect().contains(at)) << width << " " << v;
      for (QToolButton* b : titleBar->findChildren<QToolButton*>()) {
        if (!b->isVisible()) continue;
        const QRect button(b->mapTo(titleBar, QPoint(0, 0)), b->size());
        EXPECT_FALSE(at.intersects(button)) << width << " " << v << " " << b->toolTip().toStdString();
      }
    }
    *allowed = int(values.size());
    ASSERT_TRUE(runUntil([&] { return !w_->session().run.busy(); }));
    EXPECT_LT(progress_->value(), 0);
  }
}

// A picture smaller than an effect works on: Apply leaves the picture and its history as they were and
// says why, every time; a large enough effect then still runs.
TEST_F(ApplyFlows, APictureTooSmallForTheEffectIsSaidSoAndLeftAlone) {
  QTemporaryDir dir;
  const QString small = dir.filePath("small.png");
  QImage picture(80, 60, QImage::Format_RGB32);
  picture.fill(QColor(90, 140, 200));
  ASSERT_TRUE(picture.save(small));
  ASSERT_TRUE(apptest::openPicture(w_->commands(), small));
  w_->effectLists().selectEffect(&effects::kOilPastelEffect);  // oil pastel: 100 pixels a side at least
  const gfx::ImageRef before = w_->session().document.result;
  const int state = w_->session().document.history.cursorPosition();
  for (int round = 0; round < 2; ++round) {
    clickApply();
    ASSERT_TRUE(runUntil([&] { return messages_.size() == round + 1; }, apptest::kRunEndMs)) << round;
    EXPECT_TRUE(messages_.back().contains("Oil Pastel")) << messages_.back().toStdString();
    EXPECT_TRUE(messages_.back().contains("100")) << messages_.back().toStdString();
    EXPECT_EQ(w_->session().document.result, before);
    EXPECT_EQ(w_->session().document.history.cursorPosition(), state);
  }
  w_->effectLists().selectEffect(kStippling);
  ASSERT_TRUE(applyRunsToItsEnd());
}

// 32 bytes of lossless WebP declare a flat 16384 x 8192 picture, half a gigabyte to decode. The read
// runs on a worker under the progress display while the window answers, and Esc stops it with the
// picture before kept and nothing said. Twice, with a real photo opened and undone in between.
TEST_F(ApplyFlows, OpeningAHugePictureShowsProgressAndEscKeepsThePictureBefore) {
  const QString huge = PV_BOMBS_DIR "/webp/lossless-flat-16384x8192.webp";
  open("skimage-coffee-600x400.png");
  const engine::Document& document = w_->session().document;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const gfx::ImageRef before = document.result, sourceBefore = document.source;
    const int state = document.history.cursorPosition();
    ASSERT_TRUE(w_->commands().loadLargeImage(huge));
    EXPECT_TRUE(w_->session().run.busy()) << "the read holds the document";
    ASSERT_TRUE(runUntil([&] { return progress_->isVisible(); }, apptest::kSoonMs)) << "no progress shown";
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !w_->session().run.busy(); }));
    EXPECT_FALSE(progress_->isVisible());
    EXPECT_EQ(document.result, before);
    EXPECT_EQ(document.source, sourceBefore);
    EXPECT_EQ(document.history.cursorPosition(), state);
    // The window is free again: another picture opens, and Undo goes back to the one before.
    open("skimage-rocket-640x427.jpg");
    EXPECT_EQ(document.result->width(), 640);
    undo();
    EXPECT_EQ(document.result->width(), 600);
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

}  // namespace
