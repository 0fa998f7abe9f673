#include "pyvorn_native/py/pending.h"

namespace pyvorn_native::py {

namespace {
thread_local PendingErrorScope* innermost = nullptr;
}

PendingErrorScope::PendingErrorScope() : outer_(innermost) { innermost = this; }

PendingErrorScope::~PendingErrorScope() {
  innermost = outer_;
  // An error nobody asked for must not vanish silently, nor replace the
  // error that is leaving the scope.
  if (error_) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    std::move(*error_).restore();
    PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(type, value, tb);
  }
}

std::optional<Error> PendingErrorScope::take() {
  std::optional<Error> out = std::move(error_);
  error_.reset();
  return out;
}

PendingErrorScope* PendingErrorScope::current() { return innermost; }

void store_pending_error(Error e) {
  if (PendingErrorScope* scope = innermost) {
    if (!scope->error_) scope->error_.emplace(std::move(e));
    return;
  }
  std::move(e).restore();
  PyErr_WriteUnraisable(nullptr);
}

void store_pending_python_error() { store_pending_error(Error::fetch()); }

}  // namespace pyvorn_native::py
