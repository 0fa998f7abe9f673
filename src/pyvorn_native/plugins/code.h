// Python code highlighters and highlighted-code values ("pyvorn.plugins").
//
// `HighlightSpan`, `HighlightedLine` and `HighlightedCode` are the Python form
// of the engine's highlighted code, with character offsets instead of byte
// offsets. `CodeHighlighter` is both the base class of code highlighters
// written in Python and the handle through which Python calls an engine code
// highlighter. `PyCodeHighlighter` drives any Python object with `highlight`
// and `default_theme` as an engine code highlighter; it takes the interpreter
// lock itself, so the engine may call it from any thread.
//
// Every result, from either side, passes `validate`: one line per line of the
// code (split at "\n" only), spans non-empty, ascending, not overlapping,
// inside their line and on character boundaries, and no hyperlinks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/plugins/held.h"
#include "vorn/color.h"
#include "vorn/protocol.h"
#include "vorn/style.h"

namespace pyvorn_native::plugins::code {

// Python-side values (character offsets).
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  vorn::Style style;
  bool operator==(const Span&) const = default;
};

struct Line {
  std::vector<Span> spans;
  std::optional<vorn::Style> newline_style;
  bool operator==(const Line&) const = default;
};

struct Code {
  std::vector<Line> lines;
  std::optional<vorn::Color> background;
  vorn::Style default_style;
  bool operator==(const Code&) const = default;
};

// The code's lines as Python's `code.split("\n")` gives them.
std::vector<std::string_view> split_lines(std::string_view code);
// The byte offset just after `index` characters of `line`; none past its end.
std::optional<std::size_t> byte_offset(std::string_view line, std::uint64_t index);

// Character offsets to byte offsets, line by line (a span reaching past its
// line gets offsets that validation drops).
vorn::HighlightedCode to_core(std::string_view code, const Code& value);
// Byte offsets to character offsets (for validated results).
Code from_core(std::string_view code, const vorn::HighlightedCode& value);
// See the header comment. Never fails.
vorn::HighlightedCode validate(std::string_view code, vorn::HighlightedCode value);

// A HighlightSpan (copied) or a (start, end, style) tuple.
py::Result<Span> span_arg(py::Borrowed obj);
// A HighlightedLine (copied) or an iterable of spans (not a str).
py::Result<Line> line_arg(py::Borrowed obj);
// Every item of an iterable read by line_arg; the first failure ends it.
py::Result<std::vector<Line>> lines_of(py::Borrowed iterable);

// The engine code highlighter for a Python argument: the handle of a
// CodeHighlighter that has one, else a PyCodeHighlighter over the object.
py::Result<std::shared_ptr<const vorn::CodeHighlighter>> code_highlighter_arg(py::Borrowed obj);
// A new CodeHighlighter handle over an engine code highlighter.
py::Result<py::Ref> handle_to_py(std::shared_ptr<const vorn::CodeHighlighter> highlighter);

// A new Python HighlightedCode.
py::Result<py::Ref> code_to_py(Code value);
// The value of a HighlightedCode object, or null.
const Code* as_code(py::Borrowed obj);

// HighlightSpan, HighlightedLine, HighlightedCode.
py::Result<py::Unit> register_values(PyObject* module);
// CodeHighlighter.
py::Result<py::Unit> register_class(PyObject* module);

}  // namespace pyvorn_native::plugins::code
