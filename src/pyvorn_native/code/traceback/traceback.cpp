// Traceback: a printable Python exception; traceback_install and
// Console.print_exception.
#include "pyvorn_native/code/traceback/traceback.h"

#include <fmt/format.h>

#include "pyvorn_native/code/code.h"
#include "pyvorn_native/code/traceback/capture.h"
#include "pyvorn_native/code/traceback/model.h"
#include "pyvorn_native/code/traceback/view.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::code::traceback {

// A str takes the route that escapes lone surrogates, which plain UTF-8 cannot encode. Anything
// else goes to from_python, whose result or error is returned as it is.
py::Result<std::string> shown_text(py::Borrowed s) {
  if (!PyUnicode_Check(s.get())) return py::from_python<std::string>(s);
  return py::utf8_escaping_surrogates(s);
}

// Reports no error to the caller: a str() that raises and a text that cannot be converted both end
// in the placeholder, so one broken object does not stop the output around it.
std::string safe_str(py::Borrowed obj) {
  py::Result<py::Ref> s = py::checked(PyObject_Str(obj.get()));
  py::Result<std::string> text = s ? py::utf8_escaping_surrogates(*s) : py::err(std::move(s).error());
  return text ? *text : std::string("<exception str() failed>");
}

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using py::Unit;

// The state behind a Python Traceback object. The view holds the drawing settings and trace the
// captured exception. The three flags beside them are read back by getters and are not passed to
// the drawing, which works from view and trace alone.
struct PyTraceback {
  View view;
  Ref trace;
  bool show_locals = false;
  bool locals_hide_dunder = true;
  bool locals_hide_sunder = false;

  // Reports the held trace to Python's cycle collector, and clear drops it, so that a reference
  // cycle running through the trace can be freed. A new field that owns a Python object must be
  // added to both.
  int traverse(visitproc visit, void* arg) const { return trace.visit(visit, arg); }
  void clear() { trace.reset(); }
};

// Narrows a limit to the size type of the capture options. An absent limit stays absent; turning
// it into 0 would change no limit into a limit of nothing.
std::optional<std::size_t> count(const std::optional<std::uint64_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::size_t>(*v);
}

// Gathers the loose arguments of the Python entry points into the one struct that extract takes.
LocalsOptions capture_options(bool show_locals, std::optional<std::uint64_t> max_length,
                              std::optional<std::uint64_t> max_string, std::optional<std::uint64_t> max_depth,
                              bool hide_dunder, bool hide_sunder) {
  LocalsOptions o;
  o.show_locals = show_locals;
  o.locals_max_length = count(max_length);
  o.locals_max_string = count(max_string);
  o.locals_max_depth = count(max_depth);
  o.locals_hide_dunder = hide_dunder;
  o.locals_hide_sunder = hide_sunder;
  return o;
}

