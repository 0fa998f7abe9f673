// Syntax: the Python class of highlighted code and its rendering.
#include "pyvorn_native/code/syntax.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pyvorn_native/code/highlighter.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/plugins/code.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/cells.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/syntax/file_language.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/textmate/grammar.h"
#include "vorn/utf8.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/registry.h"
#include "vorn_ext/sanitize.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::code::syntax {

// ---- Spec and Render

namespace {

// The length of the line break at byte `i` of `code` (0 where none starts):
// lines are split as Python's str.splitlines splits them.
std::size_t line_break_length(std::string_view code, std::size_t i) {
  // The byte is compared as unsigned because plain char may be signed, where a lead byte such as
  // 0xc2 would be negative and match none of the tests below. The caller must pass an index below
  // `code.size()`.
  const unsigned char c = static_cast<unsigned char>(code[i]);
  if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e)) return 1;
  // A carriage return followed by a line feed counts as one break of two bytes, so "a\r\nb" has
  // two lines and no empty one between them. A carriage return that is the last byte is a break of
  // one.
  if (c == '\r') return (i + 1 < code.size() && code[i + 1] == '\n') ? 2 : 1;
  // U+0085 is the two bytes C2 85 in UTF-8. The length test comes first, so a text cut off after
  // C2 is not read past its end.
  if (c == 0xc2 && i + 1 < code.size() && static_cast<unsigned char>(code[i + 1]) == 0x85) return 2;
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9. Other characters that start with E2, such as a
  // dash or a curly quote, fall through to 0 and stay inside the line.
  if (c == 0xe2 && i + 2 < code.size() && static_cast<unsigned char>(code[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(code[i + 2]) == 0xa8 || static_cast<unsigned char>(code[i + 2]) == 0xa9))
    return 3;
  return 0;
}

// The line break at byte `i` of `code` that the drawing keeps (0 where none
// starts): line feeds and carriage returns, which the engine's code
// renderable turns into its lines; the other breaks of str.splitlines are
// controls it draws within a line.
std::size_t drawn_break_length(std::string_view code, std::size_t i) {
  // A "\r\n" pair is reported here as two breaks of one byte each. `inert_code` copies both bytes
  // as they are, with an empty stretch between them, so the pair comes out intact.
  return code[i] == '\n' || code[i] == '\r' ? 1 : 0;
}

// The code with the controls a terminal obeys shown as visible symbols, the
// line breaks `break_length` finds kept: code read from a file (from_path) or
// any text holding an escape sequence must not drive the terminal it is
// shown on.
std::string inert_code(std::string code, std::size_t (*break_length)(std::string_view, std::size_t)) {
  // Most of the work is skipped for text without controls: the string goes back unchanged, without
  // the scan and second buffer below.
  if (!vorn_ext::sanitize::has_terminal_controls(code)) return code;
  std::string out;
  out.reserve(code.size() + 16);
  std::size_t start = 0;
  // `start` marks the first byte not yet copied and `i` the byte examined. For "a", ESC, "\n", "b"
  // the break is found at 2: bytes 0 to 1 are sanitized, the line feed is copied raw, and both
  // indexes move to 3. Stepping by bytes cannot match inside a character, since both break finders
  // test for ASCII or UTF-8 lead bytes, so a cut does not split one.
  for (std::size_t i = 0; i < code.size();) {
    if (const std::size_t len = break_length(code, i)) {
      out += vorn_ext::sanitize::sanitize_terminal_controls(std::string_view(code).substr(start, i - start));
      out.append(code, i, len);
      i += len;
      start = i;
    } else {
      ++i;
    }
  }
  // The stretch after the last break still has to be sanitized. It is the whole text when no break
  // was found, and empty when the text ends in one.
  out += vorn_ext::sanitize::sanitize_terminal_controls(std::string_view(code).substr(start));
  return out;
}

}  // namespace

// Builds a fresh engine object from the settings and the given text. The text is a parameter, not
// `code`, because `Render` may pass a dedented copy and `highlight` passes text of its own.
// Dedenting is not done here, so a caller that wants it must do it first.
vorn::syntax::Syntax Spec::core_with(std::string text) const {
  // Drawn with every control but its line feeds and carriage returns as a
  // symbol: a vertical tab, a form feed, U+001C to U+001E and U+0085 break
  // lines for str.splitlines, not for the drawing, and reached the terminal
  // as they were.
  vorn::syntax::Syntax s(inert_code(std::move(text), drawn_break_length), lexer);
  s.tab_size = tab_size;
  s.word_wrap = word_wrap;
  // `with_theme` and `with_highlighter` are called on a moved-from `s` and their results assigned
  // back. Where the setting is absent the call is left out, and the engine object keeps what its
  // constructor gave it.
  if (theme) s = std::move(s).with_theme(*theme);
  if (highlighter) s = std::move(s).with_highlighter(highlighter);
  s.line_numbers = line_numbers;
  s.start_line = start_line;
  s.indent_guides = indent_guides;
  s.padding = padding;
  s.highlight_lines = highlight_lines;
  s.line_range = line_range;
  if (code_width) s.code_width = static_cast<std::size_t>(*code_width);
  s.background_color = background_color;
  s.stylized_ranges = styled_ranges;
  return s;
}

