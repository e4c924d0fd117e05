// The effect lists, the parameter panel and the live preview box, driven offscreen over a plain
// session and the real effect engine with recording routines.
#include <gtest/gtest.h>
#include <array>

#include <functional>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/controls/panel_controls.h"
#include "app/document/document_host.h"
#include "app/effects_panel/effect_catalogue.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_files.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "rtl/atomic_file.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"
#include "tests/app/file_test_util.h"
#include "tests/effects/test_effect_table.h"

namespace {

// Sends Qt events straight to the lists, the parameter panel and the preview box, and reads the
// outcome from FakeHost, which holds the session, slider table, selection and messages they share.
// A clicked row reaches the panel through the effectSelected signal; slider moves go into the
// host's table and, once a timer has fired, into a run whose routine records what it was given.
// Runs finish on other threads, so tests first pump the loop until the timer is due, then settle
// the jobs, then take the records. Taking them earlier can lose a run, and leaving old ones
// falsifies the next count.
QApplication& qtApp() {
  // Static because QApplication keeps a reference to argc and uses argv for as long as it lives,
  // which is longer than this call.
  static int argc = 1;
  static char name[] = "test_effect_panel";
  static char* argv[] = {name, nullptr};
  // Built on the first call and not deleted. Qt allows one application object per process, so
  // later calls have to get the same one.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// What the recording routines saw: one entry per routine call.
struct Run {
  // Comes from the template argument of the routine, not from the run it was handed, so it shows
  // which descriptor's routine was really called.
  int effect;
  std::array<int, 5> sliders;
  // Tells a live preview from a final run; several tests count the two separately.
  bool preview;
};
// Guards runs, which the routines fill on worker threads while the tests empty it on the main
// thread.
std::mutex runsMutex;
std::vector<Run> runs;

// One function is made for each number. A plain routine pointer carries no data of its own, so the
// number has to be part of the function.
template <int effect>
void recordRun(const engine::EffectRun& a) {
  std::lock_guard lock(runsMutex);
  runs.push_back({effect, a.sliders, a.preview});
}

// Hands over the records and leaves the list empty under a single lock, so a run ending at that
// moment lands either in this batch or in the next, not in both and not in neither.
std::vector<Run> takeRuns() {
  std::lock_guard lock(runsMutex);
  return std::exchange(runs, {});
}

// A picture whose left half is red and right half blue.
gfx::ImageRef halves(int w, int h) {
  // Opaque red and blue as 32-bit words with alpha on top, which in memory is the BGRA order named
  // below on a little-endian machine. With an odd width the middle column is blue: for w = 5, w /
  // 2 is 2, so columns 0 and 1 are red and 2 to 4 blue.
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu;
  return gfx::Image::copyOf(px.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

// Mouse input as the window system delivers it.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
  // button is the one that caused the event and held the state after it: a press has left in both,
  // a release has nothing held, and a move has no causing button. sendEvent runs the handlers
  // before it returns, so callers can check the result at once. The event goes to w even if
  // another widget covers it.
  QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void mousePress(QWidget* w, QPoint pos) { sendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
void mouseMove(QWidget* w, QPoint pos, Qt::MouseButtons held) {
  sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
void mouseRelease(QWidget* w, QPoint pos) {
  sendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}
void mouseClick(QWidget* w, QPoint pos) {
  mousePress(w, pos);
  mouseRelease(w, pos);
}
void mouseClick(QWidget* w) { mouseClick(w, w->rect().center()); }
// Follows Qt's order for a double click: press, release, double click, release. The widget
// therefore also sees the ordinary first click.
void mouseDoubleClick(QWidget* w) {
  mouseClick(w);
  sendMouse(w, QEvent::MouseButtonDblClick, w->rect().center(), Qt::LeftButton, Qt::LeftButton);
  mouseRelease(w, w->rect().center());
}

// The program's effects, four of them recording their runs instead.
effects::EffectTable recordingEffects() {
  // Static so that the descriptors keep their addresses from call to call; the selection is
  // checked by comparing pointers with &effectOf(number).
  static const testing_support::TestEffectTable kTable{
      {201, &recordRun<201>}, {300, &recordRun<300>}, {301, &recordRun<301>}, {500, &recordRun<500>}};
  return kTable;
}

// The effect of a number in that table, as the lists hand it out.
const engine::EffectDescriptor& effectOf(int number) { return *effects::findEffect(number, recordingEffects()); }

// Stands in for the window towards the lists, panel and box. Messages are collected instead of
// shown, so no dialog can block a test, and requestPreview does nothing, so previews in these
// tests come from the box's own timers.
struct FakeHost : app::DocumentHost {
  engine::RunObserver observer;
  // Built from a reference to observer, which therefore has to be declared above it: members are
  // constructed in the order of their declaration.
  engine::Session runSession{observer};
  app::PreviewViewport viewport;
  app::SliderTable sliders;
  // Watercolor is selected from the start, before any list row has been clicked. Tests for the
  // state without a selection have to set this to null themselves.
  const engine::EffectDescriptor* selected = &effectOf(300);
  QString fileName;
  std::vector<QString> messages;

  FakeHost() { sliders.loadDefaults(); }
  engine::Session& session() override { return runSession; }
  app::PreviewViewport& previewViewport() override { return viewport; }
  app::SliderTable& params() override { return sliders; }
  effects::EffectTable effectTable() const override { return recordingEffects(); }
  const engine::EffectDescriptor* selectedEffect() const override { return selected; }
  void setSelectedEffect(const engine::EffectDescriptor* effect) override { selected = effect; }
  QString sourceFileName() const override { return fileName; }
  void setSourceFileName(const QString& p) override { fileName = p; }
  QWidget* dialogParent() override { return nullptr; }
  void showMessage(const QString& text) override { messages.push_back(text); }
  void documentReplaced() override {}
  void requestPreview() override {}
};

// The parameter panel with its file dialogs answered by the test.
class ScriptedPanel : public app::ParameterPanel {
public:
  using ParameterPanel::ParameterPanel;
  // The path the next dialog returns. Empty stands for a cancelled dialog.
  QString answer;
  int asked = 0;

protected:
  // Ignores its argument, so saving and loading are answered with the same path; a test that needs
  // another one changes answer in between.
  QString askParamsFileName(bool) override {
    ++asked;
    return answer;
  }
};

// Runs the Qt loop and the engine's main-thread calls for a while.
void pumpFor(int ms) {
  // Runs for the full time and does not stop early, which lets it show that something does not
  // happen as well as that it does.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Calls the engine queues for the main thread are not Qt events. Without this line finished
    // jobs would not get to deliver their results, however long the Qt loop ran.
    rtl::pumpMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Waits for the worker threads with a limit of 3 seconds, then pumps briefly so that what they
// left for the main thread is carried out. It does not wait for a timer that is still counting; a
// test that expects a preview calls pumpFor first.
void settleJobs() {
  rtl::waitForThreads(std::chrono::milliseconds(3000), true);
  pumpFor(10);
}

class EffectPanel : public testing::Test {
protected:
  // The application has to be made here and not in SetUp: window_ is a member of the fixture and
  // is constructed before SetUp runs, and Qt needs an application object before the first widget.
  static void SetUpTestSuite() {
    qtApp();
    rtl::setMainThread();
  }

  void SetUp() override {
    window_.resize(1000, 900);
    // Lists and panel are children of window_, which deletes them; the pointers kept here do not
    // own them.
    lists_ = new app::EffectListPanel(host_, &window_);
    lists_->setGeometry(0, 0, 260, 900);
    panel_ = new ScriptedPanel(host_, &window_);
    // The left edge at 720 is also used in the expected position of the contour colour window.
    panel_->setGeometry(720, 0, 280, 900);
    QObject::connect(lists_, &app::EffectListPanel::effectSelected, panel_, &app::ParameterPanel::loadSelectedEffect);
    window_.show();
    // The records are global, so leftovers of an earlier test are thrown away here.
    takeRuns();
  }

  // Jobs still running work on host_'s session, so they have to end before the fixture's members
  // are destroyed.
  void TearDown() override {
    settleJobs();
    takeRuns();
  }

  // Writes into the document directly and starts nothing: no timer runs and nothing is redrawn
  // until the test causes it.
  void givePicture(gfx::ImageRef result, gfx::ImageRef source) {
    host_.runSession.document.result = std::move(result);
    host_.runSession.document.source = std::move(source);
  }

  // Clicks item `row` of list `group` (0..4) as the user would.
  void clickItem(int group, int row) {
    // The group is opened first and the events processed, so that the list has its final layout
    // when the row's rectangle is read. The rectangle is in viewport coordinates, which is why the
    // click goes to the viewport and not to the list.
    lists_->setExpanded(group, true);
    QListWidget* lb = lists_->list(group);
    QApplication::processEvents();
    const QRect r = lb->visualItemRect(lb->item(row));
    mouseClick(lb->viewport(), r.center());
  }

  // Searches the whole window by object name at any depth, so the same call reaches parts of the
  // lists, the panel and the preview box.
  template <class T>
  T* child(const char* name) {
    T* w = window_.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Tests compare differences of this counter, not its value, since selecting an effect can
  // already have moved it.
  uint64_t generation() const { return host_.runSession.run.previewGeneration.load(); }

  // Reads the widgets, not the host's table, so a test can check that the two agree or differ.
  std::array<int, 5> sliders() {
    std::array<int, 5> v{};
    for (int k = 0; k < 5; ++k) v[size_t(k)] = child<QSlider>(qPrintable(QString("slider%1").arg(k + 1)))->value();
    return v;
  }
  // Goes through setValue without pressing the slider, so the panel gets the change signal but
  // does not see a drag.
  void setSliders(std::array<int, 5> v) {
    for (int k = 0; k < 5; ++k) child<QSlider>(qPrintable(QString("slider%1").arg(k + 1)))->setValue(v[size_t(k)]);
  }
  // The mouse over "PARAMETERS" reveals the file icons; then the icon is clicked.
  void clickParamIcon(QWidget* icon) {
    // No button is held, as when the mouse just passes over the title. A failed ASSERT below
    // leaves this helper only, not the test that called it.
    mouseMove(child<QLabel>("slidersTitle"), QPoint(10, 10), Qt::NoButton);
    ASSERT_TRUE(icon->isVisible());
    mouseClick(icon);
  }

  // Clicks every item of every list in turn and checks it selected its effect before `check` looks.
  void forEveryListedEffect(const std::function<void(int group, int row, int number)>& check) {
    for (int g = 0; g < app::EffectListPanel::kGroups; ++g)
      for (int row = 0; row < lists_->list(g)->count(); ++row) {
        // Groups count from 0 here and from 1 in the effect numbers: group 2, row 1 gives (2 + 1)
        // * 100 + 1 = 301.
        const int number = (g + 1) * 100 + row;
        SCOPED_TRACE(number);
        clickItem(g, row);
        ASSERT_EQ(host_.selected, &effectOf(number));
        check(g, row, number);
      }
  }

  FakeHost host_;
  QWidget window_;
  app::EffectListPanel* lists_ = nullptr;
  ScriptedPanel* panel_ = nullptr;
};

// ---- Selecting effects ----

TEST_F(EffectPanel, EveryListItemSelectsItsEffectWithItsSlidersAndContourControls) {
  // Taken before the first row is clicked and compared after each click, so one effect that moves
  // a slider row is noticed even if the next one would move it back.
  std::array<QRect, 5> rows;  // as first laid out
  for (int k = 0; k < 5; ++k) rows[size_t(k)] = child<QSlider>(qPrintable(QString("slider%1").arg(k + 1)))->geometry();
  forEveryListedEffect([&](int g, int row, int number) {
    // Only this list keeps a selection.
    for (int other = 0; other < app::EffectListPanel::kGroups; ++other)
      EXPECT_EQ(lists_->list(other)->currentRow(), other == g ? row : -1);

    // The accent bar stands 18 left of the item, vertically centred on it.
    QListWidget* lb = lists_->list(g);
    QWidget* bar = lists_->accentBar();
    ASSERT_TRUE(bar && bar->isVisible());
    const QRect item = lb->visualItemRect(lb->item(row));
    const QPoint itemTopLeft = lb->viewport()->mapTo(bar->parentWidget(), item.topLeft());
    // The item's corner is mapped into the coordinates of the bar's parent, as the two have
    // different parents. For an item 30 high the bar, 18 high itself, starts (30 - 18) / 2 = 6
    // below the item's top.
    EXPECT_EQ(bar->geometry(), QRect(itemTopLeft.x() - 18, itemTopLeft.y() + (item.height() - 18) / 2, 4, 18));

    const bool contours = number == 500 || number == 502 || number == 503;
    EXPECT_EQ(child<QWidget>("contourSwitch")->isVisible(), contours);
    EXPECT_EQ(child<QWidget>("contourLabel")->isVisible(), contours);
    // The five rows stay in their places; the sliders the effect does not use are disabled. The contour
    // switch alone lengthens the card.
    const app::EffectSliders& entry = host_.sliders(effectOf(number));
    for (int k = 0; k < 5; ++k) {
      auto* slider = child<QSlider>(qPrintable(QString("slider%1").arg(k + 1)));
      EXPECT_EQ(slider->isEnabled(), !entry.name[size_t(k)].empty()) << "slider " << k + 1;
      // Asks whether the slider would show if the panel does, so a hidden slider cannot pass as a
      // disabled one.
      EXPECT_TRUE(slider->isVisibleTo(panel_)) << "slider " << k + 1;
      EXPECT_EQ(slider->value(), entry.value[size_t(k)]);
      EXPECT_EQ(slider->geometry(), rows[size_t(k)]) << "slider " << k + 1;
    }
    // The contour row adds 34 to the card, 469 - 435, and pushes the button below it down by the
    // same 34, 398 - 364.
    EXPECT_EQ(child<QWidget>("slidersCard")->height(), contours ? 469 : 435);
    EXPECT_EQ(child<QWidget>("applyButton")->y(), contours ? 398 : 364);
    EXPECT_EQ(child<QLabel>("sliderEffectName")->text().toStdString(), app::effectName(effectOf(number)));
    EXPECT_EQ(child<QWidget>("brushesCard")->isVisible(), number >= 302 && number <= 304);
    EXPECT_EQ(child<QWidget>("lutCard")->isVisible(), number == 404);
  });
}

TEST_F(EffectPanel, StipplingUsesOnlyItsFirstSliderAndTheOtherCaptionsAreEmpty) {
  clickItem(1, 1);
  ASSERT_EQ(host_.selected, &effectOf(201));
  EXPECT_EQ(child<QLabel>("sliderCaption1")->text(), "darkening");
  for (int k = 2; k <= 5; ++k) {
    EXPECT_FALSE(child<QSlider>(qPrintable(QString("slider%1").arg(k)))->isEnabled());
    EXPECT_TRUE(child<QLabel>(qPrintable(QString("sliderCaption%1").arg(k)))->text().isEmpty());
  }
  EXPECT_TRUE(child<QSlider>("slider1")->isEnabled());
}

// A slider without a caption and an option the effect ignores show no value: nothing on them depends on
// what they hold.
TEST_F(EffectPanel, UnusedSlidersAndIgnoredEraseOptionShowNoValue) {
  // The effects that paint over a canvas, and cartoon, which starts from the result's pixels.
  const std::set<int> erasing = {202, 300, 301, 302, 303, 304, 305, 307, 500, 501, 502, 503};
  auto* eraseSwitch = child<app::OnOffSwitch>("eraseBackgroundSwitch");
  forEveryListedEffect([&](int, int, int number) {
    const app::EffectSliders& entry = host_.sliders(effectOf(number));
    for (int k = 1; k <= 5; ++k) {
      const bool used = !entry.name[size_t(k - 1)].empty();
      EXPECT_EQ(child<QLabel>(qPrintable(QString("sliderValue%1").arg(k)))->isVisible(), used) << "value " << k;
      if (used) continue;
      auto* slider = child<QSlider>(qPrintable(QString("slider%1").arg(k)));
      // Compares the picture at the unused slider's 0 with the one at 100. A handle or filled
      // track that was still drawn would stand at the other end and make them differ.
      const QImage empty = slider->grab().toImage();
      slider->setValue(100);
      EXPECT_EQ(slider->grab().toImage(), empty) << "slider " << k << " shows a value";
      // Puts back the 0 an unused slider holds.
      slider->setValue(0);
    }
    const bool erase = erasing.count(number) > 0;
    ASSERT_EQ(eraseSwitch->isEnabled(), erase);
    eraseSwitch->setOn(true, false);
    const QImage on = eraseSwitch->grab().toImage();
    eraseSwitch->setOn(false, false);
    // One comparison covers both cases: where the option is ignored, on and off must look the
    // same, and where it counts they must look different.
    EXPECT_EQ(eraseSwitch->grab().toImage() == on, !erase) << "erase switch";
    // The two pictures were taken with states set by hand, so the switch is brought back in line
    // with the session before the next effect.
    eraseSwitch->setOn(host_.runSession.options.eraseBackground, false);
  });
}

TEST_F(EffectPanel, NoSelectionNeverReadsTheTableAndApplyDoesNothing) {
  givePicture(halves(300, 200), halves(300, 200));
  host_.selected = nullptr;
  // Called by hand, because clearing the selection in the host sends no signal.
  panel_->loadSelectedEffect();
  for (int k = 1; k <= 5; ++k) EXPECT_FALSE(child<QSlider>(qPrintable(QString("slider%1").arg(k)))->isEnabled());
  // With a null selection there is no entry to reset, so this call has to return without looking
  // one up. The button click after it must likewise start nothing.
  panel_->resetSlidersToDefaults();
  mouseClick(child<QPushButton>("applyButton"));
  // As long as the wait that lets a preview start in other tests, so an empty record means that
  // none was requested.
  pumpFor(700);
  settleJobs();
  EXPECT_TRUE(takeRuns().empty());
  EXPECT_FALSE(host_.runSession.run.busy());
}

TEST_F(EffectPanel, DoubleClickOnParametersResetsOnlyTheSelectedEffect) {
  // Both effects get values away from their defaults, so the test sees the reset of 301 to 90, 20,
  // 60, 20, 55 and also that 300 was left alone.
  host_.sliders(effectOf(300)).value = {1, 2, 3, 4, 5};
  host_.sliders(effectOf(301)).value = {9, 9, 9, 9, 9};
  clickItem(2, 1);  // Watercolor 2
  mouseDoubleClick(child<QLabel>("slidersTitle"));
  EXPECT_EQ(host_.sliders(effectOf(301)).value, (std::array<int, 5>{90, 20, 60, 20, 55}));
  EXPECT_EQ(host_.sliders(effectOf(300)).value, (std::array<int, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(child<QSlider>("slider1")->value(), 90);
  EXPECT_EQ(child<QLabel>("sliderValue1")->text(), "90");
}

// ---- Look ----

TEST_F(EffectPanel, StyleSheetFromTheResourcesReachesTheTitleAndTheApplyButton) {
  // The colours come from the style sheet's rules by object name; a plain label stays grey.
  QLabel* title = child<QLabel>("slidersTitle");
  QPushButton* apply = child<QPushButton>("applyButton");
  QLabel* caption = child<QLabel>("sliderCaption1");
  // Qt applies a style sheet when it polishes a widget, so this is forced before the palettes are
  // read.
  for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(apply), static_cast<QWidget*>(caption)})
    w->ensurePolished();
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(0xD5, 0xD5, 0xD5));
  EXPECT_EQ(apply->palette().color(QPalette::ButtonText), QColor(0x0B, 0x12, 0x20));
}

// ---- Apply ----

TEST_F(EffectPanel, ApplyStartsAFinalRunOfTheSelectedEffectWithTheSliderValues) {
  givePicture(halves(300, 200), halves(300, 200));
  clickItem(1, 1);  // Stippling
  // Choosing the row and moving the slider can each set the preview timer going. It is stopped
  // after both, so the single run counted below can only be the final one.
  panel_->previewBox()->updatePreviewTimer().stop();
  child<QSlider>("slider1")->setValue(33);
  panel_->previewBox()->updatePreviewTimer().stop();
  mouseClick(child<QPushButton>("applyButton"));
  settleJobs();
  const auto got = takeRuns();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].effect, 201);
  EXPECT_FALSE(got[0].preview);
  EXPECT_EQ(got[0].sliders[0], 33);
  // The untouched sliders must arrive with the values the table holds for 201, which shows that
  // the run takes all five and not just the one that moved.
  for (int k = 1; k < 5; ++k) EXPECT_EQ(got[0].sliders[k], host_.sliders(effectOf(201)).value[size_t(k)]);
}

// ---- Preview requests ----

TEST_F(EffectPanel, SliderMovedAndReleasedGivesOnePreviewAndAHeldSliderNoneUntilReleased) {
  givePicture(halves(600, 400), halves(600, 400));
  clickItem(2, 0);  // Watercolor
  pumpFor(700);     // the selection's own preview
  settleJobs();
  takeRuns();
  host_.runSession.run.cancel.store(true);  // the user has cancelled a final run meanwhile

  QSlider* s1 = child<QSlider>("slider1");
  // Taken after the selection's own preview has run, so the difference counts what the slider
  // alone caused.
  const uint64_t before = generation();
  // Two moves in one drag must end in a single preview, and that one with the last value, 78, not
  // 77.
  s1->setSliderDown(true);
  s1->setValue(77);
  s1->setValue(78);
  s1->setSliderDown(false);
  EXPECT_EQ(child<QLabel>("sliderValue1")->text(), "78");
  EXPECT_EQ(host_.sliders(effectOf(300)).value[0], 78) << "the panel writes the value where the runs read it";
  pumpFor(1200);
  settleJobs();
  EXPECT_EQ(generation() - before, 1u) << "exactly one preview run";
  EXPECT_EQ(host_.sliders(effectOf(300)).value[0], 78);
  auto got = takeRuns();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].preview);
  EXPECT_EQ(got[0].effect, 300);
  EXPECT_EQ(got[0].sliders[0], 78);
  EXPECT_EQ(got[0].sliders[1], host_.sliders(effectOf(300)).value[1]);
  EXPECT_TRUE(host_.runSession.run.cancel.load()) << "a preview must not clear the user's cancel";

  // Held down: the timer keeps waiting.
  const uint64_t held = generation();
  s1->setSliderDown(true);
  s1->setValue(60);
  // Longer than the 1200 ms in which the released slider got its preview above, so the unchanged
  // counter is due to the slider being held. The table takes the 60 meanwhile: holding delays the
  // run, not the stored value.
  pumpFor(1300);
  EXPECT_EQ(generation(), held);
  EXPECT_EQ(host_.sliders(effectOf(300)).value[0], 60);
  s1->setSliderDown(false);
  pumpFor(700);
  settleJobs();
  EXPECT_EQ(generation() - held, 1u);
  got = takeRuns();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sliders[0], 60);
}

TEST_F(EffectPanel, EraseSwitchRequestsNoPreviewButTheContourSwitchDoes) {
  givePicture(halves(600, 400), halves(600, 400));
  clickItem(4, 0);  // Mosaic
  pumpFor(700);
  settleJobs();
  takeRuns();
  // Cleared first, so that a cancel set later can be traced to the switch that was clicked.
  host_.runSession.run.cancel.store(false);

  const uint64_t before = generation();
  // Remembers the present state instead of assuming one; the click has to turn it over whichever
  // it is.
  const bool erase = host_.runSession.options.eraseBackground;
  mouseClick(child<QWidget>("eraseBackgroundSwitch"));
  EXPECT_EQ(host_.runSession.options.eraseBackground, !erase);
  pumpFor(700);
  settleJobs();
  EXPECT_EQ(generation(), before);
  EXPECT_TRUE(takeRuns().empty());
  EXPECT_FALSE(host_.runSession.run.cancel.load());

  mouseClick(child<QWidget>("contourSwitch"));
  EXPECT_TRUE(host_.runSession.options.drawContours);
  EXPECT_TRUE(host_.runSession.run.cancel.load()) << "the contour switch stops a running final run";
  ASSERT_NE(panel_->contourColorWindow(), nullptr);
  EXPECT_TRUE(panel_->contourColorWindow()->isVisible());
  pumpFor(700);
  settleJobs();
  auto got = takeRuns();
  ASSERT_EQ(got.size(), 1u);
  // A preview of 500, not a final run: the switch stops a final run but does not start another.
  EXPECT_TRUE(got[0].preview);
  EXPECT_EQ(got[0].effect, 500);

  // Selecting an effect without contours hides the colour window.
  clickItem(4, 1);
  EXPECT_FALSE(panel_->contourColorWindow()->isVisible());
}

TEST_F(EffectPanel, ContourColorWindowStaysInsideTheClientArea) {
  using app::ParameterPanel;
  const QSize size(170, 200);
  // x is 900 less a gap of 12 and the width 170, so 718. y would be 700 - 20 = 680 but is held at
  // 800 - 200 - 8 = 592. In the next case both fall below zero and are raised to 8, and in the
  // last nothing is limited, so y is 300 - 20 = 280.
  EXPECT_EQ(ParameterPanel::contourWindowPosition(900, 700, size, 800), QPoint(718, 592));
  EXPECT_EQ(ParameterPanel::contourWindowPosition(100, 10, size, 800), QPoint(8, 8));
  EXPECT_EQ(ParameterPanel::contourWindowPosition(900, 300, size, 800), QPoint(718, 280));

  // In the window: the switch sits low, so the window is pulled up to 8 above the bottom.
  window_.resize(1000, 600);
  clickItem(4, 2);  // Circles
  panel_->showContourColorWindow();
  QWidget* w = panel_->contourColorWindow();
  ASSERT_TRUE(w && w->isVisible());
  // A child of the window and not of the panel, because it lies to the left of the panel and a
  // child is clipped to its parent.
  EXPECT_EQ(w->parentWidget(), &window_);
  EXPECT_EQ(w->geometry(), QRect(720 - 12 - 170, 600 - 200 - 8, 170, 200));
  mouseClick(w->findChild<QWidget*>("ContourCloseRect"));
  EXPECT_FALSE(w->isVisible());
}

// ---- Preview box: zoom and crop ----

TEST_F(EffectPanel, WheelZoomStopsAtItsLimitsAndTheBadgeReturnsToOneHundred) {
  app::PreviewBox* box = panel_->previewBox();
  app::PreviewViewport& view = host_.viewport;
  // 120 is one notch of an ordinary mouse wheel in Qt. Thirty of them run well past either limit,
  // so the exact comparisons below test the limit and not a step that happens to be near it.
  auto wheel = [&](int delta, int times) {
    for (int i = 0; i < times; ++i) {
      QWheelEvent e(QPointF(100, 100), box->mapToGlobal(QPointF(100, 100)), {}, {0, delta}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &e);
    }
  };
  wheel(120, 3);
  EXPECT_EQ(view.zoom, 1.0f) << "no picture, no zoom";

  givePicture(halves(1000, 800), halves(1000, 800));
  wheel(120, 30);
  EXPECT_EQ(view.zoom, 5.0f);
  EXPECT_EQ(box->zoomText(), "500%");
  // Zooming does not start a preview at once but restarts a short wait, so a turn of the wheel
  // leads to one preview and not to one per notch.
  EXPECT_TRUE(box->previewDebounceTimer().isActive());
  mouseClick(box->findChild<QWidget*>("zoomBadge"));
  EXPECT_EQ(view.zoom, 1.0f);
  EXPECT_EQ(box->zoomText(), "100%");
  wheel(-120, 30);
  EXPECT_EQ(view.zoom, 0.25f);
  EXPECT_EQ(box->zoomText(), "25%");
}

TEST_F(EffectPanel, BadgeIconsZoomInStepsOfOnePointTwoWithinTheLimits) {
  app::PreviewBox* box = panel_->previewBox();
  app::PreviewViewport& view = host_.viewport;
  givePicture(halves(1000, 800), halves(1000, 800));
  QWidget* zoomIn = box->findChild<QWidget*>("zoomInIcon");
  QWidget* zoomOut = box->findChild<QWidget*>("zoomOutIcon");
  ASSERT_TRUE(zoomIn && zoomOut);
  mouseClick(zoomIn);
  EXPECT_FLOAT_EQ(view.zoom, 1.2f);
  mouseClick(zoomIn);
  EXPECT_FLOAT_EQ(view.zoom, 1.44f);
  EXPECT_EQ(box->zoomText(), "144%");
  EXPECT_TRUE(box->previewDebounceTimer().isActive());
  // Without the limit, 22 steps would reach about 55 times. The 30 steps back would then end near
  // 0.02, so both bounds are really hit.
  for (int i = 0; i < 20; ++i) mouseClick(zoomIn);
  EXPECT_EQ(view.zoom, 5.0f);
  for (int i = 0; i < 30; ++i) mouseClick(zoomOut);
  EXPECT_EQ(view.zoom, 0.25f);
  EXPECT_EQ(box->zoomText(), "25%");
  // The crop follows the zoom at once: a quarter zoom shows 900 source pixels across.
  ASSERT_TRUE(box->shownPicture());
  // The box is 225 wide, so zoom 0.25 takes in 225 / 0.25 = 900 source pixels. With the crop
  // starting at 0, the colour border at 500 falls on column 125; column 20 shows source pixel 80,
  // red, and column 200 shows 800, blue.
  EXPECT_EQ(box->shownPicture()->row(112)[20], 0xFFFF0000u);
  EXPECT_EQ(box->shownPicture()->row(112)[200], 0xFF0000FFu);
}

TEST_F(EffectPanel, CropAndPanAreKeptInsideTheSourcePicture) {
  using app::PreviewBox;
  EXPECT_DOUBLE_EQ(PreviewBox::cropExtent(225, 2), 112.5);
  // A negative movement drags the picture to the left and so raises the start. The largest start
  // is the picture's width less the crop, here 1000 - 112.5.
  EXPECT_EQ(PreviewBox::pannedStart(0, -1e6, 2, 1000, 225), 888);  // 887.5 to the even neighbour
  EXPECT_DOUBLE_EQ(PreviewBox::cropExtent(225, 0.5f), 450);
  // At half zoom the crop is 450 wide, so the last start is 1000 - 450 = 550, and 800 - 450 = 350
  // for the smaller extent.
  EXPECT_EQ(PreviewBox::pannedStart(0, -1e6, 0.5f, 1000, 225), 550);
  EXPECT_EQ(PreviewBox::pannedStart(0, -1e6, 0.5f, 800, 225), 350);
  EXPECT_EQ(PreviewBox::pannedStart(300, 1e6, 2, 1000, 225), 0);

  // The result is smaller than the source: the crop is drawn from, and clamped against, the source.
  app::PreviewBox* box = panel_->previewBox();
  engine::Session& session = host_.runSession;
  app::PreviewViewport& view = host_.viewport;
  // The sizes differ on purpose: clamped against the result's width of 400, the start could not
  // pass 288, while the source allows 888.
  givePicture(halves(400, 300), halves(1000, 800));
  view.zoom = 2;
  session.run.cancel.store(false);
  mousePress(box, QPoint(200, 100));
  EXPECT_TRUE(session.run.cancel.load()) << "touching the preview cancels a running final run";
  // Far beyond the box, so the clamp decides the outcome and not the distance dragged.
  mouseMove(box, QPoint(-5000, -5000), Qt::LeftButton);
  EXPECT_EQ(view.startX, 888);
  EXPECT_EQ(view.startY, 688);  // 800 - 112.5 = 687.5 -> 688
  EXPECT_TRUE(box->previewDebounceTimer().isActive());
  mouseRelease(box, QPoint(-5000, -5000));
  ASSERT_TRUE(box->shownPicture());
  EXPECT_EQ(box->shownPicture()->width(), 225);
  // At zoom 2 the middle column 112 lies 56 source pixels into the crop, at 888 + 56 = 944, well
  // past the border at 500.
  EXPECT_EQ(box->shownPicture()->row(112)[112], 0xFF0000FFu) << "the far right of the source is blue";

  // A start left beyond the picture by an earlier, larger picture is pulled back when drawn.
  view.zoom = 0.5f;
  // Drawing itself corrects the stored start: 888 and 688 exceed what half zoom allows and become
  // 1000 - 450 and 800 - 450.
  box->drawZoomedPreview();
  EXPECT_EQ(view.startX, 550);
  EXPECT_EQ(view.startY, 350);
}

TEST_F(EffectPanel, WithoutAPictureDraggingChangesNothingAndRequestsNoPreview) {
  app::PreviewBox* box = panel_->previewBox();
  // Lets a timer started during setup run out, so the counter read next stands still unless the
  // dragging moves it.
  pumpFor(600);
  const uint64_t before = generation();
  mousePress(box, QPoint(200, 100));
  mouseMove(box, QPoint(10, 10), Qt::LeftButton);
  mouseRelease(box, QPoint(10, 10));
  EXPECT_EQ(host_.viewport.startX, 0);
  pumpFor(700);
  EXPECT_EQ(generation(), before);
  EXPECT_FALSE(box->updatePreviewTimer().isActive());
}

TEST_F(EffectPanel, EngineHooksShowTheirPicturesInTheBox) {
  app::PreviewBox* box = panel_->previewBox();
  // Without a picture in the document a late preview is not shown.
  box->installPreview(halves(100, 50), 225, 225);
  box->showPreviewPicture(halves(60, 60), 40);
  EXPECT_EQ(box->shownPicture(), nullptr);
  // With a picture in the document the same calls are accepted; this is all that changes between
  // the two halves of the test.
  host_.session().document.source = host_.session().document.result = halves(100, 50);
  box->installPreview(halves(100, 50), 225, 225);
  ASSERT_TRUE(box->shownPicture());
  EXPECT_EQ(box->shownPicture()->width(), 225);
  EXPECT_EQ(box->shownPicture()->row(100)[10], 0xFFFF0000u);
  EXPECT_EQ(box->shownPicture()->row(100)[215], 0xFF0000FFu);
  const gfx::ImageRef partial = halves(60, 60);
  box->showPreviewPicture(partial, 40);
  // Compares the pointers: a partial picture is shown as it came, whereas the installed one above
  // was brought from 100 to the box's 225 pixels.
  EXPECT_EQ(box->shownPicture(), partial);
}

// ---- Parameter files ----

TEST_F(EffectPanel, ParameterFileSaveThenLoadRefreshesTheSelectedEffectsSliders) {
  apptest::TempDir dir;
  const auto file = dir / "mine.pvp";
  clickItem(2, 0);  // Watercolor, 300
  setSliders({11, 22, 33, 44, 55});
  // Written into the table without being selected, so the file has to hold the whole table and not
  // just the effect on show.
  host_.sliders(effectOf(201)).value = {1, 2, 3, 4, 5};

  panel_->answer = QString::fromStdString(file.string());
  clickParamIcon(panel_->saveParamsIcon());
  EXPECT_EQ(panel_->asked, 1);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0], "Parameters saved successfully!");
  EXPECT_FALSE(panel_->saveParamsIcon()->isVisible()) << "a click hides the icons";
  EXPECT_FALSE(panel_->loadParamsIcon()->isVisible());
  // What the sliders showed is in the file, even before the preview timer stored it.
  EXPECT_NE(apptest::readAll(file).find("[Effect_3_0]\r\nName1=iterations"), std::string::npos);
  // The lines end in CR LF, and the values are those the sliders were given just before the icon
  // was clicked.
  EXPECT_NE(apptest::readAll(file).find("Value1=11\r\nValue2=22\r\nValue3=33\r\nValue4=44\r\nValue5=55"),
            std::string::npos);

