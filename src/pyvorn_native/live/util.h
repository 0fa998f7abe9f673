// Routines that every class of the live area and of the progress display
// shares: Python locks held through guards, the console's clock and other
// attributes, conversions between Python segments and engine lines, and the
// four small classes through which the live area hands output to a console:
//
//   _Group        several renderables drawn one after another
//   _Renderables  what a render hook substitutes for a print: control codes
//                 and renderables in order
//   _Control      a string of terminal control codes (one control segment)
//   _Renderable   an engine renderable built natively, printable by a console
//
// None of the four can be created from Python. Everything here runs with the
// interpreter lock held; errors are Python errors handed back as values.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/text.h"

namespace pyvorn_native::live {

// A Python lock acquired by `hold`; released when the guard ends. A failing
// release is reported through the unraisable-exception hook, never raised.
class Held {
 public:
  Held() = default;
  explicit Held(py::Ref lock) : lock_(std::move(lock)) {}
  Held(Held&& o) noexcept = default;
  Held& operator=(Held&&) = delete;
  ~Held();

 private:
  py::Ref lock_;
};

// A new `threading.RLock()`.
py::Result<py::Ref> rlock();
// In a child of a fork, the first call frees every lock `rlock` made that a
// thread of the parent held (that thread did not come along); a lock the
// forking thread held stays held. `hold` calls it first.
void free_locks_after_fork();
// Calls `lock.acquire()` and returns the guard that releases it.
py::Result<Held> hold(py::Borrowed lock);

// The console when given and not None, else `pyvorn.get_console()`.
py::Result<py::Ref> console_or_global(py::Borrowed console);
// `console.<name>` when present (whatever it is); else `console.<fallback>`
// when present and callable; else `module.function` (for "datetime", the
// class method `datetime.datetime.now`).
py::Result<py::Ref> console_attr(py::Borrowed console, const char* name, const char* fallback, const char* module,
                                 const char* function);
// The console's clock: `get_time`, else a callable `time`, else time.monotonic.
py::Result<py::Ref> console_clock(py::Borrowed console);
// The truth value of `obj.<name>` (a missing attribute raises).
py::Result<bool> flag(py::Borrowed obj, const char* name);
// flag for a name written in the source (flag<"is_terminal">(console)).
template <py::NameText Name>
py::Result<bool> flag(py::Borrowed obj) {
  py::Result<py::Ref> v = py::getattr_named<Name>(obj);
  if (!v) return py::err(std::move(v).error());
  return py::truth(*v);
}
// `str(obj)` as UTF-8 (lone surrogates raise).
py::Result<std::string> to_str(py::Borrowed obj);
// A message shown in a display comes from anywhere (file names, URLs, a
// server): `obj` itself unless it is a str or a Text holding a terminal
// control; then a new one with its controls made visible (a Text's spans kept
// on their characters), so that no escape sequence of it reaches the
// terminal. Lone surrogates raise.
py::Result<py::Ref> inert_message(py::Borrowed obj);

// A new Python Text holding `text` (end "\n").
py::Result<py::Ref> new_text(vorn::Text text);
// A copy of the engine text of a Python Text; nothing for other objects or a
// Text being changed at this moment.
std::optional<vorn::Text> core_text(py::Borrowed obj);
// Engine segments from an iterable of Python Segments; another item raises
// TypeError "expected a Segment, got {type name}".
py::Result<vorn::Line> core_segments(py::Borrowed iterable);
// Engine lines from an iterable of iterables of Segments.
py::Result<vorn::Lines> core_lines(py::Borrowed iterable);
// (widest line in cells, number of lines); (0, 0) for no lines.
std::pair<std::size_t, std::size_t> get_shape(const vorn::Lines& lines);

// Renders a shared engine renderable through the Python console's `render`
// at the Python options: the segments without the final line break and
// without empty plain segments.
py::Result<vorn::Line> render_core(py::Borrowed console, py::Borrowed options,
                                   std::shared_ptr<vorn::Renderable> renderable);
// Prints `codes` as one control segment through the console (nothing on a
// dumb terminal).
py::Result<py::Unit> control(py::Borrowed console, std::string codes);
// A new _Group of the objects; the first one that is not renderable raises
// NotRenderableError.
py::Result<py::Ref> group(std::vector<py::Ref> objects);

// New instances of the small classes.
py::Result<py::Ref> new_control(std::string codes);
// An item of a _Renderables: a Python object, or control segments.
struct RenderablesItem {
  py::Ref object;            // null for a segment item
  std::vector<vorn::Segment> segments;
};
py::Result<py::Ref> new_renderables(std::vector<RenderablesItem> items);
py::Result<py::Ref> new_core_renderable(std::shared_ptr<vorn::Renderable> renderable);

// An engine renderable that forwards to a shared one.
class Shared final : public vorn::Renderable {
 public:
  explicit Shared(std::shared_ptr<vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return inner_->vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return inner_->measure(console, options);
  }
  bool fit_to_measurement() const override { return inner_->fit_to_measurement(); }

 private:
  std::shared_ptr<vorn::Renderable> inner_;
};

// Adds _Renderables, _Control, _Group and _Renderable (also entered in the
// registry of renderable classes), in that order.
py::Result<py::Unit> register_util(PyObject* module);

}  // namespace pyvorn_native::live
