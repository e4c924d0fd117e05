#include "engine/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gfx/codec.h"
#include "gfx/pixel.h"

using engine::ImageHistory;
using engine::SnapshotKind;
using gfx::ImageRef;

namespace {

// Solid pictures whose colour encodes a small index in steps of 32 per channel, so that an entry
// can be told apart after a JPEG round trip.
gfx::Color colorOf(int index) {
  return gfx::argb(255, (index % 8) * 32 + 16, (index / 8 % 8) * 32 + 16, (index / 64 % 8) * 32 + 16);
}

ImageRef filled(int w, int h, gfx::Color straight) {
  auto buf = gfx::PixelBuffer::allocate(w, h, false);
  if (!buf) return nullptr;
  std::fill(buf->data(), buf->data() + size_t(w) * size_t(h), gfx::premultiply(straight));
  return gfx::Image::adopt(std::move(*buf));
}

ImageRef tile(int index) { return filled(8, 8, colorOf(index)); }

// 64 x 48, every pixel of its own colour and alpha: stored as PNG, it must come back exactly.
ImageRef translucentGradient() {
  auto buf = gfx::PixelBuffer::allocate(64, 48, false);
  if (!buf) return nullptr;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) buf->row(y)[x] = gfx::premultiply(gfx::argb(x * 4, y * 5, 255 - x * 3, (x * y) & 255));
  return gfx::Image::adopt(std::move(*buf));
}

// The index a tile was made from, read back from its centre; -1 when the colour is off the grid.
int indexOf(const ImageRef& img) {
  if (!img) return -1;
  const uint32_t p = img->row(4)[4];
  int index = 0;
  const int channels[3] = {gfx::redOf(p), gfx::greenOf(p), gfx::blueOf(p)};
  for (int c = 2; c >= 0; --c) {
    const int step = int(std::lround((channels[c] - 16) / 32.0));
    if (step < 0 || step > 7 || std::abs(channels[c] - (step * 32 + 16)) > 8) return -1;
    index = index * 8 + step;
  }
  return index;
}

bool isPng(const std::vector<uint8_t>& b) {
  return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}
bool isJpeg(const std::vector<uint8_t>& b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// Entry positions (0 = oldest) that store their own source.
std::vector<int> sourcePositions(const ImageHistory& h) {
  std::vector<int> out;
  for (int i = 0; i < h.count(); ++i)
    if (h.snapshotAt(i)->snapshotType == SnapshotKind::SourceChange) out.push_back(i);
  return out;
}

uint64_t liveBytes(const ImageHistory& h) {
  uint64_t n = 0;
  for (int i = 0; i < h.count(); ++i) {
    const auto s = *h.snapshotAt(i);
    n += s.displayData.size() + s.sourceData.size();
  }
  return n;
}

struct Step {
  int display = -1;
  int source = -1;
};

// Undo (back) or Redo and report the (display, source) indices shown.
Step walk(ImageHistory& h, bool back) {
  ImageRef d, s;
  const bool ok = back ? h.undo(d, s) : h.redo(d, s);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(d && s);
  return {indexOf(d), indexOf(s)};
}

}  // namespace

// --- Encoding -----------------------------------------------------------------------------------

TEST(HistoryEncoding, FormatFollowsNonOpaquePixelCount) {
  struct Case {
    int w, h, nonOpaque;
    bool opaqueFlag;
    bool png;
  } const cases[] = {
      {1000, 1000, 1000, false, true},                            // exactly one in a thousand
      {1000, 1000, 999, false, false}, {100, 5, 1, false, true},  // small pictures: one pixel is enough
      {100, 5, 0, false, false},       {8, 8, 64, true, false},   // flagged opaque by its decoder: no scan
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " with " << c.nonOpaque << " non-opaque");
    auto buf = gfx::PixelBuffer::allocate(c.w, c.h, false);
    ASSERT_TRUE(buf);
    const size_t n = size_t(c.w) * size_t(c.h);
    std::fill(buf->data(), buf->data() + n, 0xFF336699u);
    // At the end, so that a scan that stopped early would miss them.
    for (size_t i = n - size_t(c.nonOpaque); i < n; ++i) buf->data()[i] = gfx::premultiply(0x80336699u);
    const ImageRef img = gfx::Image::adopt(std::move(*buf), c.opaqueFlag);

    ImageHistory h;
    h.save(img, img);
    ASSERT_EQ(h.count(), 1);
    const auto snap = *h.snapshotAt(0);
    EXPECT_EQ(isPng(snap.displayData), c.png);
    EXPECT_EQ(isJpeg(snap.displayData), !c.png);
    EXPECT_EQ(isPng(snap.sourceData), c.png);  // the source follows the same rule
  }
}

