// The built-in pictures as the effects read them: names and sizes, transparent brush sheets whose
// brushes stay in their cells, the stamp atlas's marks and blanks, frame openings, texture tone and
// tiling, the pencil ramp, the film's balance, and byte-identical output whatever the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "resources/generators/image_io.h"
#include "resources/generators/toolbox.h"

namespace fs = std::filesystem;
using pv::gen::Raster;

namespace {

// One run of the generator (made at build time by this folder's CMakeLists.txt).
struct Generated {
  // Base folder for the file names in the manifest, which are joined to it before opening.
  fs::path dir;
  std::map<std::string, std::string> manifest;  // resource name -> file
};

// Splits each line at its first '=', so "A=b=c" maps A to "b=c". Lines without '=' are skipped,
// and a repeated name keeps its last file. A manifest that cannot be opened gives an empty map
// without an error, which the tests on its size and emptiness then report.
Generated readRun(const fs::path& dir) {
  Generated run{dir, {}};
  std::ifstream in(dir / "manifest.txt");
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) run.manifest[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

// Reads in binary mode so that the bytes arrive unchanged. A file that cannot be opened gives an
// empty string and no error.
std::string bytesOf(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads both generator runs once for the whole suite and shares them between tests. Pictures are
// loaded from the two-worker run; the other one serves only the comparison between thread counts.
class Assets : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    twoWorkerRun = std::make_unique<Generated>(readRun(PV_ASSETS_A));   // 2 workers
    fiveWorkerRun = std::make_unique<Generated>(readRun(PV_ASSETS_B));  // 5 workers
  }
  static void TearDownTestSuite() {
    twoWorkerRun.reset();
    fiveWorkerRun.reset();
  }
  static Raster load(const std::string& name) {
    // Uses find, since operator[] would add an empty entry for an absent name to the manifest that
    // all tests share.
    const auto it = twoWorkerRun->manifest.find(name);
    if (it == twoWorkerRun->manifest.end()) {
      // Records a failure and goes on with an empty Raster, because a fatal assertion cannot be
      // used in a function that returns a value. Tests that index fixed positions therefore assert
      // the width first.
      ADD_FAILURE() << name << " missing from the manifest";
      return {};
    }
    auto r = pv::gen::readPngRgba(twoWorkerRun->dir / it->second);
    if (!r) {
      ADD_FAILURE() << name << " unreadable";
      return {};
    }
    return std::move(*r);
  }
  static std::unique_ptr<Generated> twoWorkerRun, fiveWorkerRun;
};
std::unique_ptr<Generated> Assets::twoWorkerRun, Assets::fiveWorkerRun;

// Pixels are four bytes with alpha last; colour comes first, in the order red, green, blue.
int alphaAt(const Raster& r, int x, int y) { return r.row(y)[4 * x + 3]; }
// The weights add up to 1, so a grey pixel keeps its own value. Alpha plays no part.
float lumaAt(const Raster& r, int x, int y) {
  const uint8_t* p = r.row(y) + 4 * x;
  return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

struct Tone {
  double mean, stddev;
};
// Mean and standard deviation of brightness from one pass, as the mean of the squares less the
// square of the mean. Values 10 and 20 give 250 - 225 = 25, a deviation of 5. Rounding can push a
// flat area slightly below zero, hence the max before the root. The rectangle must be non-empty
// and lie inside the picture.
Tone tone(const Raster& r, int x0, int y0, int w, int h) {
  double s = 0, q = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const double v = lumaAt(r, x, y);
      s += v;
      q += v * v;
    }
  const double n = double(w) * h, m = s / n;
  return {m, std::sqrt(std::max(0.0, q / n - m * m))};
}

TEST_F(Assets, EveryAssetIsPresentWithItsSize) {
  const struct {
    const char* name;
    int w, h;
  } cases[] = {
      {"Brushes", 2048, 1536},
      {"DefaultBrushes", 2048, 1536},
      {"WatercolorBrushes", 2048, 768},
      {"PastelBrushes", 2048, 512},
      {"TemplateMatchingBrushes", 1250, 2000},
      {"PaintBrushSim", 80, 80},
      {"PaintBrushSim2", 54, 56},
      {"PaintBrushSim3", 38, 39},
      {"VCLwatercolortexture", 1024, 768},
      {"WatercolorTexture", 1024, 1024},
      {"PencilTexture", 512, 166},
      {"OldFilmTexture", 2904, 2064},
      {"DefaultImage", 960, 1440},
      {"Frame", 2244, 2424},
      {"FrameList/1", 2225, 2196},
      {"FrameList/2", 2244, 2424},
      {"FrameList/3", 1122, 1212},
      {"FrameList/4", 816, 1456},
      {"FrameList/5", 2260, 3000},
      {"FrameList/6", 1100, 1100},
      {"FrameList/7", 1957, 2331},
      {"FrameList/8", 100, 100},
      {"TextureList/Canvas", 1024, 1024},
      {"TextureList/Paper", 1024, 1024},
      {"TextureList/Impasto", 1024, 1024},
      {"TextureList/watercolor", 1024, 1024},
      {"TextureList/cardboard", 1024, 1024},
      {"TextureList/fabric", 1024, 1024},
  };
  // Equality with the table also catches a surplus asset, which the loop over expected names would
  // not notice. It comes before the operator[] lookups below, which could change the count.
  EXPECT_EQ(twoWorkerRun->manifest.size(), std::size(cases));
  for (const auto& c : cases) {
    const Raster r = load(c.name);
    EXPECT_EQ(r.w, c.w) << c.name;
    EXPECT_EQ(r.h, c.h) << c.name;
  }
  // The current brush sheet starts as the default one; the default frame is frame 2.
  EXPECT_EQ(bytesOf(twoWorkerRun->dir / twoWorkerRun->manifest["Brushes"]),
            bytesOf(twoWorkerRun->dir / twoWorkerRun->manifest["DefaultBrushes"]));
  EXPECT_EQ(bytesOf(twoWorkerRun->dir / twoWorkerRun->manifest["Frame"]),
            bytesOf(twoWorkerRun->dir / twoWorkerRun->manifest["FrameList/2"]));
}

TEST_F(Assets, OutputIsIdenticalWhateverTheThreadCount) {
  // Two runs that both failed to produce a manifest would compare equal, so the first must hold
  // something.
  ASSERT_FALSE(twoWorkerRun->manifest.empty());
  EXPECT_EQ(twoWorkerRun->manifest, fiveWorkerRun->manifest);
  // The maps compare equal whatever the order of the lines; the raw bytes also fix their order and
  // any line that readRun skips.
  EXPECT_EQ(bytesOf(twoWorkerRun->dir / "manifest.txt"), bytesOf(fiveWorkerRun->dir / "manifest.txt"));
  // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the asset's name and not
  // the contents of two picture files.
  for (const auto& [name, file] : twoWorkerRun->manifest)
    EXPECT_TRUE(bytesOf(twoWorkerRun->dir / file) == bytesOf(fiveWorkerRun->dir / file))
        << name << " differs between runs";
}

TEST_F(Assets, BrushCellsAreTransparentAtTheirBordersAndHoldABrush) {
  const struct {
    const char* name;
    int cells;
  } sheets[] = {{"DefaultBrushes", 48}, {"WatercolorBrushes", 24}, {"PastelBrushes", 16}};
  for (const auto& s : sheets) {
    const Raster r = load(s.name);
    ASSERT_EQ(r.w, 2048) << s.name;
    for (int c = 0; c < s.cells; ++c) {
      // Cells are 256 pixels square, eight to a row: cell 13 is column 5 of row 1 and starts at
      // (1280, 256).
      const int ox = (c % 8) * 256, oy = (c / 8) * 256;
      double mass = 0, mx = 0, my = 0;
      int borderMax = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          const int a = alphaAt(r, ox + x, oy + y);
          // The smallest distance to the four edges picks out a ring four pixels wide, which must
          // be fully transparent so that a brush cannot bleed into its neighbour.
          if (std::min({x, y, 255 - x, 255 - y}) < 4) borderMax = std::max(borderMax, a);
          mass += a;
          // Alpha-weighted position, taken at pixel centres: the half makes an evenly filled cell
          // balance at exactly 128.
          mx += a * (x + 0.5);
          my += a * (y + 0.5);
        }
      EXPECT_EQ(borderMax, 0) << s.name << " cell " << c << " reaches its border";
      // Mass is divided by that of a fully opaque cell, so the brush has to cover the equivalent
      // of more than 3 % of its cell.
      EXPECT_GT(mass / (255.0 * 256 * 256), 0.03) << s.name << " cell " << c << " is nearly empty";
      // An empty cell has already failed the check above; skipping it here avoids dividing by
      // zero.
      if (mass > 0) {
        EXPECT_NEAR(mx / mass, 128, 24) << s.name << " cell " << c << " is off centre";
        EXPECT_NEAR(my / mass, 128, 24) << s.name << " cell " << c << " is off centre";
      }
    }
  }
}

