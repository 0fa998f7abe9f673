// The plug-in part of pyvorn._native.
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::plugins {

// In order: the metadata and capability values, the exception classes, the
// highlighted-code values and CodeHighlighter, the adapters (TextTransform,
// TextPipeline, SourceRenderer, FenceRenderer, Rendered, Fence), the plug-in
// classes, then ExtensionRegistry and install_defaults.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::plugins
