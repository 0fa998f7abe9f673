/*
 * Brings stack traces into Python as TraceFrame and StackTrace objects and prints them on a
 * console. A trace comes from constructor arguments, from text put through the parser registry, or
 * from an exception that Python's traceback module formats and the native parser then reads. Each
 * route ends in a dg::StackTrace held by a PyStackTrace. Values cross the boundary by copy:
 * frame_arg and stack_trace_arg copy out of Python objects under a shared borrow, and the getters
 * build new objects, so changing a returned object leaves its source alone. For printing,
 * TraceView takes its own snapshot of the trace and its display settings.
 */
#include "pyvorn_native/ext/diagnostic/stacktrace.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/console.h"
#include "vorn/protocol.h"
#include "vorn_ext/diagnostic/trace_view.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::diagnostic {

namespace dg = vorn_ext::diagnostic;
using py::Borrowed;
using py::Ref;

namespace {

// Converts an argument that the binding hands over as a raw object, and on failure records the
// parameter's name in the error. trace_new uses it to decide itself when each argument is checked.
template <typename T>
py::Result<T> argument(Borrowed obj, const char* name) {
  py::Result<T> r = py::from_python<T>(obj);
  if (!r) {
    py::Error e = std::move(r).error();
    e.while_processing(name);
    return py::err(std::move(e));
  }
  return r;
}

py::Result<Ref> new_list() { return py::checked(PyList_New(0)); }

// Takes over the reference to item, which may be null when the call that made it failed; the
// pending Python exception then becomes the error. PyList_Append takes a reference of its own, so
// the one held here is dropped on return in every case.
py::Result<py::Unit> append(Borrowed list, PyObject* item) {
  Ref owned = Ref::steal(item);
  if (!owned) return py::err(py::Error::fetch());
  if (PyList_Append(list.get(), owned.get()) < 0) return py::err(py::Error::fetch());
  return py::Unit{};
}

// ---- TraceFrame

py::Result<PyTraceFrame> frame_new(std::optional<std::string> function, std::optional<std::string> path,
                                   std::optional<std::uint64_t> line, std::optional<std::uint64_t> column,
                                   std::optional<std::string> source, Borrowed metadata, bool library) {
  dg::Frame f;
  f.function = std::move(function);
  f.path = std::move(path);
  f.line = line;
  f.column = column;
  f.source = std::move(source);
  f.library = library;
  // Both an omitted argument and None leave the metadata empty.
  if (metadata && !metadata.is_none()) {
    py::Result<std::vector<std::pair<std::string, Ref>>> items = common::pairs(metadata);
    if (!items) {
      py::Error e = std::move(items).error();
      e.while_processing("metadata");
      return py::err(std::move(e));
    }
    for (auto& [key, value] : *items) {
      // Values are stored as their str() text, so a value of 3 is later read back as "3". This may
      // run the object's own __str__, and an exception from it ends the construction.
      py::Result<std::string> text = py::str_of(value);
      if (!text) return py::err(std::move(text).error());
      f.metadata.emplace_back(std::move(key), std::move(*text));
    }
  }
  return PyTraceFrame{std::move(f)};
}

std::optional<std::string> frame_function(const PyTraceFrame& f) { return f.core.function; }
std::optional<std::string> frame_path(const PyTraceFrame& f) { return f.core.path; }
std::optional<std::string> frame_source(const PyTraceFrame& f) { return f.core.source; }
std::optional<std::uint64_t> frame_line(const PyTraceFrame& f) { return f.core.line; }
std::optional<std::uint64_t> frame_column(const PyTraceFrame& f) { return f.core.column; }
bool frame_library(const PyTraceFrame& f) { return f.core.library; }

// Builds a new list of (key, value) tuples on each access, so edits to the list do not reach the
// frame. A vector of pairs keeps the order and any repeated keys.
py::Result<Ref> frame_metadata(const PyTraceFrame& f) {
  py::Result<Ref> list = new_list();
  if (!list) return list;
  for (const auto& [key, value] : f.core.metadata) {
    py::Result<Ref> k = py::new_str(key);
    if (!k) return k;
    py::Result<Ref> v = py::new_str(value);
    if (!v) return v;
    py::Result<Ref> pair = py::tuple_of({*k, *v});
    if (!pair) return pair;
    // release() gives up the reference that append takes over; passing it without release would
    // drop it twice.
    py::Result<py::Unit> a = append(*list, pair->release());
    if (!a) return py::err(std::move(a).error());
  }
  return list;
}

// A summary only: column, source and metadata are left out, so two different frames can have the
// same repr.
std::string frame_repr(const PyTraceFrame& f) {
  const dg::Frame& c = f.core;
  return fmt::format("TraceFrame(function={}, path={}, line={}, library={})",
                     c.function ? vorn::protocol::quote_literal(*c.function) : "None", c.path ? vorn::protocol::quote_literal(*c.path) : "None",
                     c.line ? std::to_string(*c.line) : "None", c.library ? "True" : "False");
}

// ---- parsers written in Python

// A Python object with detect(text) and parse(text) as a parser of the
// registry. Its errors never propagate: each goes to the interpreter's
// unraisable hook, with the object as the one concerned, and counts as not
// detected or no trace.
class PyParser final : public dg::TraceParser {
 public:
  explicit PyParser(Ref object) : object_(std::move(object)) {}
  // The registry holds parsers through shared_ptr, and dropping a Python reference needs the GIL,
  // so the destructor acquires it. The reference is moved to a local declared after gil because
  // locals are destroyed in reverse order: it is released while the GIL is still held. The object_
  // member itself is destroyed only after the body ends, when gil is gone, and must be empty by
  // then.
  ~PyParser() override {
    py::Gil gil;
    Ref release = std::move(object_);
  }

