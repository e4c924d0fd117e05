// Black & white ink: a pure black and white drawing by adaptive threshold, edge lines and despeckling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <vector>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/black_and_white_ink.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "ink_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace engine;
using effect_runs::runRoutine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace ink_fixtures;

namespace {
// Black & white ink: a direct, unoptimised rendering of the same rules to compare against.

std::vector<uint32_t> inkReference(const gfx::Image& src, std::array<int, 5> p, bool preview) {
  const int width = src.width(), height = src.height();
  auto cl = [](int v, int hi) { return std::clamp(v, 0, hi); };
  std::vector<int64_t> luma(size_t(width) * height), b(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t q = src.row(y)[x], a = q >> 24;
      // Undoes the premultiplication with rounding: 64 at alpha 128 gives (16320 + 64) / 128 =
      // 128. The alpha test below comes first, so this doesn't divide by zero.
      auto straight = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
      luma[size_t(y) * width + x] = a < 10 ? 255
                                           : (299 * straight((q >> 16) & 255) + 587 * straight((q >> 8) & 255) +
                                              114 * straight(q & 255)) /
                                                 1000;
    }
  auto lumaAt = [&](int x, int y) { return luma[size_t(cl(y, height - 1)) * width + cl(x, width - 1)]; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int64_t s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += lumaAt(x + dx, y + dy);
      // Coordinates are clamped to the border, so nine samples are summed even in a corner and the
      // divisor stays fixed.
      b[size_t(y) * width + x] = s / 9;
    }
  auto blurredAt = [&](int x, int y) { return b[size_t(cl(y, height - 1)) * width + cl(x, width - 1)]; };
  // At most 50 rows feed the global mean: a height of 120 gives step 2 and reads rows 0 to 98.
  const int step = std::max(height / 50, 1);
  int64_t sum = 0, count = 0;
  for (int r = 0; r <= std::min(height - 1, 49); ++r)
    for (int x = 0; x < width; ++x) sum += blurredAt(x, std::min(height - 1, r * step)), ++count;
  // A first slider of 0 gives a base of 192 and 100 gives -63, which lowers the threshold and
  // leaves more white. The second moves the edge limit from -75 to 1200.
  const int64_t base = 192 - rtl::roundHalfEven(p[0] * 2.55), limit = 5 * rtl::roundHalfEven(p[1] * 2.55) - 75;
  // Widened before the subtraction, so the smallest int doesn't overflow. A fourth slider of 60
  // adds 20 to the mean.
  const int64_t simplify = rtl::roundHalfEven(p[2] * 2.55), bias = sum / count + 2 * (int64_t(p[3]) - 50);
  std::vector<int> work(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int64_t around9 = 0, around5 = 0;
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) around9 += blurredAt(x + dx, y + dy);
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) around5 += blurredAt(x + dx, y + dy);
      // The 80 neighbours divided by 20 weigh as four local means beside one global mean. Flat
      // white with base 192 and a neutral fourth slider gives (1020 + 255 + 192) / 6 = 244, so it
      // stays white.
      const int64_t threshold = ((around9 - blurredAt(x, y)) / 20 + bias + base) / 6;
      int v = blurredAt(x, y) > threshold ? 255 : 0;
      // The weights leave 31 - 25 - 4 = 2, so a flat area scores six times its value, 1530 for
      // white. A pixel darker than its surroundings scores far less and turns black, even if the
      // threshold made it white.
      if (3 * (31 * blurredAt(x, y) - around5 - 4 * blurredAt(x, y + 2)) < limit) v = 0;
      work[size_t(y) * width + x] = v;
    }
  if (p[2] > 0) {
    // Votes read the snapshot while flips go to `work`, so the scan order has no effect within a
    // pass.
    std::vector<int> snap = work;
    const int passes = preview ? 3 : 15;
    for (int pass = 1; pass <= passes; ++pass) {
      int changes = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          int64_t vote = 0;
          for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
              vote += (7 - std::abs(dy) - std::abs(dx)) *
                      snap[size_t(cl(y + dy, height - 1)) * width + cl(x + dx, width - 1)];
          const int s = snap[size_t(y) * width + x];
          int& w = work[size_t(y) * width + x];
          if (s > 128 && vote <= simplify * 160) w = 0, ++changes;
          else if (s <= 128 && vote >= (255 - simplify) * 160) w = 255, ++changes;
        }
      // Ten flips or fewer end the passes; those flips are already in `work`.
      if (changes <= 10) break;
      snap = work;
    }
    if (!preview)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          int black = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              black += work[size_t(cl(y + dy, height - 1)) * width + cl(x + dx, width - 1)] < 128;
          // This vote works in place: pixels above and to the left already hold their new value
          // when read. Scanning in another order or from a copy would give different pixels.
          work[size_t(y) * width + x] = black > 4 ? 0 : 255;
        }
  }
  std::vector<uint32_t> out(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t a = src.row(y)[x] >> 24;
      // The multiplication copies alpha into all three colours, giving premultiplied white: alpha
      // 128 becomes 0x80808080.
      out[size_t(y) * width + x] = a >= 10 ? (a << 24 | (work[size_t(y) * width + x] > 128 ? a * 0x010101u : 0u)) : 0u;
    }
  return out;
}

