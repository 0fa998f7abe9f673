/*
 * Holds a bar's settings as the Python objects the caller gave and turns them into an engine bar
 * when it is drawn. A read copies the fields out under the object's mutex and converts the copies
 * afterwards, because float and style conversion can run Python code that comes back to the same
 * object. Drawing goes from the console hook or the renderable registry through core_of, core_from
 * and core_with to core_into, which does the float conversions and fills the engine bar. The last
 * three steps hold no state, so a caller with loose values can enter the chain where it suits.
 */
#include "pyvorn_native/live/progress_bar.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "pyvorn_native/live/progress_internal.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::progress_bar {
namespace {

using py::Borrowed;
using py::Ref;
using progress_detail::Guard;
using progress_detail::Mutex;

// A None total means an unknown amount and is a legal value. make fills completed and the four
// styles with real objects, so None in one of those comes from a later assignment. An empty width
// means the available room, and an empty animation_time means the time of drawing.
struct Bar {
  mutable Mutex mu;
  Ref total, completed;
  std::optional<std::uint64_t> width;
  bool pulse = false;
  std::optional<double> animation_time;
  Ref style, complete_style, finished_style, pulse_style;

  int traverse(visitproc visit, void* arg) const {
    // The collector must not wait for a mutex that another piece of code holds. When the lock is
    // taken the references go unreported for this pass and so count as held from outside.
    if (!mu.try_lock()) return 0;
    Guard g(mu, std::adopt_lock);
    for (const Ref* r : {&total, &completed, &style, &complete_style, &finished_style, &pulse_style})
      if (int e = r->visit(visit, arg)) return e;
    return 0;
  }
  void clear() {
    // The locals are declared before the guard, so the old objects are released after the mutex is
    // unlocked. Releasing them can run Python finalizers, which may read this bar again and would
    // block on a held lock.
    Ref a, b, c, d, e, f;
    if (!mu.try_lock()) return;
    {
      Guard g(mu, std::adopt_lock);
      a.swap(total), b.swap(completed), c.swap(style), d.swap(complete_style), e.swap(finished_style),
          f.swap(pulse_style);
    }
  }
};

Bar& state(Borrowed self) { return *py::instance_value<Bar>(self); }

py::Result<Ref> str_ref(const char* s) { return py::new_str(s); }

// Builds the state before any Python object shares it, so no lock is taken here. An error while
// making a default value drops the half-filled Bar and goes to the caller.
py::Result<Bar> make(Borrowed total, Borrowed completed, std::optional<std::uint64_t> width, bool pulse,
                     Borrowed style, Borrowed complete_style, Borrowed finished_style, Borrowed pulse_style,
                     std::optional<double> animation_time) {
  Bar b;
  // Null and None differ here: a total that was not passed becomes 100.0, while a total passed as
  // None is kept and later makes the bar a pulse.
  if (total) {
    b.total = Ref::borrow(total);
  } else {
    py::Result<Ref> t = py::checked(PyFloat_FromDouble(100.0));
    if (!t) return py::err(std::move(t).error());
    b.total = std::move(*t);
  }
  // Unlike total, completed treats None and not passed alike, and both become the int 0.
  if (completed && !completed.is_none()) {
    b.completed = Ref::borrow(completed);
  } else {
    py::Result<Ref> c = py::checked(PyLong_FromLong(0));
    if (!c) return py::err(std::move(c).error());
    b.completed = std::move(*c);
  }
  b.width = width;
  b.pulse = pulse;
  b.animation_time = animation_time;
  struct Slot {
    Ref* slot;
    Borrowed given;
    const char* fallback;
  };
  // The fallback names are stored as Python strings, so reading bar.style right after construction
  // gives "bar.back" and not None.
  for (Slot s : {Slot{&b.style, style, "bar.back"}, Slot{&b.complete_style, complete_style, "bar.complete"},
                 Slot{&b.finished_style, finished_style, "bar.finished"}, Slot{&b.pulse_style, pulse_style, "bar.pulse"}}) {
    if (s.given && !s.given.is_none()) {
      *s.slot = Ref::borrow(s.given);
    } else {
      py::Result<Ref> n = str_ref(s.fallback);
      if (!n) return py::err(std::move(n).error());
      *s.slot = std::move(*n);
    }
  }
  return b;
}

// ---- properties

template <Ref Bar::*F>
Ref get_ref(Borrowed self) {
  Bar& b = state(self);
  return progress_detail::load(b.mu, b.*F);
}
template <Ref Bar::*F>
void set_ref(Borrowed self, Borrowed value) {
  Bar& b = state(self);
  progress_detail::store(b.mu, b.*F, Ref::borrow(value));
}

std::optional<std::uint64_t> get_width(Borrowed self) {
  Bar& b = state(self);
  // The optional is a flag and a number, so it is copied under the lock to keep a concurrent
  // set_width from being seen half done.
  Guard g(b.mu);
  return b.width;
}
void set_width(Borrowed self, std::optional<std::uint64_t> value) {
  Bar& b = state(self);
  Guard g(b.mu);
  b.width = value;
}
bool get_pulse(Borrowed self) {
  Bar& b = state(self);
  Guard g(b.mu);
  return b.pulse;
}
void set_pulse(Borrowed self, bool value) {
  Bar& b = state(self);
  Guard g(b.mu);
  b.pulse = value;
}
std::optional<double> get_animation_time(Borrowed self) {
  Bar& b = state(self);
  Guard g(b.mu);
  return b.animation_time;
}
void set_animation_time(Borrowed self, std::optional<double> value) {
  Bar& b = state(self);
  Guard g(b.mu);
  b.animation_time = value;
}

py::Result<double> as_float(Borrowed o) {
  double v = PyFloat_AsDouble(o.get());
  // -1.0 is also a valid amount, so it counts as a failure only when a Python error is pending as
  // well.
  if (v == -1.0 && PyErr_Occurred()) return py::err(py::Error::fetch());
  return v;
}

// A percentage in 0..100; a result that is not a number (0 of 0) is 0.0.
py::Result<std::optional<double>> percentage_completed(Borrowed self) {
  Bar& b = state(self);
  Ref total, completed;
  {
    // Both references are taken under one lock, so the percentage never mixes the completed of one
    // update with the total of another.
    Guard g(b.mu);
    total = b.total;
    completed = b.completed;
  }
  if (total.is_none()) return std::optional<double>();
  py::Result<double> c = as_float(completed);
  if (!c) return py::err(std::move(c).error());
  py::Result<double> t = as_float(total);
  if (!t) return py::err(std::move(t).error());
  // 30 of 120 gives 25.0. The division is done on C++ doubles, so 5 of 0 is infinity and not an
  // exception, and the clamp turns it into 100.0; a negative amount over a positive total becomes
  // 0.0.
  double p = *c / *t * 100.0;
  if (std::isnan(p)) return std::optional<double>(0.0);
  p = std::min(100.0, std::max(0.0, p));
  return std::optional<double>(p);
}

void update(Borrowed self, Borrowed completed, Borrowed total) {
  Bar& b = state(self);
  // The new references are taken before the lock and swapped in, which leaves the old objects in
  // old_c and old_t. Those outlive the guard, so their release happens unlocked. A None or absent
  // total leaves old_t null and the stored total as it is.
  Ref old_c = Ref::borrow(completed), old_t;
  if (total && !total.is_none()) old_t = Ref::borrow(total);
  {
    Guard g(b.mu);
    b.completed.swap(old_c);
    if (old_t) b.total.swap(old_t);
  }
}

py::Result<std::string> repr(Borrowed self) {
  Bar& b = state(self);
  Ref total, completed;
  {
    Guard g(b.mu);
    total = b.total;
    completed = b.completed;
  }
  // repr runs the amounts' own Python code, so it works on the copies after the lock is gone.
  py::Result<std::string> c = py::repr_of(completed);
  if (!c) return c;
  py::Result<std::string> t = py::repr_of(total);
  if (!t) return t;
  return "<Bar " + *c + " of " + *t + ">";
}

py::Result<vorn::ProgressBar> core_of(const Bar& b);

py::Result<Ref> vorn_console(Borrowed self, Borrowed console, Borrowed options) {
  py::Result<vorn::ProgressBar> bar = core_of(state(self));
  if (!bar) return py::err(std::move(bar).error());
  py::Result<vorn::Line> line = render_core(console, options, std::make_shared<vorn::ProgressBar>(std::move(*bar)));
  if (!line) return py::err(std::move(line).error());
  return segment::to_python(*line);
}

py::Result<Ref> vorn_measure(Borrowed self, Borrowed, Borrowed options) {
  py::Result<Ref> mw = py::getattr(options, "max_width");
  if (!mw) return mw;
  py::Result<std::uint64_t> max_width = py::from_python<std::uint64_t>(*mw);
  if (!max_width) return py::err(std::move(max_width).error());
  // A fixed width is both the least and the most the bar takes: width 40 measures as 40 to 40.
  // Without one the bar needs 4 cells and takes up to options.max_width.
  std::optional<std::uint64_t> width = get_width(self);
  vorn::Measurement m{static_cast<std::size_t>(width ? *width : 4),
                      static_cast<std::size_t>(width ? *width : *max_width)};
  return protocol::measurement_to_python(m);
}

py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(const Bar&);

const py::Class<Bar>& bar_class() {
  static const py::Class<Bar> cls(
      "pyvorn.progress_bar.ProgressBar",
      "`pyvorn.progress_bar.ProgressBar`: a bar drawn `completed` parts of `total` full\n"
      "(a moving pulse with `pulse`), `width` cells wide or as wide as the room."
      "\n"
      "\n"
      "Arguments:\n"
      "  total=100.0          the number of steps, or None for a pulse.\n"
      "  completed=None       the steps done.\n"
      "  width=None           the width in cells, or None for the available width.\n"
      "  pulse=False          animate a pulse instead of a bar.\n"
      "  style=None           the style of the bar's remainder.\n"
      "  complete_style=None  the style of the done part of the bar.\n"
      "  finished_style=None  the style of a finished bar.\n"
      "  pulse_style=None     the style of the pulse when the total is unknown.\n"
      "  animation_time=None  the time the pulse is drawn at, or None for now.",
      {
          py::init<&make>("ProgressBar(total=100.0, completed=None, width=None, pulse=False, style=None, "
                          "complete_style=None, finished_style=None, pulse_style=None, animation_time=None)"),
          py::property<&get_ref<&Bar::total>, &set_ref<&Bar::total>>("total", ""),
          py::property<&get_ref<&Bar::completed>, &set_ref<&Bar::completed>>("completed", ""),
          py::property<&get_width, &set_width>("width", ""),
          py::property<&get_pulse, &set_pulse>("pulse", ""),
          py::property<&get_animation_time, &set_animation_time>("animation_time", ""),
          py::property<&get_ref<&Bar::style>, &set_ref<&Bar::style>>("style", ""),
          py::property<&get_ref<&Bar::complete_style>, &set_ref<&Bar::complete_style>>("complete_style", ""),
          py::property<&get_ref<&Bar::finished_style>, &set_ref<&Bar::finished_style>>("finished_style", ""),
          py::property<&get_ref<&Bar::pulse_style>, &set_ref<&Bar::pulse_style>>("pulse_style", ""),
          py::getter<&percentage_completed>("percentage_completed",
                                            "The percentage completed, or `None` without a total."),
          py::method<&update>("update", "update($self, completed, total=None)",
                              "Set `completed` (and `total`, unless `None`)."
                              "\n"
                              "\n"
                              "Arguments:\n"
                              "  completed   the steps done.\n"
                              "  total=None  a new total, or None to keep it."),
          py::repr<&repr>(),
          py::method<&vorn_console>("__vorn_console__", "__vorn_console__($self, console, options)", ""),
          py::method<&vorn_measure>("__vorn_measure__", "__vorn_measure__($self, _console, options)", ""),
      },
      {.subclassable = true});
  return cls;
}

py::Result<vorn::ProgressBar> core_of(const Bar& b) {
  Ref total, completed, styles[4];
  std::optional<std::uint64_t> width;
  bool pulse;
  std::optional<double> animation_time;
  {
    // One locked copy gives a consistent set of all the settings. The array order style, complete,
    // finished, pulse is what bar_style_types and core_into index by.
    Guard g(b.mu);
    total = b.total;
    completed = b.completed;
    styles[0] = b.style;
    styles[1] = b.complete_style;
    styles[2] = b.finished_style;
    styles[3] = b.pulse_style;
    width = b.width;
    pulse = b.pulse;
    animation_time = b.animation_time;
  }
  return core_from(total, completed, width, pulse, animation_time, styles);
}

py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(const Bar& b) {
  py::Result<vorn::ProgressBar> bar = core_of(b);
  if (!bar) return py::err(std::move(bar).error());
  return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn::ProgressBar>(std::move(*bar)));
}

}  // namespace

