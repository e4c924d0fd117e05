// Mosaic, circles and triangles: what a run learns from the picture before any shape is placed: its
// colours, edges, contour points and uniform islands, and the canvas the shapes go on.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "effects/mosaic/space_filling_run.h"
#include "engine/canvas_prep.h"
#include "gfx/color.h"
#include "gfx/pixel.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects::mosaic::filling {

// A preview works on the crop enlarged 1.5 times, so that its shapes match the final run's in size.
void RunBase::enlargeForPreview() {
  origW_ = w_;
  origH_ = h_;
  w_ = int(rtl::roundHalfEven(w_ * 1.5));
  h_ = int(rtl::roundHalfEven(h_ * 1.5));
  // Stretched onto the rounded size: a plain 1.5 scale would leave the last column or row of an odd
  // crop empty, and that transparent edge would count as transparency of the picture.
  auto big = makeSurface(w_, h_);
  gfx::Canvas(*big).drawImageRect(source_, {0, 0, float(origW_), float(origH_)}, {0, 0, float(w_), float(h_)},
                                  gfx::Sampling::nearest());
  source_ = snapshotOf(run_.report, *big);
  workDest_ = makeSurface(w_, h_);
  dest_ = workDest_.get();
}

// Final runs take colours from the picture coarsened into 2 x 2 blocks, which calms fine texture.
void RunBase::makeColorSource() {
  colorSource_ = source_;
  if (preview_) return;
  gfx::ImageRef half;
  {
    auto small = makeSurface(w_ / 2, h_ / 2);
    gfx::Canvas(*small).drawImageRect(source_, {0, 0, float(w_), float(h_)}, {0, 0, float(w_ / 2), float(h_ / 2)},
                                      gfx::Sampling::nearest());
    half = snapshotOf(run_.report, *small);
  }
  auto back = makeSurface(w_, h_);
  gfx::Canvas(*back).drawImageRect(half, {0, 0, float(w_ / 2), float(h_ / 2)}, {0, 0, float(w_), float(h_)},
                                   gfx::Sampling::nearest());
  half.reset();
  colorSource_ = snapshotOf(run_.report, *back);
}

// Edges, uniformity and colours of a picture with transparency are those of its straight colour, as on
// the same picture opaque; each shape then takes the alpha of the pixels it covers.
void RunBase::makeStraightColors() {
  straight_.resize(size_t(totalPixels_));
  rtl::parallelFor(0, h_, 64, ctx_.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* in = colorSource_->row(y);
      uint32_t* out = straight_.data() + size_t(y) * w_;
      for (int x = 0; x < w_; ++x) out[x] = gfx::unpremultiply(in[x]);
    }
  });
  for (int y = 0; y < h_; ++y) rows_[size_t(y)] = straight_.data() + size_t(y) * w_;
  colorSource_.reset();  // the rows now come from the straight copy
}

// Sobel magnitude of the luma, normalised to 0..1; the border stays 0.
void RunBase::buildEdgeMap() {
  // Not zeroed first, which on a large photo takes one thread a sixth of a second: the workers write
  // every pixel, the border's 0 included.
  edge_.resize(size_t(totalPixels_));
  std::fill_n(edge_.data(), w_, 0.0f);
  std::fill_n(edge_.data() + size_t(h_ - 1) * w_, w_, 0.0f);
  Table<uint8_t> luma{BudgetAlloc<uint8_t>(&budget_)};
  luma.resize(size_t(totalPixels_));
  rtl::parallelFor(0, h_, 64, ctx_.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* src = rows_[size_t(y)];
      uint8_t* l = luma.data() + size_t(y) * w_;
      for (int x = 0; x < w_; ++x) {
        const uint32_t p = src[x];
        l[x] = uint8_t(gfx::lumaBy256Truncated(p));
      }
    }
  });
  run_.report.checkpoint();
  std::vector<float> rowMax(size_t(h_), 0.0f);
  rtl::parallelFor(1, h_ - 1, 64, ctx_.job, [&](const rtl::JobContext&, int lo, int hi) {
    if (run_.report.cancelled()) return;
    for (int y = lo; y < hi; ++y) {
      const uint8_t* above = luma.data() + size_t(y - 1) * w_;
      const uint8_t* here = above + w_;
      const uint8_t* below = here + w_;
      float* e = edge_.data() + size_t(y) * w_;
      e[0] = e[w_ - 1] = 0;
      float m = 0;
      for (int x = 1; x < w_ - 1; ++x) {
        const int gx = (above[x + 1] + 2 * here[x + 1] + below[x + 1]) -
                       (above[x - 1] + 2 * here[x - 1] + below[x - 1]);
        const int gy = (below[x - 1] + 2 * below[x] + below[x + 1]) - (above[x - 1] + 2 * above[x] + above[x + 1]);
        e[x] = float(std::sqrt(double(gx * gx + gy * gy)));
        m = std::max(m, e[x]);
      }
      rowMax[size_t(y)] = m;
    }
  });
  run_.report.checkpoint();
  release(luma);
  const float maxEdge = *std::max_element(rowMax.begin(), rowMax.end());
  edgeCode_.resize(size_t(totalPixels_));
  rtl::parallelFor(0, h_, 256, [&](int lo, int hi) {
    for (size_t i = size_t(lo) * w_; i < size_t(hi) * w_; ++i) {
      if (maxEdge > 1e-6f) edge_[i] /= maxEdge;
      edgeCode_[i] = PlacementContext::edgeCodeOf(edge_[i]);
    }
  });
}

