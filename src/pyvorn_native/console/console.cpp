// The Python Console: construction, settings, properties, the theme stack,
// render hooks, the live stack, capture, control commands and the class table.
#include "pyvorn_native/console/console.h"

#include <fmt/format.h>

#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/console/print.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/plugins/installed.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/theme/theme.h"

namespace pyvorn_native::console {

namespace {

// Builds the Python Console and serves its settings, theme stack, render hooks, live displays,
// capture and control commands. make gathers arguments, environment and terminal answers, lets the
// engine settle colour and size, and stores the outcome in the ConsoleState; an optional object
// given as None is stored as a null reference. Later calls reach that state mostly through read,
// which holds state_mutex for one short callback, and references taken out of the state are
// released after the lock. register_ also records the class's own methods, against which own_print
// and own_render_lines compare.
py::Ref keep(py::Borrowed obj) { return obj && !obj.is_none() ? py::Ref::borrow(obj) : py::Ref(); }

// Width 0 and MAX_SIZE itself both pass.
py::Result<py::Unit> check_width(uint64_t width) {
  if (width > MAX_SIZE)
    return py::err(py::value_error(fmt::format("width must be at most {}, got {}", MAX_SIZE, width)));
  return py::Unit{};
}

// isatty() of the target; an exception or a non-bool counts as false.
bool ask_isatty(py::Borrowed file) {
  // An object without an isatty method ends in the error case as well, so a plain writer class
  // counts as no terminal.
  py::Result<py::Ref> r = py::call_method(file, "isatty");
  return r && r->get() == Py_True;  // an error is dropped with the result
}

// os.environ.get(name) read as a dimension; none when absent or unusable.
py::Result<std::optional<std::size_t>> env_number(py::Borrowed environ, const char* name) {
  auto key = py::new_str(name);
  if (!key) return py::err(std::move(key).error());
  auto v = py::call_method(environ, "get", *key);
  if (!v) return py::err(std::move(v).error());
  if (v->is_none()) return std::optional<std::size_t>();
  // The value comes from whatever object os.environ is now, so it is turned into a str before it
  // is parsed.
  auto s = py::checked(PyObject_Str(v->get()));
  if (!s) return py::err(std::move(s).error());
  Py_ssize_t len = 0;
  // Python represents undecodable bytes of the environment as lone surrogates, and a str with
  // those has no UTF-8 form. The error is cleared, and the variable counts as not set.
  const char* data = PyUnicode_AsUTF8AndSize(s->get(), &len);
  if (!data) {
    PyErr_Clear();
    return std::optional<std::size_t>();
  }
  auto n = vorn::console::parse_dimension(std::string_view(data, static_cast<size_t>(len)));
  // A number above MAX_SIZE is ignored and not cut down to the limit, so the caller goes on to the
  // terminal's size or the fixed default.
  if (!n || *n > MAX_SIZE) return std::optional<std::size_t>();
  return n;
}

// Each dimension can be missing on its own, when its item is not a usable number.
struct TerminalSize {
  std::optional<std::size_t> columns, lines;
};

// Asks descriptors 0, 1 and 2 in turn and stops at the first that answers, so a console whose
// input is redirected can still learn the size from its output. If none answers, both fields stay
// empty, which is no error.
py::Result<TerminalSize> terminal_size(py::Borrowed os) {
  TerminalSize out;
  py::Ref result;
  for (int fd = 0; fd < 3 && !result; ++fd) {
    // os.get_terminal_size raises OSError for a descriptor that is no terminal. That error has to
    // be cleared before the next Python call, which must not start with an exception pending.
    PyObject* r = PyObject_CallMethod(os.get(), "get_terminal_size", "i", fd);
    if (r) result = py::Ref::steal(r);
    else PyErr_Clear();
  }
  if (!result) return out;
  for (int i = 0; i < 2; ++i) {
    auto item = py::checked(PySequence_GetItem(result.get(), i));
    if (!item) return py::err(std::move(item).error());
    // The value returned on failure is also a possible result, so PyErr_Occurred decides. A
    // negative number or a non-integer leaves this field empty, and the loop goes on to the other
    // one.
    unsigned long long v = PyLong_AsUnsignedLongLong(item->get());
    if (PyErr_Occurred()) {
      PyErr_Clear();
      continue;
    }
    (i == 0 ? out.columns : out.lines) = static_cast<std::size_t>(v);
  }
  return out;
}

// These are the names that make accepts, so what one console reports as its color_system can be
// passed to the constructor of another. The eight-bit system is called "256". No colour gives a
// null pointer, which get_color_system turns into None.
const char* color_system_name(std::optional<vorn::ColorSystem> cs) {
  if (!cs) return nullptr;
  switch (*cs) {
    case vorn::ColorSystem::Standard: return "standard";
    case vorn::ColorSystem::EightBit: return "256";
    case vorn::ColorSystem::Truecolor: return "truecolor";
    case vorn::ColorSystem::Windows: return "windows";
  }
  return nullptr;
}

// ---- construction

py::Result<PyConsole> make(py::Borrowed color_system, std::optional<bool> force_terminal,
                           std::optional<bool> force_jupyter, std::optional<bool> force_interactive,
                           bool soft_wrap, py::Borrowed theme, bool stderr_, py::Borrowed file, bool quiet,
                           std::optional<uint64_t> width, std::optional<uint64_t> height, py::Borrowed style,
                           std::optional<bool> no_color, uint64_t tab_size, bool record, bool markup, bool emoji,
                           std::optional<std::string> emoji_variant, bool highlight, bool log_time, bool log_path,
                           py::Borrowed log_time_format, py::Borrowed highlighter,
                           std::optional<bool> legacy_windows, bool safe_box, py::Borrowed get_datetime,
                           py::Borrowed get_time, std::optional<std::string> cell_widths) {
  // Argument types not covered by the parameter types.
  if (color_system && !color_system.is_none() && !PyUnicode_Check(color_system.get()))
    return py::err(py::not_an_instance(color_system, "str").while_processing("color_system"));
  // Points into the Python Theme and does not own it. The argument keeps that object alive until
  // its styles are copied into the theme stack further down.
  const theme::PyTheme* given_theme = nullptr;
  if (theme && !theme.is_none()) {
    given_theme = theme::as_theme(theme);
    if (!given_theme) return py::err(py::not_an_instance(theme, "Theme").while_processing("theme"));
  }
  // Width is checked here, before the file or the environment is touched. Height and tab_size are
  // checked later, so when several sizes are out of range the width error is the one raised.
  if (width) {
    if (auto r = check_width(*width); !r) return py::err(std::move(r).error());
  }
  if (force_jupyter.value_or(false))
    return py::err(py::not_implemented_error("pyvorn does not render for Jupyter (force_jupyter=True)"));

  Settings s;
  // Chosen once: the argument, else VORN_CELL_WIDTHS, else the terminal the
  // environment names.
  if (cell_widths && *cell_widths != "auto") {
    // A named profile must parse, else ValueError lists the valid names. None and "auto" both go
    // to the other branch.
    const std::optional<vorn::cells::WidthProfile> p = vorn::cells::parse_width_profile(*cell_widths);
    if (!p)
      return py::err(py::value_error(fmt::format("{} is not a width profile; expected auto, {} or None",
                                                 convert::quoted(*cell_widths),
                                                 vorn::cells::width_profile_names())));
    s.width_profile = *p;
  } else {
    s.width_profile = vorn::cells::profile_from_environment();
  }
  if (emoji_variant == "emoji") s.emoji_variant = vorn::emoji::EmojiVariant::Emoji;
  else if (emoji_variant == "text") s.emoji_variant = vorn::emoji::EmojiVariant::Text;

  // Null stands for no file of its own. target is then given only the stderr flag to choose by,
  // here and again in get_file and set_file.
  py::Ref file_ref = keep(file);
  bool is_terminal;
  // A forced answer is taken without asking the file, so isatty() is not called at all in that
  // case.
  if (force_terminal) {
    is_terminal = *force_terminal;
  } else {
    auto t = target(file_ref ? py::Borrowed(file_ref) : py::Borrowed(), stderr_);
    if (!t) return py::err(std::move(t).error());
    is_terminal = ask_isatty(*t);
  }

  // The outer optional says whether the argument settled the colour system, the inner one which
  // system it is, with empty for no colour. "auto" leaves the outer one empty, and the builder
  // then detects the system by itself.
  std::optional<std::optional<vorn::ColorSystem>> chosen;
  if (!color_system || color_system.is_none()) {
    // emplace is needed here: assigning nullopt would empty the outer optional, and None would
    // then mean the same as "auto".
    chosen.emplace(std::nullopt);
  } else {
    auto text = py::from_python<std::string>(color_system);
    if (!text) return py::err(std::move(text).error());
    if (*text == "standard") chosen = vorn::ColorSystem::Standard;
    else if (*text == "256") chosen = vorn::ColorSystem::EightBit;
    else if (*text == "truecolor") chosen = vorn::ColorSystem::Truecolor;
    else if (*text == "windows") chosen = vorn::ColorSystem::Windows;
    else if (*text != "auto")
      return py::err(py::value_error(fmt::format(
          "{} is not a valid color system; expected auto, standard, 256, truecolor, windows or None",
          convert::quoted(*text))));
  }

  // COLUMNS and LINES are read from the os.environ object as it is at this moment, so a mapping
  // that a program has put in its place is honoured.
  auto os = py::import("os");
  if (!os) return py::err(std::move(os).error());
  auto environ = py::getattr(*os, "environ");
  if (!environ) return py::err(std::move(environ).error());

  TerminalSize term;
  // The terminal is asked only when its answer could be used. For a file, or when both sizes are
  // given, term stays empty and the fallbacks below go past it.
  if (is_terminal && (!width || !height)) {
    auto ts = terminal_size(*os);
    if (!ts) return py::err(std::move(ts).error());
    term = *ts;
  }
  std::size_t w;
  bool follows_width = false, follows_height = false;
  // The width comes from the argument, else COLUMNS, else the terminal, else 80. Only the
  // terminal's answer sets follows_width: with COLUMNS=100 in a terminal of 120 columns, w is 100
  // and stays fixed when the window is resized.
  if (width) {
    w = *width;
  } else {
    auto env = env_number(*environ, "COLUMNS");
    if (!env) return py::err(std::move(env).error());
    // The else-if branch assigns follows_width and tests it in one step. A terminal that reports 0
    // columns counts as unknown, so the flag stays false and the width becomes 80.
    if (*env) w = **env;
    else if ((follows_width = term.columns && *term.columns != 0)) w = *term.columns;
    else w = 80;
  }
  // The argument and COLUMNS have been held to MAX_SIZE already, but the terminal's answer has
  // not, so the limit is applied here.
  w = std::min<std::size_t>(w, MAX_SIZE);
  std::size_t h;
  // Height goes through the same steps with LINES and 25. The two are settled independently, so a
  // console can have a fixed width and a height that follows the terminal.
  if (height) {
    if (auto r = limits::check_size("height", *height, MAX_SIZE); !r) return py::err(std::move(r).error());
    h = *height;
  } else {
    auto env = env_number(*environ, "LINES");
    if (!env) return py::err(std::move(env).error());
    if (*env) h = **env;
    else if ((follows_height = term.lines && *term.lines != 0)) h = *term.lines;
    else h = 25;
  }
  h = std::min<std::size_t>(h, MAX_SIZE);

  // This engine console exists only for its detection. It is given what is known, and the colour
  // system, the no_color flag and the size are then read back from it into the settings. no_color
  // is left unset when the argument is None, so the builder decides.
  vorn::ConsoleBuilder b;
  b.width = w;
  b.height = h;
  b.is_terminal = is_terminal;
  if (no_color) b.no_color = *no_color;
  b.emoji = emoji;
  b.highlight = highlight;
  b.safe_box = safe_box;
  if (chosen) b.color_system = *chosen;
  // The aliasing constructor with an empty owner gives a shared_ptr that points at the shared
  // default theme without owning it. Nothing is copied for this short-lived console, and nothing
  // is deleted with it.
  b.theme(std::shared_ptr<const vorn::Theme>(std::shared_ptr<const vorn::Theme>(), &vorn::Theme::default_shared()));
  vorn::Console detected = b.build();

  if (auto r = limits::check_size("tab_size", tab_size, MAX_SIZE); !r) return py::err(std::move(r).error());
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());