py::Result<vorn::ProgressBar> core_from(py::Borrowed total, py::Borrowed completed, std::optional<std::uint64_t> width,
                                        bool pulse, std::optional<double> animation_time, const py::Ref (&styles)[4]) {
  vorn::StyleType types[4];
  py::Result<py::Unit> converted = bar_style_types(styles, types);
  if (!converted) return py::err(std::move(converted).error());
  return core_with(total, completed, width, pulse, animation_time, types);
}

py::Result<py::Unit> bar_style_types(const py::Ref (&styles)[4], vorn::StyleType (&types)[4]) {
  static const char* const defaults[4] = {"bar.back", "bar.complete", "bar.finished", "bar.pulse"};
  for (int i = 0; i < 4; ++i) {
    py::Result<std::optional<vorn::StyleType>> s = style::style_type(styles[i]);
    if (!s) return py::err(std::move(s).error());
    // An empty result means that no style was given, and the default name at the same index is
    // used instead.
    types[i] = *s ? std::move(**s) : vorn::StyleType(defaults[i]);
  }
  return py::Unit{};
}

py::Result<vorn::ProgressBar> core_with(py::Borrowed total, py::Borrowed completed, std::optional<std::uint64_t> width,
                                        bool pulse, std::optional<double> animation_time,
                                        const vorn::StyleType (&types)[4]) {
  // core_into moves the styles out of its array, so the caller's const styles are copied first and
  // stay usable for another bar.
  vorn::StyleType copies[4] = {types[0], types[1], types[2], types[3]};
  vorn::ProgressBar bar;
  py::Result<py::Unit> made = core_into(bar, total, completed, width, pulse, animation_time, copies);
  if (!made) return py::err(std::move(made).error());
  return bar;
}

