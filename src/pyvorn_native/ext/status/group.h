// The status group: transfers ("pyvorn.ext.transfer"), retries, rate limits
// and countdowns ("pyvorn.ext.countdown") and notifications
// ("pyvorn.ext.notify").
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::ext::status {

// Adds the thirteen names in their fixed order, stopping at the first failure.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::status
