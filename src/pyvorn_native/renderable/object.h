// Rendering and measuring any Python object.
//
//   render_object   object -> segments (for Console.render and the print road)
//   to_renderable   object -> an owned engine renderable to keep inside engine
//                   containers and render later
//   measure_object  object -> Measurement
//
// Native classes go through the registry (registry.h), `__vorn__` is followed
// first (cast.h), objects with `__vorn_console__` / `__vorn_measure__` are
// called with the ambient Python console and a Python ConsoleOptions, strings
// become text under the ambient switches (str.h). All of it runs with the
// interpreter lock held, normally inside a render scope (state.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/py/error.h"
#include "vorn/console.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/text.h"

namespace pyvorn_native::renderable {

using Segments = std::vector<vorn::Segment>;

// The segments of `obj`. Nothing for max_width 0 (no Python code runs).
// Registered classes render through their converter (the pending error taken
// after the engine render replaces the segments; a newline is added unless the
// object ends inline); `__vorn_console__` items are gathered as they come
// (no newline added); strings render as text with one final newline.
py::Result<Segments> render_object(py::Borrowed obj, const vorn::Console& console,
                                   const vorn::ConsoleOptions& options);

// A class of the module whose instances render straight to segments where
// their `__vorn_console__` would be called: for an object of exactly `*type`
// whose class still has the `__vorn_console__` it had when entered,
// render_object calls `render` with the ambient console instead. It gives the
// segments that call would have produced, or nothing to take the call after
// all. Enter once the type is made (module start-up, interpreter lock held).
using DirectRender = py::Result<std::optional<Segments>> (*)(py::Borrowed obj, py::Borrowed console,
                                                            const vorn::ConsoleOptions& options);
void enter_direct(PyTypeObject* type, DirectRender render);

// An owned engine renderable for `obj`: a MarkupStr for a str (its markup
// checked now unless the ambient markup switch is off), the converter's result
// for a registered class, a PyRenderable for an object with
// `__vorn_console__`; NotRenderableError otherwise. `highlight` overrides the
// ambient highlight switch while it renders.
py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(py::Borrowed obj,
                                                            std::optional<bool> highlight = std::nullopt);

// The measurement of `obj` ((0, 0) for max_width 0; (0, max_width) for an
// object without `__vorn_measure__`).
py::Result<vorn::Measurement> measure_object(py::Borrowed obj, const vorn::Console& console,
                                             const vorn::ConsoleOptions& options);

// NotRenderableError "Unable to render {repr}; A str, Segment or object with
// __vorn_console__ method is required" (or the error repr raised).
py::Error not_renderable(py::Borrowed obj);

// The engine renderable standing for a Python object. It takes the
// interpreter lock for every call (the engine may call it on any thread), and
// hands errors to report_error: it renders nothing / measures (0, 0) instead.
class PyRenderable final : public vorn::Renderable {
 public:
  // `obj` is held strongly; construct and destroy with the interpreter lock.
  PyRenderable(py::Borrowed obj, std::optional<bool> highlight);
  ~PyRenderable() override;
  PyRenderable(const PyRenderable&) = delete;
  PyRenderable& operator=(const PyRenderable&) = delete;

  // A shared handle (atomically counted; the last release takes the lock).
  static std::shared_ptr<vorn::Renderable> shared(py::Borrowed obj, std::optional<bool> highlight);

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
  bool fit_to_measurement() const override { return false; }
  std::optional<vorn::Text> printed_text() const override { return std::nullopt; }
  // The object's `vertical` attribute: "top", "middle" or "bottom"; anything
  // else (or an error, dropped) gives none.
  std::optional<vorn::VerticalAlign> vertical() const override;
  // The object: each measure of it makes its engine renderable anew.
  const void* identity() const override { return object_.get(); }

  PyObject* object() const { return object_.get(); }

 private:
  py::Ref object_;
  std::optional<bool> highlight_;
};

// A text followed by an end string: renders the text, then `end` as one
// segment when not empty, without the final line break; measures the text.
class TextWithEnd final : public vorn::Renderable {
 public:
  TextWithEnd(vorn::Text text, std::string end) : text_(std::move(text)), end_(std::move(end)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

 private:
  vorn::Text text_;
  std::string end_;
};

// The rendering with one "\n" segment appended (an empty one stays empty).
Segments terminated(Segments segments);
// The rendering without its final line break (newlines split into segments of
// their own first); a rendering that was one line break gives one empty
// segment; a trailing control segment is left alone.
Segments unterminated(Segments segments);
// Whether a rendering of `obj` ends without a line break: an Emoji, a Rule
// that ends inline, a Text whose `end` is empty or does not end in "\n", or
// a wrapper or group whose last child does (at most 5000 objects examined).
bool ends_inline(py::Borrowed obj);

}  // namespace pyvorn_native::renderable