  bool detect(std::string_view text) const override {
    py::Gil gil;
    py::Result<Ref> s = py::new_str(text);
    // The comma expression reports the error first and then returns false; the same form is used
    // for each failure below and in parse.
    if (!s) return report(std::move(s).error()), false;
    py::Result<Ref> answer = py::call_method(object_, "detect", *s);
    if (!answer) return report(std::move(answer).error()), false;
    // Judged by Python truth, so detect may return any object: a non-empty string counts as yes,
    // None as no.
    py::Result<bool> yes = py::truth(*answer);
    if (!yes) return report(std::move(yes).error()), false;
    return *yes;
  }

  std::optional<dg::StackTrace> parse(std::string_view text) const override {
    py::Gil gil;
    py::Result<Ref> s = py::new_str(text);
    if (!s) return report(std::move(s).error()), std::nullopt;
    py::Result<Ref> result = py::call_method(object_, "parse", *s);
    if (!result) return report(std::move(result).error()), std::nullopt;
    // None is the ordinary way to say "no trace" and is not reported. Any other result must be a
    // StackTrace, or a type error is reported.
    if (result->is_none()) return std::nullopt;
    py::Result<dg::StackTrace> trace = stack_trace_arg(*result);
    if (!trace) return report(std::move(trace).error()), std::nullopt;
    // stack_trace_arg has already copied the trace out of the Python object, so the result does
    // not depend on that object staying alive or unchanged.
    return std::move(*trace);
  }

 private:
  // PyErr_WriteUnraisable works on the interpreter's current exception, so the error has to be
  // restored first. The hook call clears it, and the caller goes on with no exception pending. The
  // GIL must be held, as it is in both callers.
  void report(py::Error e) const {
    std::move(e).restore();
    PyErr_WriteUnraisable(object_.get());
  }

