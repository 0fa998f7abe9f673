/*
 * Turns the repr of a node into styled text and draws it, either directly as an engine renderable
 * or through the Python render protocol. Both routes meet in Layout::text, which prints the node
 * to a width, decodes colour escapes, replaces controls, settles the text options, highlights, and
 * then adds indent guides. Highlight::from_arg decides beforehand whether highlighting stays in
 * the engine, is left out or calls Python. On failure the routes differ: NativePretty reports the
 * error and draws nothing, while PrettyLayout hands it to its caller. Measuring shares the
 * printing and cleaning steps but runs no highlighter.
 */
#include "pyvorn_native/code/pretty/layout.h"

#include <algorithm>

#include <fmt/format.h>

#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/text/text.h"
#include "vorn/ansi.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace pyvorn_native::code::pretty {

namespace {

// The class `name` of pyvorn._native, or null while the module has none.
py::Result<py::Ref> native_class(const char* name) {
  py::Result<py::Ref> module = py::import("pyvorn._native");
  if (!module) return module;
  return py::optional_attr(*module, name);
}

// True only while the instance still behaves like its class: the base style is "repr." and its
// `highlights` is the very object the class holds. The test is identity, so an equal but separate
// list set on the instance counts as customised and keeps the highlighter on the Python path.
py::Result<bool> is_builtin_repr_highlighter(py::Borrowed arg, py::Borrowed cls) {
  py::Result<py::Ref> highlights = py::getattr(arg, "highlights");
  if (!highlights) return py::err(std::move(highlights).error());
  py::Result<py::Ref> base = py::getattr(arg, "base_style");
  if (!base) return py::err(std::move(base).error());
  py::Result<std::string_view> base_text = py::from_python<std::string_view>(*base);
  if (!base_text) return py::err(std::move(base_text).error());
  if (*base_text != "repr.") return false;
  py::Result<py::Ref> builtin = py::getattr(cls, "highlights");
  if (!builtin) return py::err(std::move(builtin).error());
  return highlights->get() == builtin->get();
}

// `repr` without its carriage returns that do not begin a "\r\n": the ANSI
// decoder takes one for a return to the start of the line and drops what came
// before it, and a repr's text is never meant to overwrite itself.
void drop_lone_carriage_returns(std::string& repr) {
  std::size_t at = repr.find('\r');
  if (at == std::string::npos) return;
  std::size_t kept = at;
  // Compacts in place: `kept` never passes `i`, so the look-ahead at i + 1 still reads original
  // bytes. "a\rb\r\n" becomes "ab\r\n"; a "\r" at the very end is dropped too.
  for (std::size_t i = at; i < repr.size(); ++i) {
    if (repr[i] == '\r' && (i + 1 == repr.size() || repr[i + 1] != '\n')) continue;
    repr[kept++] = repr[i];
  }
  repr.resize(kept);
}

// `repr` with each character outside ASCII written as Python's escape (\xe9,
// \u4e2d, \U0001f600), as the interpreter's own display hook writes a value
// that its output's encoding cannot hold.
void escape_non_ascii(std::string& repr) {
  std::size_t first = 0;
  while (first < repr.size() && static_cast<unsigned char>(repr[first]) < 0x80) ++first;
  if (first == repr.size()) return;
  std::string out(repr, 0, first);
  out.reserve(repr.size() + 16);
  for (std::size_t i = first; i < repr.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(repr, i, c);
    // ASCII passes through unchanged, including the escape character, so colour sequences can
    // still be decoded afterwards.
    if (c < 0x80) out.append(repr, i, n);
    else if (c < 0x100) out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(c));
    else if (c < 0x10000) out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    else out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(c));
    i += n;
  }
  repr = std::move(out);
}

