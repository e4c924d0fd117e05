// The film grain and vignette the vintage and retro effects share.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/photo/film_grain.h"
#include "rtl/numbers.h"

namespace {

TEST(FilmGrain, HashGivesTheKnownValues) {
  EXPECT_EQ(effects::film::grainHash(0, 0), -256);
  EXPECT_EQ(effects::film::grainHash(1, 0), 208);
  EXPECT_EQ(effects::film::grainHash(0, 1), -88);
  EXPECT_EQ(effects::film::grainHash(7, 3), -40);
  EXPECT_EQ(effects::film::grainHash(100, 200), 10);
  EXPECT_EQ(effects::film::grainHash(4031, 3023), 154);
}

TEST(FilmGrain, RoundingMatchesTheProgramsRound) {
  for (int i = -2000; i <= 80000; ++i) {
    const double v = i * 0.25 + (i % 7 == 0 ? 1e-9 : 0.0);
    ASSERT_EQ(effects::film::roundEven(v), rtl::roundHalfEven(v)) << v;
  }
}

TEST(FilmGrain, VignetteCentreUntouchedCornersAtFullDepth) {
  const effects::film::Vignette v(100, 60, 50);
  EXPECT_TRUE(v.on);
  EXPECT_LT(v.factor(50, v.rowTerm(30)), 0.0f);
  EXPECT_NEAR(v.factor(0, v.rowTerm(0)), 1.0f - 0.425f, 1e-4);
  EXPECT_FALSE(effects::film::Vignette(100, 60, 0).on);
  // Distances are taken from pixel corners: a single pixel lies at the reach and gets the full depth.
  const effects::film::Vignette one(1, 1, 100);
  EXPECT_NEAR(one.factor(0, one.rowTerm(0)), 0.15f, 1e-4);
}

}  // namespace
