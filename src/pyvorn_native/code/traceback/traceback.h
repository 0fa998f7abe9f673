// The traceback classes ("pyvorn.traceback"): Traceback, its model classes
// Frame, _SyntaxError, Stack and Trace, traceback_install, and the scope
// panel that Console.log shows for local variables.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"
#include "vorn/text.h"

namespace pyvorn_native::code::traceback {

// The UTF-8 of a str shown as text (a message, a note, a function's name, a
// local's name), a lone surrogate as its escape; anything else as
// from_python reads it.
py::Result<std::string> shown_text(py::Borrowed s);

// str(obj) (a lone surrogate written as its escape), or "<exception str()
// failed>" when str() raises.
std::string safe_str(py::Borrowed obj);

struct ScopeLimits {
  std::optional<std::size_t> max_length, max_string, max_depth;
};

// The names and values of `scope` (a dict with str keys) as a two-column grid
// in a panel titled `title` (markup), names beginning "__" first, then the
// others in case-insensitive order.
py::Result<std::shared_ptr<const vorn::Renderable>> render_scope(py::Borrowed scope, std::optional<std::string> title,
                                                                 bool indent_guides, const ScopeLimits& limits,
                                                                 std::optional<vorn::Overflow> overflow);

// Traceback, Frame, _SyntaxError, Stack, Trace, traceback_install.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::traceback
