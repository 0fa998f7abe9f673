// Shared between the files of the Python console.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/console/state.h"

namespace pyvorn_native::console {

struct PrintArgs;  // print.h

// The console of a Console instance (the class layer has checked the type).
PyConsole& self_of(py::Borrowed self);
// The outermost display running on the console when the console is
// interactive, else null.
py::Ref interactive_live(py::Borrowed self);

// The console's width profile, which each call that renders or measures puts
// on its thread (`const vorn::cells::ProfileScope widths(widths_of(self));`).
inline vorn::cells::WidthProfile widths_of(py::Borrowed self) { return self_of(self).core->width_profile; }

// Adds _PrintItem to the module through the registry of renderable classes
// (hooks.cpp).
py::Result<py::Unit> register_print_item(PyObject* module);

// `write_encoded` of output made and written in pieces under one printing
// turn (output.cpp): `make` gets the function that writes a piece (each piece
// in one write, or, to a file that is neither line-buffered nor
// write-through, in a few: its long runs of ASCII text apart from the rest;
// after a failed write it writes nothing more and returns false), and the
// file is flushed once after the last piece. Recorded first.
using PieceWriter = std::function<bool(std::string_view)>;
py::Result<py::Unit> write_pieces(PyConsole& console, const Snapshot& snap,
                                  const std::function<void(const PieceWriter&)>& make,
                                  const std::function<std::vector<vorn::Segment>()>& segments);

// ---- the methods of Console listed in its table (console.cpp) and written
// in the files of their topic

namespace printing {  // print.cpp
// The keywords of a Console.print call read without the general argument
// binding, each value checked as the binding would take it: the switches
// (markup, highlight, emoji, soft_wrap, no_wrap given as a bool or None;
// crop, new_line_start as a bool), `end` and `sep` as an exact str,
// `justify` and `overflow` as None or an exact str naming one, `width` and
// `height` as None or an exact int, `style` as anything (converted where it
// is used). A keyword given its default is as if not given. Nothing is made
// on the way, so a keyword costs little beside what the interpreter spends
// passing it.
enum class Keyword : unsigned char {
  // Switches that take True, False or None,
  Markup, Highlight, Emoji, SoftWrap, NoWrap,
  // ... and those that take True or False.
  Crop, NewLineStart,
  // Keywords with a value of their own.
  End, Sep, Style, Justify, Overflow, Width, Height,
  Other
};
inline constexpr unsigned OPTIONAL_SWITCHES = static_cast<unsigned>(Keyword::Crop);
inline constexpr unsigned SWITCHES = static_cast<unsigned>(Keyword::End);
inline constexpr std::size_t KEYWORDS = static_cast<std::size_t>(Keyword::Other);
static_assert(KEYWORDS <= 16, "QuickArgs::given has a byte for each keyword");

struct QuickArgs {
  // What each keyword was given: 0 nothing (a switch None, or any keyword
  // its default), 1 a value (the keywords after the switches), 2 False and 3
  // True (the switches).
  unsigned char given[16] = {};
  // The values of the keywords after the switches, set only where `given` is
  // 1: the UTF-8 forms of `end` and `sep` (other than "\n" and " ", held by
  // their str objects, which the call holds), the justify (an exact str naming
  // one other than "default"), the overflow, the width, the height (at most
  // the largest) and the style (not None), the objects borrowed from the call.
  const char* end_data;
  std::size_t end_size;
  const char* sep_data;
  std::size_t sep_size;
  PyObject* justify;
  PyObject* style;
  int64_t width;
  int64_t height;
  vorn::Overflow overflow;

