// The engine under a seeded storm of what a user does at once: previews, final runs, Esc, undo and
// closing the window, with the main-thread queue pumped between them. Built with the thread checker,
// it also shows that none of it races.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/canvas_prep.h"
#include "engine/effect_engine.h"
#include "fake_window.h"
#include "gfx/codec.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::testEffect;

namespace {

constexpr int kFill = 9201, kPaintOver = 9202, kFailsLate = 9203;
constexpr int kWidth = 24, kHeight = 16;

std::atomic<int> finalRoutinesRunning{0};
std::atomic<int> mostFinalRoutinesAtOnce{0};

// Counts the final runs inside their routine, however the routine is left.
struct FinalRoutineCount {
  const bool counts;
  explicit FinalRoutineCount(const EffectRun& a) : counts(!a.preview) {
    if (!counts) return;
    const int now = finalRoutinesRunning.fetch_add(1) + 1;
    int most = mostFinalRoutinesAtOnce.load();
    while (now > most && !mostFinalRoutinesAtOnce.compare_exchange_weak(most, now)) {
    }
  }
  ~FinalRoutineCount() {
    if (counts) finalRoutinesRunning.fetch_sub(1);
  }
};

// Every picture keeps its top-left pixel clear, so the history stores it losslessly and the document
// can be compared with it exactly.
void fillRows(const EffectRun& a, uint32_t color) {
  rtl::parallelFor(0, a.dest->height(), 1, a.ctx->job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y)
      for (int x = 0; x < a.dest->width(); ++x) a.dest->row(y)[x] = x == 0 && y == 0 ? 0u : color;
  });
}

// What the test routines read: a tag that picks their colours, how many checkpoints they pass, and
// whether they show a partial picture halfway.
enum class Slider { Tag, Steps, ShowsPartial };

// Works through its checkpoints, showing a partial picture halfway when asked to.
void work(const EffectRun& a, uint32_t partialColor) {
  for (int i = 0; i < a.slider(Slider::Steps); ++i) {
    a.report.checkpoint();
    if (i == a.slider(Slider::Steps) / 2 && a.slider(Slider::ShowsPartial)) {
      fillRows(a, partialColor);
      a.report.showPartial(*a.dest, 50);
    }
    std::this_thread::yield();
  }
}

uint32_t colorOf(int n) { return 0xFF000000u | uint32_t(n * 2654435761u) >> 8; }

void fill(const EffectRun& a) {
  const FinalRoutineCount count(a);
  work(a, colorOf(a.slider(Slider::Tag) + 1));
  fillRows(a, colorOf(a.slider(Slider::Tag)));
}

void paintOver(const EffectRun& a) {
  const FinalRoutineCount count(a);
  prepareCanvas(a, false);
  work(a, colorOf(a.slider(Slider::Tag) + 1));
  a.dest->row(
      a.slider(Slider::Tag) % kHeight %
      a.dest->height())[(1 + a.slider(Slider::Tag) % (kWidth - 1)) % a.dest->width()] = colorOf(a.slider(Slider::Tag));
}

// Shows a partial picture, then fails.
void failsLate(const EffectRun& a) {
  const FinalRoutineCount count(a);
  fillRows(a, colorOf(a.slider(Slider::Tag)));
  a.report.showPartial(*a.dest, 30);
  a.report.checkpoint();
  throw std::runtime_error("routine failed");
}

gfx::ImageRef startPicture() {
  auto s = gfx::Surface::make(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) s->row(y)[x] = x == 0 && y == 0 ? 0u : 0xFF808080u;
  return s->snapshot();
}

bool samePixels(const gfx::Image& a, const gfx::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) return false;
  return true;
}

// The window as the user drives it: its rules for undo (not while a final run holds the busy state)
// and closing (a running final run is cancelled and closes the window when it ends).
class Driver {
public:
  void open() {
    window_ = std::make_unique<FakeWindow>();
    window_->document.source = startPicture();
    window_->document.result = window_->document.source;
    window_->document.history.save(window_->document.result, window_->document.source);
    window_->options.eraseBackground = false;  // paint-over runs start from the shown picture
    closesSeen_ = 0;
  }
  FakeWindow* window() { return window_.get(); }
  int closesHeldBack = 0;  // by a running final run