  Ref object_;
};

// Shared by StackTrace.parse and parse_stacktrace. An error while iterating over parsers is raised
// to the caller, but errors inside a parser's detect or parse are only reported by PyParser. Text
// that yields no trace gives None and not an exception.
py::Result<Ref> parse_with(std::string text, Borrowed parsers) {
  std::vector<Ref> given;
  if (parsers && !parsers.is_none()) {
    py::Result<py::Unit> r = py::for_each(parsers, [&](Borrowed item) -> py::Result<py::Unit> {
      // Takes a strong reference, since the iterable may be a generator whose items would
      // otherwise be gone after the loop.
      given.push_back(Ref::borrow(item));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  dg::Parsers registry;
  // Registers from last to first: for [a, b], b goes in and then a, which makes the first one
  // given the latest added. Each Ref is moved into its PyParser, so the entries of given are empty
  // afterwards.
  for (auto it = given.rbegin(); it != given.rend(); ++it)
    registry = std::move(registry).with_parser(std::make_shared<PyParser>(std::move(*it)));
  std::optional<dg::StackTrace> trace = registry.parse(text);
  if (!trace) return Ref::none();
  return new_stack_trace(std::move(*trace));
}

py::Result<Ref> trace_parse(std::string text, Borrowed parsers) { return parse_with(std::move(text), parsers); }
py::Result<Ref> parse_stacktrace(std::string text, Borrowed parsers) { return parse_with(std::move(text), parsers); }

// A formatted exception that the parser does not recognise gives None, while a failure in fetching
// or formatting it is raised.
py::Result<Ref> trace_from_exception(Borrowed exception) {
  py::Result<std::optional<dg::StackTrace>> trace = exception_trace(exception);
  if (!trace) return py::err(std::move(trace).error());
  if (!*trace) return Ref::none();
  return new_stack_trace(std::move(**trace));
}

// ---- StackTrace

dg::Language language_of(const std::string& name) {
  // Matching ignores ASCII case, so "JS" and "JavaScript" both select JavaScript. An unknown name
  // is passed on as given and not in lower case, so "Go" keeps its capital.
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "python") return dg::Language(dg::Language::Kind::Python);
  if (lower == "rust") return dg::Language(dg::Language::Kind::Rust);
  if (lower == "java") return dg::Language(dg::Language::Kind::Java);
  if (lower == "javascript" || lower == "js") return dg::Language(dg::Language::Kind::JavaScript);
  return dg::Language::other(name);
}

// Accepts any ASCII case and hyphens for underscores, so "Caused-By" becomes caused_by. Unlike an
// unknown language, an unknown kind is an error, and the message quotes the text as the caller
// wrote it.
py::Result<dg::CauseKind> cause_kind_of(const std::string& given) {
  std::string name = given;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  if (name == "caused_by") return dg::CauseKind::CausedBy;
  if (name == "during_handling") return dg::CauseKind::DuringHandling;
  if (name == "separate") return dg::CauseKind::Separate;
  return py::err(py::value_error(fmt::format("invalid cause kind {}; expected caused_by, during_handling, separate",
                                             vorn::protocol::quote_literal(given))));
}

py::Result<PyStackTrace> trace_new(std::string language, std::optional<std::string> kind,
                                   std::optional<std::string> message, Borrowed frames, Borrowed cause,
                                   Borrowed cause_kind, Borrowed location, Borrowed omitted_causes,
                                   Borrowed hyperlinker, Borrowed show_library) {
  // Type checks first, in the order of the parameters they name.
  std::optional<dg::StackTrace> cause_chain;
  // The cause is copied with its whole chain here but attached only at the end, so a failure in a
  // later check has nothing to undo.
  if (cause && !cause.is_none()) {
    py::Result<dg::StackTrace> c = stack_trace_arg(cause);
    if (!c) {
      py::Error e = std::move(c).error();
      e.while_processing("cause");
      return py::err(std::move(e));
    }
    cause_chain = std::move(*c);
  }
  py::Result<std::string> kind_name = argument<std::string>(cause_kind, "cause_kind");
  if (!kind_name) return py::err(std::move(kind_name).error());
  py::Result<std::uint64_t> omitted = argument<std::uint64_t>(omitted_causes, "omitted_causes");
  if (!omitted) return py::err(std::move(omitted).error());
  py::Result<bool> show = argument<bool>(show_library, "show_library");
  if (!show) return py::err(std::move(show).error());

  PyStackTrace out;
  dg::StackTrace& t = out.core;
  // Works on any iterable and copies each frame, so later changes to the caller's list have no
  // effect. The first item that is not a TraceFrame stops the loop, and the error is marked with
  // "frames".
  if (frames && !frames.is_none()) {
    py::Result<py::Unit> r = py::for_each(frames, [&](Borrowed item) -> py::Result<py::Unit> {
      py::Result<dg::Frame> f = frame_arg(item);
      if (!f) return py::err(std::move(f).error());
      t.frames.push_back(std::move(*f));
      return py::Unit{};
    });
    if (!r) {
      py::Error e = std::move(r).error();
      e.while_processing("frames");
      return py::err(std::move(e));
    }
  }
  // The type of cause_kind was checked above, but its value is checked only now: with both a bad
  // frame and an unknown kind, the caller sees the error about the frame.
  py::Result<dg::CauseKind> ck = cause_kind_of(*kind_name);
  if (!ck) return py::err(std::move(ck).error());
  if (location && !location.is_none()) {
    py::Result<dg::Frame> f = frame_arg(location);
    if (!f) {
      py::Error e = std::move(f).error();
      e.while_processing("location");
      return py::err(std::move(e));
    }
    t.location = std::move(*f);
  }
  py::Result<std::optional<Hyperlinker>> h = hyperlinker_arg(hyperlinker);
  if (!h) return py::err(std::move(h).error());
  out.hyperlinker = std::move(*h);

  t.language = language_of(language);
  t.kind = std::move(kind);
  t.message = std::move(message);
  // A trace owns its cause through a unique_ptr, so chains are never shared between traces.
  // Wrapping the same Python cause in two traces gives two separate copies.
  if (cause_chain) t.cause = std::make_unique<dg::StackTrace>(std::move(*cause_chain));
  t.cause_kind = *ck;
  t.omitted_causes = *omitted;
  out.show_library = *show;
  return out;
}

std::string trace_language(const PyStackTrace& t) { return language_name(t.core.language); }
std::optional<std::string> trace_kind(const PyStackTrace& t) { return t.core.kind; }
std::optional<std::string> trace_message(const PyStackTrace& t) { return t.core.message; }
std::string trace_cause_kind(const PyStackTrace& t) { return std::string(dg::cause_kind_name(t.core.cause_kind)); }
std::uint64_t trace_omitted(const PyStackTrace& t) { return t.core.omitted_causes; }
bool trace_show_library(const PyStackTrace& t) { return t.show_library; }
// Changes only this object. A cause or chain item fetched from it starts with its own setting, and
// a TraceView made earlier keeps the value it copied.
void set_show_library(PyStackTrace& t, bool show) { t.show_library = show; }

py::Result<Ref> trace_frames(const PyStackTrace& t) {
  py::Result<Ref> list = new_list();
  if (!list) return list;
  for (const dg::Frame& f : t.core.frames) {
    // wrap_new_instance may return null on failure; append checks for that, so no test is needed
    // here.
    py::Result<py::Unit> a = append(*list, py::wrap_new_instance(PyTraceFrame{f}));
    if (!a) return py::err(std::move(a).error());
  }
  return list;
}

// Each listed trace is a copy that carries its own causes. The copies come from new_stack_trace
// and therefore have no hyperlinker and collapse library frames, whatever the parent is set to.
py::Result<Ref> trace_list(const std::vector<dg::StackTrace>& traces) {
  py::Result<Ref> list = new_list();
  if (!list) return list;
  for (const dg::StackTrace& m : traces) {
    py::Result<Ref> one = new_stack_trace(m);
    if (!one) return one;
    py::Result<py::Unit> a = append(*list, one->release());
    if (!a) return py::err(std::move(a).error());
  }
  return list;
}
py::Result<Ref> trace_members(const PyStackTrace& t) { return trace_list(t.core.members); }
py::Result<Ref> trace_suppressed(const PyStackTrace& t) { return trace_list(t.core.suppressed); }
std::optional<std::string> trace_thread(const PyStackTrace& t) { return t.core.thread; }

// Copies the rest of the chain on every access, so trace.cause is a new object each time and
// comparing two reads by identity gives False.
py::Result<Ref> trace_cause(const PyStackTrace& t) {
  if (!t.core.cause) return Ref::none();
  return new_stack_trace(*t.core.cause);
}

std::optional<PyTraceFrame> trace_location(const PyStackTrace& t) {
  if (!t.core.location) return std::nullopt;
  return PyTraceFrame{*t.core.location};
}

// The pointer leads into t.core, so the frame is copied before the function returns. Null means
// there is no such frame, and Python gets None.
std::optional<PyTraceFrame> trace_origin(const PyStackTrace& t) {
  const dg::Frame* f = t.core.origin();
  if (!f) return std::nullopt;
  return PyTraceFrame{*f};
}

std::optional<PyHyperlinker> trace_hyperlinker(const PyStackTrace& t) {
  if (!t.hyperlinker) return std::nullopt;
  return PyHyperlinker{*t.hyperlinker};
}
// None removes the hyperlinker; a wrong type leaves the old one.
py::Result<py::Unit> set_hyperlinker(PyStackTrace& t, Borrowed value) {
  // The new value is converted in full before anything is assigned, which is what keeps the old
  // hyperlinker when the conversion fails.
  py::Result<std::optional<Hyperlinker>> h = hyperlinker_arg(value);
  if (!h) return py::err(std::move(h).error());
  t.hyperlinker = std::move(*h);
  return py::Unit{};
}

py::Result<Ref> trace_chain(const PyStackTrace& t) {
  py::Result<Ref> list = new_list();
  if (!list) return list;
  // Follows the owned cause pointers until one is null, starting with this trace itself, so the
  // list has at least one item.
  for (const dg::StackTrace* link = &t.core; link; link = link->cause.get()) {
    // Each item is taken without its cause: for A caused by B caused by C the list is [A, B, C],
    // and B and C are not repeated inside A. To walk linked objects, use the cause getter instead.
    py::Result<Ref> one = new_stack_trace(link->without_cause());
    if (!one) return one;
    py::Result<py::Unit> a = append(*list, one->release());
    if (!a) return py::err(std::move(a).error());
  }
  return list;
}

// A missing kind or message prints as a pair of quotes: a Python trace with neither and 3 frames
// gives <StackTrace python "": "", 3 frames>. The count covers this trace's own frames and not
// those of its causes.
std::string trace_repr(const PyStackTrace& t) {
  const dg::StackTrace& c = t.core;
  return fmt::format("<StackTrace {} {}: {}, {} frames>", language_name(c.language),
                     c.kind ? vorn::protocol::quote_literal(*c.kind) : "\"\"", c.message ? vorn::protocol::quote_literal(*c.message) : "\"\"", c.frames.size());
}

// What a console prints for a StackTrace: a snapshot of the chain drawn by
// the stack-trace view, its locations linked by the object's hyperlinker, or
// by the default one when it has none.
class TraceView final : public vorn::Renderable {
 public:
  // Takes everything by value, so the view stays valid if the Python object is changed or freed
  // before the console draws it. The missing hyperlinker is replaced once here, and the drawing
  // code needs no case for it.
  TraceView(dg::StackTrace trace, std::optional<Hyperlinker> hyperlinker, bool show_library)
      : trace_(std::move(trace)), hyperlinker_(std::move(hyperlinker).value_or(Hyperlinker())),
        show_library_(show_library) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return view().vorn_render(console, options);
  }
  // Forwarded separately so that streaming goes to the view's own streaming method; both paths
  // build the view in the same way and differ only in how segments are delivered.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    view().vorn_render_stream(console, options, sink);
  }
  // Minimum and maximum are both the full width offered, so with max_width 80 the result is 80 and
  // 80. A layout therefore cannot shrink the trace to its content.
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    return vorn::Measurement{options.max_width, options.max_width};
  }

