// The drawing effects draw right up to the picture's edges: on an opaque photo the outermost rows and
// columns are opaque and continue the picture, with no seam of paper, workspace or ink along a border.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "gfx/codec.h"
#include "gfx/resample.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/resource_bundle.h"

namespace {

struct Case {
  int effect;  // run at its default sliders
  const char* photo;
  int w, h;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "effect " << c.effect << " on " << c.photo; }

gfx::ImageRef loadPhoto(const Case& c) {
  const auto decoded = gfx::codec::decodeFile(std::filesystem::path(PV_TESTDATA_DIR) / "photos" / c.photo);
  if (!decoded.image) return nullptr;
  return gfx::resize(*decoded.image, c.w, c.h, gfx::Sampling::mitchell());
}

gfx::ImageRef runEffect(const Case& c, const gfx::ImageRef& src) {
  const auto dest = effect_runs::runEffect(c.effect, effect_runs::defaultsOf(c.effect), src, 4321, 2);
  rtl::setWorkerCount(0);
  return dest->snapshot();
}

// Mean grey of the rows (or columns) of a picture, and the smallest alpha met on each.
struct Lines {
  std::vector<double> grey;
  std::vector<int> minAlpha;
};

Lines lines(const gfx::Image& img, bool columns) {
  const int n = columns ? img.width() : img.height(), len = columns ? img.height() : img.width();
  Lines l{std::vector<double>(size_t(n), 0.0), std::vector<int>(size_t(n), 255)};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < len; ++j) {
      const uint32_t p = columns ? img.row(j)[i] : img.row(i)[j];
      l.grey[size_t(i)] += (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0 / len;
      l.minAlpha[size_t(i)] = std::min(l.minAlpha[size_t(i)], int(p >> 24));
    }
  return l;
}

class DrawingEdges : public testing::TestWithParam<Case> {
protected:
  static void SetUpTestSuite() {
    rtl::setMainThread();
    rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  }
};

// Each outermost line must be opaque, and must differ from its inner neighbour no more than a few
// times as much as neighbouring lines inside the picture typically do (the two outermost lines at
// either end left out). Drawn textures make single steps inside reach about 3.5 times the typical
// one; a line of paper, workspace or piled-up ink along a border reaches 15 times and more.
TEST_P(DrawingEdges, OutermostRowsAndColumnsAreOpaqueAndContinueThePicture) {
  const Case c = GetParam();
  const auto src = loadPhoto(c);
  ASSERT_TRUE(src);
  const auto out = runEffect(c, src);
  for (bool columns : {false, true}) {
    const Lines l = lines(*out, columns);
    const size_t n = l.grey.size();
    double typical = 0;
    for (size_t i = 2; i + 3 < n; ++i) typical += std::abs(l.grey[i + 1] - l.grey[i]) / double(n - 5);
    const char* what = columns ? "column" : "row";
    const size_t ends[2][2] = {{0, 1}, {n - 1, n - 2}};
    for (const auto& e : ends) {
      const double step = std::abs(l.grey[e[0]] - l.grey[e[1]]);
      std::printf("effect %d %s %s %zu: grey %.1f next %.1f, step %.2f = %.1f typical steps, alpha >= %d\n", c.effect,
                  c.photo, what, e[0], l.grey[e[0]], l.grey[e[1]], step, step / typical, l.minAlpha[e[0]]);
      EXPECT_EQ(l.minAlpha[e[0]], 255) << what << " " << e[0] << " is not opaque";
      EXPECT_LE(step, 5 * typical) << what << " " << e[0] << " does not continue the picture";
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DrawingEffects, DrawingEdges, testing::Values(
    Case{100, "kde-kite-portrait-1600x2560.jpg", 150, 240},
    Case{100, "mate-dune-1680x1050.jpg", 256, 160},
    Case{101, "kde-kite-portrait-1600x2560.jpg", 150, 240},
    Case{101, "mate-dune-1680x1050.jpg", 256, 160},
    Case{102, "kde-kite-portrait-1600x2560.jpg", 150, 240},
    Case{102, "mate-dune-1680x1050.jpg", 256, 160},
    Case{202, "kde-kite-portrait-1600x2560.jpg", 150, 240},
    Case{202, "mate-dune-1680x1050.jpg", 256, 160}),
    [](const testing::TestParamInfo<Case>& c) {
      return "Effect" + std::to_string(c.param.effect) + "_" + std::to_string(c.index);
    });
// clang-format on

}  // namespace
