// Impasto strokes: where a band tries strokes (a grid or random places), how a stroke is tested on the
// working copy and laid on both pictures, and how strokes reaching into other bands are laid after them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/painting/impasto_run.h"
#include "gfx/pixel.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects::impasto {

namespace {

// Each band draws from its own generator, seeded from the run's seed, the pass and the band.
uint32_t bandSeed(uint32_t runSeed, int k, int b) {
  uint64_t z = (uint64_t(runSeed) << 32) ^ (uint64_t(uint32_t(k)) << 16) ^ uint64_t(uint32_t(b));
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t(z ^ (z >> 31));
}

// The test window of a stroke centred on working pixel (x, y), in scratch coordinates, clipped to the picture.
Window testWindow(const Run& r, const Scratch& sc, int x, int y) {
  const int mid = sc.centre();
  const int lo = std::max(mid - r.pass.scanLimit, 0), hi = std::min(r.scratchSize - 1, mid + r.pass.scanLimit);
  return {std::max(lo, mid - y), std::min(hi, r.workH - 1 - y + mid), std::max(lo, mid - x),
          std::min(hi, r.workW - 1 - x + mid)};
}

// How far from its centre a full-size stroke is laid.
int fullReach(const Run& r) { return int(rtl::roundHalfEven(r.pass.brushSize * 0.7)) + 2; }

// The window a full-size stroke centred on (fx, fy) is laid in.
Window destWindow(const Run& r, const Scratch& sc, int fx, int fy) {
  const int mid = sc.centre();
  const int wholeReach = fullReach(r);
  const int lo = std::max(mid - wholeReach, 0), hi = std::min(r.scratchSize - 1, mid + wholeReach);
  return {std::max(lo, mid - fy), std::min(hi, r.h - 1 - fy + mid), std::max(lo, mid - fx),
          std::min(hi, r.w - 1 - fx + mid)};
}

// Lays the scratch's pixels of window `win` whose image rows lie in [rowLo, rowHi) onto `rows`, with
// scratch pixel (sx, sy) over image pixel (cx - mid + sx, cy - mid + sy).
void lay(const Scratch& sc, const Window& win, int cx, int cy, uint32_t* const* rows, int rowLo, int rowHi) {
  const int mid = sc.centre();
  const int y0 = std::max(win.y0, rowLo - cy + mid), y1 = std::min(win.y1, rowHi - 1 - cy + mid);
  for (int sy = y0; sy <= y1; ++sy) {
    const uint32_t* st = sc.row(sy);
    uint32_t* out = rows[size_t(cy - mid + sy)] + (cx - mid);
    for (int sx = win.x0; sx <= win.x1; ++sx) {
      const uint32_t sp = st[sx];
      if (gfx::alphaOf(sp)) out[sx] = stampOver(sp, out[sx]);
    }
  }
}

// How much closer to the photo the stamp in the scratch brings the canvas, over the sampled pixels of
// the window, less twice the mean distance that would remain; false when it counts no pixel.
bool scoreStroke(const Run& r, const Band& band, const Scratch& sc, const Window& win, int x, int y, int64_t& score,
                 int32_t& improvement) {
  const int mid = sc.centre(), step = r.pass.checkStep;
  auto up = [step](int v) { return ((v + step - 1) / step) * step; };
  int32_t gain = 0;
  int64_t total = 0, n = 0;
  for (int sy = up(win.y0); sy <= win.y1; sy += step) {
    const int wy = y - mid + sy;
    const uint32_t* st = sc.row(sy);
    const uint32_t* sr = r.srcRows[size_t(wy)] + (x - mid);
    const uint32_t* cr = band.view[size_t(wy)] + (x - mid);
    for (int sx = up(win.x0); sx <= win.x1; sx += step) {
      const uint32_t sp = st[sx];
      if (gfx::alphaOf(sp) == 0) continue;
      const uint32_t s = sr[sx], c = cr[sx];
      const int after = stampDistance(s, stampOver(sp, c));
      gain += stampDistance(s, c) - after;
      total += after;
      ++n;
    }
  }
  improvement = gain;
  const int64_t mean = n ? total / n : 2147483647;
  score = int64_t(gain) - 2 * mean;
  return n > 0;
}

// The tint of a stroke: the photo's colour at its centre, as a straight colour.
uint32_t tintOf(uint32_t p) { return gfx::alphaOf(p) == 0 ? p : gfx::unpremultiply(p); }

// Renders a stroke whole, with its relief when it is larger than 15 pixels, ready to be laid within
// `reach` of its centre.
void renderForLaying(const Run& r, Scratch& sc, const Stroke& st, int size, int reach) {
  const int mid = sc.centre(), radius = std::max(reach, size / 2 + 3);
  sc.render(r.stamps[size_t(st.stamp)], st.angle, st.color, r.s.opacity, size, mid - radius, mid + radius, mid - radius,
            mid + radius, 1);
  if (size > 15) sc.relief(size);
}

// Lays an accepted stroke in the band's own rows of both images; true when it reaches beyond them.
bool layOwnPart(Run& r, Band& band, const Stroke& st, const Window& testWin) {
  Scratch& sc = *band.scratch;
  renderForLaying(r, sc, st, r.pass.workBrushSize, r.pass.scanLimit);
  lay(sc, testWin, st.x, st.y, r.canvasRows.data(), band.y0, band.y1);
  const int mid = sc.centre();
  bool spills = st.y - mid + testWin.y0 < band.y0 || st.y - mid + testWin.y1 >= band.y1;
  const int fx = st.x * r.scale, fy = st.y * r.scale;
  // At full size the search's own stroke is the one to lay; at half size it is rendered again.
  if (r.scale != 1) renderForLaying(r, sc, st, r.pass.brushSize, fullReach(r));
  const Window dw = destWindow(r, sc, fx, fy);
  if (dw.empty()) return spills;
  lay(sc, dw, fx, fy, r.destRows.data(), band.f0, band.f1);
  return spills || fy - mid + dw.y0 < band.f0 || fy - mid + dw.y1 >= band.f1;
}

// One candidate place: the best of a few stamps and angles there, laid when it helps enough.
void tryStroke(Run& r, Band& band, int x, int y) {
  const Pass& p = r.pass;
  const uint32_t src = r.srcRows[size_t(y)][x];
  if (alphaByte(src) < 10) return;
  if (!p.stochastic && !p.skipCheck && stampDistance(src, band.view[size_t(y)][x]) < r.s.skipLimit) return;
  const GradientCell* cell = r.cellAt(x, y);
  const float theta = (!cell || cell->magnitude <= 15) ? float(band.rnd.random() * 2 * M_PI)
                                                       : cell->angle + float(M_PI / 2);
  const uint32_t tint = tintOf(src);
  Scratch& sc = *band.scratch;
  const Window win = testWindow(r, sc, x, y);
  if (win.empty()) return;

  int64_t best = -2147483647;
  int bestStamp = -1;
  float bestAngle = 0;
  const int count = int(r.stamps.size());
  for (int t = 0; t < p.refineCount; ++t) {
    const int i = int(band.rnd.random(uint32_t(count)));
    if (i >= count || r.stamps[size_t(i)].levels.empty()) continue;
    const float base = theta - r.stamps[size_t(i)].angle;
    for (int s = -p.sideSteps; s <= p.sideSteps; ++s) {
      // A large brush's tries take a while each: a cancelled run gives up the stroke at once.
      if (r.stopped()) return;
      const float phi = base + float(s * M_PI / 36);
      sc.render(r.stamps[size_t(i)], phi, tint, r.s.opacity, p.workBrushSize, win.y0, win.y1, win.x0, win.x1,
                p.checkStep);
      int64_t score;
      int32_t improvement;
      if (!scoreStroke(r, band, sc, win, x, y, score, improvement)) continue;
      if (improvement > p.threshold && score > best) {
        best = score;
        bestStamp = i;
        bestAngle = phi;
      }
    }
  }
  if (bestStamp < 0) return;
  const Stroke st{x, y, bestStamp, bestAngle, tint};
  if (layOwnPart(r, band, st, win)) band.spilled.push_back(st);
}

// Cells of the band where the canvas is on average further than the skip limit from the photo.
void findDirtyCells(Run& r, Band& band) {
  band.dirty.clear();
  const int cell = std::max(r.pass.workBrushSize, 32);
  const int cols = (r.workW + cell - 1) / cell, rows = (band.y1 - band.y0 + cell - 1) / cell;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col) {
      const int left = cell * col, top = band.y0 + cell * row;
      const int right = std::min(r.workW, left + cell), bottom = std::min(top + cell, band.y1);
      int64_t sum = 0, n = 0;
      for (int y = (top + 3) / 4 * 4; y < bottom; y += 4) {
        const uint32_t* s = r.srcRows[size_t(y)];
        const uint32_t* c = r.canvasRows[size_t(y)];
        for (int x = (left + 3) / 4 * 4; x < right; x += 4) {
          const uint32_t a = s[x], b = c[x];
          sum += std::abs(gfx::redOf(a) - gfx::redOf(b)) + std::abs(gfx::greenOf(a) - gfx::greenOf(b)) +
                 std::abs(gfx::blueOf(a) - gfx::blueOf(b));
          ++n;
        }
      }
      if (n > 0 && sum / n > r.s.skipLimit) band.dirty.push_back({left, top, right, bottom});
    }
}

