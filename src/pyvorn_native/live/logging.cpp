/*
 * Lays out log rows and supplies the native functions behind a logging handler. The handler's
 * message is first turned into a Text by `render_message`; `handler_render` then takes it as a
 * ready renderable, reads time, level, path and line from the record, and calls the handler's
 * `_log_render` with them. When that is a `_LogRender`, `log_render_call` builds a one-row grid
 * from these parts. A `_LogRender` remembers the last time it showed, under a mutex, so the order
 * in which rows are made decides which times are left blank. The level name, the message and the
 * shown path each pass a step that removes or replaces control characters.
 */
#include "pyvorn_native/live/logging.h"

#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/highlighter.h"
#include "vorn/log_render.h"
#include "vorn/table.h"
#include "vorn_ext/sanitize.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::logging {

namespace {

// ---- _LogRender

struct LogRenderFields {
  // These four flags are set once by `make` and only read afterwards, so `log_render_call` reads
  // them without the mutex.
  bool show_time = true;
  bool show_level = false;
  bool show_path = true;
  bool omit_repeated_times = true;
  // No value means the level column gets no fixed width and is sized by the table.
  std::optional<std::size_t> level_width;
  // A strftime format or a callable taking the datetime; `make` fills it in on both of its
  // branches, so `time_text` uses it without a null check.
  py::Ref time_format;
};

// Layout settings plus the one piece of state that changes between calls, `last_time`. One object
// should serve one stream of rows: two streams sharing it would blank each other's times.
struct LogRender {
  LogRenderFields f;
  // Held by pointer because a std::mutex cannot be moved while `make` returns the object by value;
  // the pointer also lets `log_render_call` lock it through a const reference.
  std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
  // The time of the last row that showed one, empty until the first such row. It sits behind a
  // pointer so that the const call can update it; read and write it only with `mutex` held.
  std::unique_ptr<std::optional<vorn::Text>> last_time = std::make_unique<std::optional<vorn::Text>>();
  int traverse(visitproc visit, void* arg) const { return f.time_format.visit(visit, arg); }
  void clear() {}
};

// `level_width` has three cases: left out it arrives as null and becomes 8, None leaves the column
// without a fixed width, and a number is used as given. A value that does not convert to a size
// fails the construction with the argument's name added to the error.
py::Result<LogRender> make(bool show_time, bool show_level, bool show_path, py::Borrowed time_format,
                           bool omit_repeated_times, py::Borrowed level_width) {
  LogRender r;
  r.f.show_time = show_time;
  r.f.show_level = show_level;
  r.f.show_path = show_path;
  r.f.omit_repeated_times = omit_repeated_times;
  if (!level_width) {
    r.f.level_width = 8;
  } else if (!level_width.is_none()) {
    py::Result<std::size_t> w = py::from_python<std::size_t>(level_width);
    if (!w) return py::err(std::move(w).error().while_processing("level_width"));
    r.f.level_width = *w;
  }
  // Left out and None mean the same here, unlike for `level_width`: both select the default
  // strftime format.
  if (!time_format || time_format.is_none()) {
    py::Result<py::Ref> d = py::new_str("[%x %X]");
    if (!d) return py::err(std::move(d).error());
    r.f.time_format = std::move(*d);
  } else {
    r.f.time_format = py::Ref::borrow(time_format);
  }
  return r;
}

py::Ref time_format_get(const LogRender& r) { return r.f.time_format; }

// One grid or log-row cell: "" for None, a Text copied, a str as markup,
// another renderable through the renderable bridge.
py::Result<vorn::Cell> cell_of(py::Borrowed obj) {
  // The order of the tests matters: a Text is taken first so that it keeps its spans, a str next,
  // and only what is left is asked whether it is renderable.
  if (!obj || obj.is_none()) return vorn::Cell(std::string());
  if (std::optional<vorn::Text> t = core_text(obj)) return vorn::Cell(std::move(*t));
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    return vorn::Cell(std::move(*s));
  }
  py::Result<bool> ok = renderable::is_renderable(obj);
  if (!ok) return py::err(std::move(ok).error());
  if (!*ok) {
    // The type's name only serves the message. If it cannot be read, the name stays blank and the
    // NotRenderableError is still the error raised.
    py::Result<py::Ref> n =
        py::getattr(py::Borrowed(reinterpret_cast<PyObject*>(Py_TYPE(obj.get()))), "__name__");
    std::string name;
    if (n) {
      py::Result<std::string> s = py::str_of(*n);
      if (s) name = std::move(*s);
    }
    return py::err(errors::NotRenderableError::new_err(
        fmt::format("unable to render {}; a string or other renderable object is required", name)));
  }
  return vorn::Cell(renderable::PyRenderable::shared(obj, false));
}