  setSliders({90, 90, 90, 90, 90});
  // Sliders and table are both overwritten, so the old numbers can come back from nowhere but the
  // file.
  host_.sliders(effectOf(300)).value = {90, 90, 90, 90, 90};
  host_.sliders(effectOf(201)).value = {0, 0, 0, 0, 0};
  const QString caption = child<QLabel>("sliderCaption1")->text();
  host_.messages.clear();
  clickParamIcon(panel_->loadParamsIcon());
  // A successful load is silent, unlike a save, which confirms itself with a message.
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(sliders(), (std::array<int, 5>{11, 22, 33, 44, 55}));
  EXPECT_EQ(host_.sliders(effectOf(201)).value, (std::array<int, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(child<QLabel>("sliderCaption1")->text(), caption);

  // Cancelling the dialog does nothing.
  panel_->answer.clear();
  setSliders({5, 5, 5, 5, 5});
  clickParamIcon(panel_->loadParamsIcon());
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(sliders(), (std::array<int, 5>{5, 5, 5, 5, 5}));
}

TEST_F(EffectPanel, ParameterFileLoadWithoutASelectionChangesNoSlider) {
  apptest::TempDir dir;
  const auto file = dir / "all90.pvp";
  // All 200 slots of 10 by 20 are set to 90, so whichever entry was wrongly put on the sliders
  // would show as 90 in place of 7 to 11.
  app::SliderTable table;
  table.loadDefaults();
  for (int c = 0; c < 10; ++c)
    for (int i = 0; i < 20; ++i) table.at(c, i).value = {90, 90, 90, 90, 90};
  std::string error;
  ASSERT_TRUE(app::saveParamsFile(table, file, &error)) << error;

  host_.selected = nullptr;
  panel_->loadSelectedEffect();
  // The sliders are disabled without a selection, but setValue works on a disabled widget; only
  // user input is blocked.
  setSliders({7, 8, 9, 10, 11});
  panel_->answer = QString::fromStdString(file.string());
  clickParamIcon(panel_->loadParamsIcon());
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(sliders(), (std::array<int, 5>{7, 8, 9, 10, 11}));
  EXPECT_EQ(host_.sliders(effectOf(300)).value[0], 90) << "the table was loaded all the same";
}

TEST_F(EffectPanel, FailedParameterFileSaveShowsTheErrorAndKeepsTheOldFile) {
  apptest::TempDir dir;
  const auto file = dir / "old.pvp";
  apptest::writeAll(file, "old contents");
  panel_->answer = QString::fromStdString(file.string());
  {
    // Makes the write break off after 512 bytes. The limit ends with the block, before the test
    // reads the folder again.
    apptest::FileSizeLimit limit(512);
    clickParamIcon(panel_->saveParamsIcon());
  }
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_TRUE(host_.messages[0].startsWith("Error saving parameters: ")) << host_.messages[0].toStdString();
  EXPECT_GT(host_.messages[0].size(), QString("Error saving parameters: ").size()) << "with the system's reason";
  EXPECT_EQ(apptest::readAll(file), "old contents");
  EXPECT_EQ(apptest::fileCount(dir.path()), 1u) << "no temporary file left behind";

  // A full disk, found when the data is flushed: the same message road, the old file kept.
  host_.messages.clear();
  {
    // Here writing the data succeeds and the error comes from the sync. The old file must still be
    // there, so it may be replaced only after the sync has gone through.
    rtl::ScopedWriteFault full({rtl::WriteFaultStage::Sync, 0, ENOSPC});
    clickParamIcon(panel_->saveParamsIcon());
  }
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0],
            QString::fromStdString("Error saving parameters: Cannot write \"" + file.string() + "\": ") +
                QString::fromLocal8Bit(std::strerror(ENOSPC)));
  EXPECT_EQ(apptest::readAll(file), "old contents");
  EXPECT_EQ(apptest::fileCount(dir.path()), 1u);

