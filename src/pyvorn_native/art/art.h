// pyvorn_native::art: the root of the Python art layer. Its registration adds
// the art exception classes and then each art group in its fixed order; the
// helpers below read the arguments of every art class.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/ref.h"

namespace vorn {
class Console;
}

namespace pyvorn_native::art {

// The art registration step: ArtError and its four subclasses, then the
// image, FIGlet, animation, image-diff and Mermaid groups in that order.
py::Result<py::Unit> register_(PyObject* module);

// An exception of `type` with `message` as its only argument and the
// attribute `kind` set (a failure to set it is ignored).
py::Error kinded(py::TypeGetter type, std::string message, std::string_view kind);
// White space trimmed at both ends, ASCII capitals lowered, "_" read as "-".
std::string normalized(std::string_view text);
// The Python repr of a float ("1.5", "nan", "inf"); its decimal form should
// the repr fail.
std::string repr_float(double value);
// The bytes of a bytes or bytearray (or a subclass) or of exactly a
// memoryview; nothing for any other object.
py::Result<std::optional<std::string>> buffer_bytes(py::Borrowed obj);
// The engine console for rendering on a Python console: its color_system,
// is_terminal, width, height, no_color, legacy_windows and safe_box, every
// other setting from the defaults and the process environment.
py::Result<vorn::Console> core_console(py::Borrowed console);
// A new pyvorn.console.Console().
py::Result<py::Ref> default_console();

// ValueError "invalid {label} {repr of value}; expected {expected}".
py::Error bad_choice(std::string_view label, std::string_view value, std::string_view expected);
// The Python repr of `text` (its quoted form should the repr fail).
std::string repr_str(std::string_view text);
// A str path, or what os.fspath gives for an object with __fspath__; nothing
// for any other object. A path object that gives bytes raises TypeError
// "bytes paths are not supported; pass a str path".
py::Result<std::optional<std::string>> path_arg(py::Borrowed obj);
// The whole file, or the OSError Python itself raises for it ("[Errno 2] No
// such file or directory: 'x'", with errno, strerror and filename set).
py::Result<std::string> read_file(const std::string& path);
// OSError(errnum, os.strerror(errnum), path): the subclass Python picks for
// that number, reading as Python's own.
py::Error os_error_at(int errnum, const std::string& path);

}  // namespace pyvorn_native::art
