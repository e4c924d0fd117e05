// pv-apply: runs one effect on a picture file, synchronously through the engine, and writes the
// result. A measuring and checking tool for developers, not part of the installed program.
//
//   pv-apply INPUT OUTPUT EFFECT P1 P2 P3 P4 P5 [--seed N] [--threads N] [--preview] [--paint-over]
//            [--lut FILE.cube | --lut NAME] [--contour AARRGGBB] [--clock MS]
// --clock fixes the millisecond and the high-resolution counter that effects seeding from the clock
// (oil pastel, watercolor) read, so that runs can be compared picture for picture.
// --contour draws the outlines of the space-filling shapes in that colour (hex, alpha first).
// --lut chooses effect 404's colour table: a .cube file, or a built-in table by name; without it the
// first built-in table is used, as in the window.
// Effect 900 is the brush-stroke frame: P1 border width, P2 brush size, P3..P5 the border's red,
// green and blue.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "effects/painting/brushstroke_frame.h"
#include "effects/painting/oil_pastel.h"
#include "effects/photo/embedded_luts.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "gfx/codec.h"
#include "rtl/atomic_file.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/readable_file.h"
#include "runner_options.h"

namespace {

// The window's words for it.
constexpr const char* kNoMemory = "Not enough memory";

int fail(const std::string& message) {
  std::fprintf(stderr, "pv-apply: %s\n", message.c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: pv-apply INPUT OUTPUT EFFECT P1 P2 P3 P4 P5 [--seed N] [--threads N] [--preview] "
               "[--paint-over] [--lut FILE.cube|NAME] [--contour AARRGGBB] [--clock MS]\n");
  return 2;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 9) return usage();
  rtl::setMainThread();

  const std::string input = argv[1], output = argv[2];
  int numbers[6];
  for (int i = 0; i < 6; ++i) {
    const auto v = rtl::parseInt(argv[3 + i]);
    if (!v) return fail(std::string("not a whole number: ") + argv[3 + i]);
    numbers[i] = int(*v);
  }
  bool preview = false, paintOver = false, contour = false;
  uint32_t contourColor = 0xFF000000u;
  std::string lut;
  for (int i = 9; i < argc; ++i) {
    const std::string opt = argv[i];
    std::string error;
    if (bench::readSeedOrThreads(argc, argv, i, error)) {
      if (!error.empty()) return fail(error);
    } else if (opt == "--preview") {
      preview = true;
    } else if (opt == "--paint-over") {
      paintOver = true;
    } else if (opt == "--contour" && i + 1 < argc) {
      contour = true;
      contourColor = uint32_t(std::strtoul(argv[++i], nullptr, 16));
    } else if (opt == "--clock" && i + 1 < argc) {
      const auto ms = rtl::parseInt(argv[++i]);
      if (!ms || *ms < 0) return fail(std::string("not a millisecond: ") + argv[i]);
      effects::setOilPastelClockForTesting(int(*ms % 1000));
      rtl::setHighResolutionCounterForTesting(uint64_t(*ms));
    } else if (opt == "--lut" && i + 1 < argc) {
      lut = argv[++i];
    } else {
      return usage();
    }
  }

  const int effect = numbers[0];
  auto& engine = engine::EffectEngine::instance();
  const engine::EffectDescriptor* descriptor = effects::findEffect(effect);
  const bool frame = effect == effects::kBrushstrokesFrameNumber;
  if (!frame && !(descriptor && descriptor->routine))
    return fail("unknown or not yet built effect: " + std::to_string(effect));
  const auto format = gfx::codec::formatForExtension(std::filesystem::path(output).extension().string());
  if (!format) return fail("Invalid extension: " + output + " (use .jpg, .png or .webp)");

  const auto t0 = std::chrono::steady_clock::now();
  const auto decoded = gfx::codec::decodeFile(input);
  if (!decoded) return fail(decoded.message);
  const auto t1 = std::chrono::steady_clock::now();

