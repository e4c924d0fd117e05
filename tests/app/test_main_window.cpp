// The whole window, offscreen: open a photo, apply an effect, save the result, and close while busy;
// and the user's flows driven by key and mouse events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "app/main_window.h"
#include "app/widgets/document_commands.h"
#include "app/widgets/effect_list_panel.h"
#include "app/widgets/gallery_panel.h"
#include "app/widgets/parameter_panel.h"
#include "app/widgets/workspace_view.h"
#include "effects/effect_table.h"
#include "gfx/codec.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_main_window";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    rtl::setMainThread();
    rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
    effects::registerAllEffects();
  }
  // Lets the window's timers, queued calls and worker hand-overs run until `done` or a timeout.
  static bool runUntil(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      rtl::pumpMainThreadCalls();
      QThread::msleep(2);
    }
    return done();
  }
  // Shows the window, lets its start-up run and gives it room for a large workspace.
  static void startUp(app::TForm1& w) {
    w.show();
    ASSERT_TRUE(runUntil([&] { return !w.params()(201).Name[0].empty(); }));
    w.setGeometry(0, 0, 1400, 900);
    runUntil([] { return false; }, 50);
  }
  // A file dropped on the middle of the workspace.
  static void dropFile(app::TForm1& w, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at = w.workspace().mapTo(&w, w.workspace().rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
  }
  // Opens effect group `group` (0..4) by its header, then clicks item `row` of its list.
  static void clickEffect(app::TForm1& w, int group, int row) {
    auto* header = w.findChild<QWidget*>(QString("Expander%1").arg(group + 1));
    ASSERT_NE(header, nullptr);
    if (w.effectLists().expandedIndex() != group) QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(40, 12));
    ASSERT_EQ(w.effectLists().expandedIndex(), group);
    QListWidget* list = w.effectLists().list(group);
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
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
  app::TForm1 w;
  w.show();
  // The start-up timer fills the parameter table and selects the first effect.
  ASSERT_TRUE(runUntil([&] { return !w.params()(201).Name[0].empty(); }));
  ASSERT_TRUE(w.commands().LoadLargeImage(PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png"));
  ASSERT_TRUE(w.VOrImage);
  w.effectLists().selectEffect(201);
  EXPECT_EQ(w.selectedEffectNumber(), 201);
  w.parameters().Button1Click();
  ASSERT_TRUE(runUntil([&] { return !w.IsEffectRunning(); }));
  ASSERT_NE(w.VOrImage, w.VOrSourceImage);

  QTemporaryDir dir;
  const QString file = dir.filePath("stippled.png");
  ASSERT_TRUE(w.commands().SaveImageTo(file));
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
  app::TForm1 w;
  w.show();
  ASSERT_TRUE(runUntil([&] { return !w.params()(201).Name[0].empty(); }));
  const QRect maximised = w.geometry();
  w.params()(300).Value[0] = 77;
  // Restoring from minimised shows the window again: a second start-up would refill the table and
  // toggle the maximised window back to its normal bounds.
  w.hide();
  w.show();
  runUntil([] { return false; }, 100);
  EXPECT_EQ(w.params()(300).Value[0], 77);
  EXPECT_EQ(w.geometry(), maximised);
}

TEST_F(MainWindowTest, ClosingDuringAFinalRunWaitsForItsEnd) {
  app::TForm1 w;
  w.show();
  ASSERT_TRUE(runUntil([&] { return !w.params()(201).Name[0].empty(); }));
  ASSERT_TRUE(w.commands().LoadLargeImage(PV_TESTDATA_DIR "/photos/kde-fallenleaf-2560x1600.jpg"));
  w.effectLists().selectEffect(201);
  w.parameters().Button1Click();
  ASSERT_TRUE(w.IsEffectRunning());
  EXPECT_FALSE(w.close());  // refused and remembered; Cancel stops the run early
  EXPECT_TRUE(w.FCloseRequested || !w.IsEffectRunning());
  ASSERT_TRUE(runUntil([&] { return !w.isVisible(); }));
  EXPECT_FALSE(w.IsEffectRunning());
}

const QString kCoffee = PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png";

TEST_F(MainWindowTest, EveryCaptionAndHintShowsASingleAmpersand) {
  app::TForm1 w;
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

// The colour-table panel is not built yet: its button says so instead of doing nothing.
TEST_F(MainWindowTest, SelectLutSaysChoosingATableIsNotAvailableYet) {
  app::TForm1 w;
  startUp(w);
  clickEffect(w, 3, 4);  // Photo lab, "LUTs"
  ASSERT_EQ(w.selectedEffectNumber(), 404);
  auto* button = w.findChild<QPushButton*>("LutButton");
  ASSERT_TRUE(button && button->isVisible());
  EXPECT_EQ(messageFrom([&] { QTest::mouseClick(button, Qt::LeftButton); }),
            "\"Select LUT...\" is not available yet.");
}

// Stippling has one slider and ignores "Erase background"; watercolor uses all five and the option.
TEST_F(MainWindowTest, EffectPanelShowsOnlyTheSlidersAndOptionsTheEffectUses) {
  app::TForm1 w;
  startUp(w);
  auto* eraseSwitch = w.findChild<QWidget*>("EraseBdSwitch");
  ASSERT_NE(eraseSwitch, nullptr);
  const QImage watercolorSwitch = eraseSwitch->grab().toImage();
  clickEffect(w, 1, 1);  // Pen & Ink, "Stippling"
  ASSERT_EQ(w.selectedEffectNumber(), 201);
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(w.findChild<QWidget*>(QString("TrackBar%1").arg(k))->isEnabled(), k == 1);
    EXPECT_EQ(w.findChild<QLabel*>(QString("Param%1Label").arg(k))->text().isEmpty(), k > 1);
    EXPECT_EQ(w.findChild<QLabel*>(QString("P%1labelpc").arg(k))->isVisible(), k == 1);
  }
  EXPECT_FALSE(eraseSwitch->isEnabled());
  const QImage ignored = eraseSwitch->grab().toImage();
  w.FEraseBdChecked = !w.FEraseBdChecked;
  w.parameters().syncOptionSwitches();
  EXPECT_EQ(eraseSwitch->grab().toImage(), ignored);  // neither on nor off
  w.FEraseBdChecked = !w.FEraseBdChecked;
  w.parameters().syncOptionSwitches();

  clickEffect(w, 2, 0);  // Painting, "Watercolor"
  ASSERT_EQ(w.selectedEffectNumber(), 300);
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(w.findChild<QLabel*>(QString("P%1labelpc").arg(k))->isVisible());
  EXPECT_TRUE(eraseSwitch->isEnabled());
  EXPECT_EQ(eraseSwitch->grab().toImage(), watercolorSwitch);
}

// The "Show gallery" bar lies over the workspace's bottom edge: a fitted picture stays clear of it, and
// of the open strip too.
TEST_F(MainWindowTest, FittedPictureStaysClearOfTheGalleryBar) {
  app::TForm1 w;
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

}  // namespace
