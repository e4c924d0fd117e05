#include "engine/effect_engine.h"

#include <algorithm>
#include <array>
#include <new>

#include "engine/asset_repository.h"
#include "engine/paper_texture.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "rtl/message.h"
#include "rtl/numbers.h"

namespace engine {

namespace {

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
  int effectNumber = 0;
  std::array<int, 5> sliders{};
  bool preview = false;
  EffectContext ctx;
  EffectRoutine routine = nullptr;
  gfx::ImageRef source;
  gfx::ImageRef startImage;  // the result picture when the run started
  PreviewCrop crop;          // fixed when the job starts, so panning meanwhile cannot tear it
  // Paper texture to lay over the result, as the option stood when the run started.
  gfx::ImageRef texture;
  int textureStrength = 0;
  float textureScale = 1;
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

std::string tooSmallMessage(const std::string& effectName, int minSide) {
  return rtl::Message{"The picture is too small for \"%s\": it needs at least %d pixels on each side.",
                      {effectName, std::to_string(minSide)}}
      .shown();
}

namespace {

bool tooSmallFor(const EffectDescriptor* d, const gfx::Image& picture) {
  return d && (picture.width() < d->minSide || picture.height() < d->minSide);
}

}  // namespace

void EffectEngine::registerEffect(const EffectDescriptor& descriptor) {
  std::lock_guard lock(tableMutex_);
  table_[descriptor.number] = &descriptor;
}

const EffectDescriptor* EffectEngine::descriptorFor(int number) const {
  std::lock_guard lock(tableMutex_);
  const auto it = table_.find(number);
  return it == table_.end() ? nullptr : it->second;
}

std::array<int, 5> EffectEngine::sliderValuesFor(int number, const std::array<int, 5>& values) const {
  const EffectDescriptor* d = descriptorFor(number);
  return d ? d->routineValues(values) : values;
}

EffectRoutine EffectEngine::routineFor(int number) const {
  const EffectDescriptor* d = descriptorFor(number);
  return d ? d->routine : nullptr;
}

void EffectEngine::abortAll() {
  std::lock_guard lock(lock_);
  abortAllRequested_ = true;
}

EffectInputs EffectEngine::captureInputs(const Session* session, int effectNumber) const {
  EffectInputs in;
  if (!session) return in;
  const RunOptions& o = session->options;
  in.eraseBackground = o.eraseBackground;
  in.drawContour = o.drawContours;
  in.contourColor = o.contourColor;
  in.canvas = session->document.result;
  in.brushCount = o.brushCount;

  // The brush-stamp painters take their sheet with them, so that runs of different effects
  // never cut stamps from each other's sheet.
  AssetRepository& repo = AssetRepository::instance();
  const EffectDescriptor* d = descriptorFor(effectNumber);
  const EffectOptions options = d ? d->options : EffectOptions{};
  const CustomBrushes* own = o.customBrushesFor(options.brushSheet);
  const bool ownSheet = own && own->on;
  switch (options.brushSheet) {
    case BrushSheet::Pastel: in.brushSheet = ownSheet ? own->sheet : repo.image("PastelBrushes"); break;
    case BrushSheet::Watercolor: in.brushSheet = ownSheet ? own->sheet : repo.image("WatercolorBrushes"); break;
    case BrushSheet::Impasto:
      // The impasto painter counts the cells of its sheet: the built-in one has 40.
      in.brushSheet = ownSheet ? own->sheet : repo.image("DefaultBrushes");
      in.brushCount = ownSheet ? own->count : 40;
      break;
    case BrushSheet::SharedImpasto:
      if (!o.customBrushesFor(BrushSheet::Impasto)->on) in.brushSheet = repo.image("DefaultBrushes");
      break;
    case BrushSheet::None: break;
  }
  if (options.colourTable) {
    in.lutName = o.lut.name;
    in.lutData = o.lut.data;
    in.lutFilePath = o.lut.filePath;
  }
  if (in.brushSheet) repo.setBrushes(in.brushSheet);
  return in;
}

uint64_t EffectEngine::claimFinalRun(Session& s, int effectNumber) {
  uint64_t token;
  {
    std::lock_guard lock(lock_);
    token = s.run.claimBusy(effectNumber);
  }
  if (token == 0) s.observer().message(busyMessage(s.observer().effectName(s.run.currentEffect())));
  return token;
}

void EffectEngine::start(Session& session, int effectNumber, const Values& values) {
  startJob(session, effectNumber, values, nullptr);
}

void EffectEngine::startPreview(Session& session, int effectNumber, const Values& values, const PreviewCrop& crop) {
  startJob(session, effectNumber, values, &crop);
}

void EffectEngine::startJob(Session& s, int effectNumber, const Values& values, const PreviewCrop* crop) {
  const bool preview = crop != nullptr;
  auto job = std::make_shared<Job>();
  job->effectNumber = effectNumber;
  job->sliders = sliderValuesFor(effectNumber, values);
  job->preview = preview;

  if (!s.document.result) {
    s.observer().message("No image loaded");
    return;
  }
  if (!preview) {
    job->ctx.busyToken = claimFinalRun(s, effectNumber);
    if (job->ctx.busyToken == 0) return;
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
  job->ctx.inputs = captureInputs(&s, effectNumber);
  const PaperTexture& paper = s.options.paperTexture;
  if (paper.on && paper.picture && paper.picture->width() > 0) {
    job->texture = paper.picture;
    job->textureStrength = int(rtl::roundHalfEven(paper.strength));
    job->textureScale = paper.scale;
  }
  if (crop) job->crop = *crop;
  job->routine = routineFor(effectNumber);

  if (!rtl::startThread([job] { runJob(job); }) && !preview) s.run.releaseBusy(job->ctx.busyToken);
}

namespace {

// Main thread: keep what is shown and record it, as a cancelled or aborted final run does.
void keepShownResult(Session* s, bool redraw) {
  s->document.history.save(s->document.result, s->document.source);
  if (redraw) s->observer().resultChanged();
}

// Main thread: a failed final run takes back what its partial pictures replaced, which the history
// never recorded.
void restoreStartPicture(Session* s, const gfx::ImageRef& startImage) {
  if (s->document.result == startImage) return;
  s->document.result = startImage;
  s->observer().resultChanged();
}

}  // namespace

void EffectEngine::runJob(std::shared_ptr<Job> job) {
  EffectEngine& eng = instance();
  // The session is only touched inside calls bound to it; they are dropped once it is gone.
  Session* f = job->ctx.session;
  if (!f || !job->ctx.owner) return;
  const rtl::CallOwnerRef owner = *job->ctx.owner;
  const std::shared_ptr<RunFlags> flags = job->ctx.flags;
  const bool final = !job->preview;
  const uint64_t token = job->ctx.busyToken;
  const RunReporter report(job->ctx);
  auto current = [&] { return !report.cancelled(); };

  try {
    do {
      if (!job->source || !current()) break;
      gfx::ImageRef source = job->source;
      if (job->preview) {
        const PreviewCrop& c = job->crop;
        if (c.width <= 0 || c.height <= 0) break;
        source = source->subset({c.x, c.y, c.width, c.height});
        if (!source || !current()) break;
      }
      auto dest = gfx::Surface::make(source->width(), source->height());
      if (!dest) throw std::bad_alloc();
      if (!current() || !job->routine) break;

      bool aborted;
      {
        std::lock_guard lock(eng.lock_);
        aborted = eng.abortAllRequested_;
      }
      if (aborted) {
        if (final)
          rtl::synchronize(owner, [&] {
            keepShownResult(f, true);
            f->run.releaseBusy(token);
          });
        break;
      }
      // Too small for the effect: the run ends the one way every caller knows, as nothing to do.
      if (tooSmallFor(eng.descriptorFor(job->effectNumber), *source)) throw NothingToDo();
      EffectRun args;
      args.source = source;
      args.dest = dest.get();
      args.sliders = job->sliders;
      args.preview = job->preview;
      args.ctx = &job->ctx;
      args.report = report;
      // The progress display shows at once that the run started, whatever the routine does first.
      if (final) report.progress(0);
      job->routine(args);
      args.report.finish(dest.get());

      if (job->preview && !current()) break;
      if (final && flags->cancel.load()) {
        rtl::synchronize(owner, [&] {
          keepShownResult(f, true);
          f->run.releaseBusy(token);
        });
        break;
      }
      dest->flush();
      gfx::ImageRef result = dest->snapshot();
      dest.reset();
      if (!result) throw std::bad_alloc();
      // A final run cancelled from here on still records what is shown (partial pictures included),
      // which the block below does; leaving now would keep a partial picture the history never saw.
      if (job->preview && !current()) break;

      rtl::synchronize(owner, [&] {
        if (job->texture) applyPaperTexture(result, *job->texture, job->textureStrength, job->textureScale);
        if (job->preview) {
          if (current()) f->observer().previewReady(result, job->crop.viewWidth, job->crop.viewHeight);
          return;
        }
        if (!flags->cancel.load()) f->document.result = result;
        f->document.history.save(f->document.result, f->document.source);
        f->observer().resultChanged();
        f->run.releaseBusy(token);
      });
    } while (false);
  } catch (const RunCancelled&) {
    if (final)
      rtl::synchronize(owner, [&] {
        keepShownResult(f, false);
        f->run.releaseBusy(token);
      });
  } catch (const RunRefused& refused) {
    if (final)
      rtl::synchronize(owner, [&] {
        restoreStartPicture(f, job->startImage);
        f->observer().message(refused.reason.shown());
        f->run.releaseBusy(token);
      });
  } catch (const NothingToDo&) {
    // The document stays as it was, and a final run says why.
    if (final)
      rtl::synchronize(owner, [&] {
        restoreStartPicture(f, job->startImage);
        const EffectDescriptor* d = eng.descriptorFor(job->effectNumber);
        f->observer().message(tooSmallMessage(f->observer().effectName(job->effectNumber), d ? d->minSide : 1));
        f->run.releaseBusy(token);
      });
  } catch (const std::bad_alloc&) {
    // The picture goes back to how it was (partial pictures may have been shown); only a final run
    // tells the user why nothing happened.
    if (final)
      rtl::synchronize(owner, [&] {
        restoreStartPicture(f, job->startImage);
        f->observer().message(outOfMemoryMessage(f->observer().effectName(job->effectNumber)));
        f->run.releaseBusy(token);
      });
  } catch (...) {
    if (final)
      rtl::synchronize(owner, [&] {
        restoreStartPicture(f, job->startImage);
        f->run.releaseBusy(token);
      });
  }

  if (final) {
    rtl::synchronize(owner, [&] {
      f->run.releaseBusy(token);
      f->observer().progressHidden();
      if (f->run.closeRequested) {
        f->run.closeRequested = false;
        f->observer().closeNow();
      }
    });
  }
}

bool EffectEngine::startTask(Session& s, int runNumber, std::function<void(const RunReporter&)> work,
                             std::function<void(TaskEnd)> finished) {
  auto ctx = std::make_shared<EffectContext>();
  ctx->busyToken = claimFinalRun(s, runNumber);
  if (ctx->busyToken == 0) return false;
  // As for Apply: an Esc from before belongs to another run.
  s.run.cancel.store(false);
  ctx->fromJob = true;
  bindToSession(*ctx, s, false);
  const auto task = [ctx, work = std::move(work), finished = std::move(finished)] {
    const RunReporter report(*ctx);
    TaskEnd end = TaskEnd::Done;
    try {
      work(report);
      report.finish(nullptr);  // leaves by RunCancelled when cancelled meanwhile
    } catch (const RunCancelled&) {
      end = TaskEnd::Cancelled;
    } catch (...) {
      end = TaskEnd::Failed;
    }
    Session* f = ctx->session;
    rtl::synchronize(*ctx->owner, [&] {
      // Decided here, on the main thread: an Esc pressed before the hand-over wins.
      if (end == TaskEnd::Done && ctx->flags->cancel.load()) end = TaskEnd::Cancelled;
      f->run.releaseBusy(ctx->busyToken);
      f->observer().progressHidden();
      try {
        if (finished) finished(end);
      } catch (...) {
        // The busy state is over and the window closes as asked, whatever the hand-over did.
      }
      if (f->run.closeRequested) {
        f->run.closeRequested = false;
        f->observer().closeNow();
      }
    });
  };
  if (rtl::startThread(task)) return true;
  s.run.releaseBusy(ctx->busyToken);
  return false;
}

bool EffectEngine::runNow(Session* session, const gfx::ImageRef& source, gfx::Surface& dest, int effectNumber,
                          const Values& values, bool preview, const EffectContext* ctx) {
  return runWith(session, nullptr, source, dest, effectNumber, values, preview, ctx);
}

bool EffectEngine::runNowOver(Session* session, const gfx::ImageRef& canvas, const gfx::ImageRef& source,
                              gfx::Surface& dest, int effectNumber, const Values& values) {
  return runWith(session, canvas ? &canvas : nullptr, source, dest, effectNumber, values, false, nullptr);
}

bool EffectEngine::runWith(Session* session, const gfx::ImageRef* canvas, const gfx::ImageRef& source,
                           gfx::Surface& dest, int effectNumber, const Values& values, bool preview,
                           const EffectContext* ctx) {
  const EffectRoutine routine = routineFor(effectNumber);
  if (!routine) return false;
  // Routines rely on a picture and a destination of its size; they do not check again.
  if (!source || source->width() <= 0 || source->height() <= 0 || dest.width() != source->width() ||
      dest.height() != source->height())
    return false;
  EffectContext own;
  if (!ctx) {
    own.job.preview = preview;
    rtl::synchronize([&] {
      if (session) bindToSession(own, *session, preview);
      own.inputs = captureInputs(session, effectNumber);
    });
    if (canvas) own.inputs.canvas = *canvas;
    ctx = &own;
  }
  EffectRun args;
  args.source = source;
  args.dest = &dest;
  args.sliders = sliderValuesFor(effectNumber, values);
  args.preview = preview;
  args.ctx = ctx;
  args.report = RunReporter(*ctx);
  if (tooSmallFor(descriptorFor(effectNumber), *source)) return false;
  try {
    routine(args);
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
