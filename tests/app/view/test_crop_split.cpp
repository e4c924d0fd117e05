// Crop mode and the before/after split on a real workspace, offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/document/document_host.h"
#include "app/view/crop_tool.h"
#include "app/view/workspace_view.h"
#include "effects/painting/watercolor.h"
#include "engine/session.h"
#include "gfx/pixel.h"

namespace {

// Drives the crop tool and the split divider against a real workspace and engine session, with a
// stub host that supplies the session and ignores notifications. The fixture installs a 400 by 300
// gradient as both source and result, so a cropped pixel's colour tells where it came from. A crop
// test enters crop mode, places the frame in view coordinates, applies it, then reads picture
// sizes, pixels and history count from the session. The workspace refers to that same session, so
// changes made through the host need no copying across.
class Host : public app::DocumentHost {
public:
  engine::Session& session() override { return session_; }
  app::PreviewViewport& previewViewport() override { return viewport_; }
  app::SliderTable& params() override { return params_; }
  const engine::EffectDescriptor* selectedEffect() const override { return &effects::kWatercolorEffect; }
  void setSelectedEffect(const engine::EffectDescriptor*) override {}
  QString sourceFileName() const override { return {}; }
  void setSourceFileName(const QString&) override {}
  QWidget* dialogParent() override { return nullptr; }
  void showMessage(const QString&) override {}
  void documentReplaced() override {}
  void requestPreview() override {}

private:
  // Declared before the session, which is constructed with a reference to it; members are built in
  // this order and destroyed in reverse.
  engine::RunObserver observer_;
  engine::Session session_{observer_};
  app::PreviewViewport viewport_;
  app::SliderTable params_;
};

// Red holds the column and green the row, each modulo 256, so a pixel identifies its position only
// within the first 256 columns and rows: column 266 has red 10 again.
gfx::ImageRef gradient(int w, int h) {
  auto buf = gfx::PixelBuffer::allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) buf->row(y)[x] = gfx::argb(255, x % 256, y % 256, 0);
  return gfx::Image::adopt(std::move(*buf));
}

// Member order matters here: the workspace takes the host's session, and the crop tool takes both,
// so each is built after what it refers to and destroyed before it.
class CropSplitTest : public testing::Test {
protected:
  // Runs before the first fixture object, hence before its widget members, which need an
  // application. The arguments are static because QApplication keeps referring to them for its
  // whole life.
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_crop_split";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  void SetUp() override {
    workspace_.resize(800, 600);
    host_.session().document.source = gradient(400, 300);
    host_.session().document.result = gradient(400, 300);
    // Saves the starting state, so the history count is 1 before any crop.
    host_.session().document.history.save(host_.session().document.result, host_.session().document.source);
    workspace_.setTransform(1, {100, 50});
  }
  Host host_;
  app::WorkspaceView workspace_{host_.session()};
  app::CropTool crop_{host_, workspace_};
};

TEST_F(CropSplitTest, CommitCutsBothPicturesInOneStep) {
  crop_.toggleCropMode();
  ASSERT_TRUE(crop_.isActive());
  const gfx::Point pan = workspace_.panOffset();
  // The frame starts one pixel inside the whole picture.
  EXPECT_FLOAT_EQ(crop_.frame().l, std::nearbyint(pan.x + 1));
  // At zoom 1 with the frame offset from the pan by (10, 20), the cut is picture columns 10 to 59
  // and rows 20 to 59.
  crop_.setFrame(gfx::Rect::xywh(pan.x + 10, pan.y + 20, 50, 40));
  ASSERT_TRUE(crop_.applyCrop());
  EXPECT_FALSE(crop_.isActive());
  EXPECT_EQ(host_.session().document.result->width(), 50);
  EXPECT_EQ(host_.session().document.source->height(), 40);
  EXPECT_EQ(gfx::redOf(host_.session().document.result->row(0)[0]), 10);  // picture column 10, row 20
  EXPECT_EQ(gfx::greenOf(host_.session().document.result->row(0)[0]), 20);
  // The starting state plus one entry for the crop, although two pictures changed.
  EXPECT_EQ(host_.session().document.history.count(), 2);
}

TEST_F(CropSplitTest, FrameBesideThePictureOrABusyEngineChangesNothing) {
  crop_.toggleCropMode();
  crop_.setFrame(gfx::Rect::xywh(-500, -500, 50, 50));
  EXPECT_FALSE(crop_.applyCrop());
  // Holding the claim makes the run busy, so a frame that does overlap the picture is refused as
  // well.
  const uint64_t token = host_.session().run.claim(engine::effectClaim(effects::effectNumbered(201)));
  crop_.setFrame(gfx::Rect::xywh(workspace_.panOffset().x, workspace_.panOffset().y, 50, 50));
  EXPECT_FALSE(crop_.applyCrop());  // an effect started while cropping
  host_.session().run.release(token);
  EXPECT_EQ(host_.session().document.result->width(), 400);
  EXPECT_EQ(host_.session().document.history.count(), 1);
  crop_.toggleCropMode();  // a second click leaves crop mode
  EXPECT_FALSE(crop_.isActive());
}

TEST_F(CropSplitTest, ResultSmallerThanTheSourceIsNeverCutOutOfBounds) {
  host_.session().document.result = gradient(100, 80);
  workspace_.setTransform(1, {0, 0});
  crop_.toggleCropMode();
  // The frame spans -10 to 290 in picture coordinates; clipped to the 100 by 80 result it becomes
  // 0 to 100 by 0 to 80, and the larger source is cut to that same area.
  crop_.setFrame(gfx::Rect::xywh(workspace_.panOffset().x - 10, workspace_.panOffset().y - 10, 300, 300));
  ASSERT_TRUE(crop_.applyCrop());
  EXPECT_EQ(host_.session().document.result->width(), 100);
  EXPECT_EQ(host_.session().document.source->width(), 100);
  EXPECT_EQ(host_.session().document.source->height(), 80);
}

TEST_F(CropSplitTest, DividerStartsInTheMiddleAndStaysOnThePicture) {
  workspace_.setTransform(2, {10, 0});
  workspace_.setSplitView(true);
  EXPECT_FLOAT_EQ(workspace_.dividerX(), 410);  // 10 + 400 * 2 / 2
  // The picture is now 200 wide and spans 10 to 210, which leaves the divider's old 410 outside
  // it.
  workspace_.setTransform(0.5f, {10, 0});
  workspace_.updateDivider();
  EXPECT_FLOAT_EQ(workspace_.dividerX(), 210);  // clamped to the picture's right edge at the new zoom
  EXPECT_TRUE(workspace_.dividerBar().visible);
  workspace_.setTransform(0.5f, {10, -1000});
  EXPECT_FALSE(workspace_.dividerBar().visible);  // scrolled above the view
  crop_.toggleCropMode();
  EXPECT_FALSE(workspace_.splitView());  // cropping turns the split off
}

}  // namespace
