// What the QA functions share: the QaReport class, the two small renderables
// that draw reports, the off-screen render of a Python object, the hand-back
// of engine results as Python values, pretty JSON, colour-depth names, the
// assertion error and the capability matrix's current-fixture slot.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/object.h"
#include "vorn/protocol.h"

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::capabilities {
enum class ColorDepth : std::uint8_t;
}  // namespace vorn_ext::capabilities

namespace vorn_ext::diff {
class DiffView;
}  // namespace vorn_ext::diff

namespace pyvorn_native::ext::qa {

// ---- QaReport

// The native value of a QaReport: which check made it, the check's result as
// plain Python values, the engine's own report (drawn when printed) and
// whether the check passed.
struct PyQaReport {
  std::string_view kind;  // a static text
  py::Ref data;
  std::shared_ptr<const vorn::Renderable> view;
  bool ok = false;

  int traverse(visitproc visit, void* arg) const { return data.visit(visit, arg); }
  void clear() { data.reset(); }
};

const py::Class<PyQaReport>& qa_report_class();
// The renderable printed for a QaReport: a View of its engine report.
std::unique_ptr<vorn::Renderable> report_view(const PyQaReport& report);
// A new QaReport.
py::Result<py::Ref> new_report(std::string_view kind, py::Ref data, std::shared_ptr<const vorn::Renderable> view,
                               bool ok);

// A renderable holding a shared engine renderable: rendering forwards to it;
// measuring and the rest are the interface's defaults.
class View final : public vorn::Renderable {
 public:
  explicit View(std::shared_ptr<const vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
};

// A renderable holding one string, drawn as a plain Text (no markup, no
// highlighting, no style).
class Lines final : public vorn::Renderable {
 public:
  explicit Lines(std::string text) : text_(std::move(text)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  std::string text_;
};

// ---- the off-screen render

// The error of an engine operation that threw: MemoryError for exhausted
// memory, else RuntimeError "rendering failed: {what}".
py::Error render_failure(std::exception_ptr failure);

// `work()` (returning a py::Result), with anything it throws made its error.
template <typename Work>
auto guarded(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return decltype(work())(py::err(render_failure(std::current_exception())));
  }
}

// Runs `step` (a callable taking `const vorn::Renderable&` and returning
// py::Result<T>) on the engine renderable made from `obj`, inside a render
// scope on a scratch console `width` cells wide, 10000 rows high and not a
// terminal. A conversion failure is returned and the step does not run; a
// Python error raised by a callback while the step runs, or while the
// renderable is released, replaces the step's result; what the step throws
// becomes its error (render_failure).
template <typename T, typename Step>
py::Result<T> with_renderable(py::Borrowed obj, std::size_t width, Step&& step) {
  return common::scoped(width, 10000, false, [&]() -> py::Result<T> {
    py::Result<std::unique_ptr<vorn::Renderable>> r = renderable::to_renderable(obj);
    if (!r) return py::err(std::move(r).error());
    py::Result<T> out = guarded([&]() -> py::Result<T> { return step(static_cast<const vorn::Renderable&>(**r)); });
    r->reset();
    return out;
  });
}

// ---- results as Python values

// The value written as compact JSON and read back with json.loads.
py::Result<py::Ref> from_json(const vorn::json::Node& value);
// json.loads of a JSON text (the module imported at each call).
py::Result<py::Ref> loads(std::string_view text);

// The canonical text of a JSON-able Python value: json.dumps with sorted
// keys, read back keeping the key order, written with two-space indentation,
// non-ASCII characters as themselves, floats in their shortest form ("1.0",
// "1e-7") and integers beyond 64 bits as floats, then a line feed. The
// dumper's errors propagate; its NaN and Infinity are ValueError "expected
// value at line {} column {}".
py::Result<std::string> pretty_json(py::Borrowed value);

// The shortest form of a float in the pretty JSON layout, from the digits and
// decimal exponent of Python's repr (`repr` is a finite float's repr).
std::string pretty_float(std::string_view repr);

// A colour-depth name: trimmed, any case, "0"/"no"/"off"/"none"/"false",
// "16"/"ansi"/"standard", "256"/"8bit"/"eightbit", "16m"/"24bit"/"truecolor";
// else ValueError "invalid color depth {quoted}; expected none, 16, 256 or
// truecolor".
py::Result<vorn_ext::capabilities::ColorDepth> depth(std::string_view name);
// "none", "16", "256" or "truecolor".
std::string_view depth_name(vorn_ext::capabilities::ColorDepth depth);

// The AssertionError of a failed comparison: "assertion `{expression}`
// failed" (": {message}" added when given), a line feed and the diff drawn
// with the settings of the environment (VORN_ASSERT_LAYOUT,
// VORN_ASSERT_COLOR, CI).
py::Error assertion(std::string_view expression, const vorn_ext::diff::DiffView& view,
                    const std::optional<std::string>& message);
PyObject* assertion_error_type();

// ---- the capability matrix's fixtures

// Puts `fixture` into this thread's fixture slot (releasing what it held),
// or empties the slot for null.
void set_fixture(py::Borrowed fixture);
// The fixture factory of the matrix engine: the renderable of the object in
// this thread's slot (called first when it is a zero-argument factory); an
// empty Text when the slot is empty or the fixture failed, its error then
// stored as the render scope's pending error. Takes the interpreter lock.
std::unique_ptr<vorn::Renderable> current_fixture();

}  // namespace pyvorn_native::ext::qa
