// The interpreter lock: released around native work, or taken by native code
// that may run on a thread without it.
//
//   { py::AllowThreads nogil;  long_engine_call(); }   // lock taken back here
//   { py::Gil gil;  touch_python_objects(); }          // lock given back here
//
// No Python object may be touched while an AllowThreads guard is alive.
#pragma once

#include <Python.h>

namespace pyvorn_native::py {

class AllowThreads {
 public:
  AllowThreads() : state_(PyEval_SaveThread()) {}
  // Not noexcept: at interpreter exit the interpreter ends a daemon thread
  // that takes the lock back, unwinding its stack from here.
  ~AllowThreads() noexcept(false) { PyEval_RestoreThread(state_); }
  AllowThreads(const AllowThreads&) = delete;
  AllowThreads& operator=(const AllowThreads&) = delete;

 private:
  PyThreadState* state_;
};

// Holds the interpreter lock for the guard's lifetime, taking it when this
// thread does not hold it already (engine callbacks, destructors that may run
// on any thread).
class Gil {
 public:
  Gil() : state_(PyGILState_Ensure()) {}
  ~Gil() { PyGILState_Release(state_); }
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;

 private:
  PyGILState_STATE state_;
};

// Runs `f` without the interpreter lock and returns its result.
template <typename F>
decltype(auto) allow_threads(F&& f) {
  AllowThreads nogil;
  return f();
}

}  // namespace pyvorn_native::py
