// Allocations made to fail on threads other than the test's own, to show what
// a worker thread's running out of memory does. Included by exactly one test
// file of an executable: it replaces the global operator new and delete of
// that executable (plain malloc and free while no failure is asked for).
#pragma once

#include <atomic>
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

}  // namespace vorn::testing

void* operator new(std::size_t size) {
  if (vorn::testing::failing_elsewhere.load(std::memory_order_relaxed) &&
      std::this_thread::get_id() != vorn::testing::spared_thread)
    throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
