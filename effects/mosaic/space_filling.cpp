// Mosaic, circles and triangles: the driver's order of steps and the placement of the shapes, largest
// first on uniform islands and by parallel random search, then small ones in the gaps.
#include "effects/mosaic/space_filling.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "effects/mosaic/space_filling_run.h"
#include "gfx/canvas.h"
#include "gfx/color.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/tick.h"

namespace effects {

// Slider values are percentages that deriveSpaceFillingParams turns into half sizes. On a picture
// that does not limit them, the defaults here give a largest half size of 48.4 and a smallest of
// 2.8, both divided by 1.5 on a final run.
const engine::EffectDescriptor kMosaicEffect = {
    .number = 500,
    .name = "Mosaic",
    .scriptId = "Mosaic",
    .listText = "Mosaic",
    .group = engine::EffectGroup::Stylize,
    .sliders = engine::namedSliders<mosaic::SpaceFillingSlider>(
        {{mosaic::SpaceFillingSlider::Iterations, {"iterations", 20}},
         {mosaic::SpaceFillingSlider::MinSize, {"min dot size", 20}},
         {mosaic::SpaceFillingSlider::MaxSize, {"max dot size", 80}},
         {mosaic::SpaceFillingSlider::ColorTolerance, {"color tolerance", 35}},
         {mosaic::SpaceFillingSlider::Quality, {"quality", 25}}}),
    .options = {.eraseBackground = true, .shapeContours = true},
    .routine = applySpaceFillingDots,
    .clampsSliders = true,  // sizes above 60 would outgrow the 32-bit box sums
    .minSide = 4,
    .workingMemory = 13,
};

// The higher minimum default makes the smallest disc 3.45 pixels in radius instead of the 2.8 of
// the squares, again before the division by 1.5 on a final run.
const engine::EffectDescriptor kCirclesEffect = {
    .number = 502,
    .name = "Circles",
    .scriptId = "Circles",
    .listText = "Circles",
    .group = engine::EffectGroup::Stylize,
    .sliders = engine::namedSliders<mosaic::SpaceFillingSlider>(
        {{mosaic::SpaceFillingSlider::Iterations, {"iterations", 20}},
         {mosaic::SpaceFillingSlider::MinSize, {"min disc size", 30}},
         {mosaic::SpaceFillingSlider::MaxSize, {"max disc size", 80}},
         {mosaic::SpaceFillingSlider::ColorTolerance, {"color tolerance", 35}},
         {mosaic::SpaceFillingSlider::Quality, {"quality", 25}}}),
    .options = {.eraseBackground = true, .shapeContours = true},
    .routine = applySpaceFillingCircles,
    .clampsSliders = true,  // sizes above 60 would outgrow the 32-bit box sums
    .minSide = 4,
    .workingMemory = 13,
};

// Half the iterations of the other two shapes give a trial base of 2300 instead of 4100, and the
// lower maximum starts the levels at 31 instead of 48.4.
const engine::EffectDescriptor kTrianglesEffect = {
    .number = 503,
    .name = "Triangles",
    .scriptId = "Triangles",
    .listText = "Triangles",
    .group = engine::EffectGroup::Stylize,
    .sliders = engine::namedSliders<mosaic::SpaceFillingSlider>(
        {{mosaic::SpaceFillingSlider::Iterations, {"iterations", 10}},
         {mosaic::SpaceFillingSlider::MinSize, {"min triangle size", 30}},
         {mosaic::SpaceFillingSlider::MaxSize, {"max triangle size", 50}},
         {mosaic::SpaceFillingSlider::ColorTolerance, {"color tolerance", 35}},
         {mosaic::SpaceFillingSlider::Quality, {"quality", 25}}}),
    .options = {.eraseBackground = true, .shapeContours = true},
    .routine = applySpaceFillingTriangles,
    .clampsSliders = true,  // sizes above 60 would outgrow the 32-bit box sums
    .minSide = 4,
    .workingMemory = 13,
};
namespace mosaic {

namespace filling {

// The steps build on each other: the colour source feeds the rows, the parameters fix the size
// levels, and the context must be filled before islands and workers use it. The placement works on
// this thread; only the candidate search is shared out.
template <class Traits>
void Run<Traits>::execute() {
  preview_ = run_.preview;
  source_ = run_.source;
  dest_ = run_.dest;
  w_ = source_->width();
  h_ = source_->height();
  if (preview_) enlargeForPreview();

  totalPixels_ = int64_t(w_) * h_;
  coverLimit_ = rtl::roundHalfEven(double(totalPixels_) * kCoverTarget);
  // A final run shows progress from the start: the analysis below takes a while on a large photo, so it
  // has the first percents of the bar and the size levels the rest up to 95.
  analysisStep(0);
  makeColorSource();
  analysisStep(1);

  hasTransparency_ = colorSource_->hasTransparency();
  rows_.resize(size_t(h_));
  if (hasTransparency_) {
    makeStraightColors();
  } else {
    // These are borrowed pointers into colorSource_, which therefore has to stay alive as long as
    // the rows are read.
    for (int y = 0; y < h_; ++y) rows_[size_t(y)] = colorSource_->row(y);
  }

  params_ = deriveSpaceFillingParams(run_, w_, h_);
  buildEdgeMap();
  analysisStep(2);
  collectContourPoints();
  initCoverageTiles();
  // This repeats the shrinking loop of runLevels, step for step in float, so that progress is
  // divided by the true number of levels: from 32.27 down to 1.87 there are 40. The factor has to
  // change in both places together. The floor of 1 below guards that division.
  for (float s = params_.maxHalf; s >= params_.minHalf; s = float(s * 0.93)) ++levelCount_;
  levelCount_ = std::max(levelCount_, 1);

  prepareCanvas();
  preparePaints();

  lastTick_ = rtl::tickCount();
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that one worker.
  // The count also decides how trials are split and seeded, so another count can give another
  // picture.
  workerCount_ = options_.numWorkers > 0 ? options_.numWorkers
                                         : std::clamp(int(std::thread::hardware_concurrency()), 1, 16);
  if (preview_) run_.report.showPartial(*dest_, 0);

  fillContext();
  computeUniformIslands();
  analysisStep(kLevelsFrom);
  runLevels();
  fillRemainingGaps();
  exportStats();

  // The placement state is done with; free it before the outline and hand-back pictures are made.
  release(sat_);
  release(straight_);
  release(edge_);
  release(edgeCode_);
  release(covered_);
  release(coveredBits_);
  islands_ = {};
  // The context still points into the arrays just freed, and rows_ may point into the colour
  // source, so both are emptied before the source itself goes.
  placement_ = PlacementContext{};
  rows_ = {};
  colorSource_.reset();
  source_.reset();

  composeOutlines();
  if (preview_) handBackPreview();
}

// Outline options come from the run's captured inputs, never from the window while the run goes on.
template <class Traits>
void Run<Traits>::preparePaints() {
  fillPaint_.antiAlias = true;
  outlinePaint_.antiAlias = true;
  outlinePaint_.stroke = true;
  drawContour_ = ctx_.inputs.drawContour;
  // The colour is kept opaque and the user's alpha goes into outlineOpacity_, because drawShape
  // overwrites the paint's alpha with that of each shape.
  outlinePaint_.color = ctx_.inputs.contourColor | 0xFF000000u;
  outlineOpacity_ = float(gfx::alphaOf(ctx_.inputs.contourColor) / 255.0);
  // Outlines collect on a layer of their own, so a fill drawn later cannot paint over the outline
  // of an earlier neighbour.
  if (drawContour_) {
    outlineLayer_ = makeSurface(w_, h_);
    outlineCanvas_ = std::make_unique<gfx::Canvas>(*outlineLayer_);
  }
  if constexpr (std::is_same_v<Traits, TriangleTraits>) {
    const float k = float(TriangleShape::kSin60);
    // The same vertices as TriangleShape uses before scaling. drawShape brings the path to size
    // with its matrix, so one path serves every triangle.
    unitTriangle_.moveTo({1, 0}).lineTo({-0.5f, k}).lineTo({-0.5f, -k}).close();
  }
}

// Works from the largest size down, 7% smaller each time, until the coverage limit is reached, the
// smallest size is passed, or twelve levels without a find have been counted. Each level first
// lays the islands of its size, then searches at random.
template <class Traits>
void Run<Traits>::runLevels() {
  float s = params_.maxHalf;
  int level = 0;
  while (s >= params_.minHalf) {
    run_.report.checkpoint();
    if (coveredCount_ >= coverLimit_) break;
    // t is 1 at the largest size and falls to 0 at the smallest; with a single size it is 0.5,
    // which avoids dividing by zero. The share of seeds taken near contours follows it from 0.5
    // down to 0.1.
    const double t = params_.maxHalf > params_.minHalf
                         ? (double(s) - params_.minHalf) / (double(params_.maxHalf) - params_.minHalf)
                         : 0.5;
    const float contourFrac = float(0.1 + 0.4 * t);
    const double c = double(coveredCount_) / double(totalPixels_);
    // Trials grow with coverage while free space gets harder to find, from 1 on an empty picture
    // to 1.39 at 78%, then fall again: 1.126 at 90%. Both branches give 1.39 at 0.78, so there is
    // no jump.
    const double trialF = c <= 0.78 ? c * 0.5 + 1 : std::max(0.45, 1.39 - (c - 0.78) * 2.2);
    // late rises from 0 at 85% coverage to 1 at full coverage, and small from 0 at t = 0.7 to 1 at
    // the smallest size. The traits turn both into the edge and colour limits of the level.
    const double late = c > 0.85 ? std::min(1.0, (c - 0.85) / 0.15) : 0;
    const double small = t < 0.7 ? (0.7 - t) / 0.7 : 0;
    const float edgeRejectLevel = Traits::edgeRejectLevel(t, small, late);
    const float levelTol = Traits::levelTolerance(params_.colorTolSq, small, late);
    const double ratio = double(params_.maxHalf) / std::max(1.0, double(s));
    // Smaller shapes need more trials to cover the same area. Down to half the largest size the
    // factor is the plain ratio, below that its square, up to 8: with a largest size of 32, size
    // 20 gives 1.6, 12.8 gives 6.25 and 8 gives 8.
    double sizeF = double(params_.maxHalf) * 0.5 > s ? std::min(8.0, ratio * ratio) : std::min(5.0, ratio);
    sizeF = std::max(sizeF, 1.0);
    // Sizes above 15 get fewer trials in inverse proportion, down to half from size 30 on.
    const double bigF = s > 15 ? std::max(0.5, 15.0 / s) : 1;
    // The trials sample the picture: one smaller than kFullTrialPixels (a preview's crop, a small
    // photo) is searched as densely as that size would be, not with as many trials in all, which
    // would take as long as on a large photo and search it far more densely.
    const int fullTrials = int(rtl::roundHalfEven(params_.trialsBase * Traits::kTrialFactor * trialF * sizeF * bigF));
    const double areaShare = double(totalPixels_) / kFullTrialPixels;
    // A lower limit for small pictures, itself reduced in proportion to the area below
    // kMinTrialPixels, but at least one trial. It never lifts the count above fullTrials.
    const int floorTrials = std::max(
        1, int(rtl::roundHalfEven(kMinTrials * std::min(1.0, double(totalPixels_) / kMinTrialPixels))));
    const int trials = areaShare >= 1 ? fullTrials
                                      : std::max(std::min(fullTrials, floorTrials),
                                                 int(rtl::roundHalfEven(double(fullTrials) * areaShare)));
    // Each level owns an equal slice of the bar between kLevelsFrom and 95; one level's high is
    // the next one's low, so the bar never steps back.
    const int low = kLevelsFrom + int(rtl::roundHalfEven(double(level) / levelCount_ * (95 - kLevelsFrom)));
    const int high = kLevelsFrom + int(rtl::roundHalfEven(double(level + 1) / levelCount_ * (95 - kLevelsFrom)));

    // The upper bound is the size of the level before, so together with the lower one the bands
    // leave no gap between levels.
    placeUniformIslands(float(s / 0.93), s);
    const int placed = runSizePass(s, contourFrac, edgeRejectLevel, levelTol, trials, low, high);
    if (placed > 0) {
      hadSuccess_ = true;
      emptyLevels_ = 0;
    } else if (hadSuccess_) {
      // Empty levels count only after a first success, whether from an island or the search.
      // Otherwise a picture too detailed for large shapes would end before reaching sizes that
      // fit.
      ++emptyLevels_;
    }
    if (hadSuccess_ && emptyLevels_ >= 12) break;
    s = float(s * 0.93);
    ++level;
  }
}

// Islands of the current size band go down first, each with its own size; smaller ones wait.
template <class Traits>
void Run<Traits>::placeUniformIslands(float upper, float lower) {
  // The islands must be sorted by falling size, as sortUniformCenters does. The cursor lives in
  // the context and carries on from level to level, so each island is decided on once.
  if (placement_.uniformCount == 0) return;
  uint32_t state = kIslandSeed;
  bool any = false;
  for (int looked = 1; placement_.uniformCursor < placement_.uniformCount; ++looked) {
    if (looked % kPlacementsPerCheck == 0) run_.report.checkpoint();
    const UniformCenter& isl = islands_[size_t(placement_.uniformCursor)];
    const float half = isl.maxHalf;
    // Too large for this band, and later bands are smaller still, so it is passed over for good.
    if (half >= upper) {
      ++placement_.uniformCursor;
      continue;
    }
    // The cursor stays put, so this island is looked at again on the next level. At s = 20 the
    // band takes half sizes from 18 to just under 21.5; nothing below minHalf is ever placed.
    if (half < std::max(params_.minHalf, float(lower * 0.9))) break;
    ++placement_.uniformCursor;
    // A covered centre already rules the shape out, without building it or scanning its pixels.
    if (covered_[size_t(isl.y) * w_ + isl.x]) continue;
    float cs = 1, sn = 0;
    if constexpr (Traits::kRotates) {
      const float angle = float(PlacementContext::rngFloat(state) * Traits::kTurn);
      cs = std::cos(angle);
      sn = std::sin(angle);
    }
    ShapeCandidate cand;
    cand.x = float(isl.x) + 0.5f;
    cand.y = float(isl.y) + 0.5f;
    cand.half = half;
    cand.cosR = cs;
    cand.sinR = sn;
    const Shape shape = makeShape<Traits>(cand.x, cand.y, half, cs, sn);
    // The free test runs first because it is exact and often settled by whole tiles. Evaluation
    // then uses the base tolerance, not the level's, and supplies the colour and alpha that
    // drawShape needs.
    if (isShapeFree(shape) &&
        placement_.evaluate(shape, 0.9f, params_.colorTolSq, cand.r8, cand.g8, cand.b8, cand.score, &cand.a8)) {
      markShapeCovered(shape);
      drawShape(cand);
      hadSuccess_ = true;
      any = true;
    }
  }
  if (any) compactOpenTiles();
}

// One size level: sub-passes of parallel random search, then greedy placement of the best candidates.
template <class Traits>
int Run<Traits>::runSizePass(float half, float contourFrac, float edgeRejectLevel, float colorTol, int trials, int low,
                             int high) {
  // The workers read these settings concurrently, so everything in pass_ is set here or between
  // searches, never while one is running.
  pass_.half = half;
  pass_.contourFrac = contourFrac;
  pass_.edgeRejectLevel = edgeRejectLevel;
  pass_.colorTolSq = colorTol;
  pass_.trialsThisLevel = trials;
  // A count of 1 leaves the angle 0 in the table; for rotating shapes larger than 2 the worker
  // then draws a random angle for each trial instead.
  pass_.numRot = Traits::kRotates ? rotationCountForSize(half, params_.numRot) : 1;
  pass_.rotationCos.assign(size_t(pass_.numRot), 1.0f);
  pass_.rotationSin.assign(size_t(pass_.numRot), 0.0f);
  if (pass_.numRot > 1)
    for (int k = 0; k < pass_.numRot; ++k) {
      const float angle = float(double(k) / pass_.numRot * Traits::kTurn);
      pass_.rotationCos[size_t(k)] = std::cos(angle);
      pass_.rotationSin[size_t(k)] = std::sin(angle);
    }
  pass_.workerCandidates.resize(size_t(workerCount_));
  pass_.workerCounts.assign(size_t(workerCount_), 0);

  int placedTotal = 0, misses = 0;
  std::vector<ShapeCandidate> merged;
  for (pass_.subPass = 1; pass_.subPass <= kMaxSubPasses; ++pass_.subPass) {
    run_.report.checkpoint();
    if (coveredCount_ >= coverLimit_) break;
    for (int i = 0; i < workerCount_; ++i) {
      // The last worker also takes the remainder: 1000 trials on 16 workers are 62 each and 70 for
      // the last. The split must match the one in searchWorkerCandidates, because a worker stores
      // up to one candidate per trial without checking the array's size.
      const int own = trials / workerCount_ + (i == workerCount_ - 1 ? trials % workerCount_ : 0);
      pass_.workerCandidates[size_t(i)].resize(size_t(own) + 64);
      pass_.workerCounts[size_t(i)] = 0;
    }
    placement_.openTileCount = openCount_;
    rtl::parallelTasks(workerCount_, ctx_.job, [&](const rtl::JobContext&, int i) { searchWorkerCandidates(i); });

    size_t total = 0;
    for (int c : pass_.workerCounts) total += size_t(c);
    // Another sub-pass seeds the generators differently, so an empty one is not final; three
    // misses in a row end the level.
    if (total == 0) {
      if (++misses >= 3) break;
      continue;
    }
    merged.clear();
    merged.reserve(total);
    for (int i = 0; i < workerCount_; ++i)
      merged.insert(merged.end(), pass_.workerCandidates[size_t(i)].begin(),
                    pass_.workerCandidates[size_t(i)].begin() + pass_.workerCounts[size_t(i)]);
    // Equal scores keep worker order, so a run is repeatable for a given worker count.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ShapeCandidate& x, const ShapeCandidate& y) { return x.score > y.score; });

    int placedSub = 0;
    for (size_t k = 0; k < merged.size(); ++k) {
      if (k % kPlacementsPerCheck == kPlacementsPerCheck - 1) run_.report.checkpoint();
      const ShapeCandidate& c = merged[k];
      const Shape shape = makeShape<Traits>(c.x, c.y, c.half, c.cosR, c.sinR);
      // Candidates were tested against the coverage before this sub-pass and can overlap one
      // another. Best first, each one is tested again against those placed just now, and the
      // losers are dropped.
      if (!isShapeFree(shape)) continue;
      markShapeCovered(shape);
      drawShape(c);
      ++placedSub;
    }
    placedTotal += placedSub;
    // Done while no worker runs, since the search reads the tile list; the next sub-pass then no
    // longer seeds in tiles that have filled up.
    compactOpenTiles();
    if (placedSub > 0) {
      misses = 0;
    } else if (++misses >= 3) {
      break;
    }
    // Sub-pass 20 reaches the end of the level's slice; with low 40 and high 50, sub-pass 10 shows
    // 45.
    feedback(std::clamp(low + int(rtl::roundHalfEven((high - low) * std::min(1.0, pass_.subPass / 20.0))), 0, 99));
  }
  // Assigning empty vectors gives the memory back, which clear() would not do.
  for (auto& v : pass_.workerCandidates) v = {};
  return placedTotal;
}

// One worker's share of the trials. Its generator is seeded from its index and the sub-pass, so what it
// finds does not depend on thread scheduling. It writes only its own array and count.
template <class Traits>
void Run<Traits>::searchWorkerCandidates(int i) {
  const int trials = pass_.trialsThisLevel / workerCount_ +
                     (i == workerCount_ - 1 ? pass_.trialsThisLevel % workerCount_ : 0);
  uint32_t state = uint32_t(i) * 7919u + uint32_t(pass_.subPass) * 31337u + 9888u;
  // The sum can wrap to 0, a state the generator never leaves.
  if (state == 0) state = 1;
  const float half = pass_.half;
  // Shapes of size 2 or less count every pixel of their box, so turning them would change nothing
  // and they keep angle 0.
  const bool randomSingle = Traits::kRotates && pass_.numRot == 1 && half > 2;
  ShapeCandidate* out = pass_.workerCandidates[size_t(i)].data();
  int& count = pass_.workerCounts[size_t(i)];
  for (int k = 0; k < trials; ++k) {
    // Leaving early is harmless to the merge, as the count always matches the candidates written
    // so far.
    if (k % 512 == 0 && run_.report.cancelled()) return;
    float sx, sy;
    placement_.pickSeed(half, pass_.contourFrac, kSeedRetries, state, sx, sy);
    float best = -1;
    for (int r = 0; r < pass_.numRot; ++r) {
      float cs = pass_.rotationCos[size_t(r)], sn = pass_.rotationSin[size_t(r)];
      if (randomSingle) {
        const float angle = float(PlacementContext::rngFloat(state) * Traits::kTurn);
        cs = std::cos(angle);
        sn = std::sin(angle);
      }
      uint8_t red, green, blue, alpha;
      float score;
      if (!placement_.evaluate(makeShape<Traits>(sx, sy, half, cs, sn), pass_.edgeRejectLevel, pass_.colorTolSq, red,
                               green, blue, score, &alpha) ||
          !(score > best)) {
        continue;
      }
      // The first accepted rotation opens a slot and a better one overwrites it, so each trial
      // yields at most its best rotation.
      ShapeCandidate& c = out[best < 0 ? count++ : count - 1];
      c = {sx, sy, half, cs, sn, red, green, blue, alpha, score};
      best = score;
    }
  }
}

// Small shapes on a grid over whatever is still uncovered; colour and edges no longer reject.
template <class Traits>
void Run<Traits>::fillRemainingGaps() {
  if (coveredCount_ >= rtl::roundHalfEven(double(totalPixels_) * 0.999)) return;
  // The grid step is the width of the smallest shape: a half size of 1.87 gives a step of 4
  // pixels.
  const int step = std::max(1, int(rtl::roundHalfEven(params_.minHalf * 2.0)));
  uint32_t state = kGapSeed;
  bool any = false;
  for (int y = 0; y < h_; y += step) {
    for (int x = 0; x < w_; x += step) {
      if (covered_[size_t(y) * w_ + x]) continue;
      ShapeCandidate cand;
      cand.x = float(x) + 0.5f;
      cand.y = float(y) + 0.5f;
      // Squares draw one size of 0.8 to 1.2 times minHalf and then try seven angles; discs, for
      // which an angle means nothing, try seven sizes; triangles vary both. The first that fits
      // ends the attempts.
      for (int attempt = 0; attempt < 7; ++attempt) {
        float angle = 0;
        if constexpr (std::is_same_v<Traits, SquareTraits>) {
          if (attempt == 0) cand.half = float(params_.minHalf * (PlacementContext::rngFloat(state) * 0.4 + 0.8));
          angle = float(PlacementContext::rngFloat(state) * Traits::kTurn);
        } else if constexpr (std::is_same_v<Traits, DiscTraits>) {
          cand.half = float(params_.minHalf * (PlacementContext::rngFloat(state) * 0.4 + 0.8));
        } else {
          // Triangles cover less of their disc: never smaller than the smallest size.
          cand.half = float(params_.minHalf * (PlacementContext::rngFloat(state) * 0.2 + 1));
          angle = float(PlacementContext::rngFloat(state) * Traits::kTurn);
        }
        cand.cosR = std::cos(angle);
        cand.sinR = std::sin(angle);
        const Shape shape = makeShape<Traits>(cand.x, cand.y, cand.half, cand.cosR, cand.sinR);
        if (isShapeFree(shape) &&
            placement_.evaluate(shape, 100.0f, 1e10f, cand.r8, cand.g8, cand.b8, cand.score, &cand.a8)) {
          drawShape(cand);
          markShapeCovered(shape);
          any = true;
          break;
        }
      }
    }
    const int next = y + step;
    // Only rows at a multiple of 32 report: with a step of 4 that is every 32 rows, with a step of
    // 3 every 96.
    if (next % 32 == 0) feedback(std::clamp(int(rtl::roundHalfEven(double(next) / h_ * 4)) + 95, 95, 99));
  }
  if (any) compactOpenTiles();
}

// If no tile under the box holds a covered pixel, the answer comes without reading pixels.
// Otherwise it takes the same runs as markShapeCovered, so the pixels tested are exactly those
// marked later. A box clamped to nothing counts as free.
template <class Traits>
bool Run<Traits>::isShapeFree(const Shape& s) const {
  const PixelBox b = coverageBox(s);
  if (b.empty() || placement_.boxTilesAllEmpty(b.x1, b.y1, b.x2, b.y2)) return true;
  for (int y = b.y1; y <= b.y2; ++y) {
    int xa, xb;
    shapeRun(s, b, y, xa, xb);
    const uint8_t* cov = covered_.data() + size_t(y) * w_;
    for (int x = xa; x <= xb; ++x)
      if (cov[x]) return false;
  }
  return true;
}

// Coverage is kept in several forms: flags, bits, edge map, edge codes, tile counts and the total.
// They must change together, or the seed search, the evaluation and the free test would disagree.
// No worker may be searching meanwhile.
template <class Traits>
void Run<Traits>::markShapeCovered(const Shape& s) {
  const PixelBox b = coverageBox(s);
  if (b.empty()) return;
  for (int y = b.y1; y <= b.y2; ++y) {
    int xa, xb;
    shapeRun(s, b, y, xa, xb);
    uint8_t* cov = covered_.data() + size_t(y) * w_;
    uint64_t* bits = coveredBits_.data() + size_t(y) * size_t(coveredWords_);
    float* edgeRow = edge_.data() + size_t(y) * w_;
    uint8_t* codeRow = edgeCode_.data() + size_t(y) * w_;
    int32_t* tiles = tileCovered_.data() + size_t(y / 16) * tilesX_;
    for (int x = xa; x <= xb; ++x) {
      // Pixels already covered are counted as overlap and skipped, so that the tile counts and the
      // total count each pixel once.
      if (cov[x]) {
        ++overlaps_;
        continue;
      }
      cov[x] = 1;
      // Pixel 130 is bit 2 of word 2.
      bits[x / 64] |= uint64_t(1) << (x % 64);
      edgeRow[x] = kCoveredEdge;
      codeRow[x] = PlacementContext::kCoveredCode;
      ++coveredCount_;
      ++tiles[x / 16];
    }
  }
}

// Full tiles leave the seed list: the last entry takes their place and is examined next.
void RunBase::compactOpenTiles() {
  int i = 0;
  while (i < openCount_) {
    const int t = openTiles_[size_t(i)];
    // Compared with the tile's own pixel count, since tiles at the right and bottom border can be
    // smaller than 16 x 16. The index stays, because the entry moved in has not been examined yet.
    if (tileCovered_[size_t(t)] >= tilePixels_[size_t(t)]) openTiles_[size_t(i)] = openTiles_[size_t(--openCount_)];
    else ++i;
  }
  placement_.openTileCount = openCount_;
}

// The fill is drawn 0.1 pixel larger than the covered shape, so that neighbours meet without seams.
template <class Traits>
void Run<Traits>::drawShape(const ShapeCandidate& c) {
  if (options_.stats) placedLog_.push_back(c);
  fillPaint_.color = gfx::argb(c.a8, c.r8, c.g8, c.b8);
  // An outline is as opaque as its shape: none around the shapes that cover clear parts of a picture.
  outlinePaint_.color = gfx::withAlpha(outlinePaint_.color, c.a8);
  if constexpr (std::is_same_v<Traits, DiscTraits>) {
    canvas_->drawCircle({c.x, c.y}, c.half + 0.1f, fillPaint_);
    if (drawContour_ && outlineCanvas_) {
      // The width is 8% of the radius once that exceeds 2.5, that is from a radius of 31.25 on.
      outlinePaint_.strokeWidth = std::max(2.5f, c.half * 0.08f);
      outlineCanvas_->drawCircle({c.x, c.y}, c.half, outlinePaint_);
    }
  } else {
    const bool square = std::is_same_v<Traits, SquareTraits>;
    // Squares are drawn in pixel units, so their matrix only turns and moves; the unit triangle is
    // also scaled, with the extra 0.1 in its scale.
    const float s = square ? 1.0f : float(double(c.half) + 0.1);
    const gfx::Matrix m{s * c.cosR, s * c.sinR, -s * c.sinR, s * c.cosR, c.x, c.y};
    const float e = c.half + 0.1f;
    const gfx::Rect rect{-e, -e, e, e};
    canvas_->setMatrix(m);
    if (square) canvas_->drawRect(rect, fillPaint_);
    else canvas_->drawPath(unitTriangle_, fillPaint_);
    canvas_->setMatrix({});
    if (drawContour_ && outlineCanvas_) {
      // The triangle's path is in unit coordinates: its line width is divided by the scale.
      outlinePaint_.strokeWidth = std::max(0.5f, c.half * 0.08f) / s;
      outlineCanvas_->setMatrix(m);
      if (square) outlineCanvas_->drawRect(rect, outlinePaint_);
      else outlineCanvas_->drawPath(unitTriangle_, outlinePaint_);
      outlineCanvas_->setMatrix({});
    }
  }
}

}  // namespace filling

namespace {

using filling::DiscTraits;
using filling::SquareTraits;
using filling::TriangleTraits;

// Each call builds a fresh Run, so no coverage or counters carry over from one run to the next.
template <class Traits>
void runShape(const engine::EffectRun& a, const SpaceFillingOptions& options) {
  filling::Run<Traits> run(a, options);
  run.execute();
}

}  // namespace

SpaceFillingParams deriveSpaceFillingParams(const engine::EffectRun& a, int w, int h) {
  using Slider = SpaceFillingSlider;
  SpaceFillingParams p;
  // The cap keeps the full width of a shape within 90% of the shorter side; otherwise the slider
  // gives 2 to 60.
  p.maxHalf = float(std::min(a.slider(Slider::MaxSize) / 100.0 * 58 + 2, 0.45 * std::min(w, h)));
  p.minHalf = float(a.slider(Slider::MinSize) / 100.0 * 6.5 + 1.5);
  // Keeps a usable range of levels on small pictures: with a largest size of 4.5 and a smallest of
  // 8, the smallest becomes 2.25.
  if (p.minHalf > 0.7 * p.maxHalf) p.minHalf = float(std::max(1.5, 0.5 * p.maxHalf));
  if (!a.preview) {
    p.maxHalf = float(p.maxHalf / 1.5);
    p.minHalf = float(p.minHalf / 1.5);
  }
  p.trialsBase = a.slider(Slider::Iterations) * 180 + 500;
  // Squared once here for comparing with squared colour differences: a slider at 35 gives 45.25,
  // stored as about 2047.6.
  const double tol = a.slider(Slider::ColorTolerance) / 100.0 * 115 + 5;
  p.colorTolSq = float(tol * tol);
  // A quality of 25 gives 2.5, which rounds half to even to 2, so 6 rotations.
  p.numRot = int(rtl::roundHalfEven(a.slider(Slider::Quality) / 80.0 * 8)) + 4;
  return p;
}

// Larger shapes cost more to evaluate, so they try fewer angles: with 6 rotations, sizes above 2
// up to 5 get 6, up to 12 get 5, up to 25 get 3, and larger ones a single random one.
int rotationCountForSize(float half, int numRot) {
  if (half <= 2 || half > 25) return 1;
  if (half > 12) return std::min(numRot, 3);
  if (half > 5) return std::min(numRot, 5);
  return numRot;
}

// The stable sort keeps islands of equal size in their given order, so runs stay repeatable.
void sortUniformCenters(std::vector<UniformCenter>& centers) {
  std::stable_sort(centers.begin(), centers.end(),
                   [](const UniformCenter& x, const UniformCenter& y) { return x.maxHalf > y.maxHalf; });
}

void runSpaceFilling(ShapeKind kind, const engine::EffectRun& a, const SpaceFillingOptions& options) {
  // Too small for any shape: the run ends without a result instead of handing back an empty picture.
  if (a.source->width() < 4 || a.source->height() < 4) throw engine::NothingToDo();
  switch (kind) {
    case ShapeKind::Squares: runShape<SquareTraits>(a, options); break;
    case ShapeKind::Discs: runShape<DiscTraits>(a, options); break;
    case ShapeKind::Triangles: runShape<TriangleTraits>(a, options); break;
  }
}

}  // namespace mosaic

void applySpaceFillingDots(const engine::EffectRun& a) { mosaic::runSpaceFilling(mosaic::ShapeKind::Squares, a); }
void applySpaceFillingCircles(const engine::EffectRun& a) { mosaic::runSpaceFilling(mosaic::ShapeKind::Discs, a); }
void applySpaceFillingTriangles(const engine::EffectRun& a) {
  mosaic::runSpaceFilling(mosaic::ShapeKind::Triangles, a);
}

}  // namespace effects
