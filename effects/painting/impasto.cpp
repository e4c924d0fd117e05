// Impasto brushstrokes: passes from large strokes to small ones. Early passes walk a grid, late ones
// pick random places, preferring where the canvas still differs from the photo. Each stroke is a
// stamp of the brush sheet turned along the local edge, tinted with the photo's colour, given a
// relief and laid only when a test on a working copy shows it brings the canvas closer to the photo.
// Large pictures are searched at half size while every stroke is painted at full size.
#include "effects/painting/impasto.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/painting/impasto_run.h"
#include "effects/painting/made_from_picture.h"
#include "effects/painting/mip_levels.h"
#include "effects/painting/picture_alpha.h"
#include "engine/canvas_prep.h"
#include "gfx/canvas.h"
#include "gfx/types.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace effects {
namespace {
enum class Slider { MinBrushSize, MaxBrushSize, Iterations, Quality, Opacity };
}  // namespace

const engine::EffectDescriptor kImpastoEffect = {
    .number = 304,
    .name = "Impasto brushstrokes",
    .scriptId = "ImpastoBrushstrokes",
    .listText = "Impasto brushstrokes",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>({{Slider::MinBrushSize, {"min brush size", 10}},
                                             {Slider::MaxBrushSize, {"max brush size", 50}},
                                             {Slider::Iterations, engine::heldToSlider({"iterations", 50})},
                                             {Slider::Quality, engine::heldToSlider({"quality", 50})},
                                             {Slider::Opacity, engine::heldToSlider({"opacity", 100})}}),
    .options = {.eraseBackground = true, .brushSheet = engine::BrushSheet::Impasto},
    .routine = applyImpasto,
    .minSide = 50,
    .workingMemory = 10,
};

namespace impasto {

Settings::Settings(const engine::EffectRun& a) {
  // Scripts may hand any number; sizes are bounded before they are multiplied.
  minSize = int(std::clamp<int64_t>(rtl::roundHalfEven(double(a.slider(Slider::MinBrushSize)) * 5.12), 3, 1024));
  maxSize = int(std::clamp<int64_t>(rtl::roundHalfEven(double(a.slider(Slider::MaxBrushSize)) * 5.12), minSize, 2048));
  iterations = a.slider(Slider::Iterations);
  quality = a.slider(Slider::Quality);
  opacity = std::max(float(a.slider(Slider::Opacity)) / 100.0f, 0.05f);
  refineBase = quality / 10 + 2;
  lastPass = int(std::clamp<int64_t>(rtl::roundHalfEven(quality / 25.0) * 4 + 8, 6, 18));
  skipLimit = int(rtl::roundHalfEven((100 - quality) * 0.45)) + 20;
}

int Settings::scaleFactor(int w, int h) const { return int64_t(w) * h > 1920000 && quality < 98 ? 2 : 1; }

Pass passFor(const Settings& s, int k, int scaleFactor, bool cleared) {
  const int lastPass = s.lastPass;
  Pass p{};
  const double t = double(lastPass - k) / std::max(lastPass, 1);
  p.brushSize = s.minSize + int(rtl::roundHalfEven((s.maxSize - s.minSize) * (t * t) * (t * t)));
  p.workBrushSize = std::max(p.brushSize / scaleFactor, 1);
  const int wb = p.workBrushSize;
  p.stochastic = k > 0.7 * lastPass;
  p.skipCheck = k == 0 && cleared;
  p.scanLimit = int(rtl::roundHalfEven(wb * 0.7)) + 2;
  p.threshold = int(rtl::roundHalfEven(double(wb) * wb * 0.35));
  p.checkStep = wb > 80 ? 5 : wb > 40 ? 4 : wb > 20 ? 3 : wb > 8 ? 2 : 1;
  p.refineCount = s.refineBase;
  p.sideSteps = 4;
  if (wb < 40) p.refineCount = std::max(s.refineBase / 2, 1), p.sideSteps = 1;
  if (wb < 10) p.refineCount = 1, p.sideSteps = 0;
  if (p.stochastic) {
    p.gridStep = 1;
    p.densityLayers = 1;
  } else {
    p.gridStep = std::max(int(rtl::roundHalfEven(wb * 0.8)), 2);
    p.densityLayers = s.iterations >= 80 ? 3 : s.iterations >= 40 ? 2 : 1;
  }
  return p;
}

}  // namespace impasto