namespace {

// Adds without wrapping round. The test subtracts from the maximum instead of adding first, since
// the sum itself could overflow: with `a` at the maximum and `b` at 1, `a` exceeds maximum - 1 and
// the result stays at the maximum. Padding and code width come from the Python caller, and a
// wrapped sum would turn a huge width into a tiny one.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// The widest line in cells, lines split as Python's str.splitlines splits,
// tabs taking the cells they are drawn in.
std::size_t widest_line(std::string_view code, std::size_t tab_size) {
  std::size_t widest = 0, start = 0, i = 0;
  // Looked up once for the whole text, so code without tabs is measured by the plain cell count on
  // each line.
  const bool tabs = code.find('\t') != std::string_view::npos;
  // Measures the line from `start` up to `end`, the break itself left out. It reads `start` by
  // reference, so it has to run before `start` is moved to the next line.
  auto close = [&](std::size_t end) {
    const std::string_view line = code.substr(start, end - start);
    widest = std::max(widest, tabs ? vorn::syntax::tabbed_cell_len(line, tab_size) : vorn::cells::cell_len(line));
  };
  while (i < code.size()) {
    // For "ab\r\ncde" the break at 2 has length 2: the line "ab" gives 2 cells and `start` becomes
    // 4. The rest, "cde", is closed after the loop and gives 3, which is the result.
    if (const std::size_t len = line_break_length(code, i)) {
      close(i);
      i += len;
      start = i;
    } else {
      ++i;
    }
  }
  // A text that ends in a break leaves `start` at its end, so no further line is measured. Empty
  // text gives 0.
  if (start < code.size()) close(code.size());
  return widest;
}

}  // namespace

// Gives the width range from the settings alone, without drawing. The minimum is the line number
// gutter, or 0 without line numbers; the maximum adds the side padding and the code column. Sums
// that involve the caller's sizes saturate.
vorn::Measurement Spec::measure() const {
  std::size_t gutter = 0;
  if (line_numbers) {
    // The gutter is sized by the digits of `start_line` plus the number of line feeds, with two
    // more cells. Nine lines that each end in a line feed, starting at 1, give 10, hence 2 digits
    // and a gutter of 4.
    std::int64_t last = start_line + static_cast<std::int64_t>(std::count(code.begin(), code.end(), '\n'));
    gutter = fmt::format("{}", last).size() + 2;
  }
  std::size_t sides = saturating_add(padding.left, padding.right);
  std::size_t maximum;
  if (code_width) {
    // A fixed code width makes measuring the text unnecessary. The one extra cell is added here
    // with or without line numbers, unlike in the other branch: no padding, a gutter of 4 and a
    // width of 80 give 85.
    maximum = saturating_add(saturating_add(saturating_add(sides, gutter), 1), static_cast<std::size_t>(*code_width));
  } else {
    // Measured as drawn (controls as symbols), without a copy of code that holds none.
    const std::size_t widest =
        vorn_ext::sanitize::has_terminal_controls(code) ? widest_line(inert_code(code, line_break_length), tab_size)
                                                        : widest_line(code, tab_size);
    // The separating cell is counted only when there is a gutter. With no padding, a gutter of 4
    // and a widest line of 30 the maximum is 35; without line numbers it is 30.
    maximum = saturating_add(saturating_add(sides, gutter + (line_numbers ? 1 : 0)), widest);
  }
  return {gutter, maximum};
}

std::vector<vorn::Segment> Render::vorn_render(const vorn::Console& console,
                                               const vorn::ConsoleOptions& options) const {
  // Works on a copy, so the stored code keeps its indentation and each drawing dedents afresh.
  std::string code = spec_.code;
  if (spec_.dedent) {
    // Python's own `textwrap.dedent` does the work, so this block needs the interpreter lock. The
    // guard is declared first and therefore destroyed last, after the Python references below it
    // have been released. The block ends before the native rendering starts.
    py::Gil gil;
    bool ends = !code.empty() && code.back() == '\n';
    py::Result<py::Ref> dedent = py::import_attr("textwrap", "dedent");
    // The text handed to `dedent` always ends in a line feed. `ends` remembers whether that line
    // feed was the code's own, so that an added one can be taken off again.
    py::Result<py::Ref> arg = py::new_str(ends ? code : code + "\n");
    py::Result<py::Ref> out = dedent && arg ? py::call(*dedent, *arg) : py::Result<py::Ref>(py::err(py::value_error("")));
    py::Result<std::string> text = out ? py::from_python<std::string>(*out) : py::Result<std::string>(py::err(py::value_error("")));
    // If the import, the call or a conversion fails, `code` is left as it was and the text is
    // drawn with its indentation. The errors made above only carry the failure this far and are
    // not reported.
    if (text) {
      code = std::move(*text);
      // Takes off every trailing line feed, not just the added one, because `dedent` empties lines
      // that hold only blanks. The code "  a\n   " becomes "a\n\n" after the call and "a" here.
      if (!ends) {
        while (!code.empty() && code.back() == '\n') code.pop_back();
      }
    }
  }
  return spec_.core_with(std::move(code)).vorn_render(console, options);
}

void Render::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                vorn::SegmentSink& sink) const {
  // Dedenting is not done on the direct path below. The qualified call picks the base class's
  // implementation and skips virtual dispatch, so it does not come straight back to this method.
  if (spec_.dedent) {
    vorn::Renderable::vorn_render_stream(console, options, sink);
    return;
  }
  spec_.core_with(spec_.code).vorn_render_stream(console, options, sink);
}

// Tells whether highlighting would be done by the built-in grammar engine. An explicit highlighter
// decides by itself. Without one the console's choice is asked, and a console with no choice, or a
// choice that holds no highlighter, counts as the built-in engine. `streamed_renderable` relies on
// this answer.
bool highlights_natively(const vorn::CodeHighlighter* highlighter, const vorn::Console& console) {
  if (highlighter == nullptr) {
    const std::optional<vorn::CodeHighlighting>& chosen = console.code_highlighting();
    if (!chosen) return true;
    highlighter = chosen->highlighter.get();
  }
  return highlighter == nullptr || dynamic_cast<const vorn::syntax::GrammarHighlighter*>(highlighter) != nullptr;
}

// ---- code highlighter arguments

