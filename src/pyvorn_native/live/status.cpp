/*
 * Shows a message beside an animated spinner by giving a spinner object to a transient Live
 * display, which turns it into a fresh frame whenever it draws. `Status` owns the display and
 * remembers the message, style and speed as they were last passed, while `StatusSpinner` holds the
 * converted values that are drawn. An update without a spinner name changes the current spinner in
 * place, and one with a name builds a new spinner from the remembered values and hands it to the
 * display. Both objects guard their changing fields with a mutex of their own, held only to copy
 * or swap values and not while Python code is called.
 */
#include "pyvorn_native/live/status.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "pyvorn_native/live/util.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/spinner.h"
#include "vorn/spinner_data.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "vorn_ext/sanitize.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::status {

namespace {

// ---- _StatusSpinner

struct SpinnerState {
  vorn::Spinner spinner;
  // When unset, the frame is appended without a style.
  std::optional<vorn::StyleType> style;
  py::Ref text;  // a Python Text, another renderable, or null
};

// The mutex and the state sit behind pointers for two reasons: a std::mutex cannot be moved, yet
// `create` moves the whole struct into a Python object, and the methods take a const reference but
// still have to lock and change the state.
struct StatusSpinner {
  std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
  std::unique_ptr<SpinnerState> s = std::make_unique<SpinnerState>();
  int traverse(visitproc visit, void* arg) const {
    // The garbage collector can run while this thread already holds the mutex, so waiting here
    // could deadlock. Reporting nothing is harmless: a reference the collector does not see counts
    // as one from outside, and the text stays alive for this pass.
    std::unique_lock<std::mutex> l(*mutex, std::try_to_lock);
    if (!l.owns_lock()) return 0;
    return s->text.visit(visit, arg);
  }
  void clear() {
    py::Ref t;
    std::unique_lock<std::mutex> l(*mutex, std::try_to_lock);
    if (!l.owns_lock()) return;
    // The reference is moved out under the lock and dropped after it, because dropping the last
    // one can run Python code that comes back to this object.
    t = std::move(s->text);
    l.unlock();
  }
};

// A message as the spinner holds it: a str becomes a Text through console
// markup (emoji codes replaced, no highlighting); None is no text; anything
// else is held as a renderable.
py::Result<py::Ref> spinner_text(py::Borrowed obj) {
  // No text is a null Ref rather than Python's None, so the drawing code can test it with a plain
  // `if (text)`; `text_get` turns it back into None for Python.
  if (!obj || obj.is_none()) return py::Ref();
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> s = to_str(obj);
    if (!s) return py::err(std::move(s).error());
    // A message names files, hosts and the like: none of its controls may
    // reach the terminal.
    if (vorn_ext::sanitize::has_terminal_controls(*s)) *s = vorn_ext::sanitize::sanitize_terminal_controls(*s);
    py::Result<vorn::Text> t = renderable::render_str_with(*s, true, true, false, {}, py::Borrowed(), std::nullopt);
    if (!t) return py::err(std::move(t).error());
    return new_text(std::move(*t));
  }
  // A Text holding terminal controls comes back as a new Text, so the object held is not
  // necessarily the one passed in.
  return inert_message(obj);
}

// Declared ahead of its definition because `create` needs the class, while the class's method
// table names functions defined further down.
const py::Class<StatusSpinner>& spinner_class();

// Builds a spinner object from Python values. The name is checked before the text and style are
// converted, so an unknown name is the first error seen: 'nope' raises a KeyError reading "no
// spinner called 'nope'".
py::Result<py::Ref> create(py::Borrowed name, py::Borrowed text, py::Borrowed style, double speed) {
  py::Result<std::string> n = py::from_python<std::string>(name);
  if (!n) return py::err(std::move(n).error());
  if (!vorn::spinner_data::spinner_frames(*n)) {
    py::Result<std::string> r = py::repr_of(name);
    if (!r) return py::err(std::move(r).error());
    return py::err(py::key_error(fmt::format("no spinner called {}", *r)));
  }
  StatusSpinner sp;
  sp.s->spinner = vorn::Spinner::create(*n);
  sp.s->spinner.speed = speed;
  py::Result<py::Ref> t = spinner_text(text);
  if (!t) return t;
  sp.s->text = std::move(*t);
  py::Result<std::optional<vorn::StyleType>> st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  sp.s->style = std::move(*st);
  // Only the call matters, not its result: the Python type has to exist before `to_python` makes
  // an instance of it.
  spinner_class().type();
  return py::checked(py::to_python(std::move(sp)));
}

