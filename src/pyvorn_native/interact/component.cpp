// Python-written components: the Component base class, Done, Cancel and
// Ignored, and the bridge that runs a Python object as an engine component.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/interact/tree.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/object.h"

namespace pyvorn_native::interact {

namespace {

// The answer can be any Python object, even one that refers back to this Done, so the value takes
// part in cycle collection through traverse and clear.
struct PyDone {
  py::Ref value;
  int traverse(visitproc visit, void* arg) const { return value.visit(visit, arg); }
  // Moves the reference into a local, so the member is already empty when the release runs
  // whatever finalizer the value has. Readers must therefore accept an empty value, which
  // done_value, done_repr and flow_of treat as None.
  void clear() { py::Ref v = std::move(value); }
};
struct PyCancel {};
struct PyIgnored {};
struct PyComponentBase {};

// ---- Done, Cancel, Ignored

PyDone make_done(py::Borrowed value) { return PyDone{py::Ref::borrow(value ? value : py::Borrowed(Py_None))}; }
py::Ref done_value(const PyDone& self) { return self.value ? self.value : py::Ref::none(); }
py::Result<std::string> done_repr(const PyDone& self) {
  py::Result<std::string> r = py::repr_of(self.value ? py::Borrowed(self.value) : py::Borrowed(Py_None));
  if (!r) return r;
  return fmt::format("Done({})", *r);
}
PyCancel make_cancel() { return {}; }
std::string cancel_repr(const PyCancel&) { return "Cancel()"; }
PyIgnored make_ignored() { return {}; }
std::string ignored_repr(const PyIgnored&) { return "Ignored()"; }

const py::Class<PyDone>& done_class() {
  // The function-local static gives one description for the whole process, built on the first call
  // and not at load time.
  static const py::Class<PyDone> cls("pyvorn.interact.Done",
                                     "`Done(value)`: what a Python component's `handle` returns to finish."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  value=None  the answer.",
                                     {
                                         py::init<&make_done>("Done(value=None)"),
                                         py::getter<&done_value>("value", ""),
                                         py::repr<&done_repr>(),
                                     });
  return cls;
}
const py::Class<PyCancel>& cancel_class() {
  static const py::Class<PyCancel> cls("pyvorn.interact.Cancel",
                                       "`Cancel()`: what a Python component's `handle` returns to cancel.",
                                       {py::init<&make_cancel>("Cancel()"), py::repr<&cancel_repr>()});
  return cls;
}
const py::Class<PyIgnored>& ignored_class() {
  static const py::Class<PyIgnored> cls(
      "pyvorn.interact.Ignored",
      "`Ignored()`: what a Python component's `handle` returns for an event\nthat is not for it, so it bubbles to "
      "the container it is in (Tab moves\nfocus, a container's own binding runs). `Component.handle` returns it\nby "
      "default.",
      {py::init<&make_ignored>("Ignored()"), py::repr<&ignored_repr>()});
  return cls;
}

// Matches the class object itself, so a handler that returns `Cancel` without the parentheses is
// understood as `Cancel()`. A null type matches nothing.
bool is_class(py::Borrowed obj, PyTypeObject* type) { return type && obj.get() == reinterpret_cast<PyObject*>(type); }

}  // namespace

// Maps the return value of a Python method to an engine flow; `name` only labels the error. None
// carries on, Done(5) finishes with 5, and Cancel() and the bare class Cancel both cancel. A bare
// Done has no value to give, so it ends in the TypeError, as does a plain 5: "handle() must return
// None, Done(value), Cancel() or Ignored(), got 5".
py::Result<comp::Flow<PyValue>> flow_of(py::Borrowed result, std::string_view name) {
  if (result.is_none()) return comp::Flow<PyValue>(comp::Continue{});
  if (const PyDone* d = is_instance<PyDone>(result) ? py::instance_value<PyDone>(result) : nullptr)
    return comp::Flow<PyValue>(comp::Done<PyValue>{PyValue(d->value ? d->value : py::Ref::none())});
  if (is_instance<PyCancel>(result) || is_class(result, py::class_type<PyCancel>()))
    return comp::Flow<PyValue>(comp::Cancel{});
  if (is_instance<PyIgnored>(result) || is_class(result, py::class_type<PyIgnored>()))
    return comp::Flow<PyValue>(comp::Ignored{});
  // The direct class_type calls above can leave an exception behind when a class cannot be made,
  // and repr must not run with one set.
  PyErr_Clear();
  py::Result<std::string> r = py::repr_of(result);
  if (!r) return py::err(std::move(r).error());
  return py::err(py::type_error(
      fmt::format("{} must return None, Done(value), Cancel() or Ignored(), got {}", name, *r)));
}

namespace {

// ---- the Component base class

PyComponentBase make_component(py::Borrowed, py::Borrowed) { return {}; }

// The Ignored class may be registered for first use only, so a program that never named it can get
// here before its type exists. Calling type() has it made before to_python needs it.
py::Result<py::Ref> base_handle(py::Borrowed, py::Borrowed) {
  (void)ignored_class().type();
  return py::checked(py::to_python(PyIgnored{}));
}
// There is nothing sensible to paint by default, so this raises. type_name reads the type of the
// instance, so a subclass Clock gets "Clock must define render(context)".
py::Result<py::Ref> base_render(py::Borrowed self, py::Borrowed) {
  return py::err(py::not_implemented_error(fmt::format("{} must define render(context)", type_name(self))));
}
// N is not used in the body. It makes keymap, tick and default_value three distinct functions for
// py::method, instead of one function bound three times.
template <int N>
py::Ref base_none(py::Borrowed) {
  return py::Ref::none();
}
py::Ref base_start(py::Borrowed, py::Borrowed) { return py::Ref::none(); }
bool base_true(py::Borrowed) { return true; }
bool base_false(py::Borrowed) { return false; }
py::Result<py::Ref> base_map(py::Borrowed self, py::Borrowed done, py::Borrowed cancel) {
  return new_map(self, done, cancel);
}

const py::Class<PyComponentBase>& component_class() {
  // PyComponent calls the hooks by name, and a subclass that leaves one out lands on the default
  // given here. The names and arguments in this table must therefore stay in step with the calls
  // in the bridge.
  static const py::Class<PyComponentBase> cls(
      "pyvorn.interact.Component",
      "`Component`: subclass it to write a component in Python. Override\n`render(context)` (return a renderable; a "
      "`str` is console markup) and\n`handle(event)` (return `None` to carry on, `Done(value)` to finish,\n"
      "`Cancel()` to cancel, or `Ignored()` to leave the event to the container,\nthe default). `keymap()` declares "
      "its keys for help and hints;\n`focusable()`, `mouse()`, `tick()`, `start(context)` and\n`default_value()` "
      "have defaults. It composes with the built-ins in\nevery container and runs through the same drivers.",
      {
          py::init<&make_component>("Component(*_args, **_kwargs)"),
          py::method<&base_handle>("handle", "handle($self, event)",
                                   "Handle one event. The default leaves every event to the container."),
          py::method<&base_render>("render", "render($self, context)", "Render the current state for `context`."),
          py::method<&base_start>("start", "start($self, context)",
                                  "Called once with the context before the first paint. `Done(value)`\nor `Cancel()` "
                                  "finishes without waiting for a key."),
          py::method<&base_none<0>>("keymap", "keymap($self)", "The component's bindings now, or `None` for none."),
          py::method<&base_true>("focusable", "focusable($self)",
                                 "Whether Tab stops on it in a container (default: yes)."),
          py::method<&base_false>("mouse", "mouse($self)", "Whether it wants mouse events (default: no)."),
          py::method<&base_none<1>>("tick", "tick($self)",
                                 "How often, in seconds, it wants a `\"tick\"` event (default: never)."),
          py::method<&base_none<2>>("default_value", "default_value($self)",
                                 "The answer without a terminal, when the fallback is `\"default\"`."),
          py::method<&base_map>("map", "map($self, done=None, *, cancel=None)",
                                "`map(done=None, *, cancel=None)`: `Map(self, done, cancel=cancel)`."
                                "\n"
                                "\n"
                                "Arguments:\n"
                                "  done=None    a callable applied to the answer, or None.\n"
                                "  cancel=None  a callable giving the answer on cancel, or None."),
          py::method<&widget_ask>("ask", "ask($self, **options)",
                                "`ask(**options)`: `pyvorn.interact.ask(self, **options)`."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)",
                                     WIDGET_HEADLESS_CALL_DOC),
      },
      py::ClassOptions{.subclassable = true, .weakrefs = true});
  return cls;
}

// ---- the bridge

// The number as plain decimal text: 0, -1, 0.25, 0.0000000001, NaN, inf.
std::string plain_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // For very large or very small numbers fmt gives scientific text such as 1e-10. The rest of the
  // function rewrites that form without an exponent.
  std::string s = fmt::format("{}", v);
  const std::size_t e = s.find_first_of("eE");
  if (e == std::string::npos) {
    if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
  }
  // stoi takes the sign and leading zeros as they come: "-07" gives -7 and "+20" gives 20.
  const int exponent = std::stoi(s.substr(e + 1));
  std::string mantissa = s.substr(0, e);
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  int point = 0;  // digits before the decimal point in the mantissa
  bool seen_point = false;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    digits += c;
    if (!seen_point) ++point;
  }
  // Shifts the decimal point by the exponent. For 1.5e-07 the digits are "15" and point goes from
  // 1 to -6, so six zeros follow "0." and the result is 0.00000015. For 1.5e+20 point becomes 21,
  // so 19 zeros are appended to "15". Only when point falls inside the digits are they split, as
  // "125" with point 2 gives 12.5.
  point += exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