void randomLayer(Run& r, Band& band, int layer) {
  auto& rnd = band.rnd;
  const int wb = r.pass.workBrushSize;
  const float density = float(r.s.iterations / 100.0f) * float(r.s.iterations / 100.0f) * 8.0f + 0.002f;
  const int64_t budget = std::clamp<int64_t>(
      rtl::roundHalfEven(double(r.workW) * (band.y1 - band.y0) / std::max<double>(double(wb) * wb, 1) * density), 1,
      100000);
  int64_t attempts = 0, placed = 0;
  const int bandRows = band.y1 - band.y0;
  while (true) {
    if (r.stopped()) return;
    if (++attempts > 20 * budget || placed >= budget) return;
    if (attempts % 8 == 0)
      reportBand(r, band,
                 (layer - 1 + std::max(double(placed) / double(budget), double(attempts) / double(20 * budget))) /
                     r.pass.densityLayers);
    int x, y;
    const bool fromCell = !band.dirty.empty() && rnd.random(100) < 80;
    if (fromCell) {
      const DirtyCell& c = band.dirty[rnd.random(uint32_t(band.dirty.size()))];
      x = c.left + int(rnd.random(uint32_t(std::max(c.right - c.left, 1))));
      y = c.top + int(rnd.random(uint32_t(std::max(c.bottom - c.top, 1))));
    } else {
      y = band.y0 + int(rnd.random(uint32_t(std::max(bandRows, 0))));
      x = int(rnd.random(uint32_t(r.workW)));
    }
    if (y < band.y0 || y >= band.y1 || x < 0 || x >= r.workW) continue;
    const GradientCell* cell = r.cellAt(x, y);
    if (!cell) continue;
    const int d = stampDistance(r.srcRows[size_t(y)][x], r.canvasRows[size_t(y)][x]);
    const int m = cell->magnitude;
    int q = m;
    if (fromCell) {
      q = d > 30 ? 300 : 100;
    } else {
      if (d > r.s.skipLimit + 20) q = 300;
      else if (d > r.s.skipLimit && q < 100) q = 120;
      if (d < r.s.skipLimit && m < 20) q = 5;
    }
    if (int(rnd.random(255)) >= std::min(q, 255)) continue;
    ++placed;
    tryStroke(r, band, x, y);
  }
}

