#include "pyvorn_native/plugins/plugins.h"

#include "pyvorn_native/plugins/adapters.h"
#include "pyvorn_native/plugins/code.h"
#include "pyvorn_native/plugins/errors.h"
#include "pyvorn_native/plugins/plugin.h"
#include "pyvorn_native/plugins/registry.h"
#include "pyvorn_native/plugins/types.h"

namespace pyvorn_native::plugins {

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  constexpr Step steps[] = {types::register_,  errors::register_,   code::register_values, code::register_class,
                            adapters::register_, plugin::register_, registry::register_};
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::plugins
