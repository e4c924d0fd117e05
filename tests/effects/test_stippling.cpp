// Stippling: black and white dots by error diffusion, drawn over the prepared canvas.
#include <gtest/gtest.h>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/stippling.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

namespace {

// Runs the routine directly as a final run on `dest`.
void stipple(const gfx::ImageRef& src, gfx::Surface& dest, int darkening) {
  effect_runs::runRoutine(effects::applyStippling, src, dest, {darkening, 0, 0, 0, 0});
}

// Grey ramp from black in the first column to full brightness in the last, the same in each row
// and stored premultiplied. The width must be at least 2, since the ramp divides by w - 1.
gfx::ImageRef gradient(int w, int h, uint32_t alpha = 255) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // At w = 200 and alpha 255, x = 100 gives 100 * 255 / 199 = 128; a lower alpha then scales
      // that value down, so no colour byte exceeds alpha.
      const uint32_t g = uint32_t(x * 255 / (w - 1)) * alpha / 255;
      s->row(y)[x] = (alpha << 24) | g * 0x010101u;
    }
  return s->snapshot();
}

TEST(Stippling, OnlyBlackAndWhiteDotsThatFollowTheTones) {
  const auto src = gradient(200, 50);
  auto dest = gfx::Surface::make(200, 50);
  stipple(src, *dest, 50);
  int whiteLeft = 0, whiteRight = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t p = dest->row(y)[x];
      ASSERT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu) << std::hex << p;
      if (p == 0xFFFFFFFFu) (x < 100 ? whiteLeft : whiteRight)++;
    }
  // The factor of two makes a near-even split fail: the halves average roughly 64 and 191 in grey.
  EXPECT_LT(whiteLeft * 2, whiteRight);  // the bright side gets more white dots

  // A fresh surface, because dots are drawn over whatever the destination already holds.
  auto again = gfx::Surface::make(200, 50);
  stipple(src, *again, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(again->row(y)[x], dest->row(y)[x]);  // deterministic
}

// Even the ramp's black first column must come out white, so the result does not depend on tone.
TEST(Stippling, DarkeningZeroMakesEverythingWhite) {
  auto dest = gfx::Surface::make(30, 20);
  stipple(gradient(30, 20), *dest, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(dest->row(y)[x], 0xFFFFFFFFu);
}

TEST(Stippling, TranslucentDotsStayPremultipliedAndTheCanvasShowsThrough) {
  auto dest = gfx::Surface::make(40, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) dest->row(y)[x] = 0xFFFF0000u;  // the prepared canvas
  auto src = gfx::Surface::make(40, 10);
  // A colour byte equal to alpha is full white once unpremultiplied: 128 * 255 / 128 = 255.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) src->row(y)[x] = x < 20 ? 0u : 0x80808080u;  // clear | half-white
  const auto picture = src->snapshot();
  auto alone = gfx::Surface::make(40, 10);
  stipple(picture, *alone, 0);
  for (int x = 20; x < 40; ++x) EXPECT_EQ(alone->row(5)[x], 0x80808080u);  // white at alpha 128
  stipple(picture, *dest, 0);
  EXPECT_EQ(dest->row(5)[3], 0xFFFF0000u);  // transparent source: canvas untouched
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t p = alone->row(y)[x];
      // The source is grey, so the low byte stands in for the other two channels.
      ASSERT_LE(p & 0xFF, p >> 24);
    }
}

TEST(Stippling, RunsAsFinalRunAndPreviewThroughTheEngine) {
  rtl::setMainThread();
  FakeWindow w;
  w.document.source = gradient(600, 400);
  w.document.result = w.document.source;
  w.previewBoxWidth = 300;
  w.previewBoxHeight = 200;
  auto& engine = EffectEngine::instance();
  // The final run starts without waiting for the preview; the single wait below covers both.
  engine.startPreview(w.session, effects::effectNumbered(201), {50, 0, 0, 0, 0}, w.previewCrop());
  engine.start(w.session, effects::effectNumbered(201), {50, 0, 0, 0, 0});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  // Wait first, then run the calls queued for the main thread; the results are checked only after
  // both.
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.installedPreview);
  EXPECT_EQ(w.installedPreview->width(), 300);
  // Both began as the same image, so a difference shows that the run installed a new one.
  ASSERT_NE(w.document.result, w.document.source);
  EXPECT_EQ(w.document.result->width(), 600);
  const uint32_t p = w.document.result->row(200)[599];
  EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu);
  EXPECT_FALSE(w.run.busy());
}

}  // namespace
