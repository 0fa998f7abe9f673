/*
 * Takes and releases Python locks through their own methods, picks a console and its clock, and
 * wraps native renderables as Python objects. Failures travel back as a py::Result holding the
 * Python error. The exception is the release in a destructor, which has no caller to tell and
 * reports the error as unraisable.
 */
#include "pyvorn_native/live/progress_shim.h"

#include "pyvorn_native/renderable/registry.h"

namespace pyvorn_native::live::shim {

Held::~Held() {
  // A default-built Held owns no lock, so there is nothing to release.
  if (!lock_) return;
  py::Result<py::Ref> r = py::call_method(lock_, "release");
  if (!r) {
    std::move(r).error().restore();
    PyErr_WriteUnraisable(lock_.get());
  }
}

py::Result<py::Ref> rlock() {
  py::Result<py::Ref> cls = py::import_attr("threading", "RLock");
  if (!cls) return cls;
  return py::call(*cls);
}

py::Result<Held> hold(py::Borrowed lock) {
  py::Result<py::Ref> r = py::call_method(lock, "acquire");
  if (!r) return py::err(std::move(r).error());
  // Built only once acquire has succeeded, so a failed acquire is never paired with a release.
  return Held(py::Ref::borrow(lock));
}

py::Result<py::Ref> console_or_global(py::Borrowed console) {
  if (console && !console.is_none()) return py::Ref::borrow(console);
  py::Result<py::Ref> f = py::import_attr("pyvorn", "get_console");
  if (!f) return f;
  return py::call(*f);
}

py::Result<py::Ref> console_clock(py::Borrowed console) {
  py::Result<py::Ref> t = py::optional_attr(console, "get_time");
  if (!t) return t;
  // A missing or None get_time falls through to time.monotonic; either way the callable is
  // returned uncalled.
  if (*t && !t->is_none()) return t;
  return py::import_attr("time", "monotonic");
}

namespace {
struct Core {
  std::shared_ptr<vorn::Renderable> inner;
};
// Conversion must yield a unique_ptr while Core keeps its shared_ptr, so each conversion makes a
// new forwarder sharing the same inner renderable.
class Forward final : public vorn::Renderable {
 public:
  explicit Forward(std::shared_ptr<vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->vorn_render(c, o);
  }
  vorn::Measurement measure(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->measure(c, o);
  }

 private:
  std::shared_ptr<vorn::Renderable> inner_;
};
std::unique_ptr<vorn::Renderable> convert(const Core& c) { return std::make_unique<Forward>(c.inner); }
const py::Class<Core>& core_class() {
  static const py::Class<Core> cls("pyvorn.live._Renderable", "A native renderable.", {});
  return cls;
}
}  // namespace

py::Result<py::Ref> group(std::vector<py::Ref> objects) {
  // One object comes back unwrapped; zero or two give the error.
  if (objects.size() == 1) return objects[0];
  return py::err(py::not_implemented_error("a group of renderables needs the live area"));
}

py::Result<py::Ref> new_core_renderable(std::shared_ptr<vorn::Renderable> renderable) {
  static bool entered = false;
  if (!entered) {
    py::Result<py::Unit> r = renderable::register_renderable<&convert>(core_class());
    if (!r) return py::err(std::move(r).error());
    // Set only after success, so a failed registration is tried again on the next call.
    entered = true;
  }
  return py::checked(py::to_python(Core{std::move(renderable)}));
}

}  // namespace pyvorn_native::live::shim
