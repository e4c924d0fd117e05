// What every registered effect must hold, whatever it paints: premultiplied output on opaque and
// translucent pictures, tiny and one-pixel-wide pictures handled, and a run that is cancelled before it
// starts, or a preview that is already stale, leaves the destination as it was handed in. A new effect is
// checked here the moment it has a descriptor.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <vector>

#include "effect_runs.h"

namespace {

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
    photo_ = effect_runs::smallPhoto(90, 60);
    ASSERT_TRUE(photo_);
  }
  static void TearDownTestSuite() { effect_runs::endEffectTests(); }

  static std::unique_ptr<gfx::Surface> run(const EffectDescriptor& d, const gfx::ImageRef& src) {
    return effect_runs::runEffect(d.number, d.defaults(), src, 99, 0);
  }

  // The routine itself with a context that is over before it starts; true when `dest` kept its pixels.
  static bool leavesDestAlone(const EffectDescriptor& d, const engine::EffectContext& ctx, bool preview) {
    testing_support::FakeWindow window;
    window.document.source = window.document.result = photo_;
    constexpr uint32_t kHandedIn = 0x80402010u;
    auto dest = gfx::Surface::make(photo_->width(), photo_->height());
    for (int y = 0; y < dest->height(); ++y) std::fill(dest->row(y), dest->row(y) + dest->width(), kHandedIn);
    engine::EffectRun a;
    a.source = photo_;
    a.dest = dest.get();
    const auto p = d.defaults();
    a.p1 = p[0], a.p2 = p[1], a.p3 = p[2], a.p4 = p[3], a.p5 = p[4];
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

  static inline gfx::ImageRef photo_;
};

TEST_P(EveryEffect, OutputIsPremultipliedOnOpaqueAndTranslucentPictures) {
  const EffectDescriptor& d = *GetParam();
  EXPECT_TRUE(premultiplied(*run(d, photo_)));
  EXPECT_TRUE(premultiplied(*run(d, translucent(*photo_))));
}

TEST_P(EveryEffect, TinyAndOnePixelWidePicturesAreHandled) {
  const EffectDescriptor& d = *GetParam();
  for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {1, 37}, {37, 1}, {3, 5}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto src = gfx::resize(*photo_, w, h, gfx::Sampling::linear());
    ASSERT_TRUE(src);
    EXPECT_TRUE(premultiplied(*run(d, src)));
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

INSTANTIATE_TEST_SUITE_P(Registered, EveryEffect, testing::ValuesIn(routinesOfTheTable()),
                         [](const testing::TestParamInfo<const EffectDescriptor*>& info) {
                           return "Effect" + std::to_string(info.param->number);
                         });

}  // namespace