// The UTF-8 of a str argument whose text may come from anywhere (a record
// received from another process, a file name decoded with surrogateescape):
// lone surrogates are written as their backslash escapes, so the text still
// shows instead of failing the whole row.
py::Result<std::string> text_arg(py::Borrowed o, std::string_view name) {
  // The error carries the argument's name, as a failed argument conversion would, since callers
  // pass plain objects here and no typed parameter reports it for them.
  if (!PyUnicode_Check(o.get())) {
    py::Error e = py::not_an_instance(o, "str");
    e.name_argument(name).while_processing(name);
    return py::err(std::move(e));
  }
  return py::utf8_escaping_surrogates(o);
}

// Treats an argument that was left out (null) and an explicit None alike, so callers have one test
// for "nothing given".
std::optional<py::Borrowed> given(py::Borrowed o) {
  if (!o || o.is_none()) return std::nullopt;
  return o;
}

// A file path for a link: the bytes the file system knows it by (lone
// surrogates turned back into the bytes they stand for, as os.fsencode does),
// which the link then percent-encodes.
py::Result<std::string> path_bytes(py::Borrowed o) {
  if (!PyUnicode_Check(o.get())) return text_arg(o, "link_path");
  Py_ssize_t n = 0;
  // Ordinary names take this path. A name with a lone surrogate has no strict UTF-8 form, so the
  // call fails and its exception must be cleared before the next Python call.
  if (const char* p = PyUnicode_AsUTF8AndSize(o.get(), &n)) return std::string(p, static_cast<std::size_t>(n));
  PyErr_Clear();
  // Example: the file name byte FF was decoded to U+DCFF, and surrogateescape gives back the
  // single byte FF. Only U+DC80 to U+DCFF can be turned back this way; for another surrogate the
  // encoding fails and the text with backslash escapes is used instead.
  py::Result<py::Ref> bytes = py::checked(PyUnicode_AsEncodedString(o.get(), "utf-8", "surrogateescape"));
  if (!bytes) return text_arg(o, "link_path");
  char* p = nullptr;
  if (PyBytes_AsStringAndSize(bytes->get(), &p, &n) < 0) return py::err(py::Error::fetch());
  return std::string(p, static_cast<std::size_t>(n));
}

// Untrusted text made inert for the terminal, without a copy when it is clean.
std::string inert(std::string text) {
  if (!vorn_ext::sanitize::has_terminal_or_bidi_controls(text)) return text;
  return vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(text);
}

// Looks the style up through the console's own `get_style`, so the console decides what names such
// as "log.time" mean. The result must be a Style object; anything else is reported as a type error
// rather than ignored.
py::Result<vorn::Style> column_style(py::Borrowed console, const char* name) {
  py::Result<py::Ref> n = py::new_str(name);
  if (!n) return py::err(std::move(n).error());
  py::Result<py::Ref> s = py::call_method(console, "get_style", *n);
  if (!s) return py::err(std::move(s).error());
  const style::PyStyle* ps = style::as_style(*s);
  if (!ps) return py::err(py::not_an_instance(*s, "Style"));
  return ps->core;
}

