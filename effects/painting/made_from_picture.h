// Something made from a picture, such as a brush sheet's stamps, kept for the runs that follow while they
// use the same picture: previews come one after another, and each would otherwise make it again.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "gfx/image.h"

namespace effects {

template <class T>
class MadeFromPicture {
public:
  // What make() made from `picture` (and `variant`, for what else it depends on), made now when the
  // kept one is of another picture. Runs at once wait for the one making it.
  template <class Make>
  std::shared_ptr<const T> get(const gfx::ImageRef& picture, uint64_t variant, Make&& make) {
    const uint64_t id = picture ? picture->uniqueId() : 0;
    std::lock_guard lock(mutex_);
    if (made_ && id_ == id && variant_ == variant) return made_;
    made_ = make();
    id_ = id;
    variant_ = variant;
    return made_;
  }

private:
  std::mutex mutex_;
  uint64_t id_ = 0, variant_ = 0;
  std::shared_ptr<const T> made_;
};

}  // namespace effects
