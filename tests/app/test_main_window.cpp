// The whole window, offscreen: open a photo, apply an effect, save the result, and close while busy;
// and the user's flows driven by key and mouse events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cstdlib>

#include "app/chrome/title_progress.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/gallery/gallery_panel.h"
#include "app/main_window.h"
#include "app/panels/common/panel_host.h"
#include "app/view/crop_tool.h"
#include "app/view/workspace_view.h"
#include "effects/drawing/stippling.h"
#include "effects/effect_table.h"
#include "effects/painting/oil_pastel.h"
#include "effects/painting/watercolor.h"
#include "engine/asset_repository.h"
#include "engine/brush_sheet.h"
#include "file_test_util.h"
#include "gfx/codec.h"
#include "rtl/atomic_file.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"
#include "rtl/zip.h"
#include "window_test_util.h"

namespace {

using apptest::runUntil;

class MainWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  // Shows the window, lets its start-up run and gives it room for a large workspace.
  static void startUp(app::MainWindow& w) {
    w.show();
    ASSERT_TRUE(runUntil([&] { return !w.params()(effects::kStipplingEffect).name[0].empty(); }));
    w.setGeometry(0, 0, 1400, 900);
    runUntil([] { return false; }, 50);
  }
  // A file dropped on the middle of the workspace.
  static void dropFile(app::MainWindow& w, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at = w.workspace().mapTo(&w, w.workspace().rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // The file is read on a worker; its picture (or its message) arrives after.
    apptest::runUntil([&] { return !w.session().run.busy(); });
  }
  // Opens effect group `group` (0..4) by its header, then clicks item `row` of its list.
  static void clickEffect(app::MainWindow& w, int group, int row) {
    auto* header = w.findChild<QWidget*>(QString("effectGroup%1").arg(group + 1));
    ASSERT_NE(header, nullptr);
    if (w.effectLists().expandedIndex() != group) QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(40, 12));
    ASSERT_EQ(w.effectLists().expandedIndex(), group);
    QListWidget* list = w.effectLists().list(group);
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  // Right-clicks gallery thumbnail `index` and chooses `command` from its menu.
  static void chooseFromGalleryMenu(app::MainWindow& w, int index, const QString& command) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions())
        if (a->text() == command) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    poll.start();
    QTest::mouseClick(w.gallery().thumbnail(index), Qt::RightButton);
  }
  // The split's divider dragged with the mouse to `x`.
  static void dragDivider(app::WorkspaceView& view, float x) {
    const app::WorkspaceView::DividerBar bar = view.dividerBar();
    ASSERT_TRUE(bar.visible);
    const int y = int(bar.top + bar.height / 2);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(int(bar.x), y));
    QTest::mouseMove(&view, QPoint(int(x), y));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(int(x), y));
    ASSERT_NEAR(view.dividerX(), x, 1);
  }
  // The middle of the picture as the workspace shows it now.
  static float pictureMiddle(app::MainWindow& w) {
    return w.workspace().panOffset().x + float(w.session().document.result->width()) * w.workspace().zoomFactor() / 2;
  }
  // Runs `action` and answers the message box it shows; returns the box's text (empty: none shown).
  static QString messageFrom(const std::function<void()>& action) {
    QString text;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        box->accept();
      }
    });
    poll.start();
    action();
    return text;
  }
};