// Finds the moment first, then the format, then the text. It may call Python code three times over
// (the clock, the format's truth test, the format itself), which is why `log_render_call` runs it
// before taking the mutex.
py::Result<vorn::Text> time_text(const LogRender& self, py::Borrowed console, py::Borrowed log_time,
                                 py::Borrowed time_format) {
  py::Ref when;
  if (log_time && !log_time.is_none()) {
    when = py::Ref::borrow(log_time);
  } else {
    // Without a `log_time` the row is stamped with the present moment, taken from a clock looked
    // up on the console under `get_datetime`.
    py::Result<py::Ref> clock = console_attr(console, "get_datetime", "datetime", "datetime", "datetime");
    if (!clock) return py::err(std::move(clock).error());
    py::Result<py::Ref> now = py::call(*clock);
    if (!now) return py::err(std::move(now).error());
    when = std::move(*now);
  }
  // The format given with the call wins over the object's own, but only when it is truthy, so a
  // None `datefmt` passed on by `handler_render` falls back to the object's format.
  py::Ref format = self.f.time_format;
  if (time_format && !time_format.is_none()) {
    py::Result<bool> t = py::truth(time_format);
    if (t && *t) format = py::Ref::borrow(time_format);
  }
  // A format that cannot be called goes to the datetime's `strftime`; a callable receives the
  // datetime itself.
  if (!PyCallable_Check(format.get())) {
    py::Result<py::Ref> s = py::call_method(when, "strftime", format);
    if (!s) return py::err(std::move(s).error());
    py::Result<std::string> text = to_str(*s);
    if (!text) return py::err(std::move(text).error());
    return vorn::Text(*text);
  }
  py::Result<py::Ref> made = py::call(format, when);
  if (!made) return py::err(std::move(made).error());
  // A callable may return a Text, whose styling is kept, or a str, which becomes plain text and is
  // not parsed as markup.
  if (std::optional<vorn::Text> t = core_text(*made)) return std::move(*t);
  py::Result<std::string> text = to_str(*made);
  if (!text) return py::err(std::move(text).error());
  return vorn::Text(*text);
}

// Compares what is shown, not the moments behind it. Times equal in characters but with different
// spans count as different, so a change of colour from a callable format is shown.
bool same_time(const vorn::Text& a, const vorn::Text& b) { return a.plain() == b.plain() && a.spans() == b.spans(); }