 private:
  // Built anew for each render call. The lambda captures this and reads hyperlinker_, so the
  // returned view must not outlive the TraceView; the two render methods use it only as a
  // temporary.
  dg::StackTraceView view() const {
    dg::StackTraceView v(trace_);
    v.show_library(show_library_).locations([this](std::string_view path, std::optional<std::uint64_t> line,
                                                   std::optional<std::uint64_t> column, const vorn::Style& style) {
      return hyperlinker_.location(path, line, column, style);
    });
    return v;
  }

  dg::StackTrace trace_;
  Hyperlinker hyperlinker_;
  bool show_library_;
};

// The hook that makes a StackTrace printable. It copies the trace and both display settings as
// they stand at this moment.
std::unique_ptr<vorn::Renderable> trace_renderable(const PyStackTrace& t) {
  return std::make_unique<TraceView>(t.core, t.hyperlinker, t.show_library);
}

constexpr const char* PARSE_DOC =
    "Parse a Rust, Python, Java or JavaScript trace; `None` when no parser\n"
    "recognises it. `parsers` are tried first: objects with\n"
    "`detect(text)` and `parse(text)`.";

const py::Functions& stacktrace_functions() {
  static const py::Functions fns{{
      py::function<&parse_stacktrace>("parse_stacktrace", "parse_stacktrace(text, *, parsers=None)",
                                 "`parse_stacktrace(text)`: `StackTrace.parse`."),
  }};
  return fns;
}

}  // namespace

