// The Python classes RegionId and LiveCoordinator, and the writer that sends
// the coordinator's output to a Python file object.
#include <fmt/format.h>
#include <time.h>

#include <cerrno>
#include <chrono>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/layout/classes.h"
#include "pyvorn_native/ext/status/present.h"
#include "pyvorn_native/ext/terminal/policy.h"
#include "pyvorn_native/ext/terminal/target.h"
#include "pyvorn_native/ext/workflow/classes.h"
#include "pyvorn_native/renderable/object.h"
#include "vorn_ext/a11y/policy.h"
#include "vorn_ext/countdown.h"
#include "vorn_ext/format.h"
#include "vorn_ext/workflow/cancel.h"

namespace pyvorn_native::ext::layout {

namespace live = vorn_ext::live;
namespace target = vorn_ext::target;
using py::Borrowed;
using py::Ref;
using Segments = std::vector<vorn::Segment>;

// Writes to the stored file object, or to sys.stdout as it is at each write.
// Every call takes the interpreter lock; a Python error becomes the writer's
// error text "{type}: {message}".
class PyTextWriter final : public live::Writer {
 public:
  // An empty reference is a valid state: stream() then looks up sys.stdout for each call. A file
  // that was given is held until release() or the end of the writer.
  explicit PyTextWriter(Ref file) : file_(std::move(file)) {}

