// Python plug-in classes ("pyvorn.plugins"): Plugin, PluginRegistrar and
// BuiltinPlugin, and the adapters between Python plug-ins and the engine's
// plug-in interface.
//
// Any object with `metadata()` (or a `metadata` attribute holding a
// PluginMetadata) and `register(registrar)` is a plug-in. Its metadata is
// read once, when it is accepted. Its `register` runs with a fresh, open
// PluginRegistrar that is closed when the call ends; what it recorded reaches
// the engine registrar only when the call succeeded, so a plug-in that fails
// half-way contributes nothing.
#pragma once

#include <memory>

#include "pyvorn_native/py/py.h"
#include "vorn_plugin_api/plugin.h"

namespace pyvorn_native::plugins::plugin {

// The engine plug-in for a Python argument: the engine plug-in inside a
// BuiltinPlugin, else a PyPlugin over the object. Errors are the TypeErrors
// of the protocol, or whatever the object's metadata() raised.
py::Result<std::shared_ptr<const vorn_plugin_api::Plugin>> plugin_arg(py::Borrowed obj);

// PluginRegistrar, Plugin, BuiltinPlugin.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::plugins::plugin
