#include "pyvorn_native/ext/common.h"

#include "pyvorn_native/errors.h"

namespace pyvorn_native::ext::common {

py::Result<py::Unit> register_(PyObject* module) { return errors::add_family(module, errors::Family::Ext); }

}  // namespace pyvorn_native::ext::common