TEST_F(Assets, BristleBrushesVaryInShape) {
  // The impasto effect picks among the first 40: they must not all be alike.
  const Raster r = load("DefaultBrushes");
  ASSERT_EQ(r.w, 2048);
  // The start value lies above the largest possible mass, 255 * 256 * 256 or about 16.7 million,
  // so the first cell replaces it.
  double lo = 1e9, hi = 0;
  for (int c = 0; c < 40; ++c) {
    const int ox = (c % 8) * 256, oy = (c / 8) * 256;
    double mass = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) mass += alphaAt(r, ox + x, oy + y);
    lo = std::min(lo, mass);
    hi = std::max(hi, mass);
  }
  // The heaviest brush must hold more than 1.8 times the alpha of the lightest.
  EXPECT_GT(hi / lo, 1.8);
}

TEST_F(Assets, StampAtlasHasDirectedDarkMarksThenTwoBlanks) {
  const Raster r = load("TemplateMatchingBrushes");
  ASSERT_EQ(r.w, 1250);
  int angleBins[6] = {};
  for (int c = 0; c < 40; ++c) {
    // This sheet has five cells of 250 pixels to a row, so cell 13 is column 3 of row 2 and starts
    // at (750, 500).
    const int ox = (c % 5) * 250, oy = (c / 5) * 250;
    double mass = 0, mx = 0, my = 0;
    int minGrey = 255, minAlpha = 255;
    float borderMin = 255;
    for (int y = 0; y < 250; ++y)
      for (int x = 0; x < 250; ++x) {
        const float v = lumaAt(r, ox + x, oy + y);
        minGrey = std::min(minGrey, int(v));
        minAlpha = std::min(minAlpha, alphaAt(r, ox + x, oy + y));
        if (std::min({x, y, 249 - x, 249 - y}) < 3) borderMin = std::min(borderMin, v);
        // Marks are dark on opaque white, so darkness serves as the weight and blank paper adds
        // nothing.
        const double d = 255 - v;
        mass += d;
        mx += d * x;
        my += d * y;
      }
    EXPECT_EQ(minAlpha, 255) << "cell " << c;
    if (c >= 38) {
      EXPECT_EQ(minGrey, 255) << "cell " << c << " should be blank";
      // Leaving here also keeps the blank cells, whose mass is zero, away from the divisions
      // below.
      continue;
    }
    EXPECT_LT(minGrey, 60) << "cell " << c;
    EXPECT_GE(borderMin, 250) << "cell " << c << " touches its border";
    const double cover = mass / (255.0 * 250 * 250);
    EXPECT_GT(cover, 0.04) << "cell " << c;
    EXPECT_LT(cover, 0.6) << "cell " << c;
    // Principal axis from the second moments of darkness.
    mx /= mass;
    my /= mass;
    double sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < 250; ++y)
      for (int x = 0; x < 250; ++x) {
        const double d = 255 - lumaAt(r, ox + x, oy + y);
        sxx += d * (x - mx) * (x - mx);
        syy += d * (y - my) * (y - my);
        sxy += d * (x - mx) * (y - my);
      }
    // Eigenvalues of the 2 x 2 moment matrix give the spread along the mark and across it. With
    // sxx = syy = 5 and sxy = 3, the trace is 10 and the determinant 16, so disc is 3 and the
    // values are 8 and 2, a ratio of 4. The moments are not divided by the mass, since that would
    // cancel in the ratio.
    const double tr = sxx + syy, det = sxx * syy - sxy * sxy;
    // The difference cannot be negative in exact arithmetic, but rounding can make it so for a
    // nearly round mark.
    const double disc = std::sqrt(std::max(0.0, tr * tr / 4 - det));
    const double l1 = tr / 2 + disc, l2 = tr / 2 - disc;
    // The floor keeps the division defined for a mark with almost no thickness.
    EXPECT_GT(l1 / std::max(l2, 1e-9), 2.0) << "cell " << c << " has no clear direction";
    // Half the arc tangent gives -90 to 90 degrees. An axis has no front or back, so negative
    // angles are turned by 180: -45 becomes 135 and falls in bin 4. A tiny negative angle can
    // round to exactly 180, which the min puts into the last bin.
    double angle = 0.5 * std::atan2(2 * sxy, sxx - syy) * 180 / M_PI;
    if (angle < 0) angle += 180;
    ++angleBins[std::min(5, int(angle / 30))];
  }
  // Every sector of 30 degrees needs at least three of the 38 marks, so an effect can find one
  // near any direction.
  for (int b = 0; b < 6; ++b) EXPECT_GE(angleBins[b], 3) << "few marks between " << b * 30 << " and " << b * 30 + 30;
}