  // A session without a window supplies the options and the canvas that effects read.
  engine::RunObserver observer;
  engine::Session window(observer);
  // A built-in table or the stamp atlas that memory could not read is no missing one.
  try {
    if (!lut.empty()) {
      std::error_code ec;
      const std::filesystem::path lutPath(lut);
      // Only a name that is no file at all may be a built-in table's.
      if (const rtl::FileCheck check = rtl::checkReadableFile(lutPath); check.readable()) {
        window.options.lut.filePath = std::filesystem::absolute(lutPath, ec).string();
        window.options.lut.name = lutPath.stem().string();
      } else if (check.problem != rtl::FileProblem::Missing) {
        return fail("cannot read the colour table \"" + lut + "\": " + check.reason);
      } else if (lutPath.extension() == ".cube") {
        return fail("no such file: " + lut);
      } else if (!effects::loadEmbeddedLut(window.options.lut, lut)) {
        return fail("no built-in colour table named \"" + lut + "\"");
      }
    } else if (descriptor && descriptor->options.colorTable) {
      // As in the window when the effect is first chosen: the first built-in table.
      effects::initEmbeddedLuts(window.options.lut);
    }
  } catch (const std::bad_alloc&) {
    return fail(kNoMemory);
  }
  window.document.source = decoded.image;
  window.document.result = decoded.image;
  window.options.eraseBackground = !paintOver;
  window.options.drawContours = contour;
  window.options.contourColor = contourColor;

  gfx::ImageRef result;
  bool nothingToDo = false;
  if (frame) {
    gfx::ImageRef atlas;
    try {
      atlas = engine::AssetRepository::instance().neededImage("TemplateMatchingBrushes");
    } catch (const std::bad_alloc&) {
      return fail(kNoMemory);
    }
    if (!atlas) return fail("the stamp atlas is missing (set PICTAVERNE_ASSETS to the asset bundle)");
    const gfx::Color color = 0xFF000000u | uint32_t(std::clamp(numbers[3], 0, 255)) << 16 |
                             uint32_t(std::clamp(numbers[4], 0, 255)) << 8 | uint32_t(std::clamp(numbers[5], 0, 255));
    std::string problem;
    try {
      result = effects::applyBrushstrokesFrame(decoded.image, atlas, color, numbers[1], numbers[2], &problem);
    } catch (const std::bad_alloc&) {
      return fail("not enough memory for the brush-stroke frame");
    }
    if (!problem.empty()) return fail(problem);
  } else {
    auto dest = gfx::Surface::make(decoded.image->width(), decoded.image->height());
    if (!dest) return fail(gfx::codec::tooLargeMessage(input));
    try {
      const engine::EffectEngine::Values values = {numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
      if (!engine.runNow(&window, decoded.image, *dest, *descriptor, values, preview)) {
        // Written as it came, never as an empty picture; the exit status still says it failed.
        std::fprintf(stderr, "pv-apply: effect %d had nothing to do on this %dx%d picture; written unchanged\n", effect,
                     decoded.image->width(), decoded.image->height());
        nothingToDo = true;
        dest = gfx::Surface::makeFrom(*decoded.image);
        if (!dest) return fail(kNoMemory);
      }
    } catch (const engine::RunCancelled&) {
      return fail("the effect was cancelled");
    } catch (const std::bad_alloc&) {
      return fail(kNoMemory);
    } catch (const std::exception& e) {
      return fail(std::string("the effect failed: ") + e.what());
    }
    result = dest->snapshot();
  }
  rtl::pumpMainThreadCalls();
  const auto t2 = std::chrono::steady_clock::now();

  if (!result) return fail(kNoMemory);
  std::vector<uint8_t> bytes;
  try {
    bytes = gfx::codec::encode(*result, *format, *format == gfx::codec::Format::Png ? 6 : 92);
  } catch (const std::bad_alloc&) {
    return fail(kNoMemory);
  }
  if (bytes.empty()) return fail("could not encode " + output);
  // A failed write keeps whatever file of that name was there.
  if (std::string error; !rtl::writeFileAtomically(output, std::span<const uint8_t>(bytes), &error))
    return fail("could not write: " + error);

  using Millis = std::chrono::duration<double, std::milli>;
  const double mp = double(result->width()) * result->height() / 1e6;
  std::printf("effect %d on %dx%d (%.1f MP): decode %.0f ms, effect %.0f ms (%.1f ms/MP), %d workers\n", effect,
              result->width(), result->height(), mp, Millis(t1 - t0).count(), Millis(t2 - t1).count(),
              Millis(t2 - t1).count() / mp, rtl::workerCount());
  return nothingToDo ? 2 : 0;
}

// An exception that escapes is reported as a failure of the run, never left to end the process by a signal.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail(kNoMemory);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