TEST_F(MainWindowTest, OpenApplyStipplingSaveAndReadBack) {
  app::MainWindow w;
  w.show();
  // The start-up timer fills the parameter table and selects the first effect.
  ASSERT_TRUE(runUntil([&] { return !w.params()(effects::kStipplingEffect).name[0].empty(); }));
  // Stippling's own black and white is what is checked: without the paper texture over it.
  QTest::mouseClick(w.findChild<QWidget*>("addTextureSwitch"), Qt::LeftButton);
  ASSERT_FALSE(w.session().options.paperTexture.on);
  ASSERT_TRUE(apptest::openPicture(w.commands(), PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
  ASSERT_TRUE(w.session().document.result);
  w.effectLists().selectEffect(&effects::kStipplingEffect);
  EXPECT_EQ(w.selectedEffect(), &effects::kStipplingEffect);
  w.parameters().applyEffect();
  ASSERT_TRUE(runUntil([&] { return !w.session().run.busy(); }));
  ASSERT_NE(w.session().document.result, w.session().document.source);

  QTemporaryDir dir;
  const QString file = dir.filePath("stippled.png");
  ASSERT_TRUE(w.commands().saveImageTo(file));
  const auto back = gfx::codec::decodeFile(file.toStdString());
  ASSERT_TRUE(back.image);
  EXPECT_EQ(back.image->width(), 600);
  int white = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) {
      const uint32_t p = back.image->row(y)[x];
      ASSERT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu);
      white += p == 0xFFFFFFFFu;
    }
  EXPECT_GT(white, 600 * 400 / 10);
  EXPECT_LT(white, 600 * 400 * 9 / 10);
}

TEST_F(MainWindowTest, ShowingTheWindowAgainLeavesTheStartUpWorkDone) {
  app::MainWindow w;
  w.show();
  ASSERT_TRUE(runUntil([&] { return !w.params()(effects::kStipplingEffect).name[0].empty(); }));
  const QRect maximised = w.geometry();
  w.params()(effects::kWatercolorEffect).value[0] = 77;
  // Restoring from minimised shows the window again: a second start-up would refill the table and
  // toggle the maximised window back to its normal bounds.
  w.hide();
  w.show();
  runUntil([] { return false; }, 100);
  EXPECT_EQ(w.params()(effects::kWatercolorEffect).value[0], 77);
  EXPECT_EQ(w.geometry(), maximised);
}

TEST_F(MainWindowTest, ClosingDuringAFinalRunWaitsForItsEnd) {
  app::MainWindow w;
  w.show();
  ASSERT_TRUE(runUntil([&] { return !w.params()(effects::kStipplingEffect).name[0].empty(); }));
  ASSERT_TRUE(apptest::openPicture(w.commands(), PV_TESTDATA_DIR "/photos/kde-fallenleaf-2560x1600.jpg"));
  w.effectLists().selectEffect(&effects::kStipplingEffect);
  w.parameters().applyEffect();
  ASSERT_TRUE(w.session().run.busy());
  EXPECT_FALSE(w.close());  // refused and remembered; Cancel stops the run early
  EXPECT_TRUE(w.session().run.closeRequested || !w.session().run.busy());
  ASSERT_TRUE(runUntil([&] { return !w.isVisible(); }));
  EXPECT_FALSE(w.session().run.busy());
}

const QString kCoffee = PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png";

TEST_F(MainWindowTest, AFailedSaveShowsTheMessageAndKeepsTheOldFile) {
  app::MainWindow w;
  startUp(w);
  ASSERT_TRUE(apptest::openPicture(w.commands(), kCoffee));
  QTemporaryDir dir;
  const QString file = dir.filePath("coffee_PV.png");
  apptest::writeAll(file.toStdString(), "the picture saved before");
  const struct Case {
    const char* what;
    rtl::WriteFault fault;
  } cases[] = {{"the writer fails part-way", {rtl::WriteFaultStage::Write, 4096, EIO}},
               {"the disk fills up part-way", {rtl::WriteFaultStage::Write, 4096, ENOSPC}}};
  for (const Case& c : cases) {
    bool saved = true;
    QString shown;
    {
      rtl::ScopedWriteFault fault(c.fault);
      shown = messageFrom([&] { saved = w.commands().saveImageTo(file); });
    }
    EXPECT_FALSE(saved) << c.what << ": reported as saved";
    EXPECT_EQ(shown, "Error saving image: Cannot write \"" + file +
                         "\": " + QString::fromLocal8Bit(std::strerror(c.fault.error)))
        << c.what;
    EXPECT_EQ(apptest::readAll(file.toStdString()), "the picture saved before") << c.what;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"coffee_PV.png"})
        << c.what << ": a temporary file was left";
  }
  // Once the disk is well again the same save goes through and says nothing.
  bool saved = false;
  EXPECT_TRUE(messageFrom([&] { saved = w.commands().saveImageTo(file); }).isEmpty());
  EXPECT_TRUE(saved);
  EXPECT_TRUE(gfx::codec::decodeFile(file.toStdString()).image);
}

