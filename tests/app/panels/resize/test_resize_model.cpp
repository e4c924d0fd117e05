// The resize panel's linked boxes.
#include <gtest/gtest.h>

#include <limits>

#include "app/panels/resize/resize_model.h"

namespace {

using Box = app::ResizeModel::Box;

// One edit of a fresh model and what all four boxes must read afterwards. The picture size comes
// last with defaults, so a row names it only when it needs something other than 4000 by 3000.
struct Edit {
  const char* what;
  bool locked;
  Box box;
  double value;
  double width, height, widthPercent, heightPercent;
  int pictureWidth = 4000, pictureHeight = 3000;
};

TEST(ResizeModel, BoxesFollowTheEditedOneAsTheLockSays) {
  // Locked, 1000 % of 4000 by 3000 asks for 40000 by 30000; the longer side is held to 20000, so
  // both sides halve and the percentages read 500. With 1280 by 960, a held width of 20000 is
  // 20000 / 1280 = 1562.5 %, which stays above 1000 because it is derived, not typed.
  const Edit cases[] = {
      {"percent, locked", true, Box::WidthPercent, 50, 2000, 1500, 50, 50},
      {"height percent, locked", true, Box::HeightPercent, 10, 400, 300, 10, 10},
      {"width, locked", true, Box::Width, 1000, 1000, 750, 25, 25},
      {"height, locked", true, Box::Height, 600, 800, 600, 20, 20},
      {"width, free", false, Box::Width, 1000, 1000, 3000, 25, 100},
      {"width percent, free", false, Box::WidthPercent, 50, 2000, 3000, 50, 100},
      {"beyond the boxes, locked: shrinks as a whole", true, Box::WidthPercent, 1000, 20000, 15000, 500, 500},
      {"beyond the boxes, free: clamped", false, Box::Width, 90000, 20000, 3000, 500, 100},
      {"beyond the boxes of a small picture: the true percentage", true, Box::Width, 100000, 20000, 15000, 1562.5,
       1562.5, 1280, 960},
      {"past the percent range by pixels: the true percentage", false, Box::Height, 19200, 1280, 19200, 100, 2000, 1280,
       960},
  };
  for (const Edit& c : cases) {
    app::ResizeModel m;
    // The size goes in before the edit, since the percentages and the aspect are taken from it.
    m.setInitialSize(c.pictureWidth, c.pictureHeight);
    m.setLocked(c.locked);
    m.edit(c.box, c.value);
    EXPECT_DOUBLE_EQ(m.value(Box::Width), c.width) << c.what;
    EXPECT_DOUBLE_EQ(m.value(Box::Height), c.height) << c.what;
    EXPECT_DOUBLE_EQ(m.value(Box::WidthPercent), c.widthPercent) << c.what;
    EXPECT_DOUBLE_EQ(m.value(Box::HeightPercent), c.heightPercent) << c.what;
  }
}

// Exact values are kept while linking; only confirming truncates, toward zero.
TEST(ResizeModel, ConfirmTruncatesThePixelBoxesOnly) {
  // The lock is left at its initial state, which links the boxes: the height follows the width
  // below.
  app::ResizeModel m;
  m.setInitialSize(1001, 999);
  m.edit(Box::WidthPercent, 33.3);
  EXPECT_NEAR(m.value(Box::Width), 333.333, 1e-9);
  EXPECT_EQ(m.confirmedWidth(), 333);
  EXPECT_EQ(m.confirmedHeight(), 332);  // 333.333 / (1001 / 999) = 332.667
  // Truncation may give 0, so whoever confirms has to handle an empty size.
  m.edit(Box::Width, 0.9);
  EXPECT_EQ(m.confirmedWidth(), 0);
  m.edit(Box::Width, std::numeric_limits<double>::quiet_NaN());  // ignored
  EXPECT_EQ(m.confirmedWidth(), 0);
}

TEST(ResizeModel, AZeroHeightGivesAspectOne) {
  app::ResizeModel m;
  // No ratio can be formed from 640 / 0, so the height simply copies the width.
  m.setInitialSize(640, 0);
  m.edit(Box::Width, 320);
  EXPECT_DOUBLE_EQ(m.value(Box::Height), 320);
  EXPECT_DOUBLE_EQ(m.value(Box::HeightPercent), 50);  // follows the width's percentage
}

// What was asked beyond the range is noted with the range that held it, so the panel can say why the
// size is not the one typed.
TEST(ResizeModel, ASizeHeldToTheRangeIsNoted) {
  using Limit = app::ResizeModel::Limit;
  // Locked, a height of 16000 needs a width of about 21333, past 20000. Free, 1500 % is cut to
  // 1000 %, still 40000 pixels, so the pixel limit is the one reported. For 96 by 144, 1000 % is
  // only 960 by 1440, which leaves the percent limit.
  const struct {
    app::ResizeModel::Box box;
    double value;
    bool locked, limited;
    Limit limit;
    int pictureWidth = 4000, pictureHeight = 3000;
  } cases[] = {
      {app::ResizeModel::Width, 8000, true, false, Limit::None},
      {app::ResizeModel::Width, 30000, false, true, Limit::Pixels},
      {app::ResizeModel::Height, 16000, true, true, Limit::Pixels},        // the width follows past the range
      {app::ResizeModel::WidthPercent, 1500, false, true, Limit::Pixels},  // 1000 % of 4000 is past it too
      {app::ResizeModel::WidthPercent, 400, false, false, Limit::None},
      {app::ResizeModel::HeightPercent, 5000, true, true, Limit::Percent, 96, 144},
      {app::ResizeModel::Width, 1200, true, false, Limit::None, 96, 144},  // 1250 % follows, not typed
  };
  for (const auto& c : cases) {
    app::ResizeModel m;
    m.setInitialSize(c.pictureWidth, c.pictureHeight);
    m.setLocked(c.locked);
    m.edit(c.box, c.value);
    EXPECT_EQ(m.limited(), c.limited) << c.box << " " << c.value;
    EXPECT_EQ(m.limit(), c.limit) << c.box << " " << c.value;
    // Holds for every row, limited or not.
    EXPECT_LE(m.value(app::ResizeModel::Width), app::ResizeModel::kMaxPixels);
  }
}

}  // namespace
