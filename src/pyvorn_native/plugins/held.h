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

#include <memory>
#include <type_traits>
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
  // For tp_traverse of the object that owns this reference.
  int visit(visitproc visit, void* arg) const { return p_ ? visit(p_, arg) : 0; }

  // Drops one strong reference to `p` now (lock held) or later (not held).
  static void release(PyObject* p);

 private:
  PyObject* p_ = nullptr;
};

// A bridge that shows the references it holds to the collector, so that a
// cycle through it (a user's object that holds the Syntax, Markdown or table
// made with one of its methods) is collected.
class Visits {
 public:
  virtual ~Visits() = default;
  virtual int visit(visitproc visit, void* arg) const = 0;
};

// Visits what the bridge behind `p` holds when `p` is its only owner (the
// object traversed owns the bridge's references then). A bridge shared with
// another holder (a copy being drawn, another object made from the same one)
// is not visited: a cycle through it stays uncollected, but nothing is
// counted twice.
template <typename T>
int visit_owned(const std::shared_ptr<T>& p, visitproc visit, void* arg) {
  if (!p || p.use_count() != 1) return 0;
  if constexpr (std::is_same_v<std::remove_cv_t<T>, Held>) {
    return p->visit(visit, arg);
  } else {
    const auto* v = dynamic_cast<const Visits*>(p.get());
    return v ? v->visit(visit, arg) : 0;
  }
}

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
