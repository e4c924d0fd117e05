#include "engine/effect_engine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>

#include "engine/asset_repository.h"
#include "engine/history.h"
#include "engine/paper_texture.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/message.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace engine {

namespace {

// Runs the routine with the shared passes' loops (blurs, smoothing, scaling) stopping at the run's own
// stop, so that a cancel or a stale preview ends a long pass within its rows rather than after it.
// Such a stop is the run's cancel.
void callRoutine(const EffectDescriptor& effect, const EffectRun& args) {
  if (args.ctx->inputs.brushSheetMemoryShort) throw std::bad_alloc();
  const rtl::StopScope stop(&args.ctx->job);
  try {
    effect.routine(args);
  } catch (const rtl::Stopped&) {
    throw RunCancelled();
  }
}

// Ties a run to its session: the flags it tests, and the session it reports to while that exists.
void bindToSession(EffectContext& ctx, Session& s, bool preview) {
  ctx.session = &s;
  ctx.owner.emplace(s.callOwner());
  ctx.flags = s.run.flags();
  ctx.job.preview = preview;
  if (preview) {
    ctx.job.generation = s.run.previewGeneration.load();
    ctx.job.currentGeneration = &ctx.flags->previewGeneration;
  } else {
    ctx.job.cancel = &ctx.flags->cancel;
  }
}

}  // namespace

struct EffectEngine::Job {
  const EffectDescriptor* effect = nullptr;
  std::array<int, 5> sliders{};
  bool preview = false;
  EffectContext ctx;
  gfx::ImageRef source;
  gfx::ImageRef startImage;  // the result picture when the run started
  PreviewCrop crop;          // fixed when the job starts, so panning meanwhile cannot tear it
  // Paper texture to lay over the result, as the option stood when the run started.
  gfx::ImageRef texture;
  int textureStrength = 0;
  float textureScale = 1;
};

// How a job ended, worked out on its thread and finished in one main-thread call.
struct EffectEngine::Outcome {
  enum class Ending {
    Dropped,       // nothing to show or keep: a stale preview, or a run that never began
    PreviewReady,  // `picture` goes to the preview box
    Installed,     // `picture` becomes the result, one history state
    KeptShown,     // cancelled: what is shown stays and is recorded
    Restored       // failed: the start picture comes back, and the user hears why
  };
  Ending ending = Ending::Dropped;
  gfx::ImageRef picture;
  bool redraw = false;  // KeptShown: the view is drawn again
  RunFailure failure;   // Restored: why

  static Outcome dropped() { return {}; }
  static Outcome made(Ending ending, gfx::ImageRef picture) {
    Outcome o;
    o.ending = ending;
    o.picture = std::move(picture);
    return o;
  }
  static Outcome keptShown(bool redraw) {
    Outcome o;
    o.ending = Ending::KeptShown;
    o.redraw = redraw;
    return o;
  }
  static Outcome restored(RunFailure failure) {
    Outcome o;
    o.ending = Ending::Restored;
    o.failure = std::move(failure);
    return o;
  }
};

EffectEngine& EffectEngine::instance() {
  static EffectEngine engine;
  return engine;
}

std::string busyMessage(const std::string& runningEffectName) {
  return rtl::Message{"Please wait for \"%s\" to finish processing.", {runningEffectName}}.shown();
}

std::string outOfMemoryMessage(const std::string& effectName) {
  return rtl::Message{"Not enough memory to apply \"%s\". The picture is unchanged.", {effectName}}.shown();
}

std::string unexpectedFaultMessage(const std::string& effectName) {
  return rtl::Message{"\"%s\" stopped on an unexpected error. The picture is unchanged.", {effectName}}.shown();
}

std::string tooSmallMessage(const std::string& effectName, int minSide) {
  return rtl::Message{"The picture is too small for \"%s\": it needs at least %d pixels on each side.",
                      {effectName, std::to_string(minSide)}}
      .shown();
}

std::string tooFewPixelsMessage(const std::string& effectName, int minArea) {
  return rtl::Message{"The picture is too small for \"%s\": it needs at least %d pixels in all.",
                      {effectName, std::to_string(minArea)}}
      .shown();
}

RunClaim effectClaim(const EffectDescriptor& effect) { return {RunKind::Effect, effect.name, &effect}; }

