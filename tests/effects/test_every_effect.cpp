// What every registered effect must hold, whatever it paints: premultiplied output on opaque and
// translucent pictures, tiny and one-pixel-wide pictures handled, any integer in any slider survived, and
// a run that is cancelled before it starts, or a preview that is already stale, leaves the destination as
// it was handed in; and through the engine a preview ends in the preview box, a final run installs its
// result, and a final run cancelled before it starts keeps the picture shown. A new effect is checked
// here the moment it has a descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effect_runs.h"
#include "effects/painting/brushstroke_frame.h"
#include "engine/asset_repository.h"
#include "engine/auto_enhance.h"
#include "engine/frame_composition.h"
#include "engine/image_blend.h"
#include "engine/image_ops.h"
#include "engine/paper_texture.h"
#include "engine/text_drawing.h"
#include "gfx/pixel_buffer.h"
#include "rtl/random.h"
#include "rtl/threads.h"
#include "script/script_engine.h"
#include "script/script_parser.h"

#if defined(__SANITIZE_THREAD__)
#define PV_UNDER_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PV_UNDER_THREAD_CHECKER 1
#endif
#endif

namespace {

#ifdef PV_UNDER_THREAD_CHECKER
constexpr bool kUnderThreadChecker = true;
#else
constexpr bool kUnderThreadChecker = false;
#endif

using engine::EffectDescriptor;

std::vector<const EffectDescriptor*> routinesOfTheTable() {
  std::vector<const EffectDescriptor*> out;
  for (const EffectDescriptor* d : effects::allEffects())
    if (d->routine) out.push_back(d);
  return out;
}

bool premultiplied(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x], a = p >> 24;
      if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) return false;
    }
  return true;
}

// Alpha from 40 to 239 in a pattern that puts every level next to others.
gfx::ImageRef translucent(const gfx::Image& photo) {
  return effect_runs::withAlpha(photo, [](int x, int y) { return uint32_t(40 + (x * 7 + y * 3) % 200); });
}

class EveryEffect : public testing::TestWithParam<const EffectDescriptor*> {
protected:
  static void SetUpTestSuite() {
    effect_runs::startEffectTests();
    suitePhoto = effect_runs::smallPhoto(90, 60);
    ASSERT_TRUE(suitePhoto);
    suiteEnginePhoto = effect_runs::smallPhoto(96, 64);
    ASSERT_TRUE(suiteEnginePhoto);
  }
  static void TearDownTestSuite() { effect_runs::endEffectTests(); }

  static std::unique_ptr<gfx::Surface> run(const EffectDescriptor& d, const gfx::ImageRef& src) {
    return effect_runs::runEffect(d.number, d.defaults(), src, 99, 0);
  }

  // The routine itself with a context that is over before it starts; true when `dest` kept its pixels.
  static bool leavesDestAlone(const EffectDescriptor& d, const engine::EffectContext& ctx, bool preview) {
    testing_support::FakeWindow window;
    window.document.source = window.document.result = suitePhoto;
    constexpr uint32_t kHandedIn = 0x80402010u;
    auto dest = gfx::Surface::make(suitePhoto->width(), suitePhoto->height());
    for (int y = 0; y < dest->height(); ++y) std::fill(dest->row(y), dest->row(y) + dest->width(), kHandedIn);
    engine::EffectRun a;
    a.source = suitePhoto;
    a.dest = dest.get();
    a.sliders = d.defaults();
    a.preview = preview;
    a.ctx = &ctx;
    a.report = engine::RunReporter(ctx);
    try {
      d.routine(a);
    } catch (const engine::RunCancelled&) {
    } catch (const engine::NothingToDo&) {
    }
    rtl::pumpMainThreadCalls();
    for (int y = 0; y < dest->height(); ++y)
      for (int x = 0; x < dest->width(); ++x)
        if (dest->row(y)[x] != kHandedIn) return false;
    return true;
  }

  // A window holding `picture` as opening it does (one history state), with the colour tables an effect
  // that reads them needs.
  static void openInWindow(testing_support::FakeWindow& w, const EffectDescriptor& d, const gfx::ImageRef& picture) {
    if (d.options.colorTable) effects::initEmbeddedLuts(w.options.lut);
    w.document.source = w.document.result = picture;
    w.document.history.save(w.document.result, w.document.source);
  }

