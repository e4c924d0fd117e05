// LUTs: maps every pixel through a 3D colour table with trilinear interpolation, blends the result with
// the input by the intensity and, when asked, finishes with the same brightness / contrast / saturation
// matrix and blur-or-sharpen step as the Adjustments effect (blur edges transparent here).
#include "effects/photo/apply_lut.h"

#include "effects/photo/adjustments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "gfx/canvas.h"
#include "rtl/parallel.h"
#include "rtl/readable_file.h"

namespace effects {
namespace {
enum class Slider { Intensity, Luminosity, Contrast, BlurSharpen, Saturation };
}  // namespace

const engine::EffectDescriptor kColorTableEffect = {
    .number = 404,
    .name = "LUTs",
    .scriptId = "LUTs",
    .listText = "LUTs",
    .group = engine::EffectGroup::PhotoLab,
    .sliders = engine::namedSliders<Slider>({{Slider::Intensity, engine::heldToSlider({"intensity", 100})},
                                             {Slider::Luminosity, {"luminosity", 50}},
                                             {Slider::Contrast, {"contrast", 50}},
                                             {Slider::BlurSharpen, {"blur/sharpen", 50}},
                                             {Slider::Saturation, {"saturation", 50}}}),
    .options = {.colorTable = true},
    .routine = applyLut,
    .workingMemory = 4,
};

namespace {

// The one-entry table cache, released when the program ends. A table is never changed after it is
// built, so runs share it by reference; the lock only guards the entry itself.
std::mutex cacheMutex;
std::string cachedLutKey;
std::shared_ptr<const PreparedLUT> cachedLut;

uint64_t digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// A file that is not there at all; one that is there but cannot be read (a pipe, a folder, a loop of
// links, no permission) is no missing file: the reader refuses it with its reason.
bool fileMissing(const std::string& path) {
  return path.empty() || rtl::checkReadableFile(path).problem == rtl::FileProblem::Missing;
}

void plainCopy(const engine::EffectRun& a) {
  gfx::Canvas canvas(*a.dest);
  canvas.drawImage(a.source, 0, 0, gfx::Sampling::nearest());
  a.dest->flush();
}

// Brightness, contrast and saturation, then blur (transparent beyond the edges) or 3x3 sharpening: the
// adjustments' own chain. Empty when nothing would change. Worked in double: a script's brightness may
// be any int, and 50 below the smallest would overflow.
gfx::ImageFilter finishingChain(int brightness, int contrast, int blurSharpen, int saturation) {
  return adjustmentFilterChain(float((double(brightness) - 50.0) / 200.0), float(contrast / 50.0),
                               float(saturation / 50.0), blurSharpen, gfx::Tile::Decal);
}

}  // namespace

std::string lutCacheKey(const engine::EffectInputs& in) {
  if (!in.lutFilePath.empty()) return "F:" + in.lutFilePath;
  if (!in.lutName.empty()) return "N:" + in.lutName;
  return "D:" + std::to_string(in.lutData.size()) + ":" + std::to_string(digest(in.lutData));
}

std::shared_ptr<const PreparedLUT> acquireLut(const engine::EffectInputs& in, bool* fromCache) {
  if (fromCache) *fromCache = false;
  if (in.lutData.empty() && fileMissing(in.lutFilePath)) return nullptr;
  const std::string key = lutCacheKey(in);
  {
    std::lock_guard guard(cacheMutex);
    if (cachedLut && cachedLutKey == key && cachedLut->size() >= 1) {
      if (fromCache) *fromCache = true;
      return cachedLut;
    }
  }
  // Parsed outside the lock; an unusable table is never cached, so it is read again next time.
  CubeLUT table = !in.lutData.empty() ? parseCubeLut(std::span<const uint8_t>(in.lutData))
                                      : readCubeLutFile(in.lutFilePath);
  if (!table.valid()) throw engine::RunRefused(table.reason);
  auto prepared = std::make_shared<const PreparedLUT>(std::move(table));
  std::lock_guard guard(cacheMutex);
  cachedLutKey = key;
  cachedLut = prepared;
  return prepared;
}

void applyLut(const engine::EffectRun& a) {
  // A run over before it starts leaves Dest as it came: a stale preview quietly, a cancelled final run
  // by the silent abort.
  if (a.report.cancelled()) {
    if (a.preview) return;
    a.report.checkpoint();
  }
  const engine::EffectInputs& in = a.ctx->inputs;

  // No table chosen, or its file is gone: the picture as it is, and nothing else.
  if (in.lutData.empty() && fileMissing(in.lutFilePath)) {
    plainCopy(a);
    return;
  }
  a.report.progress(5);
  // A table that does not read refuses the run (passing the picture through would look like success).
  const std::shared_ptr<const PreparedLUT> lut = acquireLut(in);
  if (!lut) {
    plainCopy(a);
    return;
  }
  a.report.progress(10);
  const float intensity = float(a.slider(Slider::Intensity)) / 100.0f;

  const gfx::Image& src = *a.source;
  gfx::Surface& dst = *a.dest;
  const int width = std::min(src.width(), dst.width()), height = std::min(src.height(), dst.height());
  if (width != dst.width() || height != dst.height()) gfx::Canvas(dst).clear(0);
  // Rows of a run that has been stopped keep the plain copy.
  rtl::parallelFor(0, height, 8, a.ctx->job, [&](const rtl::JobContext& job, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (job.stopRequested()) std::copy(src.row(y), src.row(y) + width, dst.row(y));
      else lut->gradeRow(src.row(y), dst.row(y), width, intensity);
    }
  });
  dst.flush();

  // A stale preview ends here without a word; a cancelled final run ends through the abort report.
  if (a.report.cancelled()) {
    if (a.preview) return;
    a.report.checkpoint();
  }

  const int luminosity = a.slider(Slider::Luminosity), contrast = a.slider(Slider::Contrast);
  const int blurSharpen = a.slider(Slider::BlurSharpen), saturation = a.slider(Slider::Saturation);
  const bool allZero = luminosity == 0 && contrast == 0 && blurSharpen == 0 && saturation == 0;
  const bool allFifty = luminosity == 50 && contrast == 50 && blurSharpen == 50 && saturation == 50;
  if (!allZero && !allFifty) {
    gfx::Paint paint;
    paint.imageFilter = finishingChain(luminosity, contrast, blurSharpen, saturation);
    if (!paint.imageFilter.empty()) {
      const gfx::ImageRef graded = dst.snapshot();
      if (graded) {
        gfx::Canvas canvas(dst);
        canvas.clear(0);
        canvas.drawImage(graded, 0, 0, gfx::Sampling::nearest(), &paint);
        dst.flush();
      }
    }
  }

  if (a.preview) return;
  a.report.progress(100);
  // The finished picture goes into the main view at once, unless the user cancelled meanwhile.
  a.report.showPartial(dst, -1);
}

}  // namespace effects
