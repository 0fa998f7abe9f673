// The Python classes StructuredEvent, EventHandler and HandledEvent.
#include <fmt/format.h>

#include <memory>

#include "pyvorn_native/console/console.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/diagnostic/events.h"
#include "pyvorn_native/py/gil.h"
#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/protocol.h"
#include "vorn_ext/diagnostic/log_row.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using py::Borrowed;
using py::Ref;
using vorn_ext::event::EventContext;
using vorn_ext::event::EventLocation;
using vorn_ext::event::SpanEvent;
using vorn_ext::event::StructuredEvent;
using vorn_ext::log_handler::LogRowLayout;
using vorn_ext::log_handler::SpanView;

// Takes the error by value, adds the argument's name to it and hands it back, so that a failed
// conversion can be wrapped and returned in one expression.
py::Error event_noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// A null obj and None both give an empty list, so field_order=None and hide_fields=None act like
// an empty sequence. Errors come back without the argument's name; each caller adds it through
// event_noted.
py::Result<std::vector<std::string>> event_strings(Borrowed obj) {
  if (!obj || obj.is_none()) return std::vector<std::string>();
  return common::strings(obj);
}

// ---- StructuredEvent

py::Result<PyStructuredEvent> event_new(std::string message, bool markup, Borrowed fields, Borrowed field_order,
                                        Borrowed hide_fields, std::string view_text, std::string overflow_text,
                                        std::optional<std::string> timestamp, std::optional<std::string> severity_text,
                                        std::optional<std::string> target, std::optional<std::string> module,
                                        std::optional<std::string> path, std::optional<std::uint64_t> line,
                                        std::optional<std::uint64_t> column, std::optional<std::string> thread,
                                        std::optional<std::string> task, std::optional<std::string> correlation_id,
                                        Borrowed spans, std::optional<std::string> span_event, Borrowed elapsed,
                                        Borrowed diagnostics) {
  // The event is built up in this local and becomes a Python value at the final return, so a
  // failure at any step leaves no half-made event behind. The arguments are converted in the order
  // of the code below: when two are bad, the one handled first decides which error the caller
  // sees.
  StructuredEvent e(std::move(message), markup);
  if (fields && !fields.is_none()) {
    auto pairs = common::pairs(fields);
    if (!pairs) return py::err(std::move(pairs).error());
    for (auto& [key, value] : *pairs) {
      auto v = common::event_value(value);
      if (!v) return py::err(std::move(v).error());
      e.set_field(std::move(key), std::move(*v));
    }
  }
  auto order = event_strings(field_order);
  if (!order) return py::err(event_noted(std::move(order).error(), "field_order"));
  e = std::move(e).field_order(std::move(*order));
  auto hidden = event_strings(hide_fields);
  if (!hidden) return py::err(event_noted(std::move(hidden).error(), "hide_fields"));
  e = std::move(e).hide_fields(std::move(*hidden));
  auto v = view(view_text);
  if (!v) return py::err(std::move(v).error());
  // Two enumerations meet here: view() gives a model::View, while the event has its own View type.
  // Expanded maps to Expanded, and whatever else view() accepts falls to Compact, so a further
  // view would need its own case in this line.
  e = std::move(e).view(*v == model::View::Expanded ? StructuredEvent::View::Expanded : StructuredEvent::View::Compact);
  auto o = overflow_policy(overflow_text);
  if (!o) return py::err(std::move(o).error());
  e = std::move(e).overflow(*o);
  EventContext context;
  if (severity_text) {
    auto s = severity(*severity_text);
    if (!s) return py::err(std::move(s).error());
    context.severity = *s;
  }
  if (path) context.location = EventLocation{std::move(*path), line.value_or(0), column};
  context.timestamp = std::move(timestamp);
  context.target = std::move(target);
  context.module = std::move(module);
  context.thread = std::move(thread);
  context.task = std::move(task);
  context.correlation_id = std::move(correlation_id);
  e = std::move(e).context(std::move(context));
  if (spans && !spans.is_none()) {
    std::vector<vorn_ext::event::SpanContext> list;
    // A bad item returns its error from the callback, and the check after the loop passes it on.
    // The list reaches the event only once every span has been converted.
    auto r = py::for_each(spans, [&](Borrowed item) -> py::Result<py::Unit> {
      auto s = span_arg(item);
      if (!s) return py::err(std::move(s).error());
      list.push_back(std::move(*s));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
    e = std::move(e).spans(std::move(list));
  }
  // The text is matched exactly, so "Open" is refused with a ValueError, unlike the handler's
  // span_view, which ignores ASCII case. Without span_event this block is skipped and elapsed is
  // not looked at.
  if (span_event) {
    SpanEvent se;
    if (*span_event == "open") {
      se.kind = SpanEvent::Kind::Open;
    } else if (*span_event == "close") {
      se.kind = SpanEvent::Kind::Close;
      // Elapsed is read for a closing span only; with "open" even a value of the wrong type goes
      // unnoticed. When opt_seconds gives no duration, the close event is kept and its elapsed
      // stays unset.
      auto d = common::opt_seconds(elapsed);
      if (!d) return py::err(event_noted(std::move(d).error(), "elapsed"));
      if (*d) se.elapsed = {(*d)->seconds, (*d)->nanos};
    } else {
      return py::err(py::value_error(fmt::format("invalid span_event {}; expected open or close",
                                                 vorn::protocol::quote_literal(*span_event))));
    }
    e = std::move(e).span_event(se);
  }
  if (diagnostics && !diagnostics.is_none()) {
    auto r = py::for_each(diagnostics, [&](Borrowed item) -> py::Result<py::Unit> {
      auto d = diagnostic_arg(item);
      if (!d) return py::err(std::move(d).error());
      e.add_diagnostic(std::move(*d));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  return PyStructuredEvent{std::move(e)};
}

// Backs event.field(key, value). It works on the event held inside self, not on a copy, and
// returns a new reference to self so that calls can be chained.
py::Result<Ref> event_field(Borrowed self, std::string key, Borrowed value) {
  PyStructuredEvent* e = py::instance_value<PyStructuredEvent>(self);
  if (!e) return py::err(py::not_an_instance(self, "StructuredEvent"));
  // The value is read before the event is taken: its conversion may run
  // Python code.
  auto v = common::event_value(value);
  if (!v) return py::err(std::move(v).error());
  // The exclusive borrow covers just the change itself. If the event is already borrowed, the call
  // fails with the already-borrowed error and the field is left as it was. The hold ends when the
  // function returns.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  e->core.set_field(std::move(key), std::move(*v));
  return Ref::borrow(self);
}

py::Result<Ref> event_add_diagnostic(Borrowed self, Borrowed diagnostic) {
  PyStructuredEvent* e = py::instance_value<PyStructuredEvent>(self);
  if (!e) return py::err(py::not_an_instance(self, "StructuredEvent"));
  // As in event_field, the argument is converted before the borrow is taken. A failed conversion
  // therefore returns with the event unchanged and never borrowed, and the event is not locked
  // while the other object is being read.
  auto d = diagnostic_arg(diagnostic);
  if (!d) return py::err(std::move(d).error());
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  e->core.add_diagnostic(std::move(*d));
  return Ref::borrow(self);
}

// Builds a fresh dict on each access, in the order in which the event lists its fields. Adding or
// removing keys in that dict does not change the event; event_field is the way to do that.
py::Result<Ref> event_fields(const PyStructuredEvent& e) {
  auto dict = py::checked(PyDict_New());
  if (!dict) return dict;
  for (const auto& [name, value] : e.core.fields()) {
    auto v = common::event_value_to_py(value);
    if (!v) return v;
    auto k = py::new_str(name);
    if (!k) return k;
    // PyDict_SetItem takes its own references to key and value, so k and v may release theirs at
    // the end of each pass. On failure Python's error is set, and fetch carries it into the
    // result.
    if (PyDict_SetItem(dict->get(), k->get(), v->get()) < 0) return py::err(py::Error::fetch());
  }
  return dict;
}

std::string event_message(const PyStructuredEvent& e) { return e.core.message(); }

// Gives the name of the severity rather than the text that was passed in, because event_new stored
// only the parsed value. An event made without a severity gives nullopt.
std::optional<std::string> event_severity(const PyStructuredEvent& e) {
  if (!e.core.context().severity) return std::nullopt;
  return std::string(vorn_ext::event::severity_name(*e.core.context().severity));
}

std::string event_repr(const PyStructuredEvent& e) {
  return fmt::format("<StructuredEvent {}>", vorn::protocol::quote_literal(e.core.message()));
}

// ---- EventHandler

// The time text of a row from a Python object: its call result when it is
// callable, else itself, through str(); any failure gives an empty text.
std::function<std::string()> python_time_source(Ref source) {
  // std::function needs a target that can be copied. Holding the Ref through a shared_ptr meets
  // that, and every copy of the function then shares one reference, which keeps the Python object
  // alive as long as a copy exists.
  auto held = std::make_shared<Ref>(std::move(source));
  return [held]() -> std::string {
    // The layout calls this function from native code, so the GIL is taken here before any Python
    // object is touched. It is declared first so that it is released last, after value has dropped
    // its reference.
    py::Gil gil;
    PyObject* obj = held->get();
    Ref value = PyCallable_Check(obj) ? Ref::steal(PyObject_CallObject(obj, nullptr)) : Ref::borrow(obj);
    if (!value) {
      // The failure ends here as an empty text, so the pending Python exception has to be cleared.
      // Left set, it would surface later in some unrelated Python call. The same holds for the
      // str() step below.
      PyErr_Clear();
      return std::string();
    }
    auto text = common::lossy_str(value);
    if (!text) {
      PyErr_Clear();
      return std::string();
    }
    return std::move(*text);
  };
}

// Turns the Python arguments into one LogRowLayout. Options left at None mostly keep what the
// layout already has, so a default is replaced only when the caller gives a value.
py::Result<PyEventHandler> handler_new(bool show_time, bool show_level, bool show_path, bool omit_repeated_times,
                                       Borrowed level_width, bool markup, bool highlight, Borrowed keywords,
                                       bool enable_link_path, std::string span_view, Borrowed time) {
  // There are three cases: a null level_width, meaning it was not given, keeps 8; None clears the
  // width; anything else must convert to an unsigned size. So level_width=None is not the same as
  // leaving it out, which is why the signature shows "..." as the default.
  std::optional<std::size_t> width = 8;
  if (level_width) {
    if (level_width.is_none()) {
      width.reset();
    } else {
      auto w = py::from_python<std::size_t>(level_width);
      if (!w) return py::err(event_noted(std::move(w).error(), "level_width"));
      width = *w;
    }
  }
  LogRowLayout layout = LogRowLayout(vorn::ConsoleBuilder{}.build())
                            .show_time(show_time)
                            .show_level(show_level)
                            .show_path(show_path)
                            .omit_repeated_times(omit_repeated_times)
                            .level_width(width);
  layout.markup = markup;
  layout.enable_link_path = enable_link_path;
  // Lower-cases a copy, and ASCII letters only, so the result does not depend on the locale:
  // "Tree" becomes "tree" and matches. The original text is kept for the error message, which
  // quotes what the caller wrote.
  std::string lower = span_view;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "inline") layout.span_view = SpanView::Inline;
  else if (lower == "tree") layout.span_view = SpanView::Tree;
  else if (lower == "hidden") layout.span_view = SpanView::Hidden;
  else
    return py::err(py::value_error(fmt::format("invalid span view {}; expected inline, tree, hidden",
                                               vorn::protocol::quote_literal(span_view))));
  // A null highlighter turns highlighting off. With highlight=True nothing is set, and the layout
  // keeps the highlighter it was built with.
  if (!highlight) layout = std::move(layout).highlighter(nullptr);
  // None keeps the layout's own keywords, while an empty list replaces them with none at all.
  if (keywords && !keywords.is_none()) {
    auto words = common::strings(keywords);
    if (!words) return py::err(event_noted(std::move(words).error(), "keywords"));
    layout.keywords = std::move(*words);
  }
  if (time && !time.is_none()) layout.time_source = python_time_source(Ref::borrow(time));
  // The layout is complete before it is moved behind a pointer to const, and the Python class has
  // no setters, so its options stay fixed. Copies of a PyEventHandler share this one layout.
  return PyEventHandler{std::make_shared<const LogRowLayout>(std::move(layout))};
}

// event_arg gives a copy of the event, so the layout works without holding a borrow, and later
// changes to the Python event do not reach the table made here. Each call lays the event out anew.
py::Result<PyHandledEvent> handler_render(const PyEventHandler& h, Borrowed event) {
  auto e = event_arg(event);
  if (!e) return py::err(std::move(e).error());
  return PyHandledEvent{SharedTable(h.core->render(*e))};
}

py::Result<Ref> handler_render_message(const PyEventHandler& h, Borrowed event) {
  auto e = event_arg(event);
  if (!e) return py::err(std::move(e).error());
  return common::py_text(h.core->render_message(*e));
}

py::Result<py::Unit> handler_emit(const PyEventHandler& h, Borrowed console, Borrowed event) {
  // The console is checked before the event is laid out. Rendering may call the Python time source
  // and updates the last time shown, so a call with a wrong console must fail before it has such
  // effects.
  if (!console::as_console(console))
    return py::err(py::not_an_instance(console, "Console").while_processing("console"));
  auto e = event_arg(event);
  if (!e) return py::err(std::move(e).error());
  Ref row = Ref::steal(py::to_python(PyHandledEvent{SharedTable(h.core->render(*e))}));
  if (!row) return py::err(py::Error::fetch());
  // Printing goes through the Python method "print", so an override in a Console subclass is
  // honoured. The row is wrapped as a HandledEvent because Python needs an object to pass; the
  // return value of print is dropped.
  auto r = py::call_method(console, "print", row);
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

// Needs no handler, as the level text depends on the severity alone. The name goes through the
// same severity() converter as in event_new, so both accept and refuse the same names.
py::Result<Ref> handler_level_text(std::string name) {
  auto s = severity(name);
  if (!s) return py::err(std::move(s).error());
  return common::py_text(LogRowLayout::level_text(*s));
}

}  // namespace

std::vector<vorn::Segment> SharedTable::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  // This is the same mutex that measure takes, and std::mutex is not recursive. Code that runs
  // under it must not render or measure this same shared table again, or it would wait on itself.
  std::lock_guard<std::mutex> hold(shared_->mutex);
  return vorn::LogRow::render_row(shared_->table, console, options);
}

vorn::Measurement SharedTable::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  std::lock_guard<std::mutex> hold(shared_->mutex);
  return shared_->table.measure(console, options);
}

// Copies the whole event, so the renderable is independent of the Python object: a field set after
// this call does not show in it.
std::unique_ptr<vorn::Renderable> structured_event_renderable(const PyStructuredEvent& e) {
  return std::make_unique<StructuredEvent>(e.core);
}

// Copies only the SharedTable handle, in contrast to the structured event above. The renderable
// draws the very table the HandledEvent holds, under the same mutex.
std::unique_ptr<vorn::Renderable> handled_event_renderable(const PyHandledEvent& e) {
  return std::make_unique<SharedTable>(e.table);
}

// The class description is built on the first call and the same reference is returned from then
// on; C++ makes that first initialization thread-safe. The defaults live in the signature text
// alone, since event_new has none, and the names there stand in the same order as its parameters.
const py::Class<PyStructuredEvent>& structured_event_class() {
  static const py::Class<PyStructuredEvent> cls(
      "pyvorn.ext.event.StructuredEvent",
      "`StructuredEvent(message, *, fields=None, ...)`: a typed log record that\nrenders compact (`message "
      "key=value`) or expanded.",
      {
          py::init<&event_new>(
              "StructuredEvent(message, *, markup=False, fields=None, field_order=None, hide_fields=None, "
              "view=\"compact\", overflow=\"fold\", timestamp=None, severity=None, target=None, module=None, "
              "path=None, line=None, column=None, thread=None, task=None, correlation_id=None, spans=None, "
              "span_event=None, elapsed=None, diagnostics=None)"),
          py::method<&event_field>("field", "field($self, key, value)",
                                   "Set a field (replacing one of the same name). Returns the event."),
          py::method<&event_add_diagnostic>("add_diagnostic", "add_diagnostic($self, diagnostic)",
                                            "Attach a diagnostic, shown under the message. Returns the event."),
          py::getter<&event_fields>("fields", ""),
          py::getter<&event_message>("message", ""),
          py::getter<&event_severity>("severity", ""),
          py::repr<&event_repr>(),
      });
  return cls;
}

const py::Class<PyEventHandler>& event_handler_class() {
  static const py::Class<PyEventHandler> cls(
      "pyvorn.ext.log_handler.EventHandler",
      "`EventHandler(...)`: lays out `StructuredEvent`s like the logging\n`VornHandler` (time, level, message, "
      "path), with spans. One handler\nremembers the last time it showed, to blank repeats.",
      {
          py::init<&handler_new>(
              "EventHandler(*, show_time=True, show_level=True, show_path=True, omit_repeated_times=True, "
              "level_width=..., markup=False, highlight=True, keywords=None, enable_link_path=True, "
              "span_view=\"inline\", time=None)"),
          py::method<&handler_render>(
              "render", "render($self, event)",
              "The event laid out as a renderable (a grid, as the logging handler makes)."),
          py::method<&handler_render_message>("render_message", "render_message($self, event)",
                                              "The message column as a `Text`."),
          py::method<&handler_emit>("emit", "emit($self, console, event)", "Print the event to `console`."),
          py::staticmethod<&handler_level_text>(
              "level_text", "level_text(severity)",
              "The level column for a severity (`\"INFO    \"` in `logging.level.info`)."),
      });
  return cls;
}

// The member list is empty, with no init, so the class offers Python no constructor of its own.
// Its values come from handler_render and handler_emit.
const py::Class<PyHandledEvent>& handled_event_class() {
  static const py::Class<PyHandledEvent> cls("pyvorn.ext.log_handler.HandledEvent",
                                             "A laid-out event: `EventHandler.render(event)`'s result.", {});
  return cls;
}

}  // namespace pyvorn_native::ext::diagnostic
