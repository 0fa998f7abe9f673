// Releasing the interpreter lock around native work.
//
//   { py::AllowThreads nogil;  long_engine_call(); }   // lock taken back here
//
// No Python object may be touched while the guard is alive.
#pragma once

#include <Python.h>

namespace pyvorn_native::py {

class AllowThreads {
 public:
  AllowThreads() : state_(PyEval_SaveThread()) {}
  ~AllowThreads() { PyEval_RestoreThread(state_); }
  AllowThreads(const AllowThreads&) = delete;
  AllowThreads& operator=(const AllowThreads&) = delete;

 private:
  PyThreadState* state_;
};

// Runs `f` without the interpreter lock and returns its result.
template <typename F>
decltype(auto) allow_threads(F&& f) {
  AllowThreads nogil;
  return f();
}

}  // namespace pyvorn_native::py
