// The gallery's feed from the history, the sampled picture comparison, fitting, and the geometry of
// crop, divider and magnifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/gallery/gallery.h"
#include "app/view/workspace_modes.h"
#include "gfx/pixel.h"

using namespace app;
using gfx::ImageRef;

namespace {

ImageRef filled(int w, int h, gfx::Color c) {
  auto buf = gfx::PixelBuffer::allocate(w, h, false);
  std::fill(buf->data(), buf->data() + size_t(w) * size_t(h), gfx::premultiply(c));
  return gfx::Image::adopt(std::move(*buf));
}

ImageRef withPixel(const ImageRef& img, int x, int y, gfx::Color c) {
  auto buf = img->buffer().clone();
  buf->row(y)[x] = gfx::premultiply(c);
  return gfx::Image::adopt(std::move(*buf));
}

TEST(ImagesDiffer, Rules) {
  const ImageRef a = filled(40, 30, 0xFF336699);
  const ImageRef twin = filled(40, 30, 0xFF336699);  // equal pixels, another object
  const ImageRef other = filled(40, 30, 0xFF000000);
  EXPECT_FALSE(imagesDiffer(nullptr, nullptr, 1000));
  EXPECT_TRUE(imagesDiffer(a, nullptr, 1000));
  EXPECT_TRUE(imagesDiffer(nullptr, a, 1000));
  EXPECT_FALSE(imagesDiffer(a, a, 1000));
  EXPECT_FALSE(imagesDiffer(a, twin, 1000));
  EXPECT_TRUE(imagesDiffer(a, other, 1));
  EXPECT_TRUE(imagesDiffer(a, filled(30, 40, 0xFF336699), 1000));
  // A count larger than the picture is capped: a 1 x 1 difference is found by its one sample.
  EXPECT_TRUE(imagesDiffer(filled(1, 1, 0xFF000000), filled(1, 1, 0xFF000001), 1000));
  // Sampling, not a full compare: a single changed pixel of a large picture goes unseen in 10 samples.
  const ImageRef big = filled(1000, 1000, 0xFF808080);
  EXPECT_FALSE(imagesDiffer(big, withPixel(big, 999, 999, 0xFF000000), 10));
}

TEST(FitImageToSize, CentresOnWhiteWithoutScaling) {
  const ImageRef red = filled(4, 2, 0xFFFF0000);
  EXPECT_EQ(fitImageToSize(red, 4, 2), red);  // already that size: the same object
  const ImageRef framed = fitImageToSize(red, 8, 6);
  ASSERT_TRUE(framed);
  ASSERT_EQ(framed->width(), 8);
  EXPECT_EQ(framed->row(0)[0], 0xFFFFFFFFu);  // white border
  EXPECT_EQ(framed->row(3)[4], 0xFFFF0000u);  // picture at (2, 2)..(6, 4)
  EXPECT_EQ(framed->row(5)[4], 0xFFFFFFFFu);
  // Larger than the target: cut to its centre.
  auto buf = gfx::PixelBuffer::allocate(6, 1, false);
  const gfx::Color px[6] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF000000};
  for (int i = 0; i < 6; ++i) buf->row(0)[i] = px[i];
  const ImageRef cut = fitImageToSize(gfx::Image::adopt(std::move(*buf)), 2, 1);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->row(0)[0], 0xFF00FF00u);
  EXPECT_EQ(cut->row(0)[1], 0xFF00FF00u);
}

TEST(FitIntoBox, ScalesByTheSmallerRatioAndCentres) {
  const gfx::Rect box = gfx::Rect::xywh(0, 0, 102, 102);
  const gfx::Rect wide = fitIntoBox(400, 200, box);
  EXPECT_FLOAT_EQ(wide.width(), 102);
  EXPECT_FLOAT_EQ(wide.height(), 51);
  EXPECT_FLOAT_EQ(wide.t, 25.5f);
  const gfx::Rect tiny = fitIntoBox(10, 20, box);  // small pictures are enlarged
  EXPECT_FLOAT_EQ(tiny.height(), 102);
  EXPECT_FLOAT_EQ(tiny.l, 25.5f);
  EXPECT_TRUE(fitIntoBox(0, 5, box).empty());
}