// Changes only what is given. Null, None and false values such as "" or a speed of 0 keep what is
// held. All conversions come before the lock, since they can run Python code and can fail, so a
// bad style leaves the text unchanged too.
py::Result<py::Unit> update_with(const StatusSpinner& self, py::Borrowed text, py::Borrowed style, py::Borrowed speed) {
  std::optional<py::Ref> new_text_obj;
  // The outer optional says whether to change the style; the inner one is the new value, which may
  // itself be no style.
  std::optional<std::optional<vorn::StyleType>> new_style;
  std::optional<double> new_speed;
  if (text && !text.is_none()) {
    py::Result<bool> t = py::truth(text);
    if (!t) return py::err(std::move(t).error());
    if (*t) {
      py::Result<py::Ref> conv = spinner_text(text);
      if (!conv) return py::err(std::move(conv).error());
      new_text_obj = std::move(*conv);
    }
  }
  if (style && !style.is_none()) {
    py::Result<bool> t = py::truth(style);
    if (!t) return py::err(std::move(t).error());
    if (*t) {
      py::Result<std::optional<vorn::StyleType>> st = style::style_type(style);
      if (!st) return py::err(std::move(st).error());
      new_style = std::move(*st);
    }
  }
  if (speed && !speed.is_none()) {
    py::Result<double> v = py::from_python<double>(speed);
    if (!v) return py::err(std::move(v).error().while_processing("speed"));
    // Zero counts as not given: speed=2 is stored as 2.0, and speed=0 leaves the current speed.
    if (*v != 0) new_speed = *v;
  }
  // Declared before the lock guard and therefore destroyed after it, so the replaced text is
  // released with the mutex free.
  py::Ref old;
  std::lock_guard<std::mutex> l(*self.mutex);
  if (new_text_obj) old = std::exchange(self.s->text, std::move(*new_text_obj));
  if (new_style) self.s->style = std::move(*new_style);
  // Text and style are kept in SpinnerState, not in the core spinner, so the speed is all that is
  // passed on.
  if (new_speed) self.s->spinner.update(std::nullopt, std::nullopt, *new_speed);
  return py::Unit{};
}

// The frame for `time` in the held style, and the held text.
std::pair<vorn::Text, py::Ref> frame_at(const StatusSpinner& self, double time) {
  // Everything is copied out under the lock and used after it. The copied reference keeps the text
  // alive even if another thread replaces it in the meantime.
  std::string frame;
  std::optional<vorn::StyleType> style;
  py::Ref text;
  {
    std::lock_guard<std::mutex> l(*self.mutex);
    // Only the characters of the frame are taken, so that the held style is the one applied to
    // them.
    frame = self.s->spinner.render(time).plain();
    style = self.s->style;
    text = self.s->text;
  }
  vorn::Text out;
  if (style) out.append(frame, *style);
  else out.append(frame);
  return {std::move(out), std::move(text)};
}

// Gives a single Text for a time chosen by the caller: a frame "*" with the text "Working" becomes
// "* Working", and an empty text adds no trailing space. A held renderable that has no Text form
// does not appear here; `to_renderable` is what draws it.
py::Result<py::Ref> render(const StatusSpinner& self, double time) {
  auto [frame, text] = frame_at(self, time);
  if (text) {
    std::optional<vorn::Text> held = core_text(text);
    if (held && !held->plain().empty()) {
      frame.append(" ");
      frame.append_text(*held);
    }
  }
  return new_text(std::move(frame));
}

py::Ref text_get(const StatusSpinner& self) {
  std::lock_guard<std::mutex> l(*self.mutex);
  return self.s->text ? self.s->text : py::Ref::none();
}

py::Result<py::Unit> spinner_update(const StatusSpinner& self, py::Borrowed text, py::Borrowed style,
                                    py::Borrowed speed) {
  return update_with(self, text, style, speed);
}

