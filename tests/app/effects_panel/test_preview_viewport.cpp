// The preview box's crop: pulled inside the picture, sized by the box and the zoom.
#include <gtest/gtest.h>

#include "app/effects_panel/preview_viewport.h"

namespace {

TEST(PreviewViewport, CropIsPulledInsideThePictureAndTheStartStaysThere) {
  struct Case {
    int startX, startY, boxW, boxH;
    float zoom;
    int wantX, wantY, cropW, cropH;
  };
  // Picture is 40 x 30.
  const Case cases[] = {
      {0, 0, 20, 10, 1, 0, 0, 20, 10},
      {35, 25, 20, 10, 1, 20, 20, 20, 10},  // pulled back so the crop ends at the edges
      {5, 5, 100, 100, 1, 0, 0, 40, 30},    // picture smaller than the crop: whole picture
      {-3, -4, 10, 10, 2, 0, 0, 5, 5},      // negative starts become 0; zoom 2 halves the crop
      {0, 0, 10, 10, 0, 0, 0, 10, 10},      // no zoom set: 100 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startX << "," << c.startY << " box " << c.boxW << "x" << c.boxH);
    app::PreviewViewport view{c.startX, c.startY, c.zoom, c.boxW, c.boxH};
    const engine::PreviewCrop crop = view.cropFor(40, 30);
    EXPECT_EQ(view.startX, c.wantX);
    EXPECT_EQ(view.startY, c.wantY);
    EXPECT_EQ(crop.x, c.wantX);
    EXPECT_EQ(crop.y, c.wantY);
    EXPECT_EQ(crop.width, c.cropW);
    EXPECT_EQ(crop.height, c.cropH);
    EXPECT_EQ(crop.viewWidth, c.boxW);
    EXPECT_EQ(crop.viewHeight, c.boxH);
  }
}

}  // namespace
