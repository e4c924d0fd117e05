// Effect jobs: final runs, previews, busy state, cancellation and the throttled reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "engine/asset_repository.h"
#include "engine/canvas_prep.h"
#include "engine/effect_engine.h"
#include "fake_window.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"
#include "rtl/tick.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;
using testing_support::testEffect;

namespace {

constexpr int kFill = 9001, kThrow = 9002, kGated = 9003, kParallel = 9004, kPaintsOver = 9005,
              kThrowAfterPartial = 9006, kHalfwayPreview = 9007;
std::atomic<bool> gateOpen{false};
std::atomic<int> gatedEntered{0};
std::atomic<int> parallelMismatches{0};
std::atomic<uint32_t> sheetSeenBy302{0}, sheetSeenBy303{0};

void fill(gfx::Surface& s, uint32_t c) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) s.row(y)[x] = c;
}

void fillEffect(const EffectRun& a) {
  fill(*a.dest, 0xFF000000u | uint32_t(a.sliders[0]) * 0x010101u);
  a.report.progress(50);
}

void throwingEffect(const EffectRun&) { throw std::runtime_error("boom"); }

// Fails after a partial picture was shown.
void throwingAfterPartial(const EffectRun& a) {
  fill(*a.dest, 0xFFFF0000u);
  a.report.showPartial(*a.dest, 10);
  rtl::synchronize([] {});  // the red picture is shown before the routine fails
  throw std::runtime_error("boom");
}

// Shows a red partial picture, then waits for the gate (or its run's end) and finishes green.
void gatedEffect(const EffectRun& a) {
  fill(*a.dest, 0xFFFF0000u);
  if (!a.preview) {
    a.report.showPartial(*a.dest, 10);
    rtl::synchronize([] {});  // the red picture is shown before the test goes on
  }
  gatedEntered.fetch_add(1);
  while (!gateOpen.load()) {
    a.report.checkpoint();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fill(*a.dest, 0xFF00FF00u);
}

// A preview that reports 40 % and goes on until its run is over (a newer preview made it stale).
void halfwayPreview(const EffectRun& a) {
  a.report.step(*a.dest, 40);
  while (!a.report.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Every pool thread must see the run's own context.
void parallelEffect(const EffectRun& a) {
  const rtl::JobContext expected = a.ctx->job;
  rtl::parallelFor(0, a.dest->height(), 1, a.ctx->job, [&](const rtl::JobContext& j, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      if (j.preview != expected.preview || j.generation != expected.generation) parallelMismatches.fetch_add(1);
      for (int x = 0; x < a.dest->width(); ++x) a.dest->row(y)[x] = 0xFF102030u;
    }
  });
}

// Brush-stamp painters: note the first pixel of the sheet their run was given, after the window
// has had every chance to change its choice.
void sheet302(const EffectRun& a) {
  gatedEntered.fetch_add(1);
  while (!gateOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sheetSeenBy302 = a.ctx->inputs.brushSheet ? a.ctx->inputs.brushSheet->row(0)[0] : 0;
}
void sheet303(const EffectRun& a) {
  sheetSeenBy303 = a.ctx->inputs.brushSheet ? a.ctx->inputs.brushSheet->row(0)[0] : 0;
}

// Paints over whatever canvas the run starts from.
void paintsOver(const EffectRun& a) {
  prepareCanvas(a, false);
  a.dest->row(0)[0] = 0xFF0000FFu;
}

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    rtl::setMainThread();
    testEffect(kFill, fillEffect);
    testEffect(kThrow, throwingEffect);
    testEffect(kThrowAfterPartial, throwingAfterPartial);
    testEffect(kGated, gatedEffect);
    testEffect(kParallel, parallelEffect);
    testEffect(302, sheet302, {.brushSheet = engine::BrushSheet::Pastel});
    testEffect(303, sheet303, {.brushSheet = engine::BrushSheet::Watercolor});
    testEffect(kPaintsOver, paintsOver);
    testEffect(kHalfwayPreview, halfwayPreview);
    gateOpen = false;
    gatedEntered = 0;
    parallelMismatches = 0;
    w_.document.source = solidImage(40, 30, 0xFF808080u);
    w_.document.result = w_.document.source;
    w_.document.history.save(w_.document.result, w_.document.source);  // as opening a picture does
  }
  void TearDown() override {
    gateOpen = true;
    finish();
  }
  void finish() {
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(20), true));
    rtl::pumpMainThreadCalls();
  }
  bool waitFor(const std::function<bool()>& done) {
    return rtl::pumpMainThreadCallsFor(std::chrono::seconds(20), done);
  }
  FakeWindow w_;
  EffectEngine& engine_ = EffectEngine::instance();
};

TEST_F(EngineTest, FinalRunInstallsResultSavesHistoryAndReleasesBusy) {
  engine_.start(w_.session, testEffect(kFill), {200, 0, 0, 0, 0});
  EXPECT_TRUE(w_.run.busy());
  finish();
  EXPECT_FALSE(w_.run.busy());
  ASSERT_TRUE(w_.document.result);
  EXPECT_EQ(w_.document.result->row(0)[0], 0xFFC8C8C8u);
  EXPECT_EQ(w_.document.history.memoryUsedBytes() > 0, true);
  EXPECT_GE(w_.redraws, 1);
  EXPECT_TRUE(w_.messages.empty());
}

