// The colour-table panel on its own, offscreen: where it starts, what "Select" hands over, the pause
// before a preview, and previews that come back late (outdated, or after the panel was closed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <fstream>
#include <future>

#include "app/panels/color_table/lut_panel.h"
#include "app/panels/common/panel_host.h"
#include "effects/photo/cube_lut.h"
#include "effects/photo/embedded_luts.h"
#include "gfx/surface.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"
#include "tests/app/picture_compare.h"

namespace {

using apptest::samePixels;

using Bytes = std::vector<uint8_t>;

// Drives the colour-table panel with mouse and key events inside a PanelHost, and checks both the
// choice it reports and the previews rendered on Qt's global thread pool. Each fixture test opens
// a TestPanel through open(), which records in applied_ what Select hands over, and then pumps the
// event loop with runUntil() or settled(). TestPanel replaces the file dialog and the renderer.
// Gate holds a render back so that its result arrives at a moment the test picks: open the gate,
// wait for the count, wait for the pool, then process events.
Bytes bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A table of size 2 that inverts every colour.
const std::string kInvertCube =
    "TITLE \"invert\"\nLUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";

// Red rises from 0 to 255 across the width, green down the height, and blue stays 0x40. In a 40 x
// 30 picture the pixel at x 17, y 29 has red 17 * 255 / 39 = 111 and green 255. The max() keeps a
// side of one pixel from dividing by zero.
gfx::ImageRef gradient(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s->row(y)[x] = 0xFF000000u | uint32_t(x * 255 / std::max(1, w - 1)) << 16 |
                     uint32_t(y * 255 / std::max(1, h - 1)) << 8 | 0x40u;
  return s->snapshot();
}

// Timers and queued results need the event loop, so waiting must process events instead of just
// sleeping. The condition is evaluated many times and once more after the loop, so it has to be
// repeatable. The result is that last evaluation, not whether the time ran out.
bool runUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return done();
}

// Holds renders back until opened; opens itself at the end of the test so no pool thread stays blocked.
class Gate {
public:
  ~Gate() { open(); }
  // TearDown and the destructor both call this, and a test may have done so before. The exchange
  // lets only the first call reach set_value(), which would throw the second time.
  void open() {
    if (!opened_.exchange(true)) promise_.set_value();
  }
  // A render that waits for the gate, counting the renders that have finished.
  app::LutPanel::Renderer renderer(std::shared_ptr<std::atomic<int>> finished) {
    // The closure owns its copies of the shared future and the counter, so a render still running
    // does not depend on the test's locals.
    return [future = future_, finished](const gfx::ImageRef& thumb, std::span<const uint8_t> bytes) {
      future.wait();
      gfx::ImageRef image = effects::lutPreview(thumb, bytes);
      // Counted before the image is returned, so a count of 1 does not yet mean the panel was
      // offered the result. Tests therefore also wait for the pool and process events.
      ++*finished;
      return image;
    };
  }

private:
  std::promise<void> promise_;
  // Must stay below promise_: members are initialised in order of declaration, and this one takes
  // its future from the promise.
  std::shared_future<void> future_ = promise_.get_future().share();
  std::atomic<bool> opened_{false};
};

class TestPanel : public app::LutPanel {
public:
  using LutPanel::LutPanel;
  QString nextFile;  // what the open dialog answers
  int dialogs = 0;
  // Tests swap the renderer while a gated render is under way: the held one keeps waiting, and the
  // next one uses the new function.
  void setRenderer(Renderer r) { renderer_ = std::move(r); }

protected:
  QString askFileName() override {
    ++dialogs;
    return nextFile;
  }
};

class LutPanelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static.
    // The application is created once and left alive for later suites.
    static int argc = 1;
    static char name[] = "test_lut_panel";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    rtl::setMainThread();
    rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  }

  void SetUp() override {
    window_.resize(900, 700);
    host_ = new app::PanelHost(&window_);
    window_.show();
  }
  void TearDown() override {
    // The gate opens first, because a test that stopped at a failed ASSERT may have left a render
    // waiting on it, and waitForDone() would then block forever. The events are processed last,
    // while the window still exists.
    gate_.open();
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
  }

  // A panel presented in the host, as the window opens it, on `source` (a 600 x 400 gradient by default).
  TestPanel* open(const std::string& name = {}, const Bytes& data = {}, const std::string& path = {},
                  gfx::ImageRef source = gradient(600, 400)) {
    auto* panel = new TestPanel(*host_, source);
    // Set before the panel is presented, so every Select of the test ends up in applied_, in
    // order, across all panels it opens.
    panel->onApplied = [this](const std::string& n, const Bytes& d, const std::string& p) {
      applied_.push_back({n, d, p});
    };
    panel->initialize(name, data, path);
    EXPECT_TRUE(host_->present(panel));
    return panel;
  }

  // An unknown name gives empty bytes, not a null dereference.
  static Bytes builtIn(const std::string& name) {
    auto table = effects::findEmbeddedLut(name);
    return table ? table->data : Bytes();
  }
  // Returns -1 for a name that is not in the list, the same value currentRow() has when no row is
  // current.
  static int row(const TestPanel* p, const QString& name) {
    const auto items = p->list()->findItems(name, Qt::MatchExactly);
    return items.isEmpty() ? -1 : p->list()->row(items.front());
  }
  // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not to the
  // list widget around it.
  static void click(TestPanel* p, int index) {
    QListWidget* list = p->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(index)).center());
  }
  // Pending covers the pause before a render as well as the render itself, so this is true only
  // once the current choice has its final preview or its placeholder.
  static bool settled(TestPanel* p) {
    return runUntil([p] { return !p->previewPending(); });
  }

  QString writeFile(const QString& name, const std::string& text) {
    const QString path = dir_.filePath(name);
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned. Binary mode keeps the bytes equal to bytesOf(text).
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
  }

  struct Applied {
    std::string name;
    Bytes data;
    std::string path;
  };

  QWidget window_;
  app::PanelHost* host_ = nullptr;
  QTemporaryDir dir_;
  std::vector<Applied> applied_;
  Gate gate_;
};

TEST(LutPreview, GradesTheThumbnailAtFullStrengthAndRefusesUnusableTables) {
  const gfx::ImageRef thumb = gradient(40, 30);
  const gfx::ImageRef inverted = effects::lutPreview(thumb, bytesOf(kInvertCube));
  ASSERT_TRUE(inverted);
  ASSERT_EQ(inverted->width(), 40);
  for (int y : {0, 29})
    for (int x : {0, 17, 39}) {
      const uint32_t in = thumb->row(y)[x], out = inverted->row(y)[x];
      // One step of tolerance allows for rounding. At x 17, y 29 red 111 should become 144, green
      // 255 become 0 and blue 64 become 191.
      for (int shift : {0, 8, 16}) EXPECT_NEAR(int(out >> shift & 0xFF), 255 - int(in >> shift & 0xFF), 1);
    }
  struct Case {
    const char* what;
    gfx::ImageRef thumb;
    std::string text;
  };
  // Each case breaks one thing. The first pairs a good table with no thumbnail; the fourth
  // declares size 2, which needs 2 * 2 * 2 = 8 rows, and gives two.
  const Case refused[] = {
      {"no thumbnail", nullptr, kInvertCube},
      {"no bytes", thumb, ""},
      {"one-dimensional", thumb, "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"},
      {"rows missing", thumb, "LUT_3D_SIZE 2\n0 0 0\n1 1 1\n"},
      {"not a table", thumb, "\x89PNG\r\n\x1a\n"},
  };
  for (const Case& c : refused) EXPECT_FALSE(effects::lutPreview(c.thumb, bytesOf(c.text))) << c.what;
}

