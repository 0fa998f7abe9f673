// Classes that members hand their work over to and that this build does not
// have yet.
//
// The member looks the class up by name in pyvorn._native through
// `handed_over_class`; until the class exists the member fails with
// NotImplementedError "{member} needs the {class} class, which this build
// does not have yet" instead of an AttributeError. The table of rows is in
// missing.cpp: the work that adds a class deletes its row.
#pragma once

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::missing {

// The class `member` hands over to (a row of the table), from pyvorn._native.
py::Result<py::Ref> handed_over_class(const char* member);

}  // namespace pyvorn_native::missing
