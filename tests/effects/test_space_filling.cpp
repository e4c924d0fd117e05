// Mosaic, circles and triangles: sizes from the sliders, colours kept to their side of an edge,
// coverage bookkeeping, drawing where coverage says, repeatability, previews, outlines and the ways a
// run ends early.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/mosaic/space_filling.h"
#include "engine/effect_engine.h"
#include "gfx/pixel.h"
#include "gfx/surface.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"
#include "slider_run.h"

using namespace engine;
using namespace effects::mosaic;
using testing_support::FakeWindow;
using testing_support::solidImage;

namespace {

// Few trials, a narrow size range: small runs that still go through every stage.
constexpr std::array<int, 5> kQuick{0, 40, 20, 35, 25};
constexpr ShapeKind kAllShapes[] = {ShapeKind::Squares, ShapeKind::Discs, ShapeKind::Triangles};

const char* nameOf(ShapeKind k) {
  return k == ShapeKind::Squares ? "squares" : k == ShapeKind::Discs ? "discs" : "triangles";
}

struct Outcome {
  std::unique_ptr<gfx::Surface> dest;
  SpaceFillingStats stats;
  uint32_t at(int x, int y) const { return dest->row(y)[x]; }
};

Outcome run(ShapeKind kind, const gfx::ImageRef& src, std::array<int, 5> p, EffectContext ctx = {},
            bool preview = false, int workers = 2, size_t tableLimit = 0) {
  Outcome o;
  o.dest = gfx::Surface::make(src->width(), src->height());
  const EffectRun a = painting_fixtures::args(src, *o.dest, p, preview, ctx);
  SpaceFillingOptions opt;
  opt.numWorkers = workers;
  opt.tableByteLimit = tableLimit;
  opt.stats = &o.stats;
  runSpaceFilling(kind, a, opt);
  return o;
}

EffectContext outlined(uint32_t color) {
  EffectContext c;
  c.inputs.drawContour = true;
  c.inputs.contourColor = color;
  return c;
}

// Red on the left, blue on the right: one hard vertical edge at x = w / 2.
gfx::ImageRef splitPicture(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu;
  return s->snapshot();
}

// Soft colour blobs with a few hard steps: something to place shapes on, something to avoid.
gfx::ImageRef blotchyPicture(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = 120 + int(60 * std::sin(x * 0.05)), g = 100 + int(50 * std::cos(y * 0.07));
      const int b = ((x / 37 + y / 29) % 2) ? 200 : 40;
      s->row(y)[x] = gfx::argb(255, unsigned(r), unsigned(g), unsigned(b));
    }
  return s->snapshot();
}

std::vector<uint32_t> pixelsOf(const gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}

bool insideShape(ShapeKind k, const ShapeCandidate& c, float px, float py) {
  switch (k) {
    case ShapeKind::Squares: return PlacementContext::pointInSquare(px, py, c.x, c.y, c.half, c.cosR, c.sinR);
    case ShapeKind::Discs: return PlacementContext::pointInCircle(px, py, c.x, c.y, c.half);
    default: return PlacementContext::pointInTriangle(px, py, c.x, c.y, c.half, c.cosR, c.sinR);
  }
}

