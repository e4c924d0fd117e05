// Oil pastel, its stamp cutting and the brush orientation of stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/painting/brush_orientation.h"
#include "effects/painting/brush_stamps.h"
#include "effects/painting/oil_pastel.h"
#include "engine/effect_engine.h"
#include "gfx/pixel.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace engine;
using painting_fixtures::run;
using testing_support::FakeWindow;

namespace {

std::vector<uint32_t> pixelsOf(const gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}

// An image from a function of (x, y) giving the premultiplied pixel.
template <class F>
gfx::ImageRef picture(int w, int h, F f) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = f(x, y);
  return s->snapshot();
}

// A photo-like picture: colour bands and a diagonal, opaque unless `holes` makes some pixels translucent.
gfx::ImageRef photo(int w, int h, bool holes = false) {
  return picture(w, h, [&](int x, int y) -> uint32_t {
    uint32_t r = uint32_t(x * 255 / std::max(w - 1, 1)), g = uint32_t(y * 255 / std::max(h - 1, 1));
    uint32_t b = (x + y) % 60 < 30 ? 200u : 40u, a = 255;
    if (holes && x % 7 == 0) {
      a = 128;
      r = r * a / 255, g = g * a / 255, b = b * a / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
  });
}

// A 2048-wide sheet of `rows` rows; `painted(k)` says which cells hold a round opaque dab.
template <class F>
gfx::ImageRef sheet(int width, int rows, F painted) {
  return picture(width, rows * 256, [&](int x, int y) -> uint32_t {
    const int k = (y / 256) * 8 + x / 256;
    const int dx = x % 256 - 128, dy = y % 256 - 128;
    return painted(k) && dx * dx + dy * dy < 100 * 100 ? 0xFF000000u : 0u;
  });
}

gfx::ImageRef dabSheet() {
  return sheet(2048, 1, [](int k) { return k < 3; });
}

EffectContext finalContext(gfx::ImageRef brushes, bool erase = true) {
  EffectContext c;
  c.inputs.brushSheet = std::move(brushes);
  c.inputs.eraseBackground = erase;
  return c;
}

const std::array<int, 5> kQuick{10, 70, 1, 30, 100};  // default sizes, few cycles

// ---------------------------------------------------------------------------------------------------
// Brush orientation

gfx::ImageRef alphaShape(int w, int h, uint32_t alpha, bool (*inShape)(int, int)) {
  return picture(w, h, [&](int x, int y) { return inShape(x, y) ? alpha << 24 : 0u; });
}

TEST(BrushOrientation, PrincipalAxisOfTheAlpha) {
  EXPECT_EQ(effects::brushOrientation(nullptr), 0.0f);
  EXPECT_EQ(effects::brushOrientation(alphaShape(20, 20, 255, [](int, int) { return false; })), 0.0f);
  EXPECT_EQ(effects::brushOrientation(
                alphaShape(20, 20, 255, [](int x, int y) { return x >= 5 && x < 15 && y >= 5 && y < 15; })),
            0.0f);
  EXPECT_FLOAT_EQ(effects::brushOrientation(
                      alphaShape(20, 20, 255, [](int x, int y) { return y >= 9 && y < 12 && x >= 2 && x < 18; })),
                  0.0f);
  EXPECT_FLOAT_EQ(effects::brushOrientation(alphaShape(20, 20, 255, [](int x, int) { return x == 10; })),
                  float(M_PI / 2));
  EXPECT_FLOAT_EQ(effects::brushOrientation(alphaShape(20, 20, 255, [](int x, int y) { return x == y; })),
                  float(M_PI / 4));
  EXPECT_FLOAT_EQ(effects::brushOrientation(alphaShape(20, 20, 255, [](int x, int y) { return x == 19 - y; })),
                  float(-M_PI / 4));
  // Only alpha counts, and only its shape: colours and a uniform scale of alpha change nothing.
  auto bar = [](int x, int y) { return std::abs(2 * x - y - 4) < 3; };
  const auto thin = picture(30, 30, [&](int x, int y) { return bar(x, y) ? 0x64000000u : 0u; });
  const auto strong = picture(30, 30, [&](int x, int y) { return bar(x, y) ? 0xC8C8C8C8u : 0u; });
  const auto tinted = picture(30, 30, [&](int x, int y) { return bar(x, y) ? 0x64641030u : 0u; });
  EXPECT_FLOAT_EQ(effects::brushOrientation(thin), effects::brushOrientation(strong));
  EXPECT_EQ(effects::brushOrientation(thin), effects::brushOrientation(tinted));
  EXPECT_NEAR(effects::brushOrientation(thin), std::atan(2.0), 0.02);  // steep, clockwise from x
}

// ---------------------------------------------------------------------------------------------------
// Stamp cutting

TEST(CutBrushStamps, KeepsCellsPaintedInTheCentreColumnInOrder) {
  // Cell k has one probe point painted with alpha 10 + (k % 3): only alpha above 10 keeps a cell;
  // cells 8.. are painted away from the centre column and are dropped.
  const auto s = picture(2048, 512, [](int x, int y) -> uint32_t {
    const int k = (y / 256) * 8 + x / 256, cx = x % 256, cy = y % 256;
    if (k < 8) {
      const int probe = 64 + 32 * (k % 5);
      if (cx == 128 && cy == probe) return uint32_t(10 + k % 3) << 24;
      if (cx == 5 && cy == 5) return uint32_t(k + 1) << 24;  // tags the cell
      return 0u;
    }
    return cx < 100 ? 0xFF000000u : 0u;
  });
  const auto stamps = effects::cutBrushStamps(s);
  std::vector<int> kept;
  for (const auto& st : stamps) {
    ASSERT_EQ(st->width(), 256);
    ASSERT_EQ(st->height(), 256);
    kept.push_back(int(st->row(5)[5] >> 24) - 1);
  }
  EXPECT_EQ(kept, (std::vector<int>{1, 2, 4, 5, 7}));
  EXPECT_EQ(stamps[0]->row(64 + 32)[128], 11u << 24);  // the cell's pixels, unfiltered
}

TEST(CutBrushStamps, NarrowShortAndMissingSheets) {
  EXPECT_TRUE(effects::cutBrushStamps(nullptr).empty());
  EXPECT_TRUE(effects::cutBrushStamps(picture(2048, 255, [](int, int) { return 0xFF000000u; })).empty());
  // 1000 pixels wide: three cells of the first row fit, the fourth ends the cutting.
  EXPECT_EQ(effects::cutBrushStamps(sheet(1000, 2, [](int) { return true; })).size(), 3u);
  EXPECT_EQ(effects::cutBrushStamps(sheet(2048, 2, [](int k) { return k != 3; })).size(), 15u);
}

TEST(StampScratch, RendersWhatTheCanvasDrawsAndClearsThePreviousStamp) {
  // A soft-edged dab with a grain, so that every tap weight counts.
  const auto soft = picture(2048, 256, [](int x, int y) -> uint32_t {
    if (x >= 256) return 0u;
    const double d = std::hypot(x - 128, (y - 128) * 1.4);
    const auto a = unsigned(std::clamp((110 - d) * 4 + double((x * 7 + y * 13) % 40), 0.0, 255.0));
    return d < 110 ? a << 24 : 0u;
  });
  const auto stamps = effects::cutBrushStamps(soft);
  ASSERT_EQ(stamps.size(), 1u);
  effects::StampScratch banded(400), whole(400), windowed(400);
  ASSERT_TRUE(banded.ok() && whole.ok() && windowed.ok());
  const rtl::JobContext job;
  const uint32_t color = 0xC0246090u;
  // Large first, then small: what the large one left must be gone. The unturned one takes the canvas.
  for (const auto& [size, angle] :
       {std::pair{383, 0.3f}, {40, 1.1f}, {250, 2.9f}, {97, -0.7f}, {7, 0.05f}, {150, 0.0f}, {61, 4.0f}}) {
    auto drawn = gfx::Surface::make(400, 400);
    {
      gfx::Canvas canvas(*drawn);
      gfx::Paint paint;
      paint.antiAlias = true;
      paint.alpha = 0.8f;
      paint.colorFilter = gfx::ColorFilter::blend(gfx::unpremultiply(color), gfx::Blend::SrcIn);
      canvas.translate(200, 200);
      canvas.rotateRad(angle);
      const float half = float(size) / 2;
      canvas.drawImageRect(stamps[0], gfx::Rect{0, 0, 256, 256}, gfx::Rect{-half, -half, half, half},
                           gfx::Sampling::mitchell(), &paint);
    }
    banded.render(stamps[0], angle, color, 0.8f, size, job, true);
    whole.render(stamps[0], angle, color, 0.8f, size, job, false);
    for (int y = 0; y < 400; ++y) {
      const auto [x0, x1] = whole.span(y);
      for (int x = 0; x < 400; ++x) {
        ASSERT_EQ(whole.row(y)[x], drawn->row(y)[x]) << size << " " << x << "," << y;
        // Unturned stamps drawn in bands take the canvas's small-draw resampler and may differ slightly.
        if (angle != 0.0f) {
          ASSERT_EQ(banded.row(y)[x], drawn->row(y)[x]) << size << " " << x << "," << y;
        }
        if (x < x0 || x >= x1) {
          ASSERT_EQ(whole.row(y)[x], 0u) << size << " " << x << "," << y;
        }
      }
    }
    // Only the pixels of a coarse grid: those are the draw's, the rest stays clear (unturned ones
    // the canvas draws come whole).
    const bool byCanvas = angle == 0.0f;
    for (const int step : {2, 4}) {
      const int first = 200 - size / 2 - 3;
      whole.render(stamps[0], angle, color, 0.8f, size, job, false, step, first);
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
          const bool onGrid = y >= first && x >= first && (y - first) % step == 0 && (x - first) % step == 0;
          ASSERT_EQ(whole.row(y)[x], onGrid || byCanvas ? drawn->row(y)[x] : 0u)
              << size << " " << step << " " << x << "," << y;
        }
      whole.render(stamps[0], angle, color, 0.8f, size, job, false);
    }
    // A window keeps a turned stamp to its pixels (on the grid): those are the draw's, the rest stays
    // clear, also where the previous, differently cut stamp was. Windows cut through the stamp, hold
    // a corner of the scratch, reach beyond it and miss the stamp.
    if (byCanvas) continue;
    for (const gfx::IRect window :
         {gfx::IRect{150, 120, 90, 300}, {0, 0, 200, 200}, {260, 10, 500, 100}, {395, 395, 5, 5}})
      for (const int step : {1, 2}) {
        const int first = 200 - size / 2 - 3;
        windowed.render(stamps[0], angle, color, 0.8f, size, job, false, step, first, window);
        for (int y = 0; y < 400; ++y)
          for (int x = 0; x < 400; ++x) {
            const bool inside = x >= window.x && x < window.right() && y >= window.y && y < window.bottom();
            const bool onGrid = step == 1 ||
                                (y >= first && x >= first && (y - first) % step == 0 && (x - first) % step == 0);
            ASSERT_EQ(windowed.row(y)[x], inside && onGrid ? drawn->row(y)[x] : 0u)
                << size << " " << step << " " << window.x << "," << window.y << " " << x << "," << y;
          }
      }
  }
}