namespace {

// Looks the name up in a registry built for this call. An unknown name becomes a ValueError that
// lists the registered names.
py::Result<std::shared_ptr<const vorn::CodeHighlighter>> code_highlighter(std::string_view name) {
  vorn_ext::registry::ExtensionRegistry registry = vorn_ext::registry::ExtensionRegistry::with_defaults();
  if (auto h = registry.code_highlighter(name)) return h;
  std::vector<std::string> names = registry.code_highlighter_names();
  return py::err(py::value_error(fmt::format("unknown code highlighter '{}'; expected one of {}", name,
                                             fmt::join(names, ", "))));
}

}  // namespace

// Turns the Python argument into an engine. Missing or None gives an empty pointer, which is not
// an error: it means that no highlighter was chosen here, and `highlights_natively` then looks at
// the console. A str is looked up by name; other objects go to the plugin conversion.
py::Result<std::shared_ptr<const vorn::CodeHighlighter>> code_highlighter_value(py::Borrowed arg) {
  if (!arg || arg.is_none()) return std::shared_ptr<const vorn::CodeHighlighter>();
  if (PyUnicode_Check(arg.get())) {
    py::Result<std::string> name = py::from_python<std::string>(arg);
    if (!name) return py::err(std::move(name).error());
    return code_highlighter(*name);
  }
  return plugins::code::code_highlighter_arg(arg);
}

// Checks a theme name against the highlighter that will use it, or against the shared grammar
// engine when none was given. The error names the nearest themes, or up to 8 of the known ones if
// none is near. `argument` is the Python argument name put in the message.
py::Result<py::Unit> check_code_theme(const std::string& theme, const char* argument,
                                  const std::shared_ptr<const vorn::CodeHighlighter>& given) {
  const std::shared_ptr<const vorn::CodeHighlighter> highlighter =
      given ? given : vorn::syntax::GrammarHighlighter::shared();
  const std::vector<std::string> themes = highlighter->themes();
  // A highlighter that lists no themes gives nothing to check against, so any name passes.
  if (themes.empty() || std::find(themes.begin(), themes.end(), theme) != themes.end()) return py::Unit{};
  const std::vector<std::string> near = vorn_ext::cli_doc::error::suggest(theme, themes);
  const std::string more =
      near.empty() ? fmt::format("; its themes include {}",
                                 fmt::join(themes.begin(), themes.begin() + std::min<std::size_t>(themes.size(), 8), ", "))
                   : fmt::format("; did you mean {}?", fmt::join(near, ", "));
  return py::err(py::value_error(fmt::format("argument '{}': unknown code theme '{}'{}", argument, theme, more)));
}

// Checks a language name against the built-in grammars.
py::Result<py::Unit> check_lexer(const std::string& lexer, const char* argument,
                             const std::shared_ptr<const vorn::CodeHighlighter>& given) {
  // Another highlighter has language names of its own that the grammar table does not know, so
  // they are accepted unchecked. An empty pointer goes on to the check, as the built-in engine is
  // then assumed.
  if (given && !dynamic_cast<const vorn::syntax::GrammarHighlighter*>(given.get())) return py::Unit{};
  const vorn::textmate::Registry& registry = vorn::textmate::Registry::builtin();
  // "default" must pass: it is what `guess` returns for a file it cannot place, and that name
  // comes through here by way of `from_path` and `build`.
  if (lexer.empty() || lexer == "default" || registry.find_by_token(lexer)) return py::Unit{};
  // Suggestions are drawn from names and aliases alike, so a misspelt alias finds its match too.
  // The fallback list below uses the engine's language names instead.
  std::vector<std::string> names;
  for (const vorn::textmate::GrammarInfo& g : registry.grammars()) {
    names.push_back(g.name);
    names.insert(names.end(), g.aliases.begin(), g.aliases.end());
  }
  std::vector<std::string> near = vorn_ext::cli_doc::error::suggest(lexer, names);
  // An alias and its grammar's name may both be near: each once.
  near.erase(std::unique(near.begin(), near.end()), near.end());
  const std::vector<std::string> languages = vorn::syntax::GrammarHighlighter::shared()->languages();
  const std::string more =
      near.empty() ? fmt::format("; its lexers include {}",
                                 fmt::join(languages.begin(), languages.begin() + std::min<std::size_t>(languages.size(), 8), ", "))
                   : fmt::format("; did you mean {}?", fmt::join(near, ", "));
  return py::err(py::value_error(fmt::format("argument '{}': unknown lexer '{}'{}", argument, lexer, more)));
}

// ---- the Python class

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using py::Unit;

// The state behind one Python `Syntax`. `spec` holds the settings, including the C++ engine that
// highlights; `highlighter` is the Python object exactly as it was given, kept for the
// `highlighter` property. It is null if none was given.
struct PySyntax {
  Spec spec;
  Ref highlighter;

  // The bridge over a Python code highlighter holds a reference of its own
  // to the object given.
  int traverse(visitproc visit, void* arg) const {
    // Python's cycle collector requires a nonzero result from a visit to be returned at once. Both
    // references have to be visited, or a cycle through a Python highlighter would not be found.
    if (int e = highlighter.visit(visit, arg)) return e;
    return plugins::visit_owned(spec.highlighter, visit, arg);
  }
  void clear() {
    // Drops both holders of the highlighter, since either one alone could keep a cycle alive.
    // Afterwards the property reads None.
    highlighter.reset();
    spec.highlighter.reset();
  }
};