// Picks the frame from the console's clock at the moment of drawing, so the animation follows
// elapsed time and not the number of redraws. The result takes one of three forms: the frame
// alone, frame and text joined in one Text, or a grid with the frame beside another renderable.
py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(const StatusSpinner& self) {
  py::Result<renderable::AmbientRef> amb = renderable::ambient();
  if (!amb) return py::err(std::move(amb).error());
  py::Result<py::Ref> clock = console_clock((*amb)->console);
  if (!clock) return py::err(std::move(clock).error());
  py::Result<py::Ref> now = py::call(*clock);
  if (!now) return py::err(std::move(now).error());
  py::Result<double> t = py::from_python<double>(*now);
  if (!t) return py::err(std::move(t).error());
  auto [frame, text] = frame_at(self, *t);
  bool shown = false;
  if (text) {
    // Asking for the truth of an object can run Python code, so it is done on the copied reference
    // after `frame_at` has let go of the mutex.
    py::Result<bool> truthy = py::truth(text);
    if (!truthy) return py::err(std::move(truthy).error());
    shown = *truthy;
  }
  if (!shown) return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn::TextRenderable>(std::move(frame)));
  // Text is joined to the frame as one run with a single space between them; the grid below is
  // only for objects that cannot be appended to a Text.
  if (std::optional<vorn::Text> held = core_text(text)) {
    frame.append(" ");
    frame.append_text(*held);
    return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn::TextRenderable>(std::move(frame)));
  }
  auto grid = std::make_unique<vorn::Table>(vorn::Table::grid());
  grid->padding = vorn::PaddingSizes{1, 1, 1, 1};
  // One column for each of the two cells in the row, both with an empty header.
  grid->add_column_with(vorn::Cell(std::string()), vorn::ColumnOptions());
  grid->add_column_with(vorn::Cell(std::string()), vorn::ColumnOptions());
  std::vector<vorn::Cell> cells;
  cells.emplace_back(std::move(frame));
  cells.emplace_back(renderable::PyRenderable::shared(text, std::nullopt));
  grid->add_row_cells(std::move(cells));
  return std::unique_ptr<vorn::Renderable>(std::move(grid));
}

const py::Class<StatusSpinner>& spinner_class() {
  static const py::Class<StatusSpinner> cls(
      "pyvorn.status._StatusSpinner",
      "The spinner a `Status` shows; it renders the frame for the console's clock (`console.get_time()`).",
      {
          py::getter<&text_get>("text", "The text shown beside the frame, or None."),
          py::method<&render>("render", "render($self, time)", "The frame (and text) at `time`."),
          py::method<&spinner_update>("update", "update($self, *, text=None, style=None, speed=None)",
                                      "Change the text, the style or the speed."),
      });
  return cls;
}

// ---- Status

struct StatusFields {
  // The message as passed, not the converted text, because a later change of spinner converts it
  // again for the new object.
  py::Ref status;
  py::Ref spinner_style;
  // The `_StatusSpinner` last given to the live display; in-place updates act on this object.
  py::Ref spinner;
  double speed = 1.0;
};

// `live` is set once in `make_status` and not replaced, so it is read without the mutex. The mutex
// guards everything behind `f`, which is a pointer so that const methods can change it.
struct Status {
  py::Ref live;
  std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
  std::unique_ptr<StatusFields> f = std::make_unique<StatusFields>();
  int traverse(visitproc visit, void* arg) const {
    if (int e = live.visit(visit, arg)) return e;
    // Not waiting matters here for the same reason as in StatusSpinner: the collector may
    // interrupt a thread that holds this mutex.
    std::unique_lock<std::mutex> l(*mutex, std::try_to_lock);
    if (!l.owns_lock()) return 0;
    if (int e = f->status.visit(visit, arg)) return e;
    if (int e = f->spinner_style.visit(visit, arg)) return e;
    return f->spinner.visit(visit, arg);
  }
  void clear() {}
};

