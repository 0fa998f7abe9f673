// Shared pieces of the Text and Lines classes (private to this folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "pyvorn_native/text/ops.h"
#include "pyvorn_native/text/text.h"

namespace pyvorn_native::text {

const py::Class<Text>& text_class();
const py::Class<Lines>& lines_class();

using py::Borrowed;
using py::checked;
using py::err;
using py::Ref;
using py::Result;
using py::truth;
using py::Unit;

// ---- small interpreter helpers

PyObject* assertion_error_type();
PyObject* zero_division_error_type();


const char* justify_name(vorn::Justify j);
const char* overflow_name(vorn::Overflow o);

// ---- argument conversions

// None or absent: the empty style; a Style: its engine style; "" the empty
// style; another str the name; else "style must be a str or a Style".
py::Result<vorn::StyleType> base_style(py::Borrowed obj);
// A Style: its engine style; any str: the name; else the TypeError.
py::Result<vorn::StyleType> span_style(py::Borrowed obj);
// None or absent: none; 1 to 65536; else the ValueError, OverflowError or
// MemoryError of the tab size.
py::Result<std::optional<std::size_t>> tab_size_arg(py::Borrowed obj);
// A Style carrying the metadata dictionary `obj` (Style.from_meta).
py::Result<py::Ref> meta_style(py::Borrowed obj);
// A new Python object for a style value: a Style, or the name as a str.
py::Result<py::Ref> style_object(const vorn::StyleType& style);
// console.get_style(style) or console.get_style(style, default=...), which
// must give a Style; its engine style.
py::Result<vorn::Style> console_style(py::Borrowed console, const vorn::StyleType& style,
                                      py::Borrowed default_value);
// The style of the character at `offset` as `console` resolves it.
py::Result<vorn::Style> style_at_offset(py::Borrowed console, const vorn::Text& t, int64_t offset);

// Aligns the lines in place (the common routine of Text.wrap and
// Lines.justify); `justify` is a name, `overflow` already checked.
py::Result<py::Unit> justify_lines(py::Borrowed console, std::vector<vorn::Text>& lines, std::size_t width,
                                   std::string_view justify, vorn::Overflow overflow);

// A new Lines holding `texts` as new Text objects with `end`.
py::Result<py::Ref> make_lines(std::vector<vorn::Text> texts, const std::string& end = "\n");

}  // namespace pyvorn_native::text