TEST(HistoryEncoding, DecodedPicturesMatchTheSavedOnes) {
  // Display: transparent gradient (PNG, must come back exactly). Source: a real photo (JPEG).
  const ImageRef display = translucentGradient();
  ASSERT_TRUE(display);
  const auto photo = gfx::codec::decodeFile(std::filesystem::path(PV_TESTDATA_DIR) /
                                            "photos/skimage-coffee-600x400.png");
  ASSERT_TRUE(photo) << photo.message;

  ImageHistory h;
  h.save(display, photo.image);
  h.save(tile(1), photo.image);
  ImageRef d, s;
  ASSERT_TRUE(h.undo(d, s));
  ASSERT_TRUE(d && s);
  ASSERT_EQ(d->width(), 64);
  ASSERT_EQ(d->height(), 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(d->row(y)[x], display->row(y)[x]) << x << "," << y;

  ASSERT_EQ(s->width(), 600);
  ASSERT_EQ(s->height(), 400);
  double sum = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) {
      const uint32_t a = s->row(y)[x], b = photo.image->row(y)[x];
      ASSERT_EQ(a >> 24, 255u);
      for (int sh = 0; sh < 24; sh += 8) sum += std::abs(int((a >> sh) & 255) - int((b >> sh) & 255));
    }
  EXPECT_LT(sum / (600.0 * 400 * 3), 4.0);  // quality 92 with chroma subsampling: about 2.7
}

// Bytes made on another thread are the ones made at once; the history and whoever reads its newest
// bytes share them while they are still in the making, and undo and redo wait for them.
TEST(HistoryEncoding, BytesMadeLaterServeLikeBytesMadeAtOnce) {
  const ImageRef translucent = translucentGradient();
  ASSERT_TRUE(translucent);
  for (const ImageRef& img : {tile(3), translucent}) {
    const engine::SharedBytes later = engine::SharedBytes::encodedLater(img);
    ASSERT_FALSE(later.absent());
    ImageHistory h;
    h.save(img, img, later);
    ASSERT_EQ(h.count(), 1);
    EXPECT_EQ(h.newestBytes().display.identity(), later.identity());
    EXPECT_EQ(h.newestBytes().source.identity(), later.identity());  // a picture just opened is both
    EXPECT_EQ(later.get(), engine::encodeSnapshotImage(*img));
  }

  ImageHistory h;
  for (int i = 0; i < 6; ++i) h.save(tile(i), tile(50), engine::SharedBytes::encodedLater(tile(i)));
  for (int i = 4; i >= 0; --i) EXPECT_EQ(walk(h, true).display, i);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(walk(h, false).display, i);

  EXPECT_TRUE(engine::SharedBytes::encodedLater(nullptr).absent());
  EXPECT_TRUE(engine::SharedBytes::encodedLater(filled(0, 0, colorOf(1))).absent());
  h.save(tile(9), nullptr, engine::SharedBytes::encodedLater(nullptr));
  EXPECT_EQ(h.count(), 6);  // nothing to store
}

// --- Source storage -----------------------------------------------------------------------------

TEST(HistorySource, ResultsOnOneSourceStoreItOnce) {
  ImageHistory h;
  const ImageRef src = tile(100);
  for (int i = 0; i < 3; ++i) h.save(tile(i), src);
  ASSERT_EQ(h.count(), 3);
  EXPECT_EQ(h.snapshotAt(0)->snapshotType, SnapshotKind::SourceChange);
  EXPECT_EQ(h.snapshotAt(1)->snapshotType, SnapshotKind::EffectChange);
  EXPECT_EQ(h.snapshotAt(2)->snapshotType, SnapshotKind::EffectChange);
  EXPECT_TRUE(h.snapshotAt(1)->sourceData.empty());
  EXPECT_EQ(h.memoryUsedBytes(), liveBytes(h));

  // Entries sharing one stored source decode it once.
  ImageRef d1, s1, d2, s2;
  ASSERT_TRUE(h.undo(d1, s1));
  ASSERT_TRUE(h.undo(d2, s2));
  EXPECT_EQ(indexOf(d1), 1);
  EXPECT_EQ(indexOf(d2), 0);
  EXPECT_EQ(indexOf(s1), 100);
  EXPECT_EQ(s1, s2);

  h.clear();
  EXPECT_EQ(h.count(), 0);
  EXPECT_EQ(h.memoryUsedBytes(), 0u);
  h.save(tile(3), src);
  EXPECT_EQ(h.snapshotAt(0)->snapshotType, SnapshotKind::SourceChange);
}