py::Result<py::Unit> core_into(vorn::ProgressBar& bar, py::Borrowed total, py::Borrowed completed,
                               std::optional<std::uint64_t> width, bool pulse, std::optional<double> animation_time,
                               vorn::StyleType (&types)[4]) {
  // completed is converted even when the total is None, so a value that is not a number raises in
  // both cases.
  py::Result<double> c = as_float(completed);
  if (!c) return py::err(std::move(c).error());
  // Without a total the bar is indeterminate: nothing completed.
  bar.total.reset();
  bar.completed = 0.0;
  if (!total.is_none()) {
    py::Result<double> t = as_float(total);
    if (!t) return py::err(std::move(t).error());
    bar.total = *t;
    bar.completed = *c;
  }
  // A width of 0 is treated like no width and leaves the engine bar's own setting alone.
  if (width && *width != 0) bar.width = static_cast<std::size_t>(*width);
  bar.pulse = pulse || total.is_none();
  bar.animation_time = animation_time;
  bar.style = std::move(types[0]);
  bar.complete_style = std::move(types[1]);
  bar.finished_style = std::move(types[2]);
  bar.pulse_style = std::move(types[3]);
  return py::Unit{};
}

bool is_progress_bar(py::Borrowed obj) { return py::instance_value<Bar>(obj) != nullptr; }

py::Result<vorn::ProgressBar> core(py::Borrowed obj) {
  Bar* b = py::instance_value<Bar>(obj);
  if (!b) return py::err(py::not_an_instance(obj, "ProgressBar"));
  // Converting the amounts can run Python code that drops the caller's last reference to the
  // object. This extra reference keeps b valid until core_of returns.
  Ref keep = Ref::borrow(obj);
  return core_of(*b);
}

py::Result<py::Unit> register_(PyObject* module) {
  return renderable::add_renderable_class_later<&to_renderable, &bar_class>(module, "ProgressBar");
}

}  // namespace pyvorn_native::live::progress_bar
