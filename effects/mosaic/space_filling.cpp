// Mosaic, circles and triangles: the driver's order of steps and the placement of the shapes, largest
// first on uniform islands and by parallel random search, then small ones in the gaps.
#include "effects/mosaic/space_filling.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "effects/mosaic/space_filling_run.h"
#include "gfx/canvas.h"
#include "gfx/colour.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/tick.h"

namespace effects {
namespace mosaic {

namespace filling {

template <class Traits>
void Run<Traits>::execute() {
  preview = a.preview;
  source = a.source;
  Dest = a.dest;
  w = source->width();
  h = source->height();
  if (preview) enlargeForPreview();

  totalPixels = int64_t(w) * h;
  coverLimit = rtl::roundHalfEven(double(totalPixels) * kCoverTarget);
  a.report.checkpoint();
  makeColourSource();

  HasTransparency = colourSource->hasTransparency();
  rows.resize(size_t(h));
  if (HasTransparency) {
    makeStraightColours();
  } else {
    for (int y = 0; y < h; ++y) rows[size_t(y)] = colourSource->row(y);
  }

  P = DeriveSpaceFillingParams(a.p1, a.p2, a.p3, a.p4, a.p5, w, h, preview);
  BuildEdgeMap();
  CollectContourPoints();
  InitCoverageTiles();
  for (float s = P.Hmax; s >= P.Hmin; s = float(s * 0.93)) ++levelCount;
  levelCount = std::max(levelCount, 1);

  prepareCanvas();
  preparePaints();

  lastTick = rtl::tickCount();
  NumWorkers = options.numWorkers > 0 ? options.numWorkers
                                      : std::clamp(int(std::thread::hardware_concurrency()), 1, 16);
  if (preview) a.report.showPartial(*Dest, 0);
  else a.report.progress(0);

  fillContext();
  ComputeUniformIslands();
  runLevels();
  FillRemainingGaps();
  exportStats();

  // The placement state is done with; free it before the outline and hand-back pictures are made.
  release(sat);
  release(straight);
  release(edge);
  release(edgeCode);
  release(covered);
  islands = {};
  Ctx = TSFDContext{};
  rows = {};
  colourSource.reset();
  source.reset();

  composeOutlines();
  if (preview) handBackPreview();
}

// Outline options come from the run's captured inputs, never from the window while the run goes on.
template <class Traits>
void Run<Traits>::preparePaints() {
  fillPaint.antiAlias = true;
  outlinePaint.antiAlias = true;
  outlinePaint.stroke = true;
  DrawContour = ctx.inputs.drawContour;
  outlinePaint.color = ctx.inputs.contourColor | 0xFF000000u;
  outlineOpacity = float(gfx::alphaOf(ctx.inputs.contourColor) / 255.0);
  if (DrawContour) {
    outlineLayer = makeSurface(w, h);
    outlineCanvas = std::make_unique<gfx::Canvas>(*outlineLayer);
  }
  if constexpr (std::is_same_v<Traits, TriangleTraits>) {
    const float k = float(TriangleShape::kSin60);
    unitTriangle.moveTo({1, 0}).lineTo({-0.5f, k}).lineTo({-0.5f, -k}).close();
  }
}

template <class Traits>
void Run<Traits>::runLevels() {
  float s = P.Hmax;
  int level = 0;
  while (s >= P.Hmin) {
    a.report.checkpoint();
    if (coveredCount >= coverLimit) break;
    const double t = P.Hmax > P.Hmin ? (double(s) - P.Hmin) / (double(P.Hmax) - P.Hmin) : 0.5;
    const float contourFrac = float(0.1 + 0.4 * t);
    const double c = double(coveredCount) / double(totalPixels);
    const double trialF = c <= 0.78 ? c * 0.5 + 1 : std::max(0.45, 1.39 - (c - 0.78) * 2.2);
    const double late = c > 0.85 ? std::min(1.0, (c - 0.85) / 0.15) : 0;
    const double small = t < 0.7 ? (0.7 - t) / 0.7 : 0;
    const float edgeRejectLevel = Traits::edgeRejectLevel(t, small, late);
    const float levelTol = Traits::levelTolerance(P.colorTolSq, small, late);
    const double ratio = double(P.Hmax) / std::max(1.0, double(s));
    double sizeF = double(P.Hmax) * 0.5 > s ? std::min(8.0, ratio * ratio) : std::min(5.0, ratio);
    sizeF = std::max(sizeF, 1.0);
    const double bigF = s > 15 ? std::max(0.5, 15.0 / s) : 1;
    const int trials = int(rtl::roundHalfEven(P.trialsBase * Traits::kTrialFactor * trialF * sizeF * bigF));
    const int low = int(rtl::roundHalfEven(double(level) / levelCount * 95));
    const int high = int(rtl::roundHalfEven(double(level + 1) / levelCount * 95));

    PlaceUniformIslands(float(s / 0.93), s);
    const int placed = RunSizePass(s, contourFrac, edgeRejectLevel, levelTol, trials, low, high);
    if (placed > 0) {
      hadSuccess = true;
      emptyLevels = 0;
    } else if (hadSuccess) {
      ++emptyLevels;
    }
    if (hadSuccess && emptyLevels >= 12) break;
    s = float(s * 0.93);
    ++level;
  }
}

// Islands of the current size band go down first, each with its own size; smaller ones wait.
template <class Traits>
void Run<Traits>::PlaceUniformIslands(float upper, float lower) {
  if (Ctx.UniformCount == 0) return;
  uint32_t state = kIslandSeed;
  bool any = false;
  while (Ctx.UniformCursor < Ctx.UniformCount) {
    const TSFDUniformCenter& isl = islands[size_t(Ctx.UniformCursor)];
    const float half = isl.MaxHalf;
    if (half >= upper) {
      ++Ctx.UniformCursor;
      continue;
    }
    if (half < std::max(P.Hmin, float(lower * 0.9))) break;
    ++Ctx.UniformCursor;
    if (covered[size_t(isl.Y) * w + isl.X]) continue;
    float cs = 1, sn = 0;
    if constexpr (Traits::kRotates) {
      const float angle = float(TSFDContext::RngFloat(state) * Traits::kTurn);
      cs = std::cos(angle);
      sn = std::sin(angle);
    }
    TSFDCandidate cand;
    cand.X = float(isl.X) + 0.5f;
    cand.Y = float(isl.Y) + 0.5f;
    cand.Half = half;
    cand.CosR = cs;
    cand.SinR = sn;
    const Shape shape = makeShape<Traits>(cand.X, cand.Y, half, cs, sn);
    if (IsShapeFree(shape) &&
        Ctx.Evaluate(shape, 0.9f, P.colorTolSq, cand.R8, cand.G8, cand.B8, cand.Score, &cand.A8)) {
      MarkShapeCovered(shape);
      DrawShape(cand);
      hadSuccess = true;
      any = true;
    }
  }
  if (any) CompactOpenTiles();
}

// One size level: sub-passes of parallel random search, then greedy placement of the best candidates.
template <class Traits>
int Run<Traits>::RunSizePass(float half, float contourFrac, float edgeRejectLevel, float colorTol, int trials,
                             int low, int high) {
  pass.half = half;
  pass.contourFrac = contourFrac;
  pass.edgeRejectLevel = edgeRejectLevel;
  pass.colorTolSq = colorTol;
  pass.trialsThisLevel = trials;
  pass.numRot = Traits::kRotates ? RotationCountForSize(half, P.numRot) : 1;
  pass.RotCos.assign(size_t(pass.numRot), 1.0f);
  pass.RotSin.assign(size_t(pass.numRot), 0.0f);
  if (pass.numRot > 1)
    for (int k = 0; k < pass.numRot; ++k) {
      const float angle = float(double(k) / pass.numRot * Traits::kTurn);
      pass.RotCos[size_t(k)] = std::cos(angle);
      pass.RotSin[size_t(k)] = std::sin(angle);
    }
  pass.WorkerCands.resize(size_t(NumWorkers));
  pass.WorkerCounts.assign(size_t(NumWorkers), 0);

  int placedTotal = 0, misses = 0;
  std::vector<TSFDCandidate> merged;
  for (pass.SubPass = 1; pass.SubPass <= kMaxSubPasses; ++pass.SubPass) {
    a.report.checkpoint();
    if (coveredCount >= coverLimit) break;
    for (int i = 0; i < NumWorkers; ++i) {
      const int own = trials / NumWorkers + (i == NumWorkers - 1 ? trials % NumWorkers : 0);
      pass.WorkerCands[size_t(i)].resize(size_t(own) + 64);
      pass.WorkerCounts[size_t(i)] = 0;
    }
    Ctx.OpenTilesCount = openCount;
    rtl::parallelFor(0, NumWorkers, 1, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
      for (int i = lo; i < hi; ++i) SearchWorkerCandidates(i);
    });

    size_t total = 0;
    for (int c : pass.WorkerCounts) total += size_t(c);
    if (total == 0) {
      if (++misses >= 3) break;
      continue;
    }
    merged.clear();
    merged.reserve(total);
    for (int i = 0; i < NumWorkers; ++i)
      merged.insert(merged.end(), pass.WorkerCands[size_t(i)].begin(),
                    pass.WorkerCands[size_t(i)].begin() + pass.WorkerCounts[size_t(i)]);
    // Equal scores keep worker order, so a run is repeatable for a given worker count.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TSFDCandidate& x, const TSFDCandidate& y) { return x.Score > y.Score; });

    int placedSub = 0;
    for (const TSFDCandidate& c : merged) {
      const Shape shape = makeShape<Traits>(c.X, c.Y, c.Half, c.CosR, c.SinR);
      if (!IsShapeFree(shape)) continue;
      MarkShapeCovered(shape);
      DrawShape(c);
      ++placedSub;
    }
    placedTotal += placedSub;
    CompactOpenTiles();
    if (placedSub > 0) {
      misses = 0;
    } else if (++misses >= 3) {
      break;
    }
    Feedback(std::clamp(low + int(rtl::roundHalfEven((high - low) * std::min(1.0, pass.SubPass / 20.0))), 0, 99));
  }
  for (auto& v : pass.WorkerCands) v = {};
  return placedTotal;
}

// One worker's share of the trials. Its generator is seeded from its index and the sub-pass, so what it
// finds does not depend on thread scheduling. It writes only its own array and count.
template <class Traits>
void Run<Traits>::SearchWorkerCandidates(int i) {
  const int trials = pass.trialsThisLevel / NumWorkers + (i == NumWorkers - 1 ? pass.trialsThisLevel % NumWorkers : 0);
  uint32_t state = uint32_t(i) * 7919u + uint32_t(pass.SubPass) * 31337u + 9888u;
  if (state == 0) state = 1;
  const float half = pass.half;
  const bool randomSingle = Traits::kRotates && pass.numRot == 1 && half > 2;
  TSFDCandidate* out = pass.WorkerCands[size_t(i)].data();
  int& count = pass.WorkerCounts[size_t(i)];
  for (int k = 0; k < trials; ++k) {
    if (k % 512 == 0 && a.report.cancelled()) return;
    float sx, sy;
    Ctx.PickSeed(half, pass.contourFrac, kSeedRetries, state, sx, sy);
    float best = -1;
    for (int r = 0; r < pass.numRot; ++r) {
      float cs = pass.RotCos[size_t(r)], sn = pass.RotSin[size_t(r)];
      if (randomSingle) {
        const float angle = float(TSFDContext::RngFloat(state) * Traits::kTurn);
        cs = std::cos(angle);
        sn = std::sin(angle);
      }
      uint8_t R, G, B, A;
      float score;
      if (!Ctx.Evaluate(makeShape<Traits>(sx, sy, half, cs, sn), pass.edgeRejectLevel, pass.colorTolSq, R, G, B,
                        score, &A) ||
          !(score > best)) {
        continue;
      }
      TSFDCandidate& c = out[best < 0 ? count++ : count - 1];
      c = {sx, sy, half, cs, sn, R, G, B, A, score};
      best = score;
    }
  }
}

// Small shapes on a grid over whatever is still uncovered; colour and edges no longer reject.
template <class Traits>
void Run<Traits>::FillRemainingGaps() {
  if (coveredCount >= rtl::roundHalfEven(double(totalPixels) * 0.999)) return;
  const int step = std::max(1, int(rtl::roundHalfEven(P.Hmin * 2.0)));
  uint32_t state = kGapSeed;
  bool any = false;
  for (int y = 0; y < h; y += step) {
    for (int x = 0; x < w; x += step) {
      if (covered[size_t(y) * w + x]) continue;
      TSFDCandidate cand;
      cand.X = float(x) + 0.5f;
      cand.Y = float(y) + 0.5f;
      for (int attempt = 0; attempt < 7; ++attempt) {
        float angle = 0;
        if constexpr (std::is_same_v<Traits, SquareTraits>) {
          if (attempt == 0) cand.Half = float(P.Hmin * (TSFDContext::RngFloat(state) * 0.4 + 0.8));
          angle = float(TSFDContext::RngFloat(state) * Traits::kTurn);
        } else if constexpr (std::is_same_v<Traits, DiscTraits>) {
          cand.Half = float(P.Hmin * (TSFDContext::RngFloat(state) * 0.4 + 0.8));
        } else {
          // Triangles cover less of their disc: never smaller than the smallest size.
          cand.Half = float(P.Hmin * (TSFDContext::RngFloat(state) * 0.2 + 1));
          angle = float(TSFDContext::RngFloat(state) * Traits::kTurn);
        }
        cand.CosR = std::cos(angle);
        cand.SinR = std::sin(angle);
        const Shape shape = makeShape<Traits>(cand.X, cand.Y, cand.Half, cand.CosR, cand.SinR);
        if (IsShapeFree(shape) &&
            Ctx.Evaluate(shape, 100.0f, 1e10f, cand.R8, cand.G8, cand.B8, cand.Score, &cand.A8)) {
          DrawShape(cand);
          MarkShapeCovered(shape);
          any = true;
          break;
        }
      }
    }
    const int next = y + step;
    if (next % 32 == 0) Feedback(std::clamp(int(rtl::roundHalfEven(double(next) / h * 4)) + 95, 95, 99));
  }
  if (any) CompactOpenTiles();
}

template <class Traits>
bool Run<Traits>::IsShapeFree(const Shape& s) const {
  const SFDBox b = coverageBox(s);
  if (b.empty() || Ctx.BboxAllTilesEmpty(b.x1, b.y1, b.x2, b.y2)) return true;
  const bool small = s.s <= 2;
  for (int y = b.y1; y <= b.y2; ++y) {
    const uint8_t* cov = covered.data() + size_t(y) * w;
    for (int x = b.x1; x <= b.x2; ++x)
      if (cov[x] && (small || s.inside(float(x) + 0.5f, float(y) + 0.5f))) return false;
  }
  return true;
}

template <class Traits>
void Run<Traits>::MarkShapeCovered(const Shape& s) {
  const SFDBox b = coverageBox(s);
  if (b.empty()) return;
  const bool small = s.s <= 2;
  for (int y = b.y1; y <= b.y2; ++y) {
    uint8_t* cov = covered.data() + size_t(y) * w;
    float* edgeRow = edge.data() + size_t(y) * w;
    uint8_t* codeRow = edgeCode.data() + size_t(y) * w;
    int32_t* tiles = tileCovered.data() + size_t(y / 16) * TilesX;
    for (int x = b.x1; x <= b.x2; ++x) {
      if (!small && !s.inside(float(x) + 0.5f, float(y) + 0.5f)) continue;
      if (cov[x]) {
        ++overlaps;
        continue;
      }
      cov[x] = 1;
      edgeRow[x] = kCoveredEdge;
      codeRow[x] = TSFDContext::kCoveredCode;
      ++coveredCount;
      ++tiles[x / 16];
    }
  }
}


// Full tiles leave the seed list: the last entry takes their place and is examined next.
void RunBase::CompactOpenTiles() {
  int i = 0;
  while (i < openCount) {
    const int t = openTiles[size_t(i)];
    if (tileCovered[size_t(t)] >= tilePixels[size_t(t)]) openTiles[size_t(i)] = openTiles[size_t(--openCount)];
    else ++i;
  }
  Ctx.OpenTilesCount = openCount;
}

// The fill is drawn 0.1 pixel larger than the covered shape, so that neighbours meet without seams.
template <class Traits>
void Run<Traits>::DrawShape(const TSFDCandidate& c) {
  if (options.stats) placedLog.push_back(c);
  fillPaint.color = gfx::argb(c.A8, c.R8, c.G8, c.B8);
  // An outline is as opaque as its shape: none around the shapes that cover clear parts of a picture.
  outlinePaint.color = gfx::withAlpha(outlinePaint.color, c.A8);
  if constexpr (std::is_same_v<Traits, DiscTraits>) {
    canvas->drawCircle({c.X, c.Y}, c.Half + 0.1f, fillPaint);
    if (DrawContour && outlineCanvas) {
      outlinePaint.strokeWidth = std::max(2.5f, c.Half * 0.08f);
      outlineCanvas->drawCircle({c.X, c.Y}, c.Half, outlinePaint);
    }
  } else {
    const bool square = std::is_same_v<Traits, SquareTraits>;
    const float s = square ? 1.0f : float(double(c.Half) + 0.1);
    const gfx::Matrix m{s * c.CosR, s * c.SinR, -s * c.SinR, s * c.CosR, c.X, c.Y};
    const float e = c.Half + 0.1f;
    const gfx::Rect rect{-e, -e, e, e};
    canvas->setMatrix(m);
    if (square) canvas->drawRect(rect, fillPaint);
    else canvas->drawPath(unitTriangle, fillPaint);
    canvas->setMatrix({});
    if (DrawContour && outlineCanvas) {
      // The triangle's path is in unit coordinates: its line width is divided by the scale.
      outlinePaint.strokeWidth = std::max(0.5f, c.Half * 0.08f) / s;
      outlineCanvas->setMatrix(m);
      if (square) outlineCanvas->drawRect(rect, outlinePaint);
      else outlineCanvas->drawPath(unitTriangle, outlinePaint);
      outlineCanvas->setMatrix({});
    }
  }
}

}  // namespace filling

namespace {

using filling::DiscTraits;
using filling::SquareTraits;
using filling::TriangleTraits;

template <class Traits>
void runShape(const engine::EffectRun& a, const SpaceFillingOptions& options) {
  filling::Run<Traits> run(a, options);
  run.execute();
}

}  // namespace

SpaceFillingParams DeriveSpaceFillingParams(int P1, int P2, int P3, int P4, int P5, int w, int h, bool preview) {
  SpaceFillingParams p;
  p.Hmax = float(std::min(P3 / 100.0 * 58 + 2, 0.45 * std::min(w, h)));
  p.Hmin = float(P2 / 100.0 * 6.5 + 1.5);
  if (p.Hmin > 0.7 * p.Hmax) p.Hmin = float(std::max(1.5, 0.5 * p.Hmax));
  if (!preview) {
    p.Hmax = float(p.Hmax / 1.5);
    p.Hmin = float(p.Hmin / 1.5);
  }
  p.trialsBase = P1 * 180 + 500;
  const double tol = P4 / 100.0 * 115 + 5;
  p.colorTolSq = float(tol * tol);
  p.numRot = int(rtl::roundHalfEven(P5 / 80.0 * 8)) + 4;
  return p;
}

int RotationCountForSize(float half, int numRot) {
  if (half <= 2 || half > 25) return 1;
  if (half > 12) return std::min(numRot, 3);
  if (half > 5) return std::min(numRot, 5);
  return numRot;
}

void SortUniformCenters(std::vector<TSFDUniformCenter>& centers) {
  std::stable_sort(centers.begin(), centers.end(),
                   [](const TSFDUniformCenter& x, const TSFDUniformCenter& y) { return x.MaxHalf > y.MaxHalf; });
}

void runSpaceFilling(SFDShapeKind kind, const engine::EffectRun& a, const SpaceFillingOptions& options) {
  // Too small for any shape: the run ends without a result instead of handing back an empty picture.
  if (a.source->width() < 4 || a.source->height() < 4) throw engine::NothingToDo();
  switch (kind) {
    case SFDShapeKind::Squares: runShape<SquareTraits>(a, options); break;
    case SFDShapeKind::Discs: runShape<DiscTraits>(a, options); break;
    case SFDShapeKind::Triangles: runShape<TriangleTraits>(a, options); break;
  }
}

}  // namespace mosaic