// An archive of `count` small brush pictures.
void writeBrushArchive(const std::filesystem::path& file, int count) {
  std::vector<uint32_t> px(48 * 48, 0xC0000000u);
  const auto picture = gfx::Image::copyOf(px.data(), 48, 48, 48 * 4, gfx::PixelLayout::BGRA_Premul);
  const std::vector<uint8_t> png = gfx::codec::encode(*picture, gfx::codec::Format::Png, 1);
  rtl::ZipWriter zip;
  ASSERT_TRUE(zip.create(file));
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(zip.add("brush" + std::to_string(i) + ".png", png, rtl::ZipCompression::Store));
  ASSERT_TRUE(zip.close());
}

TEST_F(MainWindowTest, BrushArchivesLoadBehindTheProgressDisplayAndEscCancelsThem) {
  app::MainWindow w;
  startUp(w);
  ASSERT_TRUE(apptest::openPicture(w.commands(), kCoffee));
  w.effectLists().selectEffect(&effects::kOilPastelEffect);  // Oil pastel: brushes of its own
  QTemporaryDir dir;
  const std::filesystem::path big = dir.filePath("many.zip").toStdString(),
                              small = dir.filePath("few.zip").toStdString();
  writeBrushArchive(big, engine::kMaxBrushCount);
  writeBrushArchive(small, 3);
  auto* progress = w.findChild<app::TitleProgress*>();
  ASSERT_NE(progress, nullptr);
  const gfx::ImageRef sheetBefore = engine::AssetRepository::instance().brushes();
  const engine::CustomBrushes& pastel = w.session().options.customBrushes[engine::BrushSheet::Pastel];

  // Esc ends the load with the brushes in use kept. (Pressed before the loop runs again: a load that
  // finished first would rightly be installed.)
  w.parameters().loadCustomBrushes({big});
  ASSERT_TRUE(w.session().run.busy());
  QTest::keyClick(&w, Qt::Key_Escape);
  ASSERT_TRUE(runUntil([&] { return !w.session().run.busy(); }));
  // A preview of the painter may meanwhile have put its own built-in sheet in use; never the archive's.
  const gfx::ImageRef inUse = engine::AssetRepository::instance().brushes();
  EXPECT_TRUE(inUse == sheetBefore || inUse == engine::AssetRepository::instance().image("PastelBrushes"));
  EXPECT_FALSE(pastel.on);
  EXPECT_LT(progress->value(), 0) << "the progress display is hidden again";

  // The window keeps handling events while the archive is read: the progress display shows the load
  // and Apply is refused with the busy message.
  w.parameters().loadCustomBrushes({big});
  ASSERT_TRUE(w.session().run.busy());
  EXPECT_EQ(messageFrom([&] { w.parameters().applyEffect(); }),
            "Please wait for \"Loading custom brushes\" to finish processing.");
  EXPECT_TRUE(runUntil([&] { return progress->value() >= 0 || !w.session().run.busy(); }));
  ASSERT_TRUE(runUntil([&] { return !w.session().run.busy(); }));

  // A load left to finish installs its sheet for the painter.
  w.parameters().loadCustomBrushes({small});
  ASSERT_TRUE(runUntil([&] { return !w.session().run.busy(); }));
  EXPECT_TRUE(pastel.on);
  EXPECT_EQ(pastel.count, 3);
  ASSERT_TRUE(pastel.sheet);
  EXPECT_EQ(pastel.sheet, engine::AssetRepository::instance().brushes());

  // A damaged archive says so and keeps that sheet.
  const gfx::ImageRef loaded = pastel.sheet;
  apptest::writeAll(dir.filePath("bad.zip").toStdString(), "PK\x03\x04 cut off");
  const QString shown = messageFrom([&] {
    w.parameters().loadCustomBrushes({dir.filePath("bad.zip").toStdString()});
    runUntil([&] { return !w.session().run.busy(); });
  });
  EXPECT_EQ(shown, "Error loading custom brushes");
  EXPECT_EQ(pastel.sheet, loaded);
  EXPECT_EQ(engine::AssetRepository::instance().brushes(), loaded);
}