// Declares the columns first and then fills one cell for each, in the same order: time, level,
// message, path. Each optional column and its cell hang on the same condition; changing one
// without the other would shift the later cells into the wrong columns.
py::Result<py::Ref> log_render_call(const LogRender& self, py::Borrowed console, py::Borrowed renderables,
                                    py::Borrowed log_time, py::Borrowed time_format, py::Borrowed level,
                                    py::Borrowed path_arg, std::optional<std::uint32_t> line_no,
                                    py::Borrowed link_path_arg) {
  // The path and its link name a file, whose name may hold any character: the
  // path is shown on one line with its controls made visible, and the link
  // keeps the file's own bytes (percent-encoded).
  std::optional<std::string> path;
  if (std::optional<py::Borrowed> p = given(path_arg)) {
    py::Result<std::string> s = text_arg(*p, "path");
    if (!s) return py::err(std::move(s).error());
    path = std::move(*s);
  }
  std::optional<std::string> link_path;
  if (std::optional<py::Borrowed> p = given(link_path_arg)) {
    py::Result<std::string> s = path_bytes(*p);
    if (!s) return py::err(std::move(s).error());
    link_path = std::move(*s);
  }
  auto table = std::make_shared<vorn::Table>(vorn::Table::grid());
  table->padding = vorn::PaddingSizes{0, 1, 0, 1};
  table->expand = true;
  // Computed once and used for both the column and the cell. A missing or empty path drops the
  // column altogether instead of leaving a blank one.
  bool with_path = self.f.show_path && path && !path->empty();
  if (self.f.show_time) {
    py::Result<vorn::Style> st = column_style(console, "log.time");
    if (!st) return py::err(std::move(st).error());
    vorn::ColumnOptions o;
    o.style = *st;
    table->add_column_with(vorn::Cell(std::string()), o);
  }
  if (self.f.show_level) {
    py::Result<vorn::Style> st = column_style(console, "log.level");
    if (!st) return py::err(std::move(st).error());
    vorn::ColumnOptions o;
    o.style = *st;
    // Applied to the level column only; with no value set the column has no fixed width.
    o.width = self.f.level_width;
    table->add_column_with(vorn::Cell(std::string()), o);
  }
  {
    py::Result<vorn::Style> st = column_style(console, "log.message");
    if (!st) return py::err(std::move(st).error());
    vorn::ColumnOptions o;
    o.style = *st;
    // The message is the one column with a ratio, so in the expanded grid it takes up the width
    // the others leave; Fold breaks a long word onto the next line instead of cutting it off.
    o.ratio = 1;
    o.overflow = vorn::Overflow::Fold;
    table->add_column_with(vorn::Cell(std::string()), o);
  }
  if (with_path) {
    py::Result<vorn::Style> st = column_style(console, "log.path");
    if (!st) return py::err(std::move(st).error());
    vorn::ColumnOptions o;
    o.style = *st;
    table->add_column_with(vorn::Cell(std::string()), o);
  }
  std::vector<vorn::Cell> cells;
  if (self.f.show_time) {
    py::Result<vorn::Text> t = time_text(self, console, log_time, time_format);
    if (!t) return py::err(std::move(t).error());
    // Held from the comparison to the update, so that two threads cannot both find the time new,
    // or compare with a value half written.
    std::lock_guard<std::mutex> l(*self.mutex);
    std::optional<vorn::Text>& last = *self.last_time;
    if (self.f.omit_repeated_times && last && same_time(*last, *t)) {
      // Blanks are counted in characters, not UTF-8 bytes: a time of ten characters becomes ten
      // spaces, even if a month name in it holds a letter of two bytes. The blanks keep the column
      // as wide as in the row above.
      py::Result<py::Ref> s = py::new_str(t->plain());
      std::size_t chars = s ? static_cast<std::size_t>(PyUnicode_GetLength(s->get())) : t->plain().size();
      cells.emplace_back(vorn::Text(std::string(chars, ' ')));
    } else {
      // Remembered only when shown. With the default format, records made at 12:30:05.1 and
      // 12:30:05.9 give the same text, so the second row gets blanks; one at 12:30:06 is shown and
      // becomes the new value.
      last = *t;
      cells.emplace_back(std::move(*t));
    }
  }
  if (self.f.show_level) {
    // With the level column on, a row without a level still needs its cell, or the message would
    // land in the level column.
    if (!level || level.is_none()) {
      cells.emplace_back(std::string());
    } else {
      py::Result<vorn::Cell> c = cell_of(level);
      if (!c) return py::err(std::move(c).error());
      cells.push_back(std::move(*c));
    }
  }
  // Collected into a list first because `renderables` may be any iterable and the number of items
  // decides the next step.
  std::vector<py::Ref> items;
  py::Result<py::Unit> it = py::for_each(renderables, [&](py::Borrowed o) -> py::Result<py::Unit> {
    items.push_back(py::Ref::borrow(o));
    return py::Unit{};
  });
  if (!it) return py::err(std::move(it).error());
  // A single item goes straight into the cell, where a str is read as markup. None or several are
  // joined into one group, so that the message column still gets exactly one cell.
  if (items.size() == 1) {
    py::Result<vorn::Cell> c = cell_of(items[0]);
    if (!c) return py::err(std::move(c).error());
    cells.push_back(std::move(*c));
  } else {
    py::Result<py::Ref> g = group(std::move(items));
    if (!g) return py::err(std::move(g).error());
    cells.emplace_back(renderable::PyRenderable::shared(*g, std::nullopt));
  }
  if (with_path) {
    vorn::Text p;
    bool linked = link_path && !link_path->empty();
    // The link target is percent-encoded, so a path with spaces or other
    // special characters still makes one valid link.
    std::string target = linked ? vorn::log_render::file_link(*link_path) : std::string();
    // The shown name and the link part ways here: only the shown one is made a single line of
    // visible characters, while the target was built from the file's bytes and still finds the
    // file.
    const std::string shown = vorn_ext::sanitize::sanitize_single_line(*path);
    if (linked) p.append(shown, vorn::StyleType(fmt::format("link {}", target)));
    else p.append(shown);
    if (line_no && *line_no != 0) {
      p.append(":");
      std::string number = std::to_string(*line_no);
      if (linked) p.append(number, vorn::StyleType(fmt::format("link {}#{}", target, number)));
      else p.append(number);
    }
    cells.emplace_back(std::move(p));
  }
  table->add_row_cells(std::move(cells));
  // The table is moved into a LogRow, which the returned Python object shares ownership of;
  // nothing is drawn until a console renders it.
  return new_core_renderable(std::make_shared<vorn::LogRow>(std::move(*table)));
}

