// Mosaic, circles and triangles: what one run of the space-filling driver holds, and the steps it takes.
// The picture's analysis and the run's feedback do not depend on the shape (RunBase); placing and drawing
// the shapes does (Run<Traits>).
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/mosaic/placement_context.h"
#include "effects/mosaic/space_filling.h"
#include "engine/effect_context.h"
#include "gfx/canvas.h"
#include "gfx/surface.h"

namespace effects::mosaic::filling {

constexpr double kPi = 3.14159265358979323846;
constexpr float kCoverTarget = 0.9998f;
constexpr int kMaxSubPasses = 25;
// The analysis before the size levels shows progress up to here, a percent a step and more for the
// summed-area tables and the island search, which take a large photo seconds, so that the bar keeps
// moving.
constexpr int kLevelsFrom = 11;
// Shapes placed or tried one after the other between two looks for a cancel.
constexpr int kPlacementsPerCheck = 256;
constexpr int kSeedRetries = 150;
constexpr uint32_t kIslandSeed = 106698, kGapSeed = 59750;
// Pictures of this many pixels and more get a level's full trials; smaller ones a share by their area,
// but never fewer than kMinTrials (nor more than the full trials, when those are fewer) from
// kMinTrialPixels up. A smaller picture gets that floor's share by its area: a thumbnail searched with
// a crop's trials would be searched hundreds of times over, and take seconds.
constexpr double kFullTrialPixels = 4.0e6;
constexpr int kMinTrials = 4000;
constexpr double kMinTrialPixels = 600.0 * 400.0;
// What a covered pixel reads as in the edge map: stronger than any level, so it rejects like coverage.
constexpr float kCoveredEdge = 3.0e38f;

// ---------------------------------------------------------------------------------------------------
// Per-pixel working tables, counted so that a run can report its peak and fail early under a limit.

struct TableBudget {
  size_t limit = 0, inUse = 0, peak = 0;
};

template <class T>
struct BudgetAlloc {
  using value_type = T;  // NOLINT(readability-identifier-naming): the allocator interface names it so
  TableBudget* budget;
  explicit BudgetAlloc(TableBudget* b) : budget(b) {}
  template <class U>
  BudgetAlloc(const BudgetAlloc<U>& o) : budget(o.budget) {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (budget->limit && budget->inUse + bytes > budget->limit) throw std::bad_alloc();
    T* p = std::allocator<T>().allocate(n);
    budget->inUse += bytes;
    budget->peak = std::max(budget->peak, budget->inUse);
    return p;
  }
  void deallocate(T* p, size_t n) {
    budget->inUse -= n * sizeof(T);
    std::allocator<T>().deallocate(p, n);
  }
  // resize() leaves new elements uninitialised: a table written whole before it is read needs no
  // zeroing pass first (a large photo's summed-area tables are hundreds of megabytes, touched first by
  // the parallel pass that fills them). assign() still writes its value.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const BudgetAlloc<U>& o) const {
    return budget == o.budget;
  }
};

template <class T>
using Table = std::vector<T, BudgetAlloc<T>>;

template <class T>
void release(Table<T>& t) {
  Table<T>(t.get_allocator()).swap(t);
}

inline std::unique_ptr<gfx::Surface> makeSurface(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  if (!s) throw std::bad_alloc();
  return s;
}

// Made through the run's reporter: a large photo's copy is made in bands on the workers.
inline gfx::ImageRef snapshotOf(const engine::RunReporter& report, const gfx::Surface& s) {
  gfx::ImageRef img = report.snapshot(s);
  if (!img) throw std::bad_alloc();
  return img;
}

// ---------------------------------------------------------------------------------------------------
// What the three shapes do differently.