  // No step from here on returns an error, so resizes are watched only on behalf of a console
  // whose arguments were all accepted.
  s.style = std::move(*st);
  s.width = std::min<std::size_t>(detected.width(), MAX_SIZE);
  s.height = detected.height();
  s.tab_size = tab_size;
  s.is_terminal = is_terminal;
  s.no_color = detected.no_color();
  s.emoji = emoji;
  s.highlight = highlight;
  s.markup = markup;
  s.safe_box = safe_box;
  // None means false; nothing is detected for this setting.
  s.legacy_windows = legacy_windows.value_or(false);
  s.soft_wrap = soft_wrap;
  s.quiet = quiet;
  s.stderr_ = stderr_;
  s.record = record;
  s.log_time = log_time;
  s.log_path = log_path;
  // Both forced answers are kept as given, empty included, because they are consulted again later:
  // force_terminal when set_file changes the file, and force_interactive each time is_interactive
  // is read.
  s.force_terminal = force_terminal;
  s.force_interactive = force_interactive;
  // A size read from the terminal follows it.
  s.follows_width = follows_width;
  s.follows_height = follows_height;
  // Resizes matter only to a console that took a dimension from the terminal, so one with a fixed
  // size does not start the watch.
  if (follows_width || follows_height) watch_resizes();
  s.color_system = detected.color_system();

  PyConsole c;
  // The profile also stands in the core itself, where get_cell_widths reads it without the state
  // lock. It must therefore stay as it is once the console is in use.
  c.core->width_profile = s.width_profile;
  c.core->log_render.level_width = 8;
  c.core->log_render.show_time = log_time;
  c.core->log_render.show_level = false;
  c.core->log_render.show_path = log_path;
  c.core->log_render.omit_repeated_times = true;
  ConsoleState& state = c.core->state;
  // This is the bottom entry of the theme stack. pushed_theme reads the last entry without a test,
  // and pop_theme_now refuses to remove the bottom one, so the stack must not be empty from here
  // on. A given theme takes the place of the default one and is copied, so the console does not
  // depend on the Python object.
  state.themes.push_back(given_theme ? std::make_shared<const vorn::Theme>(given_theme->styles)
                                     : std::make_shared<const vorn::Theme>(vorn::Theme::default_shared()));
  state.settings = std::move(s);
  state.file = std::move(file_ref);
  state.get_datetime = keep(get_datetime);
  state.get_time = keep(get_time);
  state.log_time_format = keep(log_time_format);
  state.highlighter = keep(highlighter);
  return c;
}

// ---- properties

template <typename F>
auto read(py::Borrowed self, F&& f) {
  // The callback runs with state_mutex held, and std::mutex is not recursive. It must not call
  // read for the same console again, nor drop a reference whose finaliser could do so. The plain
  // auto return type makes the result a copy, which can be used after the lock is gone. Callers
  // that take a reference out of the state move it into a variable declared outside the callback,
  // so it is released later.
  PyConsole& c = self_of(self);
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  return f(c.core->state);
}

py::Result<py::Ref> get_file(py::Borrowed self) {
  // The reference is copied under the lock and used after it. It keeps the file alive while target
  // runs, even if another thread sets a new file meanwhile.
  py::Ref file;
  bool err_ = read(self, [&](ConsoleState& s) {
    file = s.file;
    return s.settings.stderr_;
  });
  return target(file ? py::Borrowed(file) : py::Borrowed(), err_);
}

// Works in two locked sections with the isatty() call between them, because Python code must not
// run under the state lock. Nothing is stored until target has succeeded, so on an error the old
// file and its is_terminal value both stay. None goes back to the default target. Only is_terminal
// is worked out again; the colour system and the size keep their values.
py::Result<py::Unit> set_file(py::Borrowed self, py::Borrowed value) {
  PyConsole& c = self_of(self);
  py::Ref file = keep(value);
  std::optional<bool> forced;
  bool stderr_;
  {
    std::lock_guard<std::mutex> lock(c.core->state_mutex);
    forced = c.core->state.settings.force_terminal;
    stderr_ = c.core->state.settings.stderr_;
  }
  bool is_terminal;
  if (forced) {
    is_terminal = *forced;
  } else {
    auto t = target(file ? py::Borrowed(file) : py::Borrowed(), stderr_);
    if (!t) return py::err(std::move(t).error());
    is_terminal = ask_isatty(*t);
  }
  {
    std::lock_guard<std::mutex> lock(c.core->state_mutex);
    c.core->state.settings.is_terminal = is_terminal;
    c.core->state.file.swap(file);
  }
  return py::Unit{};  // the old file is released here, unlocked
}

// Both numbers are read under one lock, right after follow_terminal, so the pair belongs together
// even if another thread is setting the size.
py::Result<py::Ref> get_size(py::Borrowed self) {
  auto [w, h] = read(self, [](ConsoleState& s) {
    follow_terminal(s.settings);
    return std::pair(s.settings.width, s.settings.height);
  });
  return protocol::console_dimensions(w, h);
}

// Both numbers are converted and checked before either is stored, so a bad height leaves the width
// as it was. A list of two numbers is refused, while a subclass of tuple is accepted.
py::Result<py::Unit> set_size(py::Borrowed self, py::Borrowed value) {
  if (!PyTuple_Check(value.get())) return py::err(py::not_an_instance(value, "tuple"));
  if (PyTuple_Size(value.get()) != 2)
    return py::err(py::value_error(
        fmt::format("expected tuple of length 2, but got tuple of length {}", PyTuple_Size(value.get()))));
  auto w = py::from_python<uint64_t>(PyTuple_GetItem(value.get(), 0));
  if (!w) return py::err(std::move(w).error());
  auto h = py::from_python<uint64_t>(PyTuple_GetItem(value.get(), 1));
  if (!h) return py::err(std::move(h).error());
  if (auto r = check_width(*w); !r) return r;
  if (auto r = limits::check_size("height", *h, MAX_SIZE); !r) return r;
  read(self, [&](ConsoleState& s) {
    s.settings.width = *w;
    s.settings.height = *h;
    // A size set by hand is fixed: neither dimension follows the terminal any more, even if the
    // values equal the terminal's own.
    s.settings.follows_width = s.settings.follows_height = false;
    return 0;
  });
  return py::Unit{};
}

uint64_t get_width(py::Borrowed self) {
  return read(self, [](ConsoleState& s) {
    follow_terminal(s.settings);
    return s.settings.width;
  });
}
// Only the width stops following the terminal here. The height may go on doing so, in contrast to
// set_size, which fixes both.
py::Result<py::Unit> set_width(py::Borrowed self, uint64_t w) {
  if (auto r = check_width(w); !r) return r;
  read(self, [&](ConsoleState& s) {
    s.settings.follows_width = false;
    return s.settings.width = w;
  });
  return py::Unit{};
}
// Calls follow_terminal before reading, as get_width and get_size do, so whichever property is
// read first brings the size up to date.
uint64_t get_height(py::Borrowed self) {
  return read(self, [](ConsoleState& s) {
    follow_terminal(s.settings);
    return s.settings.height;
  });
}
py::Result<py::Unit> set_height(py::Borrowed self, uint64_t h) {
  if (auto r = limits::check_size("height", h, MAX_SIZE); !r) return r;
  read(self, [&](ConsoleState& s) {
    s.settings.follows_height = false;
    return s.settings.height = h;
  });
  return py::Unit{};
}

// Makes a getter and a setter for one bool setting. The argument becomes both the end of the
// function names and the name of the Settings field, so it has to match the field exactly. The
// class table then refers to the functions by these names, such as get_quiet and set_quiet.
#define PYVORN_BOOL_PROPERTY(name)                                                   \
  bool get_##name(py::Borrowed self) {                                               \
    return read(self, [](ConsoleState& s) { return s.settings.name; });             \
  }                                                                                  \
  void set_##name(py::Borrowed self, bool v) {                                       \
    read(self, [&](ConsoleState& s) { return s.settings.name = v; });               \
  }
