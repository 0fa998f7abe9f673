// Plug-in errors across the Python boundary.
//
// Engine interfaces return engine errors, not Python exceptions. When a Python
// callback that engine code invoked fails, the adapter hands the exception to
// `callback_failed`, gives the engine a message, and the exception itself is
// kept aside on the thread. It reaches the nearest Python boundary: the
// Python method that made the engine call inside `direct` (the kept exception
// becomes the cause of the error that method raises), or a print's render
// scope entered since (the print raises it unchanged), or, with neither, the
// interpreter's unraisable hook.
//
// Everything here is per thread and runs with the interpreter lock held.
#pragma once

#include <string>
#include <utility>

#include "pyvorn_native/plugins/held.h"
#include "vorn/protocol.h"
#include "vorn_plugin_api/plugin.h"

namespace pyvorn_native::plugins::errors {

// Adds PluginError, HighlightError, UnknownThemeError, HighlighterChoiceError.
py::Result<py::Unit> register_(PyObject* module);

// A raised Python exception, normalised (type, instance, traceback).
struct Exception {
  Held type, value, traceback;
  // The error currently set (cleared); a SystemError when none is set.
  static Exception fetch();
  static Exception from(py::Error error);
  // Back into a py::Error, unchanged (re-raising gives the same object).
  py::Error error() &&;
};

namespace detail {
void begin_direct();
void end_direct();
}  // namespace detail

// Runs `operation` as a direct call: empties the kept exception, remembers the
// render scope that is current now, runs, and forgets it on every exit.
template <typename F>
decltype(auto) direct(F&& operation) {
  struct Guard {
    Guard() { detail::begin_direct(); }
    ~Guard() { detail::end_direct(); }
  } guard;
  return std::forward<F>(operation)();
}

// "{class name}: {str}" ("Exception" when the name cannot be read; the name
// alone when str() fails or is empty).
std::string describe(const Exception& e);
// Routes a callback's exception (see the header comment) and returns its
// description for the engine error.
std::string callback_failed(Exception e);
std::string callback_failed(py::Error e);

// The Python PluginError for an engine plug-in error, with its attributes
// (kind, plugin, name, existing, capability, built_for, host, message,
// stage); the kept exception, if any, becomes its cause.
py::Error plugin_error(const vorn_plugin_api::PluginError& error);
// UnknownThemeError (the bare theme name) or HighlightError ("syntax
// highlighting failed: ..."), chained to the kept exception.
py::Error highlight_error(const vorn::HighlightError& error);
// Takes the kept exception out, if any.
std::optional<Exception> take_kept();
// Whether an exception is kept (for tests).
bool has_kept();

// Sets `name` on the exception instance inside `e`; a failure is dropped.
void set_attr(const py::Error& e, const char* name, py::Ref value);

}  // namespace pyvorn_native::plugins::errors