// The class object is built on the first call and kept for the life of the process.
const py::Class<LogRender>& log_render_class() {
  static const py::Class<LogRender> cls(
      "pyvorn._log_render._LogRender", "`pyvorn._log_render.LogRender`: lays out one log row.",
      {
          py::init<&make>("_LogRender(show_time=True, show_level=False, show_path=True, time_format=None, "
                          "omit_repeated_times=True, level_width=8)"),
          py::getter<&time_format_get>("time_format", "The time format (a strftime format or a callable)."),
          py::call<&log_render_call>("__call__($self, console, renderables, log_time=None, time_format=None, "
                                     "level=None, path=None, line_no=None, link_path=None)"),
      });
  return cls;
}

// ---- _ReprHighlighter

struct ReprHighlighterValue {};

// The highlighter holds no state, so one instance can serve any number of handlers.
ReprHighlighterValue make_highlighter() { return {}; }

// Highlights a copy and returns it as a new Text: a Text passed in stays as it was, and a str is
// taken literally, without markup. Use `highlight` to change a Text in place.
py::Result<py::Ref> highlighter_call(const ReprHighlighterValue&, py::Borrowed text) {
  vorn::Text t;
  if (std::optional<vorn::Text> held = core_text(text)) {
    t = std::move(*held);
  } else if (PyUnicode_Check(text.get())) {
    py::Result<std::string> s = py::from_python<std::string>(text);
    if (!s) return py::err(std::move(s).error());
    t = vorn::Text(*s);
  } else {
    return py::err(py::type_error("highlight() requires a str or Text"));
  }
  vorn::ReprHighlighter().highlight(t);
  return new_text(std::move(t));
}

// Unlike the call form, this writes the spans into the caller's own Text and returns nothing; a
// str is not accepted.
void highlighter_highlight(const ReprHighlighterValue&, text::Text& text) {
  vorn::ReprHighlighter().highlight(text.edit_spans());
}

const py::Class<ReprHighlighterValue>& highlighter_class() {
  static const py::Class<ReprHighlighterValue> cls(
      "pyvorn.logging._ReprHighlighter", "`pyvorn.highlighter.ReprHighlighter`, as the handler's default.",
      {
          py::init<&make_highlighter>("_ReprHighlighter()"),
          py::call<&highlighter_call>("__call__($self, text)"),
          py::method<&highlighter_highlight>("highlight", "highlight($self, text)", "Highlight the Text in place."),
      });
  return cls;
}

// ---- the handler's functions