std::string language_name(const dg::Language& language) { return std::string(language.name()); }

// Lets Python format the exception and then parses the text, so causes and contexts appear as
// traceback prints them. Any Python error on the way is returned as an error, while an empty
// optional means that the text was not recognised as a trace.
py::Result<std::optional<dg::StackTrace>> exception_trace(Borrowed exception) {
  py::Result<Ref> format = py::import_attr("traceback", "format_exception");
  if (!format) return py::err(std::move(format).error());
  // The type, value and traceback are passed separately, the three-argument form of
  // format_exception.
  Ref type = Ref::steal(PyObject_Type(exception.get()));
  if (!type) return py::err(py::Error::fetch());
  // An object without a __traceback__ attribute fails here, before anything is formatted.
  py::Result<Ref> tb = py::getattr(exception, "__traceback__");
  if (!tb) return py::err(std::move(tb).error());
  py::Result<Ref> lines = py::call(*format, type, exception, *tb);
  if (!lines) return py::err(std::move(lines).error());
  py::Result<Ref> empty = py::new_str("");
  if (!empty) return py::err(std::move(empty).error());
  // format_exception returns a list of strings that already end in newlines, so they are joined
  // with an empty separator.
  py::Result<Ref> joined = py::call_method(*empty, "join", *lines);
  if (!joined) return py::err(std::move(joined).error());
  // The view points into the string object held by joined, which has to stay alive until parsing
  // is done; being a local of this function, it does.
  py::Result<std::string_view> text = py::from_python<std::string_view>(*joined);
  if (!text) return py::err(std::move(text).error());
  // The interpreter's formatting colours nothing: escape sequences in it are
  // the exceptions' own text.
  return dg::parse_uncoloured(*text);
}