// Presents a Python object to the engine as a component. `mark_` says that the object is a
// Component, with the full set of hooks and a render that takes a context; without it only handle,
// render and an optional default_value are used. Methods that touch Python take py::Gil first.
// Python errors do not leave as C++ exceptions: they are handed to renderable::report_error, and a
// neutral value is returned to the engine.
class PyComponent final : public comp::Component<PyValue> {
 public:
  PyComponent(PyValue object, bool mark) : object_(std::move(object)), mark_(mark) {}

  comp::Flow<PyValue> handle(const vorn_interact::event::Event& e, const comp::Context&) override {
    // After a failure, or while renderable has an error pending, events cancel instead of running
    // more Python code on top of it.
    if (guarded()) return comp::Cancel{};
    py::Gil gil;
    // The lambda joins the three steps that can fail, making the event, calling the method and
    // reading its result, so that a single fail() below handles them all.
    py::Result<comp::Flow<PyValue>> f = [&]() -> py::Result<comp::Flow<PyValue>> {
      py::Result<py::Ref> event = new_event(e);
      if (!event) return py::err(std::move(event).error());
      py::Result<py::Ref> result = py::call_method(object_.get(), "handle", *event);
      if (!result) return py::err(std::move(result).error());
      return flow_of(*result, "handle()");
    }();
    if (!f) return fail(std::move(f).error());
    return std::move(*f);
  }

