// Event and Context: what a Python component receives and renders for.
#include <string>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/py/class.h"

namespace pyvorn_native::interact {

namespace ev = vorn_interact::event;

namespace {

// Copies the engine's kind name into an owned string. It is read from the engine's own table of
// names, so `kind` and the fallback branch of `event_repr` agree for the same event.
std::string event_kind(const PyEvent& self) { return std::string(ev::kind_name(self.event)); }

// The getters below share one pattern: `get_if` probes the event variant for the alternative that
// carries the field, and another alternative gives nullopt rather than an error. A caller can
// therefore read `key` on a mouse event without testing `kind` first.
std::optional<std::string> event_key(const PyEvent& self) {
  if (const auto* k = std::get_if<ev::Key>(&self.event)) return k->to_string();
  return std::nullopt;
}

// Two alternatives share this field: a paste gives its text and a link its URL. A non-empty result
// alone does not tell which one arrived; `kind` does.
std::optional<std::string> event_text(const PyEvent& self) {
  if (const auto* p = std::get_if<ev::Paste>(&self.event)) return p->text;
  if (const auto* l = std::get_if<ev::Link>(&self.event)) return l->url;
  return std::nullopt;
}

std::optional<std::uint16_t> event_columns(const PyEvent& self) {
  if (const auto* r = std::get_if<ev::Resize>(&self.event)) return r->columns;
  return std::nullopt;
}
std::optional<std::uint16_t> event_rows(const PyEvent& self) {
  if (const auto* r = std::get_if<ev::Resize>(&self.event)) return r->rows;
  return std::nullopt;
}
// An exit code of 0 is a real value here and stays distinct from nullopt, which means the event is
// not a `Returned` one.
std::optional<std::int32_t> event_code(const PyEvent& self) {
  if (const auto* r = std::get_if<ev::Returned>(&self.event)) return r->code;
  return std::nullopt;
}
std::optional<std::string> event_mouse(const PyEvent& self) {
  const auto* m = std::get_if<ev::Mouse>(&self.event);
  if (!m) return std::nullopt;
  // The returned words are what Python code compares against, and they differ from the engine's
  // names: Press becomes "down", Move "moved", WheelUp "scroll_up". A new MouseKind needs a case
  // here and a mention in the `mouse` getter's text.
  switch (m->kind) {
    case ev::MouseKind::Press: return "down";
    case ev::MouseKind::Release: return "up";
    case ev::MouseKind::Drag: return "drag";
    case ev::MouseKind::Move: return "moved";
    case ev::MouseKind::WheelUp: return "scroll_up";
    case ev::MouseKind::WheelDown: return "scroll_down";
  }
  // Reached when `kind` holds a value with no case above, so the function still returns something
  // defined.
  return std::nullopt;
}
// Mouse position and resize size are separate pairs: `column` and `row` come from a Mouse event,
// `columns` and `rows` from a Resize.
std::optional<std::uint16_t> event_column(const PyEvent& self) {
  if (const auto* m = std::get_if<ev::Mouse>(&self.event)) return m->column;
  return std::nullopt;
}
std::optional<std::uint16_t> event_row(const PyEvent& self) {
  if (const auto* m = std::get_if<ev::Mouse>(&self.event)) return m->row;
  return std::nullopt;
}

// A key by name, a paste by its text, a link by its URL (a link event shows
// which URL was clicked, not as a paste), anything else by its kind.
std::string event_repr(const PyEvent& self) {
  // Quoting applies to key, link and paste contents; a resize, for example, falls through to the
  // last line and shows its bare kind without its size.
  if (auto key = event_key(self)) return fmt::format("Event(key={})", quoted(*key));
  // This test has to precede the `event_text` one, because `event_text` also answers for a link
  // and would label the URL as a paste.
  if (const auto* l = std::get_if<ev::Link>(&self.event)) return fmt::format("Event(link={})", quoted(l->url));
  if (auto text = event_text(self)) return fmt::format("Event(paste={})", quoted(*text));
  return fmt::format("Event({})", ev::kind_name(self.event));
}

const py::Class<PyEvent>& event_class() {
  // A function-local static: the class description is built on the first call, and later calls
  // return the same object.
  static const py::Class<PyEvent> cls(
      "pyvorn.interact.Event",
      "An event given to a Python component's `handle`: `kind` is `\"key\"`\n(`key` is its name), `\"paste\"` "
      "(`text`), `\"resize\"` (`columns`, `rows`),\n`\"mouse\"` (`mouse`, `column`, `row`), `\"link\"` (a click on "
      "a hyperlink;\nthe URL is `text`), `\"tick\"` or `\"returned\"` (`code`).",
      {
          py::getter<&event_kind>("kind", ""),
          py::getter<&event_key>("key", "The key's name: `enter`, `down`, `ctrl+c`, `a`, `space`."),
          py::getter<&event_text>("text", "The pasted text."),
          py::getter<&event_columns>("columns", "The new size, for a resize."),
          py::getter<&event_rows>("rows", ""),
          py::getter<&event_code>("code", "A hand-off's exit code, for `returned`."),
          py::getter<&event_mouse>("mouse",
                                   "What the mouse did: `down`, `up`, `drag`, `moved`, `scroll_up` or "
                                   "`scroll_down`."),
          py::getter<&event_column>("column", "Where, in the component's own view (0-based)."),
          py::getter<&event_row>("row", ""),
          py::repr<&event_repr>(),
      });
  return cls;
}

std::size_t context_width(const PyContext& self) { return self.width; }
std::size_t context_height(const PyContext& self) { return self.height; }
std::string context_repr(const PyContext& self) {
  return fmt::format("Context(width={}, height={})", self.width, self.height);
}

const py::Class<PyContext>& context_class() {
  static const py::Class<PyContext> cls(
      "pyvorn.interact.Context",
      "`Context`: what a component renders for and starts with: `width` and\n`height`, the columns and rows it has.",
      {
          py::getter<&context_width>("width", ""),
          py::getter<&context_height>("height", ""),
          py::repr<&context_repr>(),
      });
  return cls;
}

}  // namespace

// Calling `event_class()` first means the static class exists before `to_python` wraps the value;
// `new_context` keeps the same order.
py::Result<py::Ref> new_event(const ev::Event& event) {
  (void)event_class().type();
  return py::checked(py::to_python(PyEvent{event}));
}

py::Result<py::Ref> new_context(std::size_t width, std::size_t height) {
  (void)context_class().type();
  return py::checked(py::to_python(PyContext{width, height}));
}

// The name passed to the module, `InteractEvent`, differs from the type's own name,
// `pyvorn.interact.Event`.
py::Result<py::Unit> add_event_class(PyObject* module) { return add_as_later<&event_class>(module, "InteractEvent"); }
py::Result<py::Unit> add_context_class(PyObject* module) { return add_as_later<&context_class>(module, "InteractContext"); }

}  // namespace pyvorn_native::interact