TEST_F(Assets, BristleMasksAreSpeckledDabs) {
  for (const char* name : {"PaintBrushSim", "PaintBrushSim2", "PaintBrushSim3"}) {
    const Raster r = load(name);
    ASSERT_GT(r.w, 0) << name;
    // Counts how many different alpha values occur. A hard-edged stamp would have only a few,
    // while soft edges and speckle give many.
    int border = 0, levels = 0;
    bool seen[256] = {};
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const int a = alphaAt(r, x, y);
        if (x == 0 || y == 0 || x == r.w - 1 || y == r.h - 1) border = std::max(border, a);
        if (!seen[a]) ++levels;
        seen[a] = true;
      }
    EXPECT_EQ(border, 0) << name;
    EXPECT_GT(alphaAt(r, r.w / 2, r.h / 2), 100) << name;
    EXPECT_GT(levels, 40) << name << " is not a soft, speckled dab";
  }
}

TEST_F(Assets, FramesAreOpaqueAtTheBorderAndOpenInTheMiddle) {
  for (const char* name :
       {"FrameList/1", "FrameList/2", "FrameList/3", "FrameList/4", "FrameList/5", "FrameList/6", "FrameList/7"}) {
    const Raster r = load(name);
    ASSERT_GT(r.w, 0) << name;
    const int w = r.w, h = r.h;
    // Thin bands along the outer edges, a bit in from them (5 % of the short side is border everywhere).
    const int in = std::min(w, h) * 5 / 100;
    for (int x = 0; x < w; x += 7) {
      EXPECT_EQ(alphaAt(r, x, in), 255) << name << " top at x " << x;
      EXPECT_EQ(alphaAt(r, x, h - 1 - in), 255) << name << " bottom at x " << x;
    }
    for (int y = 0; y < h; y += 7) {
      EXPECT_EQ(alphaAt(r, in, y), 255) << name << " left at y " << y;
      EXPECT_EQ(alphaAt(r, w - 1 - in, y), 255) << name << " right at y " << y;
    }
    // The middle half of the picture is fully open.
    int maxAlpha = 0;
    // Looks at every third pixel in both directions, which is enough for a broad opening and saves
    // time on large frames.
    for (int y = h / 4; y < 3 * h / 4; y += 3)
      for (int x = w / 4; x < 3 * w / 4; x += 3) maxAlpha = std::max(maxAlpha, alphaAt(r, x, y));
    EXPECT_EQ(maxAlpha, 0) << name;
  }
  // The eighth frame is left out of the list above because it has no border: here each pixel must
  // be transparent.
  const Raster empty = load("FrameList/8");
  int maxAlpha = 0;
  for (int y = 0; y < empty.h; ++y)
    for (int x = 0; x < empty.w; ++x) maxAlpha = std::max(maxAlpha, alphaAt(empty, x, y));
  EXPECT_EQ(maxAlpha, 0);
}