TEST(HistorySource, EachEntryGetsTheSourceItWasSavedWith) {
  ImageHistory h;
  const ImageRef s1 = tile(101), s2 = tile(102);
  h.save(tile(0), s1);
  h.save(tile(1), s1);
  h.save(tile(2), s2);
  h.save(tile(3), s2);
  h.save(tile(4), nullptr);  // a result without source keeps relying on the last stored one
  EXPECT_EQ(sourcePositions(h), (std::vector<int>{0, 2}));
  const int expected[][2] = {{3, 102}, {2, 102}, {1, 101}, {0, 101}};
  for (const auto& e : expected) {
    const Step st = walk(h, true);
    EXPECT_EQ(st.display, e[0]);
    EXPECT_EQ(st.source, e[1]);
  }
  const Step back = walk(h, false);
  EXPECT_EQ(back.display, 1);
  EXPECT_EQ(back.source, 101);
}

TEST(HistorySource, WithoutAnyStoredSourceTheResultStandsIn) {
  ImageHistory h;
  h.save(tile(5), nullptr);
  h.save(tile(6), nullptr);
  ImageRef d, s;
  ASSERT_TRUE(h.undo(d, s));
  ASSERT_TRUE(d && s);
  EXPECT_NE(d, s);
  EXPECT_NE(d->uniqueId(), s->uniqueId());
  EXPECT_EQ(indexOf(s), 5);
}

// --- Ring ---------------------------------------------------------------------------------------

TEST(HistoryRing, KeepsTheLast100AndCountsOnlyThem) {
  ImageHistory h;
  for (int i = 0; i < 100; ++i) h.save(tile(i), tile(200 + i));
  const uint64_t before = h.memoryUsedBytes();
  const auto dropped = *h.snapshotAt(0);
  h.save(tile(100), tile(300));
  ASSERT_EQ(h.count(), 100);
  const auto added = *h.snapshotAt(99);
  EXPECT_EQ(h.memoryUsedBytes(), before - dropped.displayData.size() - dropped.sourceData.size() +
                                     added.displayData.size() + added.sourceData.size());
  EXPECT_EQ(h.memoryUsedBytes(), liveBytes(h));
  EXPECT_EQ(h.cursorPosition(), 99);

  for (int i = 0; i < 99; ++i) walk(h, true);
  const Step oldest = walk(h, true);  // stays at the oldest
  EXPECT_EQ(oldest.display, 1);
  EXPECT_EQ(oldest.source, 201);
}

TEST(HistoryRing, DroppedSourceIsCarriedToTheNewOldestEntry) {
  ImageHistory h;
  const ImageRef photo = tile(500);
  for (int i = 0; i < 100; ++i) h.save(tile(i), photo);

  // Leave the cached source tied to the slot that the next save drops.
  ImageRef d, cached;
  ASSERT_TRUE(h.undo(d, cached));
  ASSERT_TRUE(h.redo(d, cached));
  for (int i = 100; i < 150; ++i) {
    h.save(tile(i), photo);
    ASSERT_EQ(sourcePositions(h), std::vector<int>{0}) << "after save " << i;
  }
  ASSERT_EQ(h.count(), 100);
  EXPECT_EQ(h.memoryUsedBytes(), liveBytes(h));

  ImageRef d1, s1;
  ASSERT_TRUE(h.undo(d1, s1));
  EXPECT_EQ(s1, cached);  // the cache followed the carried bytes
  for (int i = 0; i < 99; ++i) {
    const Step st = walk(h, true);
    EXPECT_EQ(st.source, 500);
  }
  ASSERT_EQ(h.cursorPosition(), 0);
  const Step again = walk(h, true);
  EXPECT_EQ(again.display, 50);
  EXPECT_EQ(again.source, 500);

  // Back at the newest, one more result on the same photo stores no second copy.
  for (int i = 0; i < 99; ++i) walk(h, false);
  const size_t sourceBytes = h.snapshotAt(0)->sourceData.size();
  h.save(tile(150), photo);
  EXPECT_EQ(h.snapshotAt(99)->snapshotType, SnapshotKind::EffectChange);
  EXPECT_EQ(sourcePositions(h), std::vector<int>{0});
  EXPECT_EQ(h.snapshotAt(0)->sourceData.size(), sourceBytes);
  const Step newest = walk(h, true);
  EXPECT_EQ(newest.source, 500);
}

