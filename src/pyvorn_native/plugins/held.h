// Python references that engine code may hold and drop on any thread.
//
// Bridges over Python objects live inside shared engine objects (registries,
// console snapshots, highlighter factories) whose last holder may be a thread
// without the interpreter lock. A `Held` reference released with the lock
// held goes at once; released without it, it is queued and released the next
// time a thread takes the lock through `Gil` (or, at the latest, when the
// interpreter runs its pending calls). No reference is leaked and none is
// dropped without the lock.
#pragma once

#include <utility>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::plugins {

class Held {
 public:
  Held() = default;
  // Needs the interpreter lock.
  explicit Held(py::Ref ref) : p_(ref.release()) {}
  static Held borrow(py::Borrowed b) { return Held(py::Ref::borrow(b)); }
  Held(Held&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Held& operator=(Held&& o) noexcept {
    Held(std::move(o)).swap(*this);
    return *this;
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release(p_); }

  py::Borrowed get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // A new strong reference; needs the interpreter lock.
  py::Ref ref() const { return py::Ref::borrow(p_); }
  void swap(Held& o) noexcept { std::swap(p_, o.p_); }

  // Drops one strong reference to `p` now (lock held) or later (not held).
  static void release(PyObject* p);

 private:
  PyObject* p_ = nullptr;
};

// Whether this thread holds the interpreter lock.
bool holds_gil();
// Releases the references queued by Held without the lock; needs the lock.
void release_deferred();
// The number of references waiting (for tests).
std::size_t deferred_count();

// Takes the interpreter lock when this thread lacks it, then releases what
// was queued meanwhile. Every bridge entered from engine code uses it.
class Gil {
 public:
  Gil() { release_deferred(); }
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;

 private:
  py::Gil gil_;  // constructed before the body runs
};

}  // namespace pyvorn_native::plugins
