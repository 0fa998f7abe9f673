// The alternate-screen and pager contexts behind Console.screen and
// Console.pager: `Screen` (a renderable filling the terminal), `ScreenContext`
// (a `with` block on the alternate screen), `PagerContext` (captures what the
// block prints and shows it through a pager), `Pager` (a base class whose
// `show` subclasses implement) and `SystemPager` (pydoc's pager).
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::screen {

// A Screen whose renderable is a _Group of `renderable`, no style,
// application mode off (a live display's renderable on the alternate screen).
py::Result<py::Ref> wrap(py::Borrowed renderable);

// Adds Screen, ScreenContext, Pager, SystemPager and PagerContext.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::live::screen