TEST(SpaceFillingParams, FromTheSliders) {
  struct Case {
    std::array<int, 5> p;
    int w, h;
    bool preview;
    float maxHalf, minHalf;
    int trialsBase, numRot;
  };
  const Case cases[] = {
      {{20, 20, 80, 35, 25}, 1000, 800, true, 48.4f, 2.8f, 4100, 6},
      {{20, 20, 80, 35, 25}, 1000, 800, false, 48.4f / 1.5f, 2.8f / 1.5f, 4100, 6},
      {{0, 100, 0, 35, 0}, 1000, 800, true, 2.0f, 1.5f, 500, 4},  // minHalf 8 > 0.7 maxHalf
      {{0, 100, 0, 35, 100}, 1000, 800, false, 2.0f / 1.5f, 1.0f, 500, 14},
      {{100, 0, 100, 35, 50}, 40, 30, true, 13.5f, 1.5f, 18500, 9},  // capped by 0.45 * 30
      {{-5, 0, 250, 35, 50}, 1000, 800, true, 60.0f, 1.5f, 500, 9},  // out-of-range sliders clamped
  };
  for (const Case& c : cases) {
    // The engine holds the values to the sliders' ranges before the routine derives its sizes.
    const std::array<int, 5> v = effects::kMosaicEffect.routineValues(c.p);
    const SpaceFillingParams p = deriveSpaceFillingParams(
        effect_runs::sliderRun({v[0], v[1], v[2], v[3], v[4]}, c.preview), c.w, c.h);
    EXPECT_NEAR(p.maxHalf, c.maxHalf, 1e-4) << c.p[2];
    EXPECT_NEAR(p.minHalf, c.minHalf, 1e-4) << c.p[1];
    EXPECT_EQ(p.trialsBase, c.trialsBase);
    EXPECT_EQ(p.numRot, c.numRot);
    EXPECT_NEAR(p.colorTolSq, 45.25f * 45.25f, 1e-2);
  }
  struct Rot {
    float half;
    int numRot, want;
  };
  const Rot rots[] = {{2, 14, 1}, {2.01f, 4, 4}, {5, 14, 14}, {5.5f, 14, 5},
                      {12, 4, 4}, {12.5f, 4, 3}, {25, 14, 3}, {25.5f, 14, 1}};
  for (const Rot& r : rots) EXPECT_EQ(rotationCountForSize(r.half, r.numRot), r.want) << r.half;
}

// Many equal sizes (flat areas give them by the million) sort in linear-logarithmic time and keep their
// row-by-row order.
TEST(SpaceFillingIslands, SortIsDescendingAndKeepsTiesInOrder) {
  std::vector<UniformCenter> c;
  for (int i = 0; i < 1000000; ++i) c.push_back({i % 1000, i / 1000, i % 250000 == 7 ? 9.0f : 4.0f});
  sortUniformCenters(c);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[size_t(i)].maxHalf, 9.0f);
  EXPECT_EQ(c[0].y, 0);
  EXPECT_EQ(c[3].y, 750);
  for (size_t i = 5; i < c.size(); ++i) {
    ASSERT_EQ(c[i].maxHalf, 4.0f);
    ASSERT_LT(c[i - 1].y * 1000 + c[i - 1].x, c[i].y * 1000 + c[i].x) << i;
  }
}

// Shapes take the colour of their own side: on white, red pixels stay red + white (G == B) and blue
// pixels blue + white (R == G), away from the edge where the small gap shapes may straddle it.
TEST(SpaceFilling, ColorsStayOnTheirSideOfAnEdge) {
  const int width = 120, height = 80;
  const auto src = splitPicture(width, height);
  for (ShapeKind k : kAllShapes) {
    const Outcome o = run(k, src, kQuick);
    const SpaceFillingParams p = deriveSpaceFillingParams(effect_runs::sliderRun({0, 40, 20, 35, 25}), width, height);
    const float margin = 3 * p.minHalf + 2;
    int bad = 0, colored = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (std::fabs(x + 0.5f - width / 2) <= margin) continue;
        const uint32_t c = o.at(x, y);
        const int r = gfx::redOf(c), g = gfx::greenOf(c), b = gfx::blueOf(c);
        if (x < width / 2 ? g != b : r != g) ++bad;
        if (c != 0xFFFFFFFFu) ++colored;
      }
    EXPECT_EQ(bad, 0) << nameOf(k);
    EXPECT_GT(colored, width * height / 2) << nameOf(k);
  }
}

