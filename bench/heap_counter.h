#pragma once
// Counts the bytes a benchmark program holds through operator new, for the
// memory columns: `held` now, and `peak`, the most held since it was last
// set. It replaces the global operator new and delete, so only one source
// file of a program includes it.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vorn_bench::heap {

inline std::atomic<std::size_t> held{0};
inline std::atomic<std::size_t> peak{0};

inline void* allocated(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t top = peak.load(std::memory_order_relaxed);
  while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
  return p;
}

inline void released(void* p) noexcept {
  if (p == nullptr) return;
  held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace vorn_bench::heap

void* operator new(std::size_t n) { return vorn_bench::heap::allocated(std::malloc(n == 0 ? 1 : n)); }
void* operator new[](std::size_t n) { return vorn_bench::heap::allocated(std::malloc(n == 0 ? 1 : n)); }
void* operator new(std::size_t n, std::align_val_t a) {
  const std::size_t align = static_cast<std::size_t>(a);
  return vorn_bench::heap::allocated(std::aligned_alloc(align, (n + align - 1) / align * align));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { vorn_bench::heap::released(p); }
void operator delete[](void* p) noexcept { vorn_bench::heap::released(p); }
void operator delete(void* p, std::size_t) noexcept { vorn_bench::heap::released(p); }
void operator delete[](void* p, std::size_t) noexcept { vorn_bench::heap::released(p); }
void operator delete(void* p, std::align_val_t) noexcept { vorn_bench::heap::released(p); }
void operator delete[](void* p, std::align_val_t) noexcept { vorn_bench::heap::released(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { vorn_bench::heap::released(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { vorn_bench::heap::released(p); }
