/*
 * Checks how a picture is zoomed, panned and painted at three depths: the plain functions on
 * numbers alone, their drawing into off-screen surfaces, and the live widget driven by synthetic
 * mouse and wheel events. Widget tests put pictures into the fixture's session, act on the view,
 * then read back its zoom, pan, paint box, emitted labels or single rendered pixels. The
 * full-screen viewer is tested the same way, by its layout, its pixels and the events that close
 * it. Widgets need the one application object from qtApp() first, and effects that end on a timer
 * show up only after waitMs() has run the event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/view/full_screen_viewer.h"
#include "app/view/workspace_view.h"
#include "engine/session.h"
#include "gfx/canvas.h"
#include "gfx/pixel_buffer.h"

namespace {

using app::view::Size;

// Built on the first call and shared by every later one, as Qt allows one application object per
// process. QApplication keeps references to argc and argv, so these must live as long as it does
// and are static rather than locals.
QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "test_workspace_view";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The pixel vector dies on return, so the image has to own a copy. The last size argument is the
// row stride in bytes, four per pixel; widening w to size_t first keeps the products out of int
// range trouble.
gfx::ImageRef solid(int w, int h, uint32_t bgra) {
  std::vector<uint32_t> px(size_t(w) * h, bgra);
  return gfx::Image::copyOf(px.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

// A picture with detail everywhere, so a misplaced source rectangle shows.
gfx::ImageRef pattern(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  // Each step right adds 37 to red and 11 to blue, each step down 53 to green and 11 to blue,
  // wrapping at 256: pixel (1, 0) has red 37, green 0, blue 11, and red at x = 7 is 259 & 255 = 3.
  // Alpha stays 255, so premultiplied and plain values are equal.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = 0xFF000000u | uint32_t((x * 37) & 255) << 16 | uint32_t((y * 53) & 255) << 8 |
                              uint32_t(((x + y) * 11) & 255);
  return gfx::Image::copyOf(px.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

// Runs a nested event loop instead of sleeping, because the view's own timers fire only while
// events are processed.
void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// ---- Zoom steps ----

struct WheelCase {
  float z;
  // The sign gives the direction: above zero multiplies the zoom by the band's factor, zero or
  // below divides.
  int delta;
  double expected;
};

// The factor is 1.03 below 0.5, 1.08 from there up to 1.5 and 1.12 above, chosen by the old zoom
// even when the step crosses a border: 0.49 goes to 0.5047 by the lower factor. Results are then
// held to 0.1..10, so 9.5 * 1.12 = 10.64 becomes 10, and those within about 0.005 of 1 become 1.
TEST(ViewMaths, WheelStepsUseTheBandOfTheZoomBeforeTheStepThenClampAndSnap) {
  const WheelCase cases[] = {
      {0.99f, 120, 0.99 * 1.08},  // 1.0692: close to 1 but outside the snap window
      {1.0f, -120, 1 / 1.08},     // out from 1
      {0.49f, 120, 0.49 * 1.03},  // band below 0.5
      {0.5f, 120, 0.5 * 1.08},    // band below 1.5 starts at 0.5
      {1.49f, -120, 1.49 / 1.08},
      {1.5f, 120, 1.5 * 1.12},  // top band starts at 1.5
      {4.0f, 0, 4.0 / 1.12},    // a zero delta divides
      {9.5f, 120, 10.0},        // clamped at the top
      {0.1f, -120, 0.1},        // and at the bottom
      {0.101f, -120, 0.1},
      {1.004f / 1.08f, 120, 1.0},      // 1.004 snaps to exactly 1
      {0.9951f / 1.08f, 120, 1.0},     // just inside the lower edge
      {0.9945f / 1.08f, 120, 0.9945},  // just outside stays
      {1.0055f / 1.08f, 120, 1.0055},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "z=" << c.z << " delta=" << c.delta);
    const float got = app::view::wheelZoom(c.z, c.delta);
    // A snapped zoom must be exactly 1, not merely close to it, so this case allows no tolerance.
    if (c.expected == 1.0) EXPECT_EQ(got, 1.0f);
    else EXPECT_NEAR(got, c.expected, 1e-5);
  }
  EXPECT_EQ(app::view::zoomLabel(app::view::wheelZoom(1.004f / 1.08f, 120)), "100%");
}

// Buttons use one factor, 1.1, at every zoom, and divide by it on the way out: 9.5 gives 10.45 and
// is held to 10, 0.105 gives about 0.0955 and is held to 0.1.
TEST(ViewMaths, ButtonStepsAreTenPercentClampedAndNeverSnapped) {
  EXPECT_FLOAT_EQ(app::view::buttonZoom(9.5f, true), 10.0f);
  EXPECT_FLOAT_EQ(app::view::buttonZoom(0.105f, false), 0.1f);
  EXPECT_NEAR(app::view::buttonZoom(0.91f, true), 1.001, 1e-6);  // would snap on the wheel
  EXPECT_NEAR(app::view::buttonZoom(2.0f, false), 2 / 1.1, 1e-6);
}

// 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties: they go to the even
// neighbours 12 and 38, where rounding halves up would give 13 for the first.
TEST(ViewMaths, ZoomLabelRoundsHalvesToEven) {
  const std::pair<float, const char*> cases[] = {{1.0f, "100%"},    {0.125f, "12%"},  {0.375f, "38%"},
                                                 {1.0692f, "107%"}, {10.0f, "1000%"}, {0.1f, "10%"}};
  for (const auto& [z, text] : cases) EXPECT_EQ(app::view::zoomLabel(z), text) << z;
}

TEST(ViewMaths, PointUnderTheAnchorStaysThroughManyStepsAndTheClampFreezesThePan) {
  float z = 0.3f;
  gfx::Point pan{-120.5f, 37.25f};
  const gfx::Point m{412, 233};
  // The picture point under the anchor, from view = pan + picture * zoom: here (412 + 120.5) / 0.3
  // = 1775 across and (233 - 37.25) / 0.3 = 652.5 down.
  const double u = (m.x - pan.x) / z, v = (m.y - pan.y) / z;
  // About 50 steps reach zoom 10 and the rest repeat at the clamp. Each pan is computed from the
  // one before, so rounding errors could add up; the tolerance of 0.05 px bounds the total drift,
  // not that of one step.
  for (int i = 0; i < 80; ++i) {  // in to the top clamp
    const float n = app::view::wheelZoom(z, 120);
    pan = app::view::panAbout(pan, z, n, m);
    z = n;
    EXPECT_NEAR(pan.x + u * z, m.x, 0.05) << i;
    EXPECT_NEAR(pan.y + v * z, m.y, 0.05) << i;
  }
  ASSERT_EQ(z, 10.0f);
  // At the clamp the old and new zoom are equal, so the pan must come back bit for bit; otherwise
  // further wheel turns at the limit would make the picture creep.
  const gfx::Point frozen = pan;
  pan = app::view::panAbout(pan, z, app::view::wheelZoom(z, 120), m);
  EXPECT_EQ(pan.x, frozen.x);
  EXPECT_EQ(pan.y, frozen.y);
}

// ---- Fit, 100 %, centring and the paint box ----

TEST(ViewMaths, FitFullSizeCentreAndPaintBox) {
  struct FitCase {
    Size pic, vp;
    float zoom;
    gfx::Point pan;
  };
  // The zoom is the smaller of the two side ratios, held to 0.1..10, and the pan is half of what
  // is left over. For 4000 x 1000 in 800 x 600 that is min(0.2, 0.6) = 0.2, a picture 800 x 200,
  // and a pan of (0, 200). A picture still too large after clamping gets a negative pan: (800 -
  // 10000) / 2 = -4600.
  const FitCase fits[] = {
      {{4000, 1000}, {800, 600}, 0.2f, {0, 200}},
      {{400, 300}, {800, 600}, 2.0f, {0, 0}},
      {{10, 10}, {800, 600}, 10.0f, {350, 250}},          // would be 60: clamped
      {{100000, 10}, {800, 600}, 0.1f, {-4600, 299.5f}},  // would be 0.008: clamped
  };
  for (const auto& f : fits) {
    const auto t = app::view::bestFit(f.pic, f.vp);
    EXPECT_FLOAT_EQ(t.zoom, f.zoom) << f.pic.w;
    EXPECT_NEAR(t.pan.x, f.pan.x, 1e-3) << f.pic.w;
    EXPECT_NEAR(t.pan.y, f.pan.y, 1e-3) << f.pic.w;
  }
  // Centring at zoom 1 works for pictures larger than the view too: (1500 - 4000) / 2 = -1250 and
  // (900 - 3000) / 2 = -1050.
  const auto full = app::view::fullSize({4000, 3000}, {1500, 900});
  EXPECT_EQ(full.zoom, 1.0f);
  EXPECT_FLOAT_EQ(full.pan.x, -1250);
  EXPECT_FLOAT_EQ(full.pan.y, -1050);

  // The paint box is the scaled picture but no smaller than the view: at zoom 0.1 the picture is
  // 400 x 300, so the view's 1500 x 900 is used.
  EXPECT_EQ(app::view::paintBoxSize({4000, 3000}, 2, {1500, 900}), (Size{8000, 6000}));
  EXPECT_EQ(app::view::paintBoxSize({4000, 3000}, 0.1f, {1500, 900}), (Size{1500, 900}));
  EXPECT_EQ(app::view::paintBoxSize({333, 333}, 3.0f, {10, 10}), (Size{999, 999}));  // floored
  // 12 MP at the top zoom: a logical size far beyond any pixel buffer.
  EXPECT_EQ(app::view::paintBoxSize({4032, 3024}, 10, {1920, 1080}), (Size{40320, 30240}));

  // At zoom 2 the picture takes 800 x 600 of the box, leaving (1500 - 800) / 2 = 350 and (900 -
  // 600) / 2 = 150.
  const auto c = app::view::centreIn({400, 300}, 2, {1500, 900});
  EXPECT_FLOAT_EQ(c.x, 350);
  EXPECT_FLOAT_EQ(c.y, 150);
}

// ---- Rendering only the visible part ----

TEST(ViewMaths, VisiblePartMapsTheViewBackIntoThePicture) {
  // 100 x 50 picture at zoom 4 with its top-left 40 px left of and 20 px above the view.
  const auto p = app::view::visiblePart({100, 50}, {-40, -20, 360, 180}, {200, 100});
  // The destination is cut to the view, and the source edges follow by dividing by the zoom: left
  // 40 / 4 = 10, top 20 / 4 = 5, right (200 + 40) / 4 = 60, bottom (100 + 20) / 4 = 30.
  EXPECT_FLOAT_EQ(p.dst.l, 0);
  EXPECT_FLOAT_EQ(p.dst.r, 200);
  EXPECT_FLOAT_EQ(p.dst.b, 100);
  EXPECT_FLOAT_EQ(p.src.l, 10);
  EXPECT_FLOAT_EQ(p.src.t, 5);
  EXPECT_FLOAT_EQ(p.src.r, 60);
  EXPECT_FLOAT_EQ(p.src.b, 30);
  // Wholly inside: the whole picture.
  const auto in = app::view::visiblePart({100, 50}, {10.5f, 20, 60.5f, 45}, {200, 100});
  // The destination keeps its fraction: rounding 10.5 to a whole pixel would shift the picture.
  EXPECT_FLOAT_EQ(in.src.r, 100);
  EXPECT_FLOAT_EQ(in.dst.l, 10.5f);
  // Out of view.
  EXPECT_TRUE(app::view::visiblePart({100, 50}, {200, 0, 300, 50}, {200, 100}).empty());
  EXPECT_TRUE(app::view::visiblePart({100, 50}, {-500, -500, -1, -1}, {200, 100}).empty());
}

// Largest difference in any of the four channels, alpha included, over x0..x1 and y0..y1 with the
// end values left out. Both surfaces must cover that area.
int maxDifference(const gfx::Surface& a, const gfx::Surface& b, int x0, int y0, int x1, int y1) {
  int worst = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((a.row(y)[x] >> s) & 255) - int((b.row(y)[x] >> s) & 255)));
  return worst;
}

// Drawing just the visible part must not shift or rescale the picture, so it is compared with a
// full draw under the same transform. Nearest sampling has to match exactly; the smooth filter may
// differ by 3 per channel, as its source positions are rounded differently. Fractional pans are
// included because a cut at a whole source pixel would show there.
TEST(ViewRender, VisiblePartMatchesDrawingTheWholePicture) {
  const auto pic = pattern(120, 90);
  struct Case {
    float zoom, px, py;
    bool fast;
  };
  const Case cases[] = {{3.0f, -47.3f, -31.6f, false},   {3.0f, -47.3f, -31.6f, true}, {0.7f, 20.25f, 10.5f, false},
                        {7.5f, -400.0f, -250.0f, false}, {1.0f, -13, 7, true},         {1.25f, 60.5f, -20.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " pan " << c.px << "," << c.py << " fast " << c.fast);
    auto got = gfx::Surface::make(160, 120);
    auto want = gfx::Surface::make(160, 120);
    ASSERT_TRUE(got && want);
    const app::view::Transform t{c.zoom, {c.px, c.py}};
    app::view::render(*got, pic, {120, 90}, t, c.fast);
    {
      // Reference: the whole picture drawn over the whole destination.
      gfx::Canvas cv(*want);
      cv.clear(0);
      gfx::Paint bg;
      bg.color = app::view::kBackground;
      bg.antiAlias = true;
      cv.drawRoundRect({0, 0, 160, 120}, 15, 15, bg);
      cv.clipRoundRect({0, 0, 160, 120}, 15, 15, true);
      gfx::Paint p;
      p.antiAlias = true;
      cv.drawImageRect(pic, {0, 0, 120, 90}, app::view::destRect({120, 90}, t),
                       c.fast ? gfx::Sampling::nearest() : gfx::Sampling::mitchell(), &p);
    }
    // Inner part: away from the corners' clip, where both draws must agree to rounding.
    EXPECT_LE(maxDifference(*got, *want, 16, 16, 144, 104), c.fast ? 0 : 3);
  }
}

TEST(ViewRender, BackgroundWithRoundedCornersAndNothingElseWithoutAPicture) {
  auto s = gfx::Surface::make(100, 80);
  ASSERT_TRUE(s);
  // A null picture comes with an empty size and a default transform; only the background may be
  // drawn.
  app::view::render(*s, nullptr, {}, {}, false);
  EXPECT_EQ(s->row(0)[0] >> 24, 0u);  // outside the rounded corner
  EXPECT_EQ(s->row(40)[50], app::view::kBackground);
  // A picture pushed wholly out of view leaves the background.
  app::view::render(*s, solid(10, 10, 0xFFFF0000), {10, 10}, {1, {500, 500}}, false);
  EXPECT_EQ(s->row(40)[50], app::view::kBackground);
}

// ---- The widget ----

class WorkspaceWidget : public testing::Test {
protected:
  // The application must exist before any widget is made. The view is sized but not shown, so most
  // tests run without a window.
  void SetUp() override {
    qtApp();
    view_ = std::make_unique<app::WorkspaceView>(session_);
    view_->resize(800, 600);
    connect();
  }
  // Keeps each label the view emits, in order, so a test can compare the last one with the zoom it
  // expects.
  void connect() {
    QObject::connect(view_.get(), &app::WorkspaceView::zoomChanged, [this](const QString& s) { labels_.push_back(s); });
  }
  // Renders the view into a surface of its own size and reads one pixel as 0xAARRGGBB. It needs no
  // paint event, so it works on a hidden view and shows the state at that moment.
  uint32_t shown(int x, int y) {
    auto s = gfx::Surface::make(view_->width(), view_->height());
    view_->renderTo(*s);
    return s->row(y)[x];
  }
  // `button` is the one that changed and `held` those down after the event, so a move passes
  // NoButton and a release leaves its button out of `held`. sendEvent delivers before it returns,
  // so the result can be checked on the next line.
  void mouse(QEvent::Type type, Qt::MouseButton button, QPointF at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, view_->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &e);
  }
  // Only the angle delta is filled in, the pixel delta stays empty; 120 is one notch of an
  // ordinary wheel.
  void wheel(QPointF at, int delta) {
    QWheelEvent e(at, view_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_.get(), &e);
  }

  // The order matters: the session is built on the observer and the view on the session, and
  // destruction runs in reverse, so the view goes before what it refers to.
  engine::RunObserver observer_;
  engine::Session session_{observer_};
  std::unique_ptr<app::WorkspaceView> view_;
  std::vector<QString> labels_;
};

TEST_F(WorkspaceWidget, WheelZoomsAboutThePointerAndTheBurstEndsWithThePaintBoxResized) {
  session_.document.result = solid(400, 300, 0xFFFF0000);
  session_.document.source = solid(400, 300, 0xFF0000FF);
  view_->fullSizeAndCenter();
  ASSERT_EQ(view_->panOffset().x, 200);
  ASSERT_EQ(view_->paintBoxSize(), (Size{800, 600}));
  const gfx::Point m{250, 180};
  const gfx::Point under = view_->viewToPicture(m);
  // Six steps by 1.08 reach about 1.59, then six by 1.12 about 3.13. No events are processed in
  // between, so the burst cannot end early.
  for (int i = 0; i < 12; ++i) wheel({m.x, m.y}, 120);
  EXPECT_GT(view_->zoomFactor(), 2.0f);
  const gfx::Point after = view_->pictureToView(under);
  EXPECT_NEAR(after.x, m.x, 0.01);
  EXPECT_NEAR(after.y, m.y, 0.01);
  EXPECT_EQ(labels_.back(), view_->zoomLabelText());
  EXPECT_TRUE(view_->isZooming());
  EXPECT_EQ(view_->paintBoxSize(), (Size{800, 600}));  // unchanged during the burst
  // Longer than the pause that ends a burst; the timer then resizes the paint box, here to about
  // 1252 x 939.
  waitMs(250);
  EXPECT_FALSE(view_->isZooming());
  const auto expected = app::view::paintBoxSize({400, 300}, view_->zoomFactor(), {800, 600});
  EXPECT_EQ(view_->paintBoxSize(), expected);

  // Without a source picture the wheel does nothing.
  session_.document.source.reset();
  const float z = view_->zoomFactor();
  wheel({100, 100}, 120);
  EXPECT_EQ(view_->zoomFactor(), z);
}

TEST_F(WorkspaceWidget, RightButtonShowsTheSourceWhileHeldAndLeftButtonPans) {
  session_.document.result = solid(400, 300, 0xFFFF0000);
  session_.document.source = solid(200, 100, 0xFF0000FF);  // another size: stretched over the result's place
  // The result now covers x 200..600 and y 150..450, which the pixel positions below rely on:
  // (590, 440) is just inside and (610, 460) just outside. At its own size the source would not
  // reach the first.
  view_->fullSizeAndCenter();
  EXPECT_EQ(shown(400, 300), 0xFFFF0000u);
  // Through paintEvent as well: the rendered surface reaches the screen unchanged.
  const QImage shot = view_->grab().toImage();
  EXPECT_EQ(shot.pixel(400, 300), 0xFFFF0000u);
  EXPECT_EQ(shot.pixel(100, 300), app::view::kBackground);
  mouse(QEvent::MouseButtonPress, Qt::RightButton, {400, 300}, Qt::RightButton);
  EXPECT_TRUE(view_->isShowingSource());
  EXPECT_EQ(shown(400, 300), 0xFF0000FFu);
  EXPECT_EQ(shown(590, 440), 0xFF0000FFu);  // covers the result's whole rectangle
  EXPECT_EQ(shown(610, 460), app::view::kBackground);
  mouse(QEvent::MouseButtonRelease, Qt::RightButton, {400, 300}, Qt::NoButton);
  EXPECT_EQ(shown(400, 300), 0xFFFF0000u);

  // The pan follows the pointer's total travel from the press: -970 - 10 = -980 across and 25 - 10
  // = 15 down.
  mouse(QEvent::MouseButtonPress, Qt::LeftButton, {10, 10}, Qt::LeftButton);
  mouse(QEvent::MouseMove, Qt::NoButton, {30, 25}, Qt::LeftButton);
  mouse(QEvent::MouseMove, Qt::NoButton, {-970, 25}, Qt::LeftButton);  // never clamped
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {-970, 25}, Qt::NoButton);
  mouse(QEvent::MouseMove, Qt::NoButton, {0, 0}, Qt::NoButton);  // not panning any more
  EXPECT_FLOAT_EQ(view_->panOffset().x, 200 - 980);
  EXPECT_FLOAT_EQ(view_->panOffset().y, 150 + 15);
}

TEST_F(WorkspaceWidget, CentringAfterAZoomUsesTheCurrentPaintBox) {
  session_.document.result = solid(4000, 3000, 0xFFFF0000);
  session_.document.source = session_.document.result;
  view_->resize(1500, 900);
  // Fits at min(0.375, 0.3) = 0.3; twenty steps of 1.1 then bring the zoom to about 2.02 and the
  // paint box to about 8070 px wide.
  view_->calculateBestFitAndCenter();
  while (view_->zoomFactor() < 2) view_->zoomIn();
  waitMs(250);  // the burst ends: the paint box now fits zoom ~2
  ASSERT_GT(view_->paintBoxSize().w, 7000);
  // Back at zoom 1 the box must shrink to 4000 x 3000 before centring; with the old box the pan
  // would be about (8070 - 4000) / 2 = 2035.
  view_->fullSizeInPaintBox();  // Ctrl+0
  EXPECT_EQ(view_->zoomFactor(), 1.0f);
  EXPECT_EQ(view_->paintBoxSize(), (Size{4000, 3000}));
  EXPECT_FLOAT_EQ(view_->panOffset().x, 0);  // the picture's corner in view, not 2000 px away
  EXPECT_FLOAT_EQ(view_->panOffset().y, 0);
  EXPECT_EQ(labels_.back(), "100%");

  // A small picture in the middle of a zoom burst, and a plain centring after a zoom set from outside.
  session_.document.result = solid(300, 200, 0xFF00FF00);
  view_->calculateBestFitAndCenter();
  for (int i = 0; i < 5; ++i) view_->zoomOut();
  // No wait comes before this call, so the burst is still on. The picture is smaller than the
  // view, so the box is 1500 x 900 and the pan (1500 - 300) / 2 = 600 and (900 - 200) / 2 = 350.
  view_->fullSizeInPaintBox();
  EXPECT_FLOAT_EQ(view_->panOffset().x, 600);
  EXPECT_FLOAT_EQ(view_->panOffset().y, 350);
  view_->setTransform(2, {0, 0});
  view_->centerImageInPaintBox();
  EXPECT_FLOAT_EQ(view_->panOffset().x, 450);
  EXPECT_FLOAT_EQ(view_->panOffset().y, 250);
}

TEST_F(WorkspaceWidget, OperationsWithoutAPictureChangeNothing) {
  // Values that no fit or centring would give, so any operation that wrongly acts is noticed.
  // Setting the transform itself needs no picture.
  view_->setTransform(3, {5, 6});
  view_->calculateBestFitAndCenter();
  view_->fullSizeAndCenter();
  view_->fullSizeInPaintBox();
  view_->centerImageInPaintBox();
  view_->zoomIn();
  wheel({10, 10}, 120);
  mouse(QEvent::MouseButtonPress, Qt::RightButton, {10, 10}, Qt::RightButton);
  EXPECT_EQ(view_->zoomFactor(), 3.0f);
  EXPECT_EQ(view_->panOffset().x, 5.0f);
  EXPECT_FALSE(view_->isShowingSource());
}

TEST_F(WorkspaceWidget, ButtonRepeatStepsUntilStopped) {
  session_.document.result = solid(400, 300, 0xFFFF0000);
  session_.document.source = session_.document.result;
  view_->fullSizeAndCenter();
  view_->startZoomRepeat(true);
  waitMs(180);
  view_->stopZoomRepeat();
  const float z = view_->zoomFactor();
  EXPECT_GT(z, 1.15f);  // at least two ticks, however busy the machine
  // A second wait with no change proves that no repeat tick is left pending.
  waitMs(120);
  EXPECT_EQ(view_->zoomFactor(), z);
  // About the view's centre.
  EXPECT_NEAR(view_->pictureToView({200, 150}).x, 400, 0.01);
}

TEST_F(WorkspaceWidget, DoubleClickOpensTheViewerAndAKeyClosesIt) {
  session_.document.result = solid(400, 300, 0xFFFF0000);
  view_->show();
  int opened = 0;
  bool allowed = false;
  view_->setFullScreenAllowed([&] { return allowed; });
  // Finds the viewer among the top-level windows, since the test has no pointer to it, counts it
  // and sends the key release that closes it. Hidden viewers are skipped, so one opening is
  // counted once.
  const auto closeViewer = [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<app::FullScreenViewer*>(w); v && v->isVisible()) {
        ++opened;
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(v, &up);
      }
  };
  // The modal viewer holds up the test's own code while it is open, but timers still fire in its
  // loop, so only a timer can close it from here.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, closeViewer);
  poll.start(20);
  mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, {100, 100}, Qt::LeftButton);
  waitMs(100);
  EXPECT_EQ(opened, 0);  // refused by the guard
  allowed = true;
  mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, {100, 100}, Qt::LeftButton);
  waitMs(100);  // the modal loop runs inside, and the poll closes it
  EXPECT_EQ(opened, 1);
}

// ---- Full-screen viewer ----

TEST(FullScreenViewer, ScalesToTheClientLessAHundredAndCentres) {
  struct Case {
    int pw, ph, cw, ch;
    gfx::Rect r;
  };
  // The scale is the smaller of (client - 100) / picture over the two sides. For the first case
  // 1820 / 1000 = 1.82 beats 980 / 500 = 1.96, giving 1820 x 910 at left 50 and top (1080 - 910) /
  // 2 = 85.
  const Case cases[] = {
      {1000, 500, 1920, 1080, {50, 85, 1870, 995}},  // width decides: 1.82
      {4032, 3024, 1920, 1080, {0, 0, 0, 0}},        // filled in below: height decides
      {10, 10, 300, 200, {100, 50, 200, 150}},       // small pictures are enlarged
  };
  for (const auto& c : cases) {
    const gfx::Rect r = app::FullScreenViewer::pictureRect(c.pw, c.ph, c.cw, c.ch);
    // A zero right edge marks the case whose expected values are fractions and are worked out
    // here: 980 / 3024 is about 0.324, so the width is about 1306.7 and the left edge about 306.7.
    if (c.r.r == 0) {
      const double s = 980.0 / 3024;
      EXPECT_NEAR(r.height(), 980, 1e-3);
      EXPECT_NEAR(r.width(), 4032 * s, 1e-3);
      EXPECT_NEAR(r.l, (1920 - 4032 * s) / 2, 1e-3);
      EXPECT_NEAR(r.t, 50, 1e-3);
      continue;
    }
    EXPECT_NEAR(r.l, c.r.l, 1e-3);
    EXPECT_NEAR(r.t, c.r.t, 1e-3);
    EXPECT_NEAR(r.r, c.r.r, 1e-3);
    EXPECT_NEAR(r.b, c.r.b, 1e-3);
  }
  EXPECT_TRUE(app::FullScreenViewer::pictureRect(0, 10, 300, 200).empty());
  EXPECT_TRUE(app::FullScreenViewer::pictureRect(10, 10, 80, 200).empty());  // no room left
}

TEST(FullScreenViewer, WhiteWithThePictureAndItsShadowAndAClickCloses) {
  qtApp();
  auto s = gfx::Surface::make(400, 300);
  // The 30 x 20 picture is enlarged ten times to 300 x 200 and covers (50, 50) to (350, 250), so
  // (2, 2) lies in the white margin and (200, 150) in the picture.
  app::FullScreenViewer::render(*s, solid(30, 20, 0xFF0000FF));
  EXPECT_EQ(s->row(2)[2], 0xFFFFFFFFu);
  EXPECT_EQ(s->row(150)[200], 0xFF0000FFu);
  const uint32_t below = s->row(262)[200];  // under the picture's bottom edge (at 250)
  EXPECT_LT(below & 255, 255u);             // darkened by the shadow

  app::FullScreenViewer v(solid(30, 20, 0xFF0000FF));
  v.resize(400, 300);
  v.open();
  ASSERT_TRUE(v.isVisible());
  // A release without its press (the end of the opening double-click) does not close.
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(&v, &up);
  EXPECT_TRUE(v.isVisible());
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&v, &down);
  // The same release as before, but now with a press ahead of it, so the click is complete and the
  // viewer closes as accepted.
  QApplication::sendEvent(&v, &up);
  EXPECT_FALSE(v.isVisible());
  EXPECT_EQ(v.result(), QDialog::Accepted);
}

}  // namespace

namespace {

TEST_F(WorkspaceWidget, ResizingAShownViewFitsThePictureAfresh) {
  session_.document.result = session_.document.source = solid(400, 300, 0xFFFF0000);
  view_->show();
  view_->fullSizeAndCenter();
  ASSERT_FLOAT_EQ(view_->zoomFactor(), 1.0f);
  // A visible widget gets its resize event at once, so no wait is needed. The new fit is 200 / 400
  // = 0.5, which puts the corners at (0, 0) and (200, 150); the checks allow half a pixel.
  view_->resize(200, 150);  // e.g. the window restored to a smaller size
  EXPECT_LT(view_->zoomFactor(), 1.0f);
  const gfx::Point topLeft = view_->pictureToView({0, 0});
  const gfx::Point bottomRight = view_->pictureToView({400, 300});
  EXPECT_GE(topLeft.x, -0.5f);
  EXPECT_LE(bottomRight.x, 200.5f);
  EXPECT_LE(bottomRight.y, 150.5f);
}

}  // namespace