TEST_F(LutPanelTest, WithoutAChoiceTheFirstBuiltInTableIsChosenAndPreviewed) {
  TestPanel* p = open();
  ASSERT_GE(p->list()->count(), 18);
  EXPECT_EQ(p->list()->item(0)->text(), "Architecture");
  EXPECT_EQ(p->list()->currentRow(), 0);
  EXPECT_EQ(p->selectedName(), "Architecture");
  EXPECT_EQ(p->selectedData(), builtIn("Architecture"));
  EXPECT_TRUE(p->selectedFilePath().empty());
  ASSERT_TRUE(settled(p));
  // The 600 x 400 source is scaled by 0.6 on both sides, which keeps its 3:2 shape.
  EXPECT_EQ(p->thumbnail()->width(), 360);
  EXPECT_EQ(p->thumbnail()->height(), 240);
  EXPECT_TRUE(samePixels(p->previewImage(), effects::lutPreview(p->thumbnail(), p->selectedData())));
  EXPECT_EQ(p->shownImage(), p->previewImage());
}

TEST_F(LutPanelTest, StartsOnTheRememberedChoice) {
  const Bytes fileBytes = bytesOf(kInvertCube);
  const QString blues = writeFile("Blues.cube", kInvertCube);
  const std::string missing = dir_.filePath("Gone.cube").toStdString();
  struct Case {
    const char* what;
    std::string name;
    Bytes data;
    std::string path;
    std::string wantName;
    QString wantRow;  // the highlighted item; empty: none
    Bytes wantData;
    std::string wantPath;
  };
  // The order of precedence these cases fix: a readable file wins over a built-in table of the
  // same name, then the name is looked up among the built-in tables, and last comes the first
  // table. When the file is gone its path is dropped too, so wantPath is empty.
  const Case cases[] = {
      {"file named like a built-in table: the file's bytes stay, and no built-in table is marked",
       "Blues",
       {},
       blues.toStdString(),
       "Blues",
       "",
       fileBytes,
       blues.toStdString()},
      {"a built-in table's bytes", "Golden hour", builtIn("Golden hour"), "", "Golden hour", "Golden hour",
       builtIn("Golden hour"), ""},
      {"a file of another name: none marked either",
       "blues",
       {},
       blues.toStdString(),
       "blues",
       "",
       fileBytes,
       blues.toStdString()},
      {"a file that is gone: the built-in table of its name",
       "Blues",
       {},
       missing,
       "Blues",
       "Blues",
       builtIn("Blues"),
       ""},
      {"a file that is gone, named like none: the first table",
       "Gone",
       {},
       missing,
       "Architecture",
       "Architecture",
       builtIn("Architecture"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QPointer<TestPanel> p = open(c.name, c.data, c.path);
    EXPECT_EQ(p->selectedName(), c.wantName);
    EXPECT_EQ(p->list()->currentRow(), c.wantRow.isEmpty() ? -1 : row(p, c.wantRow));
    EXPECT_EQ(p->selectedData(), c.wantData);
    EXPECT_EQ(p->selectedFilePath(), c.wantPath);
    EXPECT_EQ(p->findChild<QLabel*>("lutCurrentName")->text().toStdString(), c.wantName);
    host_->closeOverlay();
    // Closing deletes the panel at once, with no event processing in between, so the next case
    // starts with an empty host.
    EXPECT_TRUE(p.isNull());
  }
}

TEST_F(LutPanelTest, SelectHandsOverTheChoiceAndCancelNothing) {
  const QString file = writeFile("My look.v2.cube", kInvertCube);
  TestPanel* p = open();
  p->nextFile = file;
  QTest::mouseClick(p->findChild<QPushButton*>("lutLoadButton"), Qt::LeftButton);
  EXPECT_EQ(p->dialogs, 1);
  EXPECT_EQ(p->list()->currentRow(), -1);
  QTest::mouseClick(p->findChild<QPushButton*>("lutSelectButton"), Qt::LeftButton);
  ASSERT_EQ(applied_.size(), 1u);
  // Only the last suffix is cut off, so the earlier dot stays in the name.
  EXPECT_EQ(applied_[0].name, "My look.v2");
  EXPECT_EQ(applied_[0].path, file.toStdString());
  EXPECT_EQ(applied_[0].data, bytesOf(kInvertCube));
  // The host may close only after control returns to the event loop, so the test waits before it
  // opens the next panel.
  ASSERT_TRUE(runUntil([&] { return !host_->isOpen(); }));

  p = open("My look.v2", {}, file.toStdString());
  p->nextFile.clear();  // the dialog cancelled: nothing changes
  p->loadFromDisk();
  EXPECT_EQ(p->selectedFilePath(), file.toStdString());
  click(p, row(p, "Kodachrome"));
  QTest::keyClick(p, Qt::Key_Return);
  ASSERT_EQ(applied_.size(), 2u);
  EXPECT_EQ(applied_[1].name, "Kodachrome");
  // Picking a built-in table after a file must clear the path, or the choice would still point to
  // the file.
  EXPECT_TRUE(applied_[1].path.empty());
  EXPECT_EQ(applied_[1].data, builtIn("Kodachrome"));
  ASSERT_TRUE(runUntil([&] { return !host_->isOpen(); }));

  p = open();
  click(p, row(p, "HDR"));
  QTest::mouseClick(p->findChild<QPushButton*>("lutCancelButton"), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return !host_->isOpen(); }));
  p = open();
  QTest::keyClick(p, Qt::Key_Escape);
  ASSERT_TRUE(runUntil([&] { return !host_->isOpen(); }));
  // Still the two from before: neither Cancel after a click on another table nor Escape reported
  // anything.
  EXPECT_EQ(applied_.size(), 2u);
}