  // A guard against a run that never ends, not a time limit: the space-filling effects take half a
  // minute here under the thread checker on two cores.
  static void waitForTheRun() {
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(600), true));
    rtl::pumpMainThreadCalls();
  }

  // Effects that find nothing to do on the engine photo end their jobs without a picture; the engine
  // flows below do not apply to them.
  static bool nothingToDoOnEnginePhoto(const EffectDescriptor& d) {
    testing_support::FakeWindow w;
    openInWindow(w, d, suiteEnginePhoto);
    auto dest = gfx::Surface::make(suiteEnginePhoto->width(), suiteEnginePhoto->height());
    const bool ran = engine::EffectEngine::instance().runNow(&w.session, suiteEnginePhoto, *dest, d, d.defaults(),
                                                             false);
    rtl::pumpMainThreadCalls();
    return !ran;
  }

  static inline gfx::ImageRef suitePhoto, suiteEnginePhoto;
};

TEST_P(EveryEffect, OutputIsPremultipliedOnOpaqueAndTranslucentPictures) {
  const EffectDescriptor& d = *GetParam();
  EXPECT_TRUE(premultiplied(*run(d, suitePhoto)));
  EXPECT_TRUE(premultiplied(*run(d, translucent(*suitePhoto))));
}

TEST_P(EveryEffect, TinyAndOnePixelWidePicturesAreHandled) {
  const EffectDescriptor& d = *GetParam();
  for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {1, 37}, {37, 1}, {3, 5}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto src = gfx::resize(*suitePhoto, w, h, gfx::Sampling::linear());
    ASSERT_TRUE(src);
    EXPECT_TRUE(premultiplied(*run(d, src)));
  }
}

// Scripts hand the engine any 32-bit value in any slot, used or not, and the engine holds it to the
// slider's hard range (some effects read values beyond their sliders' range). Whatever arrives, the run
// must end, in bounded time, with a premultiplied picture of the source's size, or find nothing to do.
// Values that reach the routine alike are run once. The thread checker, where a run takes twenty times as long, runs
// only the ends of int that reach the routine beyond the ranges; the values inside are the other builds' to run, and
// races on the paths they take the other tests' to find.
// Every slider has two ranges: the one it moves in, and around it the hard one the engine holds any
// value to; the ends of int arrive as the hard range's ends, and values inside it as they are.
TEST_P(EveryEffect, EverySliderHoldsItsValuesToAHardRangeAroundTheSlider) {
  const EffectDescriptor& d = *GetParam();
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const auto [lo, hi] = d.hardRange(k);
    EXPECT_LE(lo, d.sliders[k].min);
    EXPECT_GE(hi, d.sliders[k].max);
    EXPECT_LE(d.sliders[k].min, d.sliders[k].defaultValue);
    EXPECT_LE(d.sliders[k].defaultValue, d.sliders[k].max);
    std::array<int, 5> values = d.defaults();
    values[k] = INT_MIN;
    EXPECT_EQ(d.routineValues(values)[k], lo);
    values[k] = INT_MAX;
    EXPECT_EQ(d.routineValues(values)[k], hi);
    values[k] = d.sliders[k].max;
    EXPECT_EQ(d.routineValues(values), values);
  }
}

TEST_P(EveryEffect, AnyIntegerInAnySliderEndsInAPremultipliedPicture) {
  const EffectDescriptor& d = *GetParam();
  std::vector<std::pair<std::string, std::array<int, 5>>> cases;
  for (size_t slot = 0; slot < 5; ++slot)
    for (const int v : {INT_MIN, -1, 0, 100, 101, INT_MAX}) {
      std::array<int, 5> values = d.defaults();
      values[slot] = v;
      cases.emplace_back("slider " + std::to_string(slot) + " at " + std::to_string(v), values);
    }
  for (const int v : {INT_MIN, INT_MAX}) {
    std::array<int, 5> values;
    values.fill(v);
    cases.emplace_back("every slider at " + std::to_string(v), values);
  }
  auto beyondTheRanges = [&](const std::array<int, 5>& values) {
    for (size_t k = 0; k < values.size(); ++k)
      if (values[k] < d.sliders[k].min || values[k] > d.sliders[k].max) return true;
    return false;
  };
  std::set<std::array<int, 5>> routineValuesRun;
  for (const auto& [name, values] : cases) {
    const std::array<int, 5> routineValues = d.routineValues(values);
    if (kUnderThreadChecker) {
      const bool intEnds = std::any_of(values.begin(), values.end(),
                                       [](int v) { return v == INT_MIN || v == INT_MAX; });
      if (!intEnds || !beyondTheRanges(routineValues)) continue;
    }
    if (!routineValuesRun.insert(routineValues).second) continue;
    SCOPED_TRACE(name);
    const auto out = effect_runs::runEffect(d.number, values, suitePhoto, 99, 0);
    ASSERT_EQ(out->width(), suitePhoto->width());
    ASSERT_EQ(out->height(), suitePhoto->height());
    EXPECT_TRUE(premultiplied(*out));
  }
}