  // The Writer interface reports failure as a string, so each Python error is taken, turned into
  // text by describe() and not left pending for the engine's code to run into.
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view bytes) override {
    py::Gil gil;
    py::Result<Ref> stream = this->stream();
    if (!stream) return vorn::err(describe(std::move(stream).error()));
    // With "replace", malformed UTF-8 turns into replacement characters and doesn't raise. Each
    // call is decoded on its own, so the bytes of one character have to arrive in the same call.
    py::Result<Ref> text = py::checked(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
    if (!text) return vorn::err(describe(std::move(text).error()));
    py::Result<Ref> written = py::call_method(*stream, "write", *text);
    if (!written) return vorn::err(describe(std::move(written).error()));
    return vorn::Unit{};
  }

  vorn::Result<vorn::Unit, std::string> flush() override {
    py::Gil gil;
    py::Result<Ref> stream = this->stream();
    if (!stream) return vorn::err(describe(std::move(stream).error()));
    py::Result<Ref> method = py::optional_attr(*stream, "flush");
    if (!method) return vorn::err(describe(std::move(method).error()));
    // A file object without a flush attribute is accepted and the flush counts as done; only an
    // error while looking the attribute up is reported.
    if (!*method) return vorn::Unit{};
    py::Result<Ref> done = py::call(*method);
    if (!done) return vorn::err(describe(std::move(done).error()));
    return vorn::Unit{};
  }

  // Shows the file to the garbage collector, which needs this to find a cycle in which the file
  // refers back to its coordinator.
  int traverse(visitproc visit, void* arg) const { return file_.visit(visit, arg); }
  // From here on stream() would fall back to sys.stdout, so anything meant for the file has to be
  // written before this call.
  void release() { file_.reset(); }

 private:
  py::Result<Ref> stream() const {
    if (file_) return file_;
    return py::import_attr("sys", "stdout");
  }

  // Builds texts such as "OSError: disk full". It can't report an error of its own, so each step
  // has a fallback: "?" for a type name that can't be read, and a fixed text when str() of the
  // exception fails.
  static std::string describe(py::Error e) {
    Ref exc = e.instance();
    if (!exc) return "<unknown error>: <exception str() failed>";
    std::string name = "?";
    Ref type_name = Ref::steal(PyType_GetName(Py_TYPE(exc.get())));
    if (type_name) {
      if (py::Result<std::string> n = py::str_of(type_name)) name = std::move(*n);
    }
    // Reading the type name may have left a Python error set, and str() must not be called with
    // one pending. The second clear does the same for a failing str(), so that no error outlives
    // this function.
    PyErr_Clear();
    py::Result<std::string> message = py::str_of(exc);
    PyErr_Clear();
    return fmt::format("{}: {}", name, message ? *message : std::string("<exception str() failed>"));
  }

  Ref file_;
};

PyLiveCoordinator::~PyLiveCoordinator() {
  // A moved-from coordinator has a null core and is passed over here; otherwise moving the value
  // out of make() would end in a call through a null pointer.
  if (!core || core->finished()) return;
  // The lock is taken before the pending error is put aside. Destruction runs in reverse, so the
  // error is put back while the lock is still held.
  py::Gil gil;
  py::KeepPendingError keep;
  (void)core->finish();
}

// The writer is null until make() has set it. It belongs to the core, so it is reached through the
// raw pointer and only for as long as the core lives.
int PyLiveCoordinator::traverse(visitproc visit, void* arg) const { return writer ? writer->traverse(visit, arg) : 0; }

// The garbage collector's clear step runs with the interpreter lock held, so unlike the destructor
// this takes no lock.
void PyLiveCoordinator::clear() {
  if (core && !core->finished()) {
    py::KeepPendingError keep;
    (void)core->finish();
  }
  // Comes after finish(), whose last output still goes through this writer to the file.
  if (writer) writer->release();
}

py::Error live_error(const live::LiveError& error) {
  return errors::LiveCoordinatorError::new_err(error.message());
}

namespace {

// Takes and returns the error by value so that the argument's name can be attached inside a single
// return expression.
py::Error noted(py::Error e, const char* name) {
  e.while_processing(name);
  return e;
}

// The coordinator's default target: an interactive 80x24 terminal.
target::RenderTarget default_target() {
  // Nothing is asked of the real output: without a target argument even a plain file is treated as
  // an interactive truecolor terminal of this size.
  target::RenderTarget t;
  t.kind = target::TargetKind::Terminal;
  t.width = 80;
  t.height = 24;
  t.color_system = vorn::ColorSystem::Truecolor;
  t.sixel = vorn::SixelSupport::Unsupported;
  t.interactive = true;
  t.unicode = true;
  t.hyperlinks = true;
  return t;
}

// The segments of a Python object rendered for the target, off screen.
py::Result<Segments> render_for(const target::RenderTarget& t, Borrowed obj) {
  // Conversion and rendering both run inside the scope, so they work under the same width, height
  // and interactivity.
  return common::scoped(t.width, t.height, t.interactive, [&]() -> py::Result<Segments> {
    py::Result<std::unique_ptr<vorn::Renderable>> r = renderable::to_renderable(obj);
    if (!r) return py::err(std::move(r).error());
    return t.segments(**r);
  });
}

template <typename T>
py::Result<T> checked_live(live::LiveResult<T> r) {
  if (!r) return py::err(live_error(r.error()));
  return std::move(*r);
}

// Separate from checked_live because the engine's Unit and the binding's Unit are different types,
// so the value can't simply be moved across.
py::Result<py::Unit> unit_live(live::LiveResult<vorn::Unit> r) {
  if (!r) return py::err(live_error(r.error()));
  return py::Unit{};
}

py::Result<PyLiveCoordinator> make(Borrowed file, Borrowed target_obj) {
  std::optional<target::RenderTarget> t;
  if (target_obj.is_none()) {
    t = default_target();
  } else {
    const target::RenderTarget* read = terminal::as_render_target(target_obj);
    if (!read) return py::err(noted(py::not_an_instance(target_obj, "RenderTarget"), "target"));
    // The settings are copied, as read points into the Python object and nothing here keeps that
    // object alive.
    t = *read;
  }
  auto writer = std::make_unique<PyTextWriter>(file.is_none() ? Ref() : Ref::borrow(file));
  PyLiveCoordinator c;
  // Taken before the unique_ptr is moved into the core. The move hands over ownership and leaves
  // the writer at its address, so the pointer stays good for as long as the core does.
  c.writer = writer.get();
  // This copy has to be made first, because the next line moves *t into the core.
  c.target = std::make_shared<const target::RenderTarget>(*t);
  c.core = std::make_unique<live::LiveCoordinator>(std::move(*t), std::move(writer));
  return c;
}

py::Result<PyRegionId> add(PyLiveCoordinator& c, Borrowed renderable) {
  // The content is rendered before the core is called, so an exception from the renderable means
  // no region is added. update() and print() keep the same order.
  py::Result<Segments> s = render_for(*c.target, renderable);
  if (!s) return py::err(std::move(s).error());
  py::Result<live::RegionId> id = checked_live(c.core->add(std::move(*s)));
  if (!id) return py::err(std::move(id).error());
  return PyRegionId{std::move(*id)};
}

py::Result<py::Unit> update(PyLiveCoordinator& c, const PyRegionId& region, Borrowed renderable) {
  py::Result<Segments> s = render_for(*c.target, renderable);
  if (!s) return py::err(std::move(s).error());
  // This replaces the content; painting it is the work of refresh(), which is why countdown()
  // follows each update with one.
  return unit_live(c.core->update(region.core, std::move(*s)));
}

py::Result<py::Unit> remove(PyLiveCoordinator& c, const PyRegionId& region) {
  return unit_live(c.core->remove(region.core));
}

py::Result<py::Unit> refresh(PyLiveCoordinator& c) { return unit_live(c.core->refresh()); }

py::Result<py::Unit> resize(PyLiveCoordinator& c, std::size_t width, std::size_t height) {
  return unit_live(c.core->resize(width, height));
}

py::Result<py::Unit> print(PyLiveCoordinator& c, Borrowed renderable) {
  py::Result<Segments> s = render_for(*c.target, renderable);
  if (!s) return py::err(std::move(s).error());
  return unit_live(c.core->print(*s));
}

py::Result<py::Unit> finish(PyLiveCoordinator& c) { return unit_live(c.core->finish()); }

py::Result<py::Unit> present(PyLiveCoordinator& c, Borrowed notifications, Borrowed now) {
  py::Result<common::Duration> at = common::seconds(now);
  if (!at) return py::err(noted(std::move(at).error(), "now"));
  // Tested before the notifications are handed on, so a closed coordinator is reported as Closed
  // at once. A bad `now` is still reported first.
  if (c.core->finished()) return py::err(live_error(live::LiveError(live::LiveError::Kind::Closed)));
  // Two layers of result: the outer one carries Python errors, the inner one the engine's. Both
  // need a test, and only the inner error is turned into a LiveCoordinatorError.
  py::Result<vorn::Result<vorn::Unit, live::LiveError>> shown =
      status::present(notifications, *c.core, *c.target, vorn_ext::format::Duration{at->seconds, at->nanos});
  if (!shown) return py::err(std::move(shown).error());
  if (!*shown) return py::err(live_error(shown->error()));
  return py::Unit{};
}

// Dividing by the double 1e9 keeps the fraction: 2 seconds and 500000000 nanos give 2.5.
double as_seconds(vorn_ext::format::Duration d) { return static_cast<double>(d.seconds) + d.nanos / 1e9; }

// Sleeps `step` without the interpreter lock, in slices, running the pending
// signal handlers after each; a handler's exception ends the sleep.
py::Result<py::Unit> sleep_natively(vorn_ext::format::Duration step) {
  using Clock = std::chrono::steady_clock;
  const auto length = std::chrono::nanoseconds(vorn_ext::format::wait_nanos(step));
  // The deadline is fixed once, so naps cut short and time spent in signal handlers don't lengthen
  // the sleep. A step of 120 ms becomes naps of about 50, 50 and 20 ms.
  const Clock::time_point deadline = Clock::now() + length;
  constexpr auto SLICE = std::chrono::milliseconds(50);
  for (;;) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return py::Unit{};
    const auto nap = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min<Clock::duration>(left, SLICE));
    {
      // The lock is released for the nap alone. The inner scope takes it back before
      // PyErr_CheckSignals, which must be called with it held.
      py::AllowThreads nogil;
      // nanosleep needs the nanosecond part below one second, hence the split: a nap of 50 ms is
      // {0, 50000000}.
      timespec ts{static_cast<time_t>(nap.count() / 1'000'000'000), static_cast<long>(nap.count() % 1'000'000'000)};
      // A signal cuts the nap short (EINTR): its handler runs just below.
      (void)nanosleep(&ts, nullptr);
    }
    // Python runs signal handlers only in the main thread; in another thread this returns 0 and
    // the loop goes on to the deadline.
    if (PyErr_CheckSignals() < 0) return py::err(py::Error::fetch());
  }
}