PYVORN_BOOL_PROPERTY(quiet)
PYVORN_BOOL_PROPERTY(record)
PYVORN_BOOL_PROPERTY(soft_wrap)
#undef PYVORN_BOOL_PROPERTY

bool get_is_terminal(py::Borrowed self) {
  return read(self, [](ConsoleState& s) { return s.settings.is_terminal; });
}
bool get_no_color(py::Borrowed self) {
  return read(self, [](ConsoleState& s) { return s.settings.no_color; });
}
bool get_safe_box(py::Borrowed self) {
  return read(self, [](ConsoleState& s) { return s.settings.safe_box; });
}
bool get_legacy_windows(py::Borrowed self) {
  return read(self, [](ConsoleState& s) { return s.settings.legacy_windows; });
}
bool get_stderr(py::Borrowed self) {
  return read(self, [](ConsoleState& s) { return s.settings.stderr_; });
}
bool get_is_alt_screen(py::Borrowed self) {
  return read(self, [](ConsoleState& s) { return s.is_alt_screen; });
}
uint64_t get_tab_size(py::Borrowed self) {
  return read(self, [](ConsoleState& s) { return s.settings.tab_size; });
}
// The enum value is copied out under the lock and turned into text after it. Python gets None when
// the console shows no colour.
std::optional<std::string> get_color_system(py::Borrowed self) {
  auto cs = read(self, [](ConsoleState& s) { return s.settings.color_system; });
  const char* name = color_system_name(cs);
  if (!name) return std::nullopt;
  return std::string(name);
}
std::string get_cell_widths(py::Borrowed self) {
  return std::string(vorn::cells::width_rules(self_of(self).core->width_profile).name);
}
// TERM is looked at only for a terminal, so a console that writes to a file is not dumb, whatever
// TERM says.
bool get_is_dumb_terminal(py::Borrowed self) { return get_is_terminal(self) && term_is_dumb(); }
// A forced value wins over both the terminal flag and TERM, so True holds even when the output is
// a pipe. Without one, the console is interactive when it writes to a terminal that is not dumb.
// The two settings are read under one lock.
bool get_is_interactive(py::Borrowed self) {
  auto [forced, terminal] = read(self, [](ConsoleState& s) {
    return std::pair(s.settings.force_interactive, s.settings.is_terminal);
  });
  if (forced) return *forced;
  return terminal && !term_is_dumb();
}
// Stores a forced answer. As the value is a plain bool, this property cannot bring the automatic
// detection back once it has been set.
void set_is_interactive(py::Borrowed self, bool v) {
  read(self, [&](ConsoleState& s) { return s.settings.force_interactive = v; });
}
py::Result<std::string> get_encoding(py::Borrowed self) { return snapshot(self_of(self)).encoding(); }

// Returns the object the user gave, else the default: attribute a1 of the module, or a2 of that
// when a2 is not null. For get_datetime this is the path datetime, datetime, now. The import runs
// after the lock is released, since it can execute Python code. The field is passed as a member
// pointer, so one function serves three properties.
py::Result<py::Ref> default_attr(py::Borrowed self, py::Ref ConsoleState::*field, const char* module,
                                 const char* a1, const char* a2) {
  py::Ref given = read(self, [&](ConsoleState& s) { return s.*field; });
  if (given) return given;
  auto v = py::import_attr(module, a1);
  if (!v || !a2) return v;
  return py::getattr(*v, a2);
}
py::Result<py::Ref> get_get_time(py::Borrowed self) {
  return default_attr(self, &ConsoleState::get_time, "time", "monotonic", nullptr);
}
py::Result<py::Ref> get_get_datetime(py::Borrowed self) {
  return default_attr(self, &ConsoleState::get_datetime, "datetime", "datetime", "now");
}
// The default found by default_attr is the class ReprHighlighter and not an instance, so it still
// has to be called; a highlighter given by the user is returned as it is. With none given, each
// read of the property therefore makes a new highlighter.
py::Result<py::Ref> get_highlighter(py::Borrowed self) {
  auto cls = default_attr(self, &ConsoleState::highlighter, "pyvorn.highlighter", "ReprHighlighter", nullptr);
  if (!cls) return cls;
  // default_attr does not say which of the two cases it returned, so the field is looked at again.
  bool given = read(self, [](ConsoleState& s) { return static_cast<bool>(s.highlighter); });
  if (given) return cls;
  return py::call(*cls);
}
void set_highlighter(py::Borrowed self, py::Borrowed value) {
  // None becomes a null reference, which brings the default back. The swap leaves the former
  // highlighter in h, and it is released when this function ends, after the lock.
  py::Ref h = keep(value);
  read(self, [&](ConsoleState& s) {
    s.highlighter.swap(h);
    return 0;
  });
}

std::string repr(py::Borrowed self) {
  auto [w, cs] = read(self, [](ConsoleState& s) { return std::pair(s.settings.width, s.settings.color_system); });
  // Stays "None" for a console without colour. The other texts are written as the Python
  // ColorSystem enum writes its own members.
  const char* name = "None";
  if (cs) {
    switch (*cs) {
      case vorn::ColorSystem::Standard: name = "ColorSystem.STANDARD"; break;
      case vorn::ColorSystem::EightBit: name = "ColorSystem.EIGHT_BIT"; break;
      case vorn::ColorSystem::Truecolor: name = "ColorSystem.TRUECOLOR"; break;
      case vorn::ColorSystem::Windows: name = "ColorSystem.WINDOWS"; break;
    }
  }
  return fmt::format("<console width={} {}>", w, name);
}

// ---- hold-back and capture

py::Borrowed enter(py::Borrowed self) {
  // Holding back starts here and ends in exit. The same object is returned, so `with console as c`
  // binds the console itself.
  enter_buffer(self_of(self));
  return self;
}

// When exit_buffer returns nothing, there is nothing to write at this point. The snapshot is taken
// after that call, so the settings at the end of the block count: a console made quiet inside the
// block drops what was held back. The exception arguments are not looked at, so output held before
// an exception is still written.
py::Result<py::Unit> exit(py::Borrowed self, py::Borrowed /*args*/) {
  PyConsole& c = self_of(self);
  auto segs = exit_buffer(c);
  if (!segs) return py::Unit{};
  Snapshot snap = snapshot(c);
  if (snap.settings.quiet) return py::Unit{};
  return write(c, snap, std::move(*segs));
}

// Starts with the same enter_buffer as the with block. The difference lies in the end: end_capture
// returns the text to the caller, where exit writes it to the file.
void begin_capture(py::Borrowed self) { enter_buffer(self_of(self)); }
py::Result<std::string> end_capture_method(py::Borrowed self) { return end_capture(self_of(self)); }

// Has a mutex of its own because get() can be called from one thread while the block ends in
// another. An empty optional means that no block has ended yet. A block that printed nothing
// stores an empty string, which is a valid result.
struct CaptureResult {
  std::mutex mutex;
  std::optional<std::string> text;
};

// Holds a strong reference to the console, so the pair can be part of a reference cycle and has to
// be visible to the collector. After clear the reference is null, which is why entering and
// leaving both test for a missing console.
struct PyCapture {
  py::Ref console;
  std::shared_ptr<CaptureResult> result = std::make_shared<CaptureResult>();
  int traverse(visitproc visit, void* arg) const { return console.visit(visit, arg); }
  void clear() { console.reset(); }
};

PyCapture capture(py::Borrowed self) { return PyCapture{py::Ref::borrow(self)}; }

py::Result<py::Ref> capture_enter(py::Borrowed self) {
  PyCapture* cap = py::instance_value<PyCapture>(self);
  PyConsole* c = cap ? as_console(cap->console) : nullptr;
  if (!c) return py::err(py::runtime_error("the capture has no console"));
  enter_buffer(*c);
  return py::Ref::borrow(self);
}