TEST_F(Assets, TexturesAreOpaqueWithTheirToneAndTile) {
  // Limits for the mean and spread of brightness. The film texture has the tightest mean, 126 to
  // 130, close to middle grey. Only entries marked as tiling go on to the wrap check.
  const struct {
    const char* name;
    double meanLo, meanHi, sdLo, sdHi;
    bool tiles;
  } cases[] = {
      {"TextureList/Canvas", 110, 146, 8, 45, true},    {"TextureList/Paper", 110, 146, 5, 35, true},
      {"TextureList/Impasto", 110, 146, 8, 45, true},   {"TextureList/watercolor", 110, 146, 8, 40, true},
      {"TextureList/cardboard", 110, 146, 8, 40, true}, {"TextureList/fabric", 110, 146, 8, 40, true},
      {"WatercolorTexture", 200, 240, 3, 20, true},     {"VCLwatercolortexture", 200, 240, 3, 20, true},
      {"OldFilmTexture", 126, 130, 5, 30, false},       {"PencilTexture", 100, 200, 20, 100, false},
      {"DefaultImage", 40, 200, 25, 100, false},
  };
  for (const auto& c : cases) {
    const Raster r = load(c.name);
    ASSERT_GT(r.w, 0) << c.name;
    int minAlpha = 255;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) minAlpha = std::min(minAlpha, alphaAt(r, x, y));
    EXPECT_EQ(minAlpha, 255) << c.name;
    const Tone t = tone(r, 0, 0, r.w, r.h);
    EXPECT_GE(t.mean, c.meanLo) << c.name;
    EXPECT_LE(t.mean, c.meanHi) << c.name;
    EXPECT_GE(t.stddev, c.sdLo) << c.name;
    EXPECT_LE(t.stddev, c.sdHi) << c.name;
    if (!c.tiles) continue;
    // Across the wrap the picture changes no more than across the roughest place inside it
    // (8x8 block means, so fine grain does not hide a break in the broad structure). This catches
    // gross breaks; the noise functions' own wrap-around is checked exactly below.
    auto block = [&](int x0, int y0) { return tone(r, (x0 + r.w) % r.w, (y0 + r.h) % r.h, 8, 8).mean; };
    // Averages, over all rows of blocks, the jump between the blocks on either side of column x.
    // For x = 0 the left block starts at -8, which wraps to the last eight columns, so the jump is
    // measured across the seam.
    auto stepX = [&](int x) {  // blocks ending at column x against blocks starting there
      double s = 0;
      for (int y = 0; y + 8 <= r.h; y += 8) s += std::fabs(block(x - 8, y) - block(x, y));
      return s / (r.h / 8);
    };
    auto stepY = [&](int y) {
      double s = 0;
      for (int x = 0; x + 8 <= r.w; x += 8) s += std::fabs(block(x, y - 8) - block(x, y));
      return s / (r.w / 8);
    };
    double roughX = 0, roughY = 0;
    // Starts at 8 so that the seam itself is not part of the yardstick it is judged by.
    for (int x = 8; x < r.w; x += 8) roughX = std::max(roughX, stepX(x));
    for (int y = 8; y < r.h; y += 8) roughY = std::max(roughY, stepY(y));
    // The seam may exceed the roughest place inside by up to a tenth, which leaves room for chance
    // in the grain.
    EXPECT_LT(stepX(0), roughX * 1.1) << c.name << " does not tile across x";
    EXPECT_LT(stepY(0), roughY * 1.1) << c.name << " does not tile across y";
  }
}

