#include "pixel_buffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gfx {

bool sizeAllowed(int w, int h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  return uint64_t(w) * uint64_t(h) * 4 <= kMaxBytes;
}

void adviseHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  // Only a hint: where it is refused the pages stay small.
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

void PixelBuffer::Free::operator()(uint32_t* p) const { std::free(p); }

namespace {

std::atomic<bool> faultArmed{false};
std::atomic<int> allocationsToFault{0};
std::atomic<bool> faultHappened{false};

// True for the allocation a live AllocationFault is waiting for.
bool injectedFailure() {
  if (!faultArmed.load(std::memory_order_relaxed)) return false;
  if (allocationsToFault.fetch_sub(1) != 1) return false;
  faultHappened.store(true);
  return true;
}

}  // namespace

AllocationFault::AllocationFault(int failAt) {
  allocationsToFault.store(failAt);
  faultHappened.store(false);
  faultArmed.store(true);
}

AllocationFault::~AllocationFault() { faultArmed.store(false); }

bool AllocationFault::happened() const { return faultHappened.load(); }

std::optional<PixelBuffer> PixelBuffer::allocate(int w, int h, bool zeroed) {
  if (!sizeAllowed(w, h) || injectedFailure()) return std::nullopt;
  const size_t bytes = size_t(w) * size_t(h) * 4;
  // Rows start 64-byte aligned for vector loads; big pictures start on a huge-page boundary so that
  // the huge-page advice covers all of them.
  constexpr size_t kHuge = size_t(2) << 20;
  const size_t align = bytes >= 2 * kHuge ? kHuge : 64;
  void* p = std::aligned_alloc(align, (bytes + align - 1) & ~(align - 1));
  if (!p) return std::nullopt;
  if (align == kHuge) adviseHugePages(p, bytes);
  if (zeroed) std::memset(p, 0, bytes);
  PixelBuffer b;
  b.px_.reset(static_cast<uint32_t*>(p));
  b.w_ = w;
  b.h_ = h;
  return b;
}

std::optional<PixelBuffer> PixelBuffer::clone() const {
  if (!valid()) return std::nullopt;
  auto b = allocate(w_, h_, false);
  if (b) std::memcpy(b->data(), data(), byteSize());
  return b;
}

}  // namespace gfx