// What each kind of history save adds to the gallery.
TEST(Gallery, FeedFromHistorySaves) {
  engine::ImageHistory history;
  Gallery gallery;
  std::vector<int> added;
  std::string fileName;
  history.onImageSaved = [&](ImageRef d, ImageRef s, bool sourceChange) {
    added.push_back(gallery.historyImageSaved(d, s, sourceChange, history.newestBytes(), fileName));
  };
  // Open: source and result are the same picture -> one source thumbnail named after the file.
  fileName = "/photos/lake.jpg";
  const ImageRef photo = filled(64, 48, 0xFF4080C0);
  history.save(photo, photo);
  // Effect: one result thumbnail, even when the picture did not change.
  history.save(filled(64, 48, 0xFF4080C0), photo);
  // Paste: two objects with equal pixels -> the source only.
  fileName.clear();
  const ImageRef pasted = filled(32, 32, 0xFF00FF00);
  history.save(filled(32, 32, 0xFF00FF00), pasted);
  // A new source with a different result -> source and result.
  const ImageRef src = filled(20, 10, 0xFFFF0000);
  history.save(filled(20, 10, 0xFF0000FF), src);

  EXPECT_EQ(added, (std::vector<int>{1, 1, 1, 2}));
  ASSERT_EQ(gallery.count(), 5);
  const struct {
    const char* name;
    bool source;
    int w;
  } expected[] = {{"Pictaverne image", false, 20},
                  {"Source image", true, 20},
                  {"Source image", true, 32},
                  {"Pictaverne image", false, 64},
                  {"lake.jpg", true, 64}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gallery.at(i).storedName, expected[i].name);
    EXPECT_EQ(gallery.at(i).isSource, expected[i].source);
    EXPECT_EQ(gallery.at(i).width, expected[i].w);
  }
  // Undo and redo leave the gallery alone.
  ImageRef d, s;
  ASSERT_TRUE(history.undo(d, s));
  ASSERT_TRUE(history.redo(d, s));
  EXPECT_EQ(gallery.count(), 5);
}

TEST(Gallery, KeepsTheHistorysBytesAndOneThumbnailPerEntry) {
  engine::ImageHistory history;
  Gallery gallery;
  history.onImageSaved = [&](ImageRef d, ImageRef s, bool sc) {
    gallery.historyImageSaved(d, s, sc, history.newestBytes(), "a.png");
  };
  const ImageRef photo = filled(800, 600, 0xFF204060);
  history.save(photo, photo);
  ASSERT_EQ(gallery.count(), 1);
  const GalleryEntry& e = gallery.at(0);
  // The same encoded bytes as the history: no second copy.
  EXPECT_EQ(e.encoded.data(), history.snapshotAt(0)->sourceData.data());
  ASSERT_TRUE(e.thumbnail);
  EXPECT_EQ(e.thumbnail->width(), Gallery::kThumbnailSize);
  EXPECT_EQ(e.thumbnail->height(), 77);        // 600 * 102 / 800 = 76.5, rounded
  EXPECT_LT(gallery.memoryBytes(), 100'000u);  // not the 1.9 MB of decoded pixels

  // The whole picture comes back decoded, once while it is asked for again.
  const ImageRef full = gallery.picture(0);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width(), 800);
  EXPECT_EQ(gallery.picture(0), full);
  EXPECT_FALSE(gallery.picture(1));
  EXPECT_FALSE(gallery.picture(-1));
}

TEST(Gallery, HintNamesSizeAndUse) {
  Gallery gallery;
  ASSERT_TRUE(gallery.addThumbnail(filled(300, 200, 0xFF000000), {}, false, "/home/u/Pictures/cat.webp"));
  EXPECT_EQ(gallery.hint(0),
            "cat.webp\r\n300 \u00D7 200 px\r\nRight-click: set as source or result\r\nDrag & drop: blend with current");
  EXPECT_FALSE(gallery.addThumbnail(nullptr, {}, false, "x.png"));
  EXPECT_EQ(gallery.count(), 1);
  EXPECT_EQ(gallery.hint(5), "");
}

TEST(CropRectangle, MapsTheFrameIntoBothPictures) {
  struct Case {
    gfx::Rect frame;
    gfx::Point pan;
    float zoom;
    int sw, sh, rw, rh;
    std::optional<gfx::IRect> expected;
  };
  const Case cases[] = {
      // Trunc(101 / 0.5) = 202, Trunc(51 / 0.5) = 102.
      {gfx::Rect::xywh(150, 75, 101, 51), {100, 50}, 0.5f, 1000, 800, 1000, 800, gfx::IRect{100, 50, 202, 102}},
      // Part of the frame outside the picture: only the inside is kept.
      {gfx::Rect::xywh(0, 0, 500, 500), {100, 100}, 1, 200, 150, 200, 150, gfx::IRect{0, 0, 200, 150}},
      // A result smaller than the source: the rectangle fits both.
      {gfx::Rect::xywh(0, 0, 400, 300), {0, 0}, 1, 400, 300, 250, 120, gfx::IRect{0, 0, 250, 120}},
      // A frame beside the picture changes nothing.
      {gfx::Rect::xywh(500, 0, 50, 50), {0, 0}, 1, 400, 300, 400, 300, std::nullopt},
      {gfx::Rect::xywh(0, 0, 50, 50), {0, 0}, 0, 400, 300, 400, 300, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.l);
    EXPECT_EQ(modes::cropRectangle(c.frame, c.pan, c.zoom, c.sw, c.sh, c.rw, c.rh), c.expected);
  }
}

