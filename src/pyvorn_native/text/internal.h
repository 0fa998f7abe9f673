// Shared pieces of the Text and Lines classes (private to this folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/convert.h"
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

// The Python list of a text's spans and the Python object of its base style
// (text.cpp).
py::Result<py::Ref> spans_of(const vorn::Text& t);
py::Result<py::Ref> base_style_of(const vorn::Text& t);

// ---- the methods of Text listed in its table (text.cpp) and written in the
// files of their topic

// Layout: wrapping, splitting, padding, cropping, highlighting (layout.cpp).
namespace layout {
Result<Ref> wrap(const Text& self, Borrowed console, convert::Index width_arg, std::optional<std::string_view> justify,
                 std::optional<std::string_view> overflow, Borrowed tab_size_arg, std::optional<bool> no_wrap);
Result<Ref> split(const Text& self, std::string_view separator, bool include_separator, bool allow_blank);
Result<Ref> divide(const Text& self, Borrowed offsets);
Result<Text> join(const Text& self, Borrowed lines);
Result<Unit> pad(Text& self, convert::Index count, std::string_view character);
Result<Unit> pad_left(Text& self, convert::Index count, std::string_view character);
Result<Unit> pad_right(Text& self, convert::Index count, std::string_view character);
Result<Unit> align(Text& self, std::string_view align, convert::Index width_arg, std::string_view character);
Result<Unit> truncate(Text& self, convert::Index max_width, std::optional<std::string_view> overflow, bool pad);
Result<Ref> fit(const Text& self, convert::Index width_arg);
Result<Unit> set_length(Text& self, convert::Index new_length);
Result<Unit> right_crop(Text& self, Borrowed amount);
void rstrip(Text& self);
void rstrip_end(Text& self, convert::Index size_arg);
void remove_suffix(Text& self, std::string_view suffix);
Result<Unit> extend_style(Text& self, convert::Index spaces_arg);
Result<Unit> expand_tabs(Text& self, std::optional<convert::Index> tab_size);
Result<std::size_t> highlight_regex(Text& self, Borrowed re_highlight, Borrowed style, std::string_view prefix);
Result<std::size_t> highlight_words(Text& self, Borrowed words, Borrowed style, bool case_sensitive);
std::size_t detect_indentation(const Text& self);
Result<Text> with_indent_guides(const Text& self, std::optional<convert::Index> indent_size,
                                std::string_view character, Borrowed style);
}  // namespace layout

// Output: render, the render protocol, markup and repr (output.cpp).
namespace output {
Result<Ref> render(const Text& self, Borrowed console, std::string_view end);
Result<Ref> vorn_console(Borrowed self, Borrowed console, Borrowed options);
Result<Ref> vorn_measure(const Text& self, Borrowed console, Borrowed options);
std::string markup(const Text& self);
Result<std::string> text_repr(const Text& self);
}  // namespace output

}  // namespace pyvorn_native::text