// ---------------------------------------------------------------------------------------------------
// The effect

TEST(OilPastel, PicturesUnder100PixelsAreLeftAlone) {
  const auto ctx = finalContext(dabSheet());
  for (const auto& size : {std::pair{1, 1}, {1, 300}, {300, 1}, {2, 2}, {99, 500}, {500, 99}}) {
    auto dest = gfx::Surface::make(size.first, size.second);
    for (int y = 0; y < size.second; ++y)
      for (int x = 0; x < size.first; ++x) dest->row(y)[x] = 0x80402010u;
    EXPECT_THROW(run(effects::applyOilPastel, photo(size.first, size.second), *dest, kQuick, false, ctx),
                 engine::NothingToDo);
    EXPECT_THROW(run(effects::applyOilPastel, photo(size.first, size.second), *dest, kQuick, true, ctx),
                 engine::NothingToDo);
    for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x80402010u);
  }
}

TEST(OilPastel, PaintsThePhotoWithColorNeverAboveAlpha) {
  const auto src = photo(160, 120, true);
  auto dest = gfx::Surface::make(160, 120);
  run(effects::applyOilPastel, src, *dest, kQuick, false, finalContext(dabSheet()));
  int painted = 0, err = 0;
  const auto px = pixelsOf(*dest);
  for (size_t n = 0; n < px.size(); ++n) {
    const uint32_t p = px[n], a = p >> 24;
    ASSERT_LE((p >> 16) & 0xFF, a);
    ASSERT_LE((p >> 8) & 0xFF, a);
    ASSERT_LE(p & 0xFF, a);
    if (a) ++painted;
    const uint32_t q = src->data()[n];
    err += std::abs(int((p >> 16) & 0xFF) - int((q >> 16) & 0xFF));
  }
  EXPECT_GT(painted, int(px.size()) * 9 / 10);
  EXPECT_LT(err / int(px.size()), 40);  // the stamps follow the photo's colours
}

