// Screen updates: rendered lines written at a place of the alternate screen.
#include <mutex>

#include "pyvorn_native/console/print.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/segment/segment.h"

namespace pyvorn_native::console {

namespace {

// The lock is held just for the look at the flag and is released on return, so the answer holds
// for that moment; callers that go on to run Python code have to ask again.
py::Result<py::Unit> check_alt_screen(py::Borrowed self) {
  PyConsole& c = self_of(self);
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  if (!c.core->state.is_alt_screen)
    return py::err(errors::NoAltScreen::new_err("Alt screen must be enabled to call update_screen"));
  return py::Unit{};
}

}  // namespace

namespace updates {

py::Result<py::Unit> update_screen_lines(py::Borrowed self, py::Borrowed lines, uint64_t x, uint64_t y) {
  // update_screen has run attribute lookups and render_lines since its own check, and those may
  // have left the alternate screen, so the state is checked anew.
  if (auto r = check_alt_screen(self); !r) return r;
  vorn::Lines core;
  // The lines are read in full before anything is emitted, so an item that is not a Segment gives
  // an error with nothing written.
  auto read = py::for_each(lines, [&](py::Borrowed line) -> py::Result<py::Unit> {
    vorn::Line l;
    auto segments = py::for_each(line, [&](py::Borrowed seg) -> py::Result<py::Unit> {
      const segment::PySegment* s = segment::as_segment(seg);
      if (!s) return py::err(py::not_an_instance(seg, "Segment"));
      l.push_back(s->to_core());
      return py::Unit{};
    });
    if (!segments) return segments;
    core.push_back(std::move(l));
    return py::Unit{};
  });
  if (!read) return read;
  PyConsole& c = self_of(self);
  // Taken after the Python iteration, so the settings are those in force once the caller's code
  // has run; rendering and emit then share this one snapshot.
  Snapshot snap = snapshot(c);
  vorn::Console engine = snap.core();
  vorn::ScreenUpdate update(std::move(core), x, y);
  Segments segs = update.vorn_render(engine, engine.options());
  return emit(c, snap, std::move(segs));
}

py::Result<py::Unit> update_screen(py::Borrowed self, py::Borrowed obj, py::Borrowed region, py::Borrowed options) {
  if (auto r = check_alt_screen(self); !r) return r;
  py::Ref opts;
  if (options && !options.is_none()) {
    // Takes a reference of its own, so both branches leave an owned object in opts.
    opts = py::Ref::borrow(options);
  } else {
    auto o = py::getattr(self, "options");
    if (!o) return py::err(std::move(o).error());
    opts = std::move(*o);
  }
  // Without a region the update starts at the top left corner, 0, 0.
  uint64_t x = 0, y = 0;
  py::Ref width, height;
  if (region && !region.is_none()) {
    if (!PyTuple_Check(region.get()) || PyTuple_Size(region.get()) != 4)
      return py::err(py::type_error("region must be a tuple of four integers").while_processing("region"));
    uint64_t v[4];
    for (int i = 0; i < 4; ++i) {
      auto n = py::from_python<uint64_t>(PyTuple_GetItem(region.get(), i));
      if (!n) return py::err(std::move(n).error().while_processing("region"));
      v[i] = *n;
    }
    // A region of (2, 3, 40, 10) places the lines at x=2, y=3 and renders them 40 wide and 10
    // high.
    x = v[0];
    y = v[1];
    width = py::Ref::steal(PyLong_FromUnsignedLongLong(v[2]));
    height = py::Ref::steal(PyLong_FromUnsignedLongLong(v[3]));
  } else {
    auto w = py::getattr(opts, "max_width");
    if (!w) return py::err(std::move(w).error());
    width = std::move(*w);
    auto h = py::getattr(opts, "height");
    if (!h) return py::err(std::move(h).error());
    // A height of None or 0 is false and falls back to the console's own height. The test can
    // itself raise, which shows as -1.
    int truth = PyObject_IsTrue(h->get());
    if (truth < 0) return py::err(py::Error::fetch());
    if (truth) {
      height = std::move(*h);
    } else {
      auto ch = py::getattr(self, "height");
      if (!ch) return py::err(std::move(ch).error());
      height = std::move(*ch);
    }
  }
  auto updated = py::checked(
      PyObject_CallMethod(opts.get(), "update_dimensions", "OO", width.get(), height.get()));
  if (!updated) return py::err(std::move(updated).error());
  // Looked up on the object, so an override in a Python subclass is the one called.
  auto fn = py::getattr(self, "render_lines");
  if (!fn) return py::err(std::move(fn).error());
  py::Ref args = py::Ref::steal(PyTuple_Pack(1, obj.get()));
  py::Ref kwargs = py::Ref::steal(Py_BuildValue("{sO}", "options", updated->get()));
  if (!args || !kwargs) return py::err(py::Error::fetch());
  auto lines = py::checked(PyObject_Call(fn->get(), args.get(), kwargs.get()));
  if (!lines) return py::err(std::move(lines).error());
  return update_screen_lines(self, *lines, x, y);
}

}  // namespace updates

}  // namespace pyvorn_native::console
