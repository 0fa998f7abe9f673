// Capturing a live exception into the traceback model.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::code::traceback {

struct LocalsOptions {
  std::optional<std::size_t> locals_max_length = 10;
  std::optional<std::size_t> locals_max_string = 80;
  std::optional<std::size_t> locals_max_depth;
  bool show_locals = false;
  bool locals_hide_dunder = true;
  bool locals_hide_sunder = false;
};

// The working directory at import, against which relative code file names
// are made absolute (set once by the registration).
void set_import_cwd(std::string cwd);

// The UTF-8 of a file name (a str). A name decoded with surrogateescape (a
// path of bytes that are not UTF-8) keeps those bytes, so that the file it
// names is the one read; any other lone surrogate is written as its escape.
py::Result<std::string> file_name_text(py::Borrowed name);

// A new Trace of the exception and the exceptions it was raised from or
// while handling (each captured once: a chain that loops back ends), with
// their frames, notes, syntax-error details and group members.
py::Result<py::Ref> extract(py::Borrowed exc_type, py::Borrowed exc_value, py::Borrowed traceback,
                            const LocalsOptions& options, py::Borrowed visited);

}  // namespace pyvorn_native::code::traceback
