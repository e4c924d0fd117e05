// Runs of whole registered effects for the tests that cover every effect: the set-up they share, a
// small real photo, translucent copies of it, and one run through the engine's synchronous entry.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/painting/oil_pastel.h"
#include "effects/photo/embedded_luts.h"
#include "engine/effect_engine.h"
#include "gfx/codec.h"
#include "gfx/resample.h"
#include "gfx/surface.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/resource_bundle.h"
#include "slider_run.h"

namespace effect_runs {

// The effects with their assets; the engine's calls to the main thread run inline here, and effects that
// seed themselves from the clock repeat.
inline void startEffectTests() {
  rtl::setMainThread();
  rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  rtl::setHighResolutionCounterForTesting(0x5eed5eed5eedull);
  effects::setOilPastelClockForTesting(417);
}

inline void endEffectTests() {
  rtl::setHighResolutionCounterForTesting(std::nullopt);
  effects::setOilPastelClockForTesting(-1);
  rtl::setWorkerCount(0);
}

// The cat photo scaled to w x h; null when it cannot be read.
inline gfx::ImageRef smallPhoto(int w, int h) {
  const auto decoded = gfx::codec::decodeFile(std::filesystem::path(PV_TESTDATA_DIR) /
                                              "photos/skimage-chelsea-451x300.png");
  return decoded.image ? gfx::resize(*decoded.image, w, h, gfx::Sampling::mitchell()) : nullptr;
}

// The opaque `photo` with the alpha `alphaAt(x, y)` gives each pixel, premultiplied.
template <class AlphaAt>
gfx::ImageRef withAlpha(const gfx::Image& photo, AlphaAt alphaAt) {
  auto s = gfx::Surface::makeFrom(photo);
  for (int y = 0; y < s->height(); ++y)
    for (int x = 0; x < s->width(); ++x) {
      const uint32_t p = s->row(y)[x], a = alphaAt(x, y);
      auto ch = [&](int shift) { return (((p >> shift) & 0xFF) * a + 127) / 255 << shift; };
      s->row(y)[x] = a << 24 | ch(16) | ch(8) | ch(0);
    }
  return s->snapshot();
}
inline gfx::ImageRef withAlpha(const gfx::Image& photo, uint32_t a) {
  return withAlpha(photo, [a](int, int) { return a; });
}

// Effect `number` at `sliders` on `src` through the engine's synchronous entry, as scripts and the runner
// make it, over a window holding `src`, from the shared sequence at `seed` on `workers` workers.
inline std::unique_ptr<gfx::Surface> runEffect(int number, const std::array<int, 5>& sliders, const gfx::ImageRef& src,
                                               uint32_t seed, int workers) {
  testing_support::FakeWindow window;
  const engine::EffectDescriptor* d = effects::findEffect(number);
  if (d && d->options.colorTable) effects::initEmbeddedLuts(window.options.lut);
  window.document.source = window.document.result = src;
  rtl::setWorkerCount(workers);
  rtl::globalRandom().setSeed(seed);
  auto dest = gfx::Surface::make(src->width(), src->height());
  engine::EffectEngine::instance().runNow(&window.session, src, *dest, effects::effectNumbered(number), sliders, false);
  rtl::pumpMainThreadCalls();
  return dest;
}

// The slider values effect `number` starts at.
inline std::array<int, 5> defaultsOf(int number) { return effects::findEffect(number)->defaults(); }

// The arguments of one routine call on `src` into `dest`, reporting to `ctx` as the engine's runs do.
inline engine::EffectRun routineRun(const gfx::ImageRef& src, gfx::Surface& dest, const std::array<int, 5>& p,
                                    bool preview, const engine::EffectContext& ctx) {
  engine::EffectRun a;
  a.source = src;
  a.dest = &dest;
  a.sliders = p;
  a.preview = preview;
  a.ctx = &ctx;
  a.report = engine::RunReporter(ctx);
  return a;
}

// `routine` called directly on `src` into `dest`, with a context of its own unless `ctx` is given.
inline void runRoutine(engine::EffectRoutine routine, const gfx::ImageRef& src, gfx::Surface& dest,
                       const std::array<int, 5>& p, bool preview = false, const engine::EffectContext* ctx = nullptr) {
  const engine::EffectContext own;
  routine(routineRun(src, dest, p, preview, ctx ? *ctx : own));
}

// The same into a new destination of the source's size.
inline std::unique_ptr<gfx::Surface> runRoutine(engine::EffectRoutine routine, const gfx::ImageRef& src,
                                                const std::array<int, 5>& p, bool preview = false,
                                                const engine::EffectContext* ctx = nullptr) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  runRoutine(routine, src, *dest, p, preview, ctx);
  return dest;
}

}  // namespace effect_runs
