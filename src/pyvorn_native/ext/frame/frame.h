// The frame group ("pyvorn.ext.frame"): the Python class over the engine's
// cell frame, offered by the module as `RenderFrame`.
#pragma once

#include <optional>
#include <string_view>

#include "pyvorn_native/py/py.h"
#include "vorn/color.h"
#include "vorn_ext/frame.h"

namespace pyvorn_native::ext::frame {

// The native value of a Python frame; it never changes.
struct Frame {
  vorn_ext::frame::Frame core;
};

// Adds the class under the module attribute "RenderFrame" (no "Frame").
py::Result<py::Unit> register_(PyObject* module);

// A new Python frame holding `frame` (what RenderTarget.frame returns).
py::Result<py::Ref> to_python(vorn_ext::frame::Frame frame);

// A colour-system name: exactly "truecolor", "256", "standard", "windows", or
// "none" for no styles; else ValueError "invalid color_system {quoted};
// expected truecolor, 256, standard, windows or None".
py::Result<std::optional<vorn::ColorSystem>> color_system(std::string_view name);

}  // namespace pyvorn_native::ext::frame