namespace {

bool tooSmallFor(const EffectDescriptor& d, const gfx::Image& picture) {
  return picture.width() < d.minSide || picture.height() < d.minSide ||
         int64_t(picture.width()) * picture.height() < d.minArea;
}

// Main thread: a close that waited for the run happens now.
void closeIfAsked(Session& s) {
  if (!s.run.closeRequested) return;
  s.run.closeRequested = false;
  s.observer().closeNow();
}

// Main thread: the busy state ends, the progress display hides, and a close that waited happens now.
void endFinalRun(Session& s, uint64_t token) {
  s.run.release(token);
  s.observer().progressHidden();
  closeIfAsked(s);
}

}  // namespace

void EffectEngine::abortAll() {
  std::lock_guard lock(lock_);
  abortAllRequested_ = true;
}

EffectInputs EffectEngine::captureInputs(const Session* session, const EffectDescriptor& effect) {
  EffectInputs in;
  if (!session) return in;
  const RunOptions& o = session->options;
  in.eraseBackground = o.eraseBackground;
  in.drawContour = o.drawContours;
  in.contourColor = o.contourColor;
  in.canvas = session->document.result;
  in.brushCount = o.brushCount;
  if (const gfx::ImageRef& whole = session->document.source) {
    in.wholeWidth = whole->width();
    in.wholeHeight = whole->height();
  }

  // The brush-stamp painters take their sheet with them, so that runs of different effects
  // never cut stamps from each other's sheet.
  AssetRepository& repo = AssetRepository::instance();
  // Taken here on the main thread, the failure to decode a built-in sheet is the run's to report:
  // without its sheet a painter would hand back a blank page as its result.
  auto builtIn = [&](std::string_view name) -> gfx::ImageRef {
    try {
      return repo.neededImage(name);
    } catch (const std::bad_alloc&) {
      in.brushSheetMemoryShort = true;
      return nullptr;
    }
  };
  const EffectOptions& options = effect.options;
  const CustomBrushes* own = o.customBrushesFor(options.brushSheet);
  const bool ownSheet = own && own->on;
  switch (options.brushSheet) {
    case BrushSheet::Pastel: in.brushSheet = ownSheet ? own->sheet : builtIn("PastelBrushes"); break;
    case BrushSheet::Watercolor: in.brushSheet = ownSheet ? own->sheet : builtIn("WatercolorBrushes"); break;
    case BrushSheet::Impasto:
      // The impasto painter counts the cells of its sheet: the built-in one has 40.
      in.brushSheet = ownSheet ? own->sheet : builtIn("DefaultBrushes");
      in.brushCount = ownSheet ? own->count : 40;
      break;
    case BrushSheet::SharedImpasto:
      if (!o.customBrushesFor(BrushSheet::Impasto)->on) in.brushSheet = builtIn("DefaultBrushes");
      break;
    case BrushSheet::None: break;
  }
  if (options.colorTable) {
    in.lutName = o.lut.name;
    in.lutData = o.lut.data;
    in.lutFilePath = o.lut.filePath;
  }
  if (in.brushSheet) repo.setBrushes(in.brushSheet);
  return in;
}

uint64_t EffectEngine::claim(Session& s, const RunClaim& claim, uint64_t within) {
  uint64_t token;
  {
    std::lock_guard lock(lock_);
    token = s.run.claim(claim, within);
  }
  if (token == 0) {
    const std::optional<RunClaim> holder = s.run.holder();
    s.observer().message(busyMessage(s.observer().runName(holder ? *holder : claim)));
  }
  return token;
}

uint64_t EffectEngine::start(Session& session, const EffectDescriptor& effect, const Values& values, uint64_t within) {
  return startJob(session, effect, values, nullptr, within);
}

void EffectEngine::startPreview(Session& session, const EffectDescriptor& effect, const Values& values,
                                const PreviewCrop& crop) {
  startJob(session, effect, values, &crop, 0);
}

