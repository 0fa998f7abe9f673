#include "vorn/threads.h"

#include <cxxabi.h>

#include <atomic>

namespace vorn {

namespace {
// Stored so that the call is kept.
std::atomic<void*> taken{nullptr};
}  // namespace

void take_thread_state() noexcept { taken.store(abi::__cxa_get_globals(), std::memory_order_relaxed); }

}  // namespace vorn
