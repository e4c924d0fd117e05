// Every effect on a half-transparent photo gives, un-premultiplied, the colours it gives on the same
// photo made opaque, and keeps the photo's alpha where it paints the picture in place. Premultiplied
// colour read as straight colour shows up here as a dark bias of about half the brightness.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "effect_runs.h"

namespace {

struct Row {
  int effect;           // run at its default sliders
  double maxMeanError;  // mean |difference| of the un-premultiplied colour, in levels
  bool keepsAlpha;      // paints the picture in place, so its alpha survives
};

void PrintTo(const Row& row, std::ostream* os) { *os << "effect " << row.effect; }

// Mean signed and absolute differences of the un-premultiplied colour where both pictures show
// something, and how far the mean alpha is from the reference's scaled to the photo's alpha (a mean,
// so that shapes or strokes placed a little differently do not count).
struct Comparison {
  double bias = 0, meanError = 0, alphaError = 0, shared = 0;
};

// `referenceAlpha` and `sourceAlpha` are the alphas of the two photos: where the effect keeps alpha, the
// translucent result's alpha is the reference result's scaled by their ratio.
Comparison compare(const gfx::Image& opaque, const gfx::Image& translucent, int referenceAlpha, int sourceAlpha) {
  Comparison c;
  double n = 0, sum = 0, abs = 0, alpha = 0;
  const double pixels = double(opaque.width()) * opaque.height();
  for (int y = 0; y < opaque.height(); ++y)
    for (int x = 0; x < opaque.width(); ++x) {
      const uint32_t o = opaque.row(y)[x], t = translucent.row(y)[x];
      const uint32_t ao = o >> 24, at = t >> 24;
      alpha += double(at) - double(ao) * sourceAlpha / referenceAlpha;
      if (ao < 16 || at < 16) continue;
      for (int shift : {0, 8, 16}) {
        const double co = ((o >> shift) & 0xFF) * 255.0 / ao, ct = ((t >> shift) & 0xFF) * 255.0 / at;
        sum += ct - co;
        abs += std::abs(ct - co);
      }
      n += 3;
    }
  if (n > 0) c.bias = sum / n, c.meanError = abs / n;
  c.alphaError = std::abs(alpha) / pixels;
  c.shared = n / 3 / pixels;
  return c;
}

class TransparentPictures : public testing::TestWithParam<Row> {
protected:
  static void SetUpTestSuite() {
    effect_runs::startEffectTests();
    suitePhoto = effect_runs::smallPhoto(240, 160);
    ASSERT_TRUE(suitePhoto);
  }
  static void TearDownTestSuite() { effect_runs::endEffectTests(); }

  static gfx::ImageRef run(const Row& row, const gfx::ImageRef& src) {
    return effect_runs::runEffect(row.effect, effects::findEffect(row.effect)->defaults(), src, 1234, 2)->snapshot();
  }

  static inline gfx::ImageRef suitePhoto;
};

// Effects that paint over the erase option's canvas start from white on an opaque photo but from a
// clear canvas on one with transparency; their reference is the photo all but opaque, so that both
// start clear and only the alpha differs.
bool startsFromTheEraseCanvas(int effect) {
  for (int n : {202, 300, 301, 302, 303, 304, 305, 307, 500, 502, 503})
    if (n == effect) return true;
  return false;
}

TEST_P(TransparentPictures, ColorsMatchTheOpaquePictureAndAlphaIsKept) {
  const Row row = GetParam();
  const int referenceAlpha = startsFromTheEraseCanvas(row.effect) ? 254 : 255;
  const auto reference = referenceAlpha < 255 ? effect_runs::withAlpha(*suitePhoto, uint32_t(referenceAlpha))
                                              : suitePhoto;
  const auto opaque = run(row, reference);
  const auto translucent = run(row, effect_runs::withAlpha(*suitePhoto, 128u));
  const Comparison c = compare(*opaque, *translucent, referenceAlpha, 128);
  std::printf("effect %d: bias %+.2f, mean error %.2f, alpha error %.2f, shared %.3f\n", row.effect, c.bias,
              c.meanError, c.alphaError, c.shared);
  EXPECT_GT(c.shared, 0.5) << "the translucent picture lost most of what the opaque one shows";
  EXPECT_LE(std::abs(c.bias), 3.0);
  EXPECT_LE(c.meanError, row.maxMeanError);
  if (row.keepsAlpha) {
    EXPECT_LE(c.alphaError, 3.0);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EveryEffect, TransparentPictures, testing::Values(
    Row{100, 28, true},
    Row{101, 26, true},
    Row{102, 21, true},
    Row{200, 8, true},
    Row{201, 110, true},
    Row{202, 40, true},
    Row{203, 4, true},
    Row{204, 2, true},
    Row{300, 10, true},
    Row{301, 9, true},
    Row{302, 20, true},
    Row{303, 13, true},
    Row{304, 16, true},
    Row{305, 15, true},
    Row{306, 3, true},
    Row{307, 10, true},
    Row{400, 2, true},
    Row{401, 4, true},
    Row{402, 4, true},
    Row{403, 4, true},
    Row{404, 4, true},
    Row{500, 18, true},
    Row{501, 3, true},
    Row{502, 18, true},
    Row{503, 22, true}),
    [](const testing::TestParamInfo<Row>& row) { return "Effect" + std::to_string(row.param.effect); });
// clang-format on

}  // namespace