// Reads the language name from a str, or from an object with an `aliases` iterable, of which the
// first entry is taken: aliases ("python", "py") give "python". Anything else is refused with a
// TypeError. On success the argument is known to be neither null nor None, which `build` relies
// on.
Result<std::string> lexer_arg(Borrowed lexer) {
  if (lexer && PyUnicode_Check(lexer.get())) return py::str_of(lexer);
  auto refuse = [] { return py::err(py::type_error("lexer must be a lexer name")); };
  if (!lexer || lexer.is_none()) return refuse();
  Result<Ref> aliases = py::optional_attr(lexer, "aliases");
  if (!aliases) return py::err(std::move(aliases).error());
  if (!*aliases) return refuse();
  Ref it = Ref::steal(PyObject_GetIter(aliases->get()));
  if (!it) {
    // The failed call left a Python error set. It is cleared because the refusal brings an error
    // of its own.
    PyErr_Clear();
    return refuse();
  }
  Ref first = Ref::steal(PyIter_Next(it.get()));
  if (!first) {
    // `PyIter_Next` returns null both at the end and on failure, and only the pending error tells
    // them apart. An exception raised by the iterator is passed on; an empty `aliases` is refused
    // like a wrong type.
    if (PyErr_Occurred()) return py::err(py::Error::fetch());
    return refuse();
  }
  return py::from_python<std::string>(first);
}

// Reads None or a tuple of two entries, each an int or None for an open end: (2, None) becomes a
// range from 2 with no end. None as a whole gives no range, which is a different value from (None,
// None). The bounds are not compared with each other here.
Result<std::optional<vorn::syntax::LineRange>> line_range_arg(Borrowed value) {
  if (!value || value.is_none()) return std::optional<vorn::syntax::LineRange>();
  if (!PyTuple_Check(value.get())) return py::err(py::not_an_instance(value, "tuple"));
  if (PyTuple_Size(value.get()) != 2)
    return py::err(py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}",
                                               PyTuple_Size(value.get()))));
  Result<std::optional<std::int64_t>> a = py::from_python<std::optional<std::int64_t>>(PyTuple_GetItem(value.get(), 0));
  if (!a) return py::err(std::move(a).error());
  Result<std::optional<std::int64_t>> b = py::from_python<std::optional<std::int64_t>>(PyTuple_GetItem(value.get(), 1));
  if (!b) return py::err(std::move(b).error());
  return std::optional<vorn::syntax::LineRange>(vorn::syntax::LineRange{*a, *b});
}

// The inverse of `line_range_arg`: an absent range reads as None, and an open end as None inside
// the tuple.
Result<Ref> line_range_to_py(const std::optional<vorn::syntax::LineRange>& r) {
  if (!r) return Ref::none();
  Ref a = r->start ? Ref::steal(PyLong_FromLongLong(*r->start)) : Ref::none();
  Ref b = r->end ? Ref::steal(PyLong_FromLongLong(*r->end)) : Ref::none();
  if (!a || !b) return py::err(py::Error::fetch());
  return py::tuple_of({a, b});
}