std::vector<uint32_t> ink(const gfx::ImageRef& src, std::array<int, 5> p, bool preview) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  // Equal to the generation passed below, so the preview counts as current. The context keeps a
  // pointer to it, so it must outlive the run.
  std::atomic<uint64_t> current{1};
  const EffectContext ctx = preview ? previewContext(current, 1) : finalContext();
  runRoutine(effects::applyBlackAndWhiteInk, src, *dest, p, preview, &ctx);
  return pixelsOf(*dest);
}

TEST(BlackAndWhiteInk, MatchesTheRulesPixelForPixel) {
  for (const bool translucent : {false, true}) {
    // In the translucent round every fourth column has alpha 0 to 11, on both sides of the cutoff
    // at 10.
    const auto src = blotches(57, 43, 11, translucent);
    for (const std::array<int, 5> p : {std::array<int, 5>{50, 50, 0, 0, 0},
                                       {30, 70, 0, 60, 0},
                                       {50, 50, 40, 0, 0},
                                       {80, 20, 90, 50, 0},
                                       {50, 50, 100, 100, 0},
                                       {0, 100, 10, 0, 0}}) {
      EXPECT_EQ(ink(src, p, false), inkReference(*src, p, false))
          << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << (translucent ? " translucent" : "");
      EXPECT_EQ(ink(src, p, true), inkReference(*src, p, true))
          << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << (translucent ? " translucent" : "");
    }
  }
}

TEST(BlackAndWhiteInk, PreviewDespecklesLessThanTheFinalRun) {
  // Enough noise that despeckling needs more than three passes: the preview must stop after three
  // and skip the majority vote, so it differs from the final result here.
  const auto src = blotches(80, 60, 5);
  const std::array<int, 5> p{60, 40, 45, 50, 0};
  // Checks that the input really separates the two modes; otherwise the comparisons below couldn't
  // tell a preview from a final run.
  EXPECT_NE(inkReference(*src, p, true), inkReference(*src, p, false));
  EXPECT_EQ(ink(src, p, true), inkReference(*src, p, true));
  EXPECT_EQ(ink(src, p, false), inkReference(*src, p, false));
}

TEST(BlackAndWhiteInk, OnlyBlackOrWhiteWithTheSourceAlphaOrFullyTransparent) {
  const auto src = blotches(64, 40, 3, true);
  const auto out = ink(src, {50, 50, 30, 0, 0}, false);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t q = out[size_t(y) * 64 + x], a = src->row(y)[x] >> 24;
      if (a < 10) ASSERT_EQ(q, 0u) << x << "," << y;  // never white at alpha 0
      else ASSERT_TRUE(q == a << 24 || q == (a << 24 | a * 0x010101u)) << std::hex << q;
    }
}

TEST(BlackAndWhiteInk, SimplificationRemovesASpeck) {
  auto s = gfx::Surface::make(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) s->row(y)[x] = 0xFFFFFFFFu;
  s->row(20)[20] = 0xFF000000u;
  const auto src = s->snapshot();
  // The blur spreads the speck to nine pixels of 226. At its centre 31 * 226 - 6114 - 1020 is
  // negative, so the edge rule inks it although the threshold alone would leave it white.
  EXPECT_EQ(ink(src, {50, 50, 0, 0, 0}, false)[20 * 40 + 20], 0xFF000000u);
  // Simplification 60 becomes 153. The centre of the nine black pixels gets a vote of 124 * 255 =
  // 31620, above (255 - 153) * 160 = 16320, and turns white.
  const auto cleaned = ink(src, {50, 50, 60, 0, 0}, false);
  EXPECT_TRUE(std::all_of(cleaned.begin(), cleaned.end(), [](uint32_t q) { return q == 0xFFFFFFFFu; }));
}

TEST(BlackAndWhiteInk, ExtremeScriptValuesAndTinyPictures) {
  // The largest int times 2.55 exceeds 32 bits, so these sets only match if the routine's
  // arithmetic is as wide as the reference's.
  const std::array<int, 5> extremes[] = {{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX},
                                         {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN},
                                         {-1000, 5000, 101, -7, 0},
                                         {50, 50, 1, 0, 0}};
  for (const auto& size : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}, {13, 9}})
    for (const auto& p : extremes) {
      const auto src = blotches(size.first, size.second, 9);
      EXPECT_EQ(ink(src, p, false), inkReference(*src, p, false)) << size.first << "x" << size.second;
      EXPECT_EQ(ink(src, p, true), inkReference(*src, p, true)) << size.first << "x" << size.second;
    }
}

TEST(BlackAndWhiteInk, CancelledAndStaleRunsEnd) {
  const auto src = blotches(30, 30, 1);
  auto dest = gfx::Surface::make(30, 30);
  std::atomic<bool> cancel{true};
  EffectContext fin;
  fin.job.cancel = &cancel;
  EXPECT_THROW(runRoutine(effects::applyBlackAndWhiteInk, src, *dest, {50, 50, 20, 0, 0}, false, &fin), RunCancelled);
  // The job is generation 1 while 2 is current, so a newer preview has replaced it and the run
  // must stop without its cancel flag being set.
  std::atomic<uint64_t> current{2};
  const EffectContext stale = previewContext(current, 1);
  EXPECT_THROW(runRoutine(effects::applyBlackAndWhiteInk, src, *dest, {50, 50, 20, 0, 0}, true, &stale), RunCancelled);
  EXPECT_EQ(dest->row(10)[10], 0u);  // nothing drawn
}

}  // namespace