// Reads the arguments, draws the first frame, then either prints it once and waits (still) or
// animates it in a region of its own. In both cases wait.run() drives the waiting through the
// sleeper callback, and the animated way adds a drawing callback. Callbacks can only answer true
// or false, so each stores its error in a local before returning false, and those locals are
// looked at after run() returns.
py::Result<std::string> countdown(PyLiveCoordinator& c, Borrowed total_obj, Borrowed frame, Borrowed tick_obj,
                                  Borrowed cancel_obj, bool animate, Borrowed policy_obj, Borrowed sleep) {
  py::Result<common::Duration> total = common::seconds(total_obj);
  if (!total) return py::err(noted(std::move(total).error(), "total"));
  const vorn_ext::format::Duration total_d{total->seconds, total->nanos};
  vorn_ext::countdown::CountdownWait wait(total_d);
  if (!tick_obj.is_none()) {
    py::Result<common::Duration> tick = common::seconds(tick_obj);
    if (!tick) return py::err(noted(std::move(tick).error(), "tick"));
    wait.tick(vorn_ext::format::Duration{tick->seconds, tick->nanos});
  }
  if (!cancel_obj.is_none()) {
    py::Result<std::optional<vorn_ext::workflow::cancel::CancelToken>> token = workflow::cancel_arg(cancel_obj);
    if (!token) return py::err(noted(std::move(token).error(), "cancel"));
    if (*token) wait.cancel(std::move(**token));
  }
  // One reason is enough to hold the picture still. The policy below can only add a reason: it
  // never turns animation back on for animate=False or a non-interactive target.
  bool still = !animate || !c.target->interactive;
  if (!policy_obj.is_none()) {
    py::Result<std::optional<vorn_ext::a11y::policy::AccessibilityPolicy>> policy = terminal::policy_arg(policy_obj);
    if (!policy) return py::err(noted(std::move(policy).error(), "policy"));
    if (*policy) still = still || (*policy)->no_animation || (*policy)->reduced_motion;
  }

  const target::RenderTarget& t = *c.target;
  // Calls the Python frame function with the seconds left as a float and renders whatever it
  // returns. Errors are returned, and a caller inside a callback has to store them itself.
  const auto draw = [&](double seconds_left) -> py::Result<Segments> {
    Ref left = Ref::steal(PyFloat_FromDouble(seconds_left));
    if (!left) return py::err(py::Error::fetch());
    py::Result<Ref> shown = py::call(frame, left);
    if (!shown) return py::err(std::move(shown).error());
    return render_for(t, *shown);
  };

  // The first Python exception (from frame, its rendering, a sleep or a
  // signal handler) stops the countdown at once; so does an engine error.
  std::optional<py::Error> python_error;
  // Kept apart from python_error because the two end differently: after an engine failure the
  // function returns without touching the region again, while after a Python error the region is
  // removed first.
  std::optional<live::LiveError> live_failure;
  wait.sleeper([&](vorn_ext::format::Duration step, bool) {
    // A Python sleep replaces the native one entirely. It receives the step as float seconds, and
    // the slicing and signal checks of sleep_natively don't apply to it.
    if (!sleep.is_none()) {
      Ref seconds = Ref::steal(PyFloat_FromDouble(as_seconds(step)));
      // A float that could not be created is turned into the same kind of result as a failed call,
      // so one test covers both.
      py::Result<Ref> done = seconds ? py::call(sleep, seconds) : py::Result<Ref>(py::err(py::Error::fetch()));
      if (!done) {
        python_error = std::move(done).error();
        return false;
      }
      return true;
    }
    py::Result<py::Unit> slept = sleep_natively(step);
    if (!slept) {
      python_error = std::move(slept).error();
      return false;
    }
    return true;
  });
  // Whatever is not Cancelled reads as "elapsed", including a run that a callback stopped. The
  // stored errors therefore have to be tested before this name is returned.
  const auto outcome_name = [](vorn_ext::countdown::CountdownWait::Outcome o) {
    return std::string(o == vorn_ext::countdown::CountdownWait::Outcome::Cancelled ? "cancelled" : "elapsed");
  };

  // Drawn before anything is printed or added, so a failing frame function leaves the output as it
  // was. A total of 10 seconds calls frame(10.0).
  py::Result<Segments> first = draw(as_seconds(total_d));
  if (!first) return py::err(std::move(first).error());

  if (still) {
    if (py::Result<py::Unit> printed = unit_live(c.core->print(*first)); !printed) return py::err(std::move(printed).error());
    // No drawing callback is passed, so python_error, set by the sleeper, is the only stored error
    // to look at here.
    vorn_ext::countdown::CountdownWait::Outcome o = wait.run(nullptr);
    if (python_error) return py::err(std::move(*python_error));
    return outcome_name(o);
  }

  py::Result<live::RegionId> id = checked_live(c.core->add(std::move(*first)));
  if (!id) return py::err(std::move(id).error());
  vorn_ext::countdown::CountdownWait::Outcome o = wait.run([&](double seconds_left) {
    py::Result<Segments> shown = draw(seconds_left);
    if (!shown) {
      python_error = std::move(shown).error();
      return false;
    }
    if (live::LiveResult<vorn::Unit> u = c.core->update(*id, std::move(*shown)); !u) {
      live_failure = u.error();
      return false;
    }
    if (live::LiveResult<vorn::Unit> r = c.core->refresh(); !r) {
      live_failure = r.error();
      return false;
    }
    return true;
  });
  if (live_failure) return py::err(live_error(*live_failure));
  // Runs for a Python error as well, so an exception from frame or sleep doesn't leave the
  // countdown's region behind.
  live::LiveResult<vorn::Unit> removed = c.core->remove(*id);
  // After a failed removal the refresh is skipped and a success put in its place, so that the
  // error reported below is the removal's.
  live::LiveResult<vorn::Unit> refreshed = removed ? c.core->refresh() : live::LiveResult<vorn::Unit>(vorn::Unit{});
  // The Python error goes first: it is what stopped the countdown, and a failure while tidying up
  // must not hide it.
  if (python_error) return py::err(std::move(*python_error));
  if (!removed) return py::err(live_error(removed.error()));
  if (!refreshed) return py::err(live_error(refreshed.error()));
  return outcome_name(o);
}

