// The pieces the stamp painters share: the gradient map, the halved copies of stamps, the tint of a
// stamp, the handling of a picture's transparency and the laying of marks behind the search.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "effects/painting/brush_stamps.h"
#include "effects/painting/gradient_map.h"
#include "effects/painting/laid_behind.h"
#include "effects/painting/mip_levels.h"
#include "effects/painting/picture_alpha.h"
#include "effects/painting/turned_stamp.h"
#include "gfx/pixel.h"
#include "painting_fixtures.h"

using namespace painting_fixtures;

namespace {

TEST(GradientMap, EveryPictureGetsAtLeastOneRowAndLookupsStayInside) {
  // A strip far wider than high used to get a map with no rows: nothing painted, or index -1.
  struct Case {
    int w, h, gw, gh;
  } cases[] = {{6000, 10, 256, 1}, {1, 1, 1, 1},          {2, 2, 2, 2},
               {1, 7, 1, 7},       {1000, 500, 256, 128}, {10, 3000, 10, 3000}};
  for (const Case& c : cases) {
    const auto map = effects::buildGradientMap(photo(c.w, c.h), effects::GradientChannel::Luma, 0);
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
  EXPECT_TRUE(effects::buildGradientMap(nullptr, effects::GradientChannel::Red, 0).cells.empty());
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
    const auto map = effects::buildGradientMap(c.pic, c.channel, c.offset);
    const bool vertEdge = c.pic == vertical;
    const auto& cell = vertEdge ? map.at(32, 20, 64, 64) : map.at(20, 32, 64, 64);
    if (c.edge) {
      EXPECT_GT(cell.magnitude, 15);
      EXPECT_NEAR(cell.angle, c.angle, 1e-5);
    } else {
      EXPECT_EQ(cell.magnitude, 0);
    }
    EXPECT_EQ(map.at(0, 0, 64, 64).magnitude, 0);  // border cell
  }
}

TEST(MipLevels, HalvingAveragesBlocksAndTheNearestLevelFollowsTheScale) {
  const auto img = picture(5, 4, [](int x, int) { return x % 2 ? 0xFF0000FFu : 0x80000000u; });
  const auto half = effects::halfSize(img);
  ASSERT_EQ(half->width(), 2);
  ASSERT_EQ(half->height(), 2);
  EXPECT_EQ(half->row(0)[0], 0xC0000080u);  // the 2 x 2 mean of both channels, rounded
  const auto levels = effects::mipLevels(picture(256, 256, [](int, int) { return 0xFFFFFFFFu; }));
  ASSERT_EQ(levels.size(), 9u);  // 256 .. 1
  for (auto [scale, side] : {std::pair{1.0f, 256}, {2.0f, 256}, {0.5f, 128}, {0.3f, 64}, {0.05f, 16}, {0.0001f, 1}})
    EXPECT_EQ(effects::nearestMip(levels, scale)->width(), side) << scale;
  EXPECT_EQ(effects::nearestMip({}, 0.5f), nullptr);
}

TEST(TurnedStamp, RowsFromAlphaPlanesMatchThePointSamplesToTheBit) {
  // Paint up to the stamp's edges, so the rows cross the border the planes add; odd sizes and every
  // level the painters use, rows through the middle, across a corner and beyond the stamp.
  const auto stamp = picture(250, 250, [](int x, int y) { return uint32_t((x * 7 + y * 13) % 256) << 24; });
  const auto mips = effects::mipLevels(stamp);
  const auto planes = effects::alphaPlanes(mips);
  ASSERT_EQ(planes.size(), mips.size());
  const effects::PaintedBox painted{0, 0, 249, 249};
  for (float size : {7.0f, 20.0f, 33.5f, 61.0f, 100.0f, 250.0f, 400.0f})
    for (float angle : {0.0f, 0.3f, float(M_PI / 2), 2.5f, -1.1f}) {
      const effects::TurnedStamp plain(mips, painted, angle, size), fast(mips, planes, painted, angle, size);
      const int reach = fast.reach();
      for (float dy : {0.5f, -float(reach) + 0.5f, float(reach) - 1.5f, float(reach) + 3.5f})
        for (int step : {1, 2, 3, 4}) {          // every pixel, and the sparse grids a painter scores on
          const int n = (2 * reach + 3) / step;  // not a multiple of four for some sizes
          std::vector<float> a(size_t(n) + 8), b(size_t(n) + 8);
          plain.alphaRow(-reach - 1, dy, n, a.data(), step);
          fast.alphaRow(-reach - 1, dy, n, b.data(), step);
          for (int i = 0; i < n; ++i) {
            const float point = fast.alphaAt(float(-reach - 1 + i * step) + 0.5f, dy);
            ASSERT_EQ(std::bit_cast<uint32_t>(b[size_t(i)]), std::bit_cast<uint32_t>(point))
                << size << " " << angle << " " << dy << " " << step << " " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(a[size_t(i)]), std::bit_cast<uint32_t>(point));
          }
        }
    }
}

// Straight (200, 100, 50) at alpha 128, as the photo stores it.
constexpr uint32_t kHalfOrange = 0x80643219u;