TEST(OilPastel, ExtremeAndScriptValuesFinish) {
  const auto src = photo(120, 100);
  const auto ctx = finalContext(dabSheet());
  // Stamps far larger than the picture (the smallest size wins over the picture's half) and values
  // beyond the sliders' range from scripts.
  for (const std::array<int, 5> p : {std::array<int, 5>{0, 0, 0, 0, 0},
                                     {50, 50, 1, 1, 100},
                                     {-40, -7, -3, -1000, -5},
                                     {1000000, 2000000000, -1, -2147483647, 900}}) {
    auto dest = gfx::Surface::make(120, 100);
    // Script values reach the routine held to the sliders' ranges.
    run(effects::applyOilPastel, src, *dest, effects::kOilPastelEffect.routineValues(p), false, ctx);
    for (uint32_t q : pixelsOf(*dest)) ASSERT_LE(q & 0xFF, q >> 24);
  }
}

TEST(OilPastel, PreviewPaintsWhatTheFinalRunPaintsOnTheSameCanvas) {
  // A photo with transparency: the erased canvas of a final run is transparent like a preview's.
  const auto src = photo(140, 110, true);
  effects::setOilPastelClockForTesting(417);
  auto fin = gfx::Surface::make(140, 110), prev = gfx::Surface::make(140, 110);
  run(effects::applyOilPastel, src, *fin, kQuick, false, finalContext(dabSheet()));
  std::atomic<uint64_t> current{1};
  EffectContext pc = finalContext(dabSheet());
  pc.job.preview = true;
  pc.job.generation = 1;
  pc.job.currentGeneration = &current;
  run(effects::applyOilPastel, src, *prev, kQuick, true, pc);
  auto again = gfx::Surface::make(140, 110);
  run(effects::applyOilPastel, src, *again, kQuick, false, finalContext(dabSheet()));
  effects::setOilPastelClockForTesting(-1);
  EXPECT_EQ(pixelsOf(*fin), pixelsOf(*prev));
  EXPECT_EQ(pixelsOf(*fin), pixelsOf(*again));  // same millisecond, same picture
}