TEST_F(LutPanelTest, ClicksWithinThePauseRenderOnlyTheLastTable) {
  auto renders = std::make_shared<std::atomic<int>>(0);
  TestPanel* p = open();
  // Installed before the event loop runs again, so the opening table's render is still in its
  // pause and gets replaced too. Five choices in a row, the opening one and four clicks, thus give
  // one render.
  p->setRenderer([renders](const gfx::ImageRef& thumb, std::span<const uint8_t> bytes) {
    ++*renders;
    return effects::lutPreview(thumb, bytes);
  });
  for (const char* name : {"Blues", "Cinematic", "Film print", "Portrait"}) click(p, row(p, name));
  ASSERT_TRUE(settled(p));
  EXPECT_EQ(p->rendersStarted(), 1u);
  EXPECT_EQ(renders->load(), 1);
  EXPECT_EQ(p->selectedName(), "Portrait");
  EXPECT_TRUE(samePixels(p->previewImage(), effects::lutPreview(p->thumbnail(), builtIn("Portrait"))));
}

TEST_F(LutPanelTest, AnOutdatedRenderIsDropped) {
  auto finished = std::make_shared<std::atomic<int>>(0);
  TestPanel* p = open();
  p->setRenderer(gate_.renderer(finished));
  // Waiting for the start matters: only a render that is already running can become outdated. One
  // still in its pause would simply be replaced.
  ASSERT_TRUE(runUntil([&] { return p->rendersStarted() == 1; }));  // the first table, held back
  p->setRenderer(effects::lutPreview);
  click(p, row(p, "Cyan skies"));
  // Settles although the first render is still blocked, so an outdated render does not count as
  // pending.
  ASSERT_TRUE(settled(p));
  const gfx::ImageRef newest = p->previewImage();
  EXPECT_TRUE(samePixels(newest, effects::lutPreview(p->thumbnail(), builtIn("Cyan skies"))));
  gate_.open();
  ASSERT_TRUE(runUntil([&] { return *finished == 1; }));
  // The count rises inside the render, so the pool is drained next and the posted result delivered
  // after that. Checking earlier could pass before the old picture had its chance to arrive.
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
  EXPECT_EQ(p->previewImage(), newest);
}