py::Result<py::Unit> capture_exit(py::Borrowed self, py::Borrowed) {
  PyCapture* cap = py::instance_value<PyCapture>(self);
  // Takes a reference of its own, so the console lives until the call is over even if the capture
  // is cleared in the meantime.
  py::Ref console = cap ? cap->console : py::Ref();
  PyConsole* c = console ? as_console(console) : nullptr;
  if (!c) return py::err(py::runtime_error("the capture has no console"));
  // The text is fetched before the result's mutex is taken, so that lock covers only the store. If
  // fetching fails, an earlier text stays in place. Using the same capture for a second block
  // overwrites the text of the first.
  auto text = end_capture(*c);
  if (!text) return py::err(std::move(text).error());
  std::lock_guard<std::mutex> lock(cap->result->mutex);
  cap->result->text = std::move(*text);
  return py::Unit{};
}

// Returns a copy and leaves the text where it is, so it can be read again.
py::Result<std::string> capture_get(const PyCapture& cap) {
  std::lock_guard<std::mutex> lock(cap.result->mutex);
  if (!cap.result->text)
    return py::err(errors::CaptureError::new_err("Capture result is not available until context manager exits."));
  return *cap.result->text;
}

// ---- themes, hooks, live displays

std::shared_ptr<const vorn::Theme> pushed_theme(const ConsoleState& s, const theme::PyTheme& t, bool inherit) {
  // Without inherit the new entry holds the pushed styles alone; with it, a copy of the current
  // top is extended with them. If the top has a=red and b=blue and the pushed theme has b=green,
  // inheriting gives a=red and b=green, and not inheriting gives b=green only. Each entry is
  // complete in itself, so a pop has nothing to work out again. The entries are const, so a holder
  // of an older one sees no change.
  if (!inherit) return std::make_shared<const vorn::Theme>(t.styles);
  vorn::Theme copy = *s.themes.back();
  copy.extend_from(t.styles);
  return std::make_shared<const vorn::Theme>(std::move(copy));
}

py::Result<const theme::PyTheme*> theme_arg(py::Borrowed theme) {
  const theme::PyTheme* t = theme::as_theme(theme);
  if (!t) return py::err(py::not_an_instance(theme, "Theme").while_processing("theme"));
  return t;
}

// The merge reads the top of the stack, so reading and pushing happen under one lock; otherwise
// another thread could change the top in between. The function takes the lock itself, so a caller
// must not hold it.
void push_theme_now(PyConsole& c, const theme::PyTheme& t, bool inherit) {
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  c.core->state.themes.push_back(pushed_theme(c.core->state, t, inherit));
}

py::Result<py::Unit> pop_theme_now(PyConsole& c) {
  // Declared before the lock guard and so destroyed after it: if this was the last reference to
  // the theme, it is freed with the mutex already open.
  std::shared_ptr<const vorn::Theme> removed;
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  auto& themes = c.core->state.themes;
  // With one entry left, only the console's own theme remains, and it has to stay for pushed_theme
  // to have a top to copy.
  if (themes.size() <= 1) return py::err(errors::ThemeStackError::new_err("Unable to pop base theme"));
  removed = std::move(themes.back());
  themes.pop_back();
  return py::Unit{};
}

py::Result<py::Unit> push_theme(py::Borrowed self, py::Borrowed theme, bool inherit) {
  auto t = theme_arg(theme);
  if (!t) return py::err(std::move(t).error());
  push_theme_now(self_of(self), **t, inherit);
  return py::Unit{};
}
py::Result<py::Unit> pop_theme(py::Borrowed self) { return pop_theme_now(self_of(self)); }

// Keeps the console and the theme alive between use_theme and the end of the block, and remembers
// inherit for the push on entry.
struct PyThemeContext {
  py::Ref console;
  py::Ref theme;
  bool inherit = true;
  // A nonzero result from a visit must be returned at once, as the collector's protocol asks.
  int traverse(visitproc visit, void* arg) const {
    if (int r = console.visit(visit, arg)) return r;
    return theme.visit(visit, arg);
  }
  void clear() {
    console.reset();
    theme.reset();
  }
};

// The theme's type is checked at once, so a wrong argument raises in the call itself and not on
// entering the block. Nothing is pushed until the block is entered.
py::Result<PyThemeContext> use_theme(py::Borrowed self, py::Borrowed theme, bool inherit) {
  auto t = theme_arg(theme);
  if (!t) return py::err(std::move(t).error());
  return PyThemeContext{py::Ref::borrow(self), py::Ref::borrow(theme), inherit};
}

// The push happens at this point, so with inherit the theme is laid over whatever is on top when
// the block starts, not when use_theme was called. Each entry pushes once and needs its own exit.
py::Result<py::Ref> theme_context_enter(py::Borrowed self) {
  PyThemeContext* ctx = py::instance_value<PyThemeContext>(self);
  PyConsole* c = ctx ? as_console(ctx->console) : nullptr;
  const theme::PyTheme* t = ctx ? theme::as_theme(ctx->theme) : nullptr;
  if (!c || !t) return py::err(py::runtime_error("the theme context was cleared"));
  push_theme_now(*c, *t, ctx->inherit);
  return py::Ref::borrow(self);
}

// Removes whatever is on top and does not check that it is the theme this context pushed. Themes
// pushed inside the block therefore have to be popped before it ends.
py::Result<py::Unit> theme_context_exit(py::Borrowed self, py::Borrowed) {
  PyThemeContext* ctx = py::instance_value<PyThemeContext>(self);
  PyConsole* c = ctx ? as_console(ctx->console) : nullptr;
  if (!c) return py::err(py::runtime_error("the theme context was cleared"));
  return pop_theme_now(*c);
}

// The hook is stored without a check of its type or methods, and adding the same hook twice makes
// two entries.
void push_render_hook(py::Borrowed self, py::Borrowed hook) {
  read(self, [&](ConsoleState& s) {
    s.render_hooks.push_back(py::Ref::borrow(hook));
    return 0;
  });
}

// Serves both the render hooks and the live stack, chosen by the member pointer. The popped
// reference is moved into `removed`, which outlives the callback, so a finaliser that uses the
// console does not meet a held lock. An empty list raises IndexError, as list.pop does in Python.
py::Result<py::Unit> pop_list(py::Borrowed self, std::vector<py::Ref> ConsoleState::*list) {
  py::Ref removed;
  bool ok = read(self, [&](ConsoleState& s) {
    auto& l = s.*list;
    if (l.empty()) return false;
    removed = std::move(l.back());
    l.pop_back();
    return true;
  });
  if (!ok) return py::err(py::index_error("pop from empty list"));
  return py::Unit{};
}
py::Result<py::Unit> pop_render_hook(py::Borrowed self) { return pop_list(self, &ConsoleState::render_hooks); }
py::Result<py::Unit> clear_live(py::Borrowed self) { return pop_list(self, &ConsoleState::live_stack); }

}  // namespace

// Takes one given display out wherever it stands, where clear_live pops the top one whatever it
// is. The result is false when the first argument is no Console or the display is not on the
// stack. If a display was pushed twice, one call removes the later entry only.
bool remove_live(py::Borrowed console, py::Borrowed live) {
  if (!as_console(console)) return false;
  py::Ref removed;  // let go after the state lock
  return read(console, [&](ConsoleState& s) {
    auto& l = s.live_stack;
    // Walks from the newest entry to the oldest. The iterator steps back before it is used, as
    // end() itself cannot be read, and the function returns right after the erase, which makes the
    // iterator invalid.
    for (auto it = l.end(); it != l.begin();) {
      --it;
      // Compares object identity. Python's == could run code of the object's class while the state
      // lock is held.
      if (it->get() != live.get()) continue;
      removed = std::move(*it);
      l.erase(it);
      return true;
    }
    return false;
  });
}