TEST(CropFrame, EdgeGripsAndToolbar) {
  const gfx::Rect f = gfx::Rect::xywh(100, 100, 200, 100);                      // bottom at 200
  EXPECT_FLOAT_EQ(modes::dragEdgeGrip(f, modes::Grip::Top, {0, 181}).t, 100);   // 19 high: refused
  EXPECT_FLOAT_EQ(modes::dragEdgeGrip(f, modes::Grip::Top, {0, 180}).t, 180);   // 20 high: applied
  EXPECT_FLOAT_EQ(modes::dragEdgeGrip(f, modes::Grip::Right, {50, 0}).r, 300);  // past the other edge
  EXPECT_FLOAT_EQ(modes::dragEdgeGrip(f, modes::Grip::Left, {60, 0}).l, 60);
  EXPECT_FLOAT_EQ(modes::cropToolbarTop(40, 36), 12);
  EXPECT_FLOAT_EQ(modes::cropToolbarTop(3, 36), 6);
  EXPECT_FLOAT_EQ(modes::cropToolbarTop(100, 36), 58);
}

TEST(Divider, FollowsThePictureAndHidesOffView) {
  // Zoom 2, pan x 10, 300 wide: the middle is at 310; panning by 25 moves it with the picture.
  auto d = modes::placeDivider(310, {10, 0}, 2, 300, 200, 1000);
  EXPECT_TRUE(d.visible);
  EXPECT_FLOAT_EQ(d.x, 310);
  EXPECT_FLOAT_EQ(d.height, 400);
  EXPECT_FLOAT_EQ(modes::placeDivider(335, {35, 0}, 2, 300, 200, 1000).x, 335);
  EXPECT_FLOAT_EQ(modes::placeDivider(900, {10, 0}, 2, 300, 200, 1000).x, 610);  // clamped onto the picture
  d = modes::placeDivider(310, {10, -50}, 2, 300, 200, 300);                     // cut by the viewport
  EXPECT_FLOAT_EQ(d.top, 0);
  EXPECT_FLOAT_EQ(d.height, 300);
  EXPECT_FALSE(modes::placeDivider(310, {10, -500}, 2, 300, 200, 1000).visible);  // scrolled above
  EXPECT_FALSE(modes::placeDivider(310, {10, 1200}, 2, 300, 200, 1000).visible);  // below
}

TEST(Magnifier, PlacementOnTheThumbnailsScreen) {
  const gfx::Rect screen = gfx::Rect::xywh(0, 0, 1920, 1080);
  const gfx::Rect thumb = gfx::Rect::xywh(500, 900, 102, 102);
  gfx::Point p = modes::lensPosition(thumb, {550, 950}, screen);
  EXPECT_FLOAT_EQ(p.x, 500 + 51 - 220);
  EXPECT_FLOAT_EQ(p.y, 900 - 440 - 10);
  // Near the right edge: 20 left of the mouse.
  p = modes::lensPosition(gfx::Rect::xywh(1800, 900, 102, 102), {1850, 950}, screen);
  EXPECT_FLOAT_EQ(p.x, 1850 - 440 - 20);
  // A second screen to the right: its own right edge counts, not the first screen's width.
  p = modes::lensPosition(gfx::Rect::xywh(2500, 900, 102, 102), {2550, 950}, gfx::Rect::xywh(1920, 0, 1920, 1080));
  EXPECT_FLOAT_EQ(p.x, 2500 + 51 - 220);
}

TEST(Magnifier, CropAndBulge) {
  gfx::Point o = modes::lensCropOrigin({0, 0.5f}, 4000, 3000, 440, 440);
  EXPECT_FLOAT_EQ(o.x, 0);
  EXPECT_FLOAT_EQ(o.y, 1280);
  o = modes::lensCropOrigin({1, 1}, 4000, 3000, 440, 440);
  EXPECT_FLOAT_EQ(o.x, 3560);
  EXPECT_FLOAT_EQ(o.y, 2560);

  const int n = 440;
  const auto map = modes::lensDistortionMap(n, n);
  ASSERT_EQ(map.size(), size_t(n) * n);
  const auto at = [&](int i, int j) {
    return std::pair<int, int>(map[size_t(i) * n + j] / n, map[size_t(i) * n + j] % n);
  };
  EXPECT_EQ(at(220, 220), std::make_pair(220, 220));  // the centre stays
  // Near the centre the picture is enlarged by 4/3: 40 pixels out shows 30 pixels out.
  EXPECT_EQ(at(220, 260).second, 250);
  EXPECT_EQ(at(0, 0), std::make_pair(0, 0));  // corners unchanged (k = 1)
  EXPECT_TRUE(modes::lensDistortionMap(0, 5).empty());
}

}  // namespace
