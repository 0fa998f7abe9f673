#pragma once
// The classes whose drawing a print hands over piece by piece, as it does a
// table's: a patch view (file by file), a test report (failure by failure) and
// a stack trace (line by line), so that printing a large one never holds all
// its segments.

#include <memory>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol/renderable.h"

namespace pyvorn_native::ext::diff {

// The engine renderable of a PatchView, TestReport or StackTrace; null for any
// other object.
py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(py::Borrowed obj);

}  // namespace pyvorn_native::ext::diff
