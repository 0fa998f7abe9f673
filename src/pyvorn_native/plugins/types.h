// Plug-in metadata and capability values (classes of "pyvorn.plugins").
//
// `PluginMetadata`, `Capability` and `RegisteredPlugin` copy the engine values
// of the plug-in interface and the registry in both directions. They are
// immutable; their hashes are SipHash-1-3 with an all-zero key, so they do not
// depend on the interpreter's hash seed.
#pragma once

#include <cstdint>

#include "pyvorn_native/py/py.h"
#include "vorn_ext/registry.h"
#include "vorn_plugin_api/plugin.h"

namespace pyvorn_native::plugins::types {

struct Metadata {
  vorn_plugin_api::PluginMetadata core;
};

struct Capability {
  vorn_plugin_api::Capability core;
};

struct Registered {
  vorn_ext::registry::RegisteredPlugin core;
};

// The engine metadata of a PluginMetadata object, or null.
const Metadata* as_metadata(py::Borrowed obj);
// The engine capability of a Capability object, or null.
const Capability* as_capability(py::Borrowed obj);

py::Result<py::Ref> metadata_to_py(const vorn_plugin_api::PluginMetadata& m);
py::Result<py::Ref> capability_to_py(const vorn_plugin_api::Capability& c);
py::Result<py::Ref> registered_to_py(const vorn_ext::registry::RegisteredPlugin& p);

// The hashes, as signed values (-1 becomes -2).
std::int64_t metadata_hash(const vorn_plugin_api::PluginMetadata& m);
std::int64_t capability_hash(const vorn_plugin_api::Capability& c);

// PLUGIN_API_VERSION, PluginMetadata, Capability, RegisteredPlugin, is_valid_name.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::plugins::types
