// Owned and borrowed references to Python objects.
//
// `Ref` owns one strong reference and releases it when destroyed; `Borrowed`
// is a plain pointer whose owner is someone else (an argument, a tuple item).
// Class code holds Python objects only through `Ref`, so no reference count is
// ever touched by hand outside this layer.
#pragma once

#include <Python.h>

#include <atomic>
#include <utility>

namespace pyvorn_native::py {

// Set at interpreter exit, before the interpreter ends the daemon threads
// still running: from then on a thread that asks for the interpreter lock is
// ended by the interpreter, its native frames unwound without the lock. A
// reference let go on such a thread is left alone (the process is ending).
extern std::atomic<bool> interpreter_ending;
// Whether this thread holds the interpreter lock.
bool holds_gil();
// Whether a reference may be let go on this thread now.
inline bool may_release() { return !interpreter_ending.load(std::memory_order_relaxed) || holds_gil(); }

class Borrowed {
 public:
  constexpr Borrowed() = default;
  constexpr Borrowed(PyObject* p) : p_(p) {}  // NOLINT: implicit on purpose
  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool is_none() const { return p_ == Py_None; }

 private:
  PyObject* p_ = nullptr;
};

class Ref {
 public:
  Ref() = default;
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_ && may_release()) Py_DECREF(p_);
  }

  // Takes over a new reference (the result of most C-API calls; may be null).
  static Ref steal(PyObject* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own to a borrowed object (may be null).
  static Ref borrow(Borrowed b) {
    Py_XINCREF(b.get());
    return steal(b.get());
  }
  static Ref none() { return borrow(Py_None); }

  PyObject* get() const { return p_; }
  operator Borrowed() const { return Borrowed(p_); }  // NOLINT
  explicit operator bool() const { return p_ != nullptr; }
  bool is_none() const { return p_ == Py_None; }
  // Hands the reference to the caller (a C-API slot's return value).
  PyObject* release() { return std::exchange(p_, nullptr); }
  void reset() { Ref().swap(*this); }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  // For tp_traverse of objects that hold this reference.
  int visit(visitproc visit, void* arg) const { return p_ ? visit(p_, arg) : 0; }

 private:
  PyObject* p_ = nullptr;
};

}  // namespace pyvorn_native::py
