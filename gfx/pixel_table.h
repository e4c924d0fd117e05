// A plain array for big per-pixel tables that are read at random places.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gfx/pixel_buffer.h"

namespace gfx {

// A plain array for the big per-pixel tables, backed by huge pages where the system allows: the
// strokes read it at random places, and small pages would spend most of that time on address lookups.
template <class T>
class PixelTable {
public:
  bool allocate(size_t n) {
    if (allocationFaultDue()) {
      data_.reset();
      size_ = 0;
      return false;
    }
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t bytes = (std::max<size_t>(n * sizeof(T), 1) + kHuge - 1) / kHuge * kHuge;
    data_.reset(static_cast<T*>(std::aligned_alloc(kHuge, bytes)));
    if (!data_) return false;
    countHeldBlock(data_.get(), true);
    gfx::adviseHugePages(data_.get(), bytes);
    size_ = n;
    return true;
  }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }

private:
  struct Free {
    void operator()(T* p) const {
      countHeldBlock(p, false);
      std::free(p);
    }
  };
  std::unique_ptr<T[], Free> data_;
  size_t size_ = 0;
};

}  // namespace gfx
