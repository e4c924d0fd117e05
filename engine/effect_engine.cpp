#include "engine/effect_engine.h"

#include <algorithm>
#include <array>
#include <new>

#include "engine/asset_repository.h"
#include "engine/main_window_core.h"
#include "engine/paper_texture.h"
#include "engine/progress.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"

namespace engine {

namespace {

// Ties a run to the window: the flags it tests, and the window it reports to while that exists.
void bindToWindow(EffectContext& ctx, MainWindowCore& f, bool preview) {
  ctx.window = &f;
  ctx.owner.emplace(f.callOwner());
  ctx.flags = f.runFlags();
  ctx.job.preview = preview;
  if (preview) {
    ctx.job.generation = f.FPreviewGeneration.load();
    ctx.job.currentGeneration = &ctx.flags->FPreviewGeneration;
  } else {
    ctx.job.cancel = &ctx.flags->Cancel;
  }
}

}  // namespace

struct EffectEngine::Job {
  int effectNumber = 0;
  std::array<int, 5> P{};
  bool preview = false;
  EffectContext ctx;
  EffectRoutine routine = nullptr;
  gfx::ImageRef source;
  gfx::ImageRef startImage;  // the result picture when the run started
  // Preview crop, fixed when the job starts so panning meanwhile cannot tear it.
  int cropX = 0, cropY = 0, viewW = 0, viewH = 0;
  float zoom = 1;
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
  return "Please wait for \"" + runningEffectName + "\" to finish processing.";
}

std::string outOfMemoryMessage(const std::string& effectName) {
  return "Not enough memory to apply \"" + effectName + "\". The picture is unchanged.";
}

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

void EffectEngine::AbortAllEffects() {
  std::lock_guard lock(EffectLock);
  AbortAllRequested = true;
}

void EffectEngine::setCanvasOverrideImage(gfx::ImageRef img) {
  std::lock_guard lock(EffectLock);
  CanvasOverrideImage = std::move(img);
}

gfx::ImageRef EffectEngine::canvasOverrideImage() const {
  std::lock_guard lock(const_cast<rtl::RecursiveLock&>(EffectLock));
  return CanvasOverrideImage;
}

// Main thread: the options, canvas and brush sheet the run will use, as they stand now.
EffectInputs EffectEngine::captureInputs(int effectNumber) const {
  EffectInputs in;
  MainWindowCore* f = Form1.load();
  if (!f) return in;
  in.eraseBackground = f->FEraseBdChecked;
  in.drawContour = f->FDrawContourChecked;
  in.contourColor = f->FContourColor;
  in.canvas = canvasOverrideImage();
  if (!in.canvas) in.canvas = f->VOrImage;

  // The brush-stamp painters take their sheet with them, so that runs of different effects
  // never cut stamps from each other's sheet.
  AssetRepository& repo = AssetRepository::instance();
  const EffectDescriptor* d = descriptorFor(effectNumber);
  const EffectOptions options = d ? d->options : EffectOptions{};
  const MainWindowCore::CustomBrushSlot own = f->customBrushSlot(options.brushSheet);
  const bool ownSheet = own.on && *own.on;
  switch (options.brushSheet) {
    case BrushSheet::Pastel:
      in.brushSheet = ownSheet ? *own.sheet : repo.image("PastelBrushes");
      break;
    case BrushSheet::Watercolor:
      in.brushSheet = ownSheet ? *own.sheet : repo.image("WatercolorBrushes");
      break;
    case BrushSheet::Impasto:
      if (ownSheet) {
        in.brushSheet = *own.sheet;
        f->GlobalBrushCount = *own.count;
      } else {
        in.brushSheet = repo.image("DefaultBrushes");
        f->GlobalBrushCount = 40;
      }
      break;
    case BrushSheet::SharedImpasto:
      if (!*f->customBrushSlot(BrushSheet::Impasto).on) in.brushSheet = repo.image("DefaultBrushes");
      break;
    case BrushSheet::None:
      break;
  }
  if (options.colourTable) {
    in.lutName = f->FLUTName;
    in.lutData = f->FLUTData;
    in.lutFilePath = f->FLUTFilePath;
  }
  if (in.brushSheet) repo.setBrushes(in.brushSheet);
  in.brushCount = f->GlobalBrushCount;
  return in;
}

uint64_t EffectEngine::claimFinalRun(MainWindowCore& f, int effectNumber) {
  uint64_t token;
  {
    std::lock_guard lock(EffectLock);
    token = f.claimBusy(effectNumber);
  }
  if (token == 0) f.ShowMessage(busyMessage(f.GetEffectName(f.currentEffectNumber())));
  return token;
}

void EffectEngine::ProcessEffect(int effectNumber, int P1, int P2, int P3, int P4, int P5, bool preview) {
  MainWindowCore* f = Form1.load();
  if (!f) return;
  auto job = std::make_shared<Job>();
  job->effectNumber = effectNumber;
  job->P = sliderValuesFor(effectNumber, {P1, P2, P3, P4, P5});
  job->preview = preview;

  if (!f->VOrImage) {
    f->ShowMessage("No image loaded");
    return;
  }
  if (!preview) {
    job->ctx.busyToken = claimFinalRun(*f, effectNumber);
    if (job->ctx.busyToken == 0) return;
    // An Esc pressed before this Apply belongs to an earlier run (or to none); one pressed from now on
    // cancels this run, so the flag is cleared here and not again when the routine starts.
    f->runFlags()->Cancel.store(false);
  }
  job->ctx.fromJob = true;
  bindToWindow(job->ctx, *f, preview);
  if (preview) job->ctx.job.generation = f->FPreviewGeneration.fetch_add(1) + 1;
  {
    std::lock_guard lock(EffectLock);
    AbortAllRequested = false;
  }

  // What the run needs from the window is taken now, on the main thread.
  job->source = f->VOrSourceImage;
  job->startImage = f->VOrImage;
  job->ctx.inputs = captureInputs(effectNumber);
  if (f->paperTextureOn && f->StoredTextureBitmap && f->StoredTextureBitmap->width() > 0) {
    job->texture = f->StoredTextureBitmap;
    job->textureStrength = int(rtl::Round(f->StoredTextureStrength));
    job->textureScale = f->StoredTextureScale;
  }
  if (preview && job->source) {
    // Pull the crop back inside the picture; the clamped start stays in the window.
    job->zoom = f->FPreviewZoomFactor > 0 ? f->FPreviewZoomFactor : 1;
    job->viewW = f->previewBoxWidth;
    job->viewH = f->previewBoxHeight;
    const int cropW = int(rtl::Round(job->viewW / job->zoom));
    const int cropH = int(rtl::Round(job->viewH / job->zoom));
    const int sw = job->source->width(), sh = job->source->height();
    if (f->PreviewStartX > sw - cropW) f->PreviewStartX = std::max(sw - cropW, 0);
    if (f->PreviewStartY > sh - cropH) f->PreviewStartY = std::max(sh - cropH, 0);
    f->PreviewStartX = std::max(f->PreviewStartX, 0);
    f->PreviewStartY = std::max(f->PreviewStartY, 0);
    job->cropX = f->PreviewStartX;
    job->cropY = f->PreviewStartY;
  }
  job->routine = routineFor(effectNumber);

  if (!rtl::startThread([job] { runJob(job); }) && !preview) f->releaseBusy(job->ctx.busyToken);
}

namespace {

// Main thread: keep what is shown and record it, as a cancelled or aborted final run does.
void keepShownResult(MainWindowCore* f, bool redraw) {
  f->FHistory.Save(f->VOrImage, f->VOrSourceImage);
  if (redraw) f->RedrawWorkspace();
}

// A preview crop of (w x h) starting at (x, y), fitted as the preview box asks.
int cropExtent(int view, float zoom, int start, int sourceSize) {
  int w = std::min(int(rtl::Round(view / zoom)), sourceSize - start);
  if (w < 1) w = std::min(view, sourceSize);
  if (start + w > sourceSize) w = sourceSize - start;
  return w;
}

}  // namespace

void EffectEngine::runJob(std::shared_ptr<Job> job) {
  EffectEngine& eng = instance();
  // The window is only touched inside calls bound to it; they are dropped once it is gone.
  MainWindowCore* f = job->ctx.window;
  if (!f || !job->ctx.owner) return;
  const rtl::CallOwnerRef owner = *job->ctx.owner;
  const std::shared_ptr<RunFlags> flags = job->ctx.flags;
  const bool final = !job->preview;
  const uint64_t token = job->ctx.busyToken;
  auto current = [&] { return !IsCancelled(job->ctx); };

  try {
    do {
      if (!job->source || !current()) break;
      gfx::ImageRef source = job->source;
      if (job->preview) {
        const int w = cropExtent(job->viewW, job->zoom, job->cropX, source->width());
        const int h = cropExtent(job->viewH, job->zoom, job->cropY, source->height());
        if (w <= 0 || h <= 0) break;
        source = source->subset({job->cropX, job->cropY, w, h});
        if (!source || !current()) break;
      }
      auto dest = gfx::Surface::make(source->width(), source->height());
      if (!dest || !current() || !job->routine) break;

      bool aborted;
      {
        std::lock_guard lock(eng.EffectLock);
        aborted = eng.AbortAllRequested;
      }
      if (aborted) {
        if (final) rtl::Synchronize(owner, [&] { keepShownResult(f, true); f->releaseBusy(token); });
        break;
      }
      EffectRun args;
      args.source = source;
      args.dest = dest.get();
      args.P1 = job->P[0]; args.P2 = job->P[1]; args.P3 = job->P[2]; args.P4 = job->P[3]; args.P5 = job->P[4];
      args.preview = job->preview;
      args.ctx = &job->ctx;
      args.report = RunReporter(job->ctx);
      job->routine(args);
      args.report.finish(dest.get());

      if (job->preview && !current()) break;
      if (final && flags->Cancel.load()) {
        rtl::Synchronize(owner, [&] { keepShownResult(f, true); f->releaseBusy(token); });
        break;
      }
      dest->flush();
      gfx::ImageRef result = dest->snapshot();
      dest.reset();
      if (!result || !current()) break;

      rtl::Synchronize(owner, [&] {
        if (job->texture) ApplyPaperTexture(result, *job->texture, job->textureStrength, job->textureScale);
        if (job->preview) {
          if (current()) f->InstallPreview(result, job->viewW, job->viewH);
          return;
        }
        if (!flags->Cancel.load()) f->VOrImage = result;
        f->FHistory.Save(f->VOrImage, f->VOrSourceImage);
        f->RedrawWorkspace();
        f->releaseBusy(token);
      });
    } while (false);
  } catch (const RunCancelled&) {
    if (final) rtl::Synchronize(owner, [&] { keepShownResult(f, false); f->releaseBusy(token); });
  } catch (const std::bad_alloc&) {
    // The picture goes back to how it was (partial pictures may have been shown); only a final run
    // tells the user why nothing happened.
    if (final)
      rtl::Synchronize(owner, [&] {
        if (f->VOrImage != job->startImage) {
          f->VOrImage = job->startImage;
          f->RedrawWorkspace();
        }
        f->ShowMessage(outOfMemoryMessage(f->GetEffectName(job->effectNumber)));
        f->releaseBusy(token);
      });
  } catch (...) {
    if (final) rtl::Synchronize(owner, [&] { f->releaseBusy(token); });
  }

  if (final) {
    rtl::Synchronize(owner, [&] {
      f->releaseBusy(token);
      f->HideProgress();
      if (f->FCloseRequested) {
        f->FCloseRequested = false;
        f->CloseWindow();
      }
    });
  }
}

bool EffectEngine::ProcessEffectOnSurface(const gfx::ImageRef& source, gfx::Surface& dest, int effectNumber, int P1,
                                           int P2, int P3, int P4, int P5, bool preview,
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
    rtl::Synchronize([&] {
      if (MainWindowCore* f = Form1.load()) bindToWindow(own, *f, preview);
      own.inputs = instance().captureInputs(effectNumber);
    });
    ctx = &own;
  }
  const std::array<int, 5> p = sliderValuesFor(effectNumber, {P1, P2, P3, P4, P5});
  EffectRun args;
  args.source = source;
  args.dest = &dest;
  args.P1 = p[0]; args.P2 = p[1]; args.P3 = p[2]; args.P4 = p[3]; args.P5 = p[4];
  args.preview = preview;
  args.ctx = ctx;
  args.report = RunReporter(*ctx);
  try {
    routine(args);
    args.report.finish(&dest);
  } catch (const NothingToDo&) {
    return false;
  }
  return true;
}

}  // namespace engine