namespace {

// Emptiness is tested before the push and under the same lock, so when two threads push onto an
// empty stack only one of them gets true.
bool set_live(py::Borrowed self, py::Borrowed live) {
  return read(self, [&](ConsoleState& s) {
    bool first = s.live_stack.empty();
    s.live_stack.push_back(py::Ref::borrow(live));
    return first;
  });
}

// The stack is copied under the lock and the Python list is built after it, since making a list
// can start the collector and with it finalisers that use the console. The caller gets a new list,
// and changing it does not change the console.
py::Result<py::Ref> live_stack(py::Borrowed self) {
  std::vector<py::Ref> copy = read(self, [](ConsoleState& s) { return s.live_stack; });
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  for (const py::Ref& r : copy) {
    if (PyList_Append(list.get(), r.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// ---- control commands

py::Result<py::Unit> bell(py::Borrowed self) {
  return control(self_of(self), {vorn::Control::bell().segment});
}
// The clearing code comes first and the cursor move second, and both are passed to control in one
// call.
py::Result<py::Unit> clear_screen(py::Borrowed self, bool home) {
  std::vector<vorn::Segment> codes{vorn::Control::clear().segment};
  if (home) codes.push_back(vorn::Control::home().segment);
  return control(self_of(self), codes);
}
// Returns false and writes nothing when the output is no terminal. An error while writing is
// raised and not reported as false.
py::Result<bool> show_cursor(py::Borrowed self, bool show) {
  if (!get_is_terminal(self)) return false;
  auto r = control(self_of(self), {vorn::Control::show_cursor(show).segment});
  if (!r) return py::err(std::move(r).error());
  return true;
}
// A legacy Windows console gets false as well, with nothing written.
py::Result<bool> set_alt_screen(py::Borrowed self, bool enable) {
  auto [terminal, legacy] =
      read(self, [](ConsoleState& s) { return std::pair(s.settings.is_terminal, s.settings.legacy_windows); });
  if (!terminal || legacy) return false;
  auto r = control(self_of(self), {vorn::Control::alt_screen(enable).segment});
  if (!r) return py::err(std::move(r).error());
  // The flag changes only after the code has been written, so a failed write leaves is_alt_screen
  // as it was.
  read(self, [&](ConsoleState& s) { return s.is_alt_screen = enable; });
  return true;
}
py::Result<bool> set_window_title(py::Borrowed self, std::string title) {
  if (!get_is_terminal(self)) return false;
  // Control characters (C0, DEL and C1) could end the sequence early or start
  // another one, so they are left out of the title.
  std::string clean;
  clean.reserve(title.size());
  // Works on the UTF-8 bytes of the title. Bytes below 0x80 are not used inside a longer
  // character, so leaving out single control bytes cannot break one apart.
  for (size_t i = 0; i < title.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    if (c < 0x20 || c == 0x7f) continue;
    if (c == 0xc2 && i + 1 < title.size()) {
      unsigned char d = static_cast<unsigned char>(title[i + 1]);
      if (d >= 0x80 && d <= 0x9f) {
        ++i;
        continue;
      }
    }
    clean.push_back(static_cast<char>(c));
  }
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  // The text between ESC ] 0 ; and BEL is what the terminal takes as its title. A BEL inside the
  // title would end it there, and the loop above has removed those.
  std::vector<vorn::Segment> segs{vorn::Segment::make_control("\x1b]0;" + clean + "\x07")};
  auto r = emit(c, snap, std::move(segs));
  if (!r) return py::err(std::move(r).error());
  return true;
}

}  // namespace

PyConsole* as_console(py::Borrowed obj) { return py::instance_value<PyConsole>(obj); }

// Reads through the pointer without a test, so it is meant for objects already known to be
// consoles, such as the self of a method. For any other object as_console is the one to use, as it
// returns null when the object is no Console.
PyConsole& self_of(py::Borrowed self) { return *py::instance_value<PyConsole>(self); }

// Gives a null reference when the console is not interactive or has no live display. Otherwise it
// is the front of the stack, the outermost display, which was pushed first.
py::Ref interactive_live(py::Borrowed self) {
  if (!get_is_interactive(self)) return {};
  return read(self, [](ConsoleState& s) { return s.live_stack.empty() ? py::Ref() : s.live_stack.front(); });
}

// Passes on the address of the core that is going away. The allocator can give the same address to
// a later Core, so nothing should stay filed under it.
Core::~Core() { plugins::forget(this); }

int PyConsole::traverse(visitproc visit, void* arg) const {
  if (!core) return 0;
  // The collector can run in a thread that already holds this mutex, and waiting for it there
  // would never end, so the lock is only tried. When it is taken, no reference is reported. The
  // collector then finds more references than it can account for, treats the objects as in use and
  // leaves them for a later run.
  std::unique_lock<std::mutex> lock(core->state_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  const ConsoleState& s = core->state;
  // A py::Ref added to ConsoleState has to be added here and in clear. Otherwise a cycle through
  // it, such as a file object that refers back to its console, is not collected.
  for (const py::Ref* r : {&s.file, &s.get_datetime, &s.get_time, &s.log_time_format, &s.highlighter}) {
    if (int e = r->visit(visit, arg)) return e;
  }
  for (const py::Ref& r : s.render_hooks) {
    if (int e = r.visit(visit, arg)) return e;
  }
  for (const py::Ref& r : s.live_stack) {
    if (int e = r.visit(visit, arg)) return e;
  }
  return 0;
}

void PyConsole::clear() {
  if (!core) return;
  // The references are moved out under the lock and released after it, so
  // no finaliser runs while the lock is held.
  py::Ref refs[5];
  std::vector<py::Ref> hooks, lives;
  {
    std::lock_guard<std::mutex> lock(core->state_mutex);
    ConsoleState& s = core->state;
    // Each swap leaves a null reference in the state, which the rest of the code reads as not
    // given, so the console stays usable after clear. refs needs one slot for each single
    // reference, so another field means a larger array too.
    refs[0].swap(s.file);
    refs[1].swap(s.get_datetime);
    refs[2].swap(s.get_time);
    refs[3].swap(s.log_time_format);
    refs[4].swap(s.highlighter);
    hooks.swap(s.render_hooks);
    lives.swap(s.live_stack);
  }
}

// Console.print: one str as a line at once, then the print road; the bound
// call for keywords the quick reading leaves alone.
PyObject* print_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The interpreter calls this function directly and cannot take a C++ exception, so everything is
  // inside the try block. Whatever is thrown becomes a Python exception, with null as the result.
  try {
    printing::QuickArgs given;
    // If quick_keywords does not accept the keywords, the whole call goes to the general binding
    // with its original arguments, and `given` is not used. Accepted keywords are kept in `given`
    // for both ways of printing below.
    if (kwnames && !printing::quick_keywords(args + nargs, kwnames, given))
      return py::detail::bound_call<&printing::print, true>(self, args, nargs, kwnames);
    // The check is for str exactly, so a subclass, which may behave differently, takes the
    // ordinary way.
    if (nargs == 1 && PyUnicode_CheckExact(args[0])) {
      py::Result<bool> done = printing::print_line(self, args[0], given);
      // There are three outcomes. An error is put back as the pending Python exception, true ends
      // the call with None, and false leaves the same arguments to print_positional.
      if (!done) {
        std::move(done).error().restore();
        return nullptr;
      }
      if (*done) return Py_NewRef(Py_None);
    }
    return py::to_python(printing::print_positional(self, args, nargs, given));
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// Takes the whole row from the normal binding and replaces only the function pointer. print_entry
// must therefore keep the calling convention that the row declares for print: an argument array, a
// count and a tuple of keyword names.
py::Member print_row(std::string_view name, std::string_view signature, std::string_view doc) {
  py::Member m = py::method<&printing::print>(name, signature, doc);
  m.fn = reinterpret_cast<void*>(&print_entry);
  return m;
}

// The description is a static built on the first call, so everything that asks for the Console
// type gets the same object and types can be compared by address. The class can be subclassed from
// Python, which is why own_print and own_render_lines insist on the exact type. print is the row
// that goes through print_row; the other methods use the general binding.
const py::Class<PyConsole>& console_class() {
  static const py::Class<PyConsole> cls(
      "pyvorn.console.Console", "A console: prints styled output to a file or terminal, records it and exports it."
      "\n"
      "\n"
      "Arguments:\n"
      "  color_system=\"auto\"     \"auto\", \"standard\", \"256\", \"truecolor\", \"windows\" or\n"
      "                          None for no colour.\n"
      "  force_terminal=None     True or False to override the terminal detection;\n"
      "                          None detects it.\n"
      "  force_jupyter=None      None or False; True raises NotImplementedError\n"
      "                          (there is no rendering for Jupyter).\n"
      "  force_interactive=None  True or False to override the interactive detection;\n"
      "                          None detects it.\n"
      "  soft_wrap=False         print with soft wrapping by default.\n"
      "  theme=None              a Theme to use beside the default styles, or None.\n"
      "  stderr=False            write to standard error by default.\n"
      "  file=None               the file to write to, or None for standard output.\n"
      "  quiet=False             drop all output.\n"
      "  width=None              the width in cells.\n"
      "  height=None             the height in lines.\n"
      "  style=None              a style applied to all output, or None.\n"
      "  no_color=None           drop colours (None: from the NO_COLOR variable).\n"
      "  tab_size=8              the tab stop distance.\n"
      "  record=False            record what is written, for the export and save\n"
      "                          methods.\n"
      "  markup=True             read strings as console markup.\n"
      "  emoji=True              replace emoji codes in strings.\n"
      "  emoji_variant=None      \"text\" or \"emoji\" presentation of emoji, or None.\n"
      "  highlight=True          highlight printed strings and reprs.\n"
      "  log_time=True           show the time in `log` output.\n"
      "  log_path=True           show the caller's file and line in `log` output.\n"
      "  log_time_format=None    a strftime format or a callable formatting the log\n"
      "                          time.\n"
      "  highlighter=None        the highlighter of strings.\n"
      "  legacy_windows=None     whether this is a legacy Windows console.\n"
      "  safe_box=True           whether boxes avoid characters some terminals lack.\n"
      "  get_datetime=None       a callable returning the current datetime, or None.\n"
      "  get_time=None           a callable returning the current time in seconds, or\n"
      "                          None.\n"
      "  cell_widths=None        the terminal whose widths of emoji sequences and\n"
      "                          spacing marks to measure with: \"standard\", \"xterm\",\n"
      "                          \"kitty\", \"alacritty\", \"mlterm\" or \"vte\"; None or\n"
      "                          \"auto\": VORN_CELL_WIDTHS, else the terminal the\n"
      "                          environment names. Exports keep the standard widths.",
      {
          py::init<&make>("Console(*, color_system=\"auto\", force_terminal=None, force_jupyter=None, "
                          "force_interactive=None, soft_wrap=False, theme=None, stderr=False, file=None, quiet=False, "
                          "width=None, height=None, style=None, no_color=None, tab_size=8, record=False, markup=True, "
                          "emoji=True, emoji_variant=None, highlight=True, log_time=True, log_path=True, "
                          "log_time_format=None, highlighter=None, legacy_windows=None, safe_box=True, "
                          "get_datetime=None, get_time=None, cell_widths=None)"),
          py::property<&get_file, &set_file>("file", "The file output goes to now."),
          py::property<&get_size, &set_size>("size", "The size as `ConsoleDimensions(width, height)`."),
          py::property<&get_width, &set_width>("width", "The width in cells."),
          py::property<&get_height, &set_height>("height", "The height in lines."),
          py::property<&get_quiet, &set_quiet>("quiet", "Output is dropped."),
          py::property<&get_record, &set_record>("record", "Written output is recorded for export."),
          py::property<&get_soft_wrap, &set_soft_wrap>("soft_wrap", "Prints soft-wrap by default."),
          py::property<&get_is_interactive, &set_is_interactive>("is_interactive",
                                                                 "Whether the console is interactive."),
          py::getter<&get_is_terminal>("is_terminal", "Whether output goes to a terminal."),
          py::getter<&get_no_color>("no_color", "Whether colour is suppressed."),
          py::getter<&get_safe_box>("safe_box", "Whether boxes avoid characters some terminals lack."),
          py::getter<&get_legacy_windows>("legacy_windows", "Whether this is a legacy Windows console."),
          py::getter<&get_stderr>("stderr", "Whether output goes to standard error by default."),
          py::getter<&get_is_alt_screen>("is_alt_screen", "Whether the alternate screen is active."),
          py::getter<&get_tab_size>("tab_size", "The tab stop distance."),
          py::getter<&get_color_system>("color_system", "The colour system's name, or None."),
          py::getter<&get_cell_widths>("cell_widths", "The name of the width profile the console measures with."),
          py::getter<&get_is_dumb_terminal>("is_dumb_terminal", "A terminal whose TERM is dumb or unknown."),
          py::getter<&get_encoding>("encoding", "The output file's encoding, lower-cased."),
          py::getter<&get_get_time>("get_time", "The clock of the console."),
          py::getter<&get_get_datetime>("get_datetime", "The source of the current date and time."),
          py::property<&get_highlighter, &set_highlighter>("highlighter", "The highlighter of strings."),
          py::repr<&repr>(),
          py::method<&enter>("__enter__", "__enter__($self)", "Hold output back until the block ends."),
          py::method<&exit>("__exit__", "__exit__($self, *_args)", "Write the held-back output."),
          py::method<&begin_capture>("begin_capture", "begin_capture($self)", "Start capturing output."),
          py::method<&end_capture_method>("end_capture", "end_capture($self)",
                                          "End capturing and return the captured text."),
          py::method<&capture>("capture", "capture($self)", "A context manager that captures output."),
          py::method<&push_theme>("push_theme", "push_theme($self, theme, *, inherit=True)",
                                  "Push a theme; with `inherit` its styles override the current ones."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  theme         the Theme to push.\n"
                                  "  inherit=True  keep the current styles beneath the theme's."),
          py::method<&pop_theme>("pop_theme", "pop_theme($self)",
                                 "Pop the theme pushed last; the console's own theme cannot be popped."),
          py::method<&use_theme>("use_theme", "use_theme($self, theme, *, inherit=True)",
                                 "A context manager that uses `theme` inside its block."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  theme         the Theme to use.\n"
                                 "  inherit=True  keep the current styles beneath the theme's."),
          py::method<&push_render_hook>(
              "push_render_hook", "push_render_hook($self, hook)",
              "Add a render hook: an object whose `process_renderables(renderables)`\nreturns what each print "
              "prints instead (a `Live` display is one)."),
          py::method<&pop_render_hook>("pop_render_hook", "pop_render_hook($self)",
                                       "Remove the render hook added last."),
          py::method<&set_live>("set_live", "set_live($self, live)",
                                "Push a `Live` display; `True` when it is the only one (the console's\n"
                                "`set_live`)."
                                "\n"
                                "\n"
                                "Arguments:\n"
                                "  live  the Live display."),
          py::method<&clear_live>("clear_live", "clear_live($self)", "Pop the top `Live` display."),
          py::getter<&live_stack>("_live_stack",
                                  "The running `Live` displays, outermost first (the console's `_live_stack`)."),
          py::method<&bell>("bell", "bell($self)", "Ring the terminal bell."),
          py::method<&clear_screen>("clear", "clear($self, home=True)",
                                    "Clear the screen (on a terminal), and move the cursor home."
                                    "\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  home=True  move the cursor to the top left."),
          py::method<&show_cursor>("show_cursor", "show_cursor($self, show=True)",
                                   "Show or hide the cursor; `False` when not a terminal."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  show=True  True to show, False to hide."),
          py::method<&set_alt_screen>("set_alt_screen", "set_alt_screen($self, enable=True)",
                                      "Enter or leave the alternate screen; `False` when not a terminal."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  enable=True  True to enter, False to leave."),
          py::method<&set_window_title>("set_window_title", "set_window_title($self, title)",
                                        "Set the terminal window title; `False` when not a terminal."),
          // ---- printing, rendering, screen updates, log and hand-over
          print_row(
              "print",
              "print($self, *objects, sep=\" \", end=\"\\n\", style=None, justify=None, overflow=None, "
              "no_wrap=None, emoji=None, markup=None, highlight=None, width=None, height=None, crop=True, "
              "soft_wrap=None, new_line_start=False)",
              "Print objects, as `pyvorn.console.Console.print`.\n"
              "\n"
              "Strings are console markup (with emoji codes and highlighting as the console\n"
              "is set up); other objects are rendered, or shown by their repr.\n"
              "\n"
              "Keyword arguments:\n"
              "  sep=\" \"               text between the objects.\n"
              "  end=\"\\n\"              text after the last object.\n"
              "  style=None            a style (name, definition or Style) over all output.\n"
              "  justify=None          \"default\", \"left\", \"center\", \"right\" or \"full\".\n"
              "  overflow=None         \"fold\", \"crop\", \"ellipsis\" or \"ignore\".\n"
              "  no_wrap=None          True: do not wrap lines.\n"
              "  emoji=None            emoji codes in strings; None: the console's setting.\n"
              "  markup=None           console markup in strings; None: the console's setting.\n"
              "  highlight=None        highlighting of strings and reprs; None: the console's.\n"
              "  width=None            a width narrower than the console's.\n"
              "  height=None           the height given to renderables.\n"
              "  crop=True             crop lines to the console's width.\n"
              "  soft_wrap=None        True: no wrapping or cropping, lines run on; None: the\n"
              "                        console's setting.\n"
              "  new_line_start=False  start on a new line when the output is several lines."),
          py::method<&printing::out>("out", "out($self, *objects, sep=\" \", end=\"\\n\", style=None, highlight=None)",
                                     "Write objects as their `str`, with no markup, emoji, wrapping or\ncropping "
                                     "(`pyvorn.console.Console.out`)."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  *objects        the objects to write.\n"
                                     "  sep=\" \"         text between the objects.\n"
                                     "  end=\"\\n\"        text written after the output.\n"
                                     "  style=None      a style over the output, or None.\n"
                                     "  highlight=None  highlight the output; None: the console's setting."),
          py::method<&printing::line>("line", "line($self, count=1)", "Write `count` blank lines."
          "\n"
          "\n"
          "Arguments:\n"
          "  count=1  the number of blank lines."),
          py::method<&printing::rule>(
              "rule", "rule($self, title=None, *, characters=\"\\u2500\", style=None, align=\"center\")",
              "Draw a horizontal rule, with an optional (markup) title, as\n`self.print(Rule(title, "
              "characters=..., style=..., align=...))`."
              "\n"
              "\n"
              "Arguments:\n"
              "  title=None      the title (console markup), or None.\n"
              "  characters=\"─\"  the text the line repeats.\n"
              "  style=None      the rule's style.\n"
              "  align=\"center\"  \"left\", \"center\" or \"right\" for the title."),
          py::method<&printing::input>(
              "input", "input($self, prompt=None, *, markup=True, emoji=True, password=False, stream=None)",
              "Show `prompt` (markup) and read a line: `input()`, `getpass` with\n`password=True`, or "
              "`stream.readline()`."
              "\n"
              "\n"
              "Arguments:\n"
              "  prompt=None     the prompt (console markup), or None.\n"
              "  markup=True     read the prompt as console markup.\n"
              "  emoji=True      replace emoji codes in the prompt.\n"
              "  password=False  do not echo what is typed (a stream that is no terminal\n"
              "                  is read as any line).\n"
              "  stream=None     a file to read the line from, or None for standard input;\n"
              "                  the line is returned with its line break."),
          py::method<&rendering::render>(
              "render", "render($self, renderable, options=None)",
              "Render a renderable to a list of `Segment`s (every line ends with a\nnewline segment), as "
              "`pyvorn.console.Console.render`."
              "\n"
              "\n"
              "Arguments:\n"
              "  renderable    what to render.\n"
              "  options=None  the render options of the console now."),
          py::method<&rendering::render_lines>(
              "render_lines", "render_lines($self, renderable, options=None, *, style=None, pad=True, new_lines=False)",
              "Render to lines of `Segment`s, padded to the width unless `pad` is\nfalse, as "
              "`pyvorn.console.Console.render_lines`."
              "\n"
              "\n"
              "Arguments:\n"
              "  renderable       what to render.\n"
              "  options=None     the render options of the console now.\n"
              "  style=None       a style applied to the lines, or None.\n"
              "  pad=True         pad every line to the width.\n"
              "  new_lines=False  end every line with a newline segment."),
          py::method<&rendering::render_str>(
              "render_str",
              "render_str($self, text, *, style=None, justify=None, overflow=None, emoji=None, "
              "markup=None, highlight=None)",
              "Convert a string to a `Text` (markup, emoji, highlighting), as\n"
              "`pyvorn.console.Console.render_str`."
              "\n"
              "\n"
              "Arguments:\n"
              "  text            the string.\n"
              "  style=None      the base style of the Text.\n"
              "  justify=None    the Text's justify, or None.\n"
              "  overflow=None   the Text's overflow, or None.\n"
              "  emoji=None      replace emoji codes; None: the console's setting.\n"
              "  markup=None     read console markup; None: the console's setting.\n"
              "  highlight=None  highlight the text; None: the console's setting."),
          py::method<&rendering::measure>("measure", "measure($self, renderable, *, options=None)",
                                          "Measure a renderable: `Measurement(minimum, maximum)`."
                                          "\n"
                                          "\n"
                                          "Arguments:\n"
                                          "  renderable    what to measure.\n"
                                          "  options=None  the render options of the console now."),
          py::method<&rendering::get_style>("get_style", "get_style($self, name, *, default=None)",
                                            "A style by theme name or definition (a `Style` passes through)."
                                            "\n"
                                            "\n"
                                            "Arguments:\n"
                                            "  name          a theme style name, a style definition or a Style.\n"
                                            "  default=None  the style (or definition) used when `name` is unknown; None\n"
                                            "                raises MissingStyle."),
          py::method<&updates::update_screen>(
              "update_screen", "update_screen($self, renderable, *, region=None, options=None)",
              "Render `renderable` into `region` of the alternate screen (all of it\nwhen `None`), "
              "as `Console.update_screen`."
              "\n"
              "\n"
              "Arguments:\n"
              "  renderable    what to draw.\n"
              "  region=None   the Region to draw into, or None for the whole screen.\n"
              "  options=None  the render options of the console now."),
          py::method<&updates::update_screen_lines>(
              "update_screen_lines", "update_screen_lines($self, lines, x=0, y=0)",
              "Write rendered lines at column `x`, row `y` of the alternate screen,\nas "
              "`Console.update_screen_lines`."
              "\n"
              "\n"
              "Arguments:\n"
              "  lines  rendered lines (lists of Segments).\n"
              "  x=0    the column of the first cell.\n"
              "  y=0    the row of the first line."),
          py::method<&logging::log>(
              "log",
              "log($self, *objects, sep=\" \", end=\"\\n\", style=None, justify=None, emoji=None, "
              "markup=None, highlight=None, log_locals=False, _stack_offset=1)",
              "Log objects with the time and the caller's file and line, as\n`pyvorn.console.Console.log`."
              "\n"
              "\n"
              "Arguments:\n"
              "  *objects          the objects to log.\n"
              "  sep=\" \"           text between the objects.\n"
              "  end=\"\\n\"          text after the last object.\n"
              "  style=None        a style over the output, or None.\n"
              "  justify=None      \"default\", \"left\", \"center\", \"right\" or \"full\", or None.\n"
              "  emoji=None        replace emoji codes; None: the console's setting.\n"
              "  markup=None       read console markup; None: the console's setting.\n"
              "  highlight=None    highlight strings and reprs; None: the console's setting.\n"
              "  log_locals=False  also show the caller's local variables.\n"
              "  _stack_offset=1   how many frames up the caller is (for wrappers)."),
          py::method<&exceptions::print_exception>("print_exception", "print_exception($self, *args, **kwargs)",
                                                   "Print the exception being handled as a traceback, as\n"
                                                   "`pyvorn.console.Console.print_exception`."
                                                   "\n"
                                                   "\n"
                                                   "Arguments:\n"
                                                   "  *args     passed to `Traceback.from_exception` (width, extra_lines, theme,\n"
                                                   "            word_wrap, show_locals, suppress, max_frames, ...).\n"
                                                   "  **kwargs  as `*args`."),
          py::method<&handover::pager>("pager", "pager($self, *args, **kwargs)",
                                       "Forwards to the live area's `PagerContext`."
                                       "\n"
                                       "\n"
                                       "Arguments:\n"
                                       "  *args     passed to `PagerContext` (pager, styles, links).\n"
                                       "  **kwargs  as `*args`."),
          py::method<&handover::screen>("screen", "screen($self, *args, **kwargs)",
                                        "Forwards to the live area's `ScreenContext`."
                                        "\n"
                                        "\n"
                                        "Arguments:\n"
                                        "  *args     passed to `ScreenContext` (hide_cursor, style).\n"
                                        "  **kwargs  as `*args`."),
          py::method<&handover::status>("status", "status($self, *args, **kwargs)",
                                        "Forwards to the live area's `Status`."
                                        "\n"
                                        "\n"
                                        "Arguments:\n"
                                        "  *args     passed to `Status` (status, spinner, spinner_style, speed,\n"
                                        "            refresh_per_second).\n"
                                        "  **kwargs  as `*args`."),
          py::getter<&rendering::get_options>("options", "The render options of the console now."),
          py::method<&json::print_json>(
              "print_json",
              "print_json($self, json=None, *, data=None, indent=2, highlight=True, skip_keys=False, "
              "ensure_ascii=False, check_circular=True, allow_nan=True, default=None, "
              "sort_keys=False)",
              "Pretty-print JSON (a string, or `data` to encode), as\n"
              "`pyvorn.console.Console.print_json`."
              "\n"
              "\n"
              "Arguments:\n"
              "  json=None            a JSON string, or None with `data`.\n"
              "  data=None            any value to encode as JSON instead.\n"
              "  indent=2             spaces per level, a str, or None for one line.\n"
              "  highlight=True       highlight the JSON.\n"
              "  skip_keys=False      skip keys that are not str, int, float, bool or None.\n"
              "  ensure_ascii=False   escape non-ASCII characters.\n"
              "  check_circular=True  check for circular references.\n"
              "  allow_nan=True       allow NaN and infinities.\n"
              "  default=None         a callable encoding values that JSON has no form for,\n"
              "                       or None.\n"
              "  sort_keys=False      sort the keys of objects."),

          // ---- export of recorded output
          py::method<&exporting::export_text>("export_text", "export_text($self, *, clear=True, styles=False)",
                                              "The recorded output as plain text (or with ANSI styles), as\n"
              "`Console(record=True).export_text()`.\n"
              "\n"
              "  clear=True    empty the record buffer once it is read.\n"
              "  styles=False  keep the styles, as ANSI escape sequences.\n"
              "\n"
              "Raises RuntimeError when the console does not record."),
          py::method<&exporting::save_text>("save_text", "save_text($self, path, *, clear=True, styles=False)",
              "Write the recorded output to the file `path` (UTF-8), as `export_text`\n"
              "makes it.\n"
              "\n"
              "  path          the file, anything `open` accepts.\n"
              "  clear=True    empty the record buffer once it is read.\n"
              "  styles=False  keep the styles, as ANSI escape sequences.\n"
              "\n"
              "Raises RuntimeError when the console does not record, and the errors of\n"
              "`open` and of writing; no file is opened when the document cannot be made."),
          py::method<&exporting::export_html>(
              "export_html", "export_html($self, *, theme=None, clear=True, code_format=None, inline_styles=False)",
              "The recorded output as an HTML document.\n"
              "\n"
              "  theme=None           a TerminalTheme for the colours; None: the default.\n"
              "  clear=True           empty the record buffer once it is read.\n"
              "  code_format=None     the page template; None: the built-in one.\n"
              "  inline_styles=False  styles as inline `style` attributes instead of a\n"
              "                       stylesheet of classes.\n"
              "\n"
              "Raises RuntimeError when the console does not record, and KeyError for an\n"
              "invalid `code_format`."),
          py::method<&exporting::save_html>(
              "save_html", "save_html($self, path, *, theme=None, clear=True, code_format=None, inline_styles=False)",
              "Write the recorded output to the file `path` (UTF-8) as an HTML document,\n"
              "as `export_html` makes it.\n"
              "\n"
              "  path                 the file, anything `open` accepts.\n"
              "  theme=None           a TerminalTheme for the colours; None: the default.\n"
              "  clear=True           empty the record buffer once it is read.\n"
              "  code_format=None     the page template; None: the built-in one.\n"
              "  inline_styles=False  inline `style` attributes instead of a stylesheet.\n"
              "\n"
              "Raises as `export_html` does, and the errors of `open` and of writing."),
          py::method<&exporting::export_svg>(
              "export_svg",
              "export_svg($self, *, title=\"Vorn\", theme=None, clear=True, code_format=None, "
              "font_aspect_ratio=0.61, unique_id=None)",
              "The recorded output as an SVG image of a terminal window.\n"
              "\n"
              "  title=\"Vorn\"            the title in the window's bar.\n"
              "  theme=None              a TerminalTheme for the colours; None: the default.\n"
              "  clear=True              empty the record buffer once it is read.\n"
              "  code_format=None        the SVG template; None: the built-in one.\n"
              "  font_aspect_ratio=0.61  the width of a character cell over its height.\n"
              "  unique_id=None          the prefix of the image's ids; None: one computed\n"
              "                          from the output and the title.\n"
              "\n"
              "Raises RuntimeError when the console does not record, and KeyError for an\n"
              "invalid `code_format`."),
          py::method<&exporting::save_svg>(
              "save_svg",
              "save_svg($self, path, *, title=\"Vorn\", theme=None, clear=True, code_format=None, "
              "font_aspect_ratio=0.61, unique_id=None)",
              "Write the recorded output to the file `path` (UTF-8) as an SVG image of a\n"
              "terminal window, as `export_svg` makes it.\n"
              "\n"
              "  path                    the file, anything `open` accepts.\n"
              "  title=\"Vorn\"            the title in the window's bar.\n"
              "  theme=None              a TerminalTheme for the colours; None: the default.\n"
              "  clear=True              empty the record buffer once it is read.\n"
              "  code_format=None        the SVG template; None: the built-in one.\n"
              "  font_aspect_ratio=0.61  the width of a character cell over its height.\n"
              "  unique_id=None          the prefix of the image's ids; None: computed.\n"
              "\n"
              "Raises as `export_svg` does, and the errors of `open` and of writing."),

      },
      py::ClassOptions{.subclassable = true, .weakrefs = true});
  return cls;
}

namespace {

// The table has no init row: captures are made by Console.capture(), which supplies the console
// they need. The same holds for ThemeContext below, which comes from use_theme.
const py::Class<PyCapture>& capture_class() {
  static const py::Class<PyCapture> cls(
      "pyvorn.console.Capture", "What `Console.capture()` returns: captures output inside its block.",
      {
          py::method<&capture_enter>("__enter__", "__enter__($self)", "Start capturing."),
          py::method<&capture_exit>("__exit__", "__exit__($self, *_args)", "Stop capturing and keep the text."),
          py::method<&capture_get>("get", "get($self)", "The captured text."),
      });
  return cls;
}

const py::Class<PyThemeContext>& theme_context_class() {
  static const py::Class<PyThemeContext> cls(
      "pyvorn.console.ThemeContext", "`pyvorn.console.ThemeContext`: what `Console.use_theme()` returns.",
      {
          py::method<&theme_context_enter>("__enter__", "__enter__($self)", "Push the theme."),
          py::method<&theme_context_exit>("__exit__", "__exit__($self, *_args)", "Pop the theme."),
      });
  return cls;
}

}  // namespace

namespace {

// The name is interned once and kept for the life of the process, so repeated attribute lookups
// need not build the string again. It is null if interning failed, which original_render_lines
// tests for.
PyObject* render_lines_name() {
  static PyObject* const name = PyUnicode_InternFromString("render_lines");
  return name;
}

// The class's own render_lines, read once as the class is registered, before
// any code outside the module can replace it.
PyObject* original_render_lines() {
  // The lambda runs on the first call only. The reference it gets is not released, so no other
  // object can come to stand at that address, and comparing pointers in own_render_lines stays
  // meaningful.
  static PyObject* const original = [] {
    PyTypeObject* t = console_class().type();
    if (!t) {
      // Failures here are cleared and not reported. With a null original, own_render_lines answers
      // false from then on.
      PyErr_Clear();
      return static_cast<PyObject*>(nullptr);
    }
    if (!render_lines_name()) {
      PyErr_Clear();
      return static_cast<PyObject*>(nullptr);
    }
    PyObject* found = PyObject_GetAttr(reinterpret_cast<PyObject*>(t), render_lines_name());
    if (!found) PyErr_Clear();
    return found;
  }();
  return original;
}

}  // namespace

// True only for an object that is exactly a Console and whose class still has the recorded
// render_lines. A subclass gives false even if it does not override the method, and so does any
// failure on the way.
bool own_render_lines(py::Borrowed obj) {
  PyObject* original = original_render_lines();
  if (!original || !obj) return false;
  PyTypeObject* t = Py_TYPE(obj.get());
  if (t != console_class().type()) return false;
  PyObject* now = PyObject_GetAttr(reinterpret_cast<PyObject*>(t), render_lines_name());
  if (!now) {
    PyErr_Clear();
    return false;
  }
  // The reference can be dropped before the comparison because only the address is used
  // afterwards. If the two are equal, the recorded reference keeps the object alive.
  Py_DECREF(now);
  return now == original;
}

namespace {

// The class's own entries for the names of a held print, read once as the
// class is registered (as its render_lines is).
struct PrintEntries {
  // The two arrays run in parallel: originals[i] is the class's entry for names[i], or null if it
  // could not be read. Both hold references that are kept for the life of the process.
  PyObject* names[3] = {};
  PyObject* originals[3] = {};
};

const PrintEntries& print_entries() {
  static const PrintEntries entries = [] {
    PrintEntries e;
    PyTypeObject* t = console_class().type();
    // These are the three names that `with console: console.print(...)` looks up, the sequence
    // that print_held_uncropped carries out directly.
    const char* const names[3] = {"__enter__", "print", "__exit__"};
    for (int i = 0; i < 3; ++i) {
      e.names[i] = PyUnicode_InternFromString(names[i]);
      // One failed name does not stop the others from being read. Its null entry alone is enough
      // to make own_print answer false.
      if (!t || !e.names[i]) {
        PyErr_Clear();
        e.originals[i] = nullptr;
        continue;
      }
      e.originals[i] = PyObject_GetAttr(reinterpret_cast<PyObject*>(t), e.names[i]);
      if (!e.originals[i]) PyErr_Clear();
    }
    return e;
  }();
  return entries;
}

}  // namespace

// Tells whether printing inside a with block on this object would reach the class's own three
// methods, so that calling them directly makes no difference. Subclasses and classes with a
// replaced method answer false.
bool own_print(py::Borrowed obj) {
  if (!obj || Py_TYPE(obj.get()) != console_class().type() || !as_console(obj)) return false;
  // The class's entries as type_lookup reads them, or by attribute lookup on
  // the class where it is not there.
  const py::TypeLookup lookup = py::type_lookup();
  const PrintEntries& e = print_entries();
  PyTypeObject* t = Py_TYPE(obj.get());
  for (int i = 0; i < 3; ++i) {
    if (!e.originals[i]) return false;
    if (lookup) {
      // Nothing is released on this branch, as the lookup's result is used as a borrowed pointer.
      // PyObject_GetAttr in the other branch returns a new reference, which has to be given back.
      if (lookup(t, e.names[i]) != e.originals[i]) return false;
      continue;
    }
    PyObject* now = PyObject_GetAttr(reinterpret_cast<PyObject*>(t), e.names[i]);
    if (!now) {
      PyErr_Clear();
      return false;
    }
    Py_DECREF(now);
    if (now != e.originals[i]) return false;
  }
  return true;
}

// Does directly what `with console: console.print(obj, crop=False)` does. Once enter has been
// called, exit must follow even when printing returns an error, so that result is stored first and
// looked at last. If both fail, the error of exit is returned, much as an exception raised in
// __exit__ replaces the one from the block.
py::Result<py::Unit> print_held_uncropped(py::Borrowed console, py::Borrowed obj) {
  enter(console);
  py::Result<py::Unit> printed = [&]() -> py::Result<py::Unit> {
    // Sets the console's own width rules for the time of the printing. The scope ends with the
    // lambda, so the former rules are back before exit writes the output.
    const vorn::cells::ProfileScope widths(widths_of(console));
    PrintArgs a;
    a.crop = false;
    return print_objects(console, {py::Ref::borrow(obj.get())}, std::move(a));
  }();
  py::Result<py::Unit> left = exit(console, py::Borrowed(Py_None));
  if (!left) return left;
  return printed;
}

py::Result<py::Unit> register_(PyObject* module) {
  static const py::Functions fns{{
      py::function<&printing::plain_print_count>(
          "_plain_prints", "_plain_prints()",
          "The number of prints so far that wrote a plain string straight to the file (for tests)."),
      py::function<&printing::line_print_count>(
          "_line_prints", "_line_prints()",
          "The number of prints so far that wrote a string's one line encoded from its spans (for tests)."),
      py::function<&printing::streamed_table_count>(
          "_streamed_tables", "_streamed_tables()",
          "The number of prints so far that drew a lone table straight into the output text (for tests)."),
      py::function<&printing::streamed_document_count>(
          "_streamed_documents", "_streamed_documents()",
          "The number of prints so far that drew a lone Markdown document or Syntax into the output text in pieces "
          "(for tests)."),
      py::function<&json::streamed_count>(
          "_streamed_json", "_streamed_json()",
          "The number of print_json calls so far that wrote JSON text straight into the output text (for tests)."),
  }};
  if (auto r = py::add_functions(module, fns); !r) return r;
  if (auto r = register_print_item(module); !r) return r;
  if (auto r = py::add_class(module, console_class()); !r) return r;
  // These two calls are made only for their effect of filling the statics. They must stay after
  // the class has been added and before control returns to Python, or a replaced method could be
  // recorded as the class's own.
  original_render_lines();
  print_entries();
  if (auto r = py::add_class(module, capture_class()); !r) return r;
  return py::add_class(module, theme_context_class());
}

}  // namespace pyvorn_native::console