TEST(HistoryRing, NoCarryWhenTheNewOldestHasItsOwnSource) {
  ImageHistory h;
  h.save(tile(0), tile(400));
  const ImageRef s2 = tile(401);
  for (int i = 1; i <= 100; ++i) h.save(tile(i), s2);
  EXPECT_EQ(sourcePositions(h), std::vector<int>{0});
  for (int i = 0; i < 99; ++i) walk(h, true);
  const Step oldest = walk(h, true);
  EXPECT_EQ(oldest.display, 1);
  EXPECT_EQ(oldest.source, 401);
}

// --- Undo, redo and the redo branch -------------------------------------------------------------

TEST(HistoryUndoRedo, FewerThanTwoEntriesAnswerFalse) {
  for (int entries : {0, 1}) {
    SCOPED_TRACE(entries);
    ImageHistory h;
    for (int i = 0; i < entries; ++i) h.save(tile(i), tile(100));
    ImageRef d = tile(9), s = tile(9);
    EXPECT_FALSE(h.undo(d, s));
    EXPECT_FALSE(d || s);
    d = tile(9);
    EXPECT_FALSE(h.redo(d, s));
    EXPECT_FALSE(d || s);
  }
}

TEST(HistoryUndoRedo, StopsAtBothEnds) {
  ImageHistory h;
  for (int i = 0; i < 3; ++i) h.save(tile(i), tile(100));
  EXPECT_EQ(walk(h, false).display, 2);  // already at the newest
  EXPECT_EQ(walk(h, true).display, 1);
  EXPECT_EQ(walk(h, true).display, 0);
  EXPECT_EQ(walk(h, true).display, 0);
  EXPECT_EQ(h.cursorPosition(), 0);
  EXPECT_EQ(walk(h, false).display, 1);
}

TEST(HistoryUndoRedo, SaveAfterUndoDiscardsTheRedoBranch) {
  ImageHistory h;
  const ImageRef src = tile(100);
  for (int i = 0; i < 5; ++i) h.save(tile(i), src);
  walk(h, true);
  walk(h, true);
  h.save(tile(5), src);
  EXPECT_EQ(h.count(), 4);
  EXPECT_EQ(h.memoryUsedBytes(), liveBytes(h));
  EXPECT_EQ(walk(h, false).display, 5);
  EXPECT_EQ(walk(h, false).display, 5);
  const Step prev = walk(h, true);
  EXPECT_EQ(prev.display, 2);
  EXPECT_EQ(prev.source, 100);
}

TEST(HistoryUndoRedo, TruncationKeepsTheSourceTheRemainingEntriesUse) {
  ImageHistory h;
  const ImageRef s1 = tile(101), s2 = tile(102);
  h.save(tile(0), s1);
  h.save(tile(1), s1);
  h.save(tile(2), s2);
  h.save(tile(3), s2);
  walk(h, true);
  walk(h, true);  // at entry 1, whose source is held by entry 0
  h.save(tile(4), s1);
  ASSERT_EQ(h.count(), 3);
  EXPECT_EQ(sourcePositions(h), std::vector<int>{0});
  EXPECT_EQ(walk(h, true).source, 101);
  const Step redo = walk(h, false);
  EXPECT_EQ(redo.display, 4);
  EXPECT_EQ(redo.source, 101);
}

TEST(HistoryUndoRedo, SourceWhoseEntryWasTruncatedIsStoredAgain) {
  // The entry holding s2 goes with the first save after the undo, either a save of s2 itself
  // or a result without source followed by a save of s2.
  for (const bool resultFirst : {false, true}) {
    SCOPED_TRACE(resultFirst ? "result first" : "s2 at once");
    ImageHistory h;
    const ImageRef s1 = tile(101), s2 = tile(102);
    h.save(tile(0), s1);
    h.save(tile(1), s2);
    walk(h, true);
    if (resultFirst) h.save(tile(2), nullptr);
    h.save(tile(3), s2);
    const int n = h.count();
    ASSERT_EQ(n, resultFirst ? 3 : 2);
    EXPECT_EQ(h.snapshotAt(n - 1)->snapshotType, SnapshotKind::SourceChange);
    const Step undo = walk(h, true);
    EXPECT_EQ(undo.source, 101);
    const Step redo = walk(h, false);
    EXPECT_EQ(redo.display, 3);
    EXPECT_EQ(redo.source, 102);
    // s2 is the stored one again: no second copy.
    h.save(tile(4), s2);
    EXPECT_EQ(h.snapshotAt(n)->snapshotType, SnapshotKind::EffectChange);
  }
}

