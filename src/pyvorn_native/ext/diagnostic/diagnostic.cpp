// The Python class Diagnostic.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diagnostic/stacktrace.h"
#include "vorn_ext/diagnostic/chain_error.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using py::Borrowed;
using py::Ref;

// Records the argument's name on an error from converting it. Used for arguments that arrive as
// raw objects and are converted inside a function here.
py::Error noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// An absent argument and None both give an empty list, so the callers need no check of their own.
py::Result<std::vector<std::string>> text_list(Borrowed obj) {
  if (!obj || obj.is_none()) return std::vector<std::string>();
  return common::strings(obj);
}

// Applies the constructor's parameters in their table order.
py::Result<PyDiagnostic> diagnostic_new(std::string message, std::optional<std::string> level_name,
                                        std::optional<std::string> code, std::optional<std::string> code_url,
                                        Borrowed location, Borrowed causes, Borrowed notes, Borrowed help,
                                        Borrowed suggestions, Borrowed labels, Borrowed snippets, Borrowed metadata,
                                        Borrowed trace, Borrowed hyperlinker, std::string view_text,
                                        std::string overflow_text) {
  // The engine value is changed by steps that consume it and return the new one, so each step
  // below moves `d` in and assigns the result back. An early return drops `d`, and no half-built
  // Diagnostic reaches Python.
  model::Diagnostic d(std::move(message));
  if (level_name) {
    auto l = level(*level_name);
    if (!l) return py::err(std::move(l).error());
    d = std::move(d).level(*l);
  }
  if (code) d = std::move(d).code(std::move(*code));
  if (code_url) d = std::move(d).code_url(std::move(*code_url));
  if (location && !location.is_none()) {
    auto loc = location_arg(location);
    if (!loc) return py::err(std::move(loc).error());
    d = std::move(d).location(std::move(*loc));
  }
  // Pairs an argument with the engine step that appends one of its strings. The written-out member
  // pointer type also picks the appending overload of `help`, which has a getter of the same name.
  struct TextList {
    Borrowed obj;
    model::Diagnostic (model::Diagnostic::*step)(std::string) &&;
  };
  // Converts the whole argument to strings first and then appends them one by one, so a bad item
  // is reported before any string of that list is added.
  auto append_texts = [&](Borrowed obj, auto step) -> py::Result<py::Unit> {
    auto items = text_list(obj);
    if (!items) return py::err(std::move(items).error());
    for (std::string& s : *items) d = (std::move(d).*step)(std::move(s));
    return py::Unit{};
  };
  for (auto [obj, step] : {TextList{causes, &model::Diagnostic::cause}, TextList{notes, &model::Diagnostic::note},
                           TextList{help, &model::Diagnostic::help}}) {
    auto r = append_texts(obj, step);
    if (!r) return py::err(std::move(r).error());
  }
  // Items are converted and appended as the iterable yields them, and the first failure ends the
  // construction.
  if (suggestions && !suggestions.is_none()) {
    auto r = py::for_each(suggestions, [&](Borrowed item) -> py::Result<py::Unit> {
      auto s = suggestion_arg(item);
      if (!s) return py::err(std::move(s).error());
      d = std::move(d).suggestion(std::move(*s));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  if (auto r = append_texts(labels, &model::Diagnostic::label); !r) return py::err(std::move(r).error());
  if (snippets && !snippets.is_none()) {
    auto r = py::for_each(snippets, [&](Borrowed item) -> py::Result<py::Unit> {
      const PySourceSnippet* s = py::instance_value<PySourceSnippet>(item);
      if (!s) return py::err(py::not_an_instance(item, "SourceSnippet"));
      // Held for the rest of this pass, so the snippet cannot be taken for writing while its core
      // is copied into the diagnostic.
      py::SharedBorrow hold(item.get());
      if (!hold.ok()) return py::err(py::already_mutably_borrowed());
      d = std::move(d).snippet(s->core);
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  // Each value is converted to an engine event value before its pair is added, in the order
  // common::pairs returns them.
  if (metadata && !metadata.is_none()) {
    auto pairs = common::pairs(metadata);
    if (!pairs) return py::err(std::move(pairs).error());
    for (auto& [key, value] : *pairs) {
      auto v = common::event_value(value);
      if (!v) return py::err(std::move(v).error());
      d = std::move(d).metadata(std::move(key), std::move(*v));
    }
  }
  if (trace && !trace.is_none()) {
    auto t = stack_trace_arg(trace);
    if (!t) return py::err(noted(std::move(t).error(), "trace"));
    d = std::move(d).trace(std::move(*t));
  }
  // Called without a check for None, because hyperlinker_arg itself turns an absent argument or
  // None into no hyperlinker.
  auto linker = hyperlinker_arg(hyperlinker);
  if (!linker) return py::err(std::move(linker).error());
  // Passed as a copy, because the same value is moved into the PyDiagnostic at the end; moving it
  // here would leave the two out of step.
  d = std::move(d).hyperlinker(*linker);
  auto v = view(view_text);
  if (!v) return py::err(std::move(v).error());
  d = std::move(d).view(*v);
  auto o = overflow_policy(overflow_text);
  if (!o) return py::err(std::move(o).error());
  d = std::move(d).overflow(*o);
  // The hyperlinker, view and overflow are stored beside the engine value because their getters
  // read these fields and not the engine.
  return PyDiagnostic{std::move(d), std::move(*linker), *v, *o};
}

// The class is passed on to with_level, so calling this on a subclass gives an instance of the
// subclass.
py::Result<Ref> diagnostic_error(py::TypeArg cls, std::string message, Borrowed kwargs) {
  return with_level(cls, "error", std::move(message), kwargs);
}
py::Result<Ref> diagnostic_warning(py::TypeArg cls, std::string message, Borrowed kwargs) {
  return with_level(cls, "warning", std::move(message), kwargs);
}

// The message of one exception of a chain: str() with lone surrogates as
// U+FFFD, or the name of its type when that is empty.
py::Result<std::string> exception_message(Borrowed exc) {
  // An exception raised without arguments has an empty str(), so ValueError() yields "ValueError"
  // and the chain never shows a blank line for it.
  auto text = common::lossy_str(exc);
  if (!text) return text;
  if (!text->empty()) return text;
  // Reads the name from the type object and not from the instance, so an attribute set on the
  // exception cannot replace it.
  auto name = py::getattr(Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exc.get()))), "__name__");
  if (!name) return py::err(std::move(name).error());
  return common::lossy_str(*name);
}

// Walks the exception chain collecting only messages, turns them into a chain of engine errors and
// lets the engine build the diagnostic from that. The level, trace and view are applied
// afterwards.
py::Result<PyDiagnostic> diagnostic_from_exception(py::TypeArg, Borrowed exception, std::size_t max_depth,
                                                   Borrowed level_arg, bool trace, std::string view_text) {
  std::vector<std::string> messages;
  // Holds object identities, so two different exceptions with the same text are two links and only
  // meeting the same object again counts as a loop.
  std::unordered_set<PyObject*> seen;
  bool cycle = false;
  // One more than max_depth, guarded so that the addition cannot wrap: with max_depth at SIZE_MAX,
  // a plain + 1 would give 0 and stop the walk almost at once.
  const std::size_t limit = max_depth >= SIZE_MAX - 1 ? SIZE_MAX : max_depth + 1;
  // Owns a reference to the current link. The attribute reads below return new references, which
  // are moved in here as the walk goes on.
  Ref current = Ref::borrow(exception);
  while (true) {
    // Checked before the message is read, so a repeated exception adds no second line. For A
    // caused by B caused by A, the messages are A and B, and the third pass sets `cycle`.
    if (!seen.insert(current.get()).second) {
      cycle = true;
      break;
    }
    auto message = exception_message(current);
    if (!message) return py::err(std::move(message).error());
    messages.push_back(std::move(*message));
    // Stops with more causes than will be shown, so the engine can tell that the chain goes on.
    // With max_depth 2 the limit is 3 and the walk ends at 4 messages: the exception itself and 3
    // causes, one above the depth.
    if (messages.size() > limit) break;
    auto cause = py::getattr(current, "__cause__");
    if (!cause) return py::err(std::move(cause).error());
    // An explicit cause (`raise X from Y`) comes before the implicit context, as in Python's own
    // tracebacks; the context is not looked at when a cause exists.
    if (!cause->is_none()) {
      current = std::move(*cause);
      continue;
    }
    auto suppress = py::getattr(current, "__suppress_context__");
    if (!suppress) return py::err(std::move(suppress).error());
    auto suppressed = py::truth(*suppress);
    if (!suppressed) return py::err(std::move(suppressed).error());
    // `raise X from None` leaves no cause but sets this flag, so the chain ends here even if a
    // context was recorded.
    if (*suppressed) break;
    auto context = py::getattr(current, "__context__");
    if (!context) return py::err(std::move(context).error());
    if (context->is_none()) break;
    current = std::move(*context);
  }
  // The chain, each link's source the next one; it always holds `exception`.
  const std::unique_ptr<model::ChainError> head = model::ChainError::from_messages(std::move(messages));
  // Gets the caller's max_depth and not the walk's limit; the surplus link collected above is for
  // this call.
  model::Diagnostic d = model::Diagnostic::from_error(*head, max_depth);
  // The marker takes up a place among the causes, so it is added only while there is room. For the
  // loop A, B with max_depth 16 there is one cause, B, and the marker becomes the second; with
  // max_depth 1 it is left out.
  if (cycle && d.causes().size() < max_depth) d = std::move(d).cause("[cycle]");
  // Three cases: an argument left out means the error level, an explicit None applies no level
  // here, and a string is parsed as a level name.
  if (!level_arg) {
    d = std::move(d).level(model::Level::Error);
  } else if (!level_arg.is_none()) {
    auto name = py::from_python<std::string>(level_arg);
    if (!name) return py::err(noted(std::move(name).error(), "level"));
    auto l = level(*name);
    if (!l) return py::err(std::move(l).error());
    d = std::move(d).level(*l);
  }
  if (trace) {
    // No trace is attached when no parser recognises the formatted text.
    auto t = exception_trace(exception);
    // Two separate outcomes: a failed conversion is an error for the caller, while an empty
    // optional only means there is no trace to attach.
    if (!t) return py::err(std::move(t).error());
    if (*t) d = std::move(d).trace(std::move(**t));
  }
  auto v = view(view_text);
  if (!v) return py::err(std::move(v).error());
  d = std::move(d).view(*v);
  // This constructor takes no hyperlinker or overflow argument, so these start as none and Fold
  // and can be set later through the properties.
  return PyDiagnostic{std::move(d), std::nullopt, *v, model::OverflowPolicy::Fold};
}

// Takes the object for writing, applies `change` to a copy of its engine
// diagnostic and puts the copy in place; returns the object itself. On any
// failure the diagnostic is left as it was.
template <typename Change>
py::Result<Ref> change_diagnostic(Borrowed self, Change&& change) {
  // The type is checked by hand because `self` arrives as a plain object, which is needed to
  // return the very same object at the end.
  PyDiagnostic* d = py::instance_value<PyDiagnostic>(self);
  if (!d) return py::err(py::not_an_instance(self, "Diagnostic"));
  // Held while `change` runs, so any other attempt to borrow this diagnostic in that time is
  // refused instead of seeing or replacing the value midway.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  // `change` gets its own copy, so the steps that consume their object never touch the stored
  // value; only the assignment after the error check does.
  py::Result<model::Diagnostic> changed = change(model::Diagnostic(d->core));
  if (!changed) return py::err(std::move(changed).error());
  d->core = std::move(*changed);
  // A new reference to the same object, which lets calls be chained:
  // d.add_note("a").add_help("b").
  return Ref::borrow(self);
}

// One body for add_cause, add_note, add_help and add_label; the engine step is a template
// argument, so each of them is a separate function the class table can name.
template <model::Diagnostic (model::Diagnostic::*Step)(std::string) &&>
py::Result<Ref> add_text(Borrowed self, std::string message) {
  return change_diagnostic(self, [&](model::Diagnostic d) -> py::Result<model::Diagnostic> {
    // Moving the captured message out is fine because change_diagnostic calls the lambda at most
    // once.
    return (std::move(d).*Step)(std::move(message));
  });
}

py::Result<Ref> add_suggestion(Borrowed self, Borrowed suggestion) {
  return change_diagnostic(self, [&](model::Diagnostic d) -> py::Result<model::Diagnostic> {
    // Converted inside the change, so a wrong type returns an error before the stored diagnostic
    // is assigned.
    auto s = suggestion_arg(suggestion);
    if (!s) return py::err(std::move(s).error());
    return std::move(d).suggestion(std::move(*s));
  });
}

py::Result<Ref> add_snippet(Borrowed self, const PySourceSnippet& snippet) {
  // The diagnostic gets its own copy of the snippet, so spans added to the Python snippet later do
  // not appear in it.
  model::SourceSnippet copy = snippet.core;
  return change_diagnostic(self, [&](model::Diagnostic d) -> py::Result<model::Diagnostic> {
    return std::move(d).snippet(std::move(copy));
  });
}

py::Result<Ref> add_metadata(Borrowed self, std::string key, Borrowed value) {
  return change_diagnostic(self, [&](model::Diagnostic d) -> py::Result<model::Diagnostic> {
    // The value is converted before the key is moved and the pair added, so a value of an
    // unsupported type leaves the metadata as it was.
    auto v = common::event_value(value);
    if (!v) return py::err(std::move(v).error());
    return std::move(d).metadata(std::move(key), std::move(*v));
  });
}

// ---- properties

std::string get_message(const PyDiagnostic& d) { return d.core.message(); }

std::optional<std::string> get_level(const PyDiagnostic& d) {
  if (!d.core.level()) return std::nullopt;
  return std::string(model::level_word(*d.core.level()));
}
// Can replace a level but not remove one, since it takes a name and has no case for None.
py::Result<py::Unit> set_level(PyDiagnostic& d, std::string name) {
  auto l = level(name);
  if (!l) return py::err(std::move(l).error());
  // The pattern of the setters here: copy the engine value, apply the consuming step to the
  // temporary and assign the result back. The name has been checked by then, so a bad one changes
  // nothing.
  d.core = model::Diagnostic(d.core).level(*l);
  return py::Unit{};
}

std::optional<std::string> get_code(const PyDiagnostic& d) { return d.core.code(); }
void set_code(PyDiagnostic& d, std::string code) { d.core = model::Diagnostic(d.core).code(std::move(code)); }
std::optional<std::string> get_code_url(const PyDiagnostic& d) { return d.core.code_url(); }
void set_code_url(PyDiagnostic& d, std::string url) { d.core = model::Diagnostic(d.core).code_url(std::move(url)); }

// Returns a separate Location holding a copy; changing it has no effect on the diagnostic until it
// is assigned back.
std::optional<PyLocation> get_location(const PyDiagnostic& d) {
  std::optional<model::Location> l = d.core.get_location();
  if (!l) return std::nullopt;
  return PyLocation{std::move(*l)};
}
py::Result<py::Unit> set_location(PyDiagnostic& d, Borrowed value) {
  // Takes the same forms as the constructor's `location`, so d.location = ("a.py", 3) works and
  // leaves the column empty.
  auto l = location_arg(value);
  if (!l) return py::err(std::move(l).error());
  d.core = model::Diagnostic(d.core).location(std::move(*l));
  return py::Unit{};
}

// This and the list getters below build a new Python list on each read. Appending to that list
// does not change the diagnostic; the add_ methods do.
py::Result<Ref> get_causes(const PyDiagnostic& d) { return py::new_str_list(d.core.causes()); }
py::Result<Ref> get_notes(const PyDiagnostic& d) { return py::new_str_list(d.core.notes()); }
py::Result<Ref> get_help(const PyDiagnostic& d) { return py::new_str_list(d.core.help()); }
py::Result<Ref> get_labels(const PyDiagnostic& d) { return py::new_str_list(d.core.labels()); }
py::Result<Ref> get_suggestions(const PyDiagnostic& d) {
  auto list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const model::Suggestion& s : d.core.suggestions()) {
    // Each suggestion is wrapped as a new Python object over a copy. PyList_Append takes its own
    // reference, so the Ref releases the one created here.
    Ref item = Ref::steal(py::to_python(PySuggestion{s}));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// A new StackTrace over a copy of the attached trace, or None.
py::Result<Ref> get_trace(const PyDiagnostic& d) {
  if (!d.core.trace()) return Ref::none();
  return new_stack_trace(*d.core.trace());
}
py::Result<py::Unit> set_trace(PyDiagnostic& d, Borrowed value) {
  auto t = stack_trace_arg(value);
  // Marked "value", the name of this setter's parameter, where the constructor marks the same
  // failure "trace".
  if (!t) return py::err(noted(std::move(t).error(), "value"));
  d.core = model::Diagnostic(d.core).trace(std::move(*t));
  return py::Unit{};
}

std::string get_view(const PyDiagnostic& d) { return std::string(view_name(d.view)); }
py::Result<py::Unit> set_view(PyDiagnostic& d, std::string name) {
  auto v = view(name);
  if (!v) return py::err(std::move(v).error());
  d.core = model::Diagnostic(d.core).view(*v);
  // Both places have to change together: rendering uses the engine value, while get_view reads
  // this field.
  d.view = *v;
  return py::Unit{};
}

std::string get_overflow(const PyDiagnostic& d) {
  return std::string(vorn_ext::layout::overflow::policy_name(d.overflow));
}
py::Result<py::Unit> set_overflow(PyDiagnostic& d, std::string name) {
  // Parsed first, so an unknown name leaves both the engine value and the stored policy unchanged.
  auto o = overflow_policy(name);
  if (!o) return py::err(std::move(o).error());
  d.core = model::Diagnostic(d.core).overflow(*o);
  d.overflow = *o;
  return py::Unit{};
}

// Hands out a copy; to change the hyperlinker of a diagnostic, assign the changed object back to
// the property.
std::optional<PyHyperlinker> get_hyperlinker(const PyDiagnostic& d) {
  if (!d.hyperlinker) return std::nullopt;
  return PyHyperlinker{*d.hyperlinker};
}
// None removes the hyperlinker.
py::Result<py::Unit> set_hyperlinker(PyDiagnostic& d, Borrowed value) {
  auto h = hyperlinker_arg(value);
  if (!h) return py::err(std::move(h).error());
  // The engine gets a copy before the value is moved into the field on the next line; the other
  // order would pass on a moved-from value.
  d.core = model::Diagnostic(d.core).hyperlinker(*h);
  d.hyperlinker = std::move(*h);
  return py::Unit{};
}

std::string diagnostic_repr(const PyDiagnostic& d) {
  // Carries its own trailing space, so the repr reads `<Diagnostic error ...>` with a level and
  // has no double space without one.
  const std::string level = d.core.level() ? std::string(model::level_word(*d.core.level())) + " " : std::string();
  return fmt::format("<Diagnostic {}{}>", level, vorn::protocol::quote_literal(d.core.message()));
}

}  // namespace

std::unique_ptr<vorn::Renderable> diagnostic_renderable(const PyDiagnostic& d) {
  // Only the engine value is copied; it already contains the hyperlinker, view and overflow policy
  // that the wrapper repeats.
  return std::make_unique<model::Diagnostic>(d.core);
}

const py::Class<PyDiagnostic>& diagnostic_class() {
  // Made once, on the first call. The signature strings are what Python shows and parses names and
  // defaults from or documents them with, so keep them in step with the parameters of the
  // functions they are bound to.
  static const py::Class<PyDiagnostic> cls(
      "pyvorn.ext.diagnostic.Diagnostic",
      "`Diagnostic(message, *, level=None, code=None, ...)`: a compiler-style\nerror, `error[E0308]: mismatched "
      "types`, with location, causes, snippets,\nnotes, help, suggestions and a stack trace.",
      {
          py::init<&diagnostic_new>(
              "Diagnostic(message, *, level=None, code=None, code_url=None, location=None, causes=None, notes=None, "
              "help=None, suggestions=None, labels=None, snippets=None, metadata=None, trace=None, "
              "hyperlinker=None, view=\"compact\", overflow=\"fold\")"),
          py::classmethod<&diagnostic_error>("error", "error($cls, message, **kwargs)", "An error-level diagnostic."),
          py::classmethod<&diagnostic_warning>("warning", "warning($cls, message, **kwargs)",
                                               "A warning-level diagnostic."),
          py::classmethod<&diagnostic_from_exception>(
              "from_exception",
              "from_exception($cls, exception, *, max_depth=16, level=..., trace=False, view=\"compact\")",
              "A diagnostic from a Python exception: its message, then its\n`__cause__` / `__context__` chain as "
              "causes (at most `max_depth`,\nthen `[truncated]`; a loop ends with `[cycle]`). `trace=True`\nattaches "
              "its stack trace (shown in the expanded view)."),
          py::method<&add_text<&model::Diagnostic::cause>>("add_cause", "add_cause($self, message)",
                                                           "Add a `caused by:` line. Returns the diagnostic."),
          py::method<&add_text<&model::Diagnostic::note>>("add_note", "add_note($self, message)",
                                                          "Add a `note:` line. Returns the diagnostic."),
          py::method<&add_text<&model::Diagnostic::help>>("add_help", "add_help($self, message)",
                                                          "Add a `help:` line. Returns the diagnostic."),
          py::method<&add_text<&model::Diagnostic::label>>(
              "add_label", "add_label($self, message)",
              "Add a free-standing label line (expanded view). Returns the diagnostic."),
          py::method<&add_suggestion>("add_suggestion", "add_suggestion($self, suggestion)",
                                      "Add a suggestion (a `Suggestion` or a message). Returns the diagnostic."),
          py::method<&add_snippet>("add_snippet", "add_snippet($self, snippet)",
                                   "Add a source snippet. Returns the diagnostic."),
          py::method<&add_metadata>("add_metadata", "add_metadata($self, key, value)",
                                    "Add `key=value` metadata (expanded view). Returns the diagnostic."),
          py::getter<&get_message>("message", ""),
          py::property<&get_level, &set_level>("level", ""),
          py::property<&get_code, &set_code>("code", ""),
          py::property<&get_code_url, &set_code_url>("code_url", ""),
          py::property<&get_location, &set_location>("location",
                                                     "The location, or the first snippet's when none was set."),
          py::getter<&get_causes>("causes", ""),
          py::getter<&get_notes>("notes", ""),
          py::getter<&get_help>("help", ""),
          py::getter<&get_labels>("labels", ""),
          py::getter<&get_suggestions>("suggestions", ""),
          py::property<&get_trace, &set_trace>("trace", ""),
          py::property<&get_view, &set_view>("view", ""),
          py::property<&get_overflow, &set_overflow>("overflow", ""),
          py::property<&get_hyperlinker, &set_hyperlinker>("hyperlinker", ""),
          py::repr<&diagnostic_repr>(),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diagnostic