TEST_F(MainWindowTest, EveryCaptionAndHintShowsASingleAmpersand) {
  app::MainWindow w;
  startUp(w);
  dropFile(w, kCoffee);
  QTest::mouseClick(&w.gallery(), Qt::LeftButton, {}, QPoint(10, 10));  // the "Show gallery" bar
  ASSERT_TRUE(w.gallery().isOpen());
  ASSERT_EQ(w.gallery().thumbnailCount(), 1);
  EXPECT_TRUE(w.gallery().thumbnail(0)->toolTip().contains("Drag & drop: blend with current"));
  w.effectLists().setExpanded(1, true);  // "Pen & Ink"
  for (const QWidget* c : w.findChildren<QWidget*>()) {
    SCOPED_TRACE(c->objectName().toStdString() + " " + c->metaObject()->className());
    EXPECT_FALSE(c->toolTip().contains("&&")) << c->toolTip().toStdString();
    if (auto* l = qobject_cast<const QLabel*>(c)) {
      EXPECT_FALSE(l->text().contains("&&")) << l->text().toStdString();
    }
    if (auto* list = qobject_cast<const QListWidget*>(c)) {
      for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(list->item(i)->text().contains("&&"));
    }
  }
}

// Stippling has one slider and ignores "Erase background"; watercolor uses all five and the option.
TEST_F(MainWindowTest, EffectPanelShowsOnlyTheSlidersAndOptionsTheEffectUses) {
  app::MainWindow w;
  startUp(w);
  auto* eraseSwitch = w.findChild<QWidget*>("eraseBackgroundSwitch");
  ASSERT_NE(eraseSwitch, nullptr);
  const QImage watercolorSwitch = eraseSwitch->grab().toImage();
  clickEffect(w, 1, 1);  // Pen & Ink, "Stippling"
  ASSERT_EQ(w.selectedEffect(), &effects::kStipplingEffect);
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(w.findChild<QWidget*>(QString("slider%1").arg(k))->isEnabled(), k == 1);
    EXPECT_EQ(w.findChild<QLabel*>(QString("sliderCaption%1").arg(k))->text().isEmpty(), k > 1);
    EXPECT_EQ(w.findChild<QLabel*>(QString("sliderValue%1").arg(k))->isVisible(), k == 1);
  }
  EXPECT_FALSE(eraseSwitch->isEnabled());
  const QImage ignored = eraseSwitch->grab().toImage();
  w.session().options.eraseBackground = !w.session().options.eraseBackground;
  w.parameters().syncOptionSwitches();
  EXPECT_EQ(eraseSwitch->grab().toImage(), ignored);  // neither on nor off
  w.session().options.eraseBackground = !w.session().options.eraseBackground;
  w.parameters().syncOptionSwitches();

  clickEffect(w, 2, 0);  // Painting, "Watercolor"
  ASSERT_EQ(w.selectedEffect(), &effects::kWatercolorEffect);
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(w.findChild<QLabel*>(QString("sliderValue%1").arg(k))->isVisible());
  EXPECT_TRUE(eraseSwitch->isEnabled());
  EXPECT_EQ(eraseSwitch->grab().toImage(), watercolorSwitch);
}