// The laid-out repr as it is shown: its colour escapes turned into styles, the
// other controls made harmless (replace_control_characters), and on an output
// that only takes ASCII, the other characters escaped.
vorn::Text shown_repr(std::string repr, bool ascii_only) {
  // The order matters: lone carriage returns must go before the decoder sees them, and controls
  // are replaced only after decoding, since replacing the escape character earlier would leave
  // colour sequences as visible text.
  drop_lone_carriage_returns(repr);
  if (ascii_only) escape_non_ascii(repr);
  vorn::Text t = vorn::from_ansi(repr, vorn::StyleType("pretty"), true);
  replace_control_characters(t);
  return t;
}

}  // namespace

py::Result<Highlight> Highlight::from_arg(py::Borrowed arg) {
  if (!arg || arg.is_none()) return repr();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(arg.get()));
  py::Result<py::Ref> null_cls = native_class("NullHighlighter");
  if (!null_cls) return py::err(std::move(null_cls).error());
  // The exact type is compared, so an instance of a subclass, which may override the call, falls
  // through to the callable test below.
  if (*null_cls && null_cls->get() == type) return none();
  py::Result<py::Ref> repr_cls = native_class("ReprHighlighter");
  if (!repr_cls) return py::err(std::move(repr_cls).error());
  if (*repr_cls && repr_cls->get() == type) {
    py::Result<bool> builtin = is_builtin_repr_highlighter(arg, *repr_cls);
    if (!builtin) return py::err(std::move(builtin).error());
    if (*builtin) return repr();
  }
  // Reached also by a customised ReprHighlighter, which is then called like any other Python
  // callable.
  if (PyCallable_Check(arg.get())) return python(py::Ref::borrow(arg));
  py::Result<std::string> r = py::repr_of(arg);
  if (!r) return py::err(std::move(r).error());
  return py::err(py::type_error(fmt::format("highlighter must be callable, not {}", *r)));
}

py::Result<vorn::Text> Highlight::apply(vorn::Text text) const {
  switch (kind_) {
    case Kind::Repr: {
      // One immutable instance serves all calls; highlighting changes the text in place.
      static const vorn::ReprHighlighter highlighter;
      highlighter.highlight(text);
      return text;
    }
    case Kind::Null:
      return text;
    case Kind::Python:
      break;
  }
  py::Result<py::Ref> wrapped = text::from_core(std::move(text));
  if (!wrapped) return py::err(std::move(wrapped).error());
  py::Result<py::Ref> result = py::call(callable_, *wrapped);
  if (!result) return py::err(std::move(result).error());
  py::Result<std::optional<vorn::Text>> out = text::as_text(*result);
  if (!out) return py::err(std::move(out).error());
  // The callable's return value is what gets drawn, so one that changes its argument but returns
  // None ends in the type error below unless the conversion accepts None.
  if (*out) return std::move(**out);
  py::Result<std::string> r = py::repr_of(*result);
  // If taking the repr fails as well, the message simply ends without it, so the type error is
  // still the one raised.
  return py::err(py::type_error(fmt::format("highlighter must return a Text, not {}", r ? *r : std::string())));
}

void replace_control_characters(vorn::Text& t) {
  const std::string& plain = t.plain();
  auto is_control = [](char32_t c) {
    return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f || (c >= 0x80 && c <= 0x9f) ||
           vorn_ext::sanitize::is_bidi_control(c);
  };
  // A first pass only searches, so text without controls is left untouched and nothing is
  // allocated.
  bool found = false;
  for (std::size_t i = 0; i < plain.size() && !found;) {
    char32_t c;
    i += vorn::utf8::decode(plain, i, c);
    found = is_control(c);
  }
  if (!found) return;
  std::string clean;
  clean.reserve(plain.size() + 8);
  for (std::size_t i = 0; i < plain.size();) {
    char32_t c;
    std::size_t n = vorn::utf8::decode(plain, i, c);
    // One replacement character stands for one control, which keeps the character count unchanged.
    // A carriage return counts as a control here; line feed and tab do not.
    if (is_control(c)) clean += "\uFFFD";
    else clean.append(plain, i, n);
    i += n;
  }
  t.set_plain(std::move(clean));
}


// ---- Layout

