// The highlighter classes ("pyvorn.highlighter"): Highlighter, NullHighlighter,
// RegexHighlighter, ReprHighlighter, JSONHighlighter and ISO8601Highlighter,
// and the routines that apply a highlighter object to an engine text.
//
// The classes are small Python classes (made once at registration) whose
// methods call the native routines below; Python code subclasses them freely.
// A repr or ISO 8601 highlighter that still carries its class's own
// `highlights` list and `base_style` runs on the engine's precompiled
// patterns; any other pattern goes through Python's `re`.
#pragma once

#include <optional>
#include <string>

#include <string_view>

#include "pyvorn_native/py/py.h"
#include "vorn/text.h"

namespace pyvorn_native::code::highlighter {

// Applies `highlighter.highlights` with `highlighter.base_style` to `text`
// (the engine patterns for the unchanged built-in lists). On an error the
// text may hold some of the new spans: callers work on a copy.
py::Result<py::Unit> regex_highlight(py::Borrowed highlighter, vorn::Text& text);
// Styles `text` with every named group of every match of `pattern` (anything
// `re.finditer` accepts), as the style name base_style + group name; groups
// that did not take part or matched nothing add no span.
py::Result<py::Unit> highlight_regex(vorn::Text& text, py::Borrowed pattern, std::string_view base_style);
// The JSON highlighting with the attributes of `highlighter` (its patterns,
// then "json.key" over every string followed, after blanks, by ":").
py::Result<py::Unit> json_highlight(py::Borrowed highlighter, vorn::Text& text);
// json_highlight with the process-wide JSONHighlighter instance.
py::Result<py::Unit> json(vorn::Text& text);
// json for the text of a json.dumps call written with `indent` (none for
// one line) and `ensure_ascii`. While the process-wide instance uses the
// built-in patterns and the engine's JSON writer gives the very same text, the
// writer's token spans are laid on directly: they are exactly what the patterns
// find in such text, without a pattern search over it.
py::Result<py::Unit> json_dumped(vorn::Text& text, const std::optional<std::string>& indent, bool ensure_ascii);
// Whether json_dumped lays the writer's spans on wherever the writer gives
// the very same text: the process-wide instance uses the built-in patterns.
py::Result<bool> json_writer_spans();
// A new Python Text holding `text`.
py::Result<py::Ref> new_text(vorn::Text text);

// The class objects, made on first use (null when making them failed).
py::Borrowed null_highlighter_class();
py::Borrowed repr_highlighter_class();

// Lists the six classes in `__all__` in their order; they are made on first
// use (their Python source is compiled then), through lazy_attr.
py::Result<py::Unit> register_(PyObject* module);
// One of the six classes by name, or nothing for another name.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);

}  // namespace pyvorn_native::code::highlighter
