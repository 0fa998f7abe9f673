// The per-thread pending error of Python callbacks.
//
// When native code calls back into Python (a user's renderable, a highlighter)
// and the callback raises, the engine cannot carry the exception up its own
// stack. The caller stores it here and carries on with an empty result; the
// scope that started the native work re-raises it, unchanged, in place of its
// result.
//
//   py::PendingErrorScope scope;
//   Ref out = run_engine();            // callbacks call py::store_pending_error()
//   return scope.finish(std::move(out));
//
// Scopes nest; an error goes to the innermost open scope of the thread, and the
// first error stored there wins. With no scope open the error is reported
// through the interpreter's unraisable-exception hook.
#pragma once

#include <optional>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

class PendingErrorScope {
 public:
  PendingErrorScope();
  ~PendingErrorScope();
  PendingErrorScope(const PendingErrorScope&) = delete;
  PendingErrorScope& operator=(const PendingErrorScope&) = delete;

  bool has_error() const { return error_.has_value(); }
  // Removes and returns the stored error, if any.
  std::optional<Error> take();

  // The stored error in place of `result` when there is one.
  template <typename T>
  Result<T> finish(T result) {
    if (auto e = take()) return err(std::move(*e));
    return result;
  }
  template <typename T>
  Result<T> finish(Result<T> result) {
    if (auto e = take()) return err(std::move(*e));
    return result;
  }

  // The innermost open scope of this thread, or null.
  static PendingErrorScope* current();

 private:
  friend void store_pending_error(Error e);
  std::optional<Error> error_;
  PendingErrorScope* outer_;
};

// Stores `e` in the innermost open scope (unless that scope already holds
// one), or hands it to the unraisable-exception hook when no scope is open.
void store_pending_error(Error e);
// The same for the Python error currently set (which is cleared).
void store_pending_python_error();

}  // namespace pyvorn_native::py