struct SquareTraits {
  using Shape = SquareShape;
  static constexpr bool kRotates = true;
  static constexpr double kTurn = kPi / 2;  // a square looks the same after a quarter turn
  static constexpr double kTrialFactor = 1;
  static float edgeRejectLevel(double t, double small, double late) {
    return float(std::min(0.85, t * 0.25 + 0.15 + small * 0.5 + late * 0.45));
  }
  static float levelTolerance(float tol, double small, double late) {
    return float(tol * (small * 2.5 + 1 + late * 1.5));
  }
  static PixelBox coverBox(const Shape& s, int w, int h) { return s.box(w, h); }
};

struct DiscTraits {
  using Shape = DiscShape;
  static constexpr bool kRotates = false;
  static constexpr double kTurn = 0;
  static constexpr double kTrialFactor = 1.6;
  static float edgeRejectLevel(double t, double small, double late) {
    return float(std::min(0.9, t * 0.25 + 0.15 + small * 0.55 + late * 0.45));
  }
  static float levelTolerance(float tol, double small, double late) {
    return float(tol * (small * 3.5 + 1 + late * 2));
  }
  static PixelBox coverBox(const Shape& s, int w, int h) { return discBox(s.cx, s.cy, s.s, w, h); }
};

struct TriangleTraits {
  using Shape = TriangleShape;
  static constexpr bool kRotates = true;
  static constexpr double kTurn = 2 * kPi / 3;  // a third of a turn maps the triangle onto itself
  static constexpr double kTrialFactor = 1;
  static float edgeRejectLevel(double t, double small, double late) {
    return SquareTraits::edgeRejectLevel(t, small, late);
  }
  static float levelTolerance(float tol, double small, double late) {
    return SquareTraits::levelTolerance(tol, small, late);
  }
  // The disc around the triangle: cheaper than the vertex box and never smaller.
  static PixelBox coverBox(const Shape& s, int w, int h) { return discBox(s.cx, s.cy, s.s, w, h); }
};

template <class Traits>
typename Traits::Shape makeShape(float cx, float cy, float half, float cosR, float sinR) {
  if constexpr (std::is_same_v<Traits, DiscTraits>) {
    (void)cosR;
    (void)sinR;
    return DiscShape(cx, cy, half);
  } else {
    return typename Traits::Shape(cx, cy, half, cosR, sinR);
  }
}

// ---------------------------------------------------------------------------------------------------
// One run: the picture, its working tables and the placement bookkeeping.

class RunBase {
public:
  RunBase(const engine::EffectRun& args, const SpaceFillingOptions& opt)
      : run_(args),
        ctx_(*args.ctx),
        options_(opt),
        budget_{opt.tableByteLimit, 0, 0},
        straight_(BudgetAlloc<uint32_t>(&budget_)),
        covered_(BudgetAlloc<uint8_t>(&budget_)),
        coveredBits_(BudgetAlloc<uint64_t>(&budget_)),
        edge_(BudgetAlloc<float>(&budget_)),
        edgeCode_(BudgetAlloc<uint8_t>(&budget_)),
        satEdge_(BudgetAlloc<uint16_t>(&budget_)),
        sat_(BudgetAlloc<SatEntry>(&budget_)) {}

protected:
  // Set-up.
  void enlargeForPreview();
  void makeColorSource();
  void makeStraightColors();
  void buildEdgeMap();
  void collectContourPoints();
  void initCoverageTiles();
  void prepareCanvas();
  void fillContext();
  void computeUniformIslands();
  // Placement bookkeeping.
  void compactOpenTiles();
  // Finish.
  void composeOutlines();
  void handBackPreview();
  void feedback(int percent);
  // A step of the picture's analysis is done: a check for a cancel, and a final run's progress.
  void analysisStep(int percent);
  // From inside a parallel step of the analysis that runs from `from` to `to` per cent, `done` of
  // `total` parts done: one worker at a time reports, so the values never go back.
  void analysisShare(int from, int to, int64_t done, int64_t total);
  void exportStats();

  const engine::EffectRun& run_;
  const engine::EffectContext& ctx_;
  SpaceFillingOptions options_;
  TableBudget budget_;