TEST(HistoryUndoRedo, SaveOnAStepKeepsTheSourceItHandedOut) {
  // The window installs the source an undo or redo gives back; the next effect saves with it.
  for (const bool back : {true, false}) {
    SCOPED_TRACE(back ? "after undo" : "after redo");
    ImageHistory h;
    const ImageRef s1 = tile(101);
    h.save(tile(0), s1);
    h.save(tile(1), s1);
    h.save(tile(2), s1);
    walk(h, true);
    ImageRef d, s;
    ASSERT_TRUE(back ? h.undo(d, s) : h.redo(d, s));
    h.save(tile(3), s);
    EXPECT_EQ(sourcePositions(h), std::vector<int>{0});
    EXPECT_EQ(walk(h, true).source, 101);
    EXPECT_EQ(walk(h, false).source, 101);
    h.save(tile(4), tile(105));  // a new source is still a new one
    EXPECT_EQ(sourcePositions(h).back(), h.count() - 1);
  }
}

TEST(HistoryUndoRedo, AStateThatCannotBeReadLeavesTheCursorOnTheShownOne) {
  ImageHistory h;
  const ImageRef s1 = tile(101);
  h.save(tile(0), s1);
  h.save(tile(1), s1, engine::SharedBytes(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00}));  // unreadable
  h.save(tile(2), s1);
  ImageRef d, s;
  EXPECT_FALSE(h.undo(d, s));
  EXPECT_EQ(h.cursorPosition(), 2);
  h.save(tile(3), s1);  // on top of the state shown, which stays
  EXPECT_EQ(h.count(), 4);
  EXPECT_EQ(walk(h, true).display, 2);
}

// --- Event --------------------------------------------------------------------------------------

TEST(HistoryEvent, RaisedOnlyForStoredSavesWithTheSourceFlag) {
  ImageHistory h;
  struct Seen {
    ImageRef display;
    bool sourceChange;
    int countInside;
  };
  std::vector<Seen> seen;
  // The handler calls back in, as the gallery does: the lock must be released by then.
  h.onImageSaved = [&](ImageRef d, ImageRef, bool isSourceChange) {
    seen.push_back({d, isSourceChange, h.count()});
    h.memoryUsedBytes();
  };
  const ImageRef s1 = tile(101), s2 = tile(102);
  struct Call {
    ImageRef display, source;
    bool raised, sourceChange;
  } const calls[] = {
      {nullptr, s1, false, false}, {tile(0), nullptr, true, false}, {tile(1), s1, true, true},
      {tile(2), s1, true, false},  {tile(3), s2, true, true},       {tile(4), nullptr, true, false},
  };
  int expectedCount = 0;
  for (const auto& c : calls) {
    seen.clear();
    h.save(c.display, c.source);
    if (c.raised) ++expectedCount;
    ASSERT_EQ(seen.size(), c.raised ? 1u : 0u);
    if (c.raised) {
      EXPECT_EQ(seen[0].display, c.display);
      EXPECT_EQ(seen[0].sourceChange, c.sourceChange);
      EXPECT_EQ(seen[0].countInside, expectedCount);
    }
  }
  EXPECT_EQ(h.count(), expectedCount);
}

// --- Threads ------------------------------------------------------------------------------------

TEST(HistoryThreads, ConcurrentSavesAndUndosKeepEachResultWithItsSource) {
  ImageHistory h;
  constexpr int kThreads = 4, kSaves = 100;
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&h, t] {
      const ImageRef src = tile(100 + t);
      for (int i = 0; i < kSaves; ++i) h.save(tile(t), src);
    });
  pool.emplace_back([&h] {
    for (int i = 0; i < 300; ++i) {
      ImageRef d, s;
      const bool ok = i % 3 == 2 ? h.redo(d, s) : h.undo(d, s);
      if (ok && indexOf(d) >= 0) {
        EXPECT_EQ(indexOf(s), indexOf(d) + 100);
      }
    }
  });
  for (auto& th : pool) th.join();

  ASSERT_GE(h.count(), 2);
  while (h.cursorPosition() < h.count() - 1) walk(h, false);
  const int n = h.count();
  for (int i = 0; i < n - 1; ++i) {
    const Step st = walk(h, true);
    EXPECT_EQ(st.source, st.display + 100) << "entry " << h.cursorPosition();
  }
  for (int i = 0; i < n - 1; ++i) {
    const Step st = walk(h, false);
    EXPECT_EQ(st.source, st.display + 100) << "entry " << h.cursorPosition();
  }
}