  void requestClose() {
    FakeWindow& w = *window_;
    w.run.cancel = true;
    if (w.run.busy()) {
      w.run.closeRequested = true;
      ++closesHeldBack;
      return;
    }
    // As the window's destructor does: runs that have not started skip their routine, and what the
    // others hand back is dropped with the window.
    EffectEngine::instance().abortAll();
    w.run.destroying = true;
    window_.reset();
  }
  void undo() {
    FakeWindow& w = *window_;
    if (w.run.busy()) return;
    gfx::ImageRef display, source;
    if (!w.document.history.undo(display, source)) return;
    w.document.result = display;
    w.document.source = source;
  }
  // Pumps once; a window told to close now closes (or waits again for a run started meanwhile).
  void pump() {
    rtl::pumpMainThreadCalls();
    if (window_ && window_->closes > closesSeen_) {
      closesSeen_ = window_->closes;
      requestClose();
    }
  }
  // Waits for every run to end, carrying out what they hand to the main thread.
  bool settle() {
    const bool ended = rtl::waitForThreads(std::chrono::seconds(30), true);
    pump();
    return ended;
  }

private:
  std::unique_ptr<FakeWindow> window_;
  int closesSeen_ = 0;
};

TEST(EngineStress, RandomInterleavingsKeepOneFinalRunTheBusyStateAndTheHistoryInStep) {
  rtl::setMainThread();
  testEffect(kFill, fill);
  testEffect(kPaintOver, paintOver);
  testEffect(kFailsLate, failsLate);
  EffectEngine& engine = EffectEngine::instance();

  std::mt19937 rng(20240611);
  auto below = [&](int n) { return int(rng() % unsigned(n)); };
  Driver d;
  int finalRuns = 0, closes = 0;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const int actions = 1 + below(6);
    for (int i = 0; i < actions; ++i) {
      if (!d.window()) d.open();
      FakeWindow& w = *d.window();
      const int p1 = below(1000), p2 = below(40), p3 = below(2);
      switch (below(8)) {
        case 0:
        case 1: {
          w.previewBoxWidth = 1 + below(kWidth);
          w.previewBoxHeight = 1 + below(kHeight);
          w.previewStartX = below(kWidth);
          w.previewStartY = below(kHeight);
          engine.startPreview(w.session, testEffect(below(2) ? kFill : kPaintOver), {p1, p2, p3, 0, 0},
                              w.previewCrop());
          break;
        }
        case 2:
        case 3: {
          static constexpr int kMix[] = {kFill, kFill, kPaintOver, kPaintOver, kFailsLate};
          engine.start(w.session, testEffect(kMix[below(5)]), {p1, p2, p3, 0, 0});
          ++finalRuns;
          break;
        }
        case 4: w.run.cancel = true; break;
        case 5: d.undo(); break;
        case 6:
          d.requestClose();
          ++closes;
          break;
        case 7: std::this_thread::sleep_for(std::chrono::microseconds(below(300))); break;
      }
      for (int pumps = below(3); pumps > 0; --pumps) d.pump();
    }
    ASSERT_TRUE(d.settle());
    if (!d.window()) continue;
    FakeWindow& w = *d.window();
    ASSERT_FALSE(w.run.busy());
    ASSERT_FALSE(w.run.closeRequested);
    // The document shows the picture the history's cursor stands on.
    const auto entry = w.document.history.snapshotAt(w.document.history.cursorPosition());
    ASSERT_TRUE(entry);
    const gfx::codec::Decoded held = gfx::codec::decode(entry->displayData.get(), "history entry");
    ASSERT_TRUE(held);
    ASSERT_TRUE(w.document.result);
    ASSERT_TRUE(samePixels(*w.document.result, *held.image));
  }
  EXPECT_EQ(mostFinalRoutinesAtOnce.load(), 1);
  EXPECT_GT(finalRuns, 500);
  EXPECT_GT(closes, 100);
  EXPECT_GT(d.closesHeldBack, 20);
}

}  // namespace
