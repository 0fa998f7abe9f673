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

// Adds _PrintItem to the module through the registry of renderable classes
// (hooks.cpp).
py::Result<py::Unit> register_print_item(PyObject* module);

// `write_encoded` of output made and written in pieces under one printing
// turn (output.cpp): `make` gets the function that writes a piece (each piece
// one write; after a failed write it writes nothing more and returns false),
// and the file is flushed once after the last piece. Recorded first.
using PieceWriter = std::function<bool(std::string_view)>;
py::Result<py::Unit> write_pieces(PyConsole& console, const Snapshot& snap,
                                  const std::function<void(const PieceWriter&)>& make,
                                  const std::function<std::vector<vorn::Segment>()>& segments);

// ---- the methods of Console listed in its table (console.cpp) and written
// in the files of their topic

namespace printing {  // print.cpp
// The keywords of a Console.print call read without the general argument
// binding: the switches (emoji, markup, highlight, no_wrap, soft_wrap) given
// as a bool or None, `sep` and `end` given as a str, `crop` and
// `new_line_start` given as a bool. Plain values, so a call with keywords
// costs no more than one without.
struct QuickArgs {
  std::optional<bool> emoji, markup, highlight, soft_wrap, no_wrap;
  bool crop = true;
  bool new_line_start = false;
  // Borrowed from the call, each an exact str whose UTF-8 form is known to
  // exist; null for the default (" " and "\n").
  PyObject* sep = nullptr;
  PyObject* end = nullptr;
};
enum class Keyword : unsigned char { Markup, Highlight, Emoji, End, Sep, SoftWrap, NoWrap, Crop, NewLineStart, Other };
inline constexpr std::size_t KEYWORDS = static_cast<std::size_t>(Keyword::Other);
// The keywords of the last tuple of names read: a call site passes the same
// tuple each time, so its names are matched once. Used with the interpreter
// lock held, which guards it; the tuple is kept alive, so its address stays
// its own.
struct KnownNames {
  PyObject* names = nullptr;  // a strong reference
  Py_ssize_t count = 0;
  Keyword keys[KEYWORDS] = {};
  PyObject* newline = nullptr;  // "\n", the default end (borrowed: interned for the process)
};
extern KnownNames known_names;
// Matches the names of `kwnames` and keeps them as the known names; null when
// one is not a quick keyword.
const KnownNames* learn_names(PyObject* kwnames);
// A str keyword's value other than the default: an exact str whose UTF-8
// form exists (the general binding reports one that has none).
bool quick_other_str(PyObject* value, PyObject*& into);
// A str keyword's value; `default_value` (the one-character str every "\n"
// is, for `end`; null for none) stays the default.
[[gnu::always_inline]] inline bool quick_str(PyObject* value, PyObject*& into, PyObject* default_value) {
  if (value == default_value) {
    into = nullptr;
    return true;
  }
  return quick_other_str(value, into);
}

// A keyword's value as an optional switch: None or a bool. False for
// anything else.
[[gnu::always_inline]] inline bool quick_switch(PyObject* value, std::optional<bool>& into) {
  // A bool first: what a call passes most.
  if (value == Py_True) {
    into = true;
  } else if (value == Py_False) {
    into = false;
  } else if (value == Py_None) {
    into.reset();
  } else {
    return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool quick_bool(PyObject* value, bool& into) {
  if (value != Py_True && value != Py_False) return false;
  into = value == Py_True;
  return true;
}

// Reads the keywords into `into`; false for any other keyword or value, which
// the general binding converts or reports.
[[gnu::always_inline]] inline bool quick_keywords(PyObject* const* values, PyObject* kwnames, QuickArgs& into) {
  const KnownNames* known = kwnames == known_names.names ? &known_names : learn_names(kwnames);
  if (!known) return false;
  for (Py_ssize_t i = 0; i < known->count; ++i) {
    PyObject* value = values[i];
    bool read = false;
    switch (known->keys[i]) {
      case Keyword::Markup: read = quick_switch(value, into.markup); break;
      case Keyword::Highlight: read = quick_switch(value, into.highlight); break;
      case Keyword::Emoji: read = quick_switch(value, into.emoji); break;
      case Keyword::End: read = quick_str(value, into.end, known->newline); break;
      case Keyword::Sep: read = quick_str(value, into.sep, nullptr); break;
      case Keyword::SoftWrap: read = quick_switch(value, into.soft_wrap); break;
      case Keyword::NoWrap: read = quick_switch(value, into.no_wrap); break;
      case Keyword::Crop: read = quick_bool(value, into.crop); break;
      case Keyword::NewLineStart: read = quick_bool(value, into.new_line_start); break;
      case Keyword::Other: break;
    }
    if (!read) return false;
  }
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
