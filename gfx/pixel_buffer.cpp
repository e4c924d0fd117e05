#include "pixel_buffer.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "rtl/parallel.h"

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

void PixelBuffer::Free::operator()(uint32_t* p) const {
  countHeldBlock(p, false);
  std::free(p);
}

namespace {

std::atomic<bool> faultArmed{false};
std::atomic<int> allocationsToFault{0};
std::atomic<bool> faultHappened{false};
std::atomic<size_t> allocationCap{0};  // 0: none
std::atomic<bool> meterArmed{false};
std::atomic<int64_t> meterHeld{0};
std::atomic<int64_t> meterPeak{0};

// True for the allocation a live AllocationFault is waiting for.
bool injectedFailure() {
  if (!faultArmed.load(std::memory_order_relaxed)) return false;
  if (allocationsToFault.fetch_sub(1) != 1) return false;
  faultHappened.store(true);
  return true;
}

// Fresh pages cost far more to touch first than to fill (about 3 ms a megabyte on one thread), so a large
// picture is zeroed or copied in bands on the workers: a cancelled run then waits tens of milliseconds
// for it, not a few hundred. The bands never stop early, so the buffer is always whole.
constexpr size_t kBandBytes = size_t(2) << 20;  // one huge page, so that no page is shared by two bands

void fillInBands(void* dest, const void* source, size_t bytes) {
  if (bytes < 8 * kBandBytes) {
    if (source) std::memcpy(dest, source, bytes);
    else std::memset(dest, 0, bytes);
    return;
  }
  const int bands = int((bytes + kBandBytes - 1) / kBandBytes);
  rtl::parallelFor(0, bands, 1, rtl::JobContext{}, [&](const rtl::JobContext&, int lo, int hi) {
    const size_t begin = size_t(lo) * kBandBytes, end = std::min(bytes, size_t(hi) * kBandBytes);
    char* d = static_cast<char*>(dest) + begin;
    if (source) std::memcpy(d, static_cast<const char*>(source) + begin, end - begin);
    else std::memset(d, 0, end - begin);
  });
}

}  // namespace

bool allocationFaultDue() { return injectedFailure(); }

AllocationFault::AllocationFault(int failAt) {
  allocationsToFault.store(failAt);
  faultHappened.store(false);
  faultArmed.store(true);
}

AllocationFault::~AllocationFault() { faultArmed.store(false); }

bool AllocationFault::happened() const { return faultHappened.load(); }

MemoryMeter::MemoryMeter() {
  meterHeld.store(0);
  meterPeak.store(0);
  meterArmed.store(true);
}

MemoryMeter::~MemoryMeter() { meterArmed.store(false); }

uint64_t MemoryMeter::peakBytes() const { return uint64_t(std::max<int64_t>(0, meterPeak.load())); }

void countHeldBytes(int64_t bytes) {
  if (!meterArmed.load(std::memory_order_relaxed)) return;
  const int64_t held = meterHeld.fetch_add(bytes) + bytes;
  for (int64_t peak = meterPeak.load(); held > peak && !meterPeak.compare_exchange_weak(peak, held);) {
  }
}

void countHeldBlock(const void* p, bool taken) {
  if (!p || !meterArmed.load(std::memory_order_relaxed)) return;
  const auto bytes = int64_t(malloc_usable_size(const_cast<void*>(p)));
  countHeldBytes(taken ? bytes : -bytes);
}

AllocationCap::AllocationCap(size_t bytes) { allocationCap.store(bytes); }

AllocationCap::~AllocationCap() { allocationCap.store(0); }

std::optional<PixelBuffer> PixelBuffer::allocate(int w, int h, bool zeroed) {
  if (!sizeAllowed(w, h) || injectedFailure()) return std::nullopt;
  const size_t bytes = size_t(w) * size_t(h) * 4;
  const size_t cap = allocationCap.load(std::memory_order_relaxed);
  if (cap && bytes > cap) return std::nullopt;
  // Rows start 64-byte aligned for vector loads; big pictures start on a huge-page boundary so that
  // the huge-page advice covers all of them.
  constexpr size_t kHuge = size_t(2) << 20;
  const size_t align = bytes >= 2 * kHuge ? kHuge : 64;
  void* p = std::aligned_alloc(align, (bytes + align - 1) & ~(align - 1));
  if (!p) return std::nullopt;
  countHeldBlock(p, true);
  PixelBuffer b;
  b.px_.reset(static_cast<uint32_t*>(p));
  b.w_ = w;
  b.h_ = h;
  if (align == kHuge) adviseHugePages(p, bytes);
  if (zeroed) fillInBands(p, nullptr, bytes);
  return b;
}

std::optional<PixelBuffer> PixelBuffer::clone() const {
  if (!valid()) return std::nullopt;
  auto b = allocate(w_, h_, false);
  if (b) fillInBands(b->data(), data(), byteSize());
  return b;
}

}  // namespace gfx
