// The backdrop behind a tool panel: frosted with clamped edges, shaded, corners cut at the display scale.
#include <gtest/gtest.h>

#include "app/panels/common/panel_backdrop.h"
#include "tests/engine/fake_window.h"

namespace {

using testing_support::solidImage;

// There is no bounds check, so callers must pass coordinates inside the picture.
uint32_t at(const gfx::ImageRef& img, int x, int y) { return img->row(y)[x]; }

TEST(PanelBackdrop, ShadesTheWholeWindowAndKeepsItsEdgesOpaque) {
  const gfx::ImageRef backdrop = app::makePanelBackdrop(solidImage(200, 100, 0xFFFFFFFF), 1);
  // Fatal on null, because the reads below dereference the pointer.
  ASSERT_NE(backdrop, nullptr);
  ASSERT_EQ(backdrop->width(), 200);
  ASSERT_EQ(backdrop->height(), 100);
  // White under black at alpha 100: 255 * 155 / 255. Edges blur against themselves, not against nothing.
  for (const auto& [x, y] : {std::pair{100, 50}, {0, 50}, {199, 50}, {100, 0}, {100, 99}})
    EXPECT_EQ(at(backdrop, x, y), 0xFF9B9B9Bu) << x << "," << y;
}

TEST(PanelBackdrop, CornersAreCutWithTheRadiusOfTheDisplayScale) {
  // The top-edge points follow the scale: x = 15 at scale 1, x = 22 at 1.5, since 15 * 1.5 = 22.5.
  // Expected alpha is either 255 or 0, so a partly covered corner pixel fails both ways.
  const struct {
    float scale;
    int x, y;
    bool seen;
  } cases[] = {
      {1, 0, 0, false},    {1, 2, 2, false},     {1, 6, 6, true},     {1, 15, 0, true},
      {1.5f, 4, 4, false}, {1.5f, 10, 10, true}, {1.5f, 22, 0, true}, {1, 199, 99, false},
  };
  for (const auto& c : cases) {
    const gfx::ImageRef backdrop = app::makePanelBackdrop(solidImage(200, 100, 0xFFFFFFFF), c.scale);
    ASSERT_NE(backdrop, nullptr);
    const uint32_t alpha = at(backdrop, c.x, c.y) >> 24;
    if (c.seen) EXPECT_EQ(alpha, 255u) << c.scale << " at " << c.x << "," << c.y;
    else EXPECT_EQ(alpha, 0u) << c.scale << " at " << c.x << "," << c.y;
  }
}

TEST(PanelBackdrop, BlursAcrossAnEdgeAndLeavesFarPixelsAlone) {
  auto s = gfx::Surface::make(200, 100);
  // All rows are alike, with the step between x = 99 and 100, so row 50 shows the horizontal blur
  // alone.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) s->row(y)[x] = x < 100 ? 0xFF000000u : 0xFFFFFFFFu;
  const gfx::ImageRef backdrop = app::makePanelBackdrop(s->snapshot(), 1);
  ASSERT_NE(backdrop, nullptr);
  // The picture is grey, so the lowest channel stands for all three.
  const auto grey = [&](int x) { return int(at(backdrop, x, 50) & 0xFF); };
  // 60 pixels from the step is six sigmas, too far to lift black by one level.
  EXPECT_EQ(grey(40), 0);
  EXPECT_EQ(grey(160), 155);
  // 155 / 2 is 77 in integers, so 67 to 87 pass.
  EXPECT_NEAR(grey(100), 155 / 2, 10);  // the middle of a sigma-10 ramp
  // Without blur this would be 0.
  EXPECT_GT(grey(95), 0);
  EXPECT_LT(grey(105), 155);
}

TEST(PanelBackdrop, NoSnapshotNoBackdrop) { EXPECT_EQ(app::makePanelBackdrop(nullptr, 1), nullptr); }

}  // namespace