// Turns the suppress argument into absolute path strings. A string is taken as a path; any other
// item is taken as a module and stands for the directory of its file, so a module at
// /lib/pkg/__init__.py gives /lib/pkg. The first bad item fails the whole list.
Result<std::vector<std::string>> suppress_paths(Borrowed suppress) {
  std::vector<std::string> out;
  // A left out argument and an explicit None both mean that nothing is suppressed.
  if (!suppress || suppress.is_none()) return out;
  Result<Ref> abspath = py::import_attr("os.path", "abspath");
  if (!abspath) return py::err(std::move(abspath).error());
  Result<Ref> normpath = py::import_attr("os.path", "normpath");
  if (!normpath) return py::err(std::move(normpath).error());
  Result<Ref> dirname = py::import_attr("os.path", "dirname");
  if (!dirname) return py::err(std::move(dirname).error());
  Result<Unit> r = py::for_each(suppress, [&](Borrowed item) -> Result<Unit> {
    Ref path;
    if (PyUnicode_Check(item.get())) {
      path = Ref::borrow(item);
    } else {
      Result<Ref> file = py::getattr(item, "__file__");
      if (!file) return py::err(std::move(file).error());
      // A missing __file__ has already failed in getattr with Python's own error. One that is
      // present but None would reach dirname as a non-path, so it is reported here with the repr
      // of the item.
      if (file->is_none()) {
        Result<std::string> r = py::repr_of(item);
        if (!r) return py::err(std::move(r).error());
        return py::err(py::type_error(fmt::format("{} must be a module with '__file__' attribute", *r)));
      }
      Result<Ref> d = py::call(*dirname, *file);
      if (!d) return py::err(std::move(d).error());
      path = std::move(*d);
    }
    // A relative path is resolved against the working directory at the time of this call. For the
    // installed hook that is when an exception is printed, not when the hook was installed.
    Result<Ref> a = py::call(*abspath, path);
    if (!a) return py::err(std::move(a).error());
    Result<Ref> n = py::call(*normpath, *a);
    if (!n) return py::err(std::move(n).error());
    Result<std::string> s = file_name_text(*n);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// The build from step 2 on: the settings around a ready trace.
Result<PyTraceback> finish(Ref trace, std::optional<std::uint64_t> width, std::optional<std::uint64_t> code_width,
                           std::int64_t extra_lines, std::optional<std::string> theme, bool word_wrap,
                           bool show_locals, std::optional<std::uint64_t> locals_max_length,
                           std::optional<std::uint64_t> locals_max_string,
                           std::optional<std::uint64_t> locals_max_depth, bool hide_dunder, bool hide_sunder,
                           std::optional<std::string> locals_overflow, bool indent_guides, Borrowed suppress,
                           std::int64_t max_frames) {
  PyTraceback t;
  t.view.theme = theme.value_or("ansi_dark");
  // The name is parsed here, so an unknown one fails the build of the Traceback and not a later
  // drawing. Without a name the view keeps its own default.
  if (locals_overflow) {
    Result<vorn::Overflow> o = convert::overflow(*locals_overflow);
    if (!o) return py::err(std::move(o).error());
    t.view.locals_overflow = *o;
  }
  Result<std::vector<std::string>> paths = suppress_paths(suppress);
  if (!paths) return py::err(std::move(paths).error());
  t.view.suppress = std::move(*paths);
  // Zero and negative counts become 0, which stands for all frames, and 1 to 4 are raised to 4: -1
  // gives 0, 2 gives 4, 5 gives 5, 100 gives 100. The cast to unsigned is reached only by values
  // of 5 or more.
  t.view.max_frames = max_frames < 1 ? 0 : max_frames < 5 ? 4 : static_cast<std::uint64_t>(max_frames);
  t.view.width = width;
  t.view.code_width = code_width;
  t.view.locals_max_length = locals_max_length;
  t.view.locals_max_string = locals_max_string;
  t.view.locals_max_depth = locals_max_depth;
  t.view.extra_lines = extra_lines;
  t.view.word_wrap = word_wrap;
  t.view.indent_guides = indent_guides;
  // The view has been filled by now, and the steps that can fail lie above, so the trace is moved
  // into a complete object.
  t.trace = std::move(trace);
  t.show_locals = show_locals;
  t.locals_hide_dunder = hide_dunder;
  t.locals_hide_sunder = hide_sunder;
  return t;
}

// Finds the trace to show, either the one given or a fresh capture of the exception being handled,
// and leaves the settings to finish.
Result<PyTraceback> make(Borrowed trace, std::optional<std::uint64_t> width, std::optional<std::uint64_t> code_width,
                         std::int64_t extra_lines, std::optional<std::string> theme, bool word_wrap, bool show_locals,
                         std::optional<std::uint64_t> locals_max_length, std::optional<std::uint64_t> locals_max_string,
                         std::optional<std::uint64_t> locals_max_depth, bool hide_dunder, bool hide_sunder,
                         std::optional<std::string> locals_overflow, bool indent_guides, Borrowed suppress,
                         std::int64_t max_frames) {
  Ref captured;
  // Null means the argument was left out. None is treated the same way, so both lead to the
  // capture below.
  if (trace && !trace.is_none()) {
    // The type is checked here because finish stores the object unchecked. The error is tagged
    // with the argument name.
    if (!as_trace(trace)) return py::err(std::move(py::not_an_instance(trace, "Trace").while_processing("trace")));
    captured = Ref::borrow(trace);
  } else {
    // Goes through sys.exc_info, which reports the exception that the calling Python code is
    // handling at this moment.
    Result<Ref> exc_info = py::import_attr("sys", "exc_info");
    if (!exc_info) return py::err(std::move(exc_info).error());
    Result<Ref> info = py::call(*exc_info);
    if (!info) return py::err(std::move(info).error());
    Ref items[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
      // PySequence_GetItem returns a new reference, so it is stolen and not borrowed; borrowing
      // would add a count that nobody drops.
      items[i] = Ref::steal(PySequence_GetItem(info->get(), i));
      if (!items[i]) return py::err(py::Error::fetch());
      // Outside an except block exc_info gives three Nones, so the first pass already ends here
      // with the ValueError.
      if (items[i].is_none())
        return py::err(py::value_error("Value for 'trace' required if not called in except: block"));
    }
    // The last argument is a null reference: no set of already visited exceptions is handed in.
    Result<Ref> t = extract(items[0], items[1], items[2], capture_options(show_locals, 10, 80, std::nullopt, true, false),
                            Borrowed());
    if (!t) return py::err(std::move(t).error());
    captured = std::move(*t);
  }
  return finish(std::move(captured), width, code_width, extra_lines, std::move(theme), word_wrap, show_locals,
                locals_max_length, locals_max_string, locals_max_depth, hide_dunder, hide_sunder,
                std::move(locals_overflow), indent_guides, suppress, max_frames);
}

// Captures the given exception and wraps it in settings. The limits on locals are used twice: once
// for the capture, and once by finish, which keeps them in the view for the drawing.
Result<PyTraceback> from_exception(py::TypeArg, Borrowed exc_type, Borrowed exc_value, Borrowed tb,
                                   std::optional<std::uint64_t> width, std::optional<std::uint64_t> code_width,
                                   std::int64_t extra_lines, std::optional<std::string> theme, bool word_wrap,
                                   bool show_locals, std::optional<std::uint64_t> locals_max_length,
                                   std::optional<std::uint64_t> locals_max_string,
                                   std::optional<std::uint64_t> locals_max_depth, bool hide_dunder, bool hide_sunder,
                                   std::optional<std::string> locals_overflow, bool indent_guides, Borrowed suppress,
                                   std::int64_t max_frames) {
  // The capture comes before finish, so an error in the capture is reported ahead of a bad
  // locals_overflow or suppress argument.
  Result<Ref> t = extract(exc_type, exc_value, tb,
                          capture_options(show_locals, locals_max_length, locals_max_string, locals_max_depth,
                                          hide_dunder, hide_sunder),
                          Borrowed());
  if (!t) return py::err(std::move(t).error());
  return finish(std::move(*t), width, code_width, extra_lines, std::move(theme), word_wrap, show_locals,
                locals_max_length, locals_max_string, locals_max_depth, hide_dunder, hide_sunder,
                std::move(locals_overflow), indent_guides, suppress, max_frames);
}

// Gives the bare Trace without drawing settings. The result can be passed to the Traceback
// constructor as trace, or assigned to the trace property.
Result<Ref> extract_fn(py::TypeArg, Borrowed exc_type, Borrowed exc_value, Borrowed tb, bool show_locals,
                       std::optional<std::uint64_t> locals_max_length, std::optional<std::uint64_t> locals_max_string,
                       std::optional<std::uint64_t> locals_max_depth, bool hide_dunder, bool hide_sunder,
                       Borrowed visited) {
  return extract(exc_type, exc_value, tb,
                 capture_options(show_locals, locals_max_length, locals_max_string, locals_max_depth, hide_dunder,
                                 hide_sunder),
                 visited);
}

std::optional<std::uint64_t> g_width(const PyTraceback& t) { return t.view.width; }
std::optional<std::uint64_t> g_code_width(const PyTraceback& t) { return t.view.code_width; }
std::string g_theme(const PyTraceback& t) { return t.view.theme; }
// Builds a fresh Python list on each read, so changing the returned list does not change what this
// Traceback suppresses.
Result<Ref> g_suppress(const PyTraceback& t) { return py::new_str_list(t.view.suppress); }
std::int64_t g_extra_lines(const PyTraceback& t) { return t.view.extra_lines; }
// Gives the count after the adjustment in finish, which may differ from the argument: a Traceback
// made with max_frames=2 reads back 4.
std::uint64_t g_max_frames(const PyTraceback& t) { return t.view.max_frames; }
bool g_word_wrap(const PyTraceback& t) { return t.view.word_wrap; }
bool g_indent_guides(const PyTraceback& t) { return t.view.indent_guides; }
// Returns another reference to the same Trace object, not a copy of it.
Ref g_trace(const PyTraceback& t) { return t.trace; }
// Replaces the trace after a type check. On an error the old trace stays, and on success the
// settings are untouched, so the next drawing shows the new trace with the old layout.
Result<Unit> s_trace(PyTraceback& t, Borrowed v) {
  if (!as_trace(v)) return py::err(py::not_an_instance(v, "Trace"));
  t.trace = Ref::borrow(v);
  return Unit{};
}
// These three flags repeat what the Traceback was built with. Assigning another trace does not
// update them, nor do they change a trace that was passed in ready made.
bool g_show_locals(const PyTraceback& t) { return t.show_locals; }
bool g_hide_dunder(const PyTraceback& t) { return t.locals_hide_dunder; }
bool g_hide_sunder(const PyTraceback& t) { return t.locals_hide_sunder; }

// The bridge from the Python object to the console, registered for the class in register_. It
// reads the trace at the time of the call, so a trace assigned from Python is picked up by later
// drawings.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyTraceback& t) { return t.view.render(t.trace); }

// The limits on the locals shown, in the docstrings that take them.
#define LOCALS_LIMITS_DOC \
  "  locals_max_length=10    the most elements of a container shown in locals.\n" \
  "  locals_max_string=80    the most characters of a string shown in locals.\n" \
  "  locals_max_depth=None   the most nesting levels of locals, or None.\n" \
  "  locals_hide_dunder=True\n" \
  "                          locals beginning with two underscores are left out.\n" \
  "  locals_hide_sunder=False\n" \
  "                          locals beginning with an underscore are left out.\n"

// Ends with the parenthesis that the two signatures in traceback_class open. The values 100, 88,
// 10 and 80 written here are put into effect by or_default in the entry functions, so a change
// must be made in both places.
constexpr const char* SETTINGS =
    "width=100, code_width=88, extra_lines=3, theme=None, word_wrap=False, show_locals=False, "
    "locals_max_length=10, locals_max_string=80, locals_max_depth=None, locals_hide_dunder=True, "
    "locals_hide_sunder=False, locals_overflow=None, indent_guides=True, suppress=None, max_frames=100)";
// What the settings of SETTINGS do, for the docstrings that take them.
constexpr const char SETTINGS_DOC[] =
    "  width=100               the width of the panels, or None.\n"
    "  code_width=88           the width of the code in excerpts, or None.\n"
    "  extra_lines=3           source lines shown around the failing line.\n"
    "  theme=None              the code theme of the excerpts.\n"
    "  word_wrap=False         wrap long source lines.\n"
    "  show_locals=False       show the local variables of each frame.\n"
    LOCALS_LIMITS_DOC
    "  locals_overflow=None    the overflow of long local values, or None.\n"
    "  indent_guides=True      draw indent guides.\n"
    "  suppress=None           the paths whose frames show no source (a new list).\n"
    "  max_frames=100          frames drawn per stack (0: all).";

// The defaults shown as "...": 100, 88, 10 and 80.
std::optional<std::uint64_t> or_default(Borrowed given, std::uint64_t fallback, const char* name,
                                        py::Result<py::Unit>& failure) {
  // Null means the caller left the argument out, which differs from None. For width, leaving it
  // out gives 100, None gives an empty optional, and 60 gives 60.
  if (!given) return fallback;
  Result<std::optional<std::uint64_t>> v = py::from_python<std::optional<std::uint64_t>>(given);
  if (!v) {
    // The error goes out through failure because an empty result is also the valid outcome of
    // None. Callers must look at failure before they use the value.
    failure = py::err(std::move(std::move(v).error().while_processing(name)));
    return std::nullopt;
  }
  return *v;
}

// The constructor as Python calls it. Four arguments arrive as raw objects so that or_default can
// tell a missing one from None, and the rest is handed to make.
Result<PyTraceback> make_entry(Borrowed trace, Borrowed width, Borrowed code_width, std::int64_t extra_lines,
                               std::optional<std::string> theme, bool word_wrap, bool show_locals,
                               Borrowed locals_max_length, Borrowed locals_max_string,
                               std::optional<std::uint64_t> locals_max_depth, bool hide_dunder, bool hide_sunder,
                               std::optional<std::string> locals_overflow, bool indent_guides, Borrowed suppress,
                               std::int64_t max_frames) {
  // Despite its name this tests true as long as nothing has failed, since a Result is true on
  // success. Hence the later calls are guarded by failure and the exit by its negation.
  Result<Unit> failure = Unit{};
  auto w = or_default(width, 100, "width", failure);
  // Converts only while no earlier argument has failed. Otherwise a second bad argument would
  // overwrite the first error, and the one reported would no longer follow the argument order.
  auto cw = failure ? or_default(code_width, 88, "code_width", failure) : std::nullopt;
  auto ml = failure ? or_default(locals_max_length, 10, "locals_max_length", failure) : std::nullopt;
  auto ms = failure ? or_default(locals_max_string, 80, "locals_max_string", failure) : std::nullopt;
  if (!failure) return py::err(std::move(failure).error());
  // The arguments are converted by this point, so a bad width is reported before sys.exc_info is
  // even consulted.
  return make(trace, w, cw, extra_lines, std::move(theme), word_wrap, show_locals, ml, ms, locals_max_depth,
              hide_dunder, hide_sunder, std::move(locals_overflow), indent_guides, suppress, max_frames);
}

// Serves two callers: the Python classmethod, and print_hooked, which passes the settings of an
// installed hook. Both get their defaults from the same or_default calls.
Result<PyTraceback> from_exception_entry(py::TypeArg cls, Borrowed exc_type, Borrowed exc_value, Borrowed tb,
                                         Borrowed width, Borrowed code_width, std::int64_t extra_lines,
                                         std::optional<std::string> theme, bool word_wrap, bool show_locals,
                                         Borrowed locals_max_length, Borrowed locals_max_string,
                                         std::optional<std::uint64_t> locals_max_depth, bool hide_dunder,
                                         bool hide_sunder, std::optional<std::string> locals_overflow,
                                         bool indent_guides, Borrowed suppress, std::int64_t max_frames) {
  Result<Unit> failure = Unit{};
  // Stops at the first bad argument, as in make_entry, so that failure holds the error of the
  // earliest one.
  auto w = or_default(width, 100, "width", failure);
  auto cw = failure ? or_default(code_width, 88, "code_width", failure) : std::nullopt;
  auto ml = failure ? or_default(locals_max_length, 10, "locals_max_length", failure) : std::nullopt;
  auto ms = failure ? or_default(locals_max_string, 80, "locals_max_string", failure) : std::nullopt;
  if (!failure) return py::err(std::move(failure).error());
  return from_exception(cls, exc_type, exc_value, tb, w, cw, extra_lines, std::move(theme), word_wrap, show_locals, ml,
                        ms, locals_max_depth, hide_dunder, hide_sunder, std::move(locals_overflow), indent_guides,
                        suppress, max_frames);
}

// Only the two limits with a numeric default need raw objects. The depth limit defaults to None,
// so a missing value and None mean the same and a plain optional is enough.
Result<Ref> extract_entry(py::TypeArg cls, Borrowed exc_type, Borrowed exc_value, Borrowed tb, bool show_locals,
                          Borrowed locals_max_length, Borrowed locals_max_string,
                          std::optional<std::uint64_t> locals_max_depth, bool hide_dunder, bool hide_sunder,
                          Borrowed visited) {
  Result<Unit> failure = Unit{};
  auto ml = or_default(locals_max_length, 10, "locals_max_length", failure);
  auto ms = failure ? or_default(locals_max_string, 80, "locals_max_string", failure) : std::nullopt;
  if (!failure) return py::err(std::move(failure).error());
  return extract_fn(cls, exc_type, exc_value, tb, show_locals, ml, ms, locals_max_depth, hide_dunder, hide_sunder,
                    visited);
}

// Builds the class description on the first call and returns the same object afterwards, so
// register_ and console_print_exception work with one class.
const py::Class<PyTraceback>& traceback_class() {
  // The strings are static and declared before cls. Statics are destroyed in reverse order, so
  // they outlive the class description built from them.
  static const std::string init_sig = std::string("Traceback(trace=None, *, ") + SETTINGS;
  static const std::string from_sig = std::string("from_exception($cls, exc_type, exc_value, traceback, *, ") + SETTINGS;
  static const std::string init_doc = std::string(
                                          "`pyvorn.traceback.Traceback`: a printable Python exception.\n"
                                          "\n"
                                          "Arguments:\n"
                                          "  trace=None              the captured Trace.\n") +
                                      SETTINGS_DOC;
  static const std::string from_doc = std::string(
                                          "A Traceback of an exception (type, value, traceback).\n"
                                          "\n"
                                          "Arguments:\n"
                                          "  exc_type                the exception class.\n"
                                          "  exc_value               the exception.\n"
                                          "  traceback               the traceback object, or None.\n") +
                                      SETTINGS_DOC;
  // Only trace has a setter. The other settings are read-only from Python, so the values checked
  // while building cannot be replaced by unchecked ones later.
  static const py::Class<PyTraceback> cls(
      "pyvorn.traceback.Traceback", init_doc,
      {
          py::init<&make_entry>(init_sig),
          py::classmethod<&from_exception_entry>("from_exception", from_sig,
                                                 from_doc),
          py::classmethod<&extract_entry>(
              "extract",
              "extract($cls, exc_type, exc_value, traceback, *, show_locals=False, locals_max_length=10, "
              "locals_max_string=80, locals_max_depth=None, locals_hide_dunder=True, locals_hide_sunder=False, "
              "_visited_exceptions=None)",
              "The Trace of an exception (type, value, traceback)."
              "\n"
              "\n"
              "Arguments:\n"
              "  exc_type                the exception class.\n"
              "  exc_value               the exception.\n"
              "  traceback               the traceback object, or None.\n"
              "  show_locals=False       capture the local variables of each frame.\n"
              LOCALS_LIMITS_DOC
              "  _visited_exceptions=None\n"
              "                          exceptions already shown (for cycles), or None."),
          py::getter<&g_width>("width", "The width of the panels, or None."),
          py::getter<&g_code_width>("code_width", "The width of the code in excerpts, or None."),
          py::getter<&g_theme>("theme", "The code theme of the excerpts."),
          py::getter<&g_suppress>("suppress", "The paths whose frames show no source (a new list)."),
          py::getter<&g_extra_lines>("extra_lines", "Source lines shown around the failing line."),
          py::getter<&g_max_frames>("max_frames", "Frames drawn per stack (0: all)."),
          py::getter<&g_word_wrap>("word_wrap", "Wrap long source lines."),
          py::getter<&g_indent_guides>("indent_guides", "Draw indent guides."),
          py::property<&g_trace, &s_trace>("trace", "The captured Trace."),
          py::getter<&g_show_locals>("show_locals", "Local variables were captured."),
          py::getter<&g_hide_dunder>("locals_hide_dunder", "Locals beginning with two underscores are left out."),
          py::getter<&g_hide_sunder>("locals_hide_sunder", "Locals beginning with an underscore are left out."),
      });
  return cls;
}

// ---- the installed hook

struct Hook {
  // Filled by traceback_install with the given console or a newly made one; print_hooked calls its
  // print method without a null check.
  Ref console;
  // Kept as Python objects and converted again for each exception, because a null reference must
  // reach or_default as a missing argument while None must stay None.
  Ref width, code_width, locals_max_length, locals_max_string;  // null: the default
  std::int64_t extra_lines = 3;
  std::optional<std::string> theme;
  bool word_wrap = false, show_locals = false;
  std::optional<std::uint64_t> locals_max_depth;
  bool hide_dunder = true;
  // Keeps the difference between None and False as given at installation. print_hooked treats None
  // as false.
  std::optional<bool> hide_sunder;
  std::optional<std::string> locals_overflow;
  bool indent_guides = true;
  // Null when there is nothing to suppress; otherwise the caller's own object, which is read again
  // for each exception.
  Ref suppress;
  std::int64_t max_frames = 100;

  // Visits the Python references that this struct owns, so a new Ref field belongs in this list. A
  // non-zero result stops the walk and is passed on, as Python's traverse protocol requires.
  int traverse(visitproc visit, void* arg) const {
    for (const Ref* r : {&console, &width, &code_width, &locals_max_length, &locals_max_string, &suppress})
      if (int e = r->visit(visit, arg)) return e;
    return 0;
  }
  void clear() {
    console.reset();
    suppress.reset();
  }
};

// True when the interpreter is reporting a KeyboardInterrupt that ended the
// program: it calls the hook with the exception it has just stored as
// sys.last_value.
bool ending_interrupt(Borrowed type, Borrowed value) {
  // Compares the type by identity, so a subclass of KeyboardInterrupt does not count.
  if (type.get() != PyExc_KeyboardInterrupt) return false;
  // Gives null without raising when sys has no last_value, and then the answer is false. Comparing
  // the object itself also tells a KeyboardInterrupt passed to the hook by hand from the one the
  // interpreter stored.
  PyObject* last = PySys_GetObject("last_value");  // borrowed
  return last != nullptr && last == value.get();
}

// The interpreter ends a program stopped by Ctrl-C by SIGINT, so that the
// shell sees the interrupt, but only while it still takes the program's
// KeyboardInterrupt as unhandled: any code run from a string since then, as
// when a module the drawing needs is imported for the first time (named
// tuples), clears that. Running one that ends in KeyboardInterrupt sets it
// again, so the program still exits as interrupted and not with status 1.
void keep_interrupt_exit() {
  PyObject *type, *value, *traceback;
  // Sets aside any pending exception, since the calls below must start without one and end by
  // raising their own.
  PyErr_Fetch(&type, &value, &traceback);
  if (Ref builtins = Ref::steal(PyImport_ImportModule("builtins"))) {
    if (Ref exec = Ref::steal(PyObject_GetAttrString(builtins.get(), "exec"))) {
      // A fresh dict serves as the globals of the executed string, so nothing is defined in or
      // read from the program's own modules.
      Ref globals = Ref::steal(PyDict_New());
      // The call is meant to fail with KeyboardInterrupt, so its null result is dropped. The run
      // itself is the purpose, not the value.
      if (globals) Ref::steal(PyObject_CallFunction(exec.get(), "sO", "raise KeyboardInterrupt", globals.get()));
    }
  }
  // Removes the KeyboardInterrupt just raised, or the error of a step that failed on the way. Left
  // in place, it would look like a failure of the hook.
  PyErr_Clear();
  // Takes over the three references from the fetch. If nothing was pending they are null, and the
  // error state ends up empty.
  PyErr_Restore(type, value, traceback);
}

Result<Unit> print_hooked(const Hook& h, Borrowed args, Borrowed);

// Wraps the printing with what an interrupted program needs: the check for an interrupt before it
// and the repair of the exit state after it.
Result<Unit> run_hook(const Hook& h, Borrowed args, Borrowed kwargs) {
  // Python calls an excepthook with type, value and traceback. The count is checked first because
  // the item reads below, and those in print_hooked, rely on exactly three.
  Py_ssize_t n = PyTuple_Size(args.get());
  if (n != 3)
    return py::err(py::value_error(fmt::format("expected tuple of length 3, but got tuple of length {}", n)));
  // Decided before printing, because the drawing can run Python code that changes sys.last_value.
  // The items are borrowed and stay alive through the args tuple.
  const bool interrupted = ending_interrupt(PyTuple_GetItem(args.get(), 0), PyTuple_GetItem(args.get(), 1));
  Result<Unit> done = print_hooked(h, args, kwargs);
  // Must follow the printing, which is what may have cleared the interrupt state. It also runs
  // when the printing failed, and the result of the printing is still returned.
  if (interrupted) keep_interrupt_exit();
  return done;
}

// Builds a Traceback from the stored settings and the three arguments, then prints it. The
// settings are const and are used again for the next exception, so theme and overflow are copied
// and not moved out.
Result<Unit> print_hooked(const Hook& h, Borrowed args, Borrowed) {
  Result<PyTraceback> tb = from_exception_entry(
      py::TypeArg{nullptr}, PyTuple_GetItem(args.get(), 0), PyTuple_GetItem(args.get(), 1),
      PyTuple_GetItem(args.get(), 2), h.width, h.code_width, h.extra_lines, h.theme, h.word_wrap, h.show_locals,
      h.locals_max_length, h.locals_max_string, h.locals_max_depth, h.hide_dunder, h.hide_sunder.value_or(false),
      h.locals_overflow, h.indent_guides, h.suppress, h.max_frames);
  if (!tb) return py::err(std::move(tb).error());
  // The value becomes a real Python object because the console is called through Python and takes
  // its argument as an object.
  Result<Ref> obj = py::checked(py::wrap_new_instance(std::move(*tb)));
  if (!obj) return py::err(std::move(obj).error());
  // Looks up print by name, so any object with a suitable print method can serve as the console.
  Result<Ref> printed = py::call_method(h.console, "print", *obj);
  if (!printed) return py::err(std::move(printed).error());
  return Unit{};
}

// Makes Hook a Python type, so that its settings can be the self of a built-in function. It has no
// members, which leaves the settings out of reach from Python.
const py::Class<Hook>& hook_class() {
  static const py::Class<Hook> cls("pyvorn.traceback._HookSettings", "The settings of an installed hook.", {});
  return cls;
}

// The body of the installed function object; `self` holds the settings.
PyObject* excepthook(PyObject* self, PyObject* args, PyObject* kwargs) {
  // Python calls this through a C function pointer, and a C++ exception must not travel through
  // the interpreter's C frames. It is turned into a Python exception here instead.
  try {
    const Hook* h = py::instance_value<Hook>(self);
    if (!h) return py::raise(py::internal_failure("the excepthook lost its settings"));
    Result<Unit> r = run_hook(*h, args, kwargs);
    // Returns null with the error set. The interpreter then reports the failure of the hook
    // together with the original exception.
    if (!r) return py::raise(std::move(r).error());
    // A C function must return a new reference, so ownership of None is released to the caller.
    return Ref::none().release();
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// The double cast goes through a plain function pointer type because excepthook takes three
// arguments and PyCFunction two. The METH_KEYWORDS flag makes Python call it with all three. The
// definition has static storage, as the function object keeps a pointer to it.
PyMethodDef EXCEPTHOOK_DEF = {"excepthook", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&excepthook)),
                              METH_VARARGS | METH_KEYWORDS, nullptr};

// Null stays null, so a left out argument still gets its default when an exception is printed. An
// explicit None is kept as the None object.
Ref keep(Borrowed b) { return b ? Ref::borrow(b) : Ref(); }

// Checks the arguments, stores them in a Hook and puts a function bound to it in sys.excepthook.
// The replacement is the last step that can fail, so after an error the earlier hook is still in
// place.
Result<Ref> traceback_install(Borrowed console, Borrowed width, Borrowed code_width, std::int64_t extra_lines,
                              std::optional<std::string> theme, bool word_wrap, bool show_locals,
                              Borrowed locals_max_length, Borrowed locals_max_string,
                              std::optional<std::uint64_t> locals_max_depth, bool hide_dunder,
                              std::optional<bool> hide_sunder, std::optional<std::string> locals_overflow,
                              bool indent_guides, Borrowed suppress, std::int64_t max_frames) {
  Result<Unit> failure = Unit{};
  // The converted values are thrown away and only the check counts. Without it, width="wide" would
  // be accepted here and fail only when the first uncaught exception is printed.
  or_default(width, 100, "width", failure);
  if (failure) or_default(code_width, 88, "code_width", failure);
  if (failure) or_default(locals_max_length, 10, "locals_max_length", failure);
  if (failure) or_default(locals_max_string, 80, "locals_max_string", failure);
  if (!failure) return py::err(std::move(failure).error());
  Hook h;
  if (console && !console.is_none()) {
    h.console = Ref::borrow(console);
  } else {
    Result<Ref> cls = py::import_attr("pyvorn._native", "Console");
    if (!cls) return py::err(std::move(cls).error());
    // With no console given, a new one is made that writes to stderr. It is created at
    // installation and reused for later exceptions.
    Result<Ref> c = py::call_kw(*cls, {}, {{"stderr", Py_True}});
    if (!c) return py::err(std::move(c).error());
    h.console = std::move(*c);
  }
  // Parsed only to reject an unknown name now. The string itself is stored, and finish parses it
  // again for each exception.
  if (locals_overflow) {
    Result<vorn::Overflow> o = convert::overflow(*locals_overflow);
    if (!o) return py::err(std::move(o).error());
  }
  h.width = keep(width);
  h.code_width = keep(code_width);
  h.locals_max_length = keep(locals_max_length);
  h.locals_max_string = keep(locals_max_string);
  h.extra_lines = extra_lines;
  h.theme = std::move(theme);
  h.word_wrap = word_wrap;
  h.show_locals = show_locals;
  h.locals_max_depth = locals_max_depth;
  h.hide_dunder = hide_dunder;
  h.hide_sunder = hide_sunder;
  h.locals_overflow = std::move(locals_overflow);
  h.indent_guides = indent_guides;
  // None and a missing argument both become null, which suppress_paths reads as an empty list. The
  // items are not looked at here, so a list changed after installation is used in its changed
  // form.
  h.suppress = suppress && !suppress.is_none() ? Ref::borrow(suppress) : Ref();
  h.max_frames = max_frames;
  // Moves the settings into a Python object. The local h must not be used after this line.
  Result<Ref> settings = py::checked(py::wrap_new_instance(std::move(h)));
  if (!settings) return settings;
  // The function object holds a reference to settings as its self, so the settings live as long as
  // the hook does, even after this call returns.
  Result<Ref> hook = py::checked(PyCFunction_NewEx(&EXCEPTHOOK_DEF, settings->get(), nullptr));
  if (!hook) return hook;
  Result<Ref> sys = py::import("sys");
  if (!sys) return sys;
  // Read before it is replaced. The caller gets it back and can undo the installation by assigning
  // it to sys.excepthook.
  Result<Ref> previous = py::getattr(*sys, "excepthook");
  if (!previous) return previous;
  if (PyObject_SetAttrString(sys->get(), "excepthook", hook->get()) < 0) return py::err(py::Error::fetch());
  return previous;
}

}  // namespace

}  // namespace pyvorn_native::code::traceback

namespace pyvorn_native::code {

// Makes a Traceback of the exception being handled and prints it on this console. Arguments are
// checked by hand because they arrive as a raw tuple and dict.
py::Result<py::Unit> console_print_exception(py::Borrowed console, py::Borrowed args, py::Borrowed kwargs) {
  Py_ssize_t n = PyTuple_Size(args.get());
  // Adds one for the console itself, as Python does for methods: one stray argument reads as 1
  // expected but 2 given.
  if (n > 0)
    return py::err(py::type_error(
        fmt::format("Console.print_exception() takes 1 positional argument but {} were given", n + 1)));
  // A subset of the Traceback settings. Names such as trace, code_width or locals_max_length are
  // refused here, although the constructor accepts them.
  static const char* const allowed[] = {"width", "extra_lines", "theme", "word_wrap", "show_locals", "suppress",
                                        "max_frames"};
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  // The kwargs may be null or None when no keywords were passed. The keys are borrowed references,
  // and the dict is only read during the loop.
  while (kwargs && !kwargs.is_none() && PyDict_Next(kwargs.get(), &pos, &key, &value)) {
    auto k = py::from_python<std::string>(key);
    if (!k) return py::err(std::move(k).error());
    bool ok = false;
    for (const char* a : allowed) ok = ok || *k == a;
    if (!ok)
      return py::err(py::type_error(fmt::format("Console.print_exception() got an unexpected keyword argument '{}'", *k)));
  }
  PyTypeObject* type = traceback::traceback_class().type();
  if (!type) return py::err(py::Error::fetch());
  // No positional argument is passed, and trace is not an allowed keyword, so the constructor
  // captures the current exception itself. Outside an except block this therefore ends in its
  // ValueError.
  py::Result<py::Ref> empty = py::checked(PyTuple_New(0));
  if (!empty) return py::err(std::move(empty).error());
  // Calls the class as Python code would, so conversion, defaults and error messages are those of
  // make_entry. Leaving out width gives 100 here too.
  py::Result<py::Ref> tb =
      py::call_tuple(reinterpret_cast<PyObject*>(type), *empty, kwargs && !kwargs.is_none() ? kwargs : py::Borrowed());
  if (!tb) return py::err(std::move(tb).error());
  py::Result<py::Ref> printed = py::call_method(console, "print", *tb);
  if (!printed) return py::err(std::move(printed).error());
  return py::Unit{};
}

}  // namespace pyvorn_native::code

namespace pyvorn_native::code::traceback {

// Sets up this part of the module at import: the recorded working directory, the Traceback class,
// the model classes, the hook's settings type and traceback_install. A failed registration stops
// at once and is returned.
py::Result<py::Unit> register_(PyObject* module) {
  std::string cwd;
  {
    // A failure here must not stop the import; os.getcwd raises, for instance, when the directory
    // has been deleted. Each later step runs only if the earlier ones worked, the errors are
    // dropped, and cwd then stays empty.
    Result<Ref> getcwd = py::import_attr("os", "getcwd");
    Result<Ref> here = getcwd ? py::call(*getcwd) : Result<Ref>(py::err(py::value_error("")));
    Result<Ref> abspath = py::import_attr("os.path", "abspath");
    Result<Ref> abs = here && abspath ? py::call(*abspath, *here) : Result<Ref>(py::err(py::value_error("")));
    Result<std::string> s = abs ? py::str_of(*abs) : Result<std::string>(py::err(py::value_error("")));
    if (s) cwd = std::move(*s);
  }
  // Recorded once at import, because the program may change its working directory later.
  set_import_cwd(std::move(cwd));
  if (auto r = renderable::add_renderable_class<&to_renderable>(module, traceback_class()); !r) return r;
  if (auto r = register_model(module); !r) return r;
  // Creates the type now, although it is not added to the module here, so a failure shows up at
  // import and not when a hook is first installed.
  if (!hook_class().type()) return py::err(py::Error::fetch());
  // Static, so the table and the function descriptions in it remain after this call returns.
  static const py::Functions fns{{
      py::function<&traceback_install>(
          "traceback_install",
          "traceback_install(*, console=None, width=100, code_width=88, extra_lines=3, theme=None, word_wrap=False, "
          "show_locals=False, locals_max_length=10, locals_max_string=80, locals_max_depth=None, "
          "locals_hide_dunder=True, locals_hide_sunder=None, locals_overflow=None, indent_guides=True, "
          "suppress=None, max_frames=100)",
          "Print every uncaught exception as a Traceback on `console`; returns the previous sys.excepthook."
          "\n"
          "\n"
          "Arguments:\n"
          "  console=None            the console to print on, or None for the global one.\n"
          "  width=100               the width in cells, or None.\n"
          "  code_width=88           the width of the code column, or None.\n"
          "  extra_lines=3           source lines shown around the failing line.\n"
          "  theme=None              the code theme, or None for the default.\n"
          "  word_wrap=False         wrap long source lines.\n"
          "  show_locals=False       show the local variables of each frame.\n"
          "  locals_max_length=10    the most elements of a container shown in locals.\n"
          "  locals_max_string=80    the most characters of a string shown in locals.\n"
          "  locals_max_depth=None   the most nesting levels of locals, or None.\n"
          "  locals_hide_dunder=True\n"
          "                          leave out locals beginning with two underscores.\n"
          "  locals_hide_sunder=None\n"
          "                          leave out locals beginning with one underscore.\n"
          "  locals_overflow=None    the overflow of long local values, or None.\n"
          "  indent_guides=True      draw indent guides.\n"
          "  suppress=None           modules or paths whose frames show no source.\n"
          "  max_frames=100          frames drawn per stack; 0 for all."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::code::traceback

#undef LOCALS_LIMITS_DOC