// Copies a frame out of a Python object. The type is checked first, and the shared borrow then
// keeps the frame from being modified during the copy; if someone already holds it exclusively,
// the call fails instead of waiting.
py::Result<dg::Frame> frame_arg(Borrowed obj) {
  const PyTraceFrame* f = py::instance_value<PyTraceFrame>(obj);
  if (!f) return py::err(py::not_an_instance(obj, "TraceFrame"));
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return f->core;
}

// Same steps as frame_arg for a whole trace, including its causes and members. The hyperlinker and
// show_library belong to the wrapper and are not copied, so a trace used as a cause or returned by
// a Python parser loses them.
py::Result<dg::StackTrace> stack_trace_arg(Borrowed obj) {
  const PyStackTrace* t = py::instance_value<PyStackTrace>(obj);
  if (!t) return py::err(py::not_an_instance(obj, "StackTrace"));
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return t->core;
}

// Wraps a trace in a new Python object with no hyperlinker and with library frames collapsed. The
// parameter is taken by value: callers that are done with a trace move it in, while the getters
// pass an lvalue and so copy it.
py::Result<Ref> new_stack_trace(dg::StackTrace trace) {
  return py::checked(py::wrap_new_instance(PyStackTrace{std::move(trace), std::nullopt, false}));
}

const py::Class<PyTraceFrame>& trace_frame_class() {
  static const py::Class<PyTraceFrame> cls(
      "pyvorn.ext.stacktrace.TraceFrame", "One stack frame.",
      {
          py::init<&frame_new>("TraceFrame(*, function=None, path=None, line=None, column=None, source=None, "
                               "metadata=None, library=False)"),
          py::getter<&frame_function>("function", "The function or method name, or `None`."),
          py::getter<&frame_path>("path", "The source path or URL as printed, or `None`."),
          py::getter<&frame_line>("line", "The line number, or `None`."),
          py::getter<&frame_column>("column", "The column number, or `None`."),
          py::getter<&frame_source>("source", "The source line printed under the frame, or `None`."),
          py::getter<&frame_metadata>("metadata", "Extra facts as a list of `(key, value)` tuples."),
          py::getter<&frame_library>("library", "Whether the frame belongs to the runtime or a package."),
          py::repr<&frame_repr>(),
      });
  return cls;
}