// Makes the spinner first, because the live display takes it as its renderable. The Status is
// filled in only after both exist, so a failure at any step leaves no half-built object.
py::Result<Status> make_status(py::Borrowed status, py::Borrowed console, std::string spinner, py::Borrowed spinner_style,
                               double speed, double refresh_per_second) {
  py::Ref style;
  if (!spinner_style || spinner_style.is_none()) {
    // The default is a style name, which `create` converts like any style the caller passes.
    py::Result<py::Ref> s = py::new_str("status.spinner");
    if (!s) return py::err(std::move(s).error());
    style = std::move(*s);
  } else {
    style = py::Ref::borrow(spinner_style);
  }
  py::Result<py::Ref> name = py::new_str(spinner);
  if (!name) return py::err(std::move(name).error());
  py::Result<py::Ref> sp = create(*name, status, style, speed);
  if (!sp) return py::err(std::move(sp).error());
  // The display is reached through its Python class, so it is built and driven by ordinary Python
  // calls.
  py::Result<py::Ref> live_cls = py::import_attr("pyvorn._native", "Live");
  if (!live_cls) return py::err(std::move(live_cls).error());
  py::Ref rate = py::Ref::steal(PyFloat_FromDouble(refresh_per_second));
  if (!rate) return py::err(py::Error::fetch());
  // A missing console is passed on as None, leaving the choice to Live. `transient` is fixed at
  // True and is not an option of Status.
  py::Result<py::Ref> live = py::call_kw(*live_cls, {*sp},
                                         {{"console", console ? console : py::Borrowed(Py_None)},
                                          {"refresh_per_second", rate},
                                          {"transient", py::Borrowed(Py_True)}});
  if (!live) return py::err(std::move(live).error());
  Status s;
  s.live = std::move(*live);
  s.f->status = py::Ref::borrow(status);
  s.f->spinner_style = std::move(style);
  s.f->spinner = std::move(*sp);
  s.f->speed = speed;
  return s;
}

// Stores the given values, then takes one of two paths: with a spinner name it replaces the
// spinner object, without one it updates the current object. An argument that is None keeps the
// remembered value.
py::Result<py::Unit> status_update(const Status& self, py::Borrowed status, std::optional<std::string> spinner,
                                   py::Borrowed spinner_style, std::optional<double> speed) {
  py::Ref message, style, current;
  double sp;
  {
    // These outlive the lock guard declared after them, so the old objects are released once the
    // mutex is free.
    py::Ref old_status, old_style;
    std::lock_guard<std::mutex> l(*self.mutex);
    if (status && !status.is_none()) old_status = std::exchange(self.f->status, py::Ref::borrow(status));
    if (spinner_style && !spinner_style.is_none())
      old_style = std::exchange(self.f->spinner_style, py::Ref::borrow(spinner_style));
    if (speed) self.f->speed = *speed;
    // A snapshot of the merged values. The rest of the function works from it without the mutex,
    // since building a spinner and calling the display run Python code that may read this Status.
    message = self.f->status;
    style = self.f->spinner_style;
    sp = self.f->speed;
    current = self.f->spinner;
  }
  if (spinner) {
    py::Result<py::Ref> name = py::new_str(*spinner);
    if (!name) return py::err(std::move(name).error());
    // An unknown name fails here, before the swap, so the display keeps the spinner it has.
    py::Result<py::Ref> made = create(*name, message, style, sp);
    if (!made) return py::err(std::move(made).error());
    {
      py::Ref old;
      std::lock_guard<std::mutex> l(*self.mutex);
      old = std::exchange(self.f->spinner, *made);
    }
    py::Result<py::Ref> fn = py::getattr(self.live, "update");
    if (!fn) return py::err(std::move(fn).error());
    // The display still holds the old spinner object and must be told about the new one.
    py::Result<py::Ref> r = py::call_kw(*fn, {*made}, {{"refresh", py::Borrowed(Py_True)}});
    if (!r) return py::err(std::move(r).error());
    return py::Unit{};
  }
  py::Ref speed_obj = py::Ref::steal(PyFloat_FromDouble(sp));
  if (!speed_obj) return py::err(py::Error::fetch());
  // The display already holds this object, so it needs no call and picks up the change the next
  // time it draws. `current` is an owned reference and stays valid if another thread swaps the
  // spinner.
  return update_with(*py::instance_value<StatusSpinner>(current), message, style, speed_obj);
}

