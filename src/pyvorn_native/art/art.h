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

namespace pyvorn_native::art {

// The art registration step: ArtError and its four subclasses, the FIGlet
// group, then the Mermaid group. The image, animation and image-diff groups
// join at their places when they are written.
py::Result<py::Unit> register_(PyObject* module);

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

}  // namespace pyvorn_native::art