// Every third pixel on a strong edge: seeds for large shapes are drawn near them.
void RunBase::collectContourPoints() {
  contour_.reserve(4096);
  for (int y = 1; y < h_ - 1; y += 3)
    for (int x = 1; x < w_ - 1; x += 3)
      if (edge_[size_t(y) * w_ + x] >= 0.16f) contour_.push_back({x, y});
}

void RunBase::initCoverageTiles() {
  tilesX_ = (w_ + 15) / 16;
  tilesY_ = (h_ + 15) / 16;
  const size_t n = size_t(tilesX_) * tilesY_;
  tileCovered_.assign(n, 0);
  tilePixels_.resize(n);
  openTiles_.resize(n);
  for (int ty = 0; ty < tilesY_; ++ty)
    for (int tx = 0; tx < tilesX_; ++tx) {
      const int i = tx + ty * tilesX_;
      tilePixels_[size_t(i)] = (std::min((tx + 1) * 16, w_) - tx * 16) * (std::min((ty + 1) * 16, h_) - ty * 16);
      openTiles_[size_t(i)] = i;
    }
  openCount_ = int(n);
  covered_.assign(size_t(totalPixels_), 0);
  coveredWords_ = (w_ + 63) / 64;
  coveredBits_.assign(size_t(coveredWords_) * size_t(h_), 0);
  coveredCount_ = 0;
}

// A final run starts from the erase option's canvas or the picture it paints over; a preview always erases.
void RunBase::prepareCanvas() {
  canvas_ = std::make_unique<gfx::Canvas>(*dest_);
  if (preview_) {
    canvas_->clear(hasTransparency_ ? 0x00000000u : 0xFFFFFFFFu);
    return;
  }
  const engine::EffectInputs& in = ctx_.inputs;
  if (in.eraseBackground || in.canvas) engine::prepareCanvas(run_, hasTransparency_);
}

void RunBase::fillContext() {
  placement_.w = w_;
  placement_.h = h_;
  placement_.srcRows = rows_.data();
  placement_.straightAlpha = hasTransparency_;
  placement_.edgeMap = edge_.data();
  placement_.covered = covered_.data();
  placement_.coveredBits = coveredBits_.data();
  placement_.coveredWords = coveredWords_;
  placement_.satStride = 0;
  placement_.coverageInEdgeMap = true;
  placement_.edgeCodes = edgeCode_.data();
  placement_.tileCoveredCount = tileCovered_.data();
  placement_.tilesX = tilesX_;
  placement_.contourPoints = contour_.data();
  placement_.contourCount = int(contour_.size());
  placement_.openTiles = openTiles_.data();
  placement_.openTileCount = openCount_;
  placement_.uniformCount = 0;
  placement_.uniformCursor = 0;
}