// Pictures with transparency: the canvas starts clear and the shapes carry the picture's colour at the
// picture's alpha, so away from the edge a pixel has, un-premultiplied, its side's colour, and is no
// more opaque than its side except where two neighbours' antialiased edges share it (never more than
// two layers). Premultiplied colour taken for straight colour gave opaque shapes of half the
// brightness, and black ones (outlined) over the clear part of a picture.
TEST(SpaceFilling, PicturesWithTransparencyKeepTheirColorsAndAlpha) {
  const int width = 120, height = 80;
  struct Case {
    uint32_t left, right;
    bool outlines;
  };
  const float margin =
      3 * deriveSpaceFillingParams(effect_runs::sliderRun({0, 40, 20, 35, 25}), width, height).minHalf + 2;
  for (const Case c : {Case{0x80800000u, 0x80000080u, false}, {0x00000000u, 0xFFFF0000u, true}}) {
    auto s = gfx::Surface::make(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) s->row(y)[x] = x < width / 2 ? c.left : c.right;
    const auto src = s->snapshot();
    for (ShapeKind k : kAllShapes) {
      const Outcome o = run(k, src, kQuick, c.outlines ? outlined(0xFF00FF00u) : EffectContext{});
      int wrong = 0, seams = 0, likeTheSide = 0, counted = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          if (std::fabs(x + 0.5f - width / 2) <= margin) continue;
          ++counted;
          const uint32_t side = gfx::unpremultiply(x < width / 2 ? c.left : c.right);
          const uint32_t px = gfx::unpremultiply(o.at(x, y));
          const int a = int(gfx::alphaOf(px)), sideA = int(gfx::alphaOf(side));
          if (a > 255 - (255 - sideA) * (255 - sideA) / 255 + 1) ++wrong;
          seams += a > sideA + 2;
          if (!c.outlines && a >= 64)
            for (int shift : {0, 8, 16}) wrong += std::abs(int((px >> shift) & 0xFF) - int((side >> shift) & 0xFF)) > 3;
          likeTheSide += a >= sideA - 8;
        }
      EXPECT_EQ(wrong, 0) << nameOf(k) << " " << std::hex << c.left;
      EXPECT_LT(seams, counted / 10) << nameOf(k) << " " << std::hex << c.left;
      EXPECT_GT(likeTheSide, counted / 2) << nameOf(k) << " " << std::hex << c.left;
    }
  }
}

// Coverage bookkeeping: tile counts match the map, no pixel is claimed twice, the map is exactly the
// union of the placed shapes, and most of the picture ends up covered.
TEST(SpaceFilling, CoverageIsExactlyThePlacedShapes) {
  const int width = 150, height = 100;
  const auto src = blotchyPicture(width, height);
  for (ShapeKind k : kAllShapes) {
    const Outcome o = run(k, src, kQuick);
    const SpaceFillingStats& s = o.stats;
    ASSERT_EQ(s.w, width);
    EXPECT_EQ(s.overlaps, 0) << nameOf(k);
    std::vector<int32_t> tiles(s.tileCoveredCount.size(), 0);
    int64_t count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (s.covered[size_t(y) * width + x]) {
          ++tiles[size_t(y / 16) * s.tilesX + x / 16];
          ++count;
        }
    EXPECT_EQ(tiles, s.tileCoveredCount) << nameOf(k);
    EXPECT_EQ(count, s.coveredCount) << nameOf(k);
    EXPECT_GT(count, int64_t(width) * height * 6 / 10) << nameOf(k);

    std::vector<uint8_t> rebuilt(size_t(width) * height, 0);
    for (const ShapeCandidate& c : s.placed) {
      const PixelBox b = c.half <= 2               ? smallShapeBox(c.x, c.y, c.half, width, height)
                         : k == ShapeKind::Squares ? SquareShape(c.x, c.y, c.half, c.cosR, c.sinR).box(width, height)
                                                   : discBox(c.x, c.y, c.half, width, height);
      for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x)
          if (c.half <= 2 || insideShape(k, c, x + 0.5f, y + 0.5f)) rebuilt[size_t(y) * width + x] = 1;
    }
    EXPECT_EQ(rebuilt, s.covered) << nameOf(k);
  }
}

// Drawn where covered: starting from a transparent canvas, covered pixels come out (nearly all) opaque
// and no opaque pixel lies away from the covered ones.
TEST(SpaceFilling, ShapesAreDrawnWhereTheyCover) {
  const int width = 150, height = 100;
  const auto src = blotchyPicture(width, height);
  EffectContext keep;
  keep.inputs.eraseBackground = false;  // and no picture to paint over: the canvas stays transparent
  for (ShapeKind k : kAllShapes) {
    const Outcome o = run(k, src, kQuick, keep);
    const auto& cov = o.stats.covered;
    int64_t coveredOpaque = 0, coveredTotal = 0, strays = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool opaque = gfx::alphaOf(o.at(x, y)) >= 128;
        if (cov[size_t(y) * width + x]) {
          ++coveredTotal;
          coveredOpaque += opaque;
          continue;
        }
        bool nearCovered = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < width && ny < height && cov[size_t(ny) * width + nx]) nearCovered = true;
          }
        if (opaque && !nearCovered) ++strays;
      }
    EXPECT_GT(coveredOpaque, coveredTotal * 97 / 100) << nameOf(k);
    EXPECT_EQ(strays, 0) << nameOf(k);
  }
}

