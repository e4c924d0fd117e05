// The pieces the stamp painters share: the gradient map and the halved copies of stamps.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/painting/gradient_map.h"
#include "effects/painting/mip_levels.h"
#include "painting_fixtures.h"

using namespace painting_fixtures;

namespace {

TEST(GradientMap, EveryPictureGetsAtLeastOneRowAndLookupsStayInside) {
  // A strip far wider than high used to get a map with no rows: nothing painted, or index -1.
  struct Case {
    int w, h, gw, gh;
  } cases[] = {{6000, 10, 256, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}, {1, 7, 1, 7}, {1000, 500, 256, 128}, {10, 3000, 10, 3000}};
  for (const Case& c : cases) {
    const auto map = effects::BuildGradientMap(photo(c.w, c.h), effects::GradientChannel::Luma, 0);
    ASSERT_EQ(map.w, c.gw) << c.w << "x" << c.h;
    ASSERT_EQ(map.h, c.gh) << c.w << "x" << c.h;
    ASSERT_EQ(map.cells.size(), size_t(c.gw) * size_t(c.gh));
    const auto* first = map.cells.data();
    const auto* last = first + map.cells.size() - 1;
    for (auto [x, y] : {std::pair{0, 0}, {c.w - 1, c.h - 1}, {c.w, c.h}, {-1, -1}, {c.w - 1, 0}, {0, c.h + 50}}) {
      const auto* cell = &map.at(x, y, c.w, c.h);
      EXPECT_TRUE(cell >= first && cell <= last) << c.w << "x" << c.h << " at " << x << "," << y;
    }
  }
  EXPECT_TRUE(effects::BuildGradientMap(nullptr, effects::GradientChannel::Red, 0).cells.empty());
}

TEST(GradientMap, AnglesFollowTheChosenChannelAndTheBorderStaysFlat) {
  // Left half dark, right half bright: the gradient points along +x. A picture whose edge is only in
  // blue shows it in luma but not in red.
  const auto vertical = picture(64, 64, [](int x, int) { return x < 32 ? 0xFF000000u : 0xFFFFFFFFu; });
  const auto blueOnly = picture(64, 64, [](int, int y) { return y < 32 ? 0xFF000000u : 0xFF0000FFu; });
  struct Case {
    gfx::ImageRef pic;
    effects::GradientChannel channel;
    float offset;
    float angle;
    bool edge;
  } cases[] = {{vertical, effects::GradientChannel::Luma, 0, 0, true},
               {vertical, effects::GradientChannel::Red, float(M_PI / 2), float(M_PI / 2), true},
               {blueOnly, effects::GradientChannel::Luma, 0, float(M_PI / 2), true},
               {blueOnly, effects::GradientChannel::Red, 0, 0, false}};
  for (const Case& c : cases) {
    const auto map = effects::BuildGradientMap(c.pic, c.channel, c.offset);
    const bool vertEdge = c.pic == vertical;
    const auto& cell = vertEdge ? map.at(32, 20, 64, 64) : map.at(20, 32, 64, 64);
    if (c.edge) {
      EXPECT_GT(cell.Magnitude, 15);
      EXPECT_NEAR(cell.Angle, c.angle, 1e-5);
    } else {
      EXPECT_EQ(cell.Magnitude, 0);
    }
    EXPECT_EQ(map.at(0, 0, 64, 64).Magnitude, 0);  // border cell
  }
}

TEST(MipLevels, HalvingAveragesBlocksAndTheNearestLevelFollowsTheScale) {
  const auto img = picture(5, 4, [](int x, int) { return x % 2 ? 0xFF0000FFu : 0x80000000u; });
  const auto half = effects::HalfSize(img);
  ASSERT_EQ(half->width(), 2);
  ASSERT_EQ(half->height(), 2);
  EXPECT_EQ(half->row(0)[0], 0xC0000080u);  // the 2 x 2 mean of both channels, rounded
  const auto levels = effects::MipLevels(picture(256, 256, [](int, int) { return 0xFFFFFFFFu; }));
  ASSERT_EQ(levels.size(), 9u);  // 256 .. 1
  for (auto [scale, side] : {std::pair{1.0f, 256}, {2.0f, 256}, {0.5f, 128}, {0.3f, 64}, {0.05f, 16}, {0.0001f, 1}})
    EXPECT_EQ(effects::NearestMip(levels, scale)->width(), side) << scale;
  EXPECT_EQ(effects::NearestMip({}, 0.5f), nullptr);
}

}  // namespace
