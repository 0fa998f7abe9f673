// pyvorn_native::art::gif: the Python animation classes AnimatedArt, GifFrame
// and Stage, the function show_cursor_sequence, and playback on a Python
// console with the interpreter lock released.
#pragma once

#include <Python.h>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::art::gif {

// The animation registration (run by the art step after the FIGlet group).
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::art::gif