TEST(SpaceFilling, SameWorkersSameSeedsSamePicture) {
  const auto src = blotchyPicture(90, 70);
  for (ShapeKind k : kAllShapes) {
    const Outcome a = run(k, src, kQuick, {}, false, 3);
    const Outcome b = run(k, src, kQuick, {}, false, 3);
    EXPECT_EQ(pixelsOf(*a.dest), pixelsOf(*b.dest)) << nameOf(k);
  }
}

// P5 sets the rotations of squares and triangles; discs have none to set.
TEST(SpaceFilling, QualityMattersOnlyToTurnedShapes) {
  const auto src = blotchyPicture(90, 70);
  const std::array<int, 5> other{0, 40, 20, 35, 100};
  for (ShapeKind k : kAllShapes) {
    const Outcome a = run(k, src, kQuick);
    const Outcome b = run(k, src, other);
    if (k == ShapeKind::Discs) EXPECT_EQ(pixelsOf(*a.dest), pixelsOf(*b.dest));
    else EXPECT_NE(pixelsOf(*a.dest), pixelsOf(*b.dest)) << nameOf(k);
  }
}

// Outlines: an opaque colour shows on top; a colour with alpha 0 leaves the picture as without outlines.
TEST(SpaceFilling, OutlinesInTheChosenColorAndOpacity) {
  const auto src = splitPicture(90, 60);
  for (ShapeKind k : kAllShapes) {
    const Outcome plain = run(k, src, kQuick);
    const Outcome invisible = run(k, src, kQuick, outlined(0x0000FF00u));
    EXPECT_EQ(pixelsOf(*plain.dest), pixelsOf(*invisible.dest)) << nameOf(k);
    const Outcome green = run(k, src, kQuick, outlined(0xFF00FF00u));
    int greenish = 0;
    for (uint32_t c : pixelsOf(*green.dest))
      if (gfx::greenOf(c) > gfx::redOf(c) + 60 && gfx::greenOf(c) > gfx::blueOf(c) + 60) ++greenish;
    EXPECT_GT(greenish, 200) << nameOf(k);
  }
}

TEST(SpaceFilling, PreviewComesBackAtTheCropsSize) {
  const auto src = blotchyPicture(61, 43);
  for (ShapeKind k : kAllShapes) {
    const Outcome o = run(k, src, kQuick, {}, true);
    EXPECT_EQ(o.stats.w, 92) << nameOf(k);  // worked on 1.5 times the crop
    ASSERT_EQ(o.dest->width(), 61);
    ASSERT_EQ(o.dest->height(), 43);
    int opaque = 0;
    for (uint32_t c : pixelsOf(*o.dest)) opaque += gfx::alphaOf(c) == 255;
    EXPECT_EQ(opaque, 61 * 43) << nameOf(k);
  }
}

TEST(SpaceFilling, TinyPicturesHaveNothingToDo) {
  for (auto [w, h] : {std::pair{3, 40}, std::pair{40, 3}}) {
    auto dest = gfx::Surface::make(w, h);
    EffectContext ctx;
    const EffectRun a = painting_fixtures::args(solidImage(w, h, 0xFF336699u), *dest, {}, false, ctx);
    EXPECT_THROW(runSpaceFilling(ShapeKind::Squares, a), NothingToDo) << w;
  }
  const Outcome o = run(ShapeKind::Squares, solidImage(4, 4, 0xFF336699u), kQuick);
  EXPECT_GT(o.stats.coveredCount, 0);
}

// A user's cancel during the run leaves it by the silent abort.
TEST(SpaceFilling, CancelMidRunAborts) {
  rtl::setMainThread();
  struct CancellingWindow : FakeWindow {
    void progressShown(double p) override {
      FakeWindow::progressShown(p);
      if (p >= 10) run.cancel = true;
    }
  } w;
  for (ShapeKind k : kAllShapes) {
    w.run.cancel = false;
    w.shownProgress.clear();
    EffectContext ctx;
    ctx.session = &w.session;
    ctx.owner.emplace(w.session.callOwner());
    ctx.job.cancel = &w.run.cancel;
    // Large enough for a run that outlasts the progress display's pace: a smaller picture is searched
    // with fewer trials and can be done before a second progress value is shown.
    EXPECT_THROW(run(k, blotchyPicture(600, 400), {20, 20, 60, 35, 25}, ctx), RunCancelled) << nameOf(k);
    ASSERT_FALSE(w.shownProgress.empty());
    EXPECT_LT(w.shownProgress.back(), 95) << nameOf(k);  // stopped before the gaps were filled
  }
}