// The "Show gallery" bar lies over the workspace's bottom edge: a fitted picture stays clear of it, and
// of the open strip too.
TEST_F(MainWindowTest, FittedPictureStaysClearOfTheGalleryBar) {
  app::MainWindow w;
  startUp(w);
  dropFile(w, PV_TESTDATA_DIR "/photos/kde-kite-portrait-1600x2560.jpg");  // tall: its height decides the fit
  auto* fitButton = w.findChild<QWidget*>("FullSizeButton");
  ASSERT_NE(fitButton, nullptr);
  app::WorkspaceView& view = w.workspace();
  app::GalleryPanel& gallery = w.gallery();
  for (const int strip : {app::GalleryPanel::kClosedHeight, app::GalleryPanel::kOpenHeight}) {
    SCOPED_TRACE(strip);
    if (strip == app::GalleryPanel::kOpenHeight) QTest::mouseClick(&gallery, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(gallery.height(), strip);
    ASSERT_EQ(gallery.geometry().bottom(), view.height() - 1);
    QTest::mouseClick(fitButton, Qt::RightButton);
    const gfx::Rect shown = app::view::destRect({1600, 2560}, view.transform());
    EXPECT_GE(shown.t, 0.0f);
    EXPECT_LE(shown.b, float(view.height() - strip) + 0.01f);
    EXPECT_GE(shown.b, float(view.height() - strip) - 1.0f);  // and it still fills the rest
  }
}

// Every way of opening a picture, a failed one included, switches the before/after split off.
TEST_F(MainWindowTest, OpeningAPictureSwitchesTheSplitOff) {
  app::MainWindow w;
  startUp(w);
  auto* splitButton = w.findChild<QAbstractButton*>("SplitViewButton");
  ASSERT_NE(splitButton, nullptr);
  QAbstractButton* defaultImage = nullptr;
  for (auto* b : w.findChildren<QAbstractButton*>())
    if (b->text() == "Default Image") defaultImage = b;
  ASSERT_NE(defaultImage, nullptr);
  dropFile(w, kCoffee);
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"drop", [&] { dropFile(w, PV_TESTDATA_DIR "/photos/skimage-rocket-640x427.jpg"); }},
      {"built-in picture", [&] { QTest::mouseClick(defaultImage, Qt::LeftButton); }},
      {"undecodable file",
       [&] {
         EXPECT_TRUE(messageFrom([&] {
                       dropFile(w, PV_TESTDATA_DIR "/bad/truncated-50pct.jpg");
                     }).startsWith("Failed to load image: "));
       }},
  };
  for (const auto& [name, open] : roads) {
    SCOPED_TRACE(name);
    QTest::keyClick(&w, Qt::Key_S);
    ASSERT_TRUE(w.workspace().splitView());
    ASSERT_TRUE(splitButton->isChecked());
    open();
    EXPECT_FALSE(w.workspace().splitView());
    EXPECT_FALSE(w.workspace().dividerBar().visible);
    EXPECT_FALSE(splitButton->isChecked());
    EXPECT_EQ(splitButton->toolTip().toStdString(), "Split view on");
  }
}

TEST_F(MainWindowTest, PasteWithTheSplitOnPutsTheDividerInTheMiddleOfTheNewPicture) {
  app::MainWindow w;
  startUp(w);
  dropFile(w, kCoffee);
  QImage pasted(300, 500, QImage::Format_ARGB32_Premultiplied);
  pasted.fill(QColor(200, 40, 40));
  QGuiApplication::clipboard()->setImage(pasted);
  if (QGuiApplication::clipboard()->image().isNull()) GTEST_SKIP() << "this platform's clipboard holds no pictures";
  QTest::keyClick(&w, Qt::Key_S);
  dragDivider(w.workspace(), w.workspace().panOffset().x + 20);
  QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(w.session().document.result->width(), 300);
  EXPECT_TRUE(w.workspace().splitView());
  EXPECT_FLOAT_EQ(w.workspace().dividerX(), pictureMiddle(w));
  EXPECT_TRUE(w.workspace().dividerBar().visible);
}

TEST_F(MainWindowTest, SetAsResultWithTheSplitOnPutsTheDividerInTheMiddle) {
  app::MainWindow w;
  startUp(w);
  dropFile(w, PV_TESTDATA_DIR "/photos/kde-kite-portrait-1600x2560.jpg");
  dropFile(w, kCoffee);
  QTest::keyClick(&w, Qt::Key_S);
  dragDivider(w.workspace(), w.workspace().panOffset().x + 10);
  QTest::mouseClick(&w.gallery(), Qt::LeftButton, {}, QPoint(10, 10));  // open the strip
  ASSERT_EQ(w.gallery().thumbnailCount(), 2);
  chooseFromGalleryMenu(w, 1, "Set as Result");  // the kite, framed to the coffee's size
  ASSERT_EQ(w.session().document.history.count(), 3);
  EXPECT_TRUE(w.workspace().splitView());
  EXPECT_FLOAT_EQ(w.workspace().dividerX(), pictureMiddle(w));
}

