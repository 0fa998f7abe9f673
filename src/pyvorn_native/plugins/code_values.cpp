// HighlightSpan, HighlightedLine and HighlightedCode; conversions and
// validation.
#include <fmt/format.h>

#include <algorithm>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/plugins/code.h"
#include "pyvorn_native/plugins/common.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/ops.h"
#include "vorn_plugin_api/plugin.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::plugins::code {

namespace {

using py::Borrowed;
using py::Ref;

// A null style is written as an empty string in reprs, without asking it for a definition.
std::string style_text(const vorn::Style& s) { return s.is_null() ? std::string() : s.definition(); }

// Spans and the code's default style are stored as plain styles, so an absent one becomes a
// default-constructed style. A line's newline_style does not go through here and stays optional.
vorn::Style or_empty(std::optional<vorn::Style> s) { return s ? std::move(*s) : vorn::Style(); }

// Offsets of one line, found in its table of characters instead of counting
// from the line's start, so that a line with many spans converts in linear time.
std::optional<std::size_t> byte_of(const text::ops::CharIndex& index, std::uint64_t chars) {
  // An index equal to the number of characters is valid and means the line's end. In "añb", with 3
  // characters in 4 bytes, index 2 gives byte 3, index 3 gives byte 4 and index 4 gives nothing.
  // The comparison comes before the cast, so a huge value is refused before it could be narrowed.
  if (chars > index.chars()) return std::nullopt;
  return index.to_byte(static_cast<std::size_t>(chars));
}

// Unlike byte_of, this does not refuse an offset past the end but moves it to the end: byte 10 of
// a 4-byte line is looked up as byte 4.
std::size_t chars_before(const text::ops::CharIndex& index, std::string_view line, std::size_t byte) {
  return index.to_char(std::min(byte, line.size()));
}

// A UTF-8 continuation byte has 10 as its top two bits, so a position is a boundary unless it
// points at such a byte. In "é", the bytes C3 A9, offsets 0 and 2 are boundaries and 1 is not, as
// A9 & C0 is 80. The size test stands before s[i], so nothing is read past the end and larger
// offsets give false.
bool on_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

// ---- HighlightSpan

py::Result<Span> make_span(std::uint64_t start, std::uint64_t end, Borrowed style) {
  py::Result<std::optional<vorn::Style>> s = style::resolved_style(style);
  if (!s) return py::err(std::move(s).error());
  return Span{start, end, or_empty(std::move(*s))};
}

std::uint64_t span_start(const Span& s) { return s.start; }
std::uint64_t span_end(const Span& s) { return s.end; }
py::Result<py::Ref> span_style(const Span& s) { return style::to_python(s.style); }

std::string span_repr(const Span& s) {
  return fmt::format("HighlightSpan({}, {}, {})", s.start, s.end, vorn_plugin_api::quoted(style_text(s.style)));
}

py::Ref span_compare(const Span& self, Borrowed other, int op) {
  // For `<` and the other ordering operators NotImplemented lets Python try the other operand and
  // then raise its usual TypeError.
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const Span* o = py::instance_value<Span>(other);
  // For an object of another type `o` is null, which counts as unequal and not as an error:
  // comparing a span with 7 gives False for == and True for !=. The outer comparison is what
  // reverses the answer for Py_NE.
  return boolean((o && *o == self) == (op == Py_EQ));
}

const py::Class<Span>& span_class() {
  static const py::Class<Span> cls("pyvorn.plugins.HighlightSpan",
                                   "A style over characters [start, end) of one line of highlighted code.",
                                   {
                                       py::init<&make_span>("HighlightSpan(start, end, style)"),
                                       py::getter<&span_start>("start", "The first character."),
                                       py::getter<&span_end>("end", "The character after the last."),
                                       py::getter<&span_style>("style", "The span's style."),
                                       py::repr<&span_repr>(),
                                       py::richcompare<&span_compare>(),
                                       py::unhashable(),
                                   });
  return cls;
}

// ---- HighlightedLine

py::Result<std::vector<Span>> spans_of(Borrowed iterable) {
  // Items pass through span_arg, so HighlightSpan objects and tuples can be mixed in one iterable.
  // A failure drops the spans already read.
  std::vector<Span> out;
  py::Result<py::Unit> r = py::for_each(iterable, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<Span> s = span_arg(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

py::Result<Line> make_line(Borrowed spans, Borrowed newline_style) {
  py::Result<std::optional<vorn::Style>> nl = style::resolved_style(newline_style);
  if (!nl) return py::err(std::move(nl).error());
  Line line;
  line.newline_style = std::move(*nl);
  // A null `spans` and None both leave the line without spans; other values have to be iterable.
  if (spans && !spans.is_none()) {
    py::Result<std::vector<Span>> list = spans_of(spans);
    if (!list) return py::err(std::move(list).error());
    line.spans = std::move(*list);
  }
  return line;
}

// Builds a new list on each call, so appending to the result or clearing it leaves the line
// unchanged.
py::Result<py::Ref> line_spans(const Line& l) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const Span& s : l.spans) {
    // to_python returns a new reference and PyList_Append adds one of its own, so `item` has to
    // release the first at the end of each pass.
    Ref item = Ref::steal(py::to_python(s));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<py::Ref> line_newline_style(const Line& l) {
  if (!l.newline_style) return Ref::none();
  return style::to_python(*l.newline_style);
}

// The newline style is left out, so two lines that differ only in it print alike.
std::string line_repr(const Line& l) {
  std::vector<std::string> parts;
  for (const Span& s : l.spans) parts.push_back(span_repr(s));
  return fmt::format("HighlightedLine([{}])", fmt::join(parts, ", "));
}

py::Ref line_compare(const Line& self, Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const Line* o = py::instance_value<Line>(other);
  return boolean((o && *o == self) == (op == Py_EQ));
}

const py::Class<Line>& line_class() {
  static const py::Class<Line> cls("pyvorn.plugins.HighlightedLine",
                                   "The styled spans of one line of highlighted code."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  spans=None          A new list of the line's spans.\n"
                                   "  newline_style=None  the style of the line break, or None.",
                                   {
                                       py::init<&make_line>("HighlightedLine(spans=None, newline_style=None)"),
                                       py::getter<&line_spans>("spans", "A new list of the line's spans."),
                                       py::getter<&line_newline_style>("newline_style",
                                                                       "The style of the line break, or None."),
                                       py::repr<&line_repr>(),
                                       py::richcompare<&line_compare>(),
                                       py::unhashable(),
                                   });
  return cls;
}

// ---- HighlightedCode

py::Result<Code> make_code(Borrowed lines, Borrowed background, Borrowed default_style) {
  Code code;
  if (background && !background.is_none()) {
    py::Result<std::string_view> text = py::from_python<std::string_view>(background);
    if (!text) return py::err(std::move(text).error().while_processing("background"));
    // Text that is not a valid colour raises StyleSyntaxError, whereas a value that cannot be read
    // as text has already failed above with an error naming `background`.
    vorn::VornResult<vorn::Color> c = vorn::Color::parse(*text);
    if (!c) return py::err(pyvorn_native::errors::StyleSyntaxError::new_err(c.error().to_string()));
    code.background = std::move(c).value();
  }
  py::Result<std::optional<vorn::Style>> ds = style::resolved_style(default_style);
  if (!ds) return py::err(std::move(ds).error());
  code.default_style = or_empty(std::move(*ds));
  if (lines && !lines.is_none()) {
    py::Result<std::vector<Line>> read = lines_of(lines);
    if (!read) return py::err(std::move(read).error());
    code.lines = std::move(*read);
  }
  return code;
}

// Works as line_spans does, one level up: the list is new on each call, and changing it does not
// change the code object.
py::Result<py::Ref> code_lines(const Code& c) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const Line& l : c.lines) {
    Ref item = Ref::steal(py::to_python(l));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

std::optional<std::string> code_background(const Code& c) {
  if (!c.background) return std::nullopt;
  return c.background->name;
}

py::Result<py::Ref> code_default_style(const Code& c) { return style::to_python(c.default_style); }
std::size_t code_len(const Code& c) { return c.lines.size(); }
std::string code_repr(const Code& c) { return fmt::format("<HighlightedCode lines={}>", c.lines.size()); }

py::Ref code_compare(const Code& self, Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const Code* o = py::instance_value<Code>(other);
  return boolean((o && *o == self) == (op == Py_EQ));
}

const py::Class<Code>& code_class() {
  static const py::Class<Code> cls(
      "pyvorn.plugins.HighlightedCode", "Highlighted source code: one HighlightedLine per line of the code."
      "\n"
      "\n"
      "Arguments:\n"
      "  lines=None          A new list of the lines.\n"
      "  background=None     the background colour's name, or None.\n"
      "  default_style=None  the style of text no span covers.",
      {
          py::init<&make_code>("HighlightedCode(lines=None, background=None, default_style=None)"),
          py::getter<&code_lines>("lines", "A new list of the lines."),
          py::getter<&code_background>("background", "The background colour's name, or None."),
          py::getter<&code_default_style>("default_style", "The style of text no span covers."),
          py::len<&code_len>(),
          py::repr<&code_repr>(),
          py::richcompare<&code_compare>(),
          py::unhashable(),
      });
  return cls;
}

}  // namespace

// ---- conversions and rules

std::vector<std::string_view> split_lines(std::string_view code) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    std::size_t nl = code.find('\n', at);
    if (nl == std::string_view::npos) {
      out.push_back(code.substr(at));
      return out;
    }
    out.push_back(code.substr(at, nl - at));
    // After a final newline this equals code.size(); find then returns npos, and substr at the
    // size is a valid empty view that becomes the last line.
    at = nl + 1;
  }
}

// Builds a character table for a single lookup. When many offsets of one line are needed, it is
// cheaper to keep one CharIndex, as to_core does.
std::optional<std::size_t> byte_offset(std::string_view line, std::uint64_t index) {
  return byte_of(text::ops::CharIndex(line), index);
}

// Turns character offsets into byte offsets line by line. The result has as many lines as `value`,
// whatever the text has; validate evens that out, so its result is passed there before the engine
// gets it.
vorn::HighlightedCode to_core(std::string_view code, const Code& value) {
  const std::vector<std::string_view> lines = split_lines(code);
  vorn::HighlightedCode out;
  out.background = value.background;
  out.default_style = value.default_style;
  for (std::size_t i = 0; i < value.lines.size(); ++i) {
    // A line beyond the end of the code is measured against empty text, where offset 0 is the only
    // one that resolves.
    const std::string_view text = i < lines.size() ? lines[i] : std::string_view();
    vorn::HighlightedLine line;
    line.newline_style = value.lines[i].newline_style;
    // Lines without spans skip the character table, which has nothing to convert for them.
    if (value.lines[i].spans.empty()) {
      out.lines.push_back(std::move(line));
      continue;
    }
    const text::ops::CharIndex index(text);
    for (const Span& s : value.lines[i].spans) {
      std::optional<std::size_t> a = byte_of(index, s.start), b = byte_of(index, s.end);
      // An offset past the line's end spoils the whole span; it is not shortened to fit. For the
      // line "abc", a span (1, 9) gets SIZE_MAX at both ends, so its start is not below its end
      // and validate drops it.
      if (!a || !b) a = b = SIZE_MAX;
      line.spans.push_back(vorn::HighlightSpan{*a, *b, s.style});
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

// The reverse of to_core, with one difference: byte offsets beyond the line are clamped to its
// end, not marked as unusable. `code` must be the text that the value was made for, or the
// character counts come out wrong.
Code from_core(std::string_view code, const vorn::HighlightedCode& value) {
  const std::vector<std::string_view> lines = split_lines(code);
  Code out;
  out.background = value.background;
  out.default_style = value.default_style;
  for (std::size_t i = 0; i < value.lines.size(); ++i) {
    const std::string_view text = i < lines.size() ? lines[i] : std::string_view();
    Line line;
    line.newline_style = value.lines[i].newline_style;
    if (!value.lines[i].spans.empty()) {
      const text::ops::CharIndex index(text);
      for (const vorn::HighlightSpan& s : value.lines[i].spans)
        line.spans.push_back(Span{chars_before(index, text, s.start), chars_before(index, text, s.end), s.style});
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

// Fits a highlighter's answer to `code`. Unusable spans are left out without an error, and
// afterwards the spans of a line are non-empty, in order, free of overlap, inside the line and on
// character boundaries.
vorn::HighlightedCode validate(std::string_view code, vorn::HighlightedCode value) {
  const std::vector<std::string_view> lines = split_lines(code);
  // Surplus lines are cut and missing ones added without spans, so index `i` is valid in both
  // lists in the loop below.
  value.lines.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = lines[i];
    vorn::HighlightedLine& line = value.lines[i];
    std::vector<vorn::HighlightSpan> kept;
    std::size_t last_end = 0;
    for (vorn::HighlightSpan& s : line.spans) {
      // Spans are compared with the last one kept, not the last one seen. On a line of 7 bytes,
      // (0, 4), (2, 6), (4, 7) loses the middle span, which starts before 4, and keeps the third,
      // since touching is allowed. Nothing is sorted, so a span listed after a later one is
      // dropped.
      if (s.start >= s.end || s.start < last_end || s.end > text.size() || !on_boundary(text, s.start) ||
          !on_boundary(text, s.end))
        continue;
      last_end = s.end;
      // Kept spans have their style's link reset, and the newline and default styles below are
      // treated the same way.
      s.style = s.style.update_link(std::nullopt);
      kept.push_back(std::move(s));
    }
    line.spans = std::move(kept);
    if (line.newline_style) line.newline_style = line.newline_style->update_link(std::nullopt);
  }
  value.default_style = value.default_style.update_link(std::nullopt);
  return value;
}

py::Result<Span> span_arg(Borrowed obj) {
  if (const Span* s = py::instance_value<Span>(obj)) return *s;
  // A tuple subclass such as a named tuple is accepted too, but a list of three items is not.
  if (PyTuple_Check(obj.get())) {
    if (PyTuple_Size(obj.get()) != 3) return py::err(py::type_error("a span tuple must be (start, end, style)"));
    py::Result<std::int64_t> a = py::from_python<std::int64_t>(PyTuple_GetItem(obj.get(), 0));
    if (!a) return py::err(std::move(a).error());
    py::Result<std::int64_t> b = py::from_python<std::int64_t>(PyTuple_GetItem(obj.get(), 1));
    if (!b) return py::err(std::move(b).error());
    std::int64_t start = *a, end = *b;
    // The values are read as signed so that a negative one can be caught before the cast to
    // unsigned would make it huge. A tuple starting (-1, 4) becomes the empty span (0, 0), which
    // validate drops, and no exception is raised.
    if (start < 0 || end < 0) start = end = 0;
    py::Result<std::optional<vorn::Style>> st = style::resolved_style(PyTuple_GetItem(obj.get(), 2));
    if (!st) return py::err(std::move(st).error());
    return Span{static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end), or_empty(std::move(*st))};
  }
  return py::err(py::type_error("a span must be a HighlightSpan or a (start, end, style) tuple"));
}

// Accepts any mixture that line_arg accepts, and gives the complete list or an error. The number
// of lines is not checked here, because the source text is not known yet; validate does that.
py::Result<std::vector<Line>> lines_of(Borrowed iterable) {
  std::vector<Line> out;
  py::Result<py::Unit> r = py::for_each(iterable, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<Line> l = line_arg(item);
    if (!l) return py::err(std::move(l).error());
    out.push_back(std::move(*l));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

py::Result<Line> line_arg(Borrowed obj) {
  if (const Line* l = py::instance_value<Line>(obj)) return *l;
  // A string is iterable as well. Without this test it would be read character by character and
  // fail with a message about spans, or, if empty, pass as a line without spans.
  if (PyUnicode_Check(obj.get())) return py::err(py::type_error("a line must be a HighlightedLine or a list of spans"));
  py::Result<std::vector<Span>> spans = spans_of(obj);
  if (!spans) return py::err(std::move(spans).error());
  // A bare iterable of spans has no place for a newline style, so that is left unset.
  return Line{std::move(*spans), std::nullopt};
}

py::Result<py::Ref> code_to_py(Code value) {
  // All three types are needed, not just the outer one: reading `lines` and then `spans` on the
  // result creates line and span objects through to_python. A null type means a pending Python
  // exception, which is returned.
  if (!code_class().type() || !line_class().type() || !span_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(std::move(value)));
}

// Null when the object is not a HighlightedCode. Otherwise the pointer refers to the value inside
// the Python object, so it may be used only while that object is alive.
const Code* as_code(Borrowed obj) { return py::instance_value<Code>(obj); }

py::Result<py::Unit> register_values(PyObject* module) {
  // Each later step runs only if the one before succeeded, so the first error is the one returned.
  py::Result<py::Unit> r = py::add_class_later<&span_class>(module, "HighlightSpan");
  if (r) r = py::add_class_later<&line_class>(module, "HighlightedLine");
  if (r) r = py::add_class_later<&code_class>(module, "HighlightedCode");
  return r;
}

}  // namespace pyvorn_native::plugins::code
