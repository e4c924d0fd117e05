// Mosaic, circles and triangles: what a run learns from the picture before any shape is placed: its
// colours, edges, contour points and uniform islands, and the canvas the shapes go on.
#include <algorithm>
#include <cmath>

#include "effects/mosaic/space_filling_run.h"
#include "engine/canvas_prep.h"
#include "gfx/colour.h"
#include "gfx/pixel.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects::mosaic::filling {

// A preview works on the crop enlarged 1.5 times, so that its shapes match the final run's in size.
void RunBase::enlargeForPreview() {
  origW = w;
  origH = h;
  w = int(rtl::roundHalfEven(w * 1.5));
  h = int(rtl::roundHalfEven(h * 1.5));
  // Stretched onto the rounded size: a plain 1.5 scale would leave the last column or row of an odd
  // crop empty, and that transparent edge would count as transparency of the picture.
  auto big = makeSurface(w, h);
  gfx::Canvas(*big).drawImageRect(source, {0, 0, float(origW), float(origH)}, {0, 0, float(w), float(h)},
                                  gfx::Sampling::nearest());
  source = snapshotOf(*big);
  workDest = makeSurface(w, h);
  Dest = workDest.get();
}

// Final runs take colours from the picture coarsened into 2 x 2 blocks, which calms fine texture.
void RunBase::makeColourSource() {
  colourSource = source;
  if (preview) return;
  gfx::ImageRef half;
  {
    auto small = makeSurface(w / 2, h / 2);
    gfx::Canvas(*small).drawImageRect(source, {0, 0, float(w), float(h)}, {0, 0, float(w / 2), float(h / 2)},
                                      gfx::Sampling::nearest());
    half = snapshotOf(*small);
  }
  auto back = makeSurface(w, h);
  gfx::Canvas(*back).drawImageRect(half, {0, 0, float(w / 2), float(h / 2)}, {0, 0, float(w), float(h)},
                                   gfx::Sampling::nearest());
  half.reset();
  colourSource = snapshotOf(*back);
}

// Edges, uniformity and colours of a picture with transparency are those of its straight colour, as on
// the same picture opaque; each shape then takes the alpha of the pixels it covers.
void RunBase::makeStraightColours() {
  straight.resize(size_t(totalPixels));
  rtl::parallelFor(0, h, 64, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* in = colourSource->row(y);
      uint32_t* out = straight.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) out[x] = gfx::unpremultiply(in[x]);
    }
  });
  for (int y = 0; y < h; ++y) rows[size_t(y)] = straight.data() + size_t(y) * w;
  colourSource.reset();  // the rows now come from the straight copy
}

// Sobel magnitude of the luma, normalised to 0..1; the border stays 0.
void RunBase::BuildEdgeMap() {
  edge.assign(totalPixels, 0.0f);
  Table<uint8_t> luma{BudgetAlloc<uint8_t>(&budget)};
  luma.resize(size_t(totalPixels));
  rtl::parallelFor(0, h, 64, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* src = rows[size_t(y)];
      uint8_t* l = luma.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const uint32_t p = src[x];
        l[x] = uint8_t(gfx::lumaBy256Truncated(p));
      }
    }
  });
  a.report.checkpoint();
  std::vector<float> rowMax(size_t(h), 0.0f);
  rtl::parallelFor(1, h - 1, 64, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    if (a.report.cancelled()) return;
    for (int y = lo; y < hi; ++y) {
      const uint8_t* T = luma.data() + size_t(y - 1) * w;
      const uint8_t* M = T + w;
      const uint8_t* B = M + w;
      float* e = edge.data() + size_t(y) * w;
      float m = 0;
      for (int x = 1; x < w - 1; ++x) {
        const int gx = (T[x + 1] + 2 * M[x + 1] + B[x + 1]) - (T[x - 1] + 2 * M[x - 1] + B[x - 1]);
        const int gy = (B[x - 1] + 2 * B[x] + B[x + 1]) - (T[x - 1] + 2 * T[x] + T[x + 1]);
        e[x] = float(std::sqrt(double(gx * gx + gy * gy)));
        m = std::max(m, e[x]);
      }
      rowMax[size_t(y)] = m;
    }
  });
  a.report.checkpoint();
  release(luma);
  const float maxEdge = *std::max_element(rowMax.begin(), rowMax.end());
  edgeCode.resize(size_t(totalPixels));
  rtl::parallelFor(0, h, 256, [&](int lo, int hi) {
    for (size_t i = size_t(lo) * w; i < size_t(hi) * w; ++i) {
      if (maxEdge > 1e-6f) edge[i] /= maxEdge;
      edgeCode[i] = TSFDContext::EdgeCode(edge[i]);
    }
  });
}