void gridLayer(Run& r, Band& band, int layer) {
  auto& rnd = band.rnd;
  const int g = r.pass.gridStep;
  const int jx = layer == 1 ? 0 : int(rnd.random(uint32_t(g)));
  const int jy = layer == 1 ? 0 : int(rnd.random(uint32_t(g)));
  int y = band.y0 + int(rnd.random(uint32_t(g / 2))) + jy;
  int x = int(rnd.random(uint32_t(g / 2))) + jx;
  int tried = 0;
  while (y < band.y1) {
    if (r.stopped()) return;
    if (x >= r.workW) {
      y += g;
      x = int(rnd.random(uint32_t(g / 2)));
      continue;
    }
    // A band holds only a few rows of the coarsest grids: the place along the row counts too.
    if (++tried % 4 == 0) {
      const double rows = double(y - band.y0) + double(g) * double(x) / double(r.workW);
      reportBand(r, band,
                 (layer - 1 + std::min(rows / double(std::max(band.y1 - band.y0, 1)), 1.0)) / r.pass.densityLayers);
    }
    tryStroke(r, band, x, y);
    x += g;
  }
}

void paintBand(Run& r, int b, int k) {
  Band& band = r.bands[size_t(b)];
  band.spilled.clear();
  band.rnd.setSeed(bandSeed(r.runSeed, k, b));
  if (band.y0 >= band.y1) return;
  if (!band.scratch) {
    band.scratch = std::make_unique<Scratch>(r.scratchSize);
    if (!band.scratch->ok()) throw std::bad_alloc();
  }
  for (int y = 0; y < r.workH; ++y)
    band.view[size_t(y)] = y >= band.y0 && y < band.y1 ? r.canvasRows[size_t(y)]
                                                       : r.frozen.data() + size_t(y) * size_t(r.workW);
  if (r.pass.stochastic) findDirtyCells(r, band);
  for (int layer = 1; layer <= r.pass.densityLayers; ++layer) {
    if (r.stopped()) return;
    if (r.pass.stochastic) randomLayer(r, band, layer);
    else gridLayer(r, band, layer);
  }
}