  bool preview_ = false;
  gfx::ImageRef source_;                    // the (possibly enlarged) picture
  gfx::ImageRef colorSource_;               // where colours, uniformity and edges come from
  std::unique_ptr<gfx::Surface> workDest_;  // the enlarged canvas of a preview
  gfx::Surface* dest_ = nullptr;
  std::unique_ptr<gfx::Canvas> canvas_;
  bool hasTransparency_ = false;
  PlacementContext placement_;
  int workerCount_ = 1;

  int w_ = 0, h_ = 0, origW_ = 0, origH_ = 0;
  SpaceFillingParams params_;
  int64_t totalPixels_ = 0, coverLimit_ = 0;
  int levelCount_ = 0;
  int64_t coveredCount_ = 0;

  std::vector<const uint32_t*> rows_;
  Table<uint32_t> straight_;  // the colour source un-premultiplied, for a picture with transparency
  Table<uint8_t> covered_;
  Table<uint64_t> coveredBits_;  // covered_ again, a bit per pixel, rows of coveredWords_ words
  int coveredWords_ = 0;
  Table<float> edge_;
  Table<uint8_t> edgeCode_;
  Table<uint16_t> satEdge_;  // edge counts: island boxes hold at most 121 x 121 < 2^16 pixels
  Table<SatEntry> sat_;      // six interleaved tables: R, G, B, R^2, G^2, B^2
  std::vector<PixelPoint> contour_;
  std::vector<int32_t> tileCovered_, tilePixels_, openTiles_;
  int tilesX_ = 0, tilesY_ = 0, openCount_ = 0;
  std::vector<UniformCenter> islands_;

  gfx::Paint fillPaint_, outlinePaint_;
  bool drawContour_ = false;
  std::unique_ptr<gfx::Surface> outlineLayer_;
  std::unique_ptr<gfx::Canvas> outlineCanvas_;
  float outlineOpacity_ = 1;
  gfx::Path unitTriangle_;

  uint32_t lastTick_ = 0;
  std::mutex reporting_;
  bool hadSuccess_ = false;
  int emptyLevels_ = 0;

  // The current size pass, shared with its workers.
  struct PassState {
    std::vector<std::vector<ShapeCandidate>> workerCandidates;
    std::vector<int> workerCounts;
    std::vector<float> rotationCos, rotationSin;
    float colorTolSq = 0, edgeRejectLevel = 0, contourFrac = 0, half = 0;
    int numRot = 1, subPass = 0, trialsThisLevel = 0;
  } pass_;

  int64_t overlaps_ = 0;
  std::vector<ShapeCandidate> placedLog_;
};

// What depends on the shape: the run's order of steps, and placing and drawing the shapes.
template <class Traits>
class Run : public RunBase {
  using Shape = typename Traits::Shape;

public:
  using RunBase::RunBase;
  void execute();

private:
  void preparePaints();
  void runLevels();
  void placeUniformIslands(float upper, float lower);
  int runSizePass(float half, float contourFrac, float edgeRejectLevel, float colorTol, int trials, int low, int high);
  void searchWorkerCandidates(int worker);
  void fillRemainingGaps();
  PixelBox coverageBox(const Shape& s) const {
    return s.s <= 2 ? smallShapeBox(s.cx, s.cy, s.s, w_, h_) : Traits::coverBox(s, w_, h_);
  }
  // The pixels of row y of the shape's coverage box b that the shape covers: all of the row for the
  // smallest shapes, else those whose centres lie inside it.
  static void shapeRun(const Shape& s, const PixelBox& b, int y, int& xa, int& xb) {
    if (s.s <= 2) {
      xa = b.x1, xb = b.x2;
    } else {
      rowSpan(s, y, b.x1, b.x2, xa, xb);
    }
  }
  bool isShapeFree(const Shape& s) const;
  void markShapeCovered(const Shape& s);
  void drawShape(const ShapeCandidate& c);
};

}  // namespace effects::mosaic::filling
