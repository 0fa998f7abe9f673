// pyvorn_native::micro: the Python face of the micro assets ("pyvorn.micro").
//
// asset.cpp holds MicroAsset, MicroRegistry, the process-wide built-in
// registry and the registration step; markup.cpp holds MicroMarkup and the
// module functions. Python objects share the engine values: a MicroAsset
// one engine asset, a MicroRegistry a snapshot of an engine registry that
// `add` replaces by a changed copy (copy on write), so whatever was built
// from an earlier snapshot keeps it.
#pragma once

#include <Python.h>

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/error.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"
#include "vorn_micro/render.h"

namespace pyvorn_native::micro {

// The value of a Python MicroAsset: one shared engine asset, never changed.
struct PyMicroAsset {
  vorn_micro::SharedAsset asset;
};

// The value of a Python MicroRegistry.
struct PyMicroRegistry {
  // Which engine registry is current: readers copy the reference under the
  // read lock, `add` swaps it under the write lock.
  struct Current {
    mutable std::shared_mutex mutex;
    vorn_micro::render::SharedRegistry registry;
  };

  std::vector<std::string> rejected;
  std::unique_ptr<Current> current;

  // The current registry (the read lock is held only while it is copied).
  vorn_micro::render::SharedRegistry snapshot() const;
};

const py::Class<PyMicroAsset>& asset_class();
const py::Class<PyMicroRegistry>& registry_class();

// The registry an optional `registry` argument names: the given
// MicroRegistry's current snapshot, else the built-in registry. Any other
// object raises the argument TypeError naming "registry".
py::Result<vorn_micro::render::SharedRegistry> registry_arg(py::Borrowed registry);
// The process-wide registry of the built-in assets, built once on first use
// (concurrent first callers wait for that one build).
const vorn_micro::render::SharedRegistry& builtin_registry();

// The Python MicroError carrying the engine error's message.
py::Error micro_error(const vorn_micro::MicroError& error);

// "emoji", "text" or "alt" exactly; otherwise ValueError "invalid preference
// {repr}; expected emoji, text or alt".
py::Result<vorn_micro::render::Preference> preference_arg(std::string_view preference);

// A new Python MicroAsset sharing `asset`.
py::Result<py::Ref> wrap_asset(vorn_micro::SharedAsset asset);

// The micro registration step: MicroError, MicroAsset, MicroMarkup,
// MicroRegistry, then micro_markup, micro_load_package, micro_create_package
// and micro_mode; stops at the first failure.
py::Result<py::Unit> register_(PyObject* module);

// markup.cpp: MicroMarkup through the renderable bridge, and the functions.
py::Result<py::Unit> add_markup_class(PyObject* module);
py::Result<py::Unit> add_functions(PyObject* module);

}  // namespace pyvorn_native::micro