TEST_F(Assets, PencilTextureGetsLighterFromLeftToRight) {
  const Raster r = load("PencilTexture");
  ASSERT_EQ(r.w, 512);
  // Below any possible brightness, so the first band passes and each later one must be strictly
  // lighter than the one before.
  double previous = -1;
  for (int band = 0; band < 16; ++band) {
    // Sixteen bands of 32 columns cover the full 512; averaging over the whole height evens out
    // the pencil grain.
    const double m = tone(r, band * 32, 0, 32, r.h).mean;
    EXPECT_GT(m, previous) << "band " << band;
    previous = m;
  }
  EXPECT_LT(tone(r, 0, 0, 32, r.h).mean, 90);
  EXPECT_GT(tone(r, 480, 0, 32, r.h).mean, 220);
}

// ---- the toolbox the generators share -----------------------------------------------------------

TEST(GeneratorToolbox, NoiseWrapsAtItsPeriod) {
  using namespace pv::gen;
  // Each function is called with a period of 5 in x and 3 in y, and px and py repeat those numbers
  // for the comparison. Changing one means changing the other.
  const struct {
    const char* name;
    std::function<float(float x, float y)> f;
    float px, py;
  } cases[] = {
      {"value", [](float x, float y) { return valueNoise(7, x, y, 5, 3); }, 5, 3},
      {"gradient", [](float x, float y) { return gradientNoise(7, x, y, 5, 3); }, 5, 3},
      {"fbm", [](float x, float y) { return fbm(7, x, y, 4, 0.5f, 5, 3); }, 5, 3},
      {"ridged", [](float x, float y) { return ridged(7, x, y, 4, 0.5f, 5, 3); }, 5, 3},
      {"worley", [](float x, float y) { return worley(7, x, y, 5, 3).f1; }, 5, 3},
  };
  for (const auto& c : cases) {
    float spread = 0;
    for (float y = 0.05f; y < 3; y += 0.37f)
      for (float x = 0.05f; x < 5; x += 0.41f) {
        const float v = c.f(x, y);
        EXPECT_NEAR(v, c.f(x + c.px, y), 1e-4f) << c.name << " at " << x << "," << y;
        // Goes one period back where the x check goes forward, so negative coordinates are covered
        // too: y = 0.05 is compared with -2.95.
        EXPECT_NEAR(v, c.f(x, y - c.py), 1e-4f) << c.name << " at " << x << "," << y;
        // A constant would pass both wrap checks, so the test also requires some distance from the
        // first sample.
        spread = std::max(spread, std::fabs(v - c.f(0.05f, 0.05f)));
      }
    EXPECT_GT(spread, 0.05f) << c.name << " is flat";
  }
}