void applySpaceFillingDots(const engine::EffectRun& a) { mosaic::runSpaceFilling(mosaic::SFDShapeKind::Squares, a); }
void applySpaceFillingCircles(const engine::EffectRun& a) { mosaic::runSpaceFilling(mosaic::SFDShapeKind::Discs, a); }
void applySpaceFillingTriangles(const engine::EffectRun& a) {
  mosaic::runSpaceFilling(mosaic::SFDShapeKind::Triangles, a);
}

const engine::EffectDescriptor kMosaicEffect = {
    .number = 500,
    .name = "Mosaic",
    .listText = "Mosaic",
    .group = engine::EffectGroup::Stylize,
    .sliders = {{
        {"iterations", 20},
        {"min dot size", 20},
        {"max dot size", 80},
        {"color tolerance", 35},
        {"quality", 25}}},
    .options = {.eraseBackground = true, .shapeContours = true},
    .routine = applySpaceFillingDots,
    .clampsSliders = true,  // sizes above 60 would outgrow the 32-bit box sums
};

const engine::EffectDescriptor kCirclesEffect = {
    .number = 502,
    .name = "Circles",
    .listText = "Circles",
    .group = engine::EffectGroup::Stylize,
    .sliders = {{
        {"iterations", 20},
        {"min disc size", 30},
        {"max disc size", 80},
        {"color tolerance", 35},
        {"quality", 25}}},
    .options = {.eraseBackground = true, .shapeContours = true},
    .routine = applySpaceFillingCircles,
    .clampsSliders = true,  // sizes above 60 would outgrow the 32-bit box sums
};

const engine::EffectDescriptor kTrianglesEffect = {
    .number = 503,
    .name = "Triangles",
    .listText = "Triangles",
    .group = engine::EffectGroup::Stylize,
    .sliders = {{
        {"iterations", 10},
        {"min triangle size", 30},
        {"max triangle size", 50},
        {"color tolerance", 35},
        {"quality", 25}}},
    .options = {.eraseBackground = true, .shapeContours = true},
    .routine = applySpaceFillingTriangles,
    .clampsSliders = true,  // sizes above 60 would outgrow the 32-bit box sums
};

}  // namespace effects