  bool has(Keyword k) const { return given[static_cast<unsigned>(k)] != 0; }
  std::optional<bool> switch_of(Keyword k) const {
    const unsigned char g = given[static_cast<unsigned>(k)];
    if (!g) return std::nullopt;
    return g == 3;
  }
  bool crop() const { return given[static_cast<unsigned>(Keyword::Crop)] != 2; }
  bool new_line_start() const { return given[static_cast<unsigned>(Keyword::NewLineStart)] == 3; }
  std::string_view end() const { return {end_data, end_size}; }
  std::string_view sep() const { return {sep_data, sep_size}; }
};
// The keywords of a tuple of names, kept by the tuple's address: a call site
// passes the same tuple each time, so its names are matched once. Used with
// the interpreter lock held, which guards them; each tuple is kept alive, so
// its address stays its own.
struct KnownNames {
  PyObject* names = nullptr;  // a strong reference
  Py_ssize_t count = 0;  // at least one
  Keyword keys[KEYWORDS] = {};
  // The defaults of `end` and `sep`, "\n" and " " (borrowed: interned for the
  // process). A literal one-character str is the interpreter's own object for
  // that character, so a keyword given its default is found by identity.
  PyObject* newline = nullptr;
  PyObject* space = nullptr;
};
// The names of the last call sites, the latest first.
inline constexpr std::size_t KNOWN_NAMES = 16;
extern KnownNames known_names[KNOWN_NAMES];
// The known names of `kwnames` (found among those kept, or matched and kept
// first), or null when one is not a quick keyword.
const KnownNames* find_names(PyObject* kwnames);
// Reads the value of a keyword after the switches, not None, into `into`:
// 1 when given, 0 when it is its default, -1 for a value the general binding
// converts or reports. One for each of those keywords, in their order.
using ValueReader = int (*)(PyObject* value, QuickArgs& into);
extern const ValueReader VALUE_READERS[KEYWORDS - SWITCHES];

// Reads the keywords into `into`; false for any other keyword or value, which
// the general binding converts or reports.
[[gnu::always_inline]] inline bool quick_keywords(PyObject* const* values, PyObject* kwnames, QuickArgs& into) {
  const KnownNames* known = known_names[0].names == kwnames ? &known_names[0] : find_names(kwnames);
  if (!known) return false;
  Py_ssize_t i = 0;
  do {
    PyObject* value = values[i];
    const unsigned k = static_cast<unsigned>(known->keys[i]);
    if (k < SWITCHES) {
      // A bool first: what a call passes most.
      if (value == Py_True) {
        into.given[k] = 3;
      } else if (value == Py_False) {
        into.given[k] = 2;
      } else if (value != Py_None || k >= OPTIONAL_SWITCHES) {
        return false;
      }
    } else if (value == Py_None) {
      // None is the default of the keywords after `sep`; `end` and `sep`
      // take a str.
      if (k <= static_cast<unsigned>(Keyword::Sep)) return false;
    } else if (!(value == known->newline && k == static_cast<unsigned>(Keyword::End)) &&
               !(value == known->space && k == static_cast<unsigned>(Keyword::Sep))) {
      const int read = VALUE_READERS[k - SWITCHES](value, into);
      if (read < 0) return false;
      into.given[k] = static_cast<unsigned char>(read);
    }
  } while (++i < known->count);
  return true;
}
// Console.print of one exact str with the keywords `given`, done at once when
// it prints as one line that fits and nothing between the text and the file
// would see it otherwise (no hook, hold-back buffer, recording, console style,
// Python or installed highlighter): a string that prints as itself is written
// as it is, any other is read (markup, emoji, highlighting) and its line
// encoded straight from the text's spans. False, with nothing done, leaves
// the call to `print_objects`.
py::Result<bool> print_line(py::Borrowed self, PyObject* str, const QuickArgs& given);
// The number of prints print_line wrote as the string itself, for tests that
// check a print took that way.
uint64_t plain_print_count();
// The number of prints print_line wrote from the text's spans, for the same
// tests.
uint64_t line_print_count();
// The number of prints that drew a lone table straight into the output text,
// for the same tests.
uint64_t streamed_table_count();
// The number of prints that drew a lone Markdown document or Syntax into the
// output text in pieces, for the same tests.
uint64_t streamed_document_count();
py::Result<py::Unit> print(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                           py::Borrowed style, std::optional<std::string> justify,
                           std::optional<std::string> overflow, std::optional<bool> no_wrap,
                           std::optional<bool> emoji, std::optional<bool> markup, std::optional<bool> highlight,
                           std::optional<int64_t> width, std::optional<int64_t> height, bool crop,
                           std::optional<bool> soft_wrap, bool new_line_start);
// Console.print of positional objects and the keywords quick_keywords read
// into `given`.
py::Result<py::Unit> print_positional(py::Borrowed self, PyObject* const* args, Py_ssize_t nargs,
                                      const QuickArgs& given);
py::Result<py::Unit> out(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                         py::Borrowed style, std::optional<bool> highlight);
py::Result<py::Unit> line(py::Borrowed self, uint64_t count);
py::Result<py::Unit> rule(py::Borrowed self, py::Borrowed title, std::string characters, py::Borrowed style,
                          std::string align);
py::Result<py::Ref> input(py::Borrowed self, py::Borrowed prompt, bool markup, bool emoji, bool password,
                          py::Borrowed stream);
}  // namespace printing

namespace rendering {  // render.cpp
py::Result<py::Ref> render(py::Borrowed self, py::Borrowed obj, py::Borrowed options);
py::Result<py::Ref> render_lines(py::Borrowed self, py::Borrowed obj, py::Borrowed options, py::Borrowed style,
                                 bool pad, bool new_lines);
py::Result<py::Ref> measure(py::Borrowed self, py::Borrowed obj, py::Borrowed options);
py::Result<py::Ref> render_str(py::Borrowed self, std::string text, py::Borrowed style,
                               std::optional<std::string> justify, std::optional<std::string> overflow,
                               std::optional<bool> emoji, std::optional<bool> markup, std::optional<bool> highlight);
py::Result<py::Ref> get_style(py::Borrowed self, py::Borrowed name, py::Borrowed default_);
py::Result<py::Ref> get_options(py::Borrowed self);
}  // namespace rendering

namespace updates {  // screen.cpp
py::Result<py::Unit> update_screen_lines(py::Borrowed self, py::Borrowed lines, uint64_t x, uint64_t y);
py::Result<py::Unit> update_screen(py::Borrowed self, py::Borrowed obj, py::Borrowed region, py::Borrowed options);
}  // namespace updates

namespace json {  // json.cpp
py::Result<py::Unit> print_json(py::Borrowed self, py::Borrowed json, py::Borrowed data, py::Borrowed indent,
                                bool highlight, bool skip_keys, bool ensure_ascii, bool check_circular,
                                bool allow_nan, py::Borrowed default_, bool sort_keys);
// The number of print_json calls that took the streamed road, for tests that
// check a print took it.
uint64_t streamed_count();
}  // namespace json

namespace logging {  // log.cpp
py::Result<py::Unit> log(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                         py::Borrowed style, std::optional<std::string> justify, std::optional<bool> emoji,
                         std::optional<bool> markup, std::optional<bool> highlight, bool log_locals,
                         uint64_t stack_offset);
}  // namespace logging

namespace exceptions {  // exception.cpp
py::Result<py::Unit> print_exception(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs);
}  // namespace exceptions

namespace handover {  // live.cpp
py::Result<py::Ref> pager(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs);
py::Result<py::Ref> screen(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs);
py::Result<py::Ref> status(py::Borrowed self, py::Borrowed args, py::Borrowed kwargs);
}  // namespace handover

namespace exporting {  // export.cpp
py::Result<std::string> export_text(py::Borrowed self, bool clear, bool styles);
py::Result<py::Unit> save_text(py::Borrowed self, py::Borrowed path, bool clear, bool styles);
py::Result<std::string> export_html(py::Borrowed self, py::Borrowed theme, bool clear,
                                    std::optional<std::string> code_format, bool inline_styles);
py::Result<py::Unit> save_html(py::Borrowed self, py::Borrowed path, py::Borrowed theme, bool clear,
                               std::optional<std::string> code_format, bool inline_styles);
py::Result<std::string> export_svg(py::Borrowed self, std::string title, py::Borrowed theme, bool clear,
                                   std::optional<std::string> code_format, double font_aspect_ratio,
                                   std::optional<std::string> unique_id);
py::Result<py::Unit> save_svg(py::Borrowed self, py::Borrowed path, std::string title, py::Borrowed theme, bool clear,
                              std::optional<std::string> code_format, double font_aspect_ratio,
                              std::optional<std::string> unique_id);
}  // namespace exporting

}  // namespace pyvorn_native::console