// The values a routine is handed: held to its sliders' ranges when its descriptor asks for it, else as
// given (scripts may hand values beyond the sliders to effects that read them), on both run paths.
std::array<int, 5> seenValues{};
void recordValues(const EffectRun& a) { seenValues = a.sliders; }

TEST_F(EngineTest, SliderValuesAreHeldToTheirRangesOnlyForEffectsThatAskForIt) {
  static const EffectDescriptor kClamping{
      .number = 9010,
      .sliders = {{{"a", 0, 0, 100}, {"b", 15, 10, 20}, {"c", 0, 0, 100}, {"", 0, 0, 100}, {"e", 0, -50, 50}}},
      .routine = recordValues,
      .clampsSliders = true};
  static const EffectDescriptor kAsGiven = [] {
    EffectDescriptor d = kClamping;
    d.number = 9011;
    d.clampsSliders = false;
    return d;
  }();
  using Values = std::array<int, 5>;
  const struct {
    const EffectDescriptor& effect;
    Values in, out;
  } cases[] = {
      {kClamping, {-1, 9, 50, 101, -51}, {0, 10, 50, 100, -50}},
      {kClamping, {INT_MAX, INT_MIN, 100, 0, 50}, {100, 10, 100, 0, 50}},
      {kAsGiven, {-1, 9, 50, 101, -51}, {-1, 9, 50, 101, -51}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect.number);
    auto dest = gfx::Surface::make(w_.document.source->width(), w_.document.source->height());
    seenValues = {};
    engine_.runNow(&w_.session, w_.document.source, *dest, c.effect, c.in, false);
    EXPECT_EQ(seenValues, c.out) << "synchronous run";
    seenValues = {};
    engine_.start(w_.session, c.effect, {c.in[0], c.in[1], c.in[2], c.in[3], c.in[4]});
    finish();
    EXPECT_EQ(seenValues, c.out) << "final run";
  }
}

TEST_F(EngineTest, RefusesWithoutPictureAndWhileBusy) {
  gfx::ImageRef keep = w_.document.result;
  w_.document.result.reset();
  engine_.start(w_.session, testEffect(kFill), {1, 0, 0, 0, 0});
  ASSERT_EQ(w_.messages.size(), 1u);
  EXPECT_EQ(w_.messages[0], "No image loaded");
  EXPECT_FALSE(w_.run.busy());

  w_.document.result = keep;
  engine_.start(w_.session, testEffect(kGated), {0, 0, 0, 0, 0});
  ASSERT_TRUE(waitFor([] { return gatedEntered.load() == 1; }));
  engine_.start(w_.session, testEffect(kFill), {1, 0, 0, 0, 0});
  ASSERT_EQ(w_.messages.size(), 2u);
  EXPECT_EQ(w_.messages[1], "Please wait for \"Effect9003\" to finish processing.");
  gateOpen = true;
  finish();
  EXPECT_EQ(w_.document.result->row(0)[0], 0xFF00FF00u);
}

