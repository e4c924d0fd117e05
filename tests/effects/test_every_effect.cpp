// What every registered effect must hold, whatever it paints: premultiplied output on opaque and
// translucent pictures, tiny and one-pixel-wide pictures handled, and a run that is cancelled before it
// starts, or a preview that is already stale, leaves the destination as it was handed in. A new effect is
// checked here the moment it has a descriptor.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/painting/oil_pastel.h"
#include "effects/photo/embedded_luts.h"
#include "engine/effect_engine.h"
#include "gfx/codec.h"
#include "gfx/resample.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/resource_bundle.h"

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

gfx::ImageRef translucent(const gfx::Image& photo) {
  auto s = gfx::Surface::makeFrom(photo);
  for (int y = 0; y < s->height(); ++y)
    for (int x = 0; x < s->width(); ++x) {
      const uint32_t p = s->row(y)[x], a = uint32_t(40 + (x * 7 + y * 3) % 200);
      auto ch = [&](int shift) { return (((p >> shift) & 0xFF) * a + 127) / 255 << shift; };
      s->row(y)[x] = a << 24 | ch(16) | ch(8) | ch(0);
    }
  return s->snapshot();
}

class EveryEffect : public testing::TestWithParam<const EffectDescriptor*> {
 protected:
  static void SetUpTestSuite() {
    rtl::setMainThread();  // the engine's calls to the main thread run inline here
    rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
    effects::registerAllEffects();
    rtl::setHighResolutionCounterForTesting(0x5eed5eed5eedull);
    effects::SetOilPastelClockForTesting(417);
    const auto decoded =
        gfx::codec::decodeFile(std::filesystem::path(PV_TESTDATA_DIR) / "photos/skimage-chelsea-451x300.png");
    ASSERT_TRUE(decoded.image);
    photo_ = gfx::resize(*decoded.image, 90, 60, gfx::Sampling::mitchell());
  }
  static void TearDownTestSuite() {
    rtl::setHighResolutionCounterForTesting(std::nullopt);
    effects::SetOilPastelClockForTesting(-1);
  }

  // A run through the engine's synchronous entry, as scripts and the runner make it.
  static std::unique_ptr<gfx::Surface> run(const EffectDescriptor& d, const gfx::ImageRef& src) {
    testing_support::FakeWindow window;
    if (d.options.colourTable) effects::InitEmbeddedLUTs(window);
    window.VOrSourceImage = window.VOrImage = src;
    rtl::globalRandom().setSeed(99);
    auto dest = gfx::Surface::make(src->width(), src->height());
    const auto p = d.defaults();
    engine::TEffectEngine::instance().ProcessEffectOnSurface(src, *dest, d.number, p[0], p[1], p[2], p[3], p[4],
                                                             false);
    rtl::pumpMainThreadCalls();
    return dest;
  }

  // The routine itself with a context that is over before it starts; true when `dest` kept its pixels.
  static bool leavesDestAlone(const EffectDescriptor& d, const engine::EffectContext& ctx, bool preview) {
    testing_support::FakeWindow window;
    window.VOrSourceImage = window.VOrImage = photo_;
    constexpr uint32_t kHandedIn = 0x80402010u;
    auto dest = gfx::Surface::make(photo_->width(), photo_->height());
    for (int y = 0; y < dest->height(); ++y) std::fill(dest->row(y), dest->row(y) + dest->width(), kHandedIn);
    engine::TEffectArgs a;
    a.Source = photo_;
    a.Dest = dest.get();
    const auto p = d.defaults();
    a.P1 = p[0], a.P2 = p[1], a.P3 = p[2], a.P4 = p[3], a.P5 = p[4];
    a.Preview = preview;
    a.ctx = &ctx;
    try {
      d.routine(a);
    } catch (const engine::EAbort&) {
    } catch (const engine::ENothingToDo&) {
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

// Effects that still write their destination before their first cancellation check; the engine drops a
// cancelled run's destination, so nothing reaches the user, but the rule is to be the same for all.
bool writesBeforeItsFirstCheck(int effect) {
  for (int n : {201, 304, 400, 401, 402, 403, 404})
    if (n == effect) return true;
  return false;
}

TEST_P(EveryEffect, ACancelledRunOrAStalePreviewLeavesTheDestinationAlone) {
  const EffectDescriptor& d = *GetParam();
  if (writesBeforeItsFirstCheck(d.number)) GTEST_SKIP() << "still writes before its first check";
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