py::Result<Layout::Output> Layout::text(const Highlight& highlight, const vorn::ConsoleOptions& options,
                                        bool ascii_only) const {
  // Subtracted as signed values: a margin wider than the options' maximum gives a negative width
  // instead of wrapping round to a huge one.
  const int64_t width = static_cast<int64_t>(options.max_width) - static_cast<int64_t>(margin);
  vorn::Text t = shown_repr(render(node, width, indent_size, expand_all), ascii_only);
  // The layout's own justification wins, then that of the options unless it is Default; otherwise
  // the text is left with none. Overflow and no-wrap follow the same precedence.
  if (justify) t.set_justify(*justify);
  else if (options.justify != vorn::Justify::Default) t.set_justify(options.justify);
  else t.set_justify(std::nullopt);
  t.set_overflow(overflow ? overflow : options.overflow);
  t.set_no_wrap(no_wrap ? no_wrap : options.no_wrap);
  // An empty repr never reaches the highlighter; a dim placeholder naming the type takes its
  // place.
  if (!t.plain().empty()) {
    py::Result<vorn::Text> lit = highlight.apply(std::move(t));
    if (!lit) return py::err(std::move(lit).error());
    t = std::move(lit).value();
  } else {
    t = vorn::Text::styled(fmt::format("{}.__repr__ returned empty string", type_label), "dim italic");
  }
  // Guides come after highlighting so that the highlighter sees the bare repr. They are left out
  // for ASCII-only output because the guide character is not ASCII, and an indent size of 0 is
  // raised to 1.
  if (!ascii_only && indent_guides)
    t = t.with_indent_guides(indent_size == 0 ? 1 : indent_size, "│", vorn::StyleType("repr.indent"));
  Output out;
  // Decided on the finished text, so a highlighter that adds or removes line breaks affects it. A
  // repr that fits on one line gets no blank line even with insert_line set. It must be read
  // before `t` is moved out.
  out.blank_line = insert_line && t.plain().find('\n') != std::string::npos;
  out.text = std::move(t);
  return out;
}

vorn::Measurement Layout::measure(std::size_t max_width, bool ascii_only) const {
  // The width is capped at INT64_MAX so that a larger size_t does not turn negative in the cast.
  std::string repr = render(node, static_cast<int64_t>(std::min<std::size_t>(max_width, INT64_MAX)), indent_size,
                            expand_all);
  // Escapes and controls change the width of what is shown: measure that.
  if (vorn_ext::sanitize::has_terminal_or_bidi_controls(repr) || ascii_only)
    repr = shown_repr(std::move(repr), ascii_only).plain();
  // Takes the widest line in cells, not bytes, without the "\r" of a "\r\n": "ab\r\nabcd" gives 4.
  // Minimum and maximum are the same, as the lines are already broken.
  std::size_t widest = 0;
  std::string_view rest = repr;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    widest = std::max(widest, vorn::cells::cell_len(line));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return vorn::Measurement{widest, widest};
}

// ---- NativePretty

namespace {

// The laid-out text, or nothing when laying it out failed (reported).
std::optional<Layout::Output> laid_out(const Layout& layout, const Highlight& highlight, const vorn::Console& console,
                                       const vorn::ConsoleOptions& options) {
  // Held because the highlighter may be Python code. Declared first, it is released last, after
  // `made` and any Python error in it are destroyed; drawing the returned text happens outside it.
  py::Gil gil;
  py::Result<Layout::Output> made = layout.text(highlight, options, console.ascii_only());
  if (!made) {
    renderable::report_error(std::move(made).error());
    return std::nullopt;
  }
  return std::move(made).value();
}

}  // namespace

std::vector<vorn::Segment> NativePretty::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  std::optional<Layout::Output> out = laid_out(layout_, highlight_, console, options);
  if (!out) return {};
  std::vector<vorn::Segment> segments;
  if (out->blank_line) segments.push_back(vorn::Segment::line());
  std::vector<vorn::Segment> body = vorn::text_render::render(out->text, console, options);
  segments.insert(segments.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
  return segments;
}