// Takes the Python object and not the native value because `with` needs the very same object back.
// The borrow is therefore checked by hand, and the call fails while another one holds the object
// mutably.
py::Result<Ref> enter(Borrowed self) {
  py::SharedBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return Ref::borrow(self);
}

py::Result<bool> exit_(PyLiveCoordinator& c, Borrowed) {
  py::Result<py::Unit> done = finish(c);
  if (!done) return py::err(std::move(done).error());
  // False tells Python not to swallow an exception raised in the `with` block. A failing finish()
  // raises from here.
  return false;
}

}  // namespace

const py::Class<PyRegionId>& region_id_class() {
  // The member list is empty, so no constructor is declared here; ids come from add().
  static const py::Class<PyRegionId> cls("pyvorn.ext.live.RegionId",
                                         "A region of a `LiveCoordinator` (`add` returns one).", {});
  return cls;
}

const py::Class<PyLiveCoordinator>& live_coordinator_class() {
  // The signature texts carry defaults that the functions rely on: file, target, tick, cancel,
  // policy and sleep are tested with is_none() alone, so their default has to stay None.
  static const py::Class<PyLiveCoordinator> cls(
      "pyvorn.ext.live.LiveCoordinator",
      "`LiveCoordinator(file=None, *, target=None)`: several live regions\n"
      "(progress, status, toasts) and ordinary printed lines, all through one\n"
      "writer so nothing tears. `target` is a `RenderTarget` (default: an\n"
      "interactive 80x24 terminal). Use as a context manager, or call\n"
      "`finish()`.",
      {
          py::init<&make>("LiveCoordinator(file=None, *, target=None)"),
          py::method<&add>("add", "add($self, renderable)", "Add a region showing `renderable`; returns its id."),
          py::method<&update>("update", "update($self, region, renderable)", "Replace a region's content."),
          py::method<&remove>("remove", "remove($self, region)", "Remove `region` from the layout."),
          py::method<&refresh>("refresh", "refresh($self)", "Repaint the regions that changed."),
          py::method<&resize>("resize", "resize($self, width, height)", "Lay the regions out again for a screen of `width` by `height` cells."),
          py::method<&print>("print", "print($self, renderable)", "Print `renderable` above the regions."),
          py::method<&finish>("finish", "finish($self)",
                              "Clear the regions (or, not interactive, write their final state)."),
          py::method<&present>("present", "present($self, notifications, now)",
                               "Show `notifications` in one region (log lines printed above), as of\n"
                               "`now` seconds."),
          py::method<&countdown>(
              "countdown",
              "countdown($self, total, frame, *, tick=None, cancel=None, animate=True, policy=None, sleep=None)",
              "Count down `total` seconds in a region, drawing `frame(seconds_left)`\n"
              "each tick (printed once, not animated, with `animate=False`, a\n"
              "non-interactive target or a reduced-motion `policy`).\n"
              "`\"elapsed\"` or `\"cancelled\"`."),
          py::method<&enter>("__enter__", "__enter__($self)", ""),
          py::method<&exit_>("__exit__", "__exit__($self, *_args)", ""),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::layout
