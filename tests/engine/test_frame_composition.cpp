// A picture framed by a nine-patch: the frame's opening, the composed size and its limits, the margin
// ring, where the picture lands and what the frame's corners keep.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame_composition.h"
#include "gfx/pixel_buffer.h"

using namespace engine;

namespace {

constexpr uint32_t kFrame = 0xFFC03020;
constexpr uint32_t kMargin = 0xFF2080F0;

gfx::ImageRef imageOf(int w, int h, const std::vector<uint32_t>& px) {
  return gfx::Image::copyOf(px.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

// A size x size frame of colour kFrame with a transparent hole; each corner pixel has a colour of its own,
// the top row above the hole runs from black to white, and the hole's rim may be given a lower (still
// frame) alpha.
gfx::ImageRef frameWithHole(int size, gfx::IRect hole, uint32_t rim = kFrame) {
  std::vector<uint32_t> px(size_t(size) * size_t(size), kFrame);
  for (int y = hole.y - 1; y <= hole.bottom(); ++y)
    for (int x = hole.x - 1; x <= hole.right(); ++x)
      if (x >= 0 && y >= 0 && x < size && y < size) px[size_t(y * size + x)] = rim;
  for (int y = hole.y; y < hole.bottom(); ++y)
    for (int x = hole.x; x < hole.right(); ++x) px[size_t(y * size + x)] = 0;
  // A black-to-white run along the top edge's stretched part shows how it is sampled.
  const int mid = hole.x + hole.w / 2;
  px[size_t(hole.x)] = 0xFF000000, px[size_t(mid)] = 0xFF808080, px[size_t(hole.right() - 1)] = 0xFFFFFFFF;
  const int e = size - 1;
  px[0] = 0xFF00FF00, px[size_t(e)] = 0xFF0000FF, px[size_t(e * size)] = 0xFFFFFF00,
  px[size_t(e * size + e)] = 0xFF00FFFF;
  return imageOf(size, size, px);
}

// A picture whose pixels are all different, so that a shifted or scaled copy shows.
gfx::ImageRef numbered(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(0x10203 * (i + 1));
  return imageOf(w, h, px);
}

}  // namespace

TEST(FrameComposition, OpeningIsFoundFromTheCentreByAlpha) {
  struct Case {
    std::string name;
    int w, h;
    std::vector<std::pair<int, int>> framePixels;  // (x, y) of opaque pixels; everything else transparent
    uint32_t frameAlpha;
    gfx::IRect want;
  };
  // Opaque border of a 9x9 picture around a 3x3 hole.
  std::vector<std::pair<int, int>> ring;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      if (x < 3 || x > 5 || y < 3 || y > 5) ring.emplace_back(x, y);
  const Case cases[] = {
      {"3x3 hole", 9, 9, ring, 255, {3, 3, 3, 3}},
      {"alpha 251 is frame", 9, 9, ring, 251, {3, 3, 3, 3}},
      {"alpha 250 is not", 9, 9, ring, 250, {0, 0, 9, 9}},
      {"fully transparent", 9, 9, {}, 255, {0, 0, 9, 9}},
      // Only the middle row and column count: a pixel off them changes nothing.
      {"off the axes", 9, 9, {{1, 1}, {7, 2}}, 255, {0, 0, 9, 9}},
      // Uneven borders on a 10x6 picture (centre (5, 3)).
      {"uneven", 10, 6, {{1, 3}, {8, 3}, {5, 0}, {5, 5}}, 255, {2, 1, 6, 4}},
      // An opaque centre stands for the opening, never an inverted rectangle.
      {"opaque centre", 9, 7, {{4, 3}}, 255, {4, 3, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px(size_t(c.w) * size_t(c.h), 0);
    for (auto [x, y] : c.framePixels) px[size_t(y * c.w + x)] = c.frameAlpha << 24;
    EXPECT_EQ(frameOpening(*imageOf(c.w, c.h, px)), c.want) << c.name;
  }
}

TEST(FrameComposition, SizeGrowsByBordersAndTwiceTheClampedMargin) {
  const auto frame = frameWithHole(9, {3, 3, 3, 3});
  struct Case {
    int w, h, margin;
    bool ok;
    int ow, oh;
  };
  const Case cases[] = {
      {5, 4, 2, true, 15, 14},
      {5, 4, 0, true, 11, 10},
      {5, 4, -7, true, 11, 10},  // negative margin counts as none
      {5, 4, INT_MAX, true, 5 + 2 * kMaxFrameMargin + 6, 4 + 2 * kMaxFrameMargin + 6},  // at most the cap
      {gfx::kMaxSide - 6, 4, 0, true, gfx::kMaxSide, 10},                               // exactly the widest surface
      {gfx::kMaxSide - 5, 4, 0, false, 0, 0},                                           // one pixel too wide
      {gfx::kMaxSide - 5000, 4, INT_MAX, false, 0, 0},                                  // the margin tips it over
      {INT_MAX, 4, 2, false, 0, 0},                                                     // no wrap-around of the sum
      {30000, 30000, 0, false, 0, 0},                                                   // sides allowed, bytes not
      {0, 4, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    int ow = -1, oh = -1;
    EXPECT_EQ(frameCompositionSize(c.w, c.h, *frame, c.margin, &ow, &oh), c.ok)
        << c.w << "x" << c.h << " m" << c.margin;
    EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h << " m" << c.margin;
    EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h << " m" << c.margin;
  }
}

TEST(FrameComposition, MarginPictureAndFrameLandWhereTheyBelong) {
  // Frame rim alpha 252: still frame, yet the margin must show through it (the fill reaches under it).
  const auto frame = frameWithHole(9, {3, 3, 3, 3}, 0xFC000000);
  const auto picture = numbered(5, 4);
  const auto out = applyNinePatchFrame(picture, frame, 2, kMargin);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width(), 15);
  ASSERT_EQ(out->height(), 14);

  // The picture, unscaled, at (3 + 2, 3 + 2).
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out->row(5 + y)[5 + x], picture->row(y)[x]) << x << "," << y;
  // The margin all round it (away from the first pixel inside the frame, where the frame's edge blends in).
  for (const auto& [x, y] : {std::pair{4, 4}, {10, 4}, {4, 9}, {10, 9}, {7, 4}, {4, 7}, {10, 7}, {7, 9}})
    EXPECT_EQ(out->row(y)[x], kMargin) << x << "," << y;
  // Under the frame's translucent rim the margin shows: opaque, not frame over transparency.
  for (const auto& [x, y] : {std::pair{2, 7}, {12, 7}, {7, 2}, {7, 11}}) {
    EXPECT_EQ(out->row(y)[x] >> 24, 0xFFu) << x << "," << y;
    EXPECT_NE(out->row(y)[x], 0xFC000000u) << x << "," << y;
  }
  // Outside the rim, no margin: just the frame.
  for (const auto& [x, y] : {std::pair{1, 7}, {13, 7}, {7, 1}, {7, 12}})
    EXPECT_EQ(out->row(y)[x], kFrame) << x << "," << y;
  // The top edge stretches 3 -> 9 pixels with linear filtering: a smooth ramp, and from black to white
  // exactly, since the edge samples none of the corners' pixels.
  EXPECT_EQ(out->row(0)[3], 0xFF000000u);
  EXPECT_EQ(out->row(0)[11], 0xFFFFFFFFu);
  for (int x = 4; x <= 11; ++x) EXPECT_GE(out->row(0)[x] & 0xFF, out->row(0)[x - 1] & 0xFF) << x;
  int levels = 1;
  for (int x = 4; x <= 11; ++x) levels += out->row(0)[x] != out->row(0)[x - 1];
  EXPECT_GE(levels, 6);
  // Corners keep their size and pixels; edges stretch only along their length.
  const int r = out->width() - 1, b = out->height() - 1;
  EXPECT_EQ(out->row(0)[0], 0xFF00FF00u);
  EXPECT_EQ(out->row(0)[r], 0xFF0000FFu);
  EXPECT_EQ(out->row(b)[0], 0xFFFFFF00u);
  EXPECT_EQ(out->row(b)[r], 0xFF00FFFFu);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x == 2 && y == 2) continue;  // the rim's corner, with margin under it
      EXPECT_EQ(out->row(y)[x], frame->row(y)[x]);
      EXPECT_EQ(out->row(b - y)[r - x], frame->row(8 - y)[8 - x]);
    }
}

TEST(FrameComposition, TransparentFrameLeavesPictureInItsMargin) {
  // No frame pixel at all: the opening is the whole frame picture, so there are no borders.
  const auto frame = imageOf(9, 9, std::vector<uint32_t>(81, 0));
  const auto picture = numbered(4, 3);
  const auto out = applyNinePatchFrame(picture, frame, 3, kMargin);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width(), 10);
  ASSERT_EQ(out->height(), 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inPicture = x >= 3 && x < 7 && y >= 3 && y < 6;
      EXPECT_EQ(out->row(y)[x], inPicture ? picture->row(y - 3)[x - 3] : kMargin) << x << "," << y;
    }
}