// Writes the same sequence as vorn_render, blank line first, but passes the segments to the sink
// instead of collecting them.
void NativePretty::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                      vorn::SegmentSink& sink) const {
  std::optional<Layout::Output> out = laid_out(layout_, highlight_, console, options);
  if (!out) return;
  if (out->blank_line) {
    vorn::Segment line = vorn::Segment::line();
    sink.write(std::span<vorn::Segment>(&line, 1));
  }
  vorn::text_render::render_stream(out->text, console, options, sink);
}

vorn::Measurement NativePretty::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return layout_.measure(options.max_width, console.ascii_only());
}

// ---- PrettyLayout

namespace {

// The garbage collector sees only the highlighter's callable. Clearing swaps in the built-in
// highlighter, which drops that reference and leaves the object in a usable state.
struct PrettyLayout {
  Highlight highlight = Highlight::repr();
  Layout layout;

  int traverse(visitproc visit, void* arg) const { return highlight.callable().visit(visit, arg); }
  void clear() { highlight = Highlight::repr(); }
};

// Whether the options' encoding is not a UTF one.
bool ascii_output(const protocol::ConsoleOptions& options) {
  std::string enc = options.encoding;
  std::transform(enc.begin(), enc.end(), enc.begin(), [](unsigned char c) { return std::tolower(c); });
  // Matches only at the start of the lowered name: "UTF-8" gives false, while "latin-1" gives true
  // although it can hold some characters beyond ASCII.
  return enc.rfind("utf", 0) != 0;
}

// Returns a list for the protocol to render: an empty str first when a blank line is due, then the
// Text. An exception from the highlighter is returned as the error, not reported and swallowed.
py::Result<py::Ref> layout_console(const PrettyLayout& self, py::Borrowed, const protocol::ConsoleOptions& options) {
  py::Result<vorn::ConsoleOptions> core = options.to_core();
  if (!core) return py::err(std::move(core).error());
  py::Result<Layout::Output> out = self.layout.text(self.highlight, *core, ascii_output(options));
  if (!out) return py::err(std::move(out).error());
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  if (out->blank_line) {
    py::Result<py::Ref> blank = py::new_str("");
    if (!blank) return blank;
    if (PyList_Append(list->get(), blank->get()) < 0) return py::err(py::Error::fetch());
  }
  py::Result<py::Ref> t = text::from_core(std::move(out->text));
  if (!t) return t;
  if (PyList_Append(list->get(), t->get()) < 0) return py::err(py::Error::fetch());
  return list;
}

py::Result<py::Ref> layout_measure(const PrettyLayout& self, py::Borrowed, const protocol::ConsoleOptions& options) {
  vorn::Measurement m = self.layout.measure(options.max_width, ascii_output(options));
  return protocol::measurement_to_python(m);
}

const py::Class<PrettyLayout>& pretty_layout_class() {
  static const py::Class<PrettyLayout> cls(
      "pyvorn.pretty.PrettyLayout",
      "A `Pretty` whose highlighter is Python code: rendered through the render\n"
      "protocol, so an exception it raises reaches the caller.",
      {
          py::method<&layout_console>("__vorn_console__", "__vorn_console__($self, console, options)", ""),
          py::method<&layout_measure>("__vorn_measure__", "__vorn_measure__($self, _console, options)", ""),
      });
  return cls;
}

}  // namespace

// Builds the class ahead of use, so a failure to create it surfaces here; later calls get the same
// static class.
py::Result<py::Unit> make_pretty_layout_class() {
  if (!pretty_layout_class().type()) return py::err(py::Error::fetch());
  return py::Unit{};
}

// Takes over both values by move, so the new Python object owns its highlighter and layout.
py::Result<py::Ref> new_pretty_layout(Highlight highlight, Layout layout) {
  PyTypeObject* type = pretty_layout_class().type();
  if (!type) return py::err(py::Error::fetch());
  return py::checked(py::new_instance(type, PrettyLayout{std::move(highlight), std::move(layout)}));
}

}  // namespace pyvorn_native::code::pretty
