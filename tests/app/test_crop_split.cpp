// Crop mode and the before/after split on a real workspace, offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/document_host.h"
#include "app/widgets/crop_tool.h"
#include "app/widgets/workspace_view.h"
#include "engine/session.h"
#include "gfx/pixel.h"

namespace {

// The least a crop tool needs from its host: a real session, whose document the tests inspect, and
// notifications that do nothing.
class Host : public app::DocumentHost {
public:
  engine::Session& session() override { return session_; }
  app::PreviewViewport& previewViewport() override { return viewport_; }
  app::TParamsTable& params() override { return params_; }
  int selectedEffectNumber() const override { return 300; }
  void setSelectedEffectNumber(int) override {}
  QString sourceFileName() const override { return {}; }
  void setSourceFileName(const QString&) override {}
  QWidget* dialogParent() override { return nullptr; }
  void showMessage(const QString&) override {}
  void documentReplaced() override {}
  void requestPreview() override {}

private:
  engine::RunObserver observer_;
  // observer_ must stay above this line: members are built in order, and the session takes it in
  // its constructor.
  engine::Session session_{observer_};
  app::PreviewViewport viewport_;
  app::TParamsTable params_;
};

gfx::ImageRef gradient(int w, int h) {
  auto buf = gfx::PixelBuffer::allocate(w, h, false);
  // Red holds the column and green the row, so a pixel of a cut picture tells where it came from.
  // Both wrap at 256: column 300 reads as 44.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) buf->row(y)[x] = gfx::argb(255, x % 256, y % 256, 0);
  return gfx::Image::adopt(std::move(*buf));
}

class CropSplitTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // Qt allows one application object per process, so an existing one is kept.
    if (!QApplication::instance()) {
      // QApplication keeps referring to argc and argv for its whole life, so these must outlive
      // the function.
      static int argc = 1;
      static char name[] = "test_crop_split";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  void SetUp() override {
    workspace.resize(800, 600);
    host.session().document.source = gradient(400, 300);
    host.session().document.result = gradient(400, 300);
    // The starting state is the first history entry, which is why a crop brings the count to 2.
    host.session().document.history.save(host.session().document.result, host.session().document.source);
    workspace.setTransform(1, {100, 50});
  }
  Host host;
  app::WorkspaceView workspace{host.session()};
  // Built from the two members above and therefore destroyed before them.
  app::CropTool crop{host, workspace};
};

TEST_F(CropSplitTest, CommitCutsBothPicturesInOneStep) {
  crop.toggleCropMode();
  ASSERT_TRUE(crop.isActive());
  const gfx::Point pan = workspace.panOffset();
  // The frame starts one pixel inside the whole picture.
  EXPECT_FLOAT_EQ(crop.frame().l, std::nearbyint(pan.x + 1));
  // The frame is in workspace coordinates. At zoom 1, taking off the pan gives the picture area:
  // 50 x 40 pixels from column 10, row 20.
  crop.setFrame(gfx::Rect::xywh(pan.x + 10, pan.y + 20, 50, 40));
  ASSERT_TRUE(crop.applyCrop());
  EXPECT_FALSE(crop.isActive());
  EXPECT_EQ(host.session().document.result->width(), 50);
  EXPECT_EQ(host.session().document.source->height(), 40);
  EXPECT_EQ(gfx::redOf(host.session().document.result->row(0)[0]), 10);  // picture column 10, row 20
  EXPECT_EQ(gfx::greenOf(host.session().document.result->row(0)[0]), 20);
  EXPECT_EQ(host.session().document.history.count(), 2);
}

TEST_F(CropSplitTest, FrameBesideThePictureOrABusyEngineChangesNothing) {
  crop.toggleCropMode();
  // Touches no part of the picture, so there is nothing to cut; crop mode stays on after the
  // refusal.
  crop.setFrame(gfx::Rect::xywh(-500, -500, 50, 50));
  EXPECT_FALSE(crop.applyCrop());
  const uint64_t token = host.session().run.claimBusy(201);
  // This frame does lie on the picture, so the busy claim is the only reason left for refusing.
  crop.setFrame(gfx::Rect::xywh(workspace.panOffset().x, workspace.panOffset().y, 50, 50));
  EXPECT_FALSE(crop.applyCrop());  // an effect started while cropping
  host.session().run.releaseBusy(token);
  EXPECT_EQ(host.session().document.result->width(), 400);
  EXPECT_EQ(host.session().document.history.count(), 1);
  crop.toggleCropMode();  // a second click leaves crop mode
  EXPECT_FALSE(crop.isActive());
}

TEST_F(CropSplitTest, ResultSmallerThanTheSourceIsNeverCutOutOfBounds) {
  host.session().document.result = gradient(100, 80);
  workspace.setTransform(1, {0, 0});
  crop.toggleCropMode();
  // Reaches from -10 to 290 both ways. It is clipped to the 100 x 80 result, and the 400 x 300
  // source is cut to the same area, so the two stay equal in size.
  crop.setFrame(gfx::Rect::xywh(workspace.panOffset().x - 10, workspace.panOffset().y - 10, 300, 300));
  ASSERT_TRUE(crop.applyCrop());
  EXPECT_EQ(host.session().document.result->width(), 100);
  EXPECT_EQ(host.session().document.source->width(), 100);
  EXPECT_EQ(host.session().document.source->height(), 80);
}

TEST_F(CropSplitTest, DividerStartsInTheMiddleAndStaysOnThePicture) {
  workspace.setTransform(2, {10, 0});
  workspace.setSplitView(true);
  EXPECT_FLOAT_EQ(workspace.dividerX(), 410);  // 10 + 400 * 2 / 2
  workspace.setTransform(0.5f, {10, 0});
  // The divider stays at 410 until this call. At zoom 0.5 the picture is 200 wide and ends at 10 +
  // 200 = 210.
  workspace.updateDivider();
  EXPECT_FLOAT_EQ(workspace.dividerX(), 210);  // clamped to the picture's right edge at the new zoom
  EXPECT_TRUE(workspace.dividerBar().visible);
  // The picture is now 150 high and spans -1000 to -850. The bar follows the new transform without
  // another updateDivider.
  workspace.setTransform(0.5f, {10, -1000});
  EXPECT_FALSE(workspace.dividerBar().visible);  // scrolled above the view
  crop.toggleCropMode();
  EXPECT_FALSE(workspace.splitView());  // cropping turns the split off
}

}  // namespace
