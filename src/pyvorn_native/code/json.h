// JSON: pretty-printed, highlighted JSON ("pyvorn.json"), encoded by Python's
// own json module.
#pragma once

#include <memory>
#include <optional>

#include "pyvorn_native/py/py.h"
#include "vorn/json_render.h"
#include "vorn/text.h"

namespace pyvorn_native::code::json {

// `json.dumps(data, ...)` with these options as a text, highlighted by the
// JSON highlighter when `highlight` is on; never wrapped.
py::Result<vorn::Text> encode(py::Borrowed data, py::Borrowed indent, bool highlight, bool skip_keys,
                              bool ensure_ascii, bool check_circular, bool allow_nan, py::Borrowed default_,
                              bool sort_keys);

// The document `json.dumps(json.loads(text), ...)` writes with these options,
// as the engine reads and writes it, where the engine writes the very same text
// and the highlighter would lay the writer's spans on it: `text` an exact str
// that Python reads (no deeper than its default recursion allows, no integer
// past its digit limit), an indent of None, an exact int or blanks, and no DEL
// or C1 control character in a string (which Python writes raw). No value
// leaves the text to Python.
py::Result<std::optional<vorn::json::Json>> streamed_document(py::Borrowed text, py::Borrowed indent, bool highlight,
                                                              bool ensure_ascii, bool allow_nan, bool sort_keys);

py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::code::json