  // A file that cannot be read is reported and changes nothing.
  host_.messages.clear();
  // Kept for comparison, so a load that fails halfway would be seen to have altered the table.
  const auto before = host_.sliders(effectOf(300)).value;
  panel_->answer = QString::fromStdString(dir.path().string());  // a folder, not a file
  clickParamIcon(panel_->loadParamsIcon());
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_TRUE(host_.messages[0].startsWith("Error loading parameters: ")) << host_.messages[0].toStdString();
  EXPECT_EQ(host_.sliders(effectOf(300)).value, before);
}

TEST_F(EffectPanel, ParameterIconsStayUntilTwoHousekeepingTicksThenFade) {
  QWidget* icon = panel_->loadParamsIcon();
  EXPECT_FALSE(icon->isVisible());
  mouseMove(child<QLabel>("slidersTitle"), QPoint(5, 5), Qt::NoButton);
  EXPECT_TRUE(icon->isVisible() && panel_->saveParamsIcon()->isVisible());
  EXPECT_EQ(panel_->paramIconOpacity(0), 1.0);
  // The fade needs two ticks without the mouse in between. This is the first, the move below sets
  // the count back, and the tick after it is a first one again, so the icons are still fully
  // opaque.
  panel_->cleanUpTimerTick();
  mouseMove(child<QLabel>("slidersTitle"), QPoint(6, 5), Qt::NoButton);  // the countdown starts again
  panel_->cleanUpTimerTick();
  pumpFor(50);
  EXPECT_EQ(panel_->paramIconOpacity(0), 1.0);
  panel_->cleanUpTimerTick();
  // Long enough for the fade to have begun but not to have ended: the opacity is below 1 while the
  // icon still counts as visible.
  pumpFor(3300);  // past the fade's delay
  EXPECT_LT(panel_->paramIconOpacity(0), 1.0);
  EXPECT_TRUE(icon->isVisible());
  mouseMove(child<QLabel>("slidersTitle"), QPoint(5, 5), Qt::NoButton);
  EXPECT_EQ(panel_->paramIconOpacity(0), 1.0) << "the mouse brings them back at once";
}

