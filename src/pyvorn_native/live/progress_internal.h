// Shared pieces of the progress classes (not for other folders).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::progress_detail {

// A mutex that a class value can carry: moving the value gives the new home a
// fresh, unlocked mutex (values are moved only before anyone shares them).
// Each one guards a few fields that are read or swapped in a handful of
// instructions, never across a call into Python, and a refresh takes them a
// couple of hundred times: an uncontended lock is one exchange and an unlock
// one store, and a thread that finds it taken spins briefly, then yields.
struct Mutex {
  Mutex() = default;
  Mutex(Mutex&&) noexcept {}
  Mutex& operator=(Mutex&&) noexcept { return *this; }
  std::atomic<bool> held{false};
  void lock() {
    if (!held.exchange(true, std::memory_order_acquire)) [[likely]]
      return;
    wait();
  }
  void unlock() { held.store(false, std::memory_order_release); }
  bool try_lock() { return !held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire); }

 private:
  [[gnu::noinline, gnu::cold]] void wait() {
    for (unsigned spins = 0;; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
      if (spins < 64)
        __builtin_ia32_pause();
      else
#endif
        std::this_thread::yield();
      if (!held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire)) return;
    }
  }
};
using Guard = std::lock_guard<Mutex>;

// An int of exactly that type that fits 64 bits, or nothing (another type,
// or too large: the overflow's error is cleared).
inline std::optional<long long> exact_long_long(py::Borrowed o) {
  if (!PyLong_CheckExact(o.get())) return std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(o.get(), &overflow);
  if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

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

using py::TypeLookup;
using py::type_lookup;

inline py::Ref bool_obj(bool v) { return py::Ref::borrow(v ? Py_True : Py_False); }

// The Python error that a C-API call has just set.
template <typename T>
py::Result<T> fail() {
  return py::err(py::Error::fetch());
}

// `__init__` as a slot of its own (the constructor `__new__` ignores its
// arguments, so subclasses may give `__init__` any signature).
template <auto F>
int init_trampoline(PyObject* self, PyObject* args, PyObject* kwargs) {
  py::Ref r = py::Ref::steal(py::detail::call_slot<F>(self, args, kwargs));
  return r ? 0 : -1;
}
template <auto F>
py::Member init_slot(std::string_view signature) {
  py::Member m = py::call<F>(signature);
  m.flags = Py_tp_init;
  m.fn = reinterpret_cast<void*>(&init_trampoline<F>);
  return m;
}
// Messages of a failed `__init__` call name the class's `__init__`.
template <auto F>
void name_init(const std::string& class_name) {
  py::detail::set_display_name(py::detail::SigStore<F>::slot, class_name + ".__init__");
}

}  // namespace pyvorn_native::live::progress_detail
