// The Python class Table ("pyvorn.table.Table").
#pragma once

#include <memory>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"

namespace pyvorn_native::renderables {

// The engine table of `obj` when it is a Table that draws without running
// Python code (no renderable cells, no highlighting); null for any other
// object.
py::Result<std::unique_ptr<vorn::Renderable>> native_table(py::Borrowed obj);

}  // namespace pyvorn_native::renderables