// ---- Custom brushes ----

TEST_F(EffectPanel, FailedBrushLoadShowsTheErrorAndChangesNothing) {
  apptest::TempDir dir;
  // Begins with the signature of a zip file and has nothing usable behind it, so the load gets as
  // far as the contents before it fails.
  apptest::writeAll(dir / "damaged.zip", "PK\x03\x04 not really an archive");
  const struct Case {
    const char* what;
    std::filesystem::path file;
  } cases[] = {{"a missing file", "/nonexistent/brush.png"}, {"a damaged archive", dir / "damaged.zip"}};
  clickItem(2, 2);  // Oil pastel, 302
  for (const Case& c : cases) {
    // Choosing the row may have started the timer. Stopped here, it can be found active below only
    // if the failed load started it.
    panel_->previewBox()->updatePreviewTimer().stop();
    host_.messages.clear();
    const gfx::ImageRef sheetBefore = engine::AssetRepository::instance().brushes();
    panel_->loadCustomBrushes({c.file});
    settleJobs();
    ASSERT_EQ(host_.messages.size(), 1u) << c.what;
    EXPECT_EQ(host_.messages[0], "Error loading custom brushes") << c.what;
    EXPECT_EQ(host_.runSession.options.brushCount, 40) << c.what;
    EXPECT_FALSE(host_.runSession.options.customBrushes[engine::BrushSheet::Pastel].on) << c.what;
    EXPECT_FALSE(panel_->previewBox()->updatePreviewTimer().isActive()) << c.what;
    EXPECT_EQ(engine::AssetRepository::instance().brushes(), sheetBefore) << c.what;
    EXPECT_FALSE(host_.runSession.run.busy()) << c.what;
  }
}