TEST(GeneratorToolbox, ShapesCoverTheirArea) {
  using namespace pv::gen;
  // Expected areas come from plain geometry. The segment is 63.2 long and 8 wide with two
  // half-discs of radius 4, about 506 + 50 = 556. Turning the ellipse does not change its area. At
  // the corner of the polyline the strokes overlap by 9 while the round join adds about 7, a
  // difference well inside the tolerance.
  const struct {
    const char* name;
    std::function<void(Plane&)> draw;
    double area;
  } cases[] = {
      {"segment", [](Plane& p) { drawSegment(p, 20, 30, 80, 50, 4, 1, Blend::Max); },
       std::hypot(60.0, 20.0) * 8 + M_PI * 16},
      {"ellipse", [](Plane& p) { drawEllipse(p, 50, 50, 30, 12, 0.6f, 1, 1, Blend::Max); }, M_PI * 30 * 12},
      {"polyline",
       [](Plane& p) {
         // Points are listed as x and y in turn, with one half-width for each of the three points.
         drawPolyline(p, {10, 10, 50, 10, 50, 60}, {3, 3, 3}, 1, Blend::Max);
       },
       40 * 6 + 50 * 6 + M_PI * 9},
      // Wrapped drawing keeps all of the shape, part of it on the far side.
      {"wrapped", [](Plane& p) { drawEllipse(p, 2, 50, 10, 10, 0, 1, 1, Blend::Max, true); }, M_PI * 100},
  };
  for (const auto& c : cases) {
    // Apart from the wrapped ellipse, which reaches x = -8, the shapes fit inside these 100 x 100
    // pixels, so none of their area is lost at an edge.
    Plane p(100, 100);
    c.draw(p);
    double sum = 0;
    // A fully covered pixel counts 1 and a partly covered one its share, so the sum is the area in
    // pixels.
    for (float v : p.v) sum += v;
    EXPECT_NEAR(sum, c.area, c.area * 0.03) << c.name;
  }
}

}  // namespace