// A batch holds the busy state for its whole run: only runs started with its token go inside it, one at
// a time, each releasing only its own claim; the busy message names the batch.
TEST_F(EngineTest, RunsGoInsideAHeldClaimOnlyWithItsToken) {
  const uint64_t batch = w_.run.claim({RunKind::Batch, "Batch processing"});
  ASSERT_NE(batch, 0u);
  EXPECT_TRUE(w_.run.documentWriting());
  EXPECT_EQ(engine_.start(w_.session, testEffect(kFill), {1, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(w_.messages, std::vector<std::string>{busyMessage("Batch processing")});

  const uint64_t run = engine_.start(w_.session, testEffect(kGated), {0, 0, 0, 0, 0}, batch);
  ASSERT_NE(run, 0u);
  EXPECT_TRUE(w_.run.holds(RunKind::Effect));
  EXPECT_EQ(w_.run.holder()->kind, RunKind::Batch);
  // Inside the batch one run at a time: the batch's token no longer lets a second one in.
  EXPECT_EQ(w_.run.claim({RunKind::Open, "Opening picture"}, batch), 0u);
  gateOpen = true;
  finish();
  EXPECT_FALSE(w_.run.holds(run));
  EXPECT_TRUE(w_.run.holds(batch));
  EXPECT_EQ(w_.document.history.count(), 2);

  // A batch that ends first leaves the run inside it holding on; a released token frees nothing.
  const uint64_t open = w_.run.claim({RunKind::Open, "Opening picture"}, batch);
  ASSERT_NE(open, 0u);
  EXPECT_TRUE(w_.run.release(batch));
  EXPECT_EQ(w_.run.holder()->kind, RunKind::Open);
  EXPECT_FALSE(w_.run.release(batch));
  EXPECT_EQ(w_.run.claim({RunKind::Open, "Opening picture"}, batch), 0u);
  EXPECT_TRUE(w_.run.release(open));
  EXPECT_FALSE(w_.run.busy());
}

// A run that fails leaves the picture as it was, also when it had shown partial pictures, records
// nothing, and says that it failed; an effect without a routine has nothing to say.
TEST_F(EngineTest, UnknownNumberAndThrowingEffectEndCleanly) {
  const gfx::ImageRef before = w_.document.result;
  for (int number : {12345, kThrow, kThrowAfterPartial}) {
    w_.messages.clear();
    const EffectDescriptor& effect = testEffect(number);
    engine_.start(w_.session, effect, {0, 0, 0, 0, 0});
    finish();
    EXPECT_FALSE(w_.run.busy()) << number;
    EXPECT_EQ(w_.document.result, before) << number;
    EXPECT_EQ(w_.document.history.count(), 1) << number;
    if (number == 12345) EXPECT_TRUE(w_.messages.empty());
    else EXPECT_EQ(w_.messages, (std::vector<std::string>{unexpectedFaultMessage(w_.runName(effectClaim(effect)))}));
  }
}

TEST_F(EngineTest, CancelKeepsLastPartialPictureAndRecordsIt) {
  engine_.start(w_.session, testEffect(kGated), {0, 0, 0, 0, 0});
  ASSERT_TRUE(waitFor([] { return gatedEntered.load() == 1; }));
  w_.run.cancel = true;
  finish();
  EXPECT_FALSE(w_.run.busy());
  EXPECT_EQ(w_.hides, 1) << "the progress display hides once, as the run ends";
  ASSERT_TRUE(w_.document.result);
  EXPECT_EQ(w_.document.result->row(0)[0], 0xFFFF0000u);  // the red partial picture
  gfx::ImageRef shown, source;
  // The cancelled state is the newest history entry: one step back gives the original.
  ASSERT_TRUE(w_.document.history.undo(shown, source));
  EXPECT_NEAR(int(shown->row(0)[0] & 0xFF), 0x80, 2);
  ASSERT_TRUE(w_.document.history.redo(shown, source));
  EXPECT_NEAR(int((shown->row(0)[0] >> 16) & 0xFF), 0xFF, 2);
}

// An Esc pressed while idle, or one that stopped the previous run, must not cancel the next Apply.
// A cancel reaches into a shared pass the routine is in (a blur, a smoothing: loops without a context
// of their own): the pass stops within its rows and the run ends as cancelled, keeping what it showed;
// a preview that went stale meanwhile stops the same way.
TEST_F(EngineTest, ACancelStopsASharedPassWithinItsRows) {
  constexpr int kLongPass = 9008;
  static std::atomic<int> bodies{0};
  testEffect(kLongPass, [](const EffectRun& a) {
    fill(*a.dest, 0xFFFF0000u);
    if (!a.preview) {
      a.report.showPartial(*a.dest, 10);
      rtl::synchronize([] {});
    }
    // Half an hour of work unless it stops.
    rtl::parallelFor(0, 1000000, 1, [](int, int) {
      bodies.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    fill(*a.dest, 0xFF00FF00u);
  });
  bodies = 0;
  engine_.start(w_.session, testEffect(kLongPass), {0, 0, 0, 0, 0});
  ASSERT_TRUE(waitFor([] { return bodies.load() > 0; }));
  w_.run.cancel = true;
  finish();
  EXPECT_FALSE(w_.run.busy());
  EXPECT_EQ(w_.document.result->row(0)[0], 0xFFFF0000u);  // the red partial picture, kept as a cancel keeps it
  EXPECT_LT(bodies.load(), 100000);

  bodies = 0;
  w_.installs = 0;
  engine_.startPreview(w_.session, testEffect(kLongPass), {0, 0, 0, 0, 0}, w_.previewCrop());
  ASSERT_TRUE(waitFor([] { return bodies.load() > 0; }));
  engine_.startPreview(w_.session, testEffect(kFill), {5, 0, 0, 0, 0}, w_.previewCrop());
  finish();
  EXPECT_EQ(w_.installs, 1);  // the newer preview only
  ASSERT_TRUE(w_.installedPreview);
  EXPECT_EQ(w_.installedPreview->row(0)[0], 0xFF050505u);
  EXPECT_LT(bodies.load(), 100000);
}

TEST_F(EngineTest, AnEarlierEscDoesNotCancelTheNextFinalRun) {
  for (const bool stopAnEarlierRun : {false, true}) {
    SCOPED_TRACE(stopAnEarlierRun ? "Esc stopped the previous run" : "Esc while idle");
    if (stopAnEarlierRun) {
      gateOpen = false;
      gatedEntered = 0;
      engine_.start(w_.session, testEffect(kGated), {0, 0, 0, 0, 0});
      ASSERT_TRUE(waitFor([] { return gatedEntered.load() == 1; }));
    }
    w_.run.cancel = true;
    finish();
    engine_.start(w_.session, testEffect(kFill), {100, 0, 0, 0, 0});
    finish();
    ASSERT_TRUE(w_.document.result);
    EXPECT_EQ(w_.document.result->row(0)[0], 0xFF646464u);
    EXPECT_FALSE(w_.run.busy());
  }
}

TEST_F(EngineTest, PreviewNeverTouchesTheUsersCancel) {
  w_.run.cancel = true;  // Esc pressed
  engine_.startPreview(w_.session, testEffect(kFill), {10, 0, 0, 0, 0}, w_.previewCrop());
  finish();
  EXPECT_TRUE(w_.run.cancel.load());
  EXPECT_EQ(w_.installs, 1);
}

TEST_F(EngineTest, StalePreviewDoesNotEndTheRunningFinalRun) {
  engine_.start(w_.session, testEffect(kGated), {0, 0, 0, 0, 0});
  ASSERT_TRUE(waitFor([] { return gatedEntered.load() == 1; }));
  engine_.startPreview(w_.session, testEffect(kGated), {0, 0, 0, 0, 0}, w_.previewCrop());
  ASSERT_TRUE(waitFor([] { return gatedEntered.load() == 2; }));
  engine_.startPreview(w_.session, testEffect(kFill), {5, 0, 0, 0, 0},
                       w_.previewCrop());  // makes the first preview stale; it aborts
  ASSERT_TRUE(waitFor([this] { return w_.installs == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rtl::pumpMainThreadCalls();
  EXPECT_TRUE(w_.run.busy());  // still held by the final run
  engine_.start(w_.session, testEffect(kFill), {1, 0, 0, 0, 0});
  EXPECT_EQ(w_.messages.size(), 1u);  // two final runs never overlap
  gateOpen = true;
  finish();
  EXPECT_FALSE(w_.run.busy());
}

TEST_F(EngineTest, OnlyTheNewestPreviewIsInstalled) {
  engine_.startPreview(w_.session, testEffect(kGated), {0, 0, 0, 0, 0}, w_.previewCrop());
  ASSERT_TRUE(waitFor([] { return gatedEntered.load() == 1; }));
  engine_.startPreview(w_.session, testEffect(kFill), {77, 0, 0, 0, 0}, w_.previewCrop());
  finish();
  EXPECT_EQ(w_.installs, 1);
  EXPECT_EQ(w_.installedPreview->row(0)[0], 0xFF4D4D4Du);
}

// However previews end, shown or abandoned half way, none leaves its progress behind.
TEST_F(EngineTest, NoPreviewLeavesItsProgressOnceTheNewestIsOver) {
  engine_.startPreview(w_.session, testEffect(kHalfwayPreview), {0, 0, 0, 0, 0}, w_.previewCrop());
  ASSERT_TRUE(waitFor([this] { return w_.run.progressPercent.load() == 40; }));
  engine_.startPreview(w_.session, testEffect(kFill), {5, 0, 0, 0, 0}, w_.previewCrop());  // reports nothing
  finish();
  EXPECT_EQ(w_.installs, 1);
  EXPECT_EQ(w_.run.progressPercent.load(), 0);
  EXPECT_GE(w_.previewEnds, 1);
  EXPECT_EQ(w_.run.previewsRunning, 0);
}

// A preview runs on the crop it was handed, taken when it starts, and is installed for the view size
// that came with it. Where the crop lies is the preview box's business.
TEST_F(EngineTest, PreviewRunsOnTheCropItWasHandedAtStart) {
  // Picture is 40 x 30.
  const PreviewCrop crops[] = {
      {0, 0, 20, 10, 20, 10},
      {20, 20, 20, 10, 20, 10},
      {0, 0, 40, 30, 100, 100},  // picture smaller than the box: the whole picture
      {0, 0, 5, 5, 10, 10},      // zoomed in
  };
  for (const PreviewCrop& c : crops) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    w_.installs = 0;
    PreviewCrop crop = c;
    engine_.startPreview(w_.session, testEffect(kFill), {1, 0, 0, 0, 0}, crop);
    crop = {1000, 1000, 1, 1, 1, 1};  // panning meanwhile must not tear the running preview
    finish();
    ASSERT_EQ(w_.installs, 1);
    EXPECT_EQ(w_.installedPreview->width(), c.width);
    EXPECT_EQ(w_.installedPreview->height(), c.height);
    EXPECT_EQ(w_.installedViewW, c.viewWidth);
    EXPECT_EQ(w_.installedViewH, c.viewHeight);
  }
}

TEST_F(EngineTest, ParallelBodiesSeeTheRunsContext) {
  engine_.startPreview(w_.session, testEffect(kParallel), {0, 0, 0, 0, 0}, w_.previewCrop());
  finish();
  engine_.start(w_.session, testEffect(kParallel), {0, 0, 0, 0, 0});
  finish();
  EXPECT_EQ(parallelMismatches.load(), 0);
  EXPECT_EQ(w_.document.result->row(29)[39], 0xFF102030u);
}

TEST_F(EngineTest, AbortAllSkipsRoutinesUntilTheNextRequest) {
  const gfx::ImageRef before = w_.document.result;
  engine_.abortAll();
  engine_.start(w_.session, testEffect(kFill), {9, 0, 0, 0, 0});  // clears the flag again
  finish();
  EXPECT_NE(w_.document.result, before);
}

TEST_F(EngineTest, EachRunKeepsTheBrushSheetItStartedWith) {
  CustomBrushes& pastel = w_.options.customBrushes[BrushSheet::Pastel];
  CustomBrushes& watercolor = w_.options.customBrushes[BrushSheet::Watercolor];
  pastel.on = watercolor.on = true;
  pastel.sheet = solidImage(4, 4, 0xFF000302u);
  watercolor.sheet = solidImage(4, 4, 0xFF000303u);
  engine_.startPreview(w_.session, testEffect(302), {0, 0, 0, 0, 0},
                       w_.previewCrop());  // a preview of oil pastel waits ...
  ASSERT_TRUE(waitFor([] { return gatedEntered.load() == 1; }));
  engine_.start(w_.session, testEffect(303), {0, 0, 0, 0, 0});  // ... while a final run of splashes takes its sheet
  ASSERT_TRUE(waitFor([this] { return !w_.run.busy(); }));
  pastel.sheet = solidImage(4, 4, 0xFF999999u);  // and the user picks other brushes
  gateOpen = true;
  finish();
  EXPECT_EQ(sheetSeenBy302.load(), 0xFF000302u);
  EXPECT_EQ(sheetSeenBy303.load(), 0xFF000303u);
}

// The impasto painter's cell count comes with its sheet when the run starts; taking it leaves the
// session's options as they were.
std::atomic<int> brushCountSeen{0};

TEST_F(EngineTest, TheBrushCountComesWithTheSheetAndLeavesTheOptionsAlone) {
  constexpr int kCountsCells = 9012;
  testEffect(kCountsCells, [](const EffectRun& a) { brushCountSeen = a.ctx->inputs.brushCount; },
             {.brushSheet = BrushSheet::Impasto});
  w_.options.brushCount = 7;  // the sheet loaded last, for another painter
  CustomBrushes& own = w_.options.customBrushes[BrushSheet::Impasto];
  own.sheet = solidImage(4, 4, 0xFF000304u);
  own.count = 4;
  const struct {
    bool ownSheet;
    int count;
  } cases[] = {{false, 40}, {true, 4}, {false, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownSheet ? "own sheet" : "built-in sheet");
    own.on = c.ownSheet;
    brushCountSeen = 0;
    engine_.start(w_.session, testEffect(kCountsCells), {});
    finish();
    EXPECT_EQ(brushCountSeen.load(), c.count);
    EXPECT_EQ(w_.options.brushCount, 7);
    EXPECT_EQ(own.count, 4);
  }
}

TEST_F(EngineTest, PaintOverRunsStartFromTheResultAsItWasWhenTheyStarted) {
  w_.document.result = solidImage(40, 30, 0xFF00FF00u);
  w_.options.eraseBackground = false;
  engine_.start(w_.session, testEffect(kPaintsOver), {0, 0, 0, 0, 0});
  w_.options.eraseBackground = true;  // changing the option meanwhile does not reach the running job
  finish();
  EXPECT_EQ(w_.document.result->row(0)[0], 0xFF0000FFu);
  EXPECT_EQ(w_.document.result->row(5)[5], 0xFF00FF00u);
  engine_.start(w_.session, testEffect(kPaintsOver), {0, 0, 0, 0, 0});
  finish();
  EXPECT_EQ(w_.document.result->row(5)[5], 0xFFFFFFFFu);  // erased: white
}

// Memory runs out after a partial picture was shown: the picture the run started from comes back, no
// history entry is made, and the user learns why.
TEST_F(EngineTest, OutOfMemoryRestoresThePictureAndSaysSo) {
  constexpr int kStarved = 9006;
  testEffect(kStarved, [](const EffectRun& a) {
    fill(*a.dest, 0xFFFF0000u);
    a.report.showPartial(*a.dest, 10);
    throw std::bad_alloc();
  });
  const gfx::ImageRef before = w_.document.result;
  const int entries = w_.document.history.count();
  engine_.start(w_.session, testEffect(kStarved), {0, 0, 0, 0, 0});
  finish();
  EXPECT_EQ(w_.document.result, before);
  EXPECT_EQ(w_.document.history.count(), entries);
  EXPECT_FALSE(w_.run.busy());
  ASSERT_EQ(w_.messages.size(), 1u);
  EXPECT_EQ(w_.messages[0], outOfMemoryMessage("Effect9006"));
}

// Outside a job (on the calling thread) the run itself takes back its partial picture when memory runs
// out, unless something else became the shown result meanwhile.
gfx::ImageRef shownMeanwhile;
TEST_F(EngineTest, OutOfMemoryOutsideAJobTakesBackItsPartialPicture) {
  constexpr int kStarvedNow = 9007;
  testEffect(kStarvedNow, [](const EffectRun& a) {
    fill(*a.dest, 0xFFFF0000u);
    a.report.showPartial(*a.dest, 10);
    a.report.showPartial(a.dest->snapshot(), -1);
    if (shownMeanwhile) a.ctx->session->document.result = shownMeanwhile;
    throw std::bad_alloc();
  });
  const gfx::ImageRef before = w_.document.result;
  for (const gfx::ImageRef& meanwhile : {gfx::ImageRef(), solidImage(40, 30, 0xFF0000FFu)}) {
    SCOPED_TRACE(meanwhile ? "replaced meanwhile" : "partial picture still shown");
    w_.document.result = before;
    shownMeanwhile = meanwhile;
    auto dest = gfx::Surface::make(40, 30);
    EXPECT_THROW(
        engine_.runNow(&w_.session, w_.document.source, *dest, testEffect(kStarvedNow), {0, 0, 0, 0, 0}, false),
        std::bad_alloc);
    rtl::pumpMainThreadCalls();
    EXPECT_EQ(w_.document.result, meanwhile ? meanwhile : before);
  }
  shownMeanwhile = nullptr;
}

// Work beside the effects (loading the user's brushes) goes the way of a final run: busy claim, progress
// display, Esc, and a hand-over on the main thread that learns how the work ended. What the work throws
// is mapped as a final run's failure is, and said as it is, once.
TEST_F(EngineTest, TasksHoldTheBusyStateReportProgressAndTellHowTheyEnded) {
  using How = TaskEnd::How;
  using Why = engine::RunFailure::Why;
  enum class Ends { Returns, Cancelled, Throws, RunsOutOfMemory, IsRefused, CancelledAfterItsLastCheck };
  const struct Case {
    const char* what;
    Ends ends;
    How expected;
    Why why;
    std::string said;
  } cases[] = {
      {"work that returns", Ends::Returns, How::Done, Why::Unexpected, ""},
      {"work the user cancels", Ends::Cancelled, How::Cancelled, Why::Unexpected, ""},
      {"work that throws", Ends::Throws, How::Failed, Why::Unexpected, unexpectedFaultMessage("Effect77")},
      {"work that runs out of memory", Ends::RunsOutOfMemory, How::Failed, Why::OutOfMemory,
       outOfMemoryMessage("Effect77")},
      {"work that is refused", Ends::IsRefused, How::Failed, Why::Refused, "unreadable table"},
      {"a cancel after the work's last check", Ends::CancelledAfterItsLastCheck, How::Cancelled, Why::Unexpected, ""}};
  constexpr int kTask = 77;
  for (const Case& c : cases) {
    w_.messages.clear();
    w_.shownProgress.clear();
    w_.hides = 0;
    std::atomic<bool> started{false}, release{false}, returned{false};
    std::vector<TaskEnd> ends;
    const auto work = [&](const RunReporter& report) {
      started = true;
      while (!release) {
        report.progress(40);  // leaves by RunCancelled once cancelled
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (c.ends == Ends::Throws) throw std::runtime_error("unreadable");
      if (c.ends == Ends::RunsOutOfMemory) throw std::bad_alloc();
      if (c.ends == Ends::IsRefused) throw RunRefused(rtl::Message{"unreadable table", {}});
      returned = true;
    };
    ASSERT_TRUE(engine_.startTask(w_.session, engine::effectClaim(testEffect(kTask)), work, [&](TaskEnd end) {
      ends.push_back(end);
    })) << c.what;
    EXPECT_EQ(w_.run.holder()->effect, &testEffect(kTask)) << c.what;
    ASSERT_TRUE(waitFor([&] { return started.load() && !w_.shownProgress.empty(); })) << c.what;
    engine_.start(w_.session, testEffect(kFill), {0, 0, 0, 0, 0});  // refused while the task runs
    EXPECT_EQ(w_.messages, std::vector<std::string>{busyMessage("Effect77")}) << c.what;
    EXPECT_FALSE(engine_.startTask(w_.session, engine::effectClaim(testEffect(kTask)), work, [&](TaskEnd end) {
      ends.push_back(end);
    })) << c.what;
    if (c.ends == Ends::Cancelled) w_.run.cancel = true;
    release = true;
    if (c.ends == Ends::CancelledAfterItsLastCheck) {
      // The work is over and waits for the main thread, which has not pumped since.
      while (!returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      w_.run.cancel = true;
    }
    w_.messages.clear();
    finish();
    ASSERT_EQ(ends.size(), 1u) << c.what;
    EXPECT_EQ(ends[0].how, c.expected) << c.what;
    if (c.expected == How::Failed) {
      EXPECT_EQ(ends[0].failure.why, c.why) << c.what;
    }
    EXPECT_EQ(w_.messages, c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said}) << c.what;
    EXPECT_FALSE(w_.run.busy()) << c.what;
    EXPECT_GE(w_.hides, 1) << c.what << ": the progress display hides";
    EXPECT_EQ(w_.document.result, w_.document.source) << c.what << ": the picture is not touched";
  }
}

// A final run or a task whose thread cannot start changes nothing and says so once: as a run out of
// memory does, or in the words its claim gives; a preview goes without a word, as it always fails.
TEST_F(EngineTest, ARunOrTaskWhoseThreadCannotStartSaysSoOnce) {
  const RunClaim ownWords{RunKind::Frame, "Add a frame", nullptr, "Memory error before thread."};
  const struct Case {
    const char* what;
    std::function<bool()> start;
    std::vector<std::string> said;
  } cases[] = {
      {"a final run",
       [&] {
         return engine_.start(w_.session, testEffect(kFill), {0, 0, 0, 0, 0}) != 0;
       },
       {outOfMemoryMessage("Effect9001")}},
      {"a task",
       [&] {
         return engine_.startTask(
             w_.session, kBrushLoadClaim, [](const RunReporter&) {}, nullptr);
       },
       {outOfMemoryMessage(kBrushLoadName)}},
      {"a task with its own words",
       [&] {
         return engine_.startTask(
             w_.session, ownWords, [](const RunReporter&) {}, nullptr);
       },
       {"Memory error before thread."}},
      {"a preview",
       [&] {
         engine_.startPreview(w_.session, testEffect(kFill), {0, 0, 0, 0, 0}, {0, 0, 40, 30, 40, 30});
         return false;
       },
       {}},
  };
  const gfx::ImageRef before = w_.document.result;
  const int entries = w_.document.history.count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w_.messages.clear();
    {
      const rtl::ThreadStartFault noThread;
      EXPECT_FALSE(c.start());
    }
    finish();
    EXPECT_EQ(w_.messages, c.said);
    EXPECT_FALSE(w_.run.busy());
    EXPECT_EQ(w_.run.previewsRunning, 0);
    EXPECT_EQ(w_.document.result, before);
    EXPECT_EQ(w_.document.history.count(), entries);
  }
  // And the next one starts as usual.
  EXPECT_NE(engine_.start(w_.session, testEffect(kFill), {0, 0, 0, 0, 0}), 0u);
  finish();
  EXPECT_NE(w_.document.result, before);
}

TEST_F(EngineTest, AWindowClosedDuringATaskClosesOnceTheTaskIsOver) {
  std::atomic<bool> release{false};
  bool handedOver = false;
  ASSERT_TRUE(engine_.startTask(
      w_.session, engine::effectClaim(testEffect(77)),
      [&](const RunReporter&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&](TaskEnd) { handedOver = true; }));
  w_.run.closeRequested = true;
  release = true;
  finish();
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(w_.closes, 1);
  EXPECT_FALSE(w_.run.closeRequested);
}

TEST(EngineShutdown, AJobOutlivingItsWindowTouchesNothingOfIt) {
  rtl::setMainThread();
  testEffect(kGated, gatedEffect);
  gateOpen = false;
  gatedEntered = 0;
  {
    auto w = std::make_unique<FakeWindow>();
    w->document.source = solidImage(16, 16, 0xFF808080u);
    w->document.result = w->document.source;
    EffectEngine::instance().start(w->session, testEffect(kGated), {0, 0, 0, 0, 0});
    ASSERT_TRUE(rtl::pumpMainThreadCallsFor(std::chrono::seconds(20), [] { return gatedEntered.load() == 1; }));
  }  // the window closes for good while its run goes on
  gateOpen = true;
  EXPECT_TRUE(rtl::waitForThreads(std::chrono::seconds(20), true));
  rtl::pumpMainThreadCalls();
}

TEST(ProgressThrottle, PostsBy50msWindowAcrossTickWrap) {
  rtl::setMainThread();
  FakeWindow w;
  uint32_t now = 0xFFFFFFF0u;
  rtl::setTickSource([&] { return now; });
  // The throttle is shared by every run: a report of a run without a window takes the tick well before.
  const EffectContext elsewhere;
  now -= 100;
  RunReporter(elsewhere).progress(0);
  now += 100;
  EffectContext ctx;  // a final run outside the engine's jobs (a script's step): its end report goes out
  ctx.session = &w.session;
  ctx.owner.emplace(w.session.callOwner());
  std::atomic<bool> cancel{false};
  ctx.job.cancel = &cancel;
  const RunReporter report(ctx);
  report.progress(10);  // 100 ms after the last post: posted
  now += 10;
  report.progress(100);    // 10 ms later: held back
  report.finish(nullptr);  // end report: always posted
  report.progress(0);      // 0 and below: always posted
  now += 60;               // across the wrap, 60 ms after the last post
  report.progress(20.25);  // a fraction goes through as it is: it moves the bar within a long percent
  rtl::pumpMainThreadCalls();
  EXPECT_EQ(w.shownProgress, (std::vector<double>{10, 0, 20.25}));
  EXPECT_EQ(w.hides, 1);
  cancel = true;
  EXPECT_THROW(report.progress(30), RunCancelled);
  // Work that has no cancel goes on reporting, by the same throttle.
  now += 60;
  EXPECT_NO_THROW(report.progressWithoutCancel(30));
  EXPECT_NO_THROW(report.progressWithoutCancel(40));  // at once: held back
  rtl::pumpMainThreadCalls();
  EXPECT_EQ(w.shownProgress, (std::vector<double>{10, 0, 20.25, 30}));
  rtl::resetTickSource();
}

TEST(ProgressThrottle, StalePreviewIsSilentInPreviewReportsButAbortsOtherwise) {
  rtl::setMainThread();
  FakeWindow w;
  EffectContext ctx;
  ctx.job.preview = true;
  ctx.job.generation = 1;
  ctx.job.currentGeneration = &w.run.previewGeneration;
  w.run.previewGeneration = 2;
  const RunReporter report(ctx);
  const auto picture = gfx::Surface::make(4, 4);
  EXPECT_NO_THROW(report.showPartial(*picture, 50));
  EXPECT_NO_THROW(report.showPartial(picture->snapshot(), 50));
  EXPECT_THROW(report.checkpoint(), RunCancelled);
  EXPECT_THROW(report.progress(50), RunCancelled);
}

// A routine that makes its partial pictures on a timer asks whether one is due. Not while the last one
// still waits for the main thread (a busy main thread is not handed a pile of large pictures), and after
// one that took a while to make, only once nine times as long has passed: on a loaded machine making
// pictures stays a tenth of the run. Previews and runs nobody watches are never due.
TEST(PartialPictures, TheNextIsDueOnceTheLastIsShownAndNineTimesItsCostHasPassed) {
  rtl::setMainThread();
  std::atomic<uint32_t> now{0};
  rtl::setTickSource([&] { return now.load(); });
  for (const uint32_t cost : {0u, 30u, 400u}) {
    SCOPED_TRACE(cost);
    FakeWindow w;
    EffectContext ctx;
    w.bindFinalRun(ctx);
    const RunReporter report(ctx);
    now += 1000;
    // From a worker, as a run reports: on the main thread the picture would be shown at once.
    std::thread([&] {
      ASSERT_TRUE(report.partialDue());
      now += cost;  // making the picture
      report.showPartial(solidImage(4, 4, 0xFFFF0000u), 10);
      now += 9 * cost;
      EXPECT_FALSE(report.partialDue()) << "the picture waits for the main thread";
    }).join();
    rtl::pumpMainThreadCalls();
    EXPECT_EQ(w.redraws, 1);
    if (cost > 0) {
      now -= 1;
      EXPECT_FALSE(report.partialDue());
      now += 1;
    }
    EXPECT_TRUE(report.partialDue());
  }
  EffectContext preview;
  preview.job.preview = true;
  EXPECT_FALSE(RunReporter(preview).partialDue());
  EXPECT_FALSE(RunReporter(EffectContext{}).partialDue());
  rtl::resetTickSource();
}

// A routine's step: a preview shows its picture so far and leaves the progress display alone; a final
// run advances the display and shows no partial picture; a run that is over leaves by RunCancelled
// from the step itself, stale previews included, with nothing posted. A step without a picture shows
// nothing in a preview and advances a final run alike.
TEST(ProgressThrottle, StepShowsAPreviewsPictureOrAdvancesAFinalRunAndLeavesOnceOver) {
  rtl::setMainThread();
  uint32_t now = 0;
  rtl::setTickSource([&] { return now; });
  const struct {
    const char* what;
    bool preview, over;
    std::vector<int> previewPercents;
    std::vector<double> shownProgress;
  } cases[] = {
      {"preview", true, false, {40}, {}},
      {"final run", false, false, {}, {40, 45}},
      {"stale preview", true, true, {}, {}},
      {"cancelled final run", false, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow w;
    EffectContext ctx;
    ctx.fromJob = !c.preview;
    ctx.session = &w.session;
    ctx.owner.emplace(w.session.callOwner());
    std::atomic<bool> cancel{c.over && !c.preview};
    ctx.job.preview = c.preview;
    ctx.job.cancel = &cancel;
    ctx.job.generation = 1;
    ctx.job.currentGeneration = &w.run.previewGeneration;
    w.run.previewGeneration = c.over && c.preview ? 2 : 1;
    const RunReporter report(ctx);
    const auto picture = gfx::Surface::make(4, 4);
    now += 1000;  // well past any throttle
    if (c.over) {
      EXPECT_THROW(report.step(*picture, 40), RunCancelled);
      EXPECT_THROW(report.step(45), RunCancelled);
    } else {
      EXPECT_NO_THROW(report.step(*picture, 40));
      now += 1000;
      EXPECT_NO_THROW(report.step(45));
    }
    rtl::pumpMainThreadCalls();
    EXPECT_EQ(w.previewPercents, c.previewPercents);
    EXPECT_EQ(w.shownProgress, c.shownProgress);
    EXPECT_EQ(w.redraws, 0) << "a step never makes its picture the shown result";
  }
  rtl::resetTickSource();
}

// A step without a picture in a preview leaves the report throttle alone: the preview's next picture
// shows as if the step had not been made, where a progress report would have held it back.
TEST(ProgressThrottle, AStepWithoutAPictureDoesNotHoldBackAPreviewsNextPicture) {
  rtl::setMainThread();
  uint32_t now = 0;
  rtl::setTickSource([&] { return now; });
  FakeWindow w;
  EffectContext ctx;
  ctx.session = &w.session;
  ctx.owner.emplace(w.session.callOwner());
  ctx.job.preview = true;
  ctx.job.generation = 1;
  ctx.job.currentGeneration = &w.run.previewGeneration;
  w.run.previewGeneration = 1;
  const RunReporter report(ctx);
  const auto picture = gfx::Surface::make(4, 4);
  now += 1000;
  report.step(*picture, 10);
  now += 100;
  report.step(20);
  now += 100;  // 200 ms after the first picture, 100 ms after the step between
  report.step(*picture, 30);
  rtl::pumpMainThreadCalls();
  EXPECT_EQ(w.previewPercents, (std::vector<int>{10, 30}));
  EXPECT_TRUE(w.shownProgress.empty());
  rtl::resetTickSource();
}

}  // namespace

// A large picture is copied in bands on the workers: every pixel of every band comes across, and a run
// cancelled meanwhile leaves instead of showing it.
TEST(RunReporterSnapshot, CopiesEveryBandOfALargePictureAndLeavesOnACancel) {
  for (const auto& [w, h] : {std::pair{1031, 2053}, std::pair{40, 30}}) {
    auto picture = gfx::Surface::make(w, h);
    ASSERT_TRUE(picture);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) picture->row(y)[x] = 0xFF000000u | uint32_t(x * 2654435761u ^ uint32_t(y));
    std::atomic<bool> cancel{false};
    EffectContext ctx;
    ctx.job.cancel = &cancel;
    const RunReporter report(ctx);
    const gfx::ImageRef copy = report.snapshot(*picture);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->width(), w);
    ASSERT_EQ(copy->height(), h);
    for (int y = 0; y < h; ++y) ASSERT_TRUE(std::equal(copy->row(y), copy->row(y) + w, picture->row(y))) << y;
    cancel = true;
    EXPECT_THROW(report.snapshot(*picture), RunCancelled) << w;
  }
}