TEST_F(EffectPanel, BrushLoadRunsAsABusyRunThatACancelEndsWithTheOldSheetKept) {
  apptest::TempDir dir;
  QImage brush(32, 32, QImage::Format_ARGB32);
  brush.fill(QColor(0, 0, 0, 200));
  ASSERT_TRUE(brush.save(QString::fromStdString((dir / "brush.png").string())));
  givePicture(halves(40, 30), halves(40, 30));
  clickItem(2, 2);  // Oil pastel, 302
  panel_->previewBox()->updatePreviewTimer().stop();
  settleJobs();
  takeRuns();
  const gfx::ImageRef sheetBefore = engine::AssetRepository::instance().brushes();

  panel_->loadCustomBrushes({dir / "brush.png"});
  // Returned at once: the sheet is packed on a worker, under the busy claim.
  ASSERT_TRUE(host_.runSession.run.busy());
  // 301 is one of the four effects that record their runs, and 302 is not. A final run that
  // slipped through would go unseen with the painter selected.
  clickItem(2, 1);        // Watercolor 2, 301
  panel_->applyEffect();  // refused while the brushes load
  clickItem(2, 2);
  panel_->previewBox()->updatePreviewTimer().stop();
  // Set before the jobs are settled, since settling is what lets the main thread take over the
  // packed sheet.
  host_.runSession.run.cancel = true;  // Esc, before the sheet is handed over
  settleJobs();
  EXPECT_FALSE(host_.runSession.run.busy());
  // Previews may run while the brushes load, as selecting a row asks for them; just the final runs
  // are ruled out.
  for (const auto& r : takeRuns()) EXPECT_TRUE(r.preview) << "no final run while the brushes loaded";
  EXPECT_TRUE(host_.messages.empty()) << "a cancel says nothing";
  EXPECT_EQ(engine::AssetRepository::instance().brushes(), sheetBefore);
  EXPECT_FALSE(host_.runSession.options.customBrushes[engine::BrushSheet::Pastel].on);
  EXPECT_EQ(host_.runSession.options.brushCount, 40);
  EXPECT_FALSE(panel_->previewBox()->updatePreviewTimer().isActive());

  // The next load is not held back by that cancel.
  panel_->loadCustomBrushes({dir / "brush.png"});
  settleJobs();
  EXPECT_TRUE(host_.runSession.options.customBrushes[engine::BrushSheet::Pastel].on);
  EXPECT_EQ(host_.runSession.options.customBrushes[engine::BrushSheet::Pastel].count, 1);
  EXPECT_NE(engine::AssetRepository::instance().brushes(), sheetBefore);
}

