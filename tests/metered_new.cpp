// Linked into a test program, makes every `new` count toward a live gfx::MemoryMeter, so that what a
// routine keeps in vectors and tables is measured together with its pictures. Under the sanitizers, whose
// own `new` the libraries may reach, the meter counts pictures and tables only.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "gfx/pixel_buffer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PV_SANITIZED_NEW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PV_SANITIZED_NEW 1
#endif

#ifndef PV_SANITIZED_NEW

namespace {

void* taken(void* p) {
  if (!p) throw std::bad_alloc();
  gfx::countHeldBlock(p, true);
  return p;
}

void given(void* p) noexcept {
  gfx::countHeldBlock(p, false);
  std::free(p);
}

void* alignedBlock(std::size_t n, std::align_val_t al) {
  const auto a = std::max(sizeof(void*), std::size_t(al));
  return taken(std::aligned_alloc(a, (std::max<std::size_t>(n, 1) + a - 1) / a * a));
}

}  // namespace

void* operator new(std::size_t n) { return taken(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return taken(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t al) { return alignedBlock(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return alignedBlock(n, al); }
void operator delete(void* p) noexcept { given(p); }
void operator delete[](void* p) noexcept { given(p); }
void operator delete(void* p, std::size_t) noexcept { given(p); }
void operator delete[](void* p, std::size_t) noexcept { given(p); }
void operator delete(void* p, std::align_val_t) noexcept { given(p); }
void operator delete[](void* p, std::align_val_t) noexcept { given(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { given(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { given(p); }

#endif