TEST(StampTint, AHalfTransparentColorTintsAtItsOwnStrength) {
  // The stamp takes the colour's hue and strength and its alpha; the stored bytes taken for a colour
  // came out a quarter as bright.
  struct Case {
    uint32_t color;
    float alpha, opacity;
    uint32_t tinted;
  } cases[] = {{kHalfOrange, 255, 1, kHalfOrange},
               {0xFFC86432u, 255, 0.5f, 0x80643219u},
               {kHalfOrange, 127.5f, 1, 0x40321A0Du},
               {0xFF102030u, 0, 1, 0u},
               {0u, 255, 1, 0u}};
  for (const Case& c : cases) {
    const uint32_t t = effects::tintedPixel(c.color, c.alpha, c.opacity);
    for (int shift : {0, 8, 16, 24})
      EXPECT_NEAR(int((t >> shift) & 0xFF), int((c.tinted >> shift) & 0xFF), 1) << std::hex << c.color << " " << shift;
  }
  // The scratch the oil pastel renders into: the filled middle of a square stamp.
  const auto square = picture(256, 256,
                              [](int x, int y) { return x > 40 && x < 216 && y > 40 && y < 216 ? 0xFF000000u : 0u; });
  effects::StampScratch scratch(300);
  ASSERT_TRUE(scratch.ok());
  scratch.render(square, 0, kHalfOrange, 1, 200, rtl::JobContext{}, false);
  const uint32_t mid = scratch.row(scratch.centre())[scratch.centre()];
  EXPECT_EQ(mid >> 24, 128u);
  EXPECT_EQ(gfx::unpremultiply(mid), gfx::unpremultiply(kHalfOrange));
}

TEST(PictureAlpha, PaintedFromItsOwnColorsAndGivenItsAlphaBack) {
  // Opaque, half-transparent, faint but counted, too faint (stays empty), clear.
  const uint32_t px[] = {0xFF336699u, kHalfOrange, 0x0A050302u, 0x09090909u, 0u};
  const uint32_t strong[] = {0xFF336699u, 0xFFC76432u, 0xFF804D33u, 0x09090909u, 0u};
  const auto pic = picture(5, 1, [&](int x, int) { return px[x]; });
  const auto full = effects::opaqueColors(pic);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(full->row(0)[x], strong[x]) << x;
  // What is painted from the full colours gets the picture's alpha back: the picture again where it
  // shows, and nothing stronger than its own faintness where it is empty.
  auto painting = gfx::Surface::makeFrom(*full);
  // A painting shown while in progress gets the same alpha; the painting itself goes on unchanged.
  const engine::RunReporter report;
  const auto shown = effects::paintingSoFar(report, *painting, pic.get());
  EXPECT_EQ(pixelsOf(*painting), pixelsOf(full));
  EXPECT_EQ(pixelsOf(effects::paintingSoFar(report, *painting, nullptr)), pixelsOf(full));
  effects::layPictureAlphaOn(*painting, *pic);
  EXPECT_EQ(pixelsOf(shown), pixelsOf(*painting));
  for (int x = 0; x < 3; ++x)
    for (int shift : {0, 8, 16, 24})
      EXPECT_NEAR(int((painting->row(0)[x] >> shift) & 0xFF), int((px[x] >> shift) & 0xFF), 1) << x;
  for (int x = 3; x < 5; ++x) EXPECT_LE(painting->row(0)[x] >> 24, px[x] >> 24);
  EXPECT_TRUE(validPremultiplied(pixelsOf(*painting)));
  // An opaque picture, or one whose only transparency is empty pixels, is used as it is.
  const auto opaque = photo(8, 6);
  EXPECT_EQ(effects::opaqueColors(opaque), opaque);
  const auto holes = picture(4, 4, [](int x, int) { return x == 0 ? 0x05050505u : 0xFF808080u; });
  EXPECT_EQ(effects::opaqueColors(holes), holes);
}

struct Mark {
  int id, x0, y0, x1, y1;
};

// A slow laying, so that the search runs ahead of it: a box waits for exactly the marks before it that
// reach into it (and so for every mark before those), and the marks are laid in their order.
TEST(LaidBehind, ABoxWaitsForTheEarlierMarksReachingIntoItAndMarksAreLaidInOrder) {
  std::mutex mutex;
  std::vector<int> laid;
  const auto laidSoFar = [&] {
    std::lock_guard lock(mutex);
    return laid;
  };
  effects::LaidBehind<Mark> marks([&](const std::vector<Mark>& batch) {
    for (const Mark& m : batch) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard lock(mutex);
      laid.push_back(m.id);
    }
  });
  marks.add({0, 0, 0, 9, 9});
  marks.add({1, 100, 0, 109, 9});
  marks.add({2, 200, 0, 209, 9});
  marks.add({3, 300, 0, 309, 9});
  marks.awaitBox(205, 5, 205, 5);  // inside mark 2 alone
  const std::vector<int> first = laidSoFar();
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[2], 2);
  marks.add({4, 0, 20, 9, 29});
  marks.awaitBox(50, 50, 60, 60);  // nobody's: no wait needed, none forbidden
  marks.layAll();
  EXPECT_EQ(laidSoFar(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(LaidBehind, WhatTheLayingThrewComesOutAtTheNextWait) {
  effects::LaidBehind<Mark> marks([](const std::vector<Mark>&) { throw std::runtime_error("no room"); });
  marks.add({0, 0, 0, 9, 9});
  EXPECT_THROW(marks.layAll(), std::runtime_error);
  EXPECT_NO_THROW(marks.layAll());
}

}  // namespace