// Lays, in band t's own rows, the parts of the other bands' strokes that reached there, band by band.
void laySpills(Run& r, int t) {
  Band& band = r.bands[size_t(t)];
  if (band.y0 >= band.y1 && band.f0 >= band.f1) return;
  if (!band.scratch) {
    band.scratch = std::make_unique<Scratch>(r.scratchSize);
    if (!band.scratch->ok()) throw std::bad_alloc();
  }
  Scratch& sc = *band.scratch;
  const int mid = sc.centre();
  for (size_t b = 0; b < r.bands.size(); ++b) {
    if (int(b) == t) continue;
    for (const Stroke& st : r.bands[b].spilled) {
      const Window tw = testWindow(r, sc, st.x, st.y);
      const bool work = st.y - mid + tw.y1 >= band.y0 && st.y - mid + tw.y0 < band.y1;
      const int fx = st.x * r.scale, fy = st.y * r.scale;
      const Window dw = destWindow(r, sc, fx, fy);
      const bool dest = !dw.empty() && fy - mid + dw.y1 >= band.f0 && fy - mid + dw.y0 < band.f1;
      if (work) {
        renderForLaying(r, sc, st, r.pass.workBrushSize, r.pass.scanLimit);
        lay(sc, tw, st.x, st.y, r.canvasRows.data(), band.y0, band.y1);
      }
      if (dest) {
        if (!work || r.scale != 1) renderForLaying(r, sc, st, r.pass.brushSize, fullReach(r));
        lay(sc, dw, fx, fy, r.destRows.data(), band.f0, band.f1);
      }
    }
  }
}

}  // namespace

void runPass(Run& r, int k) {
  for (int y = 0; y < r.workH; ++y)
    std::memcpy(r.frozen.data() + size_t(y) * size_t(r.workW), r.canvasRows[size_t(y)], size_t(r.workW) * 4);
  const int n = int(r.bands.size());
  rtl::parallelFor(0, n, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int b = lo; b < hi; ++b) paintBand(r, b, k);
  });
  r.a.report.checkpoint();
  bool any = false;
  for (const Band& b : r.bands) any = any || !b.spilled.empty();
  if (!any) return;
  rtl::parallelFor(0, n, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int t = lo; t < hi; ++t) laySpills(r, t);
  });
}

}  // namespace effects::impasto
