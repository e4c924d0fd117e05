/*
 * Tracks which final run holds the window and brings progress reports to the main thread. A run
 * claims the busy state, gets a token and ends its hold by handing that token back.
 */
#include "engine/main_window_core.h"

namespace engine {

std::atomic<MainWindowCore*> Form1{nullptr};

namespace {
// Starts at 1 because 0 stands for a refused claim and for the idle state.
std::atomic<uint64_t> nextBusyToken{1};
}

MainWindowCore::MainWindowCore() = default;

MainWindowCore::~MainWindowCore() {
  MainWindowCore* self = this;
  // Clears the global only while it still points at this window, so another window registered
  // meanwhile stays.
  Form1.compare_exchange_strong(self, nullptr);
}

uint64_t MainWindowCore::claimBusy(int effectNumber) {
  std::lock_guard lock(busyMutex_);
  if (FCurrentEffectNumber.load() != -1) return 0;
  const uint64_t token = nextBusyToken.fetch_add(1);
  busyToken_.store(token);
  FCurrentEffectNumber.store(effectNumber);
  return token;
}

bool MainWindowCore::releaseBusy(uint64_t token) {
  std::lock_guard lock(busyMutex_);
  // Zero is refused first, as it would match the idle token; a late release from a finished run
  // fails because each claim draws a new number.
  if (token == 0 || busyToken_.load() != token) return false;
  busyToken_.store(0);
  FCurrentEffectNumber.store(-1);
  return true;
}

void MainWindowCore::UpdateProgressBar(int value, uint64_t token) {
  if (!rtl::isMainThread()) {
    // The worker does not wait, so a release asked for here happens only when the main thread runs
    // the call.
    rtl::Queue(owner_, [this, value, token] { UpdateProgressBar(value, token); });
    return;
  }
  if (FScriptRunning) return;
  if (value < 0 || value > 100) {
    HideProgress();
    releaseBusy(token);
    return;
  }
  ShowProgress(value);
}

MainWindowCore::CustomBrushSlot MainWindowCore::customBrushSlot(BrushSheet kind) {
  switch (kind) {
    case BrushSheet::Pastel: return {&CustomBrushesOn302, &CustomBrushBitmap302, nullptr};
    case BrushSheet::Watercolor: return {&CustomBrushesOn303, &CustomBrushBitmap303, nullptr};
    case BrushSheet::Impasto: return {&CustomBrushesOn304, &CustomBrushBitmap304, &CustomBrushCount304};
    case BrushSheet::SharedImpasto:
    case BrushSheet::None: break;
  }
  return {};
}

std::string MainWindowCore::GetEffectName(int effectNumber) {
  return "Effect " + std::to_string(effectNumber);
}

}  // namespace engine
