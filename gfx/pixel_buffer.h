// An owned, aligned block of 32-bit pixels; the storage behind images and surfaces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace gfx {

// Pictures larger than this on a side cannot be shown or drawn (the cairo and Qt limit).
constexpr int kMaxSide = 32767;
// Buffers above this many bytes are refused rather than risking the system's memory.
constexpr uint64_t kMaxBytes = uint64_t(1) << 31;

// True when a w x h picture of 32-bit pixels may be allocated at all.
bool sizeAllowed(int w, int h);

// Asks the kernel to back the whole 2 MB blocks inside [p, p + bytes) with huge pages before they are
// first touched: page faults on a fresh 48 MB picture otherwise cost more than most passes over it.
void adviseHugePages(void* p, size_t bytes);

// For tests: while one lives, the `failAt`-th picture allocation counted from its start (1 the first)
// fails as if memory had run out. Every thread counts, so a run's workers are covered too.
class AllocationFault {
public:
  explicit AllocationFault(int failAt);
  ~AllocationFault();
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;
  // The failing allocation was asked for.
  bool happened() const;
};

// True for the allocation a live AllocationFault waits for: the other per-pixel tables ask it too, so
// that the fault reaches them as it reaches pictures.
bool allocationFaultDue();

// For tests: while one lives, counts the bytes of pictures, per-pixel tables and blur scratch (and of
// whatever else a test program reports through countHeldBytes) taken and given back on every thread,
// and keeps the most held at once since its start. Memory taken before its start and given back
// meanwhile counts below zero. One at a time.
class MemoryMeter {
public:
  MemoryMeter();
  ~MemoryMeter();
  MemoryMeter(const MemoryMeter&) = delete;
  MemoryMeter& operator=(const MemoryMeter&) = delete;
  // The most bytes held at once beyond those held at its start (0 when never more).
  uint64_t peakBytes() const;
};

// Adds `bytes` (negative when given back) to a live MemoryMeter's count; does nothing without one.
void countHeldBytes(int64_t bytes);
// The same for the block at `p` (from malloc or aligned_alloc), by its usable size; `taken` false when it
// is given back.
void countHeldBlock(const void* p, bool taken);

class PixelBuffer {
public:
  PixelBuffer() = default;
  // Returns nullopt when the size is not allowed or the memory cannot be had.
  static std::optional<PixelBuffer> allocate(int w, int h, bool zeroed = true);

  int width() const { return w_; }
  int height() const { return h_; }
  size_t stridePixels() const { return size_t(w_); }
  size_t rowBytes() const { return size_t(w_) * 4; }
  size_t byteSize() const { return rowBytes() * size_t(h_); }
  uint32_t* data() { return px_.get(); }
  const uint32_t* data() const { return px_.get(); }
  uint32_t* row(int y) { return px_.get() + size_t(y) * size_t(w_); }
  const uint32_t* row(int y) const { return px_.get() + size_t(y) * size_t(w_); }
  bool valid() const { return px_ != nullptr; }
  std::optional<PixelBuffer> clone() const;

private:
  struct Free {
    void operator()(uint32_t* p) const;
  };
  std::unique_ptr<uint32_t[], Free> px_;
  int w_ = 0, h_ = 0;
};

// For tests: while one lives, a picture allocation of more than `bytes` fails as if memory had run
// out, on every thread: shows that a routine works within a memory budget.
class AllocationCap {
public:
  explicit AllocationCap(size_t bytes);
  ~AllocationCap();
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;
};

}  // namespace gfx
