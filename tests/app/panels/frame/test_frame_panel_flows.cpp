// The frame panel and the framing of both pictures: the preview's geometry on its own, then the panel
// driven through the real window with key and mouse events - choosing, typing, applying, undoing,
// cancelling, the brush-stroke frame and frames of the user's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "app/document/document_commands.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/main_window.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/frame/frame_panel.h"
#include "app/panels/tool_panel_hosting.h"
#include "effects/painting/brushstroke_frame.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "engine/frame_composition.h"
#include "engine/run_reporter.h"
#include "gfx/pixel_buffer.h"
#include "rtl/threads.h"
#include "tests/app/picture_compare.h"
#include "tests/app/run_stops.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::closeTo;

using apptest::samePixels;

gfx::ImageRef filled(int w, int h, uint32_t px) {
  auto buf = gfx::PixelBuffer::allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) buf->row(y)[x] = px;
  return gfx::Image::adopt(std::move(*buf));
}

// A w x h frame of opaque pixels with a transparent hole; the hole's rim has alpha `rim`.
gfx::ImageRef holed(int w, int h, gfx::IRect hole, uint32_t rim = 255) {
  auto buf = gfx::PixelBuffer::allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inHole = x >= hole.x && x < hole.right() && y >= hole.y && y < hole.bottom();
      const bool onRim = !inHole && x >= hole.x - 1 && x <= hole.right() && y >= hole.y - 1 && y <= hole.bottom();
      buf->row(y)[x] = inHole ? 0u : onRim ? rim << 24 : 0xFF402010u;
    }
  return gfx::Image::adopt(std::move(*buf));
}

bool near(gfx::Rect a, gfx::Rect b) {
  return std::abs(a.l - b.l) < 1e-3f && std::abs(a.t - b.t) < 1e-3f && std::abs(a.r - b.r) < 1e-3f &&
         std::abs(a.b - b.b) < 1e-3f;
}

std::string str(gfx::Rect r) {
  return "(" + std::to_string(r.l) + ", " + std::to_string(r.t) + ", " + std::to_string(r.r) + ", " +
         std::to_string(r.b) + ")";
}

}  // namespace

// ---------------------------------------------------------------- geometry

