// vorn::OnceFlag and vorn::call_once: std::call_once's contract (the callable
// runs once per flag, from any thread; a thread that comes while it runs
// waits; when it throws, the flag stays unset and the exception reaches the
// caller, and the next call runs it again), without the C library.
//
// std::call_once runs its callable inside pthread_once, a frame of the C
// library: a program that links its own exception unwinder (the vorn program
// links the C++ runtime statically) cannot unwind through that frame, and an
// exception from the callable (an allocation that fails) ends the process.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace vorn {

class OnceFlag {
 public:
  OnceFlag() = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;

 private:
  template <typename F>
  friend void call_once(OnceFlag& flag, F&& f);
  std::atomic<bool> done_{false};
  std::mutex running_;
};

template <typename F>
void call_once(OnceFlag& flag, F&& f) {
  if (flag.done_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(flag.running_);
  if (flag.done_.load(std::memory_order_relaxed)) return;
  std::forward<F>(f)();
  flag.done_.store(true, std::memory_order_release);
}

}  // namespace vorn