// Summed-area tables, then at every third pixel the largest edge-free, uniform square box around it.
void RunBase::computeUniformIslands() {
  analysisStep(3);
  const size_t stride = size_t(w_) + 1;
  const size_t n = stride * (size_t(h_) + 1);
  // Only the zero row and column are written here: the row pass writes every other entry.
  satEdge_.resize(n);
  sat_.resize(n * 6);
  std::fill(satEdge_.begin(), satEdge_.begin() + std::ptrdiff_t(stride), uint16_t(0));
  std::fill(sat_.begin(), sat_.begin() + std::ptrdiff_t(stride * 6), SatEntry(0));
  // Row sums first (rows in parallel), then running sums down the columns (column blocks in parallel);
  // on a large photo each takes long, the rows most (they touch the tables' memory first).
  std::atomic<int64_t> rowsDone{0};
  rtl::parallelFor(0, h_, 32, ctx_.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      if ((y - lo) % 8 == 7) analysisShare(3, 7, rowsDone += 8, h_);
      const uint32_t* src = rows_[size_t(y)];
      const float* e = edge_.data() + size_t(y) * w_;
      SatEntry* out = sat_.data() + (size_t(y + 1) * stride + 1) * 6;
      uint16_t* outEdge = satEdge_.data() + size_t(y + 1) * stride + 1;
      std::fill(out - 6, out, SatEntry(0));
      outEdge[-1] = 0;
      SatEntry acc[6] = {};
      uint16_t accEdge = 0;
      for (int x = 0; x < w_; ++x, out += 6) {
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
  analysisStep(7);
  constexpr int kBlock = 64;
  std::atomic<int64_t> rowsSummed{0};
  const int blocks = (w_ + kBlock) / kBlock;
  rtl::parallelFor(0, blocks, 1, ctx_.job, [&](const rtl::JobContext&, int lo, int hi) {
    const size_t x0 = size_t(lo) * kBlock + 1, x1 = std::min(stride, size_t(hi) * kBlock + 1);
    for (int y = 1; y < h_; ++y) {
      if (y % 256 == 0) analysisShare(7, 8, rowsSummed += 256 * (hi - lo), int64_t(h_) * blocks);
      SatEntry* cur = sat_.data() + (size_t(y + 1) * stride) * 6;
      const SatEntry* above = cur - stride * 6;
      for (size_t i = x0 * 6; i < x1 * 6; ++i) cur[i] += above[i];
      uint16_t* curEdge = satEdge_.data() + size_t(y + 1) * stride;
      const uint16_t* aboveEdge = curEdge - stride;
      for (size_t x = x0; x < x1; ++x) curEdge[x] = uint16_t(curEdge[x] + aboveEdge[x]);
    }
  });
  analysisStep(8);
  placement_.satR = sat_.data();
  placement_.satG = sat_.data() + 1;
  placement_.satB = sat_.data() + 2;
  placement_.satR2 = sat_.data() + 3;
  placement_.satG2 = sat_.data() + 4;
  placement_.satB2 = sat_.data() + 5;
  placement_.satLanes = 6;
  placement_.satStride = int(stride);
  const auto edgeCount = [&](int x1, int y1, int x2, int y2) {
    const uint16_t* counts = satEdge_.data();
    return uint16_t(counts[size_t(y2 + 1) * stride + size_t(x2 + 1)] - counts[size_t(y1) * stride + size_t(x2 + 1)] -
                    counts[size_t(y2 + 1) * stride + size_t(x1)] + counts[size_t(y1) * stride + size_t(x1)]);
  };

  const int rMax = int(params_.maxHalf);
  const int rMin = std::max(1, int(std::ceil(params_.minHalf)));
  const double tol = params_.colorTolSq;
  std::vector<int> ys;
  for (int y = rMin; y < h_ - rMin; y += 3) ys.push_back(y);
  std::vector<std::vector<UniformCenter>> perRow(ys.size());
  // In two halves, each ending in a step of progress; every row's islands are its own.
  const int half = int(ys.size()) / 2;
  const auto searchRows = [&](int from, int to) {
    rtl::parallelFor(from, to, 8, ctx_.job, [&](const rtl::JobContext&, int lo, int hi) {
      for (int i = lo; i < hi; ++i) {
        if (run_.report.cancelled()) return;
        const int y = ys[size_t(i)];
        for (int x = rMin; x < w_ - rMin; x += 3) {
          int hiR = std::min({x, w_ - 1 - x, rMax, y, h_ - 1 - y}), loR = rMin, best = -1;
          while (loR <= hiR) {
            const int mid = (loR + hiR) / 2;
            const int x1 = x - mid, y1 = y - mid, x2 = x + mid, y2 = y + mid;
            if (edgeCount(x1, y1, x2, y2) > 0) {
              hiR = mid - 1;
              continue;
            }
            const double cnt = double(2 * mid + 1) * (2 * mid + 1);
            double variance = 0;
            for (int c = 0; c < 3; ++c) {
              const float m = float(placement_.satSum(sat_.data() + c, x1, y1, x2, y2) / cnt);
              variance += placement_.satSum(sat_.data() + c + 3, x1, y1, x2, y2) / cnt - double(m) * m;
            }
            if (variance > tol) {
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
  };
  searchRows(0, half);
  analysisStep(9);
  searchRows(half, int(ys.size()));
  analysisStep(10);
  release(satEdge_);
  size_t total = 0;
  for (const auto& r : perRow) total += r.size();
  islands_.reserve(total);
  for (auto& r : perRow) {
    islands_.insert(islands_.end(), r.begin(), r.end());
    r = {};
  }
  sortUniformCenters(islands_);
  placement_.uniformCenters = islands_.data();
  placement_.uniformCount = int(islands_.size());
  placement_.uniformCursor = 0;
}

}  // namespace effects::mosaic::filling