TEST(OilPastel, PaintingOverKeepsWhatAlreadyMatches) {
  // The canvas to paint over is the photo itself: no stamp can make it closer, so nothing changes.
  const auto src = photo(150, 120);
  auto dest = gfx::Surface::make(150, 120);
  EffectContext ctx = finalContext(dabSheet(), false);
  ctx.inputs.canvas = src;
  run(effects::applyOilPastel, src, *dest, kQuick, false, ctx);
  EXPECT_EQ(pixelsOf(*dest), pixelsOf(*gfx::Surface::makeFrom(*src)));
}

// At a high quality, the tries of a large stamp are scored side by side: the painting is still the
// one its tries gave scored one after the other (pinned from that painting), with one worker and with
// several.
TEST(OilPastel, TriesScoredSideBySidePaintWhatTheyPaintedOneAfterTheOther) {
  // Three ellipses of different shapes, so that the tries differ.
  const auto ellipses = picture(2048, 256, [](int x, int y) -> uint32_t {
    const int k = x / 256, dx = x % 256 - 128, dy = y - 128;
    const int rx = 110 - 30 * k, ry = 40 + 30 * k;
    return k < 3 && dx * dx * ry * ry + dy * dy * rx * rx < rx * rx * ry * ry ? 0xFF000000u : 0u;
  });
  const auto src = photo(200, 160, true);
  const std::array<int, 5> highQuality{10, 70, 3, 90, 100};
  effects::setOilPastelClockForTesting(417);
  for (const int workers : {1, 4}) {
    rtl::setWorkerCount(workers);
    auto dest = gfx::Surface::make(200, 160);
    run(effects::applyOilPastel, src, *dest, highQuality, false, finalContext(ellipses));
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : pixelsOf(*dest)) h = (h ^ p) * 1099511628211ull;
    EXPECT_EQ(h, 0xf63feff6c1472526ull) << std::hex << h << " with " << workers;
  }
  rtl::setWorkerCount(0);
  effects::setOilPastelClockForTesting(-1);
}

