// The diagnostics group's shared converters.
#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diagnostic/events.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

// The position of a name is the numeric value of its enumerator: level() casts the matched index
// straight to model::Level, and view() and overflow_policy() do the same with their lists. "note"
// at index 3 becomes the Level whose value is 3, so reordering a list or its enum without the
// other silently changes what a name means.
constexpr std::string_view LEVEL_NAMES[] = {"error", "warning", "info", "note", "help"};
constexpr std::string_view VIEW_NAMES[] = {"compact", "expanded"};
// Read only by overflow_policy(). The way back from a policy to its name goes through the engine's
// policy_name, not this list.
constexpr std::string_view OVERFLOW_NAMES[] = {"wrap", "fold", "crop", "ellipsis", "visible"};
// Holds aliases, so an index here is not an enumerator value and has to go through
// SEVERITY_VALUES.
constexpr std::string_view SEVERITY_NAMES[] = {"trace", "debug", "info", "warn", "warning", "error", "fatal", "critical"};
using vorn_ext::event::EventSeverity;
// Parallel to SEVERITY_NAMES, entry for entry: "warn" (3) and "warning" (4) both give Warn,
// "fatal" (6) and "critical" (7) both give Fatal. A name added to one array needs its value at the
// same index in the other.
constexpr EventSeverity SEVERITY_VALUES[] = {EventSeverity::Trace, EventSeverity::Debug, EventSeverity::Info,
                                             EventSeverity::Warn,  EventSeverity::Warn,  EventSeverity::Error,
                                             EventSeverity::Fatal, EventSeverity::Fatal};


// A line or column of a location tuple. None is valid and means the number is unknown; a value
// that does not convert to std::size_t returns the conversion's error.
py::Result<std::optional<std::size_t>> location_number(py::Borrowed item) {
  if (item.is_none()) return std::optional<std::size_t>();
  auto n = py::from_python<std::size_t>(item);
  if (!n) return py::err(std::move(n).error());
  return std::optional<std::size_t>(*n);
}

}  // namespace

py::Result<model::Level> level(std::string_view name) {
  auto i = common::match_name(name, LEVEL_NAMES, "level");
  if (!i) return py::err(std::move(i).error());
  return static_cast<model::Level>(*i);
}

py::Result<model::View> view(std::string_view name) {
  auto i = common::match_name(name, VIEW_NAMES, "view");
  if (!i) return py::err(std::move(i).error());
  return static_cast<model::View>(*i);
}

py::Result<model::OverflowPolicy> overflow_policy(std::string_view name) {
  auto i = common::match_name(name, OVERFLOW_NAMES, "overflow");
  if (!i) return py::err(std::move(i).error());
  return static_cast<model::OverflowPolicy>(*i);
}

// Unlike the three converters above, looks the value up in a table instead of casting the index,
// because several names share one severity.
py::Result<EventSeverity> severity(std::string_view name) {
  auto i = common::match_name(name, SEVERITY_NAMES, "severity");
  if (!i) return py::err(std::move(i).error());
  return SEVERITY_VALUES[*i];
}

