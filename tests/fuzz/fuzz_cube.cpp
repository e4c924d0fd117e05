// The .cube reader, and grading a small picture through whatever table it accepts: every colour level
// at the edges and the middle of the range, under full, partial and no alpha, at several intensities.
#include <cmath>
#include <cstdint>
#include <span>

#include "effects/photo/cube_lut.h"
#include "fuzz_check.h"
#include "gfx/pixel.h"

namespace {

bool finite(const effects::LutColor& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Every combination of a few telling levels and alphas, premultiplied as pictures hold them.
gfx::ImageRef probePicture() {
  // Levels sit at both ends of the byte range and around its middle, where rounding and clamping
  // are most likely to slip.
  constexpr uint32_t kLevels[] = {0, 1, 2, 127, 128, 253, 254, 255};
  constexpr uint32_t kAlphas[] = {255, 254, 128, 1, 0};
  // The loops below write 8 * 8 * 8 * 5 = 2560 pixels, exactly 64 * 40, so a longer level or alpha
  // list needs a larger picture or the writes run past it. Each alpha fills 8 whole rows.
  constexpr int kWidth = 64, kHeight = 40;  // 8^3 colours by 5 alphas
  auto px = gfx::PixelBuffer::allocate(kWidth, kHeight);
  fuzz::check(px.has_value(), "the probe picture is allocated");
  int i = 0;
  for (uint32_t a : kAlphas)
    for (uint32_t r : kLevels)
      for (uint32_t g : kLevels)
        for (uint32_t b : kLevels) {
          px->row(i / kWidth)[i % kWidth] = gfx::premultiply(gfx::argb(a, r, g, b));
          ++i;
        }
  return gfx::Image::adopt(std::move(*px));
}

void checkGraded(const gfx::Image& in, const gfx::Image& out, float intensity) {
  fuzz::check(out.width() == in.width() && out.height() == in.height(), "grading keeps the size");
  for (int y = 0; y < in.height(); ++y)
    for (int x = 0; x < in.width(); ++x) {
      const uint32_t s = in.row(y)[x], d = out.row(y)[x];
      fuzz::check(gfx::alphaOf(d) == gfx::alphaOf(s), "grading keeps alpha");
      // Clamping must change nothing, so a pixel with a channel above its alpha fails here.
      fuzz::check(gfx::clampToAlpha(d) == d, "graded colour never exceeds alpha");
      // Translucent pixels are held only to the two checks above; the exact comparison is for
      // opaque ones.
      if (intensity == 0 && gfx::alphaOf(s) == 255) fuzz::check(d == s, "intensity 0 keeps opaque pixels");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::oneThread();
  effects::CubeLUT table = effects::parseCubeLut(std::span(data, size));
  if (table.valid()) {
    // Widened first, so that the cube below is computed in size_t.
    const auto n = size_t(table.gridSize);
    fuzz::check(table.gridSize <= effects::kMaxLUTSize, "the size is within bounds");
    fuzz::check(table.entries.size() == n * n * n, "a usable table has N^3 entries");
    fuzz::check(table.error.empty(), "a usable table has no error");
    for (const effects::LutColor& c : table.entries) fuzz::check(finite(c), "entries are finite");
    fuzz::check(finite(table.domainMin) && finite(table.domainMax), "the domain is finite");
  } else {
    fuzz::check(!table.error.empty(), "a refused table says why");
    fuzz::check(table.entries.empty(), "a refused table holds no entries");
  }

  // Built on the first input and reused by every later one.
  static const gfx::ImageRef kProbe = probePicture();
  // The table is moved from here, so its checks must come earlier. Refused tables go on to grading
  // too, and must still give a picture that passes checkGraded.
  const effects::PreparedLUT lut(std::move(table));
  for (float intensity : {1.0f, 0.5f, 0.0f}) {
    const gfx::ImageRef graded = effects::gradeImage(*kProbe, lut, intensity);
    fuzz::check(graded != nullptr, "the graded picture is allocated");
    checkGraded(*kProbe, *graded, intensity);
  }
  return 0;
}