uint64_t EffectEngine::startJob(Session& s, const EffectDescriptor& effect, const Values& values,
                                const PreviewCrop* crop, uint64_t within) {
  const bool preview = crop != nullptr;
  auto job = std::make_shared<Job>();
  job->effect = &effect;
  job->sliders = effect.routineValues(values);
  job->preview = preview;

  if (!s.document.result) {
    s.observer().message("No image loaded");
    return 0;
  }
  if (!preview) {
    job->ctx.busyToken = claim(s, effectClaim(effect), within);
    if (job->ctx.busyToken == 0) return 0;
    // An Esc pressed before this Apply belongs to an earlier run (or to none); one pressed from now on
    // cancels this run, so the flag is cleared here and not again when the routine starts.
    s.run.cancel.store(false);
  }
  job->ctx.fromJob = true;
  bindToSession(job->ctx, s, preview);
  if (preview) job->ctx.job.generation = s.run.previewGeneration.fetch_add(1) + 1;
  {
    std::lock_guard lock(lock_);
    abortAllRequested_ = false;
  }

  // What the run needs from the session is taken now, on the main thread.
  job->source = s.document.source;
  job->startImage = s.document.result;
  job->ctx.inputs = captureInputs(&s, effect);
  const PaperTexture& paper = s.options.paperTexture;
  if (paper.on && paper.picture && paper.picture->width() > 0) {
    job->texture = paper.picture;
    job->textureStrength = int(rtl::roundHalfEven(paper.strength));
    job->textureScale = paper.scale;
  }
  if (crop) job->crop = *crop;

  if (preview) ++s.run.previewsRunning;
  if (rtl::startThread([job] { runJob(job); })) return job->ctx.busyToken;
  // A preview that cannot start is dropped like any other; a final run says why nothing happened.
  if (preview) {
    --s.run.previewsRunning;
  } else {
    s.run.release(job->ctx.busyToken);
    sayNotStarted(s, effectClaim(effect));
  }
  return 0;
}

void EffectEngine::runJob(const std::shared_ptr<Job>& job) {
  // The session is only touched inside the one call bound to it, dropped once it is gone.
  if (!job->ctx.session || !job->ctx.owner) return;
  Outcome outcome = outcomeOf(*job);
  rtl::synchronize(*job->ctx.owner, [&] { finishJob(*job, outcome); });
}

// The paper texture is laid on the worker: on a large picture it would hold the window for a moment at
// the end of every run.
void EffectEngine::prepareHandOver(Job& job, Outcome& outcome) {
  using Ending = Outcome::Ending;
  if (job.texture && (outcome.ending == Ending::PreviewReady || outcome.ending == Ending::Installed))
    applyPaperTexture(outcome.picture, *job.texture, job.textureStrength, job.textureScale);
}

// The history records what is shown. Its encoding, a tenth of a second or more on a large translucent
// picture, runs on a thread of its own: the run ends, and the window takes the next command, without it.
void EffectEngine::recordShown(Session& s) {
  s.document.history.save(s.document.result, s.document.source, SharedBytes::encodedLater(s.document.result));
}

EffectEngine::Outcome EffectEngine::outcomeOf(Job& job) {
  try {
    Outcome outcome = produce(job);
    // The texture is part of the result: a texture that cannot be laid fails the run like the routine.
    prepareHandOver(job, outcome);
    return outcome;
  } catch (const RunCancelled&) {
    return Outcome::keptShown(false);
  } catch (...) {
    // Partial pictures may have been shown; the picture goes back to how it was.
    return Outcome::restored(failureOf(std::current_exception()));
  }
}

RunFailure EffectEngine::failureOf(std::exception_ptr error) {
  using Why = RunFailure::Why;
  try {
    std::rethrow_exception(error);
  } catch (const RunRefused& refused) {
    return {Why::Refused, refused.reason};
  } catch (const NothingToDo&) {
    return {Why::TooSmall, std::nullopt};
  } catch (const std::bad_alloc&) {
    return {Why::OutOfMemory, std::nullopt};
  } catch (...) {
    // A fault no rule names: the user still hears that the run failed.
    return {Why::Unexpected, std::nullopt};
  }
}