// Accepts a str, which becomes a span with no fields, or a tuple (name, fields). The first key or
// value that fails to convert ends the call, so no partly filled span is returned.
py::Result<vorn_ext::event::SpanContext> span_arg(py::Borrowed obj) {
  if (PyUnicode_Check(obj.get())) {
    auto s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    return vorn_ext::event::SpanContext{std::move(*s), {}};
  }
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple"));
  const Py_ssize_t have = PyTuple_Size(obj.get());
  // The exact length is checked before the items are read, since PyTuple_GetItem returns null for
  // an index out of range.
  if (have != 2)
    return py::err(py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", have)));
  // PyTuple_GetItem gives a borrowed reference; the tuple keeps the item alive while it is
  // converted.
  py::Borrowed name(PyTuple_GetItem(obj.get(), 0));
  if (!PyUnicode_Check(name.get())) return py::err(py::not_an_instance(name, "str"));
  auto n = py::from_python<std::string>(name);
  if (!n) return py::err(std::move(n).error());
  auto pairs = common::pairs(PyTuple_GetItem(obj.get(), 1));
  if (!pairs) return py::err(std::move(pairs).error());
  vorn_ext::event::SpanContext span{std::move(*n), {}};
  span.fields.reserve(pairs->size());
  for (auto& [key, value] : *pairs) {
    auto v = common::event_value(value);
    if (!v) return py::err(std::move(v).error());
    // Fields are appended in the order of the pairs, and a repeated key is not merged here.
    span.fields.emplace_back(std::move(key), std::move(*v));
  }
  return span;
}

py::Result<vorn_ext::event::StructuredEvent> event_arg(py::Borrowed obj) {
  const PyStructuredEvent* e = py::instance_value<PyStructuredEvent>(obj);
  if (!e) return py::err(py::not_an_instance(obj, "StructuredEvent"));
  // The borrow is held until the return value has been copied out, so the event cannot be taken
  // for writing halfway through the copy.
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return e->core;
}

// The reverse of view(): it indexes the same list by the enumerator's value and so relies on the
// same order. The view returned refers to static text and needs no owner.
std::string_view view_name(model::View v) { return VIEW_NAMES[static_cast<std::size_t>(v)]; }

py::Result<model::Location> location_arg(py::Borrowed obj) {
  if (const PyLocation* l = py::instance_value<PyLocation>(obj)) return l->core;
  if (PyUnicode_Check(obj.get())) {
    auto s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    return model::Location{std::move(*s), std::nullopt, std::nullopt};
  }
  // The length is asked for before the type is checked, so an object without a length fails with
  // Python's own error from PyObject_Length, while a list of two items gets as far as the tuple
  // check and fails there.
  const Py_ssize_t len = PyObject_Length(obj.get());
  if (len < 0) return py::err(py::Error::fetch());
  // Any length other than 2 is measured against the three-item form: a tuple of 4 reports
  // "expected tuple of length 3, but got tuple of length 4", and so does a tuple of 1 with its own
  // length.
  const Py_ssize_t want = len == 2 ? 2 : 3;
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple"));
  // The stored size is read again because a tuple subclass may override __len__; the item reads
  // below depend on the real size.
  const Py_ssize_t have = PyTuple_Size(obj.get());
  if (have != want)
    return py::err(py::value_error(
        fmt::format("expected tuple of length {}, but got tuple of length {}", want, have)));
  py::Borrowed path(PyTuple_GetItem(obj.get(), 0));
  if (!PyUnicode_Check(path.get())) return py::err(py::not_an_instance(path, "str"));
  auto p = py::from_python<std::string>(path);
  if (!p) return py::err(std::move(p).error());
  auto line = location_number(PyTuple_GetItem(obj.get(), 1));
  if (!line) return py::err(std::move(line).error());
  // Stays empty for the two-item form, the same result as a three-item tuple whose column is None.
  std::optional<std::size_t> column;
  if (want == 3) {
    auto c = location_number(PyTuple_GetItem(obj.get(), 2));
    if (!c) return py::err(std::move(c).error());
    column = *c;
  }
  return model::Location{std::move(*p), *line, column};
}

py::Result<model::Suggestion> suggestion_arg(py::Borrowed obj) {
  if (PyUnicode_Check(obj.get())) {
    auto s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    return model::Suggestion{std::move(*s), std::nullopt};
  }
  // The str form was handled above, so anything that is not a Suggestion by now is a type error.
  const PySuggestion* s = py::instance_value<PySuggestion>(obj);
  if (!s) return py::err(py::not_an_instance(obj, "Suggestion"));
  return s->core;
}

py::Result<model::Diagnostic> diagnostic_arg(py::Borrowed obj) {
  const PyDiagnostic* d = py::instance_value<PyDiagnostic>(obj);
  if (!d) return py::err(py::not_an_instance(obj, "Diagnostic"));
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return d->core;
}

py::Result<std::optional<Hyperlinker>> hyperlinker_arg(py::Borrowed obj) {
  // A null handle stands for an argument that was not passed, and is treated like None.
  if (!obj || obj.is_none()) return std::optional<Hyperlinker>();
  if (PyBool_Check(obj.get()))
    return std::optional<Hyperlinker>(Hyperlinker(obj.get() == Py_True, true, true, std::nullopt, std::nullopt));
  const PyHyperlinker* h = py::instance_value<PyHyperlinker>(obj);
  if (!h) return py::err(py::not_an_instance(obj, "Hyperlinker"));
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return std::optional<Hyperlinker>(h->core);
}

py::Error span_error() {
  return errors::DiagnosticSpanError::new_err(std::string(model::DiagnosticError::MESSAGE));
}

py::Result<py::Ref> with_level(py::TypeArg cls, std::string_view level_name, std::string message,
                               py::Borrowed kwargs) {
  // The level is written into this dict, so it has to be a copy or a new one; a null or None
  // kwargs starts from an empty dict.
  auto copy = py::checked(kwargs && !kwargs.is_none() ? PyDict_Copy(kwargs.get()) : PyDict_New());
  if (!copy) return copy;
  if (PyDict_GetItemString(copy->get(), "level") != nullptr)
    return py::err(py::value_error(fmt::format("Diagnostic.{}() sets the level; do not pass level=", level_name)));
  auto name = py::new_str(level_name);
  if (!name) return name;
  if (PyDict_SetItemString(copy->get(), "level", name->get()) < 0) return py::err(py::Error::fetch());
  auto msg = py::new_str(message);
  if (!msg) return msg;
  auto args = py::tuple_of({*msg});
  if (!args) return args;
  // Calls the class it was given, so a subclass of Diagnostic is built through its own constructor
  // and the result is an instance of that subclass.
  return py::checked(PyObject_Call(reinterpret_cast<PyObject*>(cls.type), args->get(), copy->get()));
}

}  // namespace pyvorn_native::ext::diagnostic
