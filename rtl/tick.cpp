/*
 * Supplies a 32-bit millisecond tick from the steady clock, or from a replacement function that
 * setTickSource installs under a mutex and announces through an atomic flag.
 */
#include "tick.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace rtl {
namespace {

std::atomic<bool> overridden{false};  // fast path: no lock unless a test replaced the clock
std::mutex sourceMutex;
std::shared_ptr<const std::function<uint32_t()>> source;

}  // namespace

uint32_t tickCount() {
  if (overridden.load(std::memory_order_acquire)) {
    std::shared_ptr<const std::function<uint32_t()>> s;
    {
      std::lock_guard lock(sourceMutex);
      s = source;
    }
    // Called unlocked, so the source may replace itself; null means a reset came in between, and
    // the real clock answers.
    if (s) return (*s)();
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return uint32_t(uint64_t(ms.count()));
}

void setTickSource(std::function<uint32_t()> fn) {
  std::lock_guard lock(sourceMutex);
  source = fn ? std::make_shared<const std::function<uint32_t()>>(std::move(fn)) : nullptr;
  overridden.store(source != nullptr, std::memory_order_release);
}

}  // namespace rtl