// A level name with every control character (C0, DEL, C1) and bidirectional
// formatting character removed; the name is shown on the row as it is, so
// nothing of it may act on the terminal.
std::string without_controls(std::string_view name) {
  // Only the control characters themselves go, not the rest of an escape sequence: ESC followed by
  // "[31mINFO" leaves "[31mINFO", which is harmless text to a terminal.
  std::string out;
  out.reserve(name.size());
  // The loop header does not advance `i`; both branches must do so, by one for a malformed byte
  // and by the length of the character otherwise.
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    std::size_t n = vorn::utf8::scan(name, i, c);
    if (n == 0) {  // a malformed byte
      out += "\uFFFD";
      ++i;
      continue;
    }
    // The test is on decoded characters, not bytes. "É" is stored as C3 89, and a bytewise test
    // for 80 to 9F would tear out its second byte.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || vorn_ext::sanitize::is_bidi_control(c);
    if (!control) out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

// The name goes through `str()`, so a `levelname` of another type still works. Controls are
// removed before `vorn::level_text` pads and styles the name, so the padding fits what is shown.
py::Result<py::Ref> level_text(py::Borrowed record) {
  py::Result<py::Ref> name = py::getattr(record, "levelname");
  if (!name) return name;
  py::Result<py::Ref> s = py::checked(PyObject_Str(name->get()));
  if (!s) return py::err(std::move(s).error());
  py::Result<std::string> utf8 = py::utf8_escaping_surrogates(*s);
  if (!utf8) return py::err(std::move(utf8).error());
  return new_text(vorn::level_text(without_controls(*utf8)));
}

// `getattr(record, name, handler.<name>)`.
py::Result<py::Ref> record_or_handler(py::Borrowed handler, py::Borrowed record, const char* name) {
  // The handler's value is read first and must exist, even when the record has its own. On the
  // record only a missing attribute falls back: a record logged with `extra={"highlighter": None}`
  // turns highlighting off for that one message.
  py::Result<py::Ref> fallback = py::getattr(handler, name);
  if (!fallback) return fallback;
  py::Result<py::Ref> own = py::optional_attr(record, name);
  if (!own) return own;
  return *own ? std::move(*own) : std::move(*fallback);
}

// Works in a fixed order: control characters, markup, highlighter, keywords. Replacing controls
// comes first so that the spans added by the later steps are laid on the text as shown.
py::Result<py::Ref> render_message(py::Borrowed handler, py::Borrowed record, py::Borrowed raw_message) {
  // A log message is untrusted text: no control sequence or bidirectional
  // override of it reaches the terminal (they are shown as visible symbols
  // instead), and a lone surrogate shows as its escape.
  py::Result<std::string> raw = text_arg(raw_message, "message");
  if (!raw) return py::err(std::move(raw).error());
  std::string message = inert(std::move(*raw));
  py::Result<py::Ref> markup = record_or_handler(handler, record, "markup");
  if (!markup) return markup;
  py::Result<bool> use_markup = py::truth(*markup);
  if (!use_markup) return py::err(std::move(use_markup).error());
  vorn::Text text;
  if (*use_markup) {
    py::Result<vorn::Text> t = renderable::render_str_with(message, true, true, false, {}, py::Borrowed(), std::nullopt);
    if (!t) return py::err(std::move(t).error());
    text = std::move(*t);
  } else {
    text = vorn::Text(message);
  }
  py::Result<py::Ref> shown = new_text(std::move(text));
  if (!shown) return shown;
  py::Ref result = std::move(*shown);
  py::Result<py::Ref> highlighter = record_or_handler(handler, record, "highlighter");
  if (!highlighter) return highlighter;
  py::Result<bool> use_highlighter = py::truth(*highlighter);
  if (!use_highlighter) return py::err(std::move(use_highlighter).error());
  if (*use_highlighter) {
    // What the highlighter returns replaces the Text, so a custom one has to return its result;
    // one that only edits in place and returns None would break the keyword step or the caller.
    py::Result<py::Ref> h = py::call(*highlighter, result);
    if (!h) return h;
    result = std::move(*h);
  }
  py::Result<py::Ref> keywords = py::getattr(handler, "keywords");
  if (!keywords) return keywords;
  // None means "not chosen yet" and is replaced on the handler itself, so later messages skip this
  // step. An empty list is not None: it stays and switches keyword highlighting off. The attribute
  // is read back after the write, so a property on the handler has the last word.
  if (keywords->is_none()) {
    py::Result<py::Ref> defaults = py::getattr(handler, "KEYWORDS");
    if (!defaults) return defaults;
    if (PyObject_SetAttrString(handler.get(), "keywords", defaults->get()) < 0) return py::err(py::Error::fetch());
    keywords = py::getattr(handler, "keywords");
    if (!keywords) return keywords;
  }
  py::Result<bool> any = py::truth(*keywords);
  if (!any) return py::err(std::move(any).error());
  if (*any) {
    std::vector<py::Ref> words;
    py::Result<py::Unit> r = py::for_each(*keywords, [&](py::Borrowed w) -> py::Result<py::Unit> {
      // Each keyword is turned into a str, so a list holding other objects works too.
      py::Result<py::Ref> s = py::checked(PyObject_Str(w.get()));
      if (!s) return py::err(std::move(s).error());
      words.push_back(std::move(*s));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
    py::Ref list = py::Ref::steal(PyList_New(0));
    if (!list) return py::err(py::Error::fetch());
    for (const py::Ref& w : words)
      if (PyList_Append(list.get(), w.get()) < 0) return py::err(py::Error::fetch());
    py::Result<py::Ref> style = py::new_str("logging.keyword");
    if (!style) return style;
    // `highlight_words` edits the Text in place; its return value is looked at only for an error,
    // and `result` is what goes back.
    py::Result<py::Ref> done = py::call_method(result, "highlight_words", list, *style);
    if (!done) return done;
  }
  return result;
}

// Gathers the arguments for one row by attribute access on the Python objects, so overrides in a
// handler subclass take effect. The first lookup or call that fails ends the method with that
// error, and no row is made.
py::Result<py::Ref> handler_render(py::Borrowed handler, py::Borrowed record, py::Borrowed traceback,
                                   py::Borrowed message_renderable) {
  // Despite its name, `basename` holds the `os` module here; the function of that name is called
  // on `os.path` below.
  py::Result<py::Ref> basename = py::held_module<"os">();
  if (!basename) return basename;
  py::Result<py::Ref> os_path = py::getattr(*basename, "path");
  if (!os_path) return os_path;
  py::Result<py::Ref> pathname = py::getattr(record, "pathname");
  if (!pathname) return pathname;
  py::Result<py::Ref> path = py::call_method(*os_path, "basename", *pathname);
  if (!path) return path;
  // Called through the handler, not as the local `level_text`, so that a subclass can replace it.
  py::Result<py::Ref> level = py::call_method(handler, "get_level_text", record);
  if (!level) return level;
  py::Result<py::Ref> formatter = py::getattr(handler, "formatter");
  if (!formatter) return formatter;
  // Stays None when the handler has no formatter or its `datefmt` is None; the row's layout then
  // uses its own time format.
  py::Ref time_format = py::Ref::none();
  if (!formatter->is_none()) {
    py::Result<py::Ref> datefmt = py::getattr(*formatter, "datefmt");
    if (!datefmt) return datefmt;
    time_format = std::move(*datefmt);
  }
  py::Result<py::Ref> datetime = py::held_module_attr<"datetime", "datetime">();
  if (!datetime) return datetime;
  py::Result<py::Ref> created = py::getattr(record, "created");
  if (!created) return created;
  // `created` is in seconds since the epoch, and `fromtimestamp` without a zone gives local time.
  // The row thus shows when the record was made, not when it is drawn.
  py::Result<py::Ref> log_time = py::call_method(*datetime, "fromtimestamp", *created);
  if (!log_time) return log_time;
  py::Ref renderables = py::Ref::steal(PyList_New(0));
  if (!renderables || PyList_Append(renderables.get(), message_renderable.get()) < 0)
    return py::err(py::Error::fetch());
  // The traceback follows the message in the same column. With it the list has two items, which
  // `log_render_call` joins into a group.
  if (traceback && !traceback.is_none() && PyList_Append(renderables.get(), traceback.get()) < 0)
    return py::err(py::Error::fetch());
  py::Result<bool> link = flag(handler, "enable_link_path");
  if (!link) return py::err(std::move(link).error());
  py::Ref link_path = py::Ref::none();
  // The link gets the full path while the row shows only its last part: for "/srv/app/main.py" the
  // text is "main.py" and the link leads to the whole path.
  if (*link) link_path = *pathname;
  py::Result<py::Ref> line_no = py::getattr(record, "lineno");
  if (!line_no) return line_no;
  py::Result<py::Ref> console = py::getattr(handler, "console");
  if (!console) return console;
  py::Result<py::Ref> fn = py::getattr(handler, "_log_render");
  if (!fn) return fn;
  // Called as a Python object with keywords, so `_log_render` can be any callable that takes these
  // names, not just a `_LogRender`.
  return py::call_kw(*fn, {*console, renderables},
                     {{"log_time", *log_time},
                      {"time_format", time_format},
                      {"level", *level},
                      {"path", *path},
                      {"line_no", *line_no},
                      {"link_path", link_path}});
}

}  // namespace

// Adds the two classes, then the handler's functions, stopping at the first failure.
py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = py::add_class_later<&log_render_class>(module, "_LogRender"); !r) return r;
  if (auto r = py::add_class_later<&highlighter_class>(module, "_ReprHighlighter"); !r) return r;
  // Static because CPython function objects keep pointing at their method definitions, which
  // therefore have to outlive this call.
  static const py::Functions fns{{
      py::function<&level_text>("_vorn_handler_level_text", "_vorn_handler_level_text(record)",
                                "`VornHandler.get_level_text`: the record's level name, padded and styled."),
      py::function<&render_message>("_vorn_handler_render_message",
                                    "_vorn_handler_render_message(handler, record, message)",
                                    "`VornHandler.render_message`: the message as `Text`, with markup, highlighting "
                                    "and keywords."),
      py::function<&handler_render>("_vorn_handler_render",
                                    "_vorn_handler_render(handler, record, traceback, message_renderable)",
                                    "`VornHandler.render`: the log row for a record."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::live::logging
