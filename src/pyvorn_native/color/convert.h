// Colour arguments and colour values across the Python boundary, and the
// registration of the colour classes (ColorSystem, ColorType, ColorTriplet,
// Color, Span, Tag), which are written in Python and executed at start-up.
#pragma once

#include <optional>
#include <string_view>

#include <cstdint>
#include <string>
#include <string_view>

#include "pyvorn_native/py/py.h"
#include "vorn/color.h"

namespace pyvorn_native::color {

// A str is parsed; a Color (or any 4-tuple of name, type number, palette
// number or None, RGB 3-tuple or None) is taken as it is; otherwise TypeError
// "a color must be a str or a Color" (ValueError "{} is not a valid ColorType"
// for a type number outside 0..4).
py::Result<vorn::Color> core_color(py::Borrowed obj);
// A new Python Color for an engine colour.
py::Result<py::Ref> py_color(const vorn::Color& color);
// 1 standard, 2 eight-bit, 3 truecolor, 4 windows; else ValueError
// "{} is not a valid ColorSystem".
py::Result<vorn::ColorSystem> core_system(py::Borrowed obj);
py::Result<vorn::ColorSystem> core_system(int64_t number);
// Colour text to an engine colour; ColorParseError with the Python-facing
// message on failure.
py::Result<vorn::Color> parse(std::string_view text);
// The colour as `system` shows it, with the Windows palette rules.
vorn::Color downgrade(const vorn::Color& color, vorn::ColorSystem system);
// Python's repr of a str holding `text` (takes the interpreter lock itself).
std::string python_repr(std::string_view text);
// A new Python ColorTriplet.
py::Result<py::Ref> py_triplet(vorn::ColorTriplet rgb);
// A new Python Span (start and end in characters; `style` a str or a Style).
py::Result<py::Ref> py_span(int64_t start, int64_t end, py::Borrowed style);

// The colour registration step: ColorParseError, the colour functions, then
// the emoji and markup group. The classes of the embedded source are made on
// first use (lazy_attr, or any conversion that needs them).
py::Result<py::Unit> register_(PyObject* module);
// The module attribute `name` when it is one of the colour classes (made
// now if need be), else nothing.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);

}  // namespace pyvorn_native::color