TEST_P(EveryEffect, ACancelledRunOrAStalePreviewLeavesTheDestinationAlone) {
  const EffectDescriptor& d = *GetParam();
  std::atomic<bool> cancelled{true};
  engine::EffectContext final;
  final.job.cancel = &cancelled;
  EXPECT_TRUE(leavesDestAlone(d, final, false)) << "cancelled final run";

  std::atomic<uint64_t> newer{2};
  engine::EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &newer;
  EXPECT_TRUE(leavesDestAlone(d, stale, true)) << "stale preview";
}

TEST_P(EveryEffect, APreviewThroughTheEngineEndsInThePreviewBoxAndLeavesTheProgressDisplayAlone) {
  const EffectDescriptor& d = *GetParam();
  if (nothingToDoOnEnginePhoto(d)) GTEST_SKIP() << "nothing to do on the photo";
  testing_support::FakeWindow w;
  openInWindow(w, d, suiteEnginePhoto);
  engine::EffectEngine::instance().startPreview(w.session, d, d.defaults(), w.previewCrop());
  waitForTheRun();
  ASSERT_TRUE(w.installedPreview);
  EXPECT_EQ(w.installedPreview->width(), suiteEnginePhoto->width());
  EXPECT_EQ(w.installedPreview->height(), suiteEnginePhoto->height());
  // The progress display belongs to final runs: a preview that showed or hid it could end one's busy state.
  EXPECT_TRUE(w.shownProgress.empty());
  EXPECT_EQ(w.hides, 0);
  EXPECT_EQ(w.document.result, suiteEnginePhoto);
}

TEST_P(EveryEffect, AFinalRunThroughTheEngineInstallsItsResultAsOneHistoryState) {
  const EffectDescriptor& d = *GetParam();
  if (nothingToDoOnEnginePhoto(d)) GTEST_SKIP() << "nothing to do on the photo";
  testing_support::FakeWindow w;
  openInWindow(w, d, suiteEnginePhoto);
  const int states = w.document.history.count();
  engine::EffectEngine::instance().start(w.session, d, d.defaults());
  EXPECT_TRUE(w.run.busy());
  waitForTheRun();
  ASSERT_TRUE(w.document.result);
  EXPECT_NE(w.document.result, suiteEnginePhoto);
  EXPECT_EQ(w.document.result->width(), suiteEnginePhoto->width());
  EXPECT_EQ(w.document.result->height(), suiteEnginePhoto->height());
  EXPECT_EQ(w.document.history.count(), states + 1);
  EXPECT_GE(w.hides, 1);
  EXPECT_FALSE(w.run.busy());
  EXPECT_TRUE(w.messages.empty());
}

// Every built-in picture an effect run decodes on first use.
constexpr const char* kBuiltInPicturesOfEffects[] = {"TemplateMatchingBrushes", "PencilTexture", "VCLwatercolortexture",
                                                     "OldFilmTexture",          "PastelBrushes", "WatercolorBrushes",
                                                     "DefaultBrushes"};

