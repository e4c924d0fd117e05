// Placement context of the space-filling effects: generator, shape tests, candidate evaluation, seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/mosaic/placement_context.h"

using namespace effects::mosaic;

namespace {

// A w x h picture of one opaque colour with its edge, coverage and tile arrays, none of them set.
struct Field {
  int w, h;
  std::vector<uint32_t> px;
  std::vector<const uint32_t*> rows;
  std::vector<float> edge;
  std::vector<uint8_t> covered;
  std::vector<int32_t> tiles, open;
  std::vector<PixelPoint> contour;
  std::vector<SatEntry> sat[6];
  PlacementContext ctx;

  Field(int width, int height, uint32_t color = 0xFF6496C8u) : w(width), h(height), px(size_t(width) * height, color) {
    for (int y = 0; y < h; ++y) rows.push_back(px.data() + size_t(y) * w);
    edge.assign(px.size(), 0.0f);
    covered.assign(px.size(), 0);
    ctx.tilesX = (w + 15) / 16;
    tiles.assign(size_t(ctx.tilesX) * ((h + 15) / 16), 0);
    for (int i = 0; i < int(tiles.size()); ++i) open.push_back(i);
    link();
  }
  void link() {
    ctx.w = w;
    ctx.h = h;
    ctx.srcRows = rows.data();
    ctx.edgeMap = edge.data();
    ctx.covered = covered.data();
    ctx.tileCoveredCount = tiles.data();
    ctx.openTiles = open.data();
    ctx.openTileCount = int(open.size());
    ctx.contourPoints = contour.data();
    ctx.contourCount = int(contour.size());
  }
  uint32_t& at(int x, int y) { return px[size_t(y) * w + x]; }
  void cover(int x, int y, bool countInTile) {
    covered[size_t(y) * w + x] = 1;
    if (countInTile) ++tiles[size_t(y / 16) * ctx.tilesX + x / 16];
  }
  // Summed-area tables of the picture as it is now; turns the box pre-test on.
  void buildSat() {
    const size_t stride = size_t(w) + 1;
    for (int k = 0; k < 6; ++k) {
      sat[k].assign(stride * (h + 1), 0);
      const int shift = k % 3 == 0 ? 16 : k % 3 == 1 ? 8 : 0;
      for (int y = 0; y < h; ++y) {
        SatEntry run = 0;
        for (int x = 0; x < w; ++x) {
          SatEntry v = (at(x, y) >> shift) & 0xFF;
          if (k >= 3) v *= v;
          run += v;
          sat[k][(y + 1) * stride + x + 1] = sat[k][y * stride + x + 1] + run;
        }
      }
    }
    ctx.satR = sat[0].data(), ctx.satG = sat[1].data(), ctx.satB = sat[2].data();
    ctx.satR2 = sat[3].data(), ctx.satG2 = sat[4].data(), ctx.satB2 = sat[5].data();
    ctx.satStride = int(stride);
  }
};

uint32_t stepped(uint32_t s, int n) {
  for (int i = 0; i < n; ++i) PlacementContext::rngStep(s);
  return s;
}

TEST(PlacementContext, GeneratorSteps) {
  uint32_t s = 1;
  PlacementContext::rngStep(s);
  EXPECT_EQ(s, 270369u);
  uint32_t z = 0;
  PlacementContext::rngStep(z);
  EXPECT_EQ(z, 0u);
  for (int bound : {0, 1, -5}) {
    uint32_t t = 12345;
    EXPECT_EQ(PlacementContext::rngInt(t, bound), 0);
    EXPECT_EQ(t, 12345u) << bound;  // no step taken
  }
  uint32_t t = 777;
  const int bit = PlacementContext::rngInt(t, 2);
  EXPECT_EQ(t, stepped(777, 1));
  EXPECT_EQ(uint32_t(bit), t & 1u);
  uint32_t f = 1;
  EXPECT_FLOAT_EQ(PlacementContext::rngFloat(f), float(270369.0 / 4294967295.0));
}

TEST(PlacementContext, BordersCountAsInside) {
  const float c45 = float(std::cos(M_PI / 4)), s45 = float(std::sin(M_PI / 4));
  struct Case {
    const char* what;
    bool got, want;
  };
  const Case cases[] = {
      {"square edge", PlacementContext::pointInSquare(12, 10, 10, 10, 2, 1, 0), true},
      {"square beyond", PlacementContext::pointInSquare(12.01f, 10, 10, 10, 2, 1, 0), false},
      {"square corner turned 45 degrees", PlacementContext::pointInSquare(11.9f, 11.9f, 10, 10, 2, c45, s45), false},
      {"square tip turned 45 degrees", PlacementContext::pointInSquare(12.8f, 10, 10, 10, 2, c45, s45), true},
      {"disc rim", PlacementContext::pointInCircle(3, 4, 0, 0, 5), true},
      {"disc beyond", PlacementContext::pointInCircle(3, 4.01f, 0, 0, 5), false},
      // Unturned: vertex A to the right, the opposite edge upright at x = -r/2.
      {"triangle vertex", PlacementContext::pointInTriangle(10, 0, 0, 0, 10, 1, 0), true},
      {"triangle on edge", PlacementContext::pointInTriangle(-5, 0, 0, 0, 10, 1, 0), true},
      {"triangle behind edge", PlacementContext::pointInTriangle(-5.01f, 0, 0, 0, 10, 1, 0), false},
      // A quarter turn moves vertex A down (y grows downwards) and the flat edge up to y = -r/2.
      {"turned vertex", PlacementContext::pointInTriangle(0, 9.9f, 0, 0, 10, 0, 1), true},
      {"turned, old vertex", PlacementContext::pointInTriangle(9.9f, 0, 0, 0, 10, 0, 1), false},
      {"turned, flat edge", PlacementContext::pointInTriangle(0, -5, 0, 0, 10, 0, 1), true},
      {"turned, above flat edge", PlacementContext::pointInTriangle(0, -5.01f, 0, 0, 10, 0, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Every row of a 64-pixel square picture: the run worked out for the square, the disc and the triangle
// at this centre, half size and turn holds exactly the pixels the pixel-centre test accepts.
void expectRowRunsMatchThePixelTest(float cx, float cy, float s, float c, float sn, const std::string& what) {
  const int size = 64;
  const SquareShape sq(cx, cy, s, c, sn);
  const DiscShape disc(cx, cy, s);
  const TriangleShape tri(cx, cy, s, c, sn);
  for (int y = 0; y < size; ++y) {
    auto check = [&](const auto& shape, const char* name) {
      int xa, xb;
      rowSpan(shape, y, 0, size - 1, xa, xb);
      for (int x = 0; x < size; ++x)
        ASSERT_EQ(x >= xa && x <= xb, shape.inside(x + 0.5f, y + 0.5f))
            << name << " " << what << " y=" << y << " x=" << x;
    };
    check(sq, "square");
    check(disc, "disc");
    check(tri, "triangle");
  }
}

// The run of a row must hold exactly the pixels the pixel-centre test accepts.
TEST(PlacementContext, RowRunsMatchThePixelTest) {
  for (int k = 0; k < 40; ++k) {
    const float a = float(k * 0.157), cx = 30.3f + k * 0.05f, cy = 29.7f, s = 3.0f + k * 0.6f;
    expectRowRunsMatchThePixelTest(cx, cy, s, std::cos(a), std::sin(a), "k=" + std::to_string(k));
  }
}

// Rows whose ends fall exactly on pixel centres, and turns so slight that an edge runs almost along the
// row (down to 1e-4; at 1e-6 the rounding of the pixel test outgrows the slack of the worked-out ends and
// the run can miss a rim pixel, as it always could): the run must end where the pixel-centre test does.
TEST(PlacementContext, RowRunsMatchThePixelTestAtBordersAndSlightTurns) {
  struct Turn {
    float c, s;
  };
  const Turn turns[] = {{1, 0},
                        {0, 1},
                        {-1, 0},
                        {std::cos(1e-4f), std::sin(1e-4f)},
                        {std::cos(5e-3f), std::sin(5e-3f)},
                        {std::cos(0.0101f), std::sin(0.0101f)},
                        {std::cos(1.5707f), std::sin(1.5707f)}};
  const float halves[] = {2.5f, 4.0f, 7.5f, 12.0f, 20.0f};
  const float centres[] = {30.5f, 31.0f, 30.75f};
  for (const Turn& t : turns)
    for (float s : halves)
      for (float cx : centres)
        for (float cy : centres)
          expectRowRunsMatchThePixelTest(cx, cy, s, t.c, t.s,
                                         "turn=" + std::to_string(t.c) + "," + std::to_string(t.s) +
                                             " s=" + std::to_string(s) + " cx=" + std::to_string(cx) +
                                             " cy=" + std::to_string(cy));
}

TEST(PlacementContext, EvaluationAcceptsAndRejects) {
  uint8_t r = 0, g = 0, b = 0;
  float score = -1;

  {  // A flat patch: its exact colour, and s^2 when the tolerance is below 1.
    Field f(40, 40);
    EXPECT_TRUE(f.ctx.evaluateSquare(20, 20, 5, 1, 0, 0.5f, 0.5f, r, g, b, score));
    EXPECT_EQ(r, 0x64);
    EXPECT_EQ(g, 0x96);
    EXPECT_EQ(b, 0xC8);
    EXPECT_FLOAT_EQ(score, 25.0f);
    EXPECT_TRUE(f.ctx.evaluateTriangle(20, 20, 7, 0, 1, 0.5f, 0.5f, r, g, b, score));
    EXPECT_FLOAT_EQ(score, 49.0f);
  }
  {  // Edge strength exactly at the level passes, above it rejects.
    Field f(40, 40);
    f.edge[20 * 40 + 20] = 0.5f;
    EXPECT_TRUE(f.ctx.evaluateCircle(20.5f, 20.5f, 4, 0.5f, 100, r, g, b, score));
    f.edge[20 * 40 + 20] = 0.5001f;
    EXPECT_FALSE(f.ctx.evaluateCircle(20.5f, 20.5f, 4, 0.5f, 100, r, g, b, score));
    EXPECT_EQ(score, 0.0f);
  }
  {  // A variance equal to the tolerance passes, just below it rejects. Size 2: every box pixel counts.
    Field f(20, 20);
    f.at(10, 10) = 0xFF6496D0u;  // blue 208 instead of 200 in one of 3 x 3 pixels
    const double n = 9, mean = (8 * 200.0 + 208) / n;
    const float m = float(mean);
    const float variance = float((8 * 200.0 * 200 + 208.0 * 208) / n - double(m) * m);
    EXPECT_TRUE(f.ctx.evaluateCircle(10.5f, 10.5f, 1, 1, variance, r, g, b, score));
    EXPECT_FALSE(f.ctx.evaluateCircle(10.5f, 10.5f, 1, 1, std::nextafter(variance, 0.0f), r, g, b, score));
    EXPECT_EQ(b, 201);  // 200.89 rounded
  }
  {  // Dark first rows over a calm rest: the scan may stop early on rows far more varied than the whole,
     // but never ahead of the whole's own test, which passes at exactly its variance.
    Field f(40, 40);
    const float cx = 20.5f, cy = 20.5f, radius = 5.5f;
    for (int y = 15; y <= 16; ++y)
      for (int x = 0; x < 40; ++x) f.at(x, y) = 0xFF000000u;
    int64_t n = 0, sum[3] = {}, squares[3] = {};
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        if (!PlacementContext::pointInCircle(x + 0.5f, y + 0.5f, cx, cy, radius)) continue;
        ++n;
        for (int c = 0; c < 3; ++c) {
          const int64_t v = (f.at(x, y) >> (16 - 8 * c)) & 0xFF;
          sum[c] += v;
          squares[c] += v * v;
        }
      }
    double variance = 0;
    for (int c = 0; c < 3; ++c) {
      const float m = float(double(sum[c]) / double(n));
      variance += double(squares[c]) / double(n) - double(m) * m;
    }
    const float tolerance = float(variance);
    EXPECT_TRUE(f.ctx.evaluateCircle(cx, cy, radius, 1, tolerance, r, g, b, score));
    EXPECT_FALSE(f.ctx.evaluateCircle(cx, cy, radius, 1, std::nextafter(tolerance, 0.0f), r, g, b, score));
  }
  {  // One counted pixel is not enough, whatever its colour.
    Field f(20, 20);
    EXPECT_FALSE(f.ctx.evaluateCircle(0.2f, 0.2f, 0.5f, 1, 1e10f, r, g, b, score));
  }
  {  // A covered pixel rejects only where its tile says something is covered.
    Field f(40, 40);
    f.cover(20, 20, false);
    EXPECT_TRUE(f.ctx.evaluateSquare(20.5f, 20.5f, 4, 1, 0, 1, 100, r, g, b, score));
    f.cover(20, 20, true);
    EXPECT_FALSE(f.ctx.evaluateSquare(20.5f, 20.5f, 4, 1, 0, 1, 100, r, g, b, score));
  }
  {  // Straight colour with alpha: clear pixels add no colour, the alpha is the mean; premultiplied rows
     // give alpha 255.
    Field f(20, 20, 0xC86496C8u);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 10; ++x) f.at(x, y) = 0;
    uint8_t a = 0;
    f.ctx.straightAlpha = true;
    EXPECT_TRUE(f.ctx.evaluateSquare(10, 10, 4, 1, 0, 1, 1e10f, r, g, b, score));
    EXPECT_TRUE(f.ctx.evaluate(SquareShape(10, 10, 4, 1, 0), 1, 1e10f, r, g, b, score, &a));
    EXPECT_EQ(r, 0x64);
    EXPECT_EQ(g, 0x96);
    EXPECT_EQ(b, 0xC8);
    EXPECT_EQ(a, 100);  // 0xC8 over half of the square
    f.ctx.straightAlpha = false;
    EXPECT_TRUE(f.ctx.evaluate(SquareShape(10, 10, 4, 1, 0), 1, 1e10f, r, g, b, score, &a));
    EXPECT_EQ(a, 255);
  }
  {  // The box pre-test starts at size 6 and looks at the whole box, corners outside the shape included.
    Field f(40, 40);
    for (int i = 0; i < 40; ++i) f.at(i, 27) = f.at(27, i) = (i % 2) ? 0xFFFFFFFFu : 0xFF000000u;
    f.buildSat();
    EXPECT_TRUE(f.ctx.evaluateSquare(20.5f, 20.5f, 5.9f, 1, 0, 1, 100, r, g, b, score));
    EXPECT_FALSE(f.ctx.evaluateSquare(20.5f, 20.5f, 6, 1, 0, 1, 100, r, g, b, score));
  }
}

// The byte codes only shortcut the edge test: with or without them every candidate gets the same answer,
// also for levels right at a strength and at the codes' own steps.
TEST(PlacementContext, EdgeCodesDecideAsTheFloatsDo) {
  Field f(20, 20);
  std::vector<uint8_t> codes(f.px.size(), 0);
  f.ctx.edgeCodes = codes.data();
  for (float e : {0.0f, 0.3f, 0.5f, 127 / 254.0f, 0.9f, 1.0f}) {
    f.edge[10 * 20 + 10] = e;
    codes[10 * 20 + 10] = PlacementContext::edgeCodeOf(e);
    for (float level :
         {e, std::nextafter(e, 0.0f), std::nextafter(e, 2.0f), 0.5f, 126 / 254.0f, 128 / 254.0f, 100.0f}) {
      uint8_t r, g, b;
      float score;
      f.ctx.edgeCodes = nullptr;
      const bool plain = f.ctx.evaluateCircle(10.5f, 10.5f, 3, level, 100, r, g, b, score);
      f.ctx.edgeCodes = codes.data();
      EXPECT_EQ(f.ctx.evaluateCircle(10.5f, 10.5f, 3, level, 100, r, g, b, score), plain) << e << " " << level;
      EXPECT_EQ(plain, !(e > level));
    }
  }
}

TEST(PlacementContext, SeedPicking) {
  {  // Everything covered: every attempt is made (two draws each) and the last one is returned.
    Field f(30, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) f.cover(x, y, true);
    f.ctx.openTileCount = 0;
    uint32_t s = 99;
    float sx, sy;
    f.ctx.pickSeed(3, 0.5f, 150, s, sx, sy);
    EXPECT_EQ(s, stepped(99, 302));
    uint32_t last = stepped(99, 300);
    float lx, ly;
    f.ctx.pickSeed(3, 0.5f, 0, last, lx, ly);
    EXPECT_EQ(sx, lx);
    EXPECT_EQ(sy, ly);
  }
  {  // Four pixels wide: the margin shrinks to 1, so seeds stay within [1, 2].
    Field f(4, 40);
    f.ctx.openTileCount = 0;
    uint32_t s = 5;
    for (int i = 0; i < 200; ++i) {
      float sx, sy;
      f.ctx.pickSeed(5, 0, 0, s, sx, sy);
      EXPECT_GE(sx, 1.0f);
      EXPECT_LE(sx, 2.0f);
    }
  }
  {  // Without contour points no contour draw is made: one tile attempt takes exactly three draws.
    Field f(40, 40);
    f.contour = {{10, 10}, {20, 20}};
    f.link();
    f.ctx.contourCount = 0;
    uint32_t s = 4242;
    float sx, sy;
    f.ctx.pickSeed(3, 0.5f, 150, s, sx, sy);
    EXPECT_EQ(s, stepped(4242, 3));
  }
}

}  // namespace