void EffectEngine::sayFailure(Session& s, const RunClaim& claim, const RunFailure& failure) {
  using Why = RunFailure::Why;
  const std::string name = s.observer().runName(claim);
  switch (failure.why) {
    case Why::Refused:
      if (failure.refusal) {
        s.observer().message(failure.refusal->shown());
        break;
      }
      [[fallthrough]];
    case Why::Unexpected: s.observer().message(unexpectedFaultMessage(name)); break;
    case Why::TooSmall:
      // Only an effect has a smallest size; anything else that finds nothing to do failed unforeseen.
      if (!claim.effect) s.observer().message(unexpectedFaultMessage(name));
      else if (claim.effect->minArea > 0) s.observer().message(tooFewPixelsMessage(name, claim.effect->minArea));
      else s.observer().message(tooSmallMessage(name, claim.effect->minSide));
      break;
    case Why::OutOfMemory: s.observer().message(outOfMemoryMessage(name)); break;
  }
}

void EffectEngine::sayNotStarted(Session& s, const RunClaim& claim) {
  if (claim.notStarted) s.observer().message(rtl::Message{claim.notStarted, {}}.shown());
  else s.observer().message(outOfMemoryMessage(s.observer().runName(claim)));
}

EffectEngine::Outcome EffectEngine::produce(Job& job) {
  using Ending = Outcome::Ending;
  EffectEngine& eng = instance();
  const RunReporter report(job.ctx);
  if (!job.source || report.cancelled()) return Outcome::dropped();
  gfx::ImageRef source = job.source;
  if (job.preview) {
    const PreviewCrop& c = job.crop;
    if (c.width <= 0 || c.height <= 0) return Outcome::dropped();
    source = source->subset({c.x, c.y, c.width, c.height});
    if (!source || report.cancelled()) return Outcome::dropped();
  }
  auto dest = gfx::Surface::make(source->width(), source->height());
  if (!dest) throw std::bad_alloc();
  if (report.cancelled() || !job.effect->routine) return Outcome::dropped();
  {
    std::lock_guard lock(eng.lock_);
    if (eng.abortAllRequested_) return Outcome::keptShown(true);
  }
  // Too small for the effect: the run ends the one way every caller knows, as nothing to do.
  if (tooSmallFor(*job.effect, *source)) throw NothingToDo();
  EffectRun args;
  args.source = source;
  args.dest = dest.get();
  args.sliders = job.sliders;
  args.preview = job.preview;
  args.ctx = &job.ctx;
  args.report = report;
  // The progress display shows at once that the run started, whatever the routine does first.
  if (!job.preview) report.progress(0);
  callRoutine(*job.effect, args);
  report.finish(dest.get());

  if (job.preview && report.cancelled()) return Outcome::dropped();
  if (!job.preview && job.ctx.flags->cancel.load()) return Outcome::keptShown(true);
  dest->flush();
  gfx::ImageRef result = dest->snapshot();
  dest.reset();
  if (!result) throw std::bad_alloc();
  // A final run cancelled from here on still records what is shown (partial pictures included): its
  // hand-over below decides; leaving now would keep a partial picture the history never saw.
  if (job.preview && report.cancelled()) return Outcome::dropped();
  return Outcome::made(job.preview ? Ending::PreviewReady : Ending::Installed, result);
}

void EffectEngine::finishJob(Job& job, Outcome& outcome) {
  using Ending = Outcome::Ending;
  Session& s = *job.ctx.session;
  if (job.preview) {
    --s.run.previewsRunning;
    const bool stale = RunReporter(job.ctx).cancelled();
    if (outcome.ending == Ending::PreviewReady && !stale)
      s.observer().previewReady(outcome.picture, job.crop.viewWidth, job.crop.viewHeight);
    // However it ended (shown, stale, failed), the newest preview takes its progress with it; so does
    // the last one under way, which a stale run may have reported to after the newest ended.
    if (!stale || s.run.previewsRunning == 0) {
      s.run.progressPercent.store(0);
      s.observer().previewEnded();
    }
    return;
  }
  switch (outcome.ending) {
    case Ending::Installed:
      // An Esc pressed before this hand-over keeps what is shown instead.
      if (!job.ctx.flags->cancel.load()) s.document.result = outcome.picture;
      recordShown(s);
      s.observer().resultChanged();
      break;
    case Ending::KeptShown:
      recordShown(s);
      if (outcome.redraw) s.observer().resultChanged();
      break;
    case Ending::Restored: {
      // Partial pictures replaced the result, which the history never recorded: it comes back.
      if (s.document.result != job.startImage) {
        s.document.result = job.startImage;
        s.observer().resultChanged();
      }
      sayFailure(s, effectClaim(*job.effect), outcome.failure);
      break;
    }
    case Ending::Dropped:
    case Ending::PreviewReady: break;
  }
  endFinalRun(s, job.ctx.busyToken);
}

