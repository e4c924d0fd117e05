#include "engine/session.h"

namespace engine {

namespace {
std::atomic<uint64_t> nextBusyToken{1};
}

uint64_t RunState::claimBusy(int effectNumber) {
  std::lock_guard lock(busyMutex_);
  if (runningEffect_.load() != -1) return 0;
  const uint64_t token = nextBusyToken.fetch_add(1);
  busyToken_.store(token);
  runningEffect_.store(effectNumber);
  return token;
}

bool RunState::releaseBusy(uint64_t token) {
  std::lock_guard lock(busyMutex_);
  if (token == 0 || busyToken_.load() != token) return false;
  busyToken_.store(0);
  runningEffect_.store(-1);
  return true;
}

bool RunOptions::hasCustomBrushes(BrushSheet kind) {
  switch (kind) {
    case BrushSheet::Pastel:
    case BrushSheet::Watercolor:
    case BrushSheet::Impasto: return true;
    case BrushSheet::SharedImpasto:
    case BrushSheet::None: break;
  }
  return false;
}

CustomBrushes* RunOptions::customBrushesFor(BrushSheet kind) {
  return hasCustomBrushes(kind) ? &customBrushes[kind] : nullptr;
}

const CustomBrushes* RunOptions::customBrushesFor(BrushSheet kind) const {
  if (!hasCustomBrushes(kind)) return nullptr;
  static const CustomBrushes kNone;
  const auto it = customBrushes.find(kind);
  return it == customBrushes.end() ? &kNone : &it->second;
}

void Session::updateProgress(int value, uint64_t token) {
  if (!rtl::isMainThread()) {
    rtl::queue(owner_, [this, value, token] { updateProgress(value, token); });
    return;
  }
  if (run.scriptRunning) return;
  if (value < 0 || value > 100) {
    observer_->progressHidden();
    run.releaseBusy(token);
    return;
  }
  observer_->progressShown(value);
}

void Session::showPartialResult(const gfx::ImageRef& image, int percent) {
  if (run.destroying) return;
  if (!run.manualBrushOpen) {
    document.result = image;
    observer_->resultChanged();
  }
  if (percent >= 0) updateProgress(percent);
}

}  // namespace engine
