// JSON: pretty-printed, highlighted JSON ("pyvorn.json"), encoded by Python's
// own json module.
#pragma once

#include "pyvorn_native/py/py.h"
#include "vorn/text.h"

namespace pyvorn_native::code::json {

// `json.dumps(data, ...)` with these options as a text, highlighted by the
// JSON highlighter when `highlight` is on; never wrapped.
py::Result<vorn::Text> encode(py::Borrowed data, py::Borrowed indent, bool highlight, bool skip_keys,
                              bool ensure_ascii, bool check_circular, bool allow_nan, py::Borrowed default_,
                              bool sort_keys);

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::json