bool EffectEngine::startTask(Session& s, const RunClaim& runClaim, std::function<void(const RunReporter&)> work,
                             std::function<void(TaskEnd)> finished, uint64_t within) {
  auto ctx = std::make_shared<EffectContext>();
  ctx->busyToken = claim(s, runClaim, within);
  if (ctx->busyToken == 0) return false;
  // As for Apply: an Esc from before belongs to another run.
  s.run.cancel.store(false);
  ctx->fromJob = true;
  bindToSession(*ctx, s, false);
  const auto task = [ctx, runClaim, work = std::move(work), finished = std::move(finished)] {
    const RunReporter report(*ctx);
    TaskEnd end;
    try {
      work(report);
      report.finish(nullptr);  // leaves by RunCancelled when cancelled meanwhile
    } catch (const RunCancelled&) {
      end.how = TaskEnd::How::Cancelled;
    } catch (...) {
      end.how = TaskEnd::How::Failed;
      end.failure = failureOf(std::current_exception());
    }
    rtl::synchronize(*ctx->owner, [&] {
      // Decided here, on the main thread: an Esc pressed before the hand-over wins.
      if (end.done() && ctx->flags->cancel.load()) end.how = TaskEnd::How::Cancelled;
      Session& f = *ctx->session;
      f.run.release(ctx->busyToken);
      f.observer().progressHidden();
      if (end.failed()) sayFailure(f, runClaim, end.failure);
      try {
        if (finished) finished(end);
      } catch (...) {
        // The busy state is over and the window closes as asked, whatever the hand-over did.
      }
      closeIfAsked(f);
    });
  };
  if (rtl::startThread(task)) return true;
  s.run.release(ctx->busyToken);
  sayNotStarted(s, runClaim);
  return false;
}

bool EffectEngine::runNow(Session* session, const gfx::ImageRef& source, gfx::Surface& dest,
                          const EffectDescriptor& effect, const Values& values, bool preview,
                          const EffectContext* ctx) {
  return runWith(session, nullptr, source, dest, effect, values, preview, ctx);
}

bool EffectEngine::runNowOver(Session* session, const gfx::ImageRef& canvas, const gfx::ImageRef& source,
                              gfx::Surface& dest, const EffectDescriptor& effect, const Values& values) {
  return runWith(session, canvas ? &canvas : nullptr, source, dest, effect, values, false, nullptr);
}

bool EffectEngine::runWith(Session* session, const gfx::ImageRef* canvas, const gfx::ImageRef& source,
                           gfx::Surface& dest, const EffectDescriptor& effect, const Values& values, bool preview,
                           const EffectContext* ctx) {
  if (!effect.routine) return false;
  // Routines rely on a picture and a destination of its size; they do not check again.
  if (!source || source->width() <= 0 || source->height() <= 0 || dest.width() != source->width() ||
      dest.height() != source->height())
    return false;
  EffectContext own;
  if (!ctx) {
    own.job.preview = preview;
    rtl::synchronize([&] {
      if (session) bindToSession(own, *session, preview);
      own.inputs = captureInputs(session, effect);
    });
    if (canvas) own.inputs.canvas = *canvas;
    ctx = &own;
  }
  EffectRun args;
  args.source = source;
  args.dest = &dest;
  args.sliders = effect.routineValues(values);
  args.preview = preview;
  args.ctx = ctx;
  args.report = RunReporter(*ctx);
  if (tooSmallFor(effect, *source)) return false;
  try {
    callRoutine(effect, args);
    args.report.finish(&dest);
  } catch (const NothingToDo&) {
    return false;
  } catch (const std::bad_alloc&) {
    // A job puts back its start picture at its own end; a run outside one takes back here what its
    // partial pictures replaced.
    if (!ctx->fromJob) args.report.withdrawPartial();
    throw;
  }
  return true;
}

}  // namespace engine
