// The tracking iterator `_Track`, its update worker, and the module functions
// track, wrap_file and open.
#include <atomic>
#include <cstdint>
#include <memory>

#include "pyvorn_native/live/progress.h"
#include "pyvorn_native/live/mod.h"
#include "pyvorn_native/live/progress_internal.h"
#include "pyvorn_native/live/progress_track_worker.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::progress {
namespace {

// The display's keywords of `track`, `wrap_file` and `open`, as their
// docstrings list them.
#define DISPLAY_ARGUMENTS                                                          \
  "  auto_refresh=True       redraw in the background.\n"                           \
  "  console=None            the console to use; None: a new or the global\n"       \
  "                          console.\n"                                             \
  "  transient=False         remove the display when it stops.\n"                   \
  "  get_time=None           a clock (a callable returning seconds), or None for\n" \
  "                          the default.\n"                                         \
  "  refresh_per_second=10.0\n"                                                     \
  "                          how often the background redraw runs.\n"                \
  "  style=None              the style of the bar's remainder.\n"                    \
  "  complete_style=None     the style of the done part of the bar.\n"               \
  "  finished_style=None     the style of a finished bar.\n"                         \
  "  pulse_style=None        the style of the pulse when the total is unknown.\n"


using py::Borrowed;
using py::Ref;
using namespace progress_detail;


// The state behind one tracking iterator. `mu` guards the fields: methods copy or swap what they
// need under it and call into Python with the lock released, because that Python code may come
// back to this same track through `next` or `close`. A track goes from fresh to begun to finished,
// and neither flag is set back.
struct Track {
  mutable Mutex mu;
  // Filled by `begin` when the display redraws itself in the background, and swapped out by
  // `finish`, so that a single caller gets to stop the worker.
  std::optional<track_worker::Handle> worker;
  Ref display, completed, description;
  // Shared with the worker, whose own pointer keeps the counters alive if the track goes first.
  std::shared_ptr<track_worker::Counts> counts = std::make_shared<track_worker::Counts>();
  // `sequence` is held until `begin` has an iterator for it. An empty `total` makes `begin` ask
  // for a length hint, and an empty `task_id` makes it add a new task.
  Ref sequence, iterator, total, task_id;
  // Seconds the worker waits between two updates; without a worker it has no effect.
  double update_period = 0.1;
  // True when the track has to start the display in `begin` and stop it in `finish`. `track_fn`
  // sets it, as its display is made for this one loop.
  bool owns_display = false;
  bool begun = false;
  bool uncounted = false;  // a value was handed out and not yet counted
  bool finished = false;
  // True when a worker does the updates: `next` then raises a counter instead of calling `advance`
  // on the display.
  bool threaded = false;

