// Following `__vorn__` and recognising objects.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::renderable {

// Follows `__vorn__` until an object without it, a class object or a type
// already produced during this cast. Classes are never cast. An object that
// answers every attribute name (a mock) is cast to its repr.
py::Result<py::Ref> vorn_cast(py::Borrowed obj);

// A str, a registered native class, or an object with `__vorn__` or
// `__vorn_console__` (not cast first).
py::Result<bool> is_renderable(py::Borrowed obj);

// Whether the pretty printer lays `obj` out as a structure: the builtin and
// collections containers, os.environ, array, MappingProxyType, dataclass
// instances, objects with `__vorn_repr__` and attrs instances.
py::Result<bool> is_expandable(py::Borrowed obj);

}  // namespace pyvorn_native::renderable