// Short of memory for the working tables: the run leaves with bad_alloc at whichever stage it happens.
TEST(SpaceFilling, OutOfMemoryLeavesCleanly) {
  const auto src = blotchyPicture(100, 80);
  const Outcome full = run(ShapeKind::Squares, src, kQuick);
  ASSERT_GT(full.stats.peakTableBytes, 0u);
  for (size_t limit : {size_t(1000), full.stats.peakTableBytes / 2, full.stats.peakTableBytes - 1})
    EXPECT_THROW(run(ShapeKind::Squares, src, kQuick, {}, false, 2, limit), std::bad_alloc) << limit;
  EXPECT_NO_THROW(run(ShapeKind::Squares, src, kQuick, {}, false, 2, full.stats.peakTableBytes));
}

class SpaceFillingJobs : public ::testing::Test {
protected:
  void SetUp() override { rtl::setMainThread(); }
  void finish() {
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
    rtl::pumpMainThreadCalls();
  }
  FakeWindow window_;
};

// Below 4 pixels a side the document, its history and the busy state are as they were, and each run
// says why.
TEST_F(SpaceFillingJobs, TinyPictureLeavesTheDocumentAlone) {
  window_.document.source = solidImage(3, 3, 0xFF336699u);
  window_.document.result = solidImage(3, 3, 0xFF112233u);
  window_.document.history.save(window_.document.result, window_.document.source);
  const gfx::ImageRef before = window_.document.result;
  for (int effect : {500, 502, 503}) {
    EffectEngine::instance().start(window_.session, effects::effectNumbered(effect), {20, 20, 80, 35, 25});
    finish();
    EXPECT_EQ(window_.document.result, before) << effect;
    EXPECT_EQ(window_.document.history.count(), 1) << effect;
    EXPECT_FALSE(window_.run.busy());
  }
  ASSERT_EQ(window_.messages.size(), 3u);
  EXPECT_EQ(window_.messages.front(), engine::tooSmallMessage("Effect500", 4));
}

// The outline switch and colour are taken when the run starts; changing them meanwhile does not reach it.
TEST_F(SpaceFillingJobs, OutlineOptionsAreTakenAtTheStart) {
  window_.document.source = splitPicture(90, 60);
  window_.document.result = window_.document.source;
  window_.options.drawContours = true;
  window_.options.contourColor = 0xFF00FF00u;
  EffectEngine::instance().start(window_.session, effects::effectNumbered(500), {0, 40, 20, 35, 25});
  window_.options.drawContours = false;
  window_.options.contourColor = 0xFF000000u;
  finish();
  int greenish = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 90; ++x) {
      const uint32_t c = window_.document.result->row(y)[x];
      if (gfx::greenOf(c) > gfx::redOf(c) + 60 && gfx::greenOf(c) > gfx::blueOf(c) + 60) ++greenish;
    }
  EXPECT_GT(greenish, 200);
}

// Out of memory in a final run: the picture stays, nothing is recorded, and the user is told.
TEST_F(SpaceFillingJobs, OutOfMemoryInAFinalRunIsReported) {
  constexpr int kStarved = 9510;
  const EffectDescriptor& starved = testing_support::testEffect(kStarved, [](const EffectRun& a) {
    SpaceFillingOptions opt;
    opt.tableByteLimit = 4096;
    runSpaceFilling(ShapeKind::Squares, a, opt);
  });
  window_.document.source = blotchyPicture(100, 80);
  window_.document.result = window_.document.source;
  window_.document.history.save(window_.document.result, window_.document.source);
  EffectEngine::instance().start(window_.session, starved, {20, 20, 80, 35, 25});
  finish();
  EXPECT_EQ(window_.document.result, window_.document.source);
  EXPECT_EQ(window_.document.history.count(), 1);
  EXPECT_FALSE(window_.run.busy());
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0], outOfMemoryMessage("Effect9510"));
}

}  // namespace
