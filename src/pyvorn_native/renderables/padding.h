// The Python class Padding ("pyvorn.padding.Padding") and the reading of a
// padding specification that Columns shares.
#pragma once

#include "pyvorn_native/py/py.h"
#include "vorn/padding.h"

namespace pyvorn_native::renderables {

// An int gives all four sides; any other iterable of 1, 2 or 4 elements gives
// them in CSS order (ValueError "1, 2 or 4 integers required for padding; {}
// given" otherwise); each side 0 to 65536 (ValueError "padding must be
// between 0 and 65536, got {}").
py::Result<vorn::PaddingSizes> unpack(py::Borrowed pad);

}  // namespace pyvorn_native::renderables
