// The Python class Measurement ("pyvorn.measure.Measurement") and the reading
// of measurements returned from Python.
#pragma once

#include <cstdint>

#include "pyvorn_native/py/py.h"
#include "vorn/measure.h"

namespace pyvorn_native::protocol {

// The native value of a Python Measurement (fields not kept ordered).
struct Measurement {
  int64_t minimum = 0;
  int64_t maximum = 0;

  // A Measurement, an object with integer `minimum` and `maximum`, or a tuple
  // of two integers; else TypeError "__vorn_measure__ must return a
  // Measurement, not {type name}".
  static py::Result<Measurement> extract_any(py::Borrowed value);
};

// A new Python Measurement holding the engine measurement's two widths.
py::Result<py::Ref> measurement_to_python(const vorn::Measurement& m);
// The class (for the registration step).
py::Result<py::Unit> add_measurement_class(PyObject* module);

}  // namespace pyvorn_native::protocol
