#pragma once

#include <thread>
#include <utility>

namespace vorn {

// Gives the calling thread its share of the C++ runtime's thread-local state,
// which holds the exception state every throw reads. The C library hands a
// loaded library's thread-local storage to a thread on its first use, and ends
// the process when it cannot (status 127, "cannot allocate memory for
// thread-local data"): taken while memory is plentiful, a first throw on
// running out of memory is reported instead.
void take_thread_state() noexcept;

// A new thread running `body()`. It takes its thread state first, and an
// exception the body lets out ends that thread's work, never the process:
// a body whose owner must hear of a failure catches it and hands it on.
template <typename Body>
std::thread start_thread(Body body) {
  return std::thread([body = std::move(body)]() mutable {
    take_thread_state();
    try {
      body();
    } catch (...) {
    }
  });
}

}  // namespace vorn