// "Set as Source" shows the selected effect on the new source at once, not after the preview pause.
TEST_F(MainWindowTest, SetAsSourceStartsThePreviewAtOnce) {
  app::MainWindow w;
  startUp(w);
  dropFile(w, PV_TESTDATA_DIR "/photos/skimage-rocket-640x427.jpg");
  dropFile(w, kCoffee);
  QTimer& previewTimer = w.parameters().previewBox()->updatePreviewTimer();
  ASSERT_TRUE(runUntil([&] { return !previewTimer.isActive(); }));  // the openings' previews have started
  QTest::mouseClick(&w.gallery(), Qt::LeftButton, {}, QPoint(10, 10));
  const uint64_t before = w.session().run.previewGeneration.load();
  // A preview started by the pause's end would not count: the new one must come from the choice itself.
  bool pauseEnded = false;
  const QMetaObject::Connection watch = QObject::connect(&previewTimer, &QTimer::timeout, [&] { pauseEnded = true; });
  chooseFromGalleryMenu(w, 1, "Set as Source");
  QObject::disconnect(watch);
  ASSERT_EQ(w.session().document.source->width(), 600);  // the rocket, cut to the coffee's size
  EXPECT_GT(w.session().run.previewGeneration.load(), before);
  EXPECT_FALSE(pauseEnded);
  runUntil([&] { return !previewTimer.isActive(); }, apptest::kSoonMs);
}

// The ring over the preview box shows a preview under way: none stays once the preview is over (the
// built-in watercolor's last report is below 100), nor after a full reset.
TEST_F(MainWindowTest, NoProgressRingOutlivesAPreviewOrAFullReset) {
  app::MainWindow w;
  startUp(w);
  app::PreviewBox* box = w.parameters().previewBox();
  // The ring's top, where every arc of it starts, in its own blue.
  const auto showsRing = [box] {
    const QColor c = box->grab().toImage().pixelColor(app::PreviewBox::kBoxSize / 2,
                                                      app::PreviewBox::kBoxSize / 2 - 20);
    return std::abs(c.red() - 0x3B) < 40 && std::abs(c.green() - 0x82) < 40 && std::abs(c.blue() - 0xF6) < 40;
  };
  dropFile(w, kCoffee);
  ASSERT_EQ(w.selectedEffect(), &effects::kWatercolorEffect);
  ASSERT_TRUE(runUntil([&] { return !box->updatePreviewTimer().isActive(); }));
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  runUntil([] { return false; }, 20);
  EXPECT_FALSE(showsRing()) << "after a finished preview";

  w.session().run.progressPercent = 40;  // as a preview's report left it, the run still going
  QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(w.session().document.result, nullptr);
  EXPECT_FALSE(showsRing()) << "after a full reset";
}

