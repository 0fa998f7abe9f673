// The Python class Console ("pyvorn.console.Console") and its companions
// Capture, ThemeContext and _PrintItem.
//
// This header is what the rest of the module needs; a class that prints
// through a console includes console/state.h (its settings, snapshots and
// output path).
#pragma once

#include "pyvorn_native/py/error.h"
#include "vorn/segment.h"

namespace pyvorn_native::protocol {
struct ConsoleOptions;
}

namespace pyvorn_native::console {

// The native value of a Python Console (console/state.h).
struct PyConsole;

// The console of `obj` when it is a Console (or subclass) instance, else null.
PyConsole* as_console(py::Borrowed obj);

// Whether `obj` is a Console of the class itself (not a subclass) whose class
// still has its own `render_lines`: then `lines_of` gives what a call of it
// would, without Python objects in between.
bool own_render_lines(py::Borrowed obj);
// The lines `console.render_lines(obj, options, style=style, pad=pad)` returns
// (`style` None for none), as engine lines.
py::Result<vorn::Lines> lines_of(py::Borrowed console, py::Borrowed obj, const protocol::ConsoleOptions& options,
                                 py::Borrowed style, bool pad);

// Whether `obj` is a Console of the class itself whose class still has its own
// `__enter__`, `print` and `__exit__`: then `print_held_uncropped` does what
// calls of them would.
bool own_print(py::Borrowed obj);
// `console.__enter__(); console.print(obj, crop=False); console.__exit__(...)`
// for a console `own_print` accepts: the error of `__exit__` wins over the
// error of the print.
py::Result<py::Unit> print_held_uncropped(py::Borrowed console, py::Borrowed obj);

// Takes `live` off the live stack of `console` (a Console or subclass
// instance) wherever it stands, for a display that stops while one started
// after it still runs. False when `console` is not a Console or `live` is not
// on its stack.
bool remove_live(py::Borrowed console, py::Borrowed live);

// Registers _PrintItem, Console, Capture and ThemeContext.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::console