namespace impasto {
namespace {

// Where the strokes go: a transparent canvas in a preview; in a final run the erase option's cleared
// canvas (transparent when the photo has any transparency) or the picture captured to paint over.
void prepareCanvas(Run& r) {
  if (r.a.preview) {
    gfx::Canvas(*r.a.dest).clear(0x00000000u);
    r.doClear = true;
    return;
  }
  const engine::EffectInputs& in = r.ctx.inputs;
  r.doClear = in.eraseBackground;
  if (in.eraseBackground || in.canvas) engine::prepareCanvas(r.a, r.a.source->hasTransparency());
}

bool makeWorkingImages(Run& r) {
  const gfx::Image& src = *r.photo;
  r.destRows.resize(size_t(r.h));
  for (int y = 0; y < r.h; ++y) r.destRows[size_t(y)] = r.a.dest->row(y);
  if (r.scale == 1) {
    r.workSrc = gfx::Surface::makeFrom(src);
    if (r.doClear) {
      r.workCanvas = gfx::Surface::make(r.w, r.h);
    } else {
      const gfx::ImageRef canvas = r.a.dest->snapshot();
      if (!canvas) return false;
      r.workCanvas = gfx::Surface::makeFrom(*canvas);
    }
  } else {
    std::vector<const uint32_t*> rows(size_t(r.h));
    for (int y = 0; y < r.h; ++y) rows[size_t(y)] = src.row(y);
    r.workSrc = halfSizeOfRows(rows.data(), r.w, r.h);
    if (r.doClear) {
      r.workCanvas = gfx::Surface::make(r.workW, r.workH);
    } else {
      for (int y = 0; y < r.h; ++y) rows[size_t(y)] = r.destRows[size_t(y)];
      r.workCanvas = halfSizeOfRows(rows.data(), r.w, r.h);
    }
  }
  if (!r.workSrc || !r.workCanvas) return false;
  r.srcRows.resize(size_t(r.workH));
  r.canvasRows.resize(size_t(r.workH));
  for (int y = 0; y < r.workH; ++y) {
    r.srcRows[size_t(y)] = r.workSrc->row(y);
    r.canvasRows[size_t(y)] = r.workCanvas->row(y);
  }
  return true;
}

// Sobel gradients of the luma of the working source shrunk to at most 256 cells across. Unlike
// buildGradientMap, which shrinks through halvings and a linear draw, each cell here is the plain mean of
// the working pixels it covers, and the angle is taken in float: both give this effect's own stroke
// directions. Border cells keep angle and magnitude 0.
void mapEdges(Run& r) {
  r.gradW = std::min(r.workW, 256);
  r.gradH = std::max(int(rtl::roundHalfEven(double(r.workH) * r.gradW / std::max(r.workW, 1))), 1);
  const int gw = r.gradW, gh = r.gradH;
  std::vector<int> levels(size_t(gw) * size_t(gh));
  for (int gy = 0; gy < gh; ++gy) {
    const int ya = int(int64_t(gy) * r.workH / gh), yb = std::max(int(int64_t(gy + 1) * r.workH / gh), ya + 1);
    for (int gx = 0; gx < gw; ++gx) {
      const int xa = int(int64_t(gx) * r.workW / gw), xb = std::max(int(int64_t(gx + 1) * r.workW / gw), xa + 1);
      int64_t sumR = 0, sumG = 0, sumB = 0, n = 0;
      for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) {
          const uint32_t p = r.srcRows[size_t(y)][x];
          sumR += gfx::redOf(p), sumG += gfx::greenOf(p), sumB += gfx::blueOf(p), ++n;
        }
      // Per-cent luma weights on the cell's 64-bit channel sums, divided once for the mean.
      levels[size_t(gy) * size_t(gw) + size_t(gx)] = int((30 * sumR + 59 * sumG + 11 * sumB) / (100 * n));
    }
  }
  r.grad.assign(size_t(gw) * size_t(gh), GradientCell{});
  for (int y = 1; y <= gh - 2; ++y)
    for (int x = 1; x <= gw - 2; ++x) {
      const SobelGradient g = sobelAt(levels, gw, x, y);
      GradientCell& c = r.grad[size_t(y) * size_t(gw) + size_t(x)];
      c.magnitude = g.magnitude();
      c.angle = std::atan2(float(g.gy), float(g.gx));
    }
}

// Rows and bands: band b owns working rows [b * H / n, ...), the last one the rest; in the destination
// the same rows at full size, the last band down to the bottom.
void makeBands(Run& r) {
  const int n = std::max(rtl::workerCount(), 1);
  const int bandH = r.workH / n;
  r.bands.resize(size_t(n));
  r.bandShare = std::vector<std::atomic<int>>(size_t(n));
  for (int b = 0; b < n; ++b) {
    Band& band = r.bands[size_t(b)];
    band.index = b;
    band.y0 = b * bandH;
    band.y1 = b == n - 1 ? r.workH : band.y0 + bandH;
    band.f0 = band.y0 * r.scale;
    band.f1 = b == n - 1 ? r.h : band.y1 * r.scale;
    band.view.resize(size_t(r.workH));
  }
}

// The progress of a final run once `passes` passes are done.
int passesDone(const Run& r, int passes) { return int(rtl::roundHalfEven(passes * 100.0 / (r.s.lastPass + 1))); }

// Each pass shows the destination as it stands: every picture is its own snapshot with its own
// percentage. A final run counts the pass it finished, the first one included, so that the progress
// moves from the first pass on.
void paintPasses(Run& r) {
  const int lastPass = r.s.lastPass;
  for (int k = 0; k <= lastPass; ++k) {
    r.a.report.checkpoint();
    r.passNo = k;
    for (auto& share : r.bandShare) share.store(0);
    r.pass = impasto::passFor(r.s, k, r.scale, r.doClear);
    runPass(r, k);
    if (r.a.preview) {
      r.a.report.showPartial(*r.a.dest, int(rtl::roundHalfEven(k * 100.0 / std::max(lastPass, 1) + 1)));
    } else {
      r.a.report.showPartial(paintingSoFar(r.a.report, *r.a.dest, r.alphaPicture), passesDone(r, k + 1));
    }
  }
}

// The sheet's first `count` stamps with their halvings: cut once per sheet and shared by the runs that
// follow, as cutting them would otherwise take a good part of a small picture's preview.
std::shared_ptr<const std::vector<Stamp>> sharedStamps(const gfx::ImageRef& sheet, int count) {
  static MadeFromPicture<std::vector<Stamp>> kept;
  return kept.get(sheet, uint64_t(count), [&] {
    auto cut = std::make_shared<std::vector<Stamp>>();
    for (int i = 0; i < count; ++i) cut->push_back(cutStamp(sheet, i));
    return cut;
  });
}

}  // namespace