  comp::Flow<PyValue> start(const comp::Context& c) override {
    // A plain object takes no part in this hook, even if it happens to have a method named start.
    if (!mark_) return comp::Continue{};
    if (guarded()) return comp::Cancel{};
    py::Gil gil;
    py::Result<comp::Flow<PyValue>> f = [&]() -> py::Result<comp::Flow<PyValue>> {
      py::Result<py::Ref> context = new_context(c.width, c.height);
      if (!context) return py::err(std::move(context).error());
      py::Result<py::Ref> result = py::call_method(object_.get(), "start", *context);
      if (!result) return py::err(std::move(result).error());
      return flow_of(*result, "start()");
    }();
    if (!f) return fail(std::move(f).error());
    // No event is involved at the start, so there is nothing to pass on to a container, and
    // Ignored means carry on.
    if (std::holds_alternative<comp::Ignored>(*f)) return comp::Continue{};
    return std::move(*f);
  }

  comp::View render(const comp::Context& c) override {
    if (guarded()) return comp::View{};
    py::Gil gil;
    py::Result<py::Ref> result = [&]() -> py::Result<py::Ref> {
      // The two kinds of object have different signatures: a Component gets render(context), a
      // plain object gets render(width, height) with two ints.
      if (mark_) {
        py::Result<py::Ref> context = new_context(c.width, c.height);
        if (!context) return context;
        return py::call_method(object_.get(), "render", *context);
      }
      py::Ref w = py::Ref::steal(PyLong_FromSize_t(c.width));
      py::Ref h = py::Ref::steal(PyLong_FromSize_t(c.height));
      if (!w || !h) return py::err(py::Error::fetch());
      return py::call_method(object_.get(), "render", w, h);
    }();
    if (!result) {
      // Unlike handle and start, this does not set failed_: a view cannot carry a cancel, so later
      // calls are held back only through has_pending().
      renderable::report_error(std::move(result).error());
      return comp::View{};
    }
    if (result->is_none()) return comp::View{};
    comp::View view;
    {
      renderable::PyRenderable shown(*result, std::nullopt);
      view.lines = c.lines(shown);
    }
    return view;
  }