TEST(OilPastel, ASheetWithoutUsableCellsLeavesThePreparedCanvas) {
  auto dest = gfx::Surface::make(120, 100);
  run(effects::applyOilPastel, photo(120, 100), *dest, kQuick, false,
      finalContext(sheet(2048, 1, [](int) { return false; })));
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0xFFFFFFFFu);
}

TEST(OilPastel, CancelledAndStaleRunsEnd) {
  const auto src = photo(120, 100);
  auto dest = gfx::Surface::make(120, 100);
  std::atomic<bool> cancel{true};
  EffectContext fin = finalContext(dabSheet());
  fin.job.cancel = &cancel;
  EXPECT_THROW(run(effects::applyOilPastel, src, *dest, kQuick, false, fin), RunCancelled);
  EXPECT_EQ(dest->row(50)[60], 0u);

  // Cancelled while it paints: the run ends soon, keeping what it painted.
  cancel = false;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    cancel = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(run(effects::applyOilPastel, src, *dest, {0, 100, 100, 100, 100}, false, fin), RunCancelled);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));

  // A stale preview stops too.
  std::atomic<uint64_t> current{2};
  EffectContext stale = finalContext(dabSheet());
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &current;
  auto d2 = gfx::Surface::make(120, 100);
  EXPECT_THROW(run(effects::applyOilPastel, src, *d2, kQuick, true, stale), RunCancelled);
  EXPECT_EQ(d2->row(50)[60], 0u);
}

// Records every picture the main view is given, with its pixels at that moment.
struct RecordingWindow : FakeWindow {
  std::vector<std::pair<gfx::ImageRef, std::vector<uint32_t>>> shown;
  void resultChanged() override {
    FakeWindow::resultChanged();
    if (document.result) shown.push_back({document.result, pixelsOf(*gfx::Surface::makeFrom(*document.result))});
  }
};

TEST(OilPastel, ThroughTheEngine_TheRunKeepsItsSheetAndShowsItsOwnSnapshots) {
  rtl::setMainThread();
  RecordingWindow w;
  w.document.source = photo(200, 150);
  w.document.result = w.document.source;
  w.previewBoxWidth = 200;
  w.previewBoxHeight = 150;
  w.options.eraseBackground = true;
  // The user's sheet has no usable cell when the run starts; swapping in a painted one while the
  // run goes on must not reach it.
  w.options.customBrushes[engine::BrushSheet::Pastel].on = true;
  w.options.customBrushes[engine::BrushSheet::Pastel].sheet = sheet(2048, 1, [](int) { return false; });
  auto& engine = EffectEngine::instance();
  engine.start(w.session, effects::effectNumbered(302), {10, 70, 3, 30, 100});
  w.options.customBrushes[engine::BrushSheet::Pastel].sheet = dabSheet();
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.document.result);
  for (uint32_t p : pixelsOf(*gfx::Surface::makeFrom(*w.document.result))) ASSERT_EQ(p, 0xFFFFFFFFu);

  // With a painted sheet: ten pictures along the way, each its own image that nothing changes later.
  w.shown.clear();
  w.document.result = w.document.source;
  engine.start(w.session, effects::effectNumbered(302), {10, 70, 3, 30, 100});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  EXPECT_GE(w.hides, 1);
  EXPECT_FALSE(w.run.busy());
  ASSERT_GE(w.shown.size(), 10u);
  std::set<uint64_t> distinct;
  for (const auto& [img, px] : w.shown) {
    EXPECT_EQ(pixelsOf(*gfx::Surface::makeFrom(*img)), px);
    distinct.insert(img->uniqueId());
  }
  EXPECT_GE(distinct.size(), 10u);  // ten different pictures, not one slot shown ten times
  EXPECT_NE(w.shown.front().second, w.shown.back().second);

  // A preview ends in the preview box and never hides the progress display.
  const int hides = w.hides;
  w.installedPreview = nullptr;
  engine.startPreview(w.session, effects::effectNumbered(302), {10, 70, 3, 30, 100}, w.previewCrop());
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  EXPECT_EQ(w.hides, hides);
  EXPECT_TRUE(w.installedPreview);
}

}  // namespace