TEST(FrameComposition, OpaqueCentreFrameIsStretchedWithoutInversion) {
  // A solid 9x9 frame: its centre pixel is the opening, borders 4 on every side.
  const auto frame = imageOf(9, 9, std::vector<uint32_t>(81, kFrame));
  const auto out = applyNinePatchFrame(numbered(5, 4), frame, 0, kMargin);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width(), 13);
  ASSERT_EQ(out->height(), 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(out->row(y)[x], kFrame) << x << "," << y;
}

TEST(FrameComposition, RefusalsGiveTheInputBack) {
  const auto frame = frameWithHole(9, {3, 3, 3, 3});
  const auto picture = numbered(5, 4);
  EXPECT_EQ(applyNinePatchFrame(picture, nullptr, 2, kMargin), picture);
  EXPECT_EQ(applyNinePatchFrame(nullptr, frame, 2, kMargin), nullptr);
  // Too wide once framed: the picture comes back unframed instead of a failed or wrapped allocation.
  const auto wide = imageOf(gfx::kMaxSide - 100, 1, std::vector<uint32_t>(size_t(gfx::kMaxSide - 100), 0xFF000000));
  EXPECT_EQ(applyNinePatchFrame(wide, frame, INT_MAX, kMargin), wide);
  // A huge margin is taken as the cap, not refused.
  const auto capped = applyNinePatchFrame(picture, frame, INT_MAX, kMargin);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->width(), 5 + 2 * kMaxFrameMargin + 6);
  EXPECT_EQ(capped->row(3 + kMaxFrameMargin)[3 + kMaxFrameMargin], picture->row(0)[0]);
}

