// pv-script: runs a script file on a picture file without the window, through the same interpreter,
// and writes the result. Frames, textures and the stamp atlas come from the asset bundle, with the
// panels' settings at their start-up values, as in a window that has just opened.
//
//   pv-script SCRIPT.pvs INPUT OUTPUT [--seed N] [--threads N] [--decimal C] [--quiet] [--cancel-in STEP]
//                                   [--memory-ceiling MB]
// --decimal sets the decimal separator numbers in the script are read with (the user's locale's by default).
// --cancel-in presses Esc 20 ms into the given step (1 is the first) and tells how long the run took to
// stop after it. --memory-ceiling sets the ceiling on what the run may hold, which is otherwise the
// machine's, so that a script's refusal can be tried without filling this machine's memory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>

#include "effects/effect_table.h"
#include "engine/asset_repository.h"
#include "engine/session.h"
#include "gfx/codec.h"
#include "rtl/atomic_file.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/text_file.h"
#include "runner_options.h"
#include "script/script_context.h"
#include "script/script_engine.h"
#include "script/script_parser.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "pv-script: %s\n", message.c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: pv-script SCRIPT.pvs INPUT OUTPUT [--seed N] [--threads N] [--decimal C] [--quiet] "
               "[--cancel-in STEP] [--memory-ceiling MB]\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 4) return usage();
  rtl::setMainThread();
  const std::string scriptFile = argv[1], input = argv[2], output = argv[3];
  char separator = script::userDecimalSeparator();
  bool quiet = false;
  int cancelIn = 0;
  uint64_t memoryCeiling = 0;  // 0: the machine's
  for (int i = 4; i < argc; ++i) {
    const std::string opt = argv[i];
    std::string error;
    if (bench::readSeedOrThreads(argc, argv, i, error)) {
      if (!error.empty()) return fail(error);
    } else if (opt == "--decimal" && i + 1 < argc && std::string(argv[i + 1]).size() == 1) {
      separator = argv[++i][0];
    } else if (opt == "--quiet") {
      quiet = true;
    } else if (opt == "--cancel-in" && i + 1 < argc) {
      cancelIn = std::atoi(argv[++i]);
    } else if (opt == "--memory-ceiling" && i + 1 < argc) {
      const auto mb = rtl::parseInt(argv[++i]);
      if (!mb || *mb < 1 || *mb > (int64_t(1) << 40)) return usage();
      memoryCeiling = uint64_t(*mb) << 20;
    } else {
      return usage();
    }
  }
  const auto format = gfx::codec::formatForExtension(std::filesystem::path(output).extension().string());
  if (!format) return fail("Invalid extension: " + output + " (use .jpg, .png or .webp)");

  std::string error;
  const auto text = rtl::readTextFile(scriptFile, &error);
  if (!text) return fail(error);
  const script::ParseResult parsed = script::parseScriptText(*text, separator);
  if (!parsed.ok()) {
    for (const std::string& message : parsed.errors) std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  script::ScriptEngine::prepareFor(parsed.commands);  // while the picture does not fill memory yet
  const auto decoded = gfx::codec::decodeFile(input);
  if (!decoded) return fail(decoded.message);

  // A session without a window holds the options and the canvas the script sets.
  engine::RunObserver observer;
  engine::Session window(observer);
  window.document.source = decoded.image;
  window.document.result = decoded.image;
  // The panels' start-up paper: without it TEXTURE #0 would be another texture and every number after it.
  const auto textures = engine::AssetRepository::instance().textureList();
  if (textures.size() > 1 && textures[1].memoryShort) return fail("Not enough memory");
  if (textures.size() > 1) window.options.paperTexture.picture = textures[1].image;

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  script::ScriptEngine engine(window);
  if (memoryCeiling > 0) engine.memoryCeiling = memoryCeiling;
  std::atomic<int> step{0};
  std::atomic<Clock::rep> cancelledAt{0};
  engine.onProgress = [quiet, &step](int n, int total, const std::string& label) {
    step = n;
    if (!quiet) std::fprintf(stderr, "Step %d/%d: %s\n", n, total, label.c_str());
  };
  engine.onCancel = [&window] { return window.run.cancel.load(); };
  std::atomic<bool> over{false};
  // Started only when asked for: a thread costs its stack, which a run near its memory limit may lack.
  std::thread esc;
  if (cancelIn > 0)
    esc = std::thread([&] {
      while (!over && step < cancelIn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (over) return;
      cancelledAt = Clock::now().time_since_epoch().count();
      window.run.cancel = true;
    });
  const gfx::ImageRef result = engine.run(parsed.commands, decoded.image, decoded.image,
                                          script::buildScriptContext(window), error);
  const auto t1 = Clock::now();
  over = true;
  if (esc.joinable()) esc.join();
  rtl::pumpMainThreadCalls();
  if (cancelledAt != 0) {
    const auto pressed = Clock::time_point(Clock::duration(cancelledAt.load()));
    std::printf("Esc 20 ms into step %d: the run stopped %.1f ms later (%s)\n", cancelIn,
                std::chrono::duration<double, std::milli>(t1 - pressed).count(), error.c_str());
    return 0;
  }
  if (!result) return fail(error);

  const auto bytes = gfx::codec::encode(*result, *format, *format == gfx::codec::Format::Png ? 6 : 92);
  if (bytes.empty()) return fail("could not encode " + output);
  if (!rtl::writeFileAtomically(output, std::span<const uint8_t>(bytes), &error))
    return fail("could not write: " + error);
  std::printf("script of %zu steps on %dx%d: %.0f ms, %d workers\n", parsed.commands.size(), decoded.image->width(),
              decoded.image->height(), std::chrono::duration<double, std::milli>(t1 - t0).count(), rtl::workerCount());
  return 0;
}

}  // namespace

// An exception that escapes is reported as a failure of the run, never left to end the process by a signal.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("Not enough memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
