// Registration of the live area, and the embedded glue module
// `pyvorn._live_glue`: the few classes that must be genuine Python classes
// (the logging handler, the prompt exceptions, the progress file reader).
#pragma once

#include <optional>
#include <string_view>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live {

// The glue module, compiled and run on first use (once per process; a failed
// compilation leaves nothing behind, so a later call tries again).
py::Result<py::Ref> glue_module();
// `glue_module().<name>`.
py::Result<py::Ref> glue_attr(const char* name);

// Adds the classes and functions of the live area to the module in their
// fixed order and registers _stop_live_threads with atexit.
py::Result<py::Unit> register_(PyObject* module);
// The module attribute `name` when it is one made on first use (TaskID, and
// the glue module's VornHandler, PromptError and InvalidResponse), else
// nothing.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);

}  // namespace pyvorn_native::live
