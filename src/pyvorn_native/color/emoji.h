// The Python class Emoji ("pyvorn.emoji.Emoji") with NoEmoji, the function
// render_markup, and the module function escape.
#pragma once

#include <memory>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"

namespace pyvorn_native::color::emoji {

// The engine renderable of an Emoji instance (one segment: its characters
// in its style, resolved through the console): the converter the renderable
// bridge registers for the class. TypeError "style must be a str or a Style"
// for a style of another type; a TypeError for an object that is no Emoji.
py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(py::Borrowed emoji);
// The Emoji class object (created on first use), for the bridge's registry.
PyTypeObject* emoji_type();

// NoEmoji, Emoji, render_markup (the last group of the colour step).
py::Result<py::Unit> register_(PyObject* module);

// The module function `escape` (the second registration step).
py::Result<py::Unit> register_escape(PyObject* module);

}  // namespace pyvorn_native::color::emoji