// The class object is a function-local static, built on the first call and shared afterwards. Only
// hyperlinker and show_library have setters; the trace itself cannot be reassigned from Python
// once made.
const py::Class<PyStackTrace>& stack_trace_class() {
  static const py::Class<PyStackTrace> cls(
      "pyvorn.ext.stacktrace.StackTrace",
      "A normalised stack trace from Rust, Python, Java or JavaScript; renders\n"
      "with its causes first and library frames collapsed.",
      {
          py::init<&trace_new>("StackTrace(language=\"python\", *, kind=None, message=None, frames=None, cause=None, "
                               "cause_kind=\"caused_by\", location=None, omitted_causes=0, hyperlinker=None, "
                               "show_library=False)"),
          py::staticmethod<&trace_parse>("parse", "parse(text, *, parsers=None)", PARSE_DOC),
          py::staticmethod<&trace_from_exception>(
              "from_exception", "from_exception(exception)",
              "The trace of a Python exception (with its `__cause__` and\n"
              "`__context__` chain), through `traceback.format_exception`."),
          py::method<&trace_chain>("chain", "chain($self)", "This trace, then its causes."),
          py::getter<&trace_language>("language", "The runtime's name: rust, python, java, javascript or another."),
          py::getter<&trace_kind>("kind", "The error's type name, or `None`."),
          py::getter<&trace_message>("message", "The error's message, or `None`."),
          py::getter<&trace_frames>("frames", "The frames, outermost first, as new `TraceFrame` objects."),
          py::getter<&trace_cause>("cause", "The next trace down the chain, or `None`."),
          py::getter<&trace_cause_kind>("cause_kind",
                                        "How this trace relates to its cause: caused_by, during_handling or\n"
                                        "separate (printed apart, unrelated)."),
          py::getter<&trace_members>("members",
                                     "The members of a group (an exception group, an AggregateError), each\n"
                                     "with its own chain, member 1 first."),
          py::getter<&trace_suppressed>("suppressed", "The exceptions this one suppressed, each with its own chain."),
          py::getter<&trace_thread>("thread", "The thread the runtime named as the one that failed, or `None`."),
          py::getter<&trace_omitted>("omitted_causes", "Causes dropped below this trace because the chain was too long."),
          py::getter<&trace_location>("location", "Where the error was raised, when named apart from the frames."),
          py::getter<&trace_origin>("origin", "The most recent application (non-library) frame: where to look first."),
          py::property<&trace_hyperlinker, &set_hyperlinker>("hyperlinker", "The hyperlinker used when printed, or `None`."),
          py::property<&trace_show_library, &set_show_library>("show_library",
                                                                "Print library frames instead of collapsing them."),
          py::repr<&trace_repr>(),
      });
  return cls;
}

// Stops at the first failure and returns its error, leaving whatever was added before it in the
// module. StackTrace is registered together with trace_renderable, which ties the class to its
// console view; TraceFrame has no view of its own. The class functions are passed as template
// arguments and are not called here.
py::Result<py::Unit> register_stacktrace(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&trace_frame_class>(module, "TraceFrame");
  if (!r) return r;
  r = renderable::add_renderable_class_later<&trace_renderable, &stack_trace_class>(module, "StackTrace");
  if (!r) return r;
  return py::add_functions(module, stacktrace_functions());
}

// Exposes the native limit under the same name, so that Python code reads the value and need not
// repeat it. The new integer is checked for null before its reference is moved into the module.
py::Result<py::Unit> add_max_trace_causes(PyObject* module) {
  py::Result<Ref> v = py::checked(PyLong_FromSize_t(dg::MAX_TRACE_CAUSES));
  if (!v) return py::err(std::move(v).error());
  return py::add(module, "MAX_TRACE_CAUSES", std::move(*v));
}

}  // namespace pyvorn_native::ext::diagnostic
