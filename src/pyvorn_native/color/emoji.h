// The Python class Emoji ("pyvorn.emoji.Emoji") with NoEmoji, the function
// render_markup, and the module function escape.
#pragma once

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::color::emoji {

// NoEmoji, Emoji, render_markup (the last group of the colour step).
py::Result<py::Unit> register_(PyObject* module);

// The module function `escape` (the second registration step).
py::Result<py::Unit> register_escape(PyObject* module);

}  // namespace pyvorn_native::color::emoji