// A table that cannot be shown also outdates the render still running: its late result would otherwise
// cover the placeholder with the previous table's picture.
TEST_F(LutPanelTest, AnUnusableTableShowsThePlaceholderEvenWhenAnEarlierRenderComesBackLate) {
  auto finished = std::make_shared<std::atomic<int>>(0);
  TestPanel* p = open();
  p->setRenderer(gate_.renderer(finished));
  ASSERT_TRUE(runUntil([&] { return p->rendersStarted() == 1; }));
  p->setRenderer(effects::lutPreview);
  // Both kinds of refusal are tried while the first render is held: a file with no bytes, and a
  // readable table of the wrong dimension.
  for (const auto& [file, text] :
       {std::pair{"empty.cube", std::string()}, std::pair{"flat.cube", std::string("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n")}}) {
    p->nextFile = writeFile(file, text);
    p->loadFromDisk();
    ASSERT_TRUE(settled(p));
    EXPECT_FALSE(p->previewImage()) << file;
  }
  gate_.open();
  ASSERT_TRUE(runUntil([&] { return *finished == 1; }));
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
  EXPECT_FALSE(p->previewImage());
  EXPECT_FALSE(p->shownImage());
  // The placeholder's fill, with the reader's message over its middle.
  const QImage shot = p->previewBox()->grab().toImage();
  EXPECT_EQ(shot.pixel(shot.width() / 2, 12), 0xFF263045u);
  EXPECT_FALSE(p->problem().isEmpty());
}

TEST_F(LutPanelTest, ARenderThatEndsAfterThePanelClosedChangesNothing) {
  auto finished = std::make_shared<std::atomic<int>>(0);
  QPointer<TestPanel> p = open();
  p->setRenderer(gate_.renderer(finished));
  ASSERT_TRUE(runUntil([&] { return p->rendersStarted() == 1; }));
  QTest::keyClick(p, Qt::Key_Escape);
  // The pointer turns null while the render still waits at the gate, which proves that the panel
  // does not wait for its render before it is deleted.
  ASSERT_TRUE(runUntil([&] { return p.isNull(); }));
  gate_.open();
  ASSERT_TRUE(runUntil([&] { return *finished == 1; }));
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();  // the result's hand-over finds the panel gone
  EXPECT_FALSE(host_->isOpen());
  EXPECT_TRUE(applied_.empty());
}

TEST_F(LutPanelTest, ThePreviewFitsTheBoxAndTheRightButtonShowsTheUntreatedPicture) {
  // A picture smaller than the thumbnail is graded at its own size and enlarged to the box.
  const gfx::ImageRef small = gradient(100, 50);
  TestPanel* p = open("", {}, "", small);
  EXPECT_EQ(p->thumbnail(), small);
  ASSERT_TRUE(settled(p));
  QWidget* box = p->previewBox();
  EXPECT_EQ(box->size(), QSize(376, 340));
  // The scale is the smaller of 376 / 100 = 3.76 and 340 / 50 = 6.8, so the width fills the box.
  // The height becomes 188 and leaves (340 - 188) / 2 = 76 rows above and below. Row 170 is
  // therefore in the picture and row 30 in the upper band.
  const QImage shot = box->grab().toImage();
  // 100 x 50 enlarged to 376 x 188, centred: rows 76..263 carry the picture, the bands above and below do not.
  EXPECT_NE(shot.pixel(188, 170), 0xFF263045u);
  EXPECT_NE(shot.pixel(188, 30), shot.pixel(188, 170));

  // The untreated picture shows only while the right button is held. Releasing it brings the
  // graded one back, and the left button changes nothing.
  QTest::mousePress(box, Qt::RightButton, {}, QPoint(100, 100));
  EXPECT_EQ(p->shownImage(), small);
  QTest::mouseRelease(box, Qt::RightButton, {}, QPoint(100, 100));
  EXPECT_EQ(p->shownImage(), p->previewImage());
  QTest::mousePress(box, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(p->shownImage(), p->previewImage());
  QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(100, 100));
}

}  // namespace
