/*
 * Keeps the nested claims that mark a document as busy, looks up the user's brush sheets, and
 * passes progress and partial pictures on to the observer. Claims form a list guarded by a mutex,
 * outermost first, with an atomic flag mirroring whether it is empty, so busy() needs no lock.
 */
#include "engine/session.h"

namespace engine {

namespace {
// Starts at 1 because claim() returns 0 for a refusal.
std::atomic<uint64_t> nextBusyToken{1};
}

std::optional<RunClaim> RunState::holder() const {
  std::lock_guard lock(mutex_);
  if (held_.empty()) return std::nullopt;
  return held_.front().claim;
}

bool RunState::holds(RunKind kind) const {
  std::lock_guard lock(mutex_);
  for (const Held& h : held_)
    if (h.claim.kind == kind) return true;
  return false;
}

bool RunState::holds(uint64_t token) const {
  std::lock_guard lock(mutex_);
  for (const Held& h : held_)
    if (h.token == token) return true;
  return false;
}

uint64_t RunState::claim(const RunClaim& claim, uint64_t within) {
  std::lock_guard lock(mutex_);
  // Nesting goes only inside the innermost claim: with tokens 5 and 6 held, within = 6 succeeds
  // and within = 5 is refused.
  if (!held_.empty() && (within == 0 || held_.back().token != within)) return 0;
  if (held_.empty() && within != 0) return 0;  // the run it was to go inside is over
  const uint64_t token = nextBusyToken.fetch_add(1);
  held_.push_back({claim, token});
  busy_.store(true);
  return token;
}

bool RunState::release(uint64_t token) {
  std::lock_guard lock(mutex_);
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (token == 0 || it->token != token) continue;
    // An outer run that ends first (a batch stopped for good) leaves the run inside it holding on.
    held_.erase(it);
    busy_.store(!held_.empty());
    return true;
  }
  return false;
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
  // The lookup adds a default entry when the kind has none yet; the const overload returns a
  // shared empty one instead.
  return hasCustomBrushes(kind) ? &customBrushes[kind] : nullptr;
}

const CustomBrushes* RunOptions::customBrushesFor(BrushSheet kind) const {
  if (!hasCustomBrushes(kind)) return nullptr;
  static const CustomBrushes kNone;
  const auto it = customBrushes.find(kind);
  return it == customBrushes.end() ? &kNone : &it->second;
}

void Session::updateProgress(double value) {
  if (!rtl::isMainThread()) {
    rtl::queue(owner_, [this, value] { updateProgress(value); });
    return;
  }
  // While a script holds a claim, reports from runs inside it neither move nor hide the display.
  if (run.holds(RunKind::Script)) return;
  if (value < 0 || value > 100) {
    observer_->progressHidden();
    return;
  }
  observer_->progressShown(value);
}

void Session::showPartialResult(const gfx::ImageRef& image, double percent) {
  if (run.destroying) return;
  if (!run.manualBrushOpen) {
    document.result = image;
    observer_->resultChanged();
  }
  // A negative percent means no progress to report; passed on, it would hide the display.
  if (percent >= 0) updateProgress(percent);
}

}  // namespace engine
