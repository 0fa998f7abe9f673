// Allocations made to fail on threads other than the test's own, to show what
// a worker thread's running out of memory does. Included by exactly one test
// file of an executable: it replaces the global operator new and delete of
// that executable, every form of them (plain malloc and free while no failure
// is asked for).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

namespace vorn::testing {

inline std::atomic<bool> failing_elsewhere{false};
inline std::thread::id spared_thread{};

// While alive, every operator new on another thread than this one throws
// std::bad_alloc.
class FailAllocationsElsewhere {
 public:
  FailAllocationsElsewhere() {
    spared_thread = std::this_thread::get_id();
    failing_elsewhere.store(true);
  }
  ~FailAllocationsElsewhere() { failing_elsewhere.store(false); }
  FailAllocationsElsewhere(const FailAllocationsElsewhere&) = delete;
  FailAllocationsElsewhere& operator=(const FailAllocationsElsewhere&) = delete;
};


// Every form of operator new comes here, and every form of delete frees with
// std::free: one family, so that a sanitizer's own forms never meet ours.
inline void* failing_allocate(std::size_t size, std::size_t alignment) {
  if (failing_elsewhere.load(std::memory_order_relaxed) && std::this_thread::get_id() != spared_thread) return nullptr;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

inline void* failing_allocate_or_throw(std::size_t size, std::size_t alignment) {
  if (void* p = failing_allocate(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace vorn::testing

void* operator new(std::size_t n) { return vorn::testing::failing_allocate_or_throw(n, 0); }
void* operator new[](std::size_t n) { return vorn::testing::failing_allocate_or_throw(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return vorn::testing::failing_allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return vorn::testing::failing_allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return vorn::testing::failing_allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return vorn::testing::failing_allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return vorn::testing::failing_allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return vorn::testing::failing_allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
