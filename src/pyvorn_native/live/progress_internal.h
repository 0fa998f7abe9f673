// Shared pieces of the progress classes (not for other folders).
#pragma once

#include <mutex>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::progress_detail {

// A mutex that a class value can carry: moving the value gives the new home a
// fresh, unlocked mutex (values are moved only before anyone shares them).
struct Mutex {
  Mutex() = default;
  Mutex(Mutex&&) noexcept {}
  Mutex& operator=(Mutex&&) noexcept { return *this; }
  std::mutex m;
  void lock() { m.lock(); }
  void unlock() { m.unlock(); }
  bool try_lock() { return m.try_lock(); }
};
using Guard = std::lock_guard<Mutex>;

// A copy of `slot` taken under `mu`.
inline py::Ref load(Mutex& mu, const py::Ref& slot) {
  Guard g(mu);
  return slot;
}
// Stores `value` under `mu`; the replaced object is released after unlocking.
inline void store(Mutex& mu, py::Ref& slot, py::Ref value) {
  {
    Guard g(mu);
    slot.swap(value);
  }
}

}  // namespace pyvorn_native::live::progress_detail