py::Result<py::Unit> status_start(const Status& self) {
  py::Result<py::Ref> r = py::call_method(self.live, "start");
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}
py::Result<py::Unit> status_stop(const Status& self) {
  py::Result<py::Ref> r = py::call_method(self.live, "stop");
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}
// Takes the Python object and not the Status inside it, because `with ... as` has to receive that
// same object. If starting fails the error is raised, and Python then does not call `__exit__`.
py::Result<py::Ref> status_enter(py::Borrowed self) {
  if (auto r = status_start(*py::instance_value<Status>(self)); !r) return py::err(std::move(r).error());
  return py::Ref::borrow(self);
}
// Stops the display whether or not the block raised. The exception details are ignored and nothing
// true is returned, so an exception carries on to the caller.
py::Result<py::Unit> status_exit(const Status& self, py::Borrowed) { return status_stop(self); }
// Also serves as `__vorn__`, so printing a Status draws its current spinner. The reference is
// copied under the mutex because `status_update` can swap it from another thread.
py::Ref status_spinner(const Status& self) {
  std::lock_guard<std::mutex> l(*self.mutex);
  return self.f->spinner;
}
py::Ref status_message(const Status& self) {
  std::lock_guard<std::mutex> l(*self.mutex);
  return self.f->status;
}
py::Ref status_style(const Status& self) {
  std::lock_guard<std::mutex> l(*self.mutex);
  return self.f->spinner_style;
}
double status_speed(const Status& self) {
  std::lock_guard<std::mutex> l(*self.mutex);
  return self.f->speed;
}
// Asked of the display on each call, so there is no second copy of the console to keep in step.
py::Result<py::Ref> status_console(const Status& self) { return py::getattr(self.live, "console"); }
py::Ref status_live(const Status& self) { return self.live; }

const py::Class<Status>& status_class() {
  static const py::Class<Status> cls(
      "pyvorn.status.Status",
      "A message beside an animated spinner, redrawn in place."
      "\n"
      "\n"
      "Arguments:\n"
      "  status                  the message.\n"
      "  console=None            the console of the live display.\n"
      "  spinner=\"dots\"          the spinner's name.\n"
      "  spinner_style=\"status.spinner\"\n"
      "                          the spinner's style.\n"
      "  speed=1.0               the speed of the animation.\n"
      "  refresh_per_second=12.5\n"
      "                          how often it is redrawn.",
      {
          py::init<&make_status>("Status(status, *, console=None, spinner=\"dots\", "
                                 "spinner_style=\"status.spinner\", speed=1.0, refresh_per_second=12.5)"),
          py::method<&status_update>("update",
                                     "update($self, status=None, *, spinner=None, spinner_style=None, speed=None)",
                                     "Change the message, spinner, its style or its speed."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  status=None         a new message, or None to keep it.\n"
                                     "  spinner=None        a new spinner name, or None to keep it.\n"
                                     "  spinner_style=None  a new style, or None to keep it.\n"
                                     "  speed=None          a new speed, or None to keep it."),
          py::method<&status_start>("start", "start($self)", "Start showing the status."),
          py::method<&status_stop>("stop", "stop($self)", "Stop showing the status."),
          py::method<&status_enter>("__enter__", "__enter__($self)", ""),
          py::method<&status_exit>("__exit__", "__exit__($self, *_args)", ""),
          py::method<&status_spinner>("__vorn__", "__vorn__($self)", "The spinner shown."),
          py::getter<&status_spinner>("renderable", "The spinner shown."),
          py::getter<&status_message>("status", "The message."),
          py::getter<&status_style>("spinner_style", "The spinner's style."),
          py::getter<&status_speed>("speed", "The speed of the animation."),
          py::getter<&status_console>("console", "The console of the live display."),
          py::getter<&status_live>("_live", "The live display."),
      });
  return cls;
}

}  // namespace

// The spinner is registered together with `to_renderable`, which lets the native renderer draw it
// directly. Status is an ordinary class that is drawn through its `__vorn__` method.
py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = renderable::add_renderable_class_later<&to_renderable, &spinner_class>(module, "_StatusSpinner"); !r) return r;
  return py::add_class_later<&status_class>(module, "Status");
}

}  // namespace pyvorn_native::live::status