// Every third pixel on a strong edge: seeds for large shapes are drawn near them.
void RunBase::CollectContourPoints() {
  contour.reserve(4096);
  for (int y = 1; y < h - 1; y += 3)
    for (int x = 1; x < w - 1; x += 3)
      if (edge[size_t(y) * w + x] >= 0.16f) contour.push_back({x, y});
}

void RunBase::InitCoverageTiles() {
  TilesX = (w + 15) / 16;
  TilesY = (h + 15) / 16;
  const size_t n = size_t(TilesX) * TilesY;
  tileCovered.assign(n, 0);
  tilePixels.resize(n);
  openTiles.resize(n);
  for (int ty = 0; ty < TilesY; ++ty)
    for (int tx = 0; tx < TilesX; ++tx) {
      const int i = tx + ty * TilesX;
      tilePixels[size_t(i)] = (std::min((tx + 1) * 16, w) - tx * 16) * (std::min((ty + 1) * 16, h) - ty * 16);
      openTiles[size_t(i)] = i;
    }
  openCount = int(n);
  covered.assign(size_t(totalPixels), 0);
  coveredCount = 0;
}

// A final run starts from the erase option's canvas or the picture it paints over; a preview always erases.
void RunBase::prepareCanvas() {
  canvas = std::make_unique<gfx::Canvas>(*Dest);
  if (preview) {
    canvas->clear(HasTransparency ? 0x00000000u : 0xFFFFFFFFu);
    return;
  }
  const engine::EffectInputs& in = ctx.inputs;
  if (in.eraseBackground || in.canvas) engine::prepareCanvas(a, HasTransparency);
}

void RunBase::fillContext() {
  Ctx.w = w;
  Ctx.h = h;
  Ctx.SrcRows = rows.data();
  Ctx.StraightAlpha = HasTransparency;
  Ctx.EdgeMap = edge.data();
  Ctx.Covered = covered.data();
  Ctx.SatStride = 0;
  Ctx.CoverageInEdgeMap = true;
  Ctx.EdgeCodes = edgeCode.data();
  Ctx.TileCoveredCount = tileCovered.data();
  Ctx.TilesX = TilesX;
  Ctx.ContourPts = contour.data();
  Ctx.ContourCount = int(contour.size());
  Ctx.OpenTiles = openTiles.data();
  Ctx.OpenTilesCount = openCount;
  Ctx.UniformCount = 0;
  Ctx.UniformCursor = 0;
}