  std::optional<comp::Duration> tick() override {
    if (!mark_ || guarded()) return std::nullopt;
    py::Gil gil;
    py::Result<py::Ref> result = py::call_method_no_args(object_.get(), "tick");
    // The comma expression reports the error first and then yields nullopt as the return value;
    // the other hooks use the same form.
    if (!result) return report(std::move(result).error()), std::nullopt;
    if (result->is_none()) return std::nullopt;
    const double seconds = PyFloat_AsDouble(result->get());
    // -1.0 is both the failure mark of PyFloat_AsDouble and a possible answer, so the exception
    // check decides. A real -1.0 goes on to the range check and is reported as "got -1".
    if (seconds == -1.0 && PyErr_Occurred()) return report(py::Error::fetch()), std::nullopt;
    // Rounds to whole nanoseconds: 0.25 gives 250000000. A positive value can still round to
    // nothing, as 4e-10 seconds does, and is then refused by the nanos < 1 test, while 6e-10
    // rounds up to 1 and passes.
    const double nanos = std::nearbyint(seconds * 1e9);
    // Written as !(seconds > 0) and not as seconds <= 0, because comparisons with NaN are false
    // and NaN would otherwise get through.
    if (!(seconds > 0) || std::isinf(seconds) || seconds >= 18446744073709551616.0 || nanos < 1) {
      report(py::value_error(
          fmt::format("tick() must return None or a positive number of seconds, got {}", plain_decimal(seconds))));
      return std::nullopt;
    }
    constexpr auto MAX = comp::Duration::max().count();
    // Converting a double that does not fit the integer type is undefined, so long intervals are
    // clamped before the cast. With a 64-bit count the maximum rounds up to 2^63 as a double,
    // which itself does not fit, hence >= and not >. For example, 1e10 seconds is 1e19 nanoseconds
    // and gives the longest duration.
    if (nanos >= static_cast<double>(MAX)) return comp::Duration::max();
    return comp::Duration(static_cast<comp::Duration::rep>(nanos));
  }

  // mark_ is tested first, so a plain object, which may have no such method, answers no without a
  // Python call.
  bool mouse() const override { return mark_ && !guarded() && truth_of("mouse"); }

  vorn_interact::keymap::Keymap keymap() const override {
    // Plain objects have no way to declare keys here, so they yield an empty keymap, as does a
    // failed call.
    if (!mark_ || guarded()) return vorn_interact::keymap::Keymap();
    py::Gil gil;
    py::Result<py::Ref> result = py::call_method_no_args(object_.get(), "keymap");
    if (!result) return report(std::move(result).error()), vorn_interact::keymap::Keymap();
    py::Result<vorn_interact::keymap::Keymap> map = keymap_of(*result, "keymap()");
    if (!map) return report(std::move(map).error()), vorn_interact::keymap::Keymap();
    return std::move(*map);
  }

  bool focusable() const override {
    // A plain object cannot be asked, so it accepts focus for as long as nothing has failed.
    if (!mark_) return !guarded();
    return !guarded() && truth_of("focusable");
  }
  // The Python object is a single focus stop: there is no inner step to take, and entering it
  // succeeds exactly when focusable() says yes.
  bool focus_step(bool) override { return false; }
  bool focus_enter(bool) override { return focusable(); }

  std::optional<PyValue> default_value() const override {
    py::Gil gil;
    py::Result<py::Ref> attr = py::getattr(object_.get(), "default_value");
    // Lookup and call are kept apart on purpose of meaning: a plain object without this method
    // simply has no default, while an error raised inside the method is reported.
    if (!attr) return std::nullopt;
    py::Result<py::Ref> result = py::call(*attr);
    if (!result) return report(std::move(result).error()), std::nullopt;
    if (result->is_none()) return std::nullopt;
    return PyValue(std::move(*result));
  }

 private:
  // Callers use this before they take the interpreter lock, so it must not touch Python objects.
  // failed_ is never reset, so it holds for the rest of this component's life.
  bool guarded() const { return failed_ || renderable::has_pending(); }
  // Hands the error to the run (the interpreter lock held).
  static void report(py::Error e) { renderable::report_error(std::move(e)); }
  // Needs the interpreter lock, like report. Setting failed_ keeps the component stopped even if
  // the pending error has since been taken by the run.
  comp::Flow<PyValue> fail(py::Error e) {
    report(std::move(e));
    failed_ = true;
    return comp::Cancel{};
  }
  // Uses Python truthiness, so a hook may return 1 or a non-empty list for yes. An error in the
  // call or in the truth test is reported and counts as no.
  bool truth_of(const char* method) const {
    py::Gil gil;
    py::Result<py::Ref> result = py::call_method_no_args(object_.get(), method);
    if (!result) return report(std::move(result).error()), false;
    py::Result<bool> yes = py::truth(*result);
    if (!yes) return report(std::move(yes).error()), false;
    return *yes;
  }

