/*
 * Moves a track's count into its task from a second thread, so that the iterating thread just
 * raises an atomic number. `spawn` puts the display, the task and a `threading.Event` into a
 * callable Python object and hands it to `start_worker`; calling it runs the loop in `run`, which
 * waits on the event between updates. Track and worker share one `Counts`: the loop reads
 * `counted`, and `write_count` sets the absolute amount and records it in `written`. `stop`
 * signals the worker by its id and joins it.
 */
#include "pyvorn_native/live/progress_track_worker.h"

#include "pyvorn_native/live/live_display.h"

namespace pyvorn_native::live::progress::track_worker {
namespace {

using py::Borrowed;
using py::Ref;

// What the thread needs, held by references of its own. `start` is the task's amount before the
// first value.
struct Updater {
  Ref display, task_id, start, event;
  std::shared_ptr<Counts> counts;
  double period = 0.1;

  int traverse(visitproc visit, void* arg) const {
    for (const Ref* r : {&display, &task_id, &start, &event})
      if (int e = r->visit(visit, arg)) return e;
    return 0;
  }
  void clear() {
    Ref a, b, c, d;
    a.swap(display), b.swap(task_id), c.swap(start), d.swap(event);
  }
};

// Sends differences: counts of 4, 9 and 9 at three wake-ups give steps of 4 and 5 and then no
// call. An error leaves the loop without the final write, so `written` keeps its old value.
py::Result<Ref> run(const Updater& u) {
  std::int64_t last = 0;
  py::Result<Ref> period = py::checked(PyFloat_FromDouble(u.period));
  if (!period) return period;
  for (;;) {
    // Returns true as soon as the event is set and false after the period, so a stop does not have
    // to wait the period out.
    py::Result<Ref> set = py::call_method(u.event, "wait", *period);
    if (!set) return set;
    py::Result<bool> stopped = py::truth(*set);
    if (!stopped) return py::err(std::move(stopped).error());
    if (*stopped) break;
    py::Result<Ref> live = py::getattr(u.display, "live");
    if (!live) return live;
    py::Result<Ref> started = py::getattr(*live, "is_started");
    if (!started) return started;
    py::Result<bool> running = py::truth(*started);
    if (!running) return py::err(std::move(running).error());
    // A stopped display ends the loop, but the count so far is still written below.
    if (!*running) break;
    std::int64_t now = u.counts->counted.load(std::memory_order_relaxed);
    if (now != last) {
      py::Result<Ref> step = py::checked(PyLong_FromLongLong(now - last));
      if (!step) return step;
      py::Result<Ref> r = py::call_method(u.display, "advance", u.task_id, *step);
      if (!r) return r;
      last = now;
    }
  }
  py::Result<py::Unit> r = write_count(u.display, u.task_id, u.start, *u.counts);
  if (!r) return py::err(std::move(r).error());
  return Ref::none();
}

const py::Class<Updater>& updater_class() {
  static const py::Class<Updater> cls("pyvorn.progress._TrackUpdater", "The update worker of a track.",
                                      {py::call<&run>("__call__($self)")});
  return cls;
}

}  // namespace

py::Result<Handle> spawn(py::Borrowed display, py::Borrowed task_id, py::Borrowed start,
                         std::shared_ptr<Counts> counts, double period) {
  py::Result<Ref> event_cls = py::import_attr("threading", "Event");
  if (!event_cls) return py::err(std::move(event_cls).error());
  py::Result<Ref> event = py::call(*event_cls);
  if (!event) return py::err(std::move(event).error());
  if (!updater_class().type()) return py::err(py::Error::fetch());
  Updater u{Ref::borrow(display), Ref::borrow(task_id), Ref::borrow(start), *event, std::move(counts), period};
  py::Result<Ref> target = py::checked(py::to_python(std::move(u)));
  if (!target) return py::err(std::move(target).error());
  py::Result<std::uint64_t> id = start_worker(*target, *event);
  if (!id) return py::err(std::move(id).error());
  return Handle{*id};
}

py::Result<py::Unit> write_count(py::Borrowed display, py::Borrowed task_id, py::Borrowed start, Counts& counts) {
  // Read once, so that `written` records exactly the number put into the task. A value counted
  // meanwhile leaves the two different, which `finish` checks for.
  std::int64_t counted = counts.counted.load(std::memory_order_relaxed);
  py::Result<Ref> count = py::checked(PyLong_FromLongLong(counted));
  if (!count) return py::err(std::move(count).error());
  // The task ends at its starting amount plus the values counted.
  py::Result<Ref> total = py::checked(PyNumber_Add(start.get(), count->get()));
  if (!total) return py::err(std::move(total).error());
  py::Result<Ref> update = py::getattr(display, "update");
  if (!update) return py::err(std::move(update).error());
  py::Result<Ref> r = py::call_kw(*update, {task_id}, {{"completed", *total}, {"refresh", Py_True}});
  if (!r) return py::err(std::move(r).error());
  counts.written.store(counted, std::memory_order_relaxed);
  return py::Unit{};
}

py::Result<py::Unit> stop(Handle handle) {
  py::Result<std::optional<Worker>> worker = signal_worker(handle.id);
  if (!worker) return py::err(std::move(worker).error());
  // No worker under this id means there is nothing to join, which counts as success.
  if (!*worker) return py::Unit{};
  return join_worker(std::move(**worker));
}

}  // namespace pyvorn_native::live::progress::track_worker
