// Images and surfaces: ids, snapshots that never change, block reads and writes at the edges, and
// the premultiplied round trip.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <vector>

#include "gfx/image.h"
#include "gfx/pixel.h"
#include "gfx/surface.h"
#include "rtl/parallel.h"

using namespace gfx;

namespace {

// A w x h surface whose pixel (x, y) is opaque with red = x and green = y.
std::unique_ptr<Surface> numbered(int w, int h) {
  auto s = Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = argb(255, unsigned(x), unsigned(y), 0);
  return s;
}

TEST(Image, IdsAreNeverSharedOrReused) {
  std::set<uint64_t> seen;
  auto s = numbered(4, 3);
  for (int i = 0; i < 200; ++i) {
    // Each picture is dropped at once, so its memory may come back; its id must not.
    const ImageRef a = s->snapshot();
    const ImageRef b = a->subset({1, 1, 2, 2});
    ASSERT_NE(a->uniqueId(), 0u);
    EXPECT_TRUE(seen.insert(a->uniqueId()).second);
    EXPECT_TRUE(seen.insert(b->uniqueId()).second);
  }
}

TEST(Image, SnapshotNeverChangesWhenTheSurfaceIsDrawnOn) {
  auto s = numbered(4, 3);
  const ImageRef before = s->snapshot();
  s->row(1)[2] = 0xFF0000FFu;
  const uint32_t blue = 0xFF0000FFu;
  s->writePixels(&blue, 4, PixelLayout::BGRA_Premul, 0, 0, 1, 1);
  EXPECT_EQ(before->row(1)[2], argb(255, 2, 1, 0));
  EXPECT_EQ(before->row(0)[0], argb(255, 0, 0, 0));
  EXPECT_EQ(s->snapshot()->row(1)[2], 0xFF0000FFu);
}

TEST(Image, TakenImageKeepsThePixelsAndEmptiesTheSurface) {
  auto s = numbered(4, 3);
  const uint32_t* pixels = s->data();
  const ImageRef taken = s->takeImage();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data(), pixels);  // handed on, not copied
  EXPECT_EQ(taken->row(2)[3], argb(255, 3, 2, 0));
  EXPECT_EQ(s->width(), 0);
  EXPECT_EQ(s->takeImage(), nullptr);  // nothing left to take
}

// Large pictures are zeroed and copied in bands on the workers: every band, the short last one too, must
// be done, also on a thread whose run was just cancelled (a half-copied picture would be shown as whole).
TEST(Image, LargeFreshAndCopiedPicturesAreWholeEvenAfterACancel) {
  const std::atomic<bool> stop{true};
  const rtl::StopScope scope(&stop);
  const int w = 1031, h = 2053;  // about 8.5 MB: banded, with a short last band
  const auto fresh = Surface::make(w, h);
  ASSERT_TRUE(fresh);
  for (int y = 0; y < h; y += 97) EXPECT_EQ(fresh->row(y)[y % w], 0u) << y;
  EXPECT_EQ(fresh->row(h - 1)[w - 1], 0u);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fresh->row(y)[x] = uint32_t(y) * 4099u + uint32_t(x);
  const ImageRef copy = fresh->snapshot();
  ASSERT_TRUE(copy);
  ASSERT_NE(copy->data(), fresh->data());
  for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(copy->row(y), fresh->row(y), size_t(w) * 4), 0) << "row " << y;
}

TEST(Image, BlockReadsAndWritesClipAtEveryEdge) {
  struct Case {
    int x, y, w, h;
    bool overlaps;
  };
  // The picture is 4 x 3; blocks of every kind of overlap.
  const Case cases[] = {
      {0, 0, 4, 3, true},  {1, 1, 2, 1, true},   {-2, -1, 3, 3, true}, {3, 2, 4, 4, true},  {-1, 0, 6, 1, true},
      {4, 0, 2, 2, false}, {-3, 0, 3, 3, false}, {0, 3, 1, 1, false},  {1, 1, 0, 2, false},
  };
  constexpr uint32_t kUntouched = 0x12345678u, kWritten = 0xFF204060u;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    const int bw = c.w, bh = c.h;
    auto s = numbered(4, 3);
    const ImageRef img = s->snapshot();
    // Reading: the overlap lands at its place in the block, the rest of the block keeps its value.
    std::vector<uint32_t> block(size_t(std::max(bw, 1)) * size_t(std::max(bh, 1)), kUntouched);
    const bool read = img->readPixels(block.data(), size_t(c.w) * 4, PixelLayout::BGRA_Premul, c.x, c.y, c.w, c.h);
    EXPECT_EQ(read, c.overlaps);
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        const int x = c.x + bx, y = c.y + by;
        const bool inside = x >= 0 && y >= 0 && x < 4 && y < 3;
        EXPECT_EQ(block[size_t(by) * size_t(bw) + size_t(bx)],
                  inside ? argb(255, unsigned(x), unsigned(y), 0) : kUntouched)
            << bx << "," << by;
      }
    // Writing: only the overlap changes, each pixel taken from its place in the block.
    std::vector<uint32_t> src(block.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = kWritten + uint32_t(i);
    EXPECT_EQ(s->writePixels(src.data(), size_t(c.w) * 4, PixelLayout::BGRA_Premul, c.x, c.y, c.w, c.h), c.overlaps);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int bx = x - c.x, by = y - c.y;
        const bool covered = bx >= 0 && by >= 0 && bx < c.w && by < c.h;
        EXPECT_EQ(s->row(y)[x],
                  covered ? src[size_t(by) * size_t(bw) + size_t(bx)] : argb(255, unsigned(x), unsigned(y), 0))
            << x << "," << y;
      }
  }
}

TEST(Image, PremultipliedPixelsSurviveTheTripThroughStraightColor) {
  // Every valid premultiplied channel value at every alpha comes back exactly, in every layout.
  for (unsigned a = 0; a < 256; ++a) {
    std::vector<uint32_t> px;
    for (unsigned c = 0; c <= a; ++c) px.push_back(argb(a, c, a - c, c / 2));
    for (PixelLayout layout : {PixelLayout::BGRA_Unpremul, PixelLayout::RGBA_Premul}) {
      std::vector<uint32_t> there(px.size()), back(px.size());
      convertRow(px.data(), PixelLayout::BGRA_Premul, there.data(), layout, px.size());
      convertRow(there.data(), layout, back.data(), PixelLayout::BGRA_Premul, px.size());
      ASSERT_EQ(back, px) << "alpha " << a;
    }
  }
  // Straight colours written into a surface come out premultiplied with colour never above alpha.
  auto s = Surface::make(256, 1);
  std::vector<uint32_t> straight(256);
  for (unsigned a = 0; a < 256; ++a) straight[a] = argb(a, 255, 128, 7);
  s->writePixels(straight.data(), 256 * 4, PixelLayout::BGRA_Unpremul, 0, 0, 256, 1);
  for (unsigned a = 0; a < 256; ++a) EXPECT_EQ(clampToAlpha(s->row(0)[a]), s->row(0)[a]) << a;
}

}  // namespace
