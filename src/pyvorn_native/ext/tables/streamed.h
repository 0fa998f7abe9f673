#pragma once
// A typed table whose drawing a print hands over line by line, as it does a
// plain table's, so that printing a long one never holds all its segments.

#include <memory>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol/renderable.h"

namespace pyvorn_native::ext::tables {

// A copy of the engine table of a TableData that draws without running Python
// code (no column formatter, no custom aggregate); null for any other object.
py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(py::Borrowed obj);

}  // namespace pyvorn_native::ext::tables
