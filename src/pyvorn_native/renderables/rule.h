// The Python class Rule ("pyvorn.rule.Rule").
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::renderables {

// Whether `obj` is a Rule that ends without a line break: its `end` does not
// finish with "\n" and its title is true (an error of the truth test counts
// as false).
bool rule_ends_inline(py::Borrowed obj);

}  // namespace pyvorn_native::renderables