// Accepts a set or frozenset; a list or a tuple is refused. None gives an empty set, so no line is
// marked. The first item that is not an int ends the loop with its error.
Result<std::set<std::int64_t>> lines_arg(Borrowed value) {
  std::set<std::int64_t> out;
  if (!value || value.is_none()) return out;
  if (!PyAnySet_Check(value.get())) return py::err(py::not_an_instance(value, "set"));
  Result<Unit> r = py::for_each(value, [&](Borrowed item) -> Result<Unit> {
    Result<std::int64_t> n = py::from_python<std::int64_t>(item);
    if (!n) return py::err(std::move(n).error());
    out.insert(*n);
    return Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

Result<vorn::PaddingSizes> padding_arg(Borrowed value) {
  // Declared outside the block because `value` only borrows it. Inside the `if` the zero would be
  // released before `convert::padding` reads it.
  Ref zero;
  if (!value || value.is_none()) {
    zero = Ref::steal(PyLong_FromLong(0));
    if (!zero) return py::err(py::Error::fetch());
    value = zero;
  }
  Result<convert::Padding> p = convert::padding(value);
  if (!p) return py::err(std::move(p).error());
  return vorn::PaddingSizes{p->top, p->right, p->bottom, p->left};
}

// Shared by the constructor and `from_path`. Arguments are converted and checked before the main
// block of assignments to `spec`, and the order of the checks decides which error is raised when
// several arguments are wrong. The first error returns, and the half-made object is dropped.
Result<PySyntax> build(std::string code, Borrowed lexer, Borrowed theme, bool dedent, bool line_numbers,
                       std::int64_t start_line, Borrowed line_range, Borrowed highlight_lines,
                       std::optional<std::uint64_t> code_width, std::uint64_t tab_size, bool word_wrap,
                       std::optional<std::string> background_color, bool indent_guides, Borrowed padding,
                       Borrowed highlighter) {
  PySyntax s;
  Result<std::string> name = lexer_arg(lexer);
  if (!name) return py::err(std::move(name).error());
  if (!theme || theme.is_none()) {
    // The default name is set without a check, as the theme check below runs only for a theme that
    // was given. A highlighter whose list lacks this name can therefore still be used without a
    // `theme`.
    s.spec.theme = "monokai";
  } else if (PyUnicode_Check(theme.get())) {
    Result<std::string> t = py::from_python<std::string>(theme);
    if (!t) return py::err(std::move(t).error());
    s.spec.theme = std::move(*t);
  } else {
    return py::err(py::type_error("theme must be a theme name: pyvorn has no Pygments SyntaxTheme objects"));
  }
  Result<std::optional<vorn::syntax::LineRange>> range = line_range_arg(line_range);
  if (!range) return py::err(std::move(range).error());
  // The parsed colour is thrown away: parsing serves to refuse a bad value now instead of at
  // drawing time. The string itself is stored, so the property gives back what was passed in.
  if (background_color) {
    vorn::VornResult<vorn::Color> c = vorn::Color::parse(*background_color);
    if (!c) return py::err(errors::StyleSyntaxError::new_err(c.error().to_string()));
  }
  Result<vorn::PaddingSizes> pad = padding_arg(padding);
  if (!pad) return py::err(std::move(pad).error());
  // The engine must be known before the theme and the lexer are checked, because both checks
  // depend on whose names apply.
  Result<std::shared_ptr<const vorn::CodeHighlighter>> engine = code_highlighter_value(highlighter);
  if (!engine) return py::err(std::move(engine).error());
  // A misspelt name is refused with the nearest ones, as Markdown refuses a
  // code theme, rather than drawn plain or in the default theme.
  if (theme && !theme.is_none())
    if (Result<py::Unit> ok = check_code_theme(*s.spec.theme, "theme", *engine); !ok) return py::err(std::move(ok).error());
  // Only a name given as a str is checked. An alias taken from a lexer object is used as it is,
  // even if no grammar has it.
  if (PyUnicode_Check(lexer.get()))
    if (Result<py::Unit> ok = check_lexer(*name, "lexer", *engine); !ok) return py::err(std::move(ok).error());
  Result<std::set<std::int64_t>> lines = lines_arg(highlight_lines);
  if (!lines) return py::err(std::move(lines).error());
  s.spec.code = std::move(code);
  s.spec.lexer = std::move(*name);
  s.spec.dedent = dedent;
  s.spec.line_numbers = line_numbers;
  s.spec.start_line = start_line;
  // `range`, `pad`, `lines` and `engine` have each been tested above, so they can be unwrapped
  // from here on.
  s.spec.line_range = *range;
  s.spec.highlight_lines = std::move(*lines);
  s.spec.code_width = code_width;
  s.spec.tab_size = tab_size;
  s.spec.word_wrap = word_wrap;
  s.spec.background_color = std::move(background_color);
  s.spec.indent_guides = indent_guides;
  s.spec.padding = *pad;
  s.spec.highlighter = std::move(*engine);
  // Keeps a reference to the object itself beside the engine made from it, so the property returns
  // the same object and not a bridge or a looked-up engine.
  if (highlighter && !highlighter.is_none()) s.highlighter = Ref::borrow(highlighter);
  return s;
}

// The lexer for a file name, or, where the name says nothing, for the "#!"
// line of its code; the command line's code view asks the same table.
Result<std::string> guess(std::string_view path, std::string_view code = {}) {
  // No match is not an error: the result is then "default", which `check_lexer` accepts.
  std::optional<std::string> language = vorn::syntax::language_for_file(path, code);
  if (!language) return std::string("default");
  Result<Ref> s = py::new_str(*language);
  if (!s) return py::err(std::move(s).error());
  // Lower-cased by Python's `str.lower`, so a language called "Python" becomes "python". The
  // interpreter lock must be held for this.
  Result<Ref> lower = py::call_method(*s, "lower");
  if (!lower) return py::err(std::move(lower).error());
  return py::from_python<std::string>(*lower);
}

// Reads the file, settles the lexer and hands over to `build`. The parameters follow the order in
// FROM_PATH_SIGNATURE, where `line_range` comes before `start_line`; `build` takes those two the
// other way round.
Result<PySyntax> from_path(py::TypeArg, Borrowed path, Borrowed encoding, Borrowed lexer, Borrowed theme, bool dedent,
                           bool line_numbers, Borrowed line_range, std::int64_t start_line, Borrowed highlight_lines,
                           std::optional<std::uint64_t> code_width, std::uint64_t tab_size, bool word_wrap,
                           std::optional<std::string> background_color, bool indent_guides, Borrowed padding,
                           Borrowed highlighter) {
  // `os.fspath` accepts a str or a path object and raises TypeError for the rest. Its result is
  // used for guessing the lexer, while the file is opened through `pathlib.Path` made from the
  // original argument.
  Result<Ref> fspath = py::import_attr("os", "fspath");
  if (!fspath) return py::err(std::move(fspath).error());
  Result<Ref> p = py::call(*fspath, path);
  if (!p) return py::err(std::move(p).error());
  Result<std::string> path_text = py::str_of(*p);
  if (!path_text) return py::err(std::move(path_text).error());
  Result<Ref> cls = py::import_attr("pathlib", "Path");
  if (!cls) return py::err(std::move(cls).error());
  Result<Ref> obj = py::call(*cls, path);
  if (!obj) return py::err(std::move(obj).error());
  // `read_text` opens the file in text mode, so "\r\n" and a lone "\r" arrive as "\n". A missing
  // file or a decoding failure comes back as Python's own exception.
  Result<Ref> read = py::call_method(*obj, "read_text", encoding);
  if (!read) return py::err(std::move(read).error());
  Result<std::string> code = py::from_python<std::string>(*read);
  if (!code) return py::err(std::move(code).error());
  // The test is on truth and not just on None, so a lexer that Python counts as false also leads
  // to a guess.
  bool given = false;
  if (lexer && !lexer.is_none()) {
    Result<bool> t = py::truth(lexer);
    given = t && *t;
  }
  // Lives at function level because `build` receives only a borrowed view of it. It has to outlast
  // that call.
  Ref guessed;
  if (!given) {
    Result<std::string> g = guess(*path_text, *code);
    if (!g) return py::err(std::move(g).error());
    Result<Ref> s = py::new_str(*g);
    if (!s) return py::err(std::move(s).error());
    guessed = std::move(*s);
  }
  // A guessed name is passed as a str and so goes through the same lexer check in `build` as a
  // name given by the caller.
  return build(std::move(*code), given ? lexer : Borrowed(guessed), theme, dedent, line_numbers, start_line,
               line_range, highlight_lines, code_width, tab_size, word_wrap, std::move(background_color),
               indent_guides, padding, highlighter);
}

// Guesses from the path as text; the file is not opened, so it need not exist. Without `code` an
// empty view is passed, and the name alone can decide.
Result<std::string> guess_lexer(py::TypeArg, Borrowed path, std::optional<std::string> code) {
  Result<std::string> text = py::str_of(path);
  if (!text) return text;
  return guess(*text, code ? std::string_view(*code) : std::string_view());
}

// Unlike `check_code_theme`, an unknown name is not an error here: the engine's default theme is
// returned. Only the shared grammar engine is asked, whatever highlighter an instance may use.
std::string get_theme(py::TypeArg, std::string name) {
  auto engine = vorn::syntax::GrammarHighlighter::shared();
  std::vector<std::string> themes = engine->themes();
  if (std::find(themes.begin(), themes.end(), name) != themes.end()) return name;
  return engine->default_theme();
}

// Highlights the text passed in, not the stored code, with this object's lexer, theme and other
// settings. The text goes through `core_with`, so terminal controls in it become symbols as they
// do in a drawing. The range argument is separate from the object's own `line_range`.
Result<Ref> highlight(const PySyntax& s, std::string code, Borrowed line_range) {
  Result<std::optional<vorn::syntax::LineRange>> range = line_range_arg(line_range);
  if (!range) return py::err(std::move(range).error());
  vorn::Text text = s.spec.core_with(std::move(code)).highlight_range(*range, nullptr);
  return highlighter::new_text(std::move(text));
}

// Reads a (line, column) pair. A tuple of another length is refused with the same error as a value
// that is no tuple. The numbers are not compared with the size of the code.
Result<vorn::syntax::Position> position_arg(Borrowed value) {
  if (!PyTuple_Check(value.get()) || PyTuple_Size(value.get()) != 2) return py::err(py::not_an_instance(value, "tuple"));
  Result<std::int64_t> a = py::from_python<std::int64_t>(PyTuple_GetItem(value.get(), 0));
  if (!a) return py::err(std::move(a).error());
  Result<std::int64_t> b = py::from_python<std::int64_t>(PyTuple_GetItem(value.get(), 1));
  if (!b) return py::err(std::move(b).error());
  return vorn::syntax::Position{*a, *b};
}

// Records a style for a stretch of the code; nothing is drawn yet. `core_with` hands the whole
// list to the engine each time the code is drawn or highlighted, so ranges add up over calls in
// the order they were added.
Result<Unit> stylize_range(PySyntax& s, Borrowed style, Borrowed start, Borrowed end, bool style_before) {
  Result<std::optional<vorn::StyleType>> st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  Result<vorn::syntax::Position> a = position_arg(start);
  // `while_processing` ties the error to the argument, so that the caller can tell a bad `start`
  // from a bad `end`.
  if (!a) return py::err(std::move(std::move(a).error().while_processing("start")));
  Result<vorn::syntax::Position> b = position_arg(end);
  if (!b) return py::err(std::move(std::move(b).error().while_processing("end")));
  // An absent style records nothing. This comes after both positions have been read, so a bad
  // position is reported even then.
  if (!*st) return Unit{};
  s.spec.styled_ranges.push_back(vorn::syntax::StylizedRange{std::move(**st), *a, *b, style_before});
  return Unit{};
}

// The console and the options are not used: the width follows from the settings and the code
// alone.
Result<Ref> vorn_measure(const PySyntax& s, Borrowed, Borrowed) {
  vorn::Measurement m = s.spec.measure();
  return protocol::measurement_to_python(m);
}

std::string repr(const PySyntax& s) { return fmt::format("<Syntax lexer={}>", convert::quoted(s.spec.lexer)); }

std::string get_code(const PySyntax& s) { return s.spec.code; }
// Replaces the text only. The lexer is not guessed again, and line marks and recorded style ranges
// stay with their line numbers, now applied to the new text.
void set_code(PySyntax& s, std::string v) { s.spec.code = std::move(v); }
// The lexer, theme, background colour and highlighter can be read but not set, so the checks made
// on them in `build` need no counterpart here.
std::string get_lexer(const PySyntax& s) { return s.spec.lexer; }
std::string get_theme_name(const PySyntax& s) { return s.spec.theme.value_or("monokai"); }
bool get_dedent(const PySyntax& s) { return s.spec.dedent; }
void set_dedent(PySyntax& s, bool v) { s.spec.dedent = v; }
bool get_line_numbers(const PySyntax& s) { return s.spec.line_numbers; }
void set_line_numbers(PySyntax& s, bool v) { s.spec.line_numbers = v; }
std::int64_t get_start_line(const PySyntax& s) { return s.spec.start_line; }
void set_start_line(PySyntax& s, std::int64_t v) { s.spec.start_line = v; }
Result<Ref> get_line_range(const PySyntax& s) { return line_range_to_py(s.spec.line_range); }
// The new value is converted in full before it is stored, so a refused one leaves the old range in
// place. `set_highlight_lines` and `set_padding` work the same way.
Result<Unit> set_line_range(PySyntax& s, Borrowed v) {
  Result<std::optional<vorn::syntax::LineRange>> r = line_range_arg(v);
  if (!r) return py::err(std::move(r).error());
  s.spec.line_range = *r;
  return Unit{};
}
// Builds a new Python set on each read. Adding to it does not change the object; the property has
// to be assigned to mark other lines.
Result<Ref> get_highlight_lines(const PySyntax& s) {
  Result<Ref> set = py::checked(PySet_New(nullptr));
  if (!set) return set;
  for (std::int64_t n : s.spec.highlight_lines) {
    Ref v = Ref::steal(PyLong_FromLongLong(n));
    // `PySet_Add` takes a reference of its own, so `v` can release its one at the end of each
    // turn.
    if (!v || PySet_Add(set->get(), v.get()) < 0) return py::err(py::Error::fetch());
  }
  return set;
}
Result<Unit> set_highlight_lines(PySyntax& s, Borrowed v) {
  Result<std::set<std::int64_t>> lines = lines_arg(v);
  if (!lines) return py::err(std::move(lines).error());
  s.spec.highlight_lines = std::move(*lines);
  return Unit{};
}
std::optional<std::uint64_t> get_code_width(const PySyntax& s) { return s.spec.code_width; }
// Takes any width without a limit check. `to_renderable` checks it when the object is about to be
// drawn, as it does for the tab size.
void set_code_width(PySyntax& s, std::optional<std::uint64_t> v) { s.spec.code_width = v; }
std::uint64_t get_tab_size(const PySyntax& s) { return s.spec.tab_size; }
void set_tab_size(PySyntax& s, std::uint64_t v) { s.spec.tab_size = v; }
bool get_word_wrap(const PySyntax& s) { return s.spec.word_wrap; }
void set_word_wrap(PySyntax& s, bool v) { s.spec.word_wrap = v; }
std::optional<std::string> get_background_color(const PySyntax& s) { return s.spec.background_color; }
bool get_indent_guides(const PySyntax& s) { return s.spec.indent_guides; }
void set_indent_guides(PySyntax& s, bool v) { s.spec.indent_guides = v; }
Result<Ref> get_padding(const PySyntax& s) {
  // "K" reads an unsigned long long from a variadic call, where no conversion takes place, so each
  // value is cast to exactly that type. The result has four entries, in the order top, right,
  // bottom, left.
  return py::checked(Py_BuildValue("(KKKK)", static_cast<unsigned long long>(s.spec.padding.top),
                                   static_cast<unsigned long long>(s.spec.padding.right),
                                   static_cast<unsigned long long>(s.spec.padding.bottom),
                                   static_cast<unsigned long long>(s.spec.padding.left)));
}
Result<Unit> set_padding(PySyntax& s, Borrowed v) {
  Result<vorn::PaddingSizes> p = padding_arg(v);
  if (!p) return py::err(std::move(p).error());
  s.spec.padding = *p;
  return Unit{};
}
Ref get_highlighter(const PySyntax& s) { return s.highlighter ? s.highlighter : Ref::none(); }

// Makes the drawable object from the current settings. The size limits are checked here because
// the properties can change after construction, and an excessive size is raised as a Python error
// before any drawing starts.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PySyntax& s) {
  if (s.spec.code_width) {
    if (auto r = limits::check_alloc("code_width", *s.spec.code_width, limits::MAX_DIMENSION); !r)
      return py::err(std::move(r).error());
  }
  // The tab size matters only where a tab is expanded, so a large value is refused only if the
  // code holds a tab.
  if (s.spec.code.find('\t') != std::string::npos) {
    if (auto r = limits::check_alloc("tab_size", s.spec.tab_size, limits::MAX_DIMENSION); !r)
      return py::err(std::move(r).error());
  }
  return std::unique_ptr<vorn::Renderable>(std::make_unique<Render>(s.spec));
}

}  // namespace

// Offers an object for streamed drawing. An empty pointer without an error means that it does not
// qualify: it is no `Syntax`, it needs dedenting through Python, or its highlighter is not the
// built-in engine. An error is returned only when an eligible object fails the size limits in
// `to_renderable`.
Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(Borrowed obj, const vorn::Console& console) {
  const PySyntax* s = py::instance_value<PySyntax>(obj);
  if (s == nullptr || s->spec.dedent || !highlights_natively(s->spec.highlighter.get(), console))
    return std::unique_ptr<vorn::Renderable>();
  return to_renderable(*s);
}

namespace {

// The names stand in the order of `from_path`'s parameters, and there is no "*", so each can be
// given by position. In the constructor everything after `lexer` is keyword-only.
constexpr const char* FROM_PATH_SIGNATURE =
    "from_path($cls, path, encoding=\"utf-8\", lexer=None, theme=None, dedent=False, line_numbers=False, "
    "line_range=None, start_line=1, highlight_lines=None, code_width=None, tab_size=4, word_wrap=False, "
    "background_color=None, indent_guides=False, padding=None, highlighter=None)";
// What the view options do, for the constructor's and from_path's docstrings.
constexpr const char VIEW_DOC[] =
    "  highlight_lines=None   the line numbers marked.\n"
    "  code_width=None        the width of the code column, or None.\n"
    "  tab_size=4             the tab stop distance.\n"
    "  word_wrap=False        wrap long lines.\n"
    "  background_color=None  the background colour, as given.\n"
    "  indent_guides=False    draw indent guides.\n"
    "  padding=None           blank cells around the code (top, right, bottom,\n"
    "                         left).\n"
    "  highlighter=None       the code highlighter given: a name or an object\n"
    "                         (None: the console's default, else the built-in\n"
    "                         \"grammars\").";

// Describes the Python class once. The function-local statics are made on the first call and kept
// to the end of the process, and later calls return the same object. The two docstrings are
// composed first because the class description uses them.
const py::Class<PySyntax>& syntax_class() {
  static const std::string init_doc = std::string(
                                          "`pyvorn.syntax.Syntax`: syntax-highlighted code."
                                          "\n"
                                          "\n"
                                          "Arguments:\n"
                                          "  code                   the source text.\n"
                                          "  lexer                  the language name.\n"
                                          "  theme=None             the colour theme name.\n"
                                          "  dedent=False           remove common indentation when drawn.\n"
                                          "  line_numbers=False     show line numbers.\n"
                                          "  start_line=1           the number of the first line.\n"
                                          "  line_range=None        the first and last line shown, or None.\n") +
                                      VIEW_DOC;
  static const std::string from_path_doc = std::string(
                                               "Build a `Syntax` from a file; the lexer is guessed from the path when\nnot given."
                                               "\n"
                                               "\n"
                                               "Arguments:\n"
                                               "  path                   the file to read.\n"
                                               "  encoding=\"utf-8\"       its text encoding.\n"
                                               "  lexer=None             the language name, or None to guess it from the path.\n"
                                               "  theme=None             the colour theme name.\n"
                                               "  dedent=False           remove common indentation when drawn.\n"
                                               "  line_numbers=False     show line numbers.\n"
                                               "  line_range=None        the first and last line shown, or None.\n"
                                               "  start_line=1           the number of the first line.\n") +
                                           VIEW_DOC;
  static const py::Class<PySyntax> cls(
      "pyvorn.syntax.Syntax", init_doc,
      {
          py::init<&build>("Syntax(code, lexer, *, theme=None, dedent=False, line_numbers=False, start_line=1, "
                           "line_range=None, highlight_lines=None, code_width=None, tab_size=4, word_wrap=False, "
                           "background_color=None, indent_guides=False, padding=None, highlighter=None)"),
          py::classmethod<&from_path>(
              "from_path", FROM_PATH_SIGNATURE,
              from_path_doc),
          py::classmethod<&guess_lexer>("guess_lexer", "guess_lexer($cls, path, code=None)",
                                        "Guess a lexer name from a path (`code` is accepted and unused;\nthe "
                                        "default engine decides by the name alone)."
                                        "\n"
                                        "\n"
                                        "Arguments:\n"
                                        "  path       the file name.\n"
                                        "  code=None  the code: its \"#!\" line names the language of a script\n"
                                        "             whose name does not (no extension, a version\n"
                                        "             such as 3.11, or one like update-rc.d)."),
          py::classmethod<&get_theme>("get_theme", "get_theme($cls, name)",
                                      "The theme name the default engine will use for `name` (its own\ndefault "
                                      "when it has no theme of that name). Themes are\nnames, not objects."),
          py::method<&highlight>("highlight", "highlight($self, code, line_range=None)",
                                 "`Syntax.highlight(code, line_range=None)`: the highlighted `Text`."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  code             the source text.\n"
                                 "  line_range=None  the first and last line highlighted, or None for all."),
          py::method<&stylize_range>("stylize_range", "stylize_range($self, style, start, end, style_before=False)",
                                     "Style a part of the code (lines from 1, columns from 0) when it\nrenders."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  style               the style.\n"
                                     "  start               the (line, column) where it starts; lines count from 1.\n"
                                     "  end                 the (line, column) where it ends.\n"
                                     "  style_before=False  put the style beneath the highlighting."),
          py::method<&vorn_measure>("__vorn_measure__", "__vorn_measure__($self, _console, _options)",
                                    "The width of the code."),
          py::repr<&repr>(),
          py::property<&get_code, &set_code>("code", "The source text."),
          py::getter<&get_lexer>("lexer", "The language name."),
          py::getter<&get_theme_name>("theme", "The colour theme name."),
          py::property<&get_dedent, &set_dedent>("dedent", "Remove common indentation when drawn."),
          py::property<&get_line_numbers, &set_line_numbers>("line_numbers", "Show line numbers."),
          py::property<&get_start_line, &set_start_line>("start_line", "The number of the first line."),
          py::property<&get_line_range, &set_line_range>("line_range", "The first and last line shown, or None."),
          py::property<&get_highlight_lines, &set_highlight_lines>("highlight_lines", "The line numbers marked."),
          py::property<&get_code_width, &set_code_width>("code_width", "The width of the code column, or None."),
          py::property<&get_tab_size, &set_tab_size>("tab_size", "The tab stop distance."),
          py::property<&get_word_wrap, &set_word_wrap>("word_wrap", "Wrap long lines."),
          py::getter<&get_background_color>("background_color", "The background colour, as given."),
          py::property<&get_indent_guides, &set_indent_guides>("indent_guides", "Draw indent guides."),
          py::property<&get_padding, &set_padding>("padding", "Blank cells around the code (top, right, bottom, left)."),
          py::getter<&get_highlighter>("highlighter",
                                       "The code highlighter given: a name or an object (None: the console's "
                                       "default, else the built-in \"grammars\")."),
      });
  return cls;
}

std::vector<std::string> code_highlighters() {
  return vorn_ext::registry::ExtensionRegistry::with_defaults().code_highlighter_names();
}

// The names returned are the ones `check_code_theme` compares with for that highlighter. An empty
// list therefore means that it accepts any theme name. An unknown highlighter gives the ValueError
// of `code_highlighter`.
Result<std::vector<std::string>> code_themes(std::optional<std::string> highlighter) {
  Result<std::shared_ptr<const vorn::CodeHighlighter>> engine = code_highlighter(highlighter.value_or("grammars"));
  if (!engine) return py::err(std::move(engine).error());
  return (*engine)->themes();
}

Result<Ref> py_code_highlighters() { return py::new_str_list(code_highlighters()); }
Result<Ref> py_code_themes(std::optional<std::string> highlighter) {
  Result<std::vector<std::string>> t = code_themes(std::move(highlighter));
  if (!t) return py::err(std::move(t).error());
  return py::new_str_list(*t);
}

}  // namespace

// Adds the class and the two module functions. A failure with the class returns at once, before
// the functions are added.
py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = renderable::add_renderable_class_later<&to_renderable, &syntax_class>(module, "Syntax"); !r) return r;
  // Static, so the table of functions outlives this call and stays in place for as long as the
  // module can be used.
  static const py::Functions fns{{
      py::function<&py_code_highlighters>("code_highlighters", "code_highlighters()",
                                          "The names of the code highlighters of this build, in name order."),
      py::function<&py_code_themes>("code_themes", "code_themes(highlighter=None)",
                                    "The theme names a code highlighter accepts (by default those of \"grammars\")."
                                    "\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  highlighter=None  a highlighter (name or object), or None for the built-in\n"
                                    "                    one."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::code::syntax