void reportBand(Run& r, const Band& band, double share) {
  if (r.a.preview) {
    r.a.report.checkpoint();
    return;
  }
  r.bandShare[size_t(band.index)].store(int(std::clamp(share, 0.0, 1.0) * 1000));
  std::unique_lock lock(r.reporting, std::try_to_lock);
  if (!lock.owns_lock()) {
    r.a.report.checkpoint();
    return;
  }
  int64_t sum = 0;
  for (const auto& s : r.bandShare) sum += s.load();
  const int64_t passes = r.s.lastPass + 1, bands = int64_t(r.bandShare.size());
  // From what the pass before showed up to where this one will end, never above it.
  const int within = int((r.passNo * 1000 * bands + sum) * 100 / (1000 * bands * passes));
  r.a.report.progress(std::clamp(within, passesDone(r, r.passNo), passesDone(r, r.passNo + 1)));
}

}  // namespace impasto

void applyImpasto(const engine::EffectRun& a) {
  using namespace impasto;
  Run r(a);
  // Too small to paint: the document stays as it is, rather than becoming the bare canvas.
  if (a.source->width() < 50 || a.source->height() < 50) throw engine::NothingToDo();
  a.report.checkpoint();
  prepareCanvas(r);
  r.w = a.source->width();
  r.h = a.source->height();
  // One draw from the shared generator seeds the run; everything after comes from the run's own.
  r.runSeed = uint32_t(rtl::globalRandom().random() * 4294967296.0);
  r.photo = r.doClear ? opaqueColors(a.source) : a.source;
  if (!r.photo) throw std::bad_alloc();
  if (r.doClear && a.source->hasTransparency()) r.alphaPicture = a.source.get();
  r.scale = r.s.scaleFactor(r.w, r.h);
  r.workW = std::max(r.w / r.scale, 1);
  r.workH = std::max(r.h / r.scale, 1);
  if (!makeWorkingImages(r)) throw std::bad_alloc();
  a.report.checkpoint();
  // Written whole as every pass begins: not zeroed first, which a large photo would wait long for.
  if (!r.frozen.allocate(size_t(r.workW) * size_t(r.workH))) throw std::bad_alloc();
  mapEdges(r);

  // The sheet this run was started with, captured by the engine.
  r.stampSet = impasto::sharedStamps(r.ctx.inputs.brushSheet,
                                     std::clamp(r.ctx.inputs.brushCount, 0, 8 * (gfx::kMaxSide / kCell)));
  r.stamps = *r.stampSet;
  a.report.checkpoint();
  r.scratchSize = int(rtl::roundHalfEven(std::min(r.s.maxSize, std::min(r.workW, r.workH) / 2) * 1.5)) + 256;
  makeBands(r);
  paintPasses(r);
  if (r.alphaPicture) layPictureAlphaOn(*a.dest, *r.alphaPicture);
}

}  // namespace effects