// Memory running out at any of a run's first picture and table allocations, on any thread: either the
// run still does what was asked (a partial picture it could not show is no loss), giving exactly the
// picture a run without the fault gives, or the picture and its history stay as they were and the user
// is told. Never a blank or half-made picture as a new state, nor the picture handed in passed off as
// the result. On an opaque and a half-transparent picture, with the paper texture laid after the run,
// and with the built-in pictures decoded afresh (the first run of a session: nothing cut from them is kept).
TEST_P(EveryEffect, AnAllocationThatFailsKeepsThePictureOrFinishesTheSamePicture) {
  const EffectDescriptor& d = *GetParam();
  if (nothingToDoOnEnginePhoto(d)) GTEST_SKIP() << "nothing to do on the photo";
  rtl::setHighResolutionCounterForTesting(uint64_t(12345));
  struct ClockBack {
    ~ClockBack() { rtl::setHighResolutionCounterForTesting(std::nullopt); }
  } clockBack;
  auto pixelsOf = [](const gfx::Image& img) {
    std::vector<uint32_t> out;
    for (int y = 0; y < img.height(); ++y) out.insert(out.end(), img.row(y), img.row(y) + img.width());
    return out;
  };
  const gfx::ImageRef paper = effect_runs::smallPhoto(24, 24);
  ASSERT_TRUE(paper);
  const struct Case {
    const char* what;
    gfx::ImageRef picture;
    bool textured, coldCache;
  } cases[] = {{"an opaque picture", suiteEnginePhoto, false, false},
               {"a half-transparent picture", translucent(*suiteEnginePhoto), false, false},
               {"the paper texture laid", suiteEnginePhoto, true, false},
               {"a cold cache", suiteEnginePhoto, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto runOnce = [&](testing_support::FakeWindow& w) {
      openInWindow(w, d, c.picture);
      w.options.paperTexture = {c.textured, paper, 40, 1};
      if (c.coldCache)
        for (const char* name : kBuiltInPicturesOfEffects) engine::AssetRepository::instance().forget(name);
      rtl::globalRandom().setSeed(777);
      engine::EffectEngine::instance().start(w.session, d, d.defaults());
      waitForTheRun();
    };
    testing_support::FakeWindow reference;
    runOnce(reference);
    ASSERT_TRUE(reference.document.result);
    ASSERT_NE(reference.document.result, c.picture) << "the run without a fault made nothing";
    const std::vector<uint32_t> expected = pixelsOf(*reference.document.result);

    // Every allocation of the shorter effects, the first ones of the rest; under the thread checker, whose
    // runs are many times slower, the first few.
    constexpr int kAllocations = kUnderThreadChecker ? 3 : 24;
    for (int at = 1; at <= kAllocations; ++at) {
      SCOPED_TRACE(at);
      testing_support::FakeWindow w;
      bool failed = false;
      {
        const gfx::AllocationFault fault(at);
        runOnce(w);
        failed = fault.happened();
      }
      EXPECT_FALSE(w.run.busy());
      if (w.document.result != c.picture) {
        // Finished anyway: the same picture a run without the fault makes, said nothing.
        EXPECT_EQ(w.document.history.count(), 2);
        EXPECT_TRUE(pixelsOf(*w.document.result) == expected) << "a different picture was installed";
        EXPECT_TRUE(w.messages.empty());
      } else {
        EXPECT_EQ(w.document.history.count(), 1);
        ASSERT_EQ(w.messages.size(), 1u);
        EXPECT_EQ(w.messages.front(), engine::outOfMemoryMessage(w.runName(engine::effectClaim(d))));
      }
      if (!failed) break;  // the run needed fewer allocations
    }
  }
}

// The cancel is set before the main thread pumps, so the run's install, and any partial picture it
// queued, find it set. Whether it leaves before its routine or at the routine's first check is up to
// the threads, so only what both ways share is pinned.
TEST_P(EveryEffect, AFinalRunCancelledBeforeItStartsKeepsThePictureShown) {
  const EffectDescriptor& d = *GetParam();
  if (nothingToDoOnEnginePhoto(d)) GTEST_SKIP() << "nothing to do on the photo";
  testing_support::FakeWindow w;
  openInWindow(w, d, suiteEnginePhoto);
  engine::EffectEngine::instance().start(w.session, d, d.defaults());
  w.run.cancel.store(true);
  waitForTheRun();
  EXPECT_EQ(w.document.result, suiteEnginePhoto);
  EXPECT_GE(w.hides, 1);
  EXPECT_FALSE(w.run.busy());
  EXPECT_TRUE(w.messages.empty());
}

// The picture operations beside the effects (paper texture, picture frame, text, brush-stroke frame,
// quarter turn, scaling, the two blends, automatic enhancement) hold to the effects' rule when an
// allocation fails: the picture asked for, exactly as without the fault, or std::bad_alloc, so that their
// callers keep what they had and say why; never the picture handed in passed back as if the work were
// done, nor none. So do the script steps made of them: a step that fails ends the run with "Not enough
// memory" on its line, and never leaves a picture or a slot half changed for a later step to find.
TEST(EveryImageOperation, AnAllocationThatFailsThrowsOrMakesTheSamePicture) {
  effect_runs::startEffectTests();
  struct End {
    ~End() { effect_runs::endEffectTests(); }
  } end;
  const gfx::ImageRef photo = effect_runs::smallPhoto(96, 64), paper = effect_runs::smallPhoto(24, 24);
  ASSERT_TRUE(photo && paper);
  // A frame with a transparent middle, and a small stamp atlas (cells of 8 pixels): few allocations,
  // so that every one of them is tried.
  const gfx::ImageRef frame = effect_runs::withAlpha(
      *paper, [](int x, int y) { return x >= 6 && x < 18 && y >= 6 && y < 18 ? 0u : 255u; });
  const gfx::ImageRef fullAtlas = engine::programAssets()->image("TemplateMatchingBrushes");
  ASSERT_TRUE(fullAtlas);
  const gfx::ImageRef atlas = gfx::resize(*fullAtlas, 40, 64, gfx::Sampling::linear());
  // A script's result on the photo, its failure for memory taken back to the exception.
  testing_support::FakeWindow window;
  auto scripted = [&](const char* text) {
    const script::ParseResult parsed = script::parseScriptText(text, '.');
    EXPECT_TRUE(parsed.ok()) << text;
    script::ScriptEngine engine(window.session);
    std::string error;
    gfx::ImageRef result = engine.run(parsed.commands, photo, photo, {}, error);
    if (error.ends_with(": Not enough memory")) throw std::bad_alloc();
    EXPECT_EQ(error, "");
    return result;
  };
  const struct Operation {
    const char* what;
    std::function<gfx::ImageRef()> make;
  } operations[] = {
      {"paper texture",
       [&] {
         gfx::ImageRef img = photo;
         engine::applyPaperTextureAt(img, *paper, 50, 1, 3);
         return img;
       }},
      {"picture frame", [&] { return engine::applyNinePatchFrame(photo, frame, 10, 0xFF204060u); }},
      {"picture frame around both pictures",
       [&] {
         const engine::FramedPictures both = engine::frameResultAndSource(photo, photo, frame, 10, 0xFF204060u);
         return both.source ? both.result : nullptr;
       }},
      {"text with its shadow",
       [&] {
         return engine::drawTextOnImage(photo, 4, 4, false, false, "Ag", "DejaVu Sans", 40, {}, 0xFFFF2000u, true);
       }},
      {"brush-stroke frame",
       [&] {
         rtl::globalRandom().setSeed(5);
         return effects::applyBrushstrokesFrame(photo, atlas, 0xFFFFFFFFu, 12, 20);
       }},
      {"quarter turn", [&] { return engine::rotateImage90(photo, true); }},
      {"scaling", [&] { return engine::scaleImage(photo, 150, 50); }},
      {"blend of a stretched picture", [&] { return engine::blendImages(photo, paper, 0.5f, gfx::Blend::Multiply); }},
      {"overlay from the corner", [&] { return engine::overlayImage(photo, paper, 0.6f, gfx::Blend::Difference); }},
      {"automatic enhancement", [&] { return engine::autoEnhanceImage(photo); }},
      {"script ENHANCE", [&] { return scripted("ENHANCE"); }},
      {"script BLEND", [&] { return scripted("BLEND src 50 multiply"); }},
      {"script BLEND of a larger picture", [&] { return scripted("SAVE a\nRESIZE 30 20\nBLEND a 60 difference"); }},
      {"script RESIZE then RESET", [&] { return scripted("RESIZE 150% 150%\nRESET"); }},
  };
  auto pixelsOf = [](const gfx::Image& img) {
    std::vector<uint32_t> out;
    for (int y = 0; y < img.height(); ++y) out.insert(out.end(), img.row(y), img.row(y) + img.width());
    return out;
  };
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.what);
    const gfx::ImageRef reference = op.make();
    ASSERT_TRUE(reference);
    ASSERT_NE(reference, photo);
    const std::vector<uint32_t> expected = pixelsOf(*reference);
    for (int at = 1; at <= 200; ++at) {
      SCOPED_TRACE(at);
      bool failed = false;
      gfx::ImageRef made;
      bool threw = false;
      {
        const gfx::AllocationFault fault(at);
        try {
          made = op.make();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        failed = fault.happened();
      }
      if (!threw) {
        ASSERT_TRUE(made);
        EXPECT_EQ(made->width(), reference->width());
        EXPECT_TRUE(pixelsOf(*made) == expected) << "another picture than asked for";
      }
      if (!failed) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Registered, EveryEffect, testing::ValuesIn(routinesOfTheTable()),
                         [](const testing::TestParamInfo<const EffectDescriptor*>& effect) {
                           return "Effect" + std::to_string(effect.param->number);
                         });

}  // namespace