  int traverse(visitproc visit, void* arg) const {
    // The collector may run while the lock is held, so it must not wait here. Visiting nothing is
    // a valid answer: the collector then sees references it cannot account for and keeps the
    // objects alive.
    if (!mu.try_lock()) return 0;
    Guard g(mu, std::adopt_lock);
    // These are the same seven references that `clear` drops. A new `Ref` field has to go into
    // both, or a cycle through it could not be found and broken.
    for (const Ref* r : {&display, &sequence, &iterator, &total, &task_id, &completed, &description})
      if (int e = r->visit(visit, arg)) return e;
    return 0;
  }
  void clear() {
    // Declared outside the locked block, so the references are released after the lock. Dropping
    // the last reference to an object can run Python code that enters this track again.
    Ref a, b, c, d, e, f, h;
    if (!mu.try_lock()) return;
    {
      Guard g(mu, std::adopt_lock);
      a.swap(display), b.swap(sequence), c.swap(iterator), d.swap(total), e.swap(task_id), f.swap(completed),
          h.swap(description);
    }
  }
  Track() = default;
  Track(Track&&) = default;
  ~Track();
};

// The reference points into the Python object, so the caller must keep `self` alive while using
// it.
Track& tr(Borrowed self) { return *py::instance_value<Track>(self); }

// Stops the worker and, for an owned display that began, the display; runs
// once. The first error met.
py::Result<py::Unit> finish(Track& t) {
  std::optional<track_worker::Handle> worker;
  bool owns, begun;
  Ref display, task_id, completed;
  {
    Guard g(t.mu);
    // The flag is tested and set under one lock, before the work is done. A second call, from
    // another thread or from Python code run by the display's `stop`, returns success at once.
    if (t.finished) return py::Unit{};
    t.finished = true;
    worker.swap(t.worker);
    owns = t.owns_display;
    begun = t.begun;
    // Copied and not swapped: these references keep the objects alive through the calls below,
    // even if `clear` empties the track meanwhile.
    display = t.display;
    task_id = t.task_id;
    completed = t.completed;
  }
  std::optional<py::Error> first;
  // The worker goes first, so that the task has its final amount before an owned display is
  // stopped.
  if (worker) {
    py::Result<py::Unit> r = track_worker::stop(std::move(*worker));
    if (!r) first = std::move(r).error();
    // A worker that stopped early (its display stopped refreshing) wrote an
    // older count: the task still ends at the start plus every value counted.
    if (!first && t.counts->written.load() != t.counts->counted.load()) {
      // With a start of 5, a last write made at 4 values and 7 values counted by now, `written` is
      // 4 and differs from 7, so the task is set to 5 + 7 = 12.
      r = track_worker::write_count(display, task_id, completed, *t.counts);
      if (!r) first = std::move(r).error();
    }
  }
  // Tried even after an error from the worker, so that such an error does not leave the display
  // running.
  if (owns && begun && display) {
    py::Result<Ref> r = py::call_method(display, "stop");
    if (!r && !first) first = std::move(r).error();
  }
  if (first) return py::err(std::move(*first));
  return py::Unit{};
}

// A track dropped while it runs is wound up; an error is reported as
// unraisable, since nobody is left to raise it to, unless the track goes with
// an exception that ends its loop: that one reaches the user, and the same
// broken output failing the last frame again would only repeat it.
Track::~Track() {
  // `finish` takes `mu` itself, so the test has a block of its own that releases the lock first. A
  // track that was never iterated, or the local one left over in `new_track`, has `begun` false
  // and needs no winding up.
  bool pending;
  {
    Guard g(mu);
    pending = begun && !finished;
  }
  // Without a running interpreter no Python call can be made, so nothing is wound up then.
  if (!pending || !Py_IsInitialized()) return;
  // A destructor is noexcept by default: an exception that left it would end the process.
  try {
    py::Gil gil;
    // Read before `finish` runs, because its Python calls work with the same error state.
    const bool propagating = PyErr_Occurred() != nullptr;
    py::KeepPendingError keep;
    py::Result<py::Unit> r = finish(*this);
    if (!r && !propagating) {
      // `PyErr_WriteUnraisable` reports the error that is currently set, so the stored one has to
      // be put back first.
      std::move(r).error().restore();
      PyErr_WriteUnraisable(nullptr);
    }
  } catch (...) {
    // Out of memory while winding up: the display is left as it is.
  }
}

// Starts an owned display, settles the total, adds or updates the task, takes the iterator and, if
// the display redraws by itself, spawns the worker. It runs once, from the first `next`. On an
// error it undoes nothing: `next` calls `finish`, which stops the display.
py::Result<py::Unit> begin(Track& t) {
  Ref display, sequence, total, completed, task_id, description;
  bool owns;
  double period;
  {
    Guard g(t.mu);
    display = t.display;
    sequence = t.sequence;
    total = t.total;
    completed = t.completed;
    task_id = t.task_id;
    description = t.description;
    owns = t.owns_display;
    period = t.update_period;
  }
  // Empty after `clear` has run or once an earlier `begin` has succeeded.
  if (!sequence) return py::err(py::internal_failure("a track has its sequence until it begins"));
  if (owns) {
    py::Result<Ref> r = py::call_method(display, "start");
    if (!r) return py::err(std::move(r).error());
  }
  if (!total) {
    // `operator.length_hint` gives 0 for an object that cannot tell its length. A list of three
    // gives a total of 3.0; a plain generator gives 0, and the total stays unknown and is passed
    // as None. An empty list also gives 0 and is treated the same way.
    py::Result<Ref> hint = py::import_attr("operator", "length_hint");
    if (!hint) return py::err(std::move(hint).error());
    py::Result<Ref> n = py::call(*hint, sequence);
    if (!n) return py::err(std::move(n).error());
    double v = PyFloat_AsDouble(n->get());
    // -1.0 can be a real value as well as the sign of a failure, so the error state decides.
    if (v == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
    if (v != 0.0) {
      py::Result<Ref> f = py::checked(PyFloat_FromDouble(v));
      if (!f) return py::err(std::move(f).error());
      total = std::move(*f);
    }
  }
  // Borrows from `total`, which therefore has to stay alive and unchanged until the calls below
  // are done.
  Borrowed total_arg = total ? Borrowed(total) : Borrowed(Py_None);
  // Without a task id the track adds its own task, with its description. A task named by the
  // caller keeps its description and gets just the total and the completed amount.
  if (!task_id) {
    py::Result<Ref> f = py::getattr(display, "add_task");
    if (!f) return py::err(std::move(f).error());
    py::Result<Ref> id = py::call_kw(*f, {description}, {{"total", total_arg}, {"completed", completed}});
    if (!id) return py::err(std::move(id).error());
    task_id = std::move(*id);
  } else {
    py::Result<Ref> f = py::getattr(display, "update");
    if (!f) return py::err(std::move(f).error());
    py::Result<Ref> r = py::call_kw(*f, {task_id}, {{"total", total_arg}, {"completed", completed}});
    if (!r) return py::err(std::move(r).error());
  }
  {
    // Stored for the other methods: `next` uses the id to advance the task and `finish` to write
    // the final count.
    Guard g(t.mu);
    t.task_id = task_id;
  }
  py::Result<Ref> live = py::getattr(display, "live");
  if (!live) return py::err(std::move(live).error());
  // This setting picks the mode for the whole loop: a worker that updates once per period, or an
  // `advance` and a `refresh` for each value.
  py::Result<Ref> auto_refresh = py::getattr(*live, "auto_refresh");
  if (!auto_refresh) return py::err(std::move(auto_refresh).error());
  py::Result<bool> threaded = py::truth(*auto_refresh);
  if (!threaded) return py::err(std::move(threaded).error());
  // Taken before the worker is spawned, so that a sequence that cannot be iterated raises while
  // there is no thread to stop.
  py::Result<Ref> it = py::checked(PyObject_GetIter(sequence.get()));
  if (!it) return py::err(std::move(it).error());
  std::optional<track_worker::Handle> worker;
  if (*threaded) {
    // The last step that can return an error. A worker that was spawned therefore gets into
    // `t.worker`, where `finish` finds it.
    py::Result<track_worker::Handle> w = track_worker::spawn(display, task_id, completed, t.counts, period);
    if (!w) return py::err(std::move(w).error());
    worker = std::move(*w);
  }
  // Takes over the track's reference to the sequence and drops it after the lock is released,
  // since that may run Python code.
  Ref gone;
  {
    Guard g(t.mu);
    gone.swap(t.sequence);
    t.iterator = *it;
    t.threaded = *threaded;
    t.worker = std::move(worker);
  }
  return py::Unit{};
}

// Counts the previous value, then fetches the next: a value is done when the loop comes back for
// more. With three values, calls two, three and four raise the count to 1, 2 and 3, and the fourth
// then meets the end and finishes. A value still being worked on when the track is closed is not
// counted.
py::Result<std::optional<Ref>> next(Borrowed self) {
  Track& t = tr(self);
  bool first = false;
  bool fast = false;
  Ref iterator;
  {
    Guard g(t.mu);
    if (t.finished) return std::optional<Ref>();
    if (!t.begun) {
      // Set under the lock before `begin` runs, so that a second thread cannot begin the same
      // track.
      t.begun = true;
      first = true;
    } else if (t.threaded) {
      // The worker folds the count into the task: one atomic increment for
      // the value handed out last, and no call into the display.
      if (t.uncounted) t.counts->counted.fetch_add(1, std::memory_order_relaxed);
      // Stands for the value about to be fetched. If the iterator ends instead, `finish` closes
      // the track and the flag is not looked at again.
      t.uncounted = true;
      iterator = t.iterator;
      fast = true;
    }
  }
  if (first) {
    py::Result<py::Unit> r = begin(t);
    // `finish` winds up what `begin` got done, such as a started display. Its own error is dropped
    // in favour of the one from `begin`.
    if (!r) {
      (void)finish(t);
      return py::err(std::move(r).error());
    }
  }
  // Taken by the first call in either mode, and by later calls when there is no worker.
  if (!fast) {
    bool uncounted;
    Ref display, task_id;
    {
      Guard g(t.mu);
      uncounted = t.uncounted;
      display = t.display;
      task_id = t.task_id;
      iterator = t.iterator;
      if (t.threaded) t.uncounted = true;
    }
    if (uncounted && task_id) {
      py::Result<Ref> one = py::checked(PyLong_FromLong(1));
      if (!one) return py::err(std::move(one).error());
      // If this fails, `uncounted` stays set and the track stays open, so another `next` tries the
      // same step again.
      py::Result<Ref> r = py::call_method(display, "advance", task_id, *one);
      if (!r) return py::err(std::move(r).error());
      // Counted: a failing refresh below must not count this value again.
      {
        Guard g(t.mu);
        t.uncounted = false;
      }
      // No background redraw runs in this mode, so the new amount is drawn by asking for it.
      r = py::call_method(display, "refresh");
      if (!r) return py::err(std::move(r).error());
    }
  }
  // Empty when `clear` has run or while another thread is still inside `begin`; the caller sees
  // the end of the iteration.
  if (!iterator) return std::optional<Ref>();
  // Runs Python code, hence without the lock. `PyIter_Next` returns null both at the end and on an
  // error, and the error state tells the two apart.
  Ref value = Ref::steal(PyIter_Next(iterator.get()));
  if (!value) {
    if (PyErr_Occurred()) {
      // Taken out before `finish` makes its Python calls. The iterator's error is the one raised,
      // and an error from winding up is dropped.
      py::Error e = py::Error::fetch();
      (void)finish(t);
      return py::err(std::move(e));
    }
    // At a normal end an error from `finish` is raised, since there is no other to hide it.
    py::Result<py::Unit> r = finish(t);
    if (!r) return py::err(std::move(r).error());
    return std::optional<Ref>();
  }
  // The fast path has set the flag already. Here it waits for a value, so that an iterator that
  // ends or fails leaves nothing to count.
  if (!fast) {
    Guard g(t.mu);
    t.uncounted = true;
  }
  return std::optional<Ref>(std::move(value));
}

Ref iter_self(Borrowed self) { return Ref::borrow(self); }

// Ends the track in whatever state it is in. One that has begun goes through `finish`, which does
// nothing the second time.
py::Result<py::Unit> close(Borrowed self) {
  Track& t = tr(self);
  bool begun;
  {
    Guard g(t.mu);
    begun = t.begun;
    // A track that has not begun has no worker and has started no display, so the flag is enough:
    // a later `next` returns the end at once. Test and mark share one lock, so no `next` can begin
    // in between.
    if (!begun) t.finished = true;
  }
  if (begun) return finish(t);
  return py::Unit{};
}

// A function-local static, so the class is built on the first call and then shared.
const py::Class<Track>& track_class() {
  static const py::Class<Track> cls(
      "pyvorn.progress._Track",
      "The iterator that `Progress.track()` and `track()` return: it yields the values of the sequence and "
      "advances the task as they go.",
      {
          py::iter<&iter_self>(),
          py::next<&next>(),
          py::method<&close>("close", "close($self)", "Stop the track early."),
      });
  return cls;
}

// ---- module functions

py::Result<Ref> or_str(Borrowed v, const char* fallback) {
  // A missing argument and an explicit None are treated alike, but an empty string is kept as
  // given.
  if (v && !v.is_none()) return Ref::borrow(v);
  return py::new_str(fallback);
}
// Turns None into an empty reference, so that callers can test an optional argument by its truth.
Borrowed given(Borrowed v) { return (v && !v.is_none()) ? v : Borrowed(); }

// Builds the columns and a display of its own, then a track that owns this display. Nothing is
// iterated or started here: both wait for the first `next`, so a track that is made and dropped
// leaves the console alone.
py::Result<Ref> track_fn(Borrowed sequence, Borrowed description, Borrowed total, Borrowed completed,
                         bool auto_refresh, Borrowed console, bool transient, Borrowed get_time,
                         double refresh_per_second, Borrowed style, Borrowed complete_style, Borrowed finished_style,
                         Borrowed pulse_style, double update_period, bool disable, bool show_speed) {
  py::Result<Ref> tp = py::import_attr("pyvorn._native", "TaskProgressColumn");
  if (!tp) return tp;
  py::Result<Ref> tpc = py::call_kw(*tp, {}, {{"show_speed", bool_obj(show_speed)}});
  if (!tpc) return tpc;
  py::Result<Ref> tr_cls = py::import_attr("pyvorn._native", "TimeRemainingColumn");
  if (!tr_cls) return tr_cls;
  py::Result<Ref> trc = py::call_kw(*tr_cls, {}, {{"elapsed_when_finished", Py_True}});
  if (!trc) return trc;
  // The same text is used for the columns and, further down, for the task.
  py::Result<Ref> desc = or_str(description, "Working...");
  if (!desc) return desc;
  py::Result<Ref> columns = helper_columns(*desc, style, complete_style, finished_style, pulse_style, {*tpc, *trc});
  if (!columns) return columns;
  py::Result<Ref> display = helper_progress(*columns, auto_refresh, given(console), transient, given(get_time),
                                            refresh_per_second, disable);
  if (!display) return display;
  TrackArgs a;
  a.display = *display;
  a.sequence = Ref::borrow(sequence);
  // Left empty otherwise, which tells `begin` to ask the sequence for its length.
  if (given(total)) a.total = Ref::borrow(total);
  if (given(completed)) {
    a.completed = Ref::borrow(completed);
  } else {
    // A real 0 and not an empty reference, because `begin` passes it to the display and
    // `write_count` adds the count to it.
    py::Result<Ref> z = py::checked(PyLong_FromLong(0));
    if (!z) return z;
    a.completed = std::move(*z);
  }
  a.description = *desc;
  a.update_period = update_period;
  a.owns_display = true;
  return new_track(std::move(a));
}

// Declared ahead for `read_display`, which calls it.
py::Result<Ref> read_progress(Borrowed description, bool auto_refresh, Borrowed console, bool transient,
                              Borrowed get_time, double refresh_per_second, Borrowed style, Borrowed complete_style,
                              Borrowed finished_style, Borrowed pulse_style, bool disable);

// The display of a file read (download-style columns), with the description
// it shows and its bound method `method` (wrap_file or open).
struct ReadDisplay {
  Ref display, description, method;
};

// The part shared by `wrap_file_fn` and `open_fn`: settles the description, builds the display and
// looks up the named method on it.
py::Result<ReadDisplay> read_display(const char* method, Borrowed description_arg, bool auto_refresh,
                                     Borrowed console, bool transient, Borrowed get_time, double refresh_per_second,
                                     Borrowed style, Borrowed complete_style, Borrowed finished_style,
                                     Borrowed pulse_style, bool disable) {
  py::Result<Ref> description = or_str(description_arg, "Reading...");
  if (!description) return py::err(std::move(description).error());
  py::Result<Ref> display = read_progress(*description, auto_refresh, console, transient, get_time,
                                          refresh_per_second, style, complete_style, finished_style, pulse_style,
                                          disable);
  if (!display) return py::err(std::move(display).error());
  // The bound method is fetched while `display` still holds the object; the three references are
  // then moved out together.
  py::Result<Ref> bound = py::getattr(*display, method);
  if (!bound) return py::err(std::move(bound).error());
  return ReadDisplay{std::move(*display), std::move(*description), std::move(*bound)};
}

// Uses the download and remaining-time columns in place of those `track_fn` picks. The description
// must be settled by now, as no fallback is applied here.
py::Result<Ref> read_progress(Borrowed description, bool auto_refresh, Borrowed console, bool transient,
                              Borrowed get_time, double refresh_per_second, Borrowed style, Borrowed complete_style,
                              Borrowed finished_style, Borrowed pulse_style, bool disable) {
  py::Result<Ref> dl = py::import_attr("pyvorn._native", "DownloadColumn");
  if (!dl) return dl;
  py::Result<Ref> dlc = py::call(*dl);
  if (!dlc) return dlc;
  py::Result<Ref> tr_cls = py::import_attr("pyvorn._native", "TimeRemainingColumn");
  if (!tr_cls) return tr_cls;
  py::Result<Ref> trc = py::call(*tr_cls);
  if (!trc) return trc;
  py::Result<Ref> columns =
      helper_columns(description, style, complete_style, finished_style, pulse_style, {*dlc, *trc});
  if (!columns) return columns;
  return helper_progress(*columns, auto_refresh, given(console), transient, given(get_time), refresh_per_second,
                         disable);
}

// Pairs the reader with its display in one Python object, which is what the caller of `wrap_file`
// or `open` gets. The display is not started here.
py::Result<Ref> read_context(Borrowed display, Borrowed reader) {
  py::Result<Ref> cls = glue_attr("_ReadContext");
  if (!cls) return cls;
  return py::call(*cls, display, reader);
}

// The display's own `wrap_file` makes the reader; this function adds the display around it. The
// total is handed on as given.
py::Result<Ref> wrap_file_fn(Borrowed file, Borrowed total, Borrowed description, bool auto_refresh,
                             Borrowed console, bool transient, Borrowed get_time, double refresh_per_second,
                             Borrowed style, Borrowed complete_style, Borrowed finished_style, Borrowed pulse_style,
                             bool disable) {
  py::Result<ReadDisplay> d = read_display("wrap_file", description, auto_refresh, console, transient, get_time,
                                           refresh_per_second, style, complete_style, finished_style, pulse_style,
                                           disable);
  if (!d) return py::err(std::move(d).error());
  py::Result<Ref> reader = py::call_kw(d->method, {file}, {{"total", total}, {"description", d->description}});
  if (!reader) return reader;
  return read_context(d->display, *reader);
}

// Like `wrap_file_fn`, but the display's `open` opens the file. The text options are handed on
// untouched, so their checking is left to that method.
py::Result<Ref> open_fn(Borrowed file, std::string_view mode, long long buffering, Borrowed encoding,
                        Borrowed errors, Borrowed newline, Borrowed total, Borrowed description, bool auto_refresh,
                        Borrowed console, bool transient, Borrowed get_time, double refresh_per_second,
                        Borrowed style, Borrowed complete_style, Borrowed finished_style, Borrowed pulse_style,
                        bool disable) {
  py::Result<ReadDisplay> d = read_display("open", description, auto_refresh, console, transient, get_time,
                                           refresh_per_second, style, complete_style, finished_style, pulse_style,
                                           disable);
  if (!d) return py::err(std::move(d).error());
  // `mode` and `buffering` arrive as C++ values and have to become Python objects again for the
  // call.
  py::Result<Ref> m = py::new_str(mode);
  if (!m) return m;
  py::Result<Ref> b = py::checked(PyLong_FromLongLong(buffering));
  if (!b) return b;
  py::Result<Ref> reader = py::call_kw(d->method, {file},
                                       {{"mode", *m},
                                        {"buffering", *b},
                                        {"encoding", encoding},
                                        {"errors", errors},
                                        {"newline", newline},
                                        {"total", total},
                                        {"description", d->description}});
  if (!reader) return reader;
  return read_context(d->display, *reader);
}

}  // namespace

// Moves the arguments into a local track and then into a Python object. `begun` is still false, so
// the destructor of the local leaves the display alone.
py::Result<py::Ref> new_track(TrackArgs args) {
  Track t;
  t.display = std::move(args.display);
  t.sequence = std::move(args.sequence);
  t.total = std::move(args.total);
  t.completed = std::move(args.completed);
  t.task_id = std::move(args.task_id);
  t.description = std::move(args.description);
  t.update_period = args.update_period;
  t.owns_display = args.owns_display;
  // Makes the class if this is its first use, so that a failure there is reported before a value
  // is handed over.
  if (!track_class().type()) return py::err(py::Error::fetch());
  return py::checked(py::to_python(std::move(t)));
}

py::Result<py::Unit> register_track(PyObject* module) { return py::add_class_later<&track_class>(module, "_Track"); }

py::Result<py::Unit> register_track_functions(PyObject* module) {
  // Built once and kept for the life of the process. The shared display keywords are spliced into
  // the three docstrings as string literals, so a change in the macro shows in each of them.
  static const py::Functions rows{{
      py::function<&track_fn>(
          "track",
          "track(sequence, description=None, total=None, completed=None, auto_refresh=True, console=None, "
          "transient=False, get_time=None, refresh_per_second=10.0, style=None, complete_style=None, "
          "finished_style=None, pulse_style=None, update_period=0.1, disable=False, show_speed=True)",
          "`pyvorn.progress.track`: iterate over `sequence` with a progress display."
          "\n"
          "\n"
          "Arguments:\n"
          "  sequence                what to iterate over.\n"
          "  description=None        the task's description (console markup).\n"
          "  total=None              the number of steps, or None for `len(sequence)`.\n"
          "  completed=None          the steps already done.\n"
          DISPLAY_ARGUMENTS
          "  update_period=0.1       seconds between updates of the task.\n"
          "  disable=False           show nothing.\n"
          "  show_speed=True         show the speed when the total is unknown."),
      py::function<&wrap_file_fn>(
          "wrap_file",
          "wrap_file(file, total, *, description=None, auto_refresh=True, console=None, transient=False, "
          "get_time=None, refresh_per_second=10.0, style=None, complete_style=None, finished_style=None, "
          "pulse_style=None, disable=False)",
          "`pyvorn.progress.wrap_file`: read bytes from a file while tracking progress."
          "\n"
          "\n"
          "Arguments:\n"
          "  file                    a binary file object.\n"
          "  total                   the number of bytes.\n"
          "  description=None        the task's description (console markup).\n"
          DISPLAY_ARGUMENTS
          "  disable=False           show nothing."),
      py::function<&open_fn>(
          "open",
          "open(file, mode=\"r\", buffering=-1, encoding=None, errors=None, newline=None, *, total=None, "
          "description=None, auto_refresh=True, console=None, transient=False, get_time=None, "
          "refresh_per_second=10.0, style=None, complete_style=None, finished_style=None, pulse_style=None, "
          "disable=False)",
          "`pyvorn.progress.open`: open a file for reading while tracking progress."
          "\n"
          "\n"
          "Arguments:\n"
          "  file                    a path or a binary file object.\n"
          "  mode=\"r\"                \"r\", \"rb\" or \"rt\".\n"
          "  buffering=-1            as for the built-in `open`.\n"
          "  encoding=None           the text encoding, or None.\n"
          "  errors=None             how decoding errors are handled, as for `open`.\n"
          "  newline=None            newline handling, as for `open`.\n"
          "  total=None              the number of bytes, or None for the file's size.\n"
          "  description=None        the task's description (console markup).\n"
          DISPLAY_ARGUMENTS
          "  disable=False           show nothing."),
  }};
  return py::add_functions(module, rows);
}

}  // namespace pyvorn_native::live::progress

#undef DISPLAY_ARGUMENTS
