// pv-slider-sweep: every effect at the far ends of its sliders, as a user can set them: the defaults,
// each used slider at its minimum and at its maximum one at a time, and all of them at their maximum.
// For each setting it times what a user waits for, against the goals:
//   crop   the window's preview of a 600 x 400 crop of the 12 MP photo    within 1 s (defaults 250 ms)
//   w600   a preview of a whole 600 x 400 picture                         within 12 MP time x share + 100 ms
//   w96    a final run of a whole 96 x 64 picture                         within 12 MP time x share + 100 ms
//   12mp   a final run of the 12 MP photo (with --final)                  within 60 s (defaults 10 s)
// Without --final, w600 and w96 are held to 250 ms and 100 ms. A final run past --limit seconds is
// cancelled (printed as ">limit"), so that a sweep always ends.
//
//   pv-slider-sweep [--final] [--effects 300,202] [--threads N] [--limit S]
//
// One line per effect and setting; a closing line counts the settings past a goal, each marked "SLOW".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_photo.h"
#include "effects/effect_table.h"
#include "effects/photo/embedded_luts.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "gfx/codec.h"
#include "gfx/resample.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using Values = engine::EffectEngine::Values;

constexpr double kTwelveMegapixels = 4032.0 * 3024.0;

struct Setting {
  std::string name;
  Values values;
};

// The defaults, each used slider alone at its minimum and its maximum, and all at their maximum.
std::vector<Setting> settingsOf(const engine::EffectDescriptor& d) {
  const Values defaults = d.defaults();
  std::vector<Setting> out = {{"default", defaults}};
  Values allMax = defaults;
  for (size_t k = 0; k < 5; ++k) {
    const engine::SliderSpec& s = d.sliders[k];
    if (!s.used()) continue;
    allMax[k] = s.max;
    for (const int v : {s.min, s.max}) {
      if (v == s.defaultValue) continue;
      Values one = defaults;
      one[k] = v;
      out.push_back({"P" + std::to_string(k + 1) + "=" + std::to_string(v), one});
    }
  }
  if (allMax != defaults) out.push_back({"all max", allMax});
  return out;
}

// A window that only notes when a preview arrives.
struct PreviewWindow : engine::RunObserver {
  std::atomic<int> installs{0};
  void previewReady(const gfx::ImageRef&, int, int) override { installs.fetch_add(1); }
};

void prepareOptions(engine::Session& session, const engine::EffectDescriptor& d) {
  if (d.options.colorTable) effects::initEmbeddedLuts(session.options.lut);
}

// Milliseconds from the request of a preview of `crop` of `picture` to its installation; -1 when none came.
double previewMs(const gfx::ImageRef& picture, const engine::EffectDescriptor& d, const Values& v,
                 const engine::PreviewCrop& crop) {
  PreviewWindow w;
  engine::Session session(w);
  prepareOptions(session, d);
  session.document.source = picture;
  session.document.result = picture;
  const auto t0 = Clock::now();
  engine::EffectEngine::instance().startPreview(session, d, v, crop);
  const bool came = rtl::pumpMainThreadCallsFor(std::chrono::seconds(120), [&] { return w.installs.load() > 0; });
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  rtl::waitForThreads(std::chrono::seconds(120), true);
  return came ? ms : -1;
}

// Milliseconds of a final run over the whole `picture`, on a worker while this thread serves the
// main-thread steps; cancelled past `limitS` seconds (then -1).
double finalMs(const gfx::ImageRef& picture, const engine::EffectDescriptor& d, const Values& v, double limitS) {
  engine::RunObserver observer;
  engine::Session session(observer);
  prepareOptions(session, d);
  session.document.source = picture;
  session.document.result = picture;
  auto dest = gfx::Surface::make(picture->width(), picture->height());
  std::atomic<bool> done{false};
  bool cancelled = false;
  const auto t0 = Clock::now();
  std::thread run([&] {
    try {
      engine::EffectEngine::instance().runNow(&session, picture, *dest, d, v, false);
    } catch (const engine::RunCancelled&) {
      cancelled = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "effect %d failed: %s\n", d.number, e.what());
    }
    done = true;
  });
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(limitS));
  if (!rtl::pumpMainThreadCallsFor(limit, [&] { return done.load(); })) {
    session.run.cancel = true;
    rtl::pumpMainThreadCallsFor(std::chrono::seconds(60), [&] { return done.load(); });
  }
  run.join();
  rtl::pumpMainThreadCalls();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return cancelled ? -1 : ms;
}