  PyValue object_;
  bool mark_;
  bool failed_ = false;
};

Driven run_component(py::Borrowed obj, bool mark, Mode& mode) {
  PyValue object(py::Ref::borrow(obj));
  // A factory, not a finished component: each call wraps the same Python object in a new
  // PyComponent with failed_ unset, while state kept on the Python object carries over.
  Builder<PyValue> build = [object, mark]() -> std::unique_ptr<comp::Component<PyValue>> {
    return std::make_unique<PyComponent>(object, mark);
  };
  // `mode` is given up here, so callers must treat it as spent. A driver that declines an object
  // has to return nullopt before this point, so that the next one still gets an intact mode.
  py::Result<Ran<PyValue>> ran = execute<PyValue>(std::move(build), std::move(mode));
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  // The answer is already a Python object, so the converter only hands out its reference.
  return record(std::move(*ran), [](PyValue v) -> py::Result<py::Ref> { return v.ref(); });
}

}  // namespace

// Has three outcomes: nullopt when the object is no component, an error when an attribute check
// fails, or a function that reads the keymap.
std::optional<py::Result<KeymapOf>> component_keymap(py::Borrowed obj) {
  bool mark = is_instance<PyComponentBase>(obj);
  if (!mark) {
    for (const char* name : {"handle", "render"}) {
      py::Result<bool> has = py::has_attr(obj, name);
      if (!has) return py::Result<KeymapOf>(py::err(std::move(has).error()));
      if (!*has) return std::nullopt;
    }
  }
  PyValue object(py::Ref::borrow(obj));
  // keymap() runs when the returned function is called, not here, so bindings that depend on state
  // are current. The temporary PyComponent brings the locking and error reporting with it.
  return py::Result<KeymapOf>(KeymapOf([object, mark]() { return PyComponent(object, mark).keymap(); }));
}

// Accepts the same objects as component_keymap. Keep the two tests alike, or an object could
// become a node and yet have no keymap function.
Leaf python_leaf(py::Borrowed obj) {
  bool mark = is_instance<PyComponentBase>(obj);
  if (!mark) {
    for (const char* name : {"handle", "render"}) {
      py::Result<bool> has = py::has_attr(obj, name);
      if (!has) return py::Result<Node>(py::err(std::move(has).error()));
      if (!*has) return std::nullopt;
    }
  }
  // The factory can run after the borrowed `obj` has gone, so it captures a reference of its own.
  PyValue object(py::Ref::borrow(obj));
  return py::Result<Node>(Node([object, mark]() -> std::unique_ptr<comp::Component<PyValue>> {
    return std::make_unique<PyComponent>(object, mark);
  }));
}

// Takes only instances of the Component class. An object that merely has the two methods gets
// nullopt here and is left to drive_plain.
Driven drive_component(py::Borrowed obj, Mode& mode) {
  if (is_instance<PyComponentBase>(obj)) return run_component(obj, true, mode);
  return std::nullopt;
}

// An object with handle() and render() that is no Component: the bridge
// without the Component protocol. Tried after the other kinds.
Driven drive_plain(py::Borrowed obj, Mode& mode) {
  for (const char* name : {"handle", "render"}) {
    py::Result<bool> has = py::has_attr(obj, name);
    if (!has) return py::Result<RecordData>(py::err(std::move(has).error()));
    if (!*has) return std::nullopt;
  }
  // With mark false, start, tick, mouse, keymap and focusable are not looked up on the object.
  return run_component(obj, false, mode);
}

py::Result<py::Unit> add_component_class(PyObject* module) {
  return add_as_later<&component_class>(module, "InteractComponent");
}

// Stops at the first failure; classes added before it stay in the module.
py::Result<py::Unit> add_flow_classes(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&done_class>(module, "InteractDone");
  if (!r) return r;
  r = add_as_later<&cancel_class>(module, "InteractCancel");
  if (!r) return r;
  return add_as_later<&ignored_class>(module, "InteractIgnored");
}

}  // namespace pyvorn_native::interact