// The five slider rows keep their places whatever the effect: an unused one stays, disabled and without
// a caption. Only the contour switch, for the effects that draw contours, lengthens the card and moves
// the apply button down.
TEST_F(MainWindowTest, EffectPanelKeepsFiveSliderRowsAndMovesApplyForTheContourSwitch) {
  app::MainWindow w;
  startUp(w);
  const auto sliderAt = [&](int k) { return w.findChild<QWidget*>(QString("slider%1").arg(k)); };
  const auto captionAt = [&](int k) { return w.findChild<QLabel*>(QString("sliderCaption%1").arg(k)); };
  QWidget* card = w.findChild<QWidget*>("slidersCard");
  QWidget* apply = w.findChild<QWidget*>("applyButton");
  QWidget* contourSwitch = w.findChild<QWidget*>("contourSwitch");
  ASSERT_TRUE(card && apply && contourSwitch);
  std::array<QRect, 6> rows;  // the watercolor's, which uses all five
  for (int k = 1; k <= 5; ++k) rows[size_t(k)] = sliderAt(k)->geometry().united(captionAt(k)->geometry());
  for (int k = 2; k <= 5; ++k) ASSERT_GT(rows[size_t(k)].top(), rows[size_t(k - 1)].bottom());

  struct Case {
    int group, row;
    const engine::EffectDescriptor* effect;
    bool contours;
  };
  const Case cases[] = {
      {1, 1, &effects::kStipplingEffect, false},     // one slider of five
      {4, 1, &effects::effectNumbered(501), false},  // Cartoon
      {4, 2, &effects::effectNumbered(502), true},   // Circles
      {2, 0, &effects::kWatercolorEffect, false},
  };
  for (const Case& c : cases) {
    clickEffect(w, c.group, c.row);
    ASSERT_EQ(w.selectedEffect(), c.effect);
    SCOPED_TRACE(c.effect->name);
    const app::EffectSliders& entry = w.params()(*c.effect);
    for (int k = 1; k <= 5; ++k) {
      SCOPED_TRACE(k);
      const bool used = !entry.name[size_t(k - 1)].empty();
      EXPECT_TRUE(sliderAt(k)->isVisible());
      EXPECT_TRUE(captionAt(k)->isVisible());
      EXPECT_EQ(sliderAt(k)->isEnabled(), used);
      EXPECT_EQ(captionAt(k)->text().isEmpty(), !used);
      EXPECT_EQ(sliderAt(k)->geometry().united(captionAt(k)->geometry()), rows[size_t(k)]);
    }
    EXPECT_EQ(contourSwitch->isVisible(), c.contours);
    EXPECT_EQ(card->height(), c.contours ? 469 : 435);
    EXPECT_EQ(apply->y(), c.contours ? 398 : 364);
    EXPECT_EQ(w.findChild<QLabel*>("sliderEffectName")->text().toStdString(), app::effectName(*c.effect));
  }
}

}  // namespace

namespace {

class ToolListTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
};

// Each row runs its tool from anywhere on the row; tools that need a picture do nothing without one.
TEST_F(ToolListTest, RowsRunTheirToolsAndWaitForAPicture) {
  app::MainWindow w;
  w.show();
  ASSERT_TRUE(apptest::runUntil([&] { return !w.params()(effects::kStipplingEffect).name[0].empty(); }));
  QStringList messages;
  apptest::MessageWatch watch;
  watch.start(messages);
  auto click = [&](app::ToolList::Tool tool, QPoint at) {
    QWidget* row = w.tools().row(tool);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton, {}, at);
    apptest::runUntil([] { return false; }, 60);
  };
  // Without a picture: the panels stay shut, silently.
  click(app::ToolList::Tool::AddFrame, QPoint(22, 15));
  click(app::ToolList::Tool::AddTexture, QPoint(120, 15));
  EXPECT_FALSE(w.panels().isOpen());
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();

  ASSERT_TRUE(w.commands().openDefaultImage());
  // The icon and the caption of the crop row both toggle the crop frame.
  click(app::ToolList::Tool::Crop, QPoint(22, 15));
  EXPECT_TRUE(w.crop().isActive());
  click(app::ToolList::Tool::Crop, QPoint(120, 15));
  EXPECT_FALSE(w.crop().isActive());
  // With a picture, each panel opens from its row and Esc closes it again.
  for (app::ToolList::Tool tool :
       {app::ToolList::Tool::AddFrame, app::ToolList::Tool::AddTexture, app::ToolList::Tool::Resize}) {
    click(tool, QPoint(120, 15));
    ASSERT_TRUE(w.panels().isOpen()) << app::ToolList::caption(tool);
    QTest::keyClick(w.panels().panel(), Qt::Key_Escape);
    ASSERT_TRUE(apptest::runUntil([&] { return !w.panels().isOpen(); }));
  }
  watch.stop();
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
  apptest::stopRuns(w);
}

}  // namespace
