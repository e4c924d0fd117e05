// Impasto: the state one run shares between its passes and bands.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "effects/painting/gradient_map.h"
#include "effects/painting/impasto.h"
#include "effects/painting/impasto_stamp.h"
#include "engine/effect_context.h"
#include "gfx/image.h"
#include "gfx/pixel_table.h"
#include "gfx/surface.h"
#include "rtl/random.h"

namespace effects::impasto {

inline int alphaByte(uint32_t p) { return gfx::alphaOf(p); }

// An accepted stroke, kept so that the parts of it that fall into other bands' rows can be laid there.
struct Stroke {
  int x, y;  // centre on the working copy
  int stamp;
  float angle;
  uint32_t color;
};

struct Window {
  int y0, y1, x0, x1;  // inclusive scratch rows and columns
  bool empty() const { return y0 > y1 || x0 > x1; }
};

struct DirtyCell {
  int left, top, right, bottom;
};

// What one band owns: its rows of both images, its scratch, its generator and its strokes.
struct Band {
  int index = 0;
  int y0 = 0, y1 = 0;  // working rows [y0, y1)
  int f0 = 0, f1 = 0;  // destination rows [f0, f1)
  std::unique_ptr<Scratch> scratch;
  std::vector<const uint32_t*> view;  // working canvas as this band's tests read it
  std::vector<Stroke> spilled;        // accepted strokes that reach other bands' rows, in order
  std::vector<DirtyCell> dirty;
  rtl::LegacyRandom rnd;
};

// Cross-band safety. A band's stroke may reach further than a whole band, into rows that other bands
// test and paint at the same time. So during a pass each band writes only its own rows of the working
// canvas and the destination, and its tests read other bands' rows as they were when the pass began
// (a frozen copy). The parts of a stroke that fall outside its band are laid after all bands have
// finished: every band then lays, in its own rows, the other bands' overflowing strokes in band order.
// Nothing is written by two threads or read while written, and the result depends only on the seed
// and the number of bands, not on timing.
struct Run {
  Run(const engine::EffectRun& args) : a(args), ctx(*args.ctx), s(args) {}
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  Pass pass{};
  int w = 0, h = 0, scale = 1, workW = 0, workH = 0;
  bool doClear = false;
  // The photo as the strokes read it: on a cleared canvas its full colours (its alpha is laid on the
  // painting at the end, `alphaPicture`), when painting over a picture the photo as it is.
  gfx::ImageRef photo;
  const gfx::Image* alphaPicture = nullptr;
  std::unique_ptr<gfx::Surface> workSrc, workCanvas;
  std::vector<const uint32_t*> srcRows;  // working source
  std::vector<uint32_t*> canvasRows;     // working canvas, live
  gfx::PixelTable<uint32_t> frozen;      // working canvas as the pass began
  std::vector<uint32_t*> destRows;
  std::vector<GradientCell> grad;
  int gradW = 0, gradH = 0;
  std::shared_ptr<const std::vector<Stamp>> stampSet;  // shared with the runs on the same sheet
  std::span<const Stamp> stamps;                       // its stamps
  int scratchSize = 0;
  std::vector<Band> bands;
  // How far each band is through the current pass, in thousandths, and the one worker reporting them.
  std::vector<std::atomic<int>> bandShare;
  std::mutex reporting;
  int passNo = 0;
  uint32_t runSeed = 0;

  bool stopped() const { return a.report.cancelled(); }
  const GradientCell* cellAt(int x, int y) const {
    const int gx = int(int64_t(x) * gradW / workW), gy = int(int64_t(y) * gradH / workH);
    if (gx < 0 || gy < 0 || gx >= gradW || gy >= gradH) return nullptr;
    return &grad[size_t(gy) * size_t(gradW) + size_t(gx)];
  }
};

// One pass over all bands: each band paints its own rows at once, then lays the parts of the other
// bands' strokes that reached into them.
void runPass(Run& r, int k);

// A band's part of the pass done (0..1): a final run's progress moves with the mean of its bands, and
// either run leaves by RunCancelled here once it is over.
void reportBand(Run& r, const Band& band, double share);

}  // namespace effects::impasto
