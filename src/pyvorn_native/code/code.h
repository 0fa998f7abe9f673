// The code classes: highlighters, the pretty printer, JSON, Markdown, Syntax,
// the inspector and the traceback classes.
#pragma once

#include <optional>
#include <string_view>

#include "pyvorn_native/py/py.h"
#include "vorn/text.h"

namespace pyvorn_native::code {

// Adds the code classes and functions in their fixed order: the highlighter
// classes, the pretty printer's group, JSON, Markdown, the syntax group, the
// inspector's group, the traceback group. The first failure ends it.
py::Result<py::Unit> register_(PyObject* module);
// An attribute of the step made on first use (the highlighter classes), or
// nothing for any other name.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);

// `text` highlighted by a highlighter argument (None: the repr highlighter).
py::Result<vorn::Text> highlight_with(py::Borrowed highlighter, vorn::Text text);

// Console.print_exception(*args, **kwargs) of `console`.
py::Result<py::Unit> console_print_exception(py::Borrowed console, py::Borrowed args, py::Borrowed kwargs);

}  // namespace pyvorn_native::code