TEST(FramePanelGeometry, OpeningFollowsTheCompositionsRule) {
  struct Case {
    const char* name;
    gfx::ImageRef frame;
    gfx::Rect want;
    bool marginOnly;
  };
  const Case cases[] = {
      {"transparent: margin only", filled(100, 100, 0), {0, 0, 1, 1}, true},
      {"opaque: the centre pixel", filled(100, 80, 0xFF000000), {0.5f, 0.5f, 0.51f, 41.0f / 80}, false},
      {"40-pixel border", holed(200, 100, {40, 40, 120, 20}), {0.2f, 0.4f, 0.8f, 0.6f}, false},
      // The composition's rule, not a second one: a rim of alpha 250 is still opening, 251 is frame.
      {"rim alpha 250", holed(200, 100, {40, 40, 120, 20}, 250), {0.195f, 0.39f, 0.805f, 0.61f}, false},
      {"rim alpha 251", holed(200, 100, {40, 40, 120, 20}, 251), {0.2f, 0.4f, 0.8f, 0.6f}, false},
      {"no frame", nullptr, {0, 0, 1, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(near(app::openingFractions(c.frame), c.want)) << c.name << ": " << str(app::openingFractions(c.frame));
    EXPECT_EQ(app::isMarginOnlyFrame(c.frame), c.marginOnly) << c.name;
  }
  // Alpha 250 all along the middle row and column: nothing stops the walk, a margin-only frame.
  EXPECT_TRUE(app::isMarginOnlyFrame(filled(50, 50, 0xFA000000)));
  EXPECT_FALSE(app::isMarginOnlyFrame(filled(50, 50, 0xFB000000)));
}

TEST(FramePanelGeometry, PreviewBandAndInset) {
  const gfx::Rect dest{0, 0, 200, 200};
  const gfx::Rect all{0, 0, 1, 1}, framed{0.2f, 0.2f, 0.8f, 0.8f};
  struct Case {
    const char* name;
    gfx::Rect opening;
    double margin;
    int pw, ph, frameW;
    bool marginOnly;
    gfx::Rect color, picture;
  };
  const float bx = 150.0f / (4032 + 300) * 200, by = 150.0f / (3024 + 300) * 200;
  const Case cases[] = {
      {"band follows m / (side + 2m)", all, 150, 4032, 3024, 100, true, dest, {bx, by, 200 - bx, 200 - by}},
      {"no photo: the box's own size",
       all,
       50,
       0,
       0,
       100,
       true,
       dest,
       {100.0f / 3, 100.0f / 3, 200 - 100.0f / 3, 200 - 100.0f / 3}},
      {"margin 0: no band", all, 0, 600, 400, 100, true, dest, dest},
      {"negative margin: no band", all, -20, 600, 400, 100, true, dest, dest},
      {"framed: opening filled, photo inset",
       framed,
       100,
       600,
       400,
       1000,
       false,
       {40, 40, 160, 160},
       {60, 60, 140, 140}},
      {"framed, margin 0", framed, 0, 600, 400, 1000, false, {40, 40, 160, 160}, {40, 40, 160, 160}},
      {"framed, margin beyond the opening", framed, 400, 600, 400, 1000, false, {40, 40, 160, 160}, {}},
  };
  for (const Case& c : cases) {
    const app::FramePreviewLayout l = app::framePreviewLayout(dest, c.opening, c.margin, c.pw, c.ph, c.frameW);
    EXPECT_EQ(l.marginOnly, c.marginOnly) << c.name;
    EXPECT_TRUE(near(l.colorArea, c.color)) << c.name << ": " << str(l.colorArea);
    EXPECT_TRUE(near(l.picture, c.picture)) << c.name << ": " << str(l.picture);
  }
}

TEST(FramePanelGeometry, AppliedMarginIsFiniteClampedAndRoundedHalfToEven) {
  const std::pair<double, int> cases[] = {{2.5, 2},
                                          {3.5, 4},
                                          {60.4, 60},
                                          {-5, 0},
                                          {2500.4, 2500},
                                          {1e12, 2500},
                                          {std::numeric_limits<double>::quiet_NaN(), 0},
                                          {std::numeric_limits<double>::infinity(), 0}};
  for (auto [typed, want] : cases) EXPECT_EQ(app::appliedFrameMargin(typed), want) << typed;
}

TEST(FramePanelGeometry, ThumbnailsAreScaledOnceToTheLimit) {
  EXPECT_EQ(app::frameThumbnail(filled(1200, 600, 0xFF000000)).size(), QSize(240, 120));
  EXPECT_EQ(app::frameThumbnail(filled(100, 100, 0)).size(), QSize(100, 100));  // small ones stay as they are
  EXPECT_EQ(app::frameThumbnail(filled(4000, 10, 0xFF000000)).size(), QSize(240, 1));
}

// ---------------------------------------------------------------- the window

namespace {

class FrameFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }

  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(apptest::openPicture(w_->commands(), PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
    messages_.clear();
    watch_.start(messages_);
  }

  void TearDown() override {
    watch_.stop();
    apptest::runUntil([&] { return !busy(); });
    apptest::stopRuns(*w_);
    w_.reset();
  }

  bool busy() {
    const engine::RunState& run = w_->session().run;
    return w_->panels().isOpen() || run.holds(engine::RunKind::Frame) || run.busy();
  }

  app::FramePanel* openPanel() {
    w_->toolPanels().showFramePanel();
    return qobject_cast<app::FramePanel*>(w_->panels().panel());
  }

  static int tileNamed(app::FramePanel& panel, const QString& name) { return panel.tiles().findByName(name); }

  static void clickTile(app::FramePanel& panel, const QString& name) {
    const int i = tileNamed(panel, name);
    ASSERT_GE(i, 0) << name.toStdString();
    QTest::mouseClick(panel.tiles().tile(i), Qt::LeftButton);
    ASSERT_EQ(panel.tiles().selected(), i);
  }

  // Typing into the margin box as a user does: click in, select all, type.
  static void typeMargin(app::FramePanel& panel, const char* text) {
    QTest::mouseClick(&panel.marginBox(), Qt::LeftButton);
    QTest::keyClick(&panel.marginBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&panel.marginBox(), text);
  }

  static gfx::ImageRef frameNamed(const std::string& name) {
    for (const engine::NamedImage& f : engine::AssetRepository::instance().frameList())
      if (f.name == name) return f.image;
    return nullptr;
  }

  // Waits for the overlay to close and the composition to end.
  bool settled() {
    return apptest::runUntil([&] { return !busy(); });
  }

  void undo() { QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier); }

  std::unique_ptr<app::MainWindow> w_;
  apptest::MessageWatch watch_;
  QStringList messages_;
};

TEST_F(FrameFlows, FrameAroundBothPicturesUndoneInOneStep) {
  const engine::Document& doc = w_->session().document;
  const gfx::ImageRef result = doc.result, source = doc.source;
  const gfx::ImageRef frame = frameNamed("3");
  ASSERT_TRUE(frame);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::FramePanel* panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(QApplication::focusWidget(), &panel->applyButton());
    if (round == 0) {
      // First opening: the defaults, the first tile.
      EXPECT_EQ(panel->marginBox().value(), app::FramePanel::kDefaultMargin);
      EXPECT_EQ(panel->colorButton().color(), QColor(Qt::white));
      EXPECT_EQ(panel->tiles().selected(), 0);
    } else {
      // What the last Apply left: the tile and the margin.
      EXPECT_EQ(panel->tiles().name(panel->tiles().selected()), "3");
      EXPECT_EQ(panel->marginBox().value(), 60);
    }
    const gfx::ImageRef base = doc.result;
    clickTile(*panel, "3");
    typeMargin(*panel, "60");
    const int state = doc.history.cursorPosition();
    QTest::keyClick(&panel->marginBox(), Qt::Key_Return);
    ASSERT_TRUE(settled());

    int fw = 0, fh = 0;
    ASSERT_TRUE(engine::frameCompositionSize(600, 400, *frame, 60, &fw, &fh));
    ASSERT_EQ(doc.result->width(), fw);
    ASSERT_EQ(doc.result->height(), fh);
    ASSERT_EQ(doc.source->width(), fw);
    ASSERT_EQ(doc.source->height(), fh);
    EXPECT_EQ(doc.history.cursorPosition(), state + 1);
    // The same picture a script's FRAME makes of the photo with this frame and margin.
    EXPECT_TRUE(samePixels(doc.result, engine::applyNinePatchFrame(base, frame, 60, 0xFFFFFFFF)));
    EXPECT_EQ(engine::AssetRepository::instance().frame(), frame);  // the current frame for scripts
    EXPECT_EQ(w_->session().options.frame.margin, 60);

    undo();
    EXPECT_EQ(doc.result->width(), 600);
    EXPECT_TRUE(closeTo(doc.result, result));
    EXPECT_TRUE(closeTo(doc.source, source));
    QTest::keyClick(w_.get(), Qt::Key_Escape);
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

TEST_F(FrameFlows, MarginOnlyFrameFollowsMarginAndColor) {
  const engine::Document& doc = w_->session().document;
  const gfx::ImageRef result = doc.result;
  app::FramePanel* panel = openPanel();
  ASSERT_TRUE(panel);
  // The tiles lie on the tile area's own colour, not on what is behind the panel.
  const QImage host = w_->panels().grab().toImage();
  const QPoint gap = panel->tiles().mapTo(&w_->panels(), QPoint(2, app::TileGrid::kPitch - 2));
  EXPECT_EQ(host.pixelColor(gap * host.devicePixelRatio()), QColor(0x31, 0x41, 0x58));
  clickTile(*panel, "8");
  EXPECT_TRUE(near(panel->opening(), {0, 0, 1, 1}));
  QWidget* tile = panel->tiles().tile(tileNamed(*panel, "8"));
  const QImage whiteThumb = tile->grab().toImage();

  // A new colour shows at once, in the preview's band and in the tile.
  const QColor red(200, 30, 40);
  panel->colorButton().setColor(red);
  emit panel->colorButton().colorChanged(red);
  EXPECT_NE(tile->grab().toImage(), whiteThumb);
  // Margin 150 on a 600-pixel-wide photo: a band of 150 / 900 of the box.
  QImage shown = panel->preview().grab().toImage();
  const qreal dpr = shown.devicePixelRatio();
  EXPECT_EQ(shown.pixelColor(QPoint(10, 100) * dpr), red);
  EXPECT_NE(shown.pixelColor(QPoint(100, 100) * dpr), red);

  // Typing shows after the pause, not before.
  typeMargin(*panel, "20");
  EXPECT_TRUE(panel->previewTimer().isActive());
  EXPECT_EQ(panel->previewMargin(), 150);
  ASSERT_TRUE(apptest::runUntil([&] { return panel->previewMargin() == 20; }, apptest::kSoonMs));
  shown = panel->preview().grab().toImage();
  EXPECT_NE(shown.pixelColor(QPoint(10, 100) * dpr), red);  // the band is 20 / 640 of the box now

  QTest::mouseClick(&panel->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(settled());
  ASSERT_EQ(doc.result->width(), 640);
  ASSERT_EQ(doc.result->height(), 440);
  EXPECT_EQ(doc.result->row(5)[5], 0xFFC81E28u);
  EXPECT_EQ(doc.result->row(439)[639], 0xFFC81E28u);
  EXPECT_EQ(doc.result->row(20)[20], result->row(0)[0]);
  EXPECT_EQ(doc.source->row(5)[5], 0xFFC81E28u);
  undo();
  EXPECT_TRUE(closeTo(doc.result, result));
}

TEST_F(FrameFlows, EscClosesWithoutChangeButRemembers) {
  const engine::Document& doc = w_->session().document;
  const gfx::ImageRef result = doc.result;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int state = doc.history.cursorPosition();
    app::FramePanel* panel = openPanel();
    ASSERT_TRUE(panel);
    clickTile(*panel, "5");
    typeMargin(*panel, "75");
    panel->marginBox().interpretText();  // committed, as leaving the box does
    typeMargin(*panel, "90");            // typed only: not kept
    QTest::keyClick(&panel->marginBox(), Qt::Key_Escape);
    ASSERT_TRUE(settled());
    EXPECT_EQ(doc.result, result);
    EXPECT_EQ(doc.history.cursorPosition(), state);
    EXPECT_EQ(w_->session().options.frame.margin, 75);
    const app::KeptFrameChoice kept = w_->toolPanels().keptFrame;
    EXPECT_EQ(kept.name, "5");
    panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(kept.number, tileNamed(*panel, "5") + 1);
    EXPECT_EQ(panel->tiles().name(panel->tiles().selected()), "5");
    EXPECT_EQ(panel->marginBox().value(), 75);
    QTest::mouseClick(panel->findChild<QPushButton*>("cancelFrame"), Qt::LeftButton);
    ASSERT_TRUE(settled());
    undo();  // nothing to undo beyond the opened photo: stays as it is
    EXPECT_EQ(doc.result, result);
  }
  // A kept name that no tile has any more: the first tile.
  w_->toolPanels().keptFrame.name = "gone";
  app::FramePanel* panel = openPanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->tiles().selected(), 0);
  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_TRUE(settled());
  // "Apply frame" with nobody to take the frame still closes the overlay rather than leaving it up.
  panel = openPanel();
  ASSERT_TRUE(panel);
  panel->onFrameSelected = nullptr;
  QTest::mouseClick(&panel->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(settled());
  EXPECT_EQ(doc.result, result);
}

TEST_F(FrameFlows, BrushstrokesButtonStartsTheBrushstrokeFrame) {
  const engine::Document& doc = w_->session().document;
  const gfx::ImageRef result = doc.result, source = doc.source;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::FramePanel* panel = openPanel();
    ASSERT_TRUE(panel);
    typeMargin(*panel, "30");
    panel->marginBox().interpretText();
    const int state = doc.history.cursorPosition();
    QTest::mouseClick(panel->findChild<QPushButton*>("applyBrushstrokesFrame"), Qt::LeftButton);
    EXPECT_TRUE(w_->session().run.holds(engine::RunKind::Frame));  // as a task: Apply and opening wait
    ASSERT_TRUE(settled());
    ASSERT_EQ(doc.result->width(), 660);
    ASSERT_EQ(doc.source->height(), 460);
    EXPECT_EQ(doc.history.cursorPosition(), state + 1);
    undo();
    EXPECT_TRUE(closeTo(doc.result, result));
    EXPECT_TRUE(closeTo(doc.source, source));
    QTest::keyClick(w_.get(), Qt::Key_Escape);
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

// What stops a final run does not stop the brush-stroke frame: its composition has no cancel, so the
// framed pair is installed with its history step, and nothing is said.
TEST_F(FrameFlows, WhatStopsARunLeavesTheBrushstrokeFrameToFinish) {
  engine::Session& session = w_->session();
  const engine::Document& doc = session.document;
  const gfx::ImageRef result = doc.result, source = doc.source;
  for (const apptest::RunStop& c : apptest::kRunStops) {
    SCOPED_TRACE(c.name);
    // The composition waits on its worker until the test lets it go on.
    auto entered = std::make_shared<std::atomic<bool>>(false), release = std::make_shared<std::atomic<bool>>(false);
    w_->toolPanels().strokeFramer = [entered, release](const gfx::ImageRef& r, const gfx::ImageRef& s,
                                                       const gfx::ImageRef& atlas, gfx::Color color, int width,
                                                       int brushSize, const engine::RunReporter& report) {
      *entered = true;
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return effects::frameWithBrushstrokes(r, s, atlas, color, width, brushSize, report);
    };
    app::FramePanel* panel = openPanel();
    ASSERT_TRUE(panel);
    typeMargin(*panel, "30");
    panel->marginBox().interpretText();
    const int state = doc.history.cursorPosition();
    QTest::mouseClick(panel->findChild<QPushButton*>("applyBrushstrokesFrame"), Qt::LeftButton);
    ASSERT_TRUE(apptest::runUntil([&] { return entered->load() && !w_->panels().isOpen(); }, apptest::kSoonMs));
    c.stop(*w_);
    EXPECT_TRUE(session.run.holds(engine::RunKind::Frame));
    *release = true;
    ASSERT_TRUE(settled());
    ASSERT_EQ(doc.result->width(), 660);
    ASSERT_EQ(doc.source->height(), 460);
    EXPECT_EQ(doc.history.cursorPosition(), state + 1);
    undo();  // the next case starts from the opened picture
    EXPECT_TRUE(closeTo(doc.result, result));
    EXPECT_TRUE(closeTo(doc.source, source));
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

// Either frame makes a new source: the preview box stops showing the unframed picture and a new
// preview starts, without a slider being touched.
TEST_F(FrameFlows, EitherFrameStartsAPreviewOfTheFramedPicture) {
  const struct {
    const char* name;
    QPushButton* (*button)(app::FramePanel&);
  } cases[] = {
      {"picture frame", [](app::FramePanel& p) { return &p.applyButton(); }},
      {"brushstroke frame", [](app::FramePanel& p) { return p.findChild<QPushButton*>("applyBrushstrokesFrame"); }},
  };
  const engine::Session& session = w_->session();
  app::PreviewBox* box = w_->parameters().previewBox();
  const auto previewsIdle = [&] {
    return apptest::runUntil([&] {
      return !box->updatePreviewTimer().isActive() && !box->previewDebounceTimer().isActive() &&
             session.run.previewsRunning == 0;
    });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = session.document.source->width();
    app::FramePanel* panel = openPanel();
    ASSERT_TRUE(panel);
    typeMargin(*panel, "30");
    panel->marginBox().interpretText();
    ASSERT_TRUE(previewsIdle());
    const uint64_t generation = session.run.previewGeneration.load();
    const gfx::ImageRef shown = box->shownPicture();
    QTest::mouseClick(c.button(*panel), Qt::LeftButton);
    ASSERT_TRUE(settled());
    ASSERT_GT(session.document.source->width(), width);
    EXPECT_TRUE(apptest::runUntil(
        [&] { return session.run.previewGeneration.load() > generation && box->shownPicture() != shown; },
        apptest::kSoonMs));
    ASSERT_TRUE(previewsIdle());
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

// A built-in frame that memory could not decode keeps the panel shut with the reason, rather than listing
// the others under its place; with memory there again every frame is listed where it belongs.
TEST_F(FrameFlows, AFrameMemoryCouldNotDecodeKeepsThePanelShutAndSaysSo) {
  engine::AssetRepository::instance().forget("FrameList/3");
  {
    const gfx::AllocationFault fault(1);
    EXPECT_EQ(openPanel(), nullptr);
    EXPECT_TRUE(fault.happened());
  }
  EXPECT_EQ(messages_, QStringList{"Not enough memory"});
  app::FramePanel* panel = openPanel();
  ASSERT_TRUE(panel);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(tileNamed(*panel, QString::number(n)), n - 1) << n;
  QTest::keyClick(w_.get(), Qt::Key_Escape);
}

TEST_F(FrameFlows, CustomFramesJoinTheListAndAnOpaqueOneIsRefusedWithItsReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString opaque = dir.filePath("Solid.Block.png");
  QImage solid(64, 48, QImage::Format_ARGB32);
  solid.fill(QColor(20, 90, 160));
  ASSERT_TRUE(solid.save(opaque));
  const QString junk = dir.filePath("broken.png");
  {
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  const engine::Document& doc = w_->session().document;
  const gfx::ImageRef result = doc.result;
  const int state = doc.history.cursorPosition();

  app::FramePanel* panel = openPanel();
  ASSERT_TRUE(panel);
  const int before = panel->tiles().count();
  // A file that is no picture, and 32 bytes declaring a 128 MP picture, more than any frame (refused from
  // its header at once): the user is told why, in the user's language, and the list stays.
  const QString huge = PV_BOMBS_DIR "/webp/lossless-flat-16384x8192.webp";
  const struct {
    const char* language;
    QString file, message;
  } refusals[] = {
      {"en", junk, "Error: Failed to load image: " + junk},
      {"en", huge, "Error: Image too large for available memory: " + huge},
      {"de", junk, "Fehler: Bild konnte nicht geladen werden: " + junk},
      {"de", huge, QString::fromUtf8("Fehler: Bild zu groß für den verfügbaren Speicher: ") + huge},
  };
  for (const auto& r : refusals) {
    w_->switchLanguage(r.language);
    messages_.clear();
    panel->askFrameFile = [&] { return r.file; };
    QTest::mouseClick(panel->findChild<QPushButton*>("loadCustomFrame"), Qt::LeftButton);
    EXPECT_EQ(messages_.join('\n').toStdString(), r.message.toStdString());
    EXPECT_EQ(panel->tiles().count(), before);
  }
  w_->switchLanguage("en");
  messages_.clear();

  panel->askFrameFile = [&] { return opaque; };
  QTest::mouseClick(panel->findChild<QPushButton*>("loadCustomFrame"), Qt::LeftButton);
  ASSERT_EQ(panel->tiles().count(), before + 1);
  EXPECT_EQ(panel->tiles().selected(), before);
  EXPECT_EQ(panel->tiles().name(before), "Solid.Block");
  EXPECT_TRUE(near(panel->opening(), {32.0f / 64, 24.0f / 48, 33.0f / 64, 25.0f / 48}));
  // No opening to put the picture in: the user is told why, the panel stays for another choice, and
  // the document stays as it was.
  QTest::keyClick(&panel->applyButton(), Qt::Key_Return);
  ASSERT_TRUE(apptest::runUntil([&] { return messages_.size() == 1; }));
  EXPECT_EQ(messages_[0], "This frame has no transparent opening.");
  EXPECT_TRUE(w_->panels().isOpen());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(doc.result, result);
  EXPECT_EQ(doc.history.cursorPosition(), state);
  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_TRUE(settled());

  // Still there at the next opening, found by its name whatever the case.
  w_->toolPanels().keptFrame.name = "solid.BLOCK";
  panel = openPanel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->tiles().name(panel->tiles().selected()), "Solid.Block");
  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_TRUE(settled());
}

// The real open dialog, answered as a user who changes their mind: its filter speaks the window's
// language, and nothing joins the list.
TEST_F(FrameFlows, TheCustomFrameDialogFilterFollowsTheLanguage) {
  const struct {
    const char* language;
    QString filter;
  } cases[] = {{"en", "PNG Image (*.png)"}, {"de", "PNG-Bild (*.png)"}};
  for (const auto& c : cases) {
    w_->switchLanguage(c.language);
    app::FramePanel* panel = openPanel();
    ASSERT_TRUE(panel);
    const int before = panel->tiles().count();
    QStringList filters;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        filters = dialog->nameFilters();
        static_cast<QDialog*>(dialog)->reject();
      }
    });
    answer.start();
    QTest::mouseClick(panel->findChild<QPushButton*>("loadCustomFrame"), Qt::LeftButton);
    answer.stop();
    EXPECT_EQ(filters.join(";;").toStdString(), c.filter.toStdString()) << c.language;
    EXPECT_EQ(panel->tiles().count(), before);
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(settled());
  }
  w_->switchLanguage("en");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

TEST_F(FrameFlows, CommandsThatReplaceTheDocumentWaitForTheComposition) {
  engine::Session& session = w_->session();
  const gfx::ImageRef result = session.document.result;
  // The composition waits on its worker until the test lets it go on.
  auto entered = std::make_shared<std::atomic<bool>>(false), release = std::make_shared<std::atomic<bool>>(false);
  w_->toolPanels().frameComposer = [entered, release](const gfx::ImageRef& r, const gfx::ImageRef& s,
                                                      const gfx::ImageRef& f, int margin, gfx::Color color) {
    *entered = true;
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return engine::frameResultAndSource(r, s, f, margin, color);
  };
  app::FramePanel* panel = openPanel();
  ASSERT_TRUE(panel);
  clickTile(*panel, "2");
  QTest::mouseClick(&panel->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return entered->load(); }, apptest::kSoonMs));
  EXPECT_TRUE(session.run.holds(engine::RunKind::Frame));
  EXPECT_TRUE(w_->panels().isOpen());  // the backdrop stays while the worker runs
  const int state = session.document.history.cursorPosition();
  EXPECT_FALSE(w_->commands().undo());
  EXPECT_FALSE(w_->commands().loadLargeImage(PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
  EXPECT_EQ(session.document.result, result);
  // The preview box restarting its preview (after a zoom or a pan of it) stops final runs, but the
  // composition has no cancel: it still installs.
  QTimer& restart = w_->parameters().previewBox()->previewDebounceTimer();
  restart.start(0);
  ASSERT_TRUE(apptest::runUntil([&] { return !restart.isActive(); }, apptest::kSoonMs));
  EXPECT_TRUE(session.run.cancel.load());
  *release = true;
  ASSERT_TRUE(apptest::runUntil([&] { return !session.run.holds(engine::RunKind::Frame); }));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(w_->panels().isOpen());
  EXPECT_EQ(session.document.history.cursorPosition(), state + 1);
  EXPECT_NE(session.document.result, result);
  EXPECT_TRUE(messages_.empty());

  // A composition that runs out of memory, and a worker that cannot start: the message once, and
  // nothing else changes.
  const gfx::ImageRef framed = session.document.result;
  w_->toolPanels().frameComposer = [](const gfx::ImageRef&, const gfx::ImageRef&, const gfx::ImageRef&, int,
                                      gfx::Color) -> engine::FramedPictures { throw std::bad_alloc(); };
  panel = openPanel();
  ASSERT_TRUE(panel);
  QTest::mouseClick(&panel->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(apptest::runUntil([&] { return !messages_.empty(); }));
  ASSERT_TRUE(settled());
  {
    const rtl::ThreadStartFault noThread;
    panel = openPanel();
    ASSERT_TRUE(panel);
    QTest::mouseClick(&panel->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(settled());
  }
  EXPECT_EQ(session.document.result, framed);
  EXPECT_EQ(session.document.history.cursorPosition(), state + 1);
  EXPECT_FALSE(session.run.holds(engine::RunKind::Frame));
  EXPECT_EQ(messages_, QStringList({QString::fromStdString(engine::outOfMemoryMessage("Add a frame")),
                                    "Memory error before thread."}));
}

}  // namespace