TEST(FrameComposition, BothPicturesShareTheResultsCanvas) {
  const auto frame = frameWithHole(9, {3, 3, 3, 3});
  const auto result = numbered(5, 4);
  struct Case {
    std::string name;
    int sw, sh;
  };
  // A source of the result's size, a larger one (cut off under the frame) and a smaller one (margin
  // colour where it does not reach).
  for (const Case& c : {Case{"same size", 5, 4}, Case{"larger", 8, 7}, Case{"smaller", 2, 3}}) {
    SCOPED_TRACE(c.name);
    const auto source = numbered(c.sw, c.sh);
    const FramedPictures out = frameResultAndSource(result, source, frame, 2, kMargin);
    ASSERT_TRUE(out.result && out.source);
    // The result is what scripts' frames make of it.
    const auto alone = applyNinePatchFrame(result, frame, 2, kMargin);
    ASSERT_EQ(out.result->width(), alone->width());
    for (int y = 0; y < alone->height(); ++y)
      ASSERT_EQ(0, std::memcmp(out.result->row(y), alone->row(y), size_t(alone->width()) * 4)) << y;
    ASSERT_EQ(out.source->width(), 15);
    ASSERT_EQ(out.source->height(), 14);
    // Inside the margin: the source's own pixel where it reaches, else margin colour.
    for (int y = 3; y < 11; ++y)
      for (int x = 3; x < 12; ++x) {
        const int px = x - 5, py = y - 5;
        const bool inSource = px >= 0 && py >= 0 && px < c.sw && py < c.sh;
        EXPECT_EQ(out.source->row(y)[x], inSource ? source->row(py)[px] : kMargin) << x << "," << y;
      }
    // The frame lies over everything, also over a larger source.
    for (const auto& [x, y] : {std::pair{1, 7}, {13, 7}, {7, 1}, {7, 12}}) EXPECT_EQ(out.source->row(y)[x], kFrame);
  }
}

TEST(FrameComposition, DocumentFramingFailsWholeOrNotAtAll) {
  const auto picture = numbered(5, 4);
  const auto holed = frameWithHole(9, {3, 3, 3, 3});
  const auto solid = imageOf(9, 9, std::vector<uint32_t>(81, kFrame));
  const auto wide = imageOf(gfx::kMaxSide - 3, 1, std::vector<uint32_t>(size_t(gfx::kMaxSide - 3), 0xFF000000));
  struct Case {
    std::string name;
    gfx::ImageRef result, source, frame;
  };
  const Case cases[] = {
      {"opaque centre: no opening", picture, picture, solid},
      {"no frame", picture, picture, nullptr},
      {"no source", picture, nullptr, holed},
      {"result too large once framed", wide, picture, holed},
  };
  for (const Case& c : cases) {
    const FramedPictures out = frameResultAndSource(c.result, c.source, c.frame, 2, kMargin);
    EXPECT_FALSE(out.result) << c.name;
    EXPECT_FALSE(out.source) << c.name;
  }
  EXPECT_FALSE(frameHasOpening(*solid));
  EXPECT_TRUE(frameHasOpening(*holed));
  EXPECT_TRUE(frameHasOpening(*imageOf(9, 9, std::vector<uint32_t>(81, 0))));  // margin only
}