// Summed-area tables, then at every third pixel the largest edge-free, uniform square box around it.
void RunBase::ComputeUniformIslands() {
  const size_t stride = size_t(w) + 1;
  const size_t n = stride * (size_t(h) + 1);
  satEdge.assign(n, 0);
  sat.assign(n * 6, 0);
  // Row sums first (rows in parallel), then running sums down the columns (column blocks in parallel).
  rtl::parallelFor(0, h, 32, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* src = rows[size_t(y)];
      const float* e = edge.data() + size_t(y) * w;
      SatEntry* out = sat.data() + (size_t(y + 1) * stride + 1) * 6;
      uint16_t* outEdge = satEdge.data() + size_t(y + 1) * stride + 1;
      SatEntry acc[6] = {};
      uint16_t accEdge = 0;
      for (int x = 0; x < w; ++x, out += 6) {
        const SatEntry r = gfx::redOf(src[x]), g = gfx::greenOf(src[x]), b = gfx::blueOf(src[x]);
        out[0] = acc[0] += r;
        out[1] = acc[1] += g;
        out[2] = acc[2] += b;
        out[3] = acc[3] += r * r;
        out[4] = acc[4] += g * g;
        out[5] = acc[5] += b * b;
        outEdge[x] = accEdge = uint16_t(accEdge + (e[x] > 0.15f ? 1 : 0));
      }
    }
  });
  a.report.checkpoint();
  constexpr int kBlock = 64;
  rtl::parallelFor(0, (w + kBlock) / kBlock, 1, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    const size_t x0 = size_t(lo) * kBlock + 1, x1 = std::min(stride, size_t(hi) * kBlock + 1);
    for (int y = 1; y < h; ++y) {
      SatEntry* cur = sat.data() + (size_t(y + 1) * stride) * 6;
      const SatEntry* above = cur - stride * 6;
      for (size_t i = x0 * 6; i < x1 * 6; ++i) cur[i] += above[i];
      uint16_t* curEdge = satEdge.data() + size_t(y + 1) * stride;
      const uint16_t* aboveEdge = curEdge - stride;
      for (size_t x = x0; x < x1; ++x) curEdge[x] = uint16_t(curEdge[x] + aboveEdge[x]);
    }
  });
  a.report.checkpoint();
  Ctx.SatR = sat.data();
  Ctx.SatG = sat.data() + 1;
  Ctx.SatB = sat.data() + 2;
  Ctx.SatR2 = sat.data() + 3;
  Ctx.SatG2 = sat.data() + 4;
  Ctx.SatB2 = sat.data() + 5;
  Ctx.SatLanes = 6;
  Ctx.SatStride = int(stride);
  const auto edgeCount = [&](int x1, int y1, int x2, int y2) {
    const uint16_t* S = satEdge.data();
    return uint16_t(S[size_t(y2 + 1) * stride + size_t(x2 + 1)] - S[size_t(y1) * stride + size_t(x2 + 1)] -
                    S[size_t(y2 + 1) * stride + size_t(x1)] + S[size_t(y1) * stride + size_t(x1)]);
  };

  const int rMax = int(P.Hmax);
  const int rMin = std::max(1, int(std::ceil(P.Hmin)));
  const double tol = P.colorTolSq;
  std::vector<int> ys;
  for (int y = rMin; y < h - rMin; y += 3) ys.push_back(y);
  std::vector<std::vector<TSFDUniformCenter>> perRow(ys.size());
  rtl::parallelFor(0, int(ys.size()), 8, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
      if (a.report.cancelled()) return;
      const int y = ys[size_t(i)];
      for (int x = rMin; x < w - rMin; x += 3) {
        int hiR = std::min({x, w - 1 - x, rMax, y, h - 1 - y}), loR = rMin, best = -1;
        while (loR <= hiR) {
          const int mid = (loR + hiR) / 2;
          const int x1 = x - mid, y1 = y - mid, x2 = x + mid, y2 = y + mid;
          if (edgeCount(x1, y1, x2, y2) > 0) {
            hiR = mid - 1;
            continue;
          }
          const double cnt = double(2 * mid + 1) * (2 * mid + 1);
          double V = 0;
          for (int c = 0; c < 3; ++c) {
            const float m = float(Ctx.SatGet(sat.data() + c, x1, y1, x2, y2) / cnt);
            V += Ctx.SatGet(sat.data() + c + 3, x1, y1, x2, y2) / cnt - double(m) * m;
          }
          if (V > tol) {
            hiR = mid - 1;
          } else {
            best = mid;
            loR = mid + 1;
          }
        }
        if (best >= rMin) perRow[size_t(i)].push_back({x, y, float(best)});
      }
    }
  });
  a.report.checkpoint();
  release(satEdge);
  size_t total = 0;
  for (const auto& r : perRow) total += r.size();
  islands.reserve(total);
  for (auto& r : perRow) {
    islands.insert(islands.end(), r.begin(), r.end());
    r = {};
  }
  SortUniformCenters(islands);
  Ctx.UniformCenters = islands.data();
  Ctx.UniformCount = int(islands.size());
  Ctx.UniformCursor = 0;
}

}  // namespace effects::mosaic::filling