std::string shown(double ms, double goal, bool& slow) {
  char text[48];
  if (ms < 0) std::snprintf(text, sizeof text, "%9s", ">limit");
  else if (ms >= 10000) std::snprintf(text, sizeof text, "%7.1f s", ms / 1000);
  else std::snprintf(text, sizeof text, "%6.0f ms", ms);
  const bool over = ms < 0 || ms > goal;
  slow = slow || over;
  return std::string(text) + (over ? "*" : " ");
}

}  // namespace

int main(int argc, char** argv) {
  rtl::setMainThread();
  bool withFinal = false;
  double limitS = 120;
  std::vector<int> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--final") {
      withFinal = true;
    } else if ((opt == "--threads" || opt == "--limit") && i + 1 < argc) {
      const auto v = rtl::parseInt(argv[++i]);
      if (!v || *v < 1) return std::fprintf(stderr, "pv-slider-sweep: not a positive number: %s\n", argv[i]), 2;
      if (opt == "--threads") rtl::setWorkerCount(int(*v));
      else limitS = double(*v);
    } else if (opt == "--effects" && i + 1 < argc) {
      for (std::string list = argv[++i]; !list.empty();) {
        const size_t comma = list.find(',');
        const auto v = rtl::parseInt(list.substr(0, comma));
        if (!v || !effects::findEffect(int(*v)))
          return std::fprintf(stderr, "pv-slider-sweep: no effect %s\n", list.substr(0, comma).c_str()), 2;
        chosen.push_back(int(*v));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
      }
    } else {
      std::fprintf(stderr, "usage: pv-slider-sweep [--final] [--effects 300,202] [--threads N] [--limit S]\n");
      return 2;
    }
  }

  const gfx::ImageRef& big = bench::photo();
  const auto small = gfx::codec::decodeFile(PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png");
  if (!small) return std::fprintf(stderr, "pv-slider-sweep: %s\n", small.message.c_str()), 1;
  const gfx::ImageRef tiny = gfx::resize(*small.image, 96, 64, gfx::Sampling::mitchell());
  const engine::PreviewCrop crop{1000, 1000, 600, 400, 600, 400};
  const engine::PreviewCrop whole{0, 0, 600, 400, 600, 400};
  const double shareSmall = 600.0 * 400.0 / kTwelveMegapixels, shareTiny = 96.0 * 64.0 / kTwelveMegapixels;

  std::printf("%-6s %-12s %11s %11s %11s %11s   (* past its goal; %d workers)\n", "effect", "setting", "12mp final",
              "crop prev", "w600 prev", "w96 final", rtl::workerCount());
  int slowSettings = 0, settings = 0;
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    if (!d->routine || (!chosen.empty() && std::find(chosen.begin(), chosen.end(), d->number) == chosen.end()))
      continue;
    // Built-in pictures and caches load on an effect's first run: keep that out of the figures.
    previewMs(small.image, *d, d->defaults(), whole);
    for (const Setting& s : settingsOf(*d)) {
      const bool isDefault = s.name == "default";
      bool slow = false;
      const double final12 = withFinal ? finalMs(big, *d, s.values, limitS) : 0;
      const std::string finalText = withFinal ? shown(final12, isDefault ? 10000 : 60000, slow) : "          -";
      const double scale12 = withFinal && final12 > 0 ? final12 : 0;
      const std::string cropText = shown(previewMs(big, *d, s.values, crop), isDefault ? 250 : 1000, slow);
      const std::string w600Text = shown(previewMs(small.image, *d, s.values, whole),
                                         withFinal ? scale12 * shareSmall + 100 : 250, slow);
      const std::string w96Text = shown(finalMs(tiny, *d, s.values, limitS),
                                        withFinal ? scale12 * shareTiny + 100 : 100, slow);
      std::printf("%-6d %-12s %s %s %s %s%s\n", d->number, s.name.c_str(), finalText.c_str(), cropText.c_str(),
                  w600Text.c_str(), w96Text.c_str(), slow ? "  SLOW" : "");
      std::fflush(stdout);
      ++settings;
      slowSettings += slow;
    }
  }
  std::printf("%d of %d settings past a goal\n", slowSettings, settings);
  return 0;
}