TEST_F(EffectPanel, LoadedBrushesGoToTheSelectedBrushPainterOnly) {
  const auto dir = std::filesystem::temp_directory_path() / "pv_test_effect_panel";
  std::filesystem::create_directories(dir);
  const auto file = dir / "brush.png";
  QImage brush(32, 32, QImage::Format_ARGB32);
  brush.fill(QColor(0, 0, 0, 200));
  ASSERT_TRUE(brush.save(QString::fromStdString(file.string())));

  clickItem(2, 0);  // Watercolor: no custom brushes of its own
  panel_->loadCustomBrushes({file});
  settleJobs();
  EXPECT_TRUE(host_.messages.empty());
  // The brush count follows the loaded sheet even here, but with no painter selected none of the
  // three gets its custom brushes switched on.
  EXPECT_EQ(host_.runSession.options.brushCount, 1);
  EXPECT_FALSE(host_.runSession.options.customBrushes[engine::BrushSheet::Pastel].on ||
               host_.runSession.options.customBrushes[engine::BrushSheet::Watercolor].on ||
               host_.runSession.options.customBrushes[engine::BrushSheet::Impasto].on);

  clickItem(2, 4);  // Impasto brushstrokes, 304
  panel_->loadCustomBrushes({file});
  // The selection changes while the sheet is still being packed. The target has to be remembered
  // when the load starts; read at the end, it would be 302 and Pastel would get the brushes.
  clickItem(2, 2);  // the painter selected when the load started gets the sheet
  // Stopped before the load is settled, so the active timer below shows that the finished load
  // asked for a new preview.
  panel_->previewBox()->updatePreviewTimer().stop();
  settleJobs();
  EXPECT_FALSE(host_.runSession.options.customBrushes[engine::BrushSheet::Pastel].on);
  EXPECT_TRUE(host_.runSession.options.customBrushes[engine::BrushSheet::Impasto].on);
  EXPECT_EQ(host_.runSession.options.customBrushes[engine::BrushSheet::Impasto].count, 1);
  EXPECT_EQ(host_.runSession.options.customBrushes[engine::BrushSheet::Impasto].sheet,
            engine::AssetRepository::instance().brushes());
  EXPECT_TRUE(panel_->previewBox()->updatePreviewTimer().isActive());
  clickItem(2, 4);
  // Resetting switches the painter back to the built-in brushes but keeps its sheet, so on and
  // sheet are separate states and a sheet that is present does not mean that it is in use.
  mouseClick(child<QPushButton>("resetBrushesButton"));
  EXPECT_FALSE(host_.runSession.options.customBrushes[engine::BrushSheet::Impasto].on);
  EXPECT_TRUE(host_.runSession.options.customBrushes[engine::BrushSheet::Impasto].sheet) << "the loaded sheet is kept";
  std::filesystem::remove_all(dir);
}

}  // namespace
