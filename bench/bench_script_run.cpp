// A script of ten steps run by the interpreter on the 12-megapixel photo, against the same ten steps
// called one after another straight on the engine: what the interpreter costs on top of the work.
// Each iteration runs both, in turns, from the same random seed; reports the median time of each and the
// overhead in percent. The frames and textures come from the asset bundle (found beside the build's bench folder,
// or set PICTAVERNE_ASSETS).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_photo.h"
#include "effect_bench.h"
#include "effects/effect_table.h"
#include "engine/auto_enhance.h"
#include "engine/effect_engine.h"
#include "engine/frame_composition.h"
#include "engine/image_blend.h"
#include "engine/image_ops.h"
#include "engine/paper_texture.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "script/script_context.h"
#include "script/script_engine.h"
#include "script/script_parser.h"

namespace {

// Four effects from fast to medium, and one of each picture command that changes the picture.
constexpr const char* kScript =
    "ENHANCE\n"
    "EFFECT Adjustments 55 52 55 15 52\n"
    "SAVE bright\n"
    "EFFECT OrtonFilter 40 25 50 50 40\n"
    "BLEND bright 50 softlight\n"
    "EFFECT RetroFilm 30 35 60 20 25\n"
    "TEXTURE #0 30 1\n"
    "RESIZE 50% 50%\n"
    "EFFECT PencilSketch1 20 50 65 5 80\n"
    "FRAME #1 30 #FFFFFFFF\n";
constexpr uint32_t kSeed = 12345;

using Values = engine::EffectEngine::Values;

// One effect through the engine's synchronous entry, as a caller without the interpreter would: onto
// a fresh surface, whose pixels become the next picture.
gfx::ImageRef effectAlone(engine::Session& session, const gfx::ImageRef& picture, int effect, const Values& values) {
  session.document.result = picture;  // the canvas of an effect that paints over
  auto dest = gfx::Surface::make(picture->width(), picture->height());
  engine::EffectEngine::instance().runNow(&session, picture, *dest, effects::effectNumbered(effect), values, false);
  return dest->snapshot();
}

// The script's steps, each a direct call with the script's arguments.
gfx::ImageRef stepsAlone(engine::Session& session, const gfx::ImageRef& photo, const script::ScriptContext& context) {
  gfx::ImageRef picture = engine::autoEnhanceImage(photo);
  picture = effectAlone(session, picture, 401, {55, 52, 55, 15, 52});
  const gfx::ImageRef bright = picture;
  picture = effectAlone(session, picture, 400, {40, 25, 50, 50, 40});
  picture = engine::blendImages(picture, bright, 0.5f, gfx::Blend::SoftLight);
  picture = effectAlone(session, picture, 403, {30, 35, 60, 20, 25});
  engine::applyPaperTexture(picture, *context.textures[0], 30, 1);
  picture = engine::scaleImage(picture, picture->width() / 2, picture->height() / 2);
  picture = effectAlone(session, picture, 100, {20, 50, 65, 5, 80});
  return engine::applyNinePatchFrame(picture, context.frames[1], 30, 0xFFFFFFFF);
}

gfx::ImageRef scriptRun(engine::Session& session, const std::vector<script::Command>& commands,
                        const gfx::ImageRef& photo, const script::ScriptContext& context, std::string& error) {
  script::ScriptEngine interpreter(session);
  return interpreter.run(commands, photo, photo, context, error);
}

bool samePixels(const gfx::Image& a, const gfx::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of each round's time on the first road over its time on the second, in percent above.
double medianOverhead(const std::vector<double>& first, const std::vector<double>& second) {
  std::vector<double> ratios;
  for (size_t i = 0; i < first.size(); ++i) ratios.push_back(100.0 * (first[i] - second[i]) / second[i]);
  return median(std::move(ratios));
}

// The wall clock and the processor time of the whole process (every thread), in ms.
struct Clocks {
  double wall = 0, cpu = 0;
  static Clocks now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double, std::milli>(wall).count(), double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6};
  }
};

// The rounds of one road.
struct Times {
  std::vector<double> wall, cpu;
  void add(const Clocks& start) {
    const Clocks end = Clocks::now();
    wall.push_back(end.wall - start.wall);
    cpu.push_back(end.cpu - start.cpu);
  }
};

// Arg "workers": 0 = the default arena, 1 = one worker, where the processor time is the work alone.
void BM_TenStepScriptAgainstStepsAlone(benchmark::State& state) {
  rtl::setWorkerCount(int(state.range(0)));
  const gfx::ImageRef& photo = bench::photo();
  const script::ParseResult parsed = script::parseScriptText(kScript, '.');
  if (!parsed.ok()) return state.SkipWithError(parsed.errors.front().c_str());
  engine::RunObserver observer;
  engine::Session session(observer);
  session.document.source = photo;
  session.document.result = photo;
  const script::ScriptContext context = script::buildScriptContext(session);
  if (context.textures.empty() || context.frames.size() < 2)
    return state.SkipWithError("no textures or frames: the asset bundle is missing");

  // Once each out of the timing (built-in pictures decode, tables fill), and proof that both roads do
  // the same work: from one seed they make the same picture.
  std::string error;
  rtl::globalRandom().setSeed(kSeed);
  const gfx::ImageRef viaScript = scriptRun(session, parsed.commands, photo, context, error);
  if (!viaScript) return state.SkipWithError(error.c_str());
  rtl::globalRandom().setSeed(kSeed);
  const gfx::ImageRef alone = stepsAlone(session, photo, context);
  if (!samePixels(*viaScript, *alone)) return state.SkipWithError("the script and the steps alone differ");

  Times script, steps;
  bool scriptFirst = true;
  for (auto _ : state) {
    // In turns, so that neither road always runs on a cache or a clock the other warmed.
    for (int road = 0; road < 2; ++road) {
      rtl::globalRandom().setSeed(kSeed);
      const Clocks start = Clocks::now();
      if ((road == 0) == scriptFirst) {
        benchmark::DoNotOptimize(scriptRun(session, parsed.commands, photo, context, error));
        rtl::pumpMainThreadCalls();
        script.add(start);
      } else {
        benchmark::DoNotOptimize(stepsAlone(session, photo, context));
        rtl::pumpMainThreadCalls();
        steps.add(start);
      }
    }
    scriptFirst = !scriptFirst;
  }
  // Medians: on a shared machine a few rounds come out slow on either road. The overhead is the median
  // of each round's own, whose two runs shared the machine's load. The processor time of all threads
  // tells the work apart from the waiting when other programs share the cores.
  state.counters["script_ms"] = median(script.wall);
  state.counters["alone_ms"] = median(steps.wall);
  state.counters["overhead_pct"] = medianOverhead(script.wall, steps.wall);
  state.counters["cpu_overhead_pct"] = medianOverhead(script.cpu, steps.cpu);
  rtl::setWorkerCount(0);
}
BENCHMARK(BM_TenStepScriptAgainstStepsAlone)
    ->ArgNames({"workers"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(20);

}  // namespace

int main(int argc, char** argv) { return bench::runEffectBenchmarks(argc, argv); }
