#include "effects/mosaic/space_filling.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <thread>

#include "engine/canvas_prep.h"
#include "engine/main_window_core.h"
#include "engine/progress.h"
#include "gfx/canvas.h"
#include "gfx/pixel.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/tick.h"

namespace effects {
namespace mosaic {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kCoverTarget = 0.9998f;
constexpr int kMaxSubPasses = 25;
constexpr int kSeedRetries = 150;
constexpr uint32_t kIslandSeed = 106698, kGapSeed = 59750;
// What a covered pixel reads as in the edge map: stronger than any level, so it rejects like coverage.
constexpr float kCoveredEdge = 3.0e38f;

// ---------------------------------------------------------------------------------------------------
// Per-pixel working tables, counted so that a run can report its peak and fail early under a limit.

struct TableBudget {
  size_t limit = 0, inUse = 0, peak = 0;
};

template <class T>
struct BudgetAlloc {
  using value_type = T;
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
  template <class U>
  bool operator==(const BudgetAlloc<U>& o) const { return budget == o.budget; }
};

template <class T>
using Table = std::vector<T, BudgetAlloc<T>>;

template <class T>
void release(Table<T>& t) {
  Table<T>(t.get_allocator()).swap(t);
}

std::unique_ptr<gfx::Surface> makeSurface(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  if (!s) throw std::bad_alloc();
  return s;
}

gfx::ImageRef snapshotOf(const gfx::Surface& s) {
  gfx::ImageRef img = s.snapshot();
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
  static SFDBox coverBox(const Shape& s, int w, int h) { return s.box(w, h); }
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
  static SFDBox coverBox(const Shape& s, int w, int h) { return DiscBox(s.cx, s.cy, s.s, w, h); }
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
  static SFDBox coverBox(const Shape& s, int w, int h) { return DiscBox(s.cx, s.cy, s.s, w, h); }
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
// One run.

template <class Traits>
class Run {
  using Shape = typename Traits::Shape;

public:
  Run(const engine::TEffectArgs& args, const SpaceFillingOptions& opt)
      : a(args),
        ctx(*args.ctx),
        options(opt),
        budget{opt.tableByteLimit, 0, 0},
        straight(BudgetAlloc<uint32_t>(&budget)),
        covered(BudgetAlloc<uint8_t>(&budget)),
        edge(BudgetAlloc<float>(&budget)),
        edgeCode(BudgetAlloc<uint8_t>(&budget)),
        satEdge(BudgetAlloc<uint16_t>(&budget)),
        sat(BudgetAlloc<SatEntry>(&budget)) {}

  void execute();

private:
  // Set-up.
  void enlargeForPreview();
  void makeColourSource();
  void makeStraightColours();
  void BuildEdgeMap();
  void CollectContourPoints();
  void InitCoverageTiles();
  void prepareCanvas();
  void preparePaints();
  void fillContext();
  // Placement.
  void ComputeUniformIslands();
  void runLevels();
  void PlaceUniformIslands(float upper, float lower);
  int RunSizePass(float half, float contourFrac, float edgeRejectLevel, float colorTol, int trials, int low, int high);
  void SearchWorkerCandidates(int worker);
  void FillRemainingGaps();
  // Coverage and drawing.
  SFDBox coverageBox(const Shape& s) const {
    return s.s <= 2 ? SmallShapeBox(s.cx, s.cy, s.s, w, h) : Traits::coverBox(s, w, h);
  }
  bool IsShapeFree(const Shape& s) const;
  void MarkShapeCovered(const Shape& s);
  void CompactOpenTiles();
  void DrawShape(const TSFDCandidate& c);
  void place(const TSFDCandidate& c);
  // Finish.
  void composeOutlines();
  void handBackPreview();
  void Feedback(int percent);
  void exportStats();

  const engine::TEffectArgs& a;
  const engine::EffectContext& ctx;
  SpaceFillingOptions options;
  TableBudget budget;

  bool preview = false;
  gfx::ImageRef source;                    // the (possibly enlarged) picture
  gfx::ImageRef colourSource;              // where colours, uniformity and edges come from
  std::unique_ptr<gfx::Surface> workDest;  // the enlarged canvas of a preview
  gfx::Surface* Dest = nullptr;
  std::unique_ptr<gfx::Canvas> canvas;
  bool HasTransparency = false;
  TSFDContext Ctx;
  int NumWorkers = 1;

  int w = 0, h = 0, origW = 0, origH = 0;
  SpaceFillingParams P;
  int64_t totalPixels = 0, coverLimit = 0;
  int levelCount = 0;
  int64_t coveredCount = 0;

  std::vector<const uint32_t*> rows;
  Table<uint32_t> straight;  // the colour source un-premultiplied, for a picture with transparency
  Table<uint8_t> covered;
  Table<float> edge;
  Table<uint8_t> edgeCode;
  Table<uint16_t> satEdge;  // edge counts: island boxes hold at most 121 x 121 < 2^16 pixels
  Table<SatEntry> sat;  // six interleaved tables: R, G, B, R^2, G^2, B^2
  std::vector<TSFDPoint> contour;
  std::vector<int32_t> tileCovered, tilePixels, openTiles;
  int TilesX = 0, TilesY = 0, openCount = 0;
  std::vector<TSFDUniformCenter> islands;

  gfx::Paint fillPaint, outlinePaint;
  bool DrawContour = false;
  std::unique_ptr<gfx::Surface> outlineLayer;
  std::unique_ptr<gfx::Canvas> outlineCanvas;
  float outlineOpacity = 1;
  gfx::Path unitTriangle;

  uint32_t lastTick = 0;
  bool hadSuccess = false;
  int emptyLevels = 0;

  // The current size pass, shared with its workers.
  struct PassState {
    std::vector<std::vector<TSFDCandidate>> WorkerCands;
    std::vector<int> WorkerCounts;
    std::vector<float> RotCos, RotSin;
    float colorTolSq = 0, edgeRejectLevel = 0, contourFrac = 0, half = 0;
    int numRot = 1, SubPass = 0, trialsThisLevel = 0;
  } pass;

  int64_t overlaps = 0;
  std::vector<TSFDCandidate> placedLog;
};

template <class Traits>
void Run<Traits>::execute() {
  preview = a.Preview;
  source = a.Source;
  Dest = a.Dest;
  w = source->width();
  h = source->height();
  if (preview) enlargeForPreview();

  totalPixels = int64_t(w) * h;
  coverLimit = rtl::Round(double(totalPixels) * kCoverTarget);
  engine::CheckCancellation(ctx);
  makeColourSource();

  HasTransparency = colourSource->hasTransparency();
  rows.resize(size_t(h));
  if (HasTransparency) {
    makeStraightColours();
  } else {
    for (int y = 0; y < h; ++y) rows[size_t(y)] = colourSource->row(y);
  }

  P = DeriveSpaceFillingParams(a.P1, a.P2, a.P3, a.P4, a.P5, w, h, preview);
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
  if (preview) engine::SafeUpdatePreview(ctx, Dest, 0);
  else engine::SafeUpdateProgress(ctx, 0);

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
  engine::ReportFinished(a, Dest);
}

// A preview works on the crop enlarged 1.5 times, so that its shapes match the final run's in size.
template <class Traits>
void Run<Traits>::enlargeForPreview() {
  origW = w;
  origH = h;
  w = int(rtl::Round(w * 1.5));
  h = int(rtl::Round(h * 1.5));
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
template <class Traits>
void Run<Traits>::makeColourSource() {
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
template <class Traits>
void Run<Traits>::makeStraightColours() {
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
template <class Traits>
void Run<Traits>::BuildEdgeMap() {
  edge.assign(totalPixels, 0.0f);
  Table<uint8_t> luma{BudgetAlloc<uint8_t>(&budget)};
  luma.resize(size_t(totalPixels));
  rtl::parallelFor(0, h, 64, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* src = rows[size_t(y)];
      uint8_t* l = luma.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) {
        const uint32_t p = src[x];
        l[x] = uint8_t((77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF)) >> 8);
      }
    }
  });
  engine::CheckCancellation(ctx);
  std::vector<float> rowMax(size_t(h), 0.0f);
  rtl::parallelFor(1, h - 1, 64, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    if (engine::IsCancelled(ctx)) return;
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
  engine::CheckCancellation(ctx);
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
template <class Traits>
void Run<Traits>::CollectContourPoints() {
  contour.reserve(4096);
  for (int y = 1; y < h - 1; y += 3)
    for (int x = 1; x < w - 1; x += 3)
      if (edge[size_t(y) * w + x] >= 0.16f) contour.push_back({x, y});
}

template <class Traits>
void Run<Traits>::InitCoverageTiles() {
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
template <class Traits>
void Run<Traits>::prepareCanvas() {
  canvas = std::make_unique<gfx::Canvas>(*Dest);
  if (preview) {
    canvas->clear(HasTransparency ? 0x00000000u : 0xFFFFFFFFu);
    return;
  }
  const engine::EffectInputs& in = ctx.inputs;
  if (in.eraseBackground || in.canvas) engine::PrepareCanvas(a, HasTransparency);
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
void Run<Traits>::fillContext() {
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
template <class Traits>
void Run<Traits>::ComputeUniformIslands() {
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
        const SatEntry r = (src[x] >> 16) & 0xFF, g = (src[x] >> 8) & 0xFF, b = src[x] & 0xFF;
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
  engine::CheckCancellation(ctx);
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
  engine::CheckCancellation(ctx);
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
      if (engine::IsCancelled(ctx)) return;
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
  engine::CheckCancellation(ctx);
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

template <class Traits>
void Run<Traits>::runLevels() {
  float s = P.Hmax;
  int level = 0;
  while (s >= P.Hmin) {
    engine::CheckCancellation(ctx);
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
    const int trials = int(rtl::Round(P.trialsBase * Traits::kTrialFactor * trialF * sizeF * bigF));
    const int low = int(rtl::Round(double(level) / levelCount * 95));
    const int high = int(rtl::Round(double(level + 1) / levelCount * 95));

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
    engine::CheckCancellation(ctx);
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
    Feedback(std::clamp(low + int(rtl::Round((high - low) * std::min(1.0, pass.SubPass / 20.0))), 0, 99));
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
    if (k % 512 == 0 && engine::IsCancelled(ctx)) return;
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
  if (coveredCount >= rtl::Round(double(totalPixels) * 0.999)) return;
  const int step = std::max(1, int(rtl::Round(P.Hmin * 2.0)));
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
    if (next % 32 == 0) Feedback(std::clamp(int(rtl::Round(double(next) / h * 4)) + 95, 95, 99));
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
template <class Traits>
void Run<Traits>::CompactOpenTiles() {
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
  outlinePaint.color = (outlinePaint.color & 0x00FFFFFFu) | uint32_t(c.A8) << 24;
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

// Outlines lie on their own layer and join the picture only at the end, at the outline colour's opacity.
template <class Traits>
void Run<Traits>::composeOutlines() {
  if (!DrawContour || !outlineLayer) return;
  outlineCanvas.reset();
  gfx::ImageRef layer = snapshotOf(*outlineLayer);
  outlineLayer.reset();
  gfx::Paint p;
  p.alpha = outlineOpacity;
  canvas->drawImage(layer, 0, 0, gfx::Sampling::nearest(), &p);
}

template <class Traits>
void Run<Traits>::handBackPreview() {
  gfx::ImageRef work = snapshotOf(*workDest);
  canvas.reset();
  workDest.reset();
  Dest = a.Dest;
  gfx::Canvas c(*Dest);
  c.clear(0x00000000u);
  c.drawImageRect(work, {0, 0, float(w), float(h)}, {0, 0, float(origW), float(origH)}, gfx::Sampling::nearest());
}

// Cancellation, progress, and now and then the picture so far: as the result of a final run, in the
// preview box for a preview.
template <class Traits>
void Run<Traits>::Feedback(int percent) {
  engine::CheckCancellation(ctx);
  if (preview) {
    if (rtl::ticksSince(lastTick) < 80) return;
    lastTick = rtl::tickCount();
    engine::SafeUpdatePreview(ctx, Dest, percent);
    return;
  }
  engine::SafeUpdateProgress(ctx, percent);
  if (rtl::ticksSince(lastTick) <= 200) return;
  lastTick = rtl::tickCount();
  if (!ctx.owner || !ctx.window) return;
  const gfx::ImageRef Snap = Dest->snapshot();
  if (!Snap) return;
  const std::shared_ptr<engine::RunFlags> flags = ctx.flags;
  rtl::Synchronize(*ctx.owner, [Snap, flags] {
    if (!flags || !flags->Cancel.load()) engine::ShowIntermediateResult(Snap, -1);
  });
}

template <class Traits>
void Run<Traits>::exportStats() {
  SpaceFillingStats* st = options.stats;
  if (!st) return;
  st->w = w;
  st->h = h;
  st->coveredCount = coveredCount;
  st->covered.assign(covered.begin(), covered.end());
  st->tileCoveredCount = tileCovered;
  st->tilesX = TilesX;
  st->overlaps = overlaps;
  st->placed = std::move(placedLog);
  st->peakTableBytes = budget.peak;
}

template <class Traits>
void runShape(const engine::TEffectArgs& a, const SpaceFillingOptions& options) {
  Run<Traits> run(a, options);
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
  p.numRot = int(rtl::Round(P5 / 80.0 * 8)) + 4;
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

void RunSpaceFilling(SFDShapeKind kind, const engine::TEffectArgs& a, const SpaceFillingOptions& options) {
  if (!a.Source || !a.Dest || !a.ctx) return;
  // Too small for any shape: the run ends without a result instead of handing back an empty picture.
  if (a.Source->width() < 4 || a.Source->height() < 4) throw engine::ENothingToDo();
  if (a.Dest->width() != a.Source->width() || a.Dest->height() != a.Source->height()) return;
  switch (kind) {
    case SFDShapeKind::Squares: runShape<SquareTraits>(a, options); break;
    case SFDShapeKind::Discs: runShape<DiscTraits>(a, options); break;
    case SFDShapeKind::Triangles: runShape<TriangleTraits>(a, options); break;
  }
}

}  // namespace mosaic

void SpaceFillingDots(const engine::TEffectArgs& a) { mosaic::RunSpaceFilling(mosaic::SFDShapeKind::Squares, a); }
void SpaceFillingCircles(const engine::TEffectArgs& a) { mosaic::RunSpaceFilling(mosaic::SFDShapeKind::Discs, a); }
void SpaceFillingTriangles(const engine::TEffectArgs& a) {
  mosaic::RunSpaceFilling(mosaic::SFDShapeKind::Triangles, a);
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
    .routine = SpaceFillingDots,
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
    .routine = SpaceFillingCircles,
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
    .routine = SpaceFillingTriangles,
    .clampsSliders = true,  // sizes above 60 would outgrow the 32-bit box sums
};

}  // namespace effects
