// Compositions: the container classes (Container with Stack, Column, Row,
// Split, Tabs and Layers), Label, Map and Layer, and the walk that turns a
// Python composition into one engine component. The walk reads every setting
// when it runs (a snapshot) and gives deferred builders that hold no
// reference to the Python containers, so changes after a snapshot only touch
// later runs.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/interact/tree.h"
#include "pyvorn_native/interact/widgets.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"
#include "vorn_interact/compose/layers.h"
#include "vorn_interact/compose/split.h"
#include "vorn_interact/compose/stack.h"
#include "vorn_interact/compose/tabs.h"

namespace pyvorn_native::interact {

namespace cx = vorn_interact::compose;
using vorn_interact::event::Key;

namespace {

// Handed to py::Error in `node` as a function, so the interpreter's exception global is read when
// the function is called, not when the table of code is set up.
PyObject* recursion_error_type() { return PyExc_RecursionError; }

// Gives one wording for the optional callables of `Map`: `must_be_callable("done")` reads "done
// must be callable".
py::Error must_be_callable(std::string_view name) {
  return py::type_error(fmt::format("{} must be callable", name));
}

// ---- native state

struct Handler {
  // The action name is the identity of a handler: add_handler keeps at most one entry per action
  // in a container.
  std::string action;
  std::vector<Key> keys;
  std::string description;
  py::Ref handler;
  // False for `on` (the key has bubbled up unused from the focused child), true for `shortcut`
  // (seen before the child). `apply` passes it to the engine unchanged.
  bool before = false;
};
// Holds no Python reference, so `traverse` can leave rebinds out and a snapshot copies them as
// they are, without a separate build type as Handler and Opener need.
struct Rebind {
  std::string action;
  std::vector<Key> keys;
};
// A child and the space it asks for along the axis. The component has been through `check` before
// it is stored, both from the constructor and from `child`.
struct StackChild {
  py::Ref component;
  cx::Size size;
};
// The title and the component stay together, so the order of this list is both the order of the
// bar and the meaning of `active`.
struct TabEntry {
  std::string title;
  py::Ref component;
};
// A key that opens a layer. The factory is kept uncalled; what it returns is examined in
// open_layer each time the key fires, so a factory with a bad result is not noticed when it is
// registered.
struct Opener {
  std::string action;
  std::vector<Key> keys;
  std::string description;
  py::Ref factory;
};

// Picks the builder in `node`. Column and Row have no value of their own: make_stack_of marks them
// as Stack and they differ by axis. A new value needs a case in that switch, which has no default.
enum class Kind : std::uint8_t { Stack, Split, Tabs, Layers };

// What a container holds. The shared settings (handlers, rebinds, mouse) sit
// behind `shared_lock`; the children (stack children, tabs, layers) behind
// `lock`; a layers' openers behind `openers_lock`. No operation holds two of
// them, and none is held across a call into Python.
struct State {
  // Taken by the methods every container has and by `common`; the collector's visit only tries it.
  std::mutex shared_lock;
  std::vector<Handler> handlers;
  std::vector<Rebind> rebinds;
  bool mouse = false;

  std::mutex lock;
  // Stack
  cx::Axis axis = cx::Axis::Vertical;
  // Written while the constructor still owns the object and not changed afterwards, so the getter
  // and the snapshot read it without `lock`. The same goes for `axis`, which Split uses as well as
  // Stack.
  std::size_t gap = 0;
  // In display order. `child` may append at any time after construction, so reads go through
  // `lock`, and code that needs to call Python copies the list first.
  std::vector<StackChild> children;
  // Split
  py::Ref first, second;
  // A percentage from 0 to 100; split_of refuses larger values before they get here.
  std::uint8_t ratio = 50;
  // Empty means no border position was given, which differs from a given 0. split_node passes it
  // on only when it is set.
  std::optional<std::size_t> at;
  // The minimum sizes of the first and second pane. A single `min=5` is stored here as (5, 5), so
  // later code has one form to deal with.
  std::optional<std::pair<std::size_t, std::size_t>> mins;
  // Tabs
  std::vector<TabEntry> tabs;
  // Not checked against the number of tabs when stored, because `tab` can still add some.
  // tabs_node compares the two when it builds.
  std::size_t active = 0;
  // Layers
  py::Ref base;
  // Layer objects, not their components, in opening order. layers_open has checked the type of
  // each one, and layers_node reads their settings at the snapshot.
  std::vector<py::Ref> layers;
  std::mutex openers_lock;
  // Has its own lock, apart from `layers`. An action may appear more than once here, since open_on
  // appends without looking for an earlier entry.
  std::vector<Opener> openers;
};

// Visits what `lock` guards only when the lock is free at once.
template <typename F>
int visit_locked(std::mutex& lock, F&& f) {
  // The collector can start on a thread that already holds this lock, for instance through an
  // allocation made under it; waiting would then deadlock. References skipped this way look to the
  // collector like references from outside, so the object is kept for this pass instead of being
  // taken for garbage.
  std::unique_lock<std::mutex> held(lock, std::try_to_lock);
  if (!held.owns_lock()) return 0;
  // A non-zero result from the visitor must travel back to the collector unchanged, as it means
  // the traversal has to stop.
  return f();
}

// The value behind every container class. It owns its State through a pointer and tells the
// collector about each Python reference in it; a new py::Ref in State must also be added to
// `traverse`, or cycles through it cannot be found.
struct PyContainer {
  // Set by the make functions together with the state; `clear` leaves it alone, so a cleared
  // container still takes the same branch in `node`.
  Kind kind = Kind::Stack;
  // Mutexes cannot be moved, but a container is returned by value from its make function. Behind a
  // pointer the whole state moves at once, and a moved-from container is left with null, which
  // `traverse` and state_of allow for.
  std::unique_ptr<State> state = std::make_unique<State>();

  int traverse(visitproc visit, void* arg) const {
    // Null is possible for a moved-from value; there is then nothing to visit.
    if (!state) return 0;
    State& s = *state;
    if (int r = visit_locked(s.shared_lock, [&] {
          for (const Handler& h : s.handlers)
            if (int v = h.handler.visit(visit, arg)) return v;
          return 0;
        }))
      return r;
    // `first`, `second` and `base` are read without a lock because only split_of and make_layers
    // assign them, before any other thread can see the container.
    if (int r = s.first.visit(visit, arg)) return r;
    if (int r = s.second.visit(visit, arg)) return r;
    if (int r = s.base.visit(visit, arg)) return r;
    // Stack children, tabs and layers share one lock, so one visit covers all three lists. A
    // container fills only those of its own kind and the others are empty loops.
    if (int r = visit_locked(s.lock, [&] {
          for (const StackChild& c : s.children)
            if (int v = c.component.visit(visit, arg)) return v;
          for (const TabEntry& t : s.tabs)
            if (int v = t.component.visit(visit, arg)) return v;
          for (const py::Ref& l : s.layers)
            if (int v = l.visit(visit, arg)) return v;
          return 0;
        }))
      return r;
    return visit_locked(s.openers_lock, [&] {
      for (const Opener& o : s.openers)
        if (int v = o.factory.visit(visit, arg)) return v;
      return 0;
    });
  }
  // Breaks a reference cycle the collector found.
  void clear() {
    // The fresh state is in place before `gone` is destroyed at the end of the scope. Dropping the
    // references can run Python code that reaches this container again; it then finds an empty,
    // valid state with free locks, and getters that dereference `state` without a test still work.
    std::unique_ptr<State> gone = std::move(state);
    state = std::make_unique<State>();
  }
};

// One C++ type per class (the binding layer keys its type objects by it);
// all have the container's layout, so any of them reads as a PyContainer.
struct PyStack : PyContainer {};
struct PyColumn : PyContainer {};
struct PyRow : PyContainer {};
struct PySplit : PyContainer {};
struct PyTabs : PyContainer {};
struct PyLayers : PyContainer {};

// Plain text with no Python references, so it needs neither `traverse` nor `clear`.
struct PyLabel {
  std::string markup;
};

// The component with its two optional callables. make_map stores a null reference for a callable
// that was left out or given as None, so a simple truth test tells map_node whether there is one.
struct PyMap {
  py::Ref component, done, cancel;
  int traverse(visitproc visit, void* arg) const {
    if (int r = component.visit(visit, arg)) return r;
    if (int r = done.visit(visit, arg)) return r;
    return cancel.visit(visit, arg);
  }
  void clear() {
    // Moving to locals empties all three members before the first reference is dropped, so Python
    // code run by a destructor does not meet a half-cleared Map.
    py::Ref a = std::move(component), b = std::move(done), c = std::move(cancel);
  }
};

// The settings of one overlay. It is not a component itself: `node` has no branch for it, and it
// takes effect through `Layers.open` or as the result of an `open_on` factory. layer_of fills it
// by position, so the order of the fields matters.
struct PyLayer {
  py::Ref component;
  cx::LayerKind kind = cx::LayerKind::Modal;
  std::optional<std::string> title;
  // Width, then height. Empty leaves the placement to the engine's default.
  std::optional<std::pair<std::size_t, std::size_t>> size;
  bool border = true;
  // Three states: true, false, or empty for "depends on the kind". LayerBuild::build settles the
  // empty case, so the value is kept open until then.
  std::optional<bool> backdrop;
  bool dismissable = true;
  int traverse(visitproc visit, void* arg) const { return component.visit(visit, arg); }
  void clear() { py::Ref gone = std::move(component); }
};

// The pointer belongs to the container and is valid only while `self` is alive. Null means that
// there is no container value or that it has lost its state; methods that receive `self` as an
// object report this as not initialised.
State* state_of(py::Borrowed self) {
  PyContainer* c = py::instance_value<PyContainer>(self);
  return c ? c->state.get() : nullptr;
}

// ---- argument helpers

// A tuple of two unsigned counts (a list is refused).
py::Result<std::optional<std::pair<std::size_t, std::size_t>>> pair_arg(py::Borrowed obj, std::string_view name) {
  // A missing argument and None both give an empty optional inside a successful result, so callers
  // must test the result first and the optional second.
  if (!obj || obj.is_none()) return std::optional<std::pair<std::size_t, std::size_t>>();
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple").while_processing(name));
  const Py_ssize_t n = PyTuple_Size(obj.get());
  // (10, 20) passes and gives the pair 10, 20; (1, 2, 3) fails with "expected tuple of length 2,
  // but got tuple of length 3".
  if (n != 2) {
    py::Error e = py::value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", 2, n));
    return py::err(std::move(e.while_processing(name)));
  }
  // Both items are converted under the name of the whole argument, so an error in either one names
  // `mins` or `size`.
  py::Result<std::size_t> a = arg_as<std::size_t>(PyTuple_GetItem(obj.get(), 0), name);
  if (!a) return py::err(std::move(a).error());
  py::Result<std::size_t> b = arg_as<std::size_t>(PyTuple_GetItem(obj.get(), 1), name);
  if (!b) return py::err(std::move(b).error());
  return std::optional<std::pair<std::size_t, std::size_t>>(std::make_pair(*a, *b));
}

// An exact match: "Vertical" or "v" is an error that quotes the text given.
py::Result<cx::Axis> axis_arg(std::string_view text) {
  if (text == "vertical") return cx::Axis::Vertical;
  if (text == "horizontal") return cx::Axis::Horizontal;
  return py::err(py::value_error(fmt::format("invalid axis {}; expected horizontal or vertical", quoted(text))));
}
// The reverse of axis_arg, used for getters and reprs, so what it returns can be passed back to a
// constructor.
std::string_view axis_name(cx::Axis axis) { return axis == cx::Axis::Vertical ? "vertical" : "horizontal"; }

// ---- Container

py::Result<py::Ref> add_handler(py::Borrowed self, std::string action, py::Borrowed keys, std::string description,
                                py::Borrowed handler, bool before) {
  // The callable and the keys are checked before anything is stored, so a failing call leaves the
  // container with the handlers it had.
  if (!PyCallable_Check(handler.get())) return py::err(py::type_error("the handler must be callable"));
  // Parsing reads Python objects and can run Python code, so it is finished before the lock is
  // taken.
  py::Result<std::vector<Key>> parsed = keys_arg(keys);
  if (!parsed) return py::err(std::move(parsed).error());
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  {
    std::lock_guard<std::mutex> held(s->shared_lock);
    // `on` and `shortcut` share this list, so the newest registration of an action wins:
    // `on("save", ...)` followed by `shortcut("save", ...)` leaves just the shortcut, at the end
    // of the list. This has to come before the next statement, which moves `action` away.
    std::erase_if(s->handlers, [&](const Handler& h) { return h.action == action; });
    s->handlers.push_back(
        Handler{std::move(action), std::move(*parsed), std::move(description), py::Ref::borrow(handler), before});
  }
  // Returning the container itself is what lets calls be chained.
  return py::Ref::borrow(self);
}

// Both public forms go through add_handler and differ in the last argument, false here for "after
// the focused child".
py::Result<py::Ref> container_on(py::Borrowed self, std::string action, py::Borrowed keys, std::string description,
                                 py::Borrowed handler) {
  return add_handler(self, std::move(action), keys, std::move(description), handler, false);
}
// True makes the binding run ahead of the focused child.
py::Result<py::Ref> container_shortcut(py::Borrowed self, std::string action, py::Borrowed keys,
                                       std::string description, py::Borrowed handler) {
  return add_handler(self, std::move(action), keys, std::move(description), handler, true);
}
// Unlike handlers, rebinds are not replaced by action: each call appends and `apply` replays them
// in order. The action name is not checked here, and an empty key list is kept, since it is the
// way to unbind.
py::Result<py::Ref> container_rebind(py::Borrowed self, std::string action, py::Borrowed keys) {
  py::Result<std::vector<Key>> parsed = keys_arg(keys);
  if (!parsed) return py::err(std::move(parsed).error());
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  {
    std::lock_guard<std::mutex> held(s->shared_lock);
    s->rebinds.push_back(Rebind{std::move(action), std::move(*parsed)});
  }
  return py::Ref::borrow(self);
}
// Records the switch for the next snapshot. A component that has already been built keeps the
// setting it was built with.
py::Result<py::Ref> container_with_mouse(py::Borrowed self, bool on) {
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  {
    std::lock_guard<std::mutex> held(s->shared_lock);
    s->mouse = on;
  }
  return py::Ref::borrow(self);
}
// The method form of the Map constructor; the checks on the callables and on the container itself
// happen in make_map.
py::Result<py::Ref> any_map(py::Borrowed self, py::Borrowed done, py::Borrowed cancel) {
  return new_map(self, done, cancel);
}
py::Result<py::Ref> any_keymap(py::Borrowed self) {
  // Found by name at call time, so the method and the module's own function run the same code.
  py::Result<py::Ref> fn = py::import_attr("pyvorn._native", "interact_keymap");
  if (!fn) return fn;
  return py::call(*fn, self);
}

const char* const MAP_DOC = "`map(done=None, *, cancel=None)`: `Map(self, done, cancel=cancel)`."
"\n"
"\n"
"Arguments:\n"
"  done=None    a callable applied to the answer, or None.\n"
"  cancel=None  a callable giving the answer on cancel, or None.";
// This text and HEADLESS_DOC serve both the Container and the Map method tables.
const char* const ASK_DOC = "`ask(**options)`: `pyvorn.interact.ask(self, **options)`.";
const char* const HEADLESS_DOC = "`headless(script=None, *, width=80, height=24)`:\n`pyvorn.interact.headless(self, ...)`."
"\n"
"\n"
"Arguments:\n"
"  script=None  a Script of key presses, or None.\n"
"  width=80     the width of the virtual screen.\n"
"  height=24    the height of the virtual screen.";

// Built once, on the first call. No constructor is listed: each concrete class brings its own.
// Stack, Split, Tabs and Layers ask this function for their base type, so the base exists before
// they do, whichever class is used first.
const py::Class<PyContainer>& container_class() {
  static const py::Class<PyContainer> cls(
      "pyvorn.interact.Container",
      "`Container`: what `Stack` (and `Column`, `Row`), `Split`, `Tabs` and\n`Layers` share: bindings of your own, "
      "rebinding, the mouse, and the\ndrivers as methods.",
      {
          py::method<&container_on>(
              "on", "on($self, action, keys, description, handler)",
              "`on(action, keys, description, handler)`: run `handler()` when one\nof `keys` bubbles up unused by the "
              "focused child. It returns what\nhappens next: `None` carries on, `Done(value)` finishes, `Cancel()`\n"
              "cancels. Returns the container."),
          py::method<&container_shortcut>(
              "shortcut", "shortcut($self, action, keys, description, handler)",
              "`shortcut(action, keys, description, handler)`: as `on`, but before\nthe focused child sees the key."),
          py::method<&container_rebind>(
              "rebind", "rebind($self, action, keys)",
              "`rebind(action, keys)`: make `keys` do one of this container's\nactions (`focus-next`, "
              "`focus-previous`, and its own); no keys\nunbinds it. Returns the container."),
          py::method<&container_with_mouse>(
              "with_mouse", "with_mouse($self, on=True)",
              "`with_mouse(on=True)`: report the mouse even when no child asks for\nit, for a click to focus a child "
              "or a border to drag. Returns the\ncontainer."
              "\n"
              "\n"
              "Arguments:\n"
              "  on=True  take mouse clicks and the wheel."),
          py::method<&any_map>("map", "map($self, done=None, *, cancel=None)", MAP_DOC),
          py::method<&any_keymap>("keymap", "keymap($self)",
                                  "`keymap()`: every binding the composition has before its first\nevent: the focused "
                                  "child's, then the container's own."),
          py::method<&widget_ask>("ask", "ask($self, **options)", ASK_DOC),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)",
                                       HEADLESS_DOC),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

// ---- Stack, Column, Row

// The children of a constructor, each checked, at the content size.
py::Result<std::vector<StackChild>> checked_children(py::Borrowed children) {
  // A null argument stands for no children and gives an empty list, so an empty stack is valid.
  std::vector<StackChild> out;
  if (!children) return out;
  py::Result<py::Unit> r = py::for_each(children, [&](py::Borrowed child) -> py::Result<py::Unit> {
    // `check` walks the child's whole subtree, so a wrong object deep inside is reported by the
    // constructor and not at the first run. The first failure ends the loop and no stack is made.
    py::Result<py::Ref> ok = check(child);
    if (!ok) return py::err(std::move(ok).error());
    // A child from the constructor has nowhere to state a size. `child(component)` without options
    // gives the same content size, so both ways of adding one agree.
    out.push_back(StackChild{std::move(*ok), cx::Size::content()});
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

template <typename T>
py::Result<T> make_stack_of(py::Borrowed children, cx::Axis axis, std::size_t gap) {
  py::Result<std::vector<StackChild>> kids = checked_children(children);
  if (!kids) return py::err(std::move(kids).error());
  // The new object is not visible to any other thread yet, so its state is filled without taking
  // `lock`. T only decides which Python class the value becomes; the contents are alike for Stack,
  // Column and Row.
  T out;
  out.kind = Kind::Stack;
  out.state->axis = axis;
  out.state->gap = gap;
  out.state->children = std::move(*kids);
  return out;
}

py::Result<PyStack> make_stack(py::Borrowed children, std::string axis, std::size_t gap) {
  // The axis is read before the children, so a wrong axis is reported without walking them.
  py::Result<cx::Axis> a = axis_arg(axis);
  if (!a) return py::err(std::move(a).error());
  return make_stack_of<PyStack>(children, *a, gap);
}
// No axis argument: the class fixes it, and the rest is a Stack.
py::Result<PyColumn> make_column(py::Borrowed children, std::size_t gap) {
  return make_stack_of<PyColumn>(children, cx::Axis::Vertical, gap);
}
py::Result<PyRow> make_row(py::Borrowed children, std::size_t gap) {
  return make_stack_of<PyRow>(children, cx::Axis::Horizontal, gap);
}

py::Result<py::Ref> stack_child(py::Borrowed self, py::Borrowed component, std::optional<std::size_t> size,
                                std::optional<std::uint16_t> ratio) {
  // The test is for presence, not for a non-zero value: `size=0, ratio=1` is refused too.
  if (size && ratio) return py::err(py::value_error("give size or ratio, not both"));
  // This walk runs before the child is added, so `s.child(s)` passes it. The cycle shows up at the
  // next walk over `s`, which goes round until the depth limit in `node` ends it with a
  // RecursionError.
  py::Result<py::Ref> ok = check(component);
  if (!ok) return py::err(std::move(ok).error());
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  // size=10 gives fixed(10), ratio=2 gives ratio(2), and neither gives the content size. A given 0
  // still counts as given.
  const cx::Size sized = size ? cx::Size::fixed(*size) : ratio ? cx::Size::ratio(*ratio) : cx::Size::content();
  {
    std::lock_guard<std::mutex> held(s->lock);
    s->children.push_back(StackChild{std::move(*ok), sized});
  }
  return py::Ref::borrow(self);
}

// Takes the container type rather than PyStack, so Column and Row inherit it through the Stack
// class.
std::size_t stack_len(const PyContainer& self) {
  std::lock_guard<std::mutex> held(self.state->lock);
  return self.state->children.size();
}
py::Result<py::Ref> stack_children(const PyContainer& self) {
  // The references are copied under the lock and the Python list is made after it is released.
  // Creating and growing a list can run the collector, and with it Python code that uses this
  // container; the mutex is not recursive.
  std::vector<py::Ref> kids;
  {
    std::lock_guard<std::mutex> held(self.state->lock);
    for (const StackChild& c : self.state->children) kids.push_back(c.component);
  }
  // The caller gets a new list each time, so changing it does not change the stack.
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const py::Ref& k : kids)
    if (PyList_Append(out->get(), k.get()) < 0) return py::err(py::Error::fetch());
  return out;
}
std::size_t stack_gap(const PyContainer& self) { return self.state->gap; }
std::string stack_axis(const PyContainer& self) { return std::string(axis_name(self.state->axis)); }
py::Result<std::string> stack_repr(py::Borrowed self) {
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  std::size_t n = 0;
  {
    // Only the count is needed, so the lock is released before the type name is looked up and the
    // text is made.
    std::lock_guard<std::mutex> held(s->lock);
    n = s->children.size();
  }
  // Uses the type of the object itself, so a Column, a Row or a Python subclass shows its own name
  // rather than Stack.
  return fmt::format("<{} of {}>", type_name(self), n);
}

// The members of the Stack class, with the constructor passed in. Column and Row do not call this:
// they list just their constructor and inherit the rest.
std::vector<py::Member> stack_members(py::Member init, bool with_child) {
  std::vector<py::Member> out{
      std::move(init),
      py::len<&stack_len>(),
      py::getter<&stack_children>("children", "The children, in order."),
      py::getter<&stack_gap>("gap", ""),
      py::getter<&stack_axis>("axis", "\"vertical\" (a column) or \"horizontal\" (a row)."),
      py::repr<&stack_repr>(),
  };
  if (with_child)
    out.push_back(py::method<&stack_child>(
        "child", "child($self, component, *, size=None, ratio=None)",
        "`child(component, *, size=None, ratio=None)`: add a child. `size`\nis a fixed number of cells along the "
        "axis; `ratio` a share of what\nthe fixed and content-sized children leave (`ratio=2` takes twice\nwhat "
        "`ratio=1` does); with neither, a child in a column takes the\nrows it renders, and in a row the same as "
        "`ratio=1`. Returns the\nstack."
        "\n"
        "\n"
        "Arguments:\n"
        "  component   the component.\n"
        "  size=None   its fixed size in cells, or None.\n"
        "  ratio=None  its share of the space, or None."));
  return out;
}

// Marked subclassable and used as the base of Column and Row, which is why its methods read
// PyContainer rather than PyStack.
const py::Class<PyStack>& stack_class() {
  static const py::Class<PyStack> cls(
      "pyvorn.interact.Stack",
      "`Stack(*children, axis=\"vertical\", gap=0)`: children along an axis, each\nsized with `child(component, "
      "size=..., ratio=...)`. `Column` and `Row`\nare its two axes."
      "\n"
      "\n"
      "Arguments:\n"
      "  *children        the children, in order.\n"
      "  axis=\"vertical\"  \"vertical\" (a column) or \"horizontal\" (a row).\n"
      "  gap=0            blank cells between the children.",
      stack_members(py::init<&make_stack>("Stack(*children, axis=\"vertical\", gap=0)"), true),
      py::ClassOptions{.subclassable = true, .base = container_class().type()});
  return cls;
}
const py::Class<PyColumn>& column_class() {
  static const py::Class<PyColumn> cls(
      "pyvorn.interact.Column",
      "`Column(*children, gap=0)`: children top to bottom. A child added\nwithout a size takes the rows it renders."
      "\n"
      "\n"
      "Arguments:\n"
      "  *children  the components, top to bottom.\n"
      "  gap=0      blank rows between them.",
      {py::init<&make_column>("Column(*children, gap=0)")}, py::ClassOptions{.base = stack_class().type()});
  return cls;
}
const py::Class<PyRow>& row_class() {
  static const py::Class<PyRow> cls("pyvorn.interact.Row",
                                    "`Row(*children, gap=0)`: children left to right, sharing the width."
                                    "\n"
                                    "\n"
                                    "Arguments:\n"
                                    "  *children  the components, left to right.\n"
                                    "  gap=0      blank columns between them.",
                                    {py::init<&make_row>("Row(*children, gap=0)")},
                                    py::ClassOptions{.base = stack_class().type()});
  return cls;
}

// ---- Split

py::Result<PySplit> split_of(py::Borrowed first, py::Borrowed second, cx::Axis axis, std::uint8_t ratio,
                             std::optional<std::size_t> at, std::optional<std::size_t> min, py::Borrowed mins) {
  // Arguments are checked before the two components, so a wrong number or pair is reported without
  // walking them. Every check precedes the creation of the Split.
  py::Result<std::optional<std::pair<std::size_t, std::size_t>>> both = pair_arg(mins, "mins");
  if (!both) return py::err(std::move(both).error());
  // The type can hold up to 255, so 101 to 255 have to be turned away here. Both 0 and 100 are
  // allowed.
  if (ratio > 100)
    return py::err(py::value_error(fmt::format("ratio must be a percentage from 0 to 100, got {}", ratio)));
  // `*both` is the inner optional: it is set only when a pair was really given, so `mins=None`
  // goes together with `min`.
  if (min && *both) return py::err(py::value_error("give min or mins, not both"));
  py::Result<py::Ref> a = check(first);
  if (!a) return py::err(std::move(a).error());
  py::Result<py::Ref> b = check(second);
  if (!b) return py::err(std::move(b).error());
  PySplit out;
  out.kind = Kind::Split;
  State& s = *out.state;
  s.first = std::move(*a);
  s.second = std::move(*b);
  s.axis = axis;
  s.ratio = ratio;
  s.at = at;
  // min=5 becomes (5, 5); mins=(5, 12) is kept as it is; with neither, the optional stays empty
  // and the engine's own minimum applies.
  if (min) s.mins = std::make_pair(*min, *min);
  else s.mins = *both;
  return out;
}

// The general constructor turns the axis text into a value; the two static methods fix it. All
// three end in split_of, so the rules are the same for each.
py::Result<PySplit> make_split(py::Borrowed first, py::Borrowed second, std::string axis, std::uint8_t ratio,
                               std::optional<std::size_t> at, std::optional<std::size_t> min, py::Borrowed mins) {
  py::Result<cx::Axis> a = axis_arg(axis);
  if (!a) return py::err(std::move(a).error());
  return split_of(first, second, *a, ratio, at, min, mins);
}
py::Result<PySplit> split_horizontal(py::Borrowed left, py::Borrowed right, std::uint8_t ratio,
                                     std::optional<std::size_t> at, std::optional<std::size_t> min,
                                     py::Borrowed mins) {
  return split_of(left, right, cx::Axis::Horizontal, ratio, at, min, mins);
}
py::Result<PySplit> split_vertical(py::Borrowed top, py::Borrowed bottom, std::uint8_t ratio,
                                   std::optional<std::size_t> at, std::optional<std::size_t> min, py::Borrowed mins) {
  return split_of(top, bottom, cx::Axis::Vertical, ratio, at, min, mins);
}

// The reference is null after `clear`, and None stands in for it so that the getter and the repr
// still have an object to give.
py::Ref split_first(const PyContainer& self) { return self.state->first ? self.state->first : py::Ref::none(); }
py::Ref split_second(const PyContainer& self) { return self.state->second ? self.state->second : py::Ref::none(); }
std::string split_axis(const PyContainer& self) { return std::string(axis_name(self.state->axis)); }
std::size_t split_ratio(const PyContainer& self) { return self.state->ratio; }
// Written in the static-method form however the Split was made: `Split(a, b, axis="vertical")`
// also shows as `Split.vertical(a, b)`. The repr of a child can fail, and that error is passed on.
py::Result<std::string> split_repr(const PyContainer& self) {
  py::Result<std::string> a = py::repr_of(split_first(self));
  if (!a) return a;
  py::Result<std::string> b = py::repr_of(split_second(self));
  if (!b) return b;
  return fmt::format("Split.{}({}, {})", axis_name(self.state->axis), *a, *b);
}

// Only the constructor takes an axis by name. The getters read the container type, like those of
// the other classes.
const py::Class<PySplit>& split_class() {
  static const py::Class<PySplit> cls(
      "pyvorn.interact.Split",
      "`Split(first, second, *, axis=\"horizontal\", ratio=50, at=None, min=None,\nmins=None)`: two panes with a "
      "border between them, side by side\n(`Split.horizontal`) or stacked (`Split.vertical`). `ratio` is the "
      "first\npane's share in percent, `at` puts the border after that many cells,\n`min` is both panes' minimum "
      "size and `mins` a `(first, second)` pair.\nTab moves focus between the panes; Alt+H and Alt+L (Alt+K and "
      "Alt+J\nstacked) move the border, and so does the mouse with `with_mouse()`."
      "\n"
      "\n"
      "Arguments:\n"
      "  first              the first component.\n"
      "  second             the second component.\n"
      "  axis=\"horizontal\"  \"horizontal\" (side by side) or \"vertical\".\n"
      "  ratio=50           the first one's share, or None.\n"
      "  at=None            the first one's size in cells, or None.\n"
      "  min=None           the smallest size of each side.\n"
      "  mins=None          the smallest sizes of the first and the second, or None.",
      {
          py::init<&make_split>(
              "Split(first, second, *, axis=\"horizontal\", ratio=50, at=None, min=None, mins=None)"),
          py::staticmethod<&split_horizontal>("horizontal",
                                              "horizontal(left, right, *, ratio=50, at=None, min=None, mins=None)",
                                              "`Split.horizontal(left, right, **options)`: side by side."
                                              "\n"
                                              "\n"
                                              "Arguments:\n"
                                              "  left       the component on the left.\n"
                                              "  right      the component on the right.\n"
                                              "  ratio=50   the left one's share, or None.\n"
                                              "  at=None    the left one's width in cells, or None.\n"
                                              "  min=None   the smallest width of each side.\n"
                                              "  mins=None  the smallest widths of the left and the right, or None."),
          py::staticmethod<&split_vertical>("vertical",
                                            "vertical(top, bottom, *, ratio=50, at=None, min=None, mins=None)",
                                            "`Split.vertical(top, bottom, **options)`: one above the other."
                                            "\n"
                                            "\n"
                                            "Arguments:\n"
                                            "  top        the component on top.\n"
                                            "  bottom     the component below.\n"
                                            "  ratio=50   the top one's share, or None.\n"
                                            "  at=None    the top one's height in rows, or None.\n"
                                            "  min=None   the smallest height of each side.\n"
                                            "  mins=None  the smallest heights of the top and the bottom, or None."),
          py::getter<&split_first>("first", ""),
          py::getter<&split_second>("second", ""),
          py::getter<&split_axis>("axis", ""),
          py::getter<&split_ratio>("ratio", ""),
          py::repr<&split_repr>(),
      },
      py::ClassOptions{.base = container_class().type()});
  return cls;
}

// ---- Tabs

// Whether `obj` is a dict or a collections.abc.Mapping; a failing test is
// written as unraisable and counts as no.
bool is_mapping(py::Borrowed obj) {
  // A plain dict needs no import and no isinstance call, so the common case ends here.
  if (PyDict_Check(obj.get())) return true;
  static py::OnceCell mapping;
  // The class is looked up on first need and kept in the cell for later calls.
  py::Result<py::Borrowed> cls = mapping.get([] { return py::import_attr("collections.abc", "Mapping"); });
  if (!cls) {
    // PyErr_WriteUnraisable prints the exception currently set in the interpreter, so the error
    // object has to be put back first. In the isinstance branch below the exception is already
    // set.
    std::move(cls).error().restore();
    PyErr_WriteUnraisable(obj.get());
    return false;
  }
  const int r = PyObject_IsInstance(obj.get(), cls->get());
  if (r < 0) {
    PyErr_WriteUnraisable(obj.get());
    return false;
  }
  return r == 1;
}

py::Result<std::vector<TabEntry>> tab_entries(py::Borrowed tabs) {
  std::vector<TabEntry> out;
  // None and a missing argument both mean no tabs; they can be added later with `tab`.
  if (!tabs || tabs.is_none()) return out;
  py::Ref source = py::Ref::borrow(tabs);
  // Iterating a mapping gives its keys, so it is replaced by its items(), which are the (key,
  // value) pairs the loop expects: {"Log": view} is read as ("Log", view).
  if (is_mapping(tabs)) {
    py::Result<py::Ref> items = py::call_method_no_args(tabs, "items");
    if (!items) return py::err(std::move(items).error());
    source = std::move(*items);
  } else if (PyUnicode_Check(tabs.get())) {
    // A string is iterable, so without this test it would fail later with a confusing complaint
    // about its first character.
    return py::err(iterable_not_str("tabs"));
  }
  py::Result<py::Unit> r = py::for_each(source, [&](py::Borrowed item) -> py::Result<py::Unit> {
    // Each entry must be a real tuple; a list of two items is refused.
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple").while_processing("tabs"));
    const Py_ssize_t n = PyTuple_Size(item.get());
    if (n != 2) {
      py::Error e = py::value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", 2, n));
      return py::err(std::move(e.while_processing("tabs")));
    }
    py::Result<std::string> title = arg_as<std::string>(PyTuple_GetItem(item.get(), 0), "tabs");
    if (!title) return py::err(std::move(title).error());
    // PyTuple_GetItem gives a borrowed reference, so a reference of our own is taken: the item may
    // be gone once the iterator moves on.
    out.push_back(TabEntry{std::move(*title), py::Ref::borrow(PyTuple_GetItem(item.get(), 1))});
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  // Components are checked after all entries have been read, so errors of shape come first: [("a",
  // 5), ("b",)] complains about the tuple of length 1, not about the 5.
  for (TabEntry& t : out) {
    py::Result<py::Ref> ok = check(t.component);
    if (!ok) return py::err(std::move(ok).error());
  }
  return out;
}

py::Result<PyTabs> make_tabs(py::Borrowed tabs, std::size_t active) {
  py::Result<std::vector<TabEntry>> entries = tab_entries(tabs);
  if (!entries) return py::err(std::move(entries).error());
  PyTabs out;
  out.kind = Kind::Tabs;
  out.state->tabs = std::move(*entries);
  // Stored as given, even beyond the last tab: `Tabs(active=2)` followed by three calls of `tab`
  // is a valid way to start on the third.
  out.state->active = active;
  return out;
}

py::Result<py::Ref> tabs_tab(py::Borrowed self, std::string title, py::Borrowed component) {
  // Checked before the lock is taken, since the walk takes the locks of the containers it meets
  // and this one may be among them.
  py::Result<py::Ref> ok = check(component);
  if (!ok) return py::err(std::move(ok).error());
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  {
    std::lock_guard<std::mutex> held(s->lock);
    // Titles need not be unique; tabs are told apart by position.
    s->tabs.push_back(TabEntry{std::move(title), std::move(*ok)});
  }
  return py::Ref::borrow(self);
}
// Copies the titles so that the getter and the repr can do the rest of their work without the
// lock.
std::vector<std::string> tab_titles(const PyContainer& self) {
  std::lock_guard<std::mutex> held(self.state->lock);
  std::vector<std::string> out;
  for (const TabEntry& t : self.state->tabs) out.push_back(t.title);
  return out;
}
std::size_t tabs_len(const PyContainer& self) {
  std::lock_guard<std::mutex> held(self.state->lock);
  return self.state->tabs.size();
}
py::Result<py::Ref> tabs_titles(const PyContainer& self) { return py::new_str_list(tab_titles(self)); }
// The starting tab from the constructor. Switching tabs in a run does not change it.
std::size_t tabs_active(const PyContainer& self) { return self.state->active; }
std::string tabs_repr(const PyContainer& self) {
  std::string out = "Tabs([";
  bool first = true;
  for (const std::string& t : tab_titles(self)) {
    if (!first) out += ", ";
    first = false;
    out += quoted(t);
  }
  return out + "])";
}

// The positional argument may be left out, as in `Tabs().tab("Log", view)`.
const py::Class<PyTabs>& tabs_class() {
  static const py::Class<PyTabs> cls(
      "pyvorn.interact.Tabs",
      "`Tabs(tabs=(), *, active=0)`: one child at a time under a bar of\ntitles; `tabs` is `(title, component)` "
      "pairs or a mapping, and `tab`\nadds one. Every tab keeps its state while hidden. Alt+Right and\nAlt+Left "
      "switch tabs, Alt+1 to Alt+9 pick one."
      "\n"
      "\n"
      "Arguments:\n"
      "  tabs=None  (title, component) pairs.\n"
      "  active=0   the tab shown first.",
      {
          py::init<&make_tabs>("Tabs(tabs=None, *, active=0)"),
          py::method<&tabs_tab>("tab", "tab($self, title, component)",
                                "`tab(title, component)`: add a tab. Returns the tabs."),
          py::len<&tabs_len>(),
          py::getter<&tabs_titles>("titles", "The titles, in order."),
          py::getter<&tabs_active>("active", "The tab shown first."),
          py::repr<&tabs_repr>(),
      },
      py::ClassOptions{.base = container_class().type()});
  return cls;
}

// ---- Label and Map

PyLabel make_label(std::string markup) { return PyLabel{std::move(markup)}; }
std::string label_repr(const PyLabel& self) { return fmt::format("Label({})", quoted(self.markup)); }

const py::Class<PyLabel>& label_class() {
  static const py::Class<PyLabel> cls(
      "pyvorn.interact.Label",
      "`Label(markup)`: console markup that takes no focus and uses no events:\na title, a note.",
      {py::init<&make_label>("Label(markup)"), py::repr<&label_repr>()});
  return cls;
}

py::Result<PyMap> make_map(py::Borrowed component, py::Borrowed done, py::Borrowed cancel) {
  // A missing argument and an explicit None are treated alike from here on.
  const bool has_done = done && !done.is_none();
  const bool has_cancel = cancel && !cancel.is_none();
  // The cheap tests on the callables come before `check`, which walks the whole component.
  if (has_done && !PyCallable_Check(done.get())) return py::err(must_be_callable("done"));
  if (has_cancel && !PyCallable_Check(cancel.get())) return py::err(must_be_callable("cancel"));
  py::Result<py::Ref> ok = check(component);
  if (!ok) return py::err(std::move(ok).error());
  PyMap out;
  out.component = std::move(*ok);
  // Left null when there is none. map_node relies on that to choose between calling Python and
  // passing the answer through.
  if (has_done) out.done = py::Ref::borrow(done);
  if (has_cancel) out.cancel = py::Ref::borrow(cancel);
  return out;
}
// None stands in when `clear` has taken the component.
py::Ref map_component(const PyMap& self) { return self.component ? self.component : py::Ref::none(); }
py::Result<std::string> map_repr(const PyMap& self) {
  py::Result<std::string> r = py::repr_of(map_component(self));
  if (!r) return r;
  return fmt::format("Map({})", *r);
}

// Not derived from Container: a Map has no bindings or mouse setting of its own, so it lists `ask`
// and `headless` itself.
const py::Class<PyMap>& map_class() {
  static const py::Class<PyMap> cls(
      "pyvorn.interact.Map",
      "`Map(component, done=None, *, cancel=None)`: what `component`'s answer\nmeans for its container. "
      "`done(value)` returns `None` to carry on (the\ncomponent stays, showing its answer, and focus moves past "
      "it),\n`Done(value)` to finish the composition, or `Cancel()`; without `done`,\nthe answer finishes the "
      "composition as it is. `cancel()` says what\ncancelling means; without it, cancelling cancels the "
      "composition."
      "\n"
      "\n"
      "Arguments:\n"
      "  component    the component it maps.\n"
      "  done=None    a callable applied to the answer, or None.\n"
      "  cancel=None  a callable giving the answer on cancel, or None.",
      {
          py::init<&make_map>("Map(component, done=None, *, cancel=None)"),
          py::getter<&map_component>("component", "The component it maps."),
          py::method<&widget_ask>("ask", "ask($self, **options)", ASK_DOC),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)",
                                       HEADLESS_DOC),
          py::repr<&map_repr>(),
      });
  return cls;
}

// ---- Layer and Layers

py::Result<PyLayer> layer_of(py::Borrowed component, cx::LayerKind kind, std::optional<std::string> title,
                             py::Borrowed size, bool border, std::optional<bool> backdrop, bool dismissable) {
  // The common end of the constructor and both static methods: the size is read first, then the
  // component is walked, and only then is the Layer made.
  py::Result<std::optional<std::pair<std::size_t, std::size_t>>> sized = pair_arg(size, "size");
  if (!sized) return py::err(std::move(sized).error());
  py::Result<py::Ref> ok = check(component);
  if (!ok) return py::err(std::move(ok).error());
  // Filled by position in the order of PyLayer's fields. `border` and `dismissable` are both bool,
  // so exchanging them would compile without a word.
  return PyLayer{std::move(*ok), kind, std::move(title), *sized, border, backdrop, dismissable};
}

py::Result<PyLayer> make_layer(py::Borrowed component, std::string kind, std::optional<std::string> title,
                               py::Borrowed size, bool border, std::optional<bool> backdrop, bool dismissable) {
  cx::LayerKind k = cx::LayerKind::Modal;
  // `k` already holds Modal, so "modal" needs no assignment; any other text is refused.
  if (kind == "popover") k = cx::LayerKind::Popover;
  else if (kind != "modal")
    return py::err(py::value_error(fmt::format("invalid kind {}; expected modal or popover", quoted(kind))));
  return layer_of(component, k, std::move(title), size, border, backdrop, dismissable);
}
// Fixes the kind, so no text has to be parsed.
py::Result<PyLayer> layer_modal(py::Borrowed component, std::optional<std::string> title, py::Borrowed size,
                                bool border, std::optional<bool> backdrop, bool dismissable) {
  return layer_of(component, cx::LayerKind::Modal, std::move(title), size, border, backdrop, dismissable);
}
py::Result<PyLayer> layer_popover(py::Borrowed component, std::optional<std::string> title, py::Borrowed size,
                                  bool border, std::optional<bool> backdrop, bool dismissable) {
  return layer_of(component, cx::LayerKind::Popover, std::move(title), size, border, backdrop, dismissable);
}
// The words are those make_layer accepts, and layer_repr uses them as the name of the static
// method, as in `Layer.modal(...)`.
std::string_view kind_name(cx::LayerKind kind) { return kind == cx::LayerKind::Modal ? "modal" : "popover"; }
std::string layer_kind(const PyLayer& self) { return std::string(kind_name(self.kind)); }
py::Ref layer_component(const PyLayer& self) { return self.component ? self.component : py::Ref::none(); }
py::Result<std::string> layer_repr(const PyLayer& self) {
  py::Result<std::string> r = py::repr_of(layer_component(self));
  if (!r) return r;
  return fmt::format("Layer.{}({})", kind_name(self.kind), *r);
}

// Starts with "*, " because `modal` and `popover` have no keyword argument before `title`.
// layer_class depends on those three characters.
const char* const LAYER_SIGNATURE_TAIL = "*, title=None, size=None, border=True, backdrop=None, dismissable=True)";

// The arguments the docstrings below share.
constexpr char LAYER_ARGUMENTS[] =
    "\n"
    "\n"
    "Arguments:\n"
    "  component         the component shown in the layer.\n"
    "  title=None        the title in its border, or None.\n"
    "  size=None         its (width, height), or None for the default.\n"
    "  border=True       draw a border.\n"
    "  backdrop=None     dim what lies underneath.\n"
    "  dismissable=True  Escape may close it.";

const py::Class<PyLayer>& layer_class() {
  // The constructor's signature already has its "*, " ahead of `kind`, so + 3 skips the one in the
  // tail: the pieces join as `Layer(component, *, kind="modal", title=None, ...`. Keep the offset
  // in step with the start of LAYER_SIGNATURE_TAIL.
  static const std::string init = std::string("Layer(component, *, kind=\"modal\", ") + (LAYER_SIGNATURE_TAIL + 3);
  static const std::string modal = std::string("modal(component, ") + LAYER_SIGNATURE_TAIL;
  static const std::string popover = std::string("popover(component, ") + LAYER_SIGNATURE_TAIL;
  static const py::Class<PyLayer> cls(
      "pyvorn.interact.Layer",
      "`Layer(component, *, kind=\"modal\", title=None, size=None, border=True,\nbackdrop=None, dismissable=True)`: "
      "one overlay of a `Layers`: a modal\n(dims what is under it and keeps the focus) or a popover. `size` is\n"
      "`(width, height)` with the border, 40 x 10 by default; Escape closes a\n`dismissable` layer."
      "\n"
      "\n"
      "Arguments:\n"
      "  component         the component shown in the layer.\n"
      "  kind=\"modal\"      \"modal\" or \"popover\".\n"
      "  title=None        the title in its border, or None.\n"
      "  size=None         its (width, height), or None for the default.\n"
      "  border=True       draw a border.\n"
      "  backdrop=None     dim what lies underneath.\n"
      "  dismissable=True  Escape may close it.",
      {
          py::init<&make_layer>(init),
          py::staticmethod<&layer_modal>("modal", modal, std::string("`Layer.modal(component, **options)`: a modal layer.") + LAYER_ARGUMENTS),
          py::staticmethod<&layer_popover>("popover", popover,
                                           std::string("`Layer.popover(component, **options)`: a popover layer.") + LAYER_ARGUMENTS),
          py::getter<&layer_kind>("kind", ""),
          py::getter<&layer_component>("component", ""),
          py::repr<&layer_repr>(),
      });
  return cls;
}

// Only the base is needed; overlays and openers start empty and are added by `open` and `open_on`.
py::Result<PyLayers> make_layers(py::Borrowed base) {
  py::Result<py::Ref> ok = check(base);
  if (!ok) return py::err(std::move(ok).error());
  PyLayers out;
  out.kind = Kind::Layers;
  out.state->base = std::move(*ok);
  return out;
}
py::Result<py::Ref> layers_open(py::Borrowed self, py::Borrowed layer) {
  // Only a Layer is accepted, not a bare component as with a factory's result. layers_node relies
  // on this type when it reads the stored objects.
  if (!is_instance<PyLayer>(layer)) return py::err(py::not_an_instance(layer, "Layer").while_processing("layer"));
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  {
    std::lock_guard<std::mutex> held(s->lock);
    // Keeps the Layer object itself. Its component was checked when the Layer was made, so it is
    // not walked again here.
    s->layers.push_back(py::Ref::borrow(layer));
  }
  return py::Ref::borrow(self);
}
// Parses the keys and stores the factory without calling it, so nothing about its result is known
// yet.
py::Result<py::Ref> layers_open_on(py::Borrowed self, std::string action, py::Borrowed keys, std::string description,
                                   py::Borrowed factory) {
  if (!PyCallable_Check(factory.get())) return py::err(py::type_error("the factory must be callable"));
  py::Result<std::vector<Key>> parsed = keys_arg(keys);
  if (!parsed) return py::err(std::move(parsed).error());
  State* s = state_of(self);
  if (!s) return py::err(py::not_initialised());
  {
    std::lock_guard<std::mutex> held(s->openers_lock);
    s->openers.push_back(Opener{std::move(action), std::move(*parsed), std::move(description), py::Ref::borrow(factory)});
  }
  return py::Ref::borrow(self);
}
py::Ref layers_base(const PyContainer& self) { return self.state->base ? self.state->base : py::Ref::none(); }
// Shows the base alone; overlays and openers do not appear.
py::Result<std::string> layers_repr(const PyContainer& self) {
  py::Result<std::string> r = py::repr_of(layers_base(self));
  if (!r) return r;
  return fmt::format("Layers({})", *r);
}

const py::Class<PyLayers>& layers_class() {
  static const py::Class<PyLayers> cls(
      "pyvorn.interact.Layers",
      "`Layers(base)`: `base` under a stack of overlays. `open(layer)` opens a\n`Layer` from the start (the last "
      "one on top); `open_on(action, keys,\ndescription, factory)` opens `factory()`'s layer (or component, as a\n"
      "modal) when one of `keys` reaches the layers unused. Escape closes the\ntop layer; a layer whose component "
      "answers closes, and the answer goes\nup.",
      {
          py::init<&make_layers>("Layers(base)"),
          py::method<&layers_open>("open", "open($self, layer)",
                                   "`open(layer)`: open `layer` over the others. Returns the layers."),
          py::method<&layers_open_on>("open_on", "open_on($self, action, keys, description, factory)",
                                      "`open_on(action, keys, description, factory)`: open what `factory()`\nreturns "
                                      "when one of `keys` comes up unused. Returns the layers."),
          py::getter<&layers_base>("base", ""),
          py::repr<&layers_repr>(),
      },
      py::ClassOptions{.base = container_class().type()});
  return cls;
}

// ---- snapshots

struct HandlerBuild {
  std::string action;
  std::vector<Key> keys;
  std::string description;
  PyValue handler;
  bool before = false;
};
// The shared settings of a container, copied under its lock.
struct CommonBuild {
  std::vector<HandlerBuild> handlers;
  std::vector<Rebind> rebinds;
  bool mouse = false;
};

// Returns a full copy, so the lock is free again before the caller walks the children. A container
// reached twice, through a cycle or by being used in two places, can then be locked again.
CommonBuild common(State& s) {
  std::lock_guard<std::mutex> held(s.shared_lock);
  CommonBuild out;
  out.handlers.reserve(s.handlers.size());
  for (const Handler& h : s.handlers)
    out.handlers.push_back(HandlerBuild{h.action, h.keys, h.description, PyValue(h.handler), h.before});
  out.rebinds = s.rebinds;
  out.mouse = s.mouse;
  return out;
}

// `fn()` (or `fn(arg)`) read as a flow under `label`; an error is reported to
// the run and cancels.
comp::Flow<PyValue> call_flow(const PyValue& fn, const std::string& label, const PyValue* arg) {
  // Engine callbacks do not count on the caller holding the interpreter lock. The guard is
  // declared first so that it is destroyed last, after `result` and `f` have dropped their
  // references.
  py::Gil gil;
  // A null `arg` means a call with no arguments, as for handlers and `cancel`; an answer of None
  // still arrives as a non-null pointer and is passed on.
  py::Result<py::Ref> result = arg ? py::call(fn.get(), arg->ref()) : py::call(fn.get());
  if (!result) {
    renderable::report_error(std::move(result).error());
    return comp::Cancel{};
  }
  // `label` names the callable in the message when its result cannot be read as a flow.
  py::Result<comp::Flow<PyValue>> f = flow_of(*result, label);
  if (!f) {
    renderable::report_error(std::move(f).error());
    return comp::Cancel{};
  }
  return std::move(*f);
}

// Installs the handlers, then the rebinds, then the mouse switch.
template <typename C>
void apply(C& engine, const CommonBuild& settings) {
  // Runs as the last step of each container's builder, on a component that already has its
  // children.
  for (const HandlerBuild& h : settings.handlers) {
    std::string label = fmt::format("the handler for {}", quoted(h.action));
    // The callback owns copies of the callable and the label, so it can outlive `settings`.
    engine.bindings().on(h.action, h.keys, h.description, h.before,
                         [fn = h.handler, label = std::move(label)]() { return call_flow(fn, label, nullptr); });
  }
  // Replayed in the order of the `rebind` calls and after all handlers have been installed, so
  // when two calls name the same action the later one is applied last.
  for (const Rebind& r : settings.rebinds) engine.bindings().keymap.rebind(r.action, r.keys);
  // Only ever switches on. `with_mouse(False)` leaves the engine component as its builder set it
  // up.
  if (settings.mouse) engine.set_mouse(true);
}

using Unique = std::unique_ptr<comp::Component<PyValue>>;

// Nodes are built once; a shared pointer lets a std::function hold them.
template <typename T>
std::shared_ptr<T> shared(T value) {
  return std::make_shared<T>(std::move(value));
}

// Works in two stages: now, the children are copied and each is turned into a Node; later, the
// returned function builds the engine stack from them without looking at the Python container.
py::Result<Node> stack_node(State& s, std::size_t depth) {
  CommonBuild settings = common(s);
  std::vector<StackChild> kids;
  {
    std::lock_guard<std::mutex> held(s.lock);
    // Copied so that `lock` is not held during the walk. A stack that contains itself would
    // otherwise try to lock the same mutex again instead of reaching the depth limit.
    kids = s.children;
  }
  std::vector<std::pair<Node, cx::Size>> built;
  built.reserve(kids.size());
  for (const StackChild& c : kids) {
    // One level deeper for each child. The first child that fails ends the walk, and its error
    // becomes the result for the whole composition.
    py::Result<Node> n = node(c.component, depth + 1);
    if (!n) return py::err(std::move(n).error());
    built.emplace_back(std::move(*n), c.size);
  }
  auto parts = shared(std::move(built));
  auto set = shared(std::move(settings));
  // Axis and gap are captured by value, the lists through shared pointers, so copying the Node
  // stays cheap.
  return Node([parts, set, axis = s.axis, gap = s.gap]() -> Unique {
    auto stack = std::make_unique<cx::Stack<PyValue>>(axis);
    stack->set_gap(gap);
    // Comes before `apply`, which may turn the mouse on; in the other order `with_mouse()` would
    // have no effect on a stack.
    stack->set_mouse(false);
    for (auto& [build, size] : *parts) stack->push(build(), size);
    apply(*stack, *set);
    return stack;
  });
}

py::Result<Node> split_node(State& s, std::size_t depth) {
  CommonBuild settings = common(s);
  // The panes are fixed by the constructor, so unlike stack children they need no copy under
  // `lock`.
  py::Result<Node> first = node(s.first, depth + 1);
  if (!first) return py::err(std::move(first).error());
  py::Result<Node> second = node(s.second, depth + 1);
  if (!second) return py::err(std::move(second).error());
  auto set = shared(std::move(settings));
  return Node([first = std::move(*first), second = std::move(*second), set, axis = s.axis, ratio = s.ratio,
               at = s.at, mins = s.mins]() -> Unique {
    // Built in separate statements because C++ does not fix the order in which function arguments
    // are evaluated; this way the first pane is made first.
    Unique a = first();
    Unique b = second();
    auto split = std::make_unique<cx::Split<PyValue>>(std::move(a), std::move(b), axis);
    split->set_ratio(std::min<std::uint8_t>(ratio, 100));
    // Passed on only when given, so that the engine's own defaults stand otherwise.
    if (at) split->set_at(*at);
    if (mins) split->set_mins(mins->first, mins->second);
    apply(*split, *set);
    return split;
  });
}

py::Result<Node> tabs_node(State& s, std::size_t depth) {
  CommonBuild settings = common(s);
  std::vector<TabEntry> entries;
  {
    std::lock_guard<std::mutex> held(s.lock);
    // Titles and components are copied together, so a `tab` call on another thread cannot make
    // them disagree during the walk.
    entries = s.tabs;
  }
  std::vector<std::pair<std::string, Node>> built;
  built.reserve(entries.size());
  for (const TabEntry& t : entries) {
    py::Result<Node> n = node(t.component, depth + 1);
    if (!n) return py::err(std::move(n).error());
    built.emplace_back(t.title, std::move(*n));
  }
  auto parts = shared(std::move(built));
  auto set = shared(std::move(settings));
  return Node([parts, set, active = s.active]() -> Unique {
    auto tabs = std::make_unique<cx::Tabs<PyValue>>();
    for (auto& [title, build] : *parts) tabs->push(title, build());
    // With two tabs, active=1 selects the second, while active=5 is ignored and the engine's own
    // starting tab stays. It has to follow the pushes, as the tabs do not exist before.
    if (active < parts->size()) tabs->set_active(active);
    apply(*tabs, *set);
    return tabs;
  });
}

// ---- layers

struct LayerBuild {
  std::optional<std::pair<std::size_t, std::size_t>> size;
  std::optional<std::string> title;
  Node child;
  cx::LayerKind kind = cx::LayerKind::Modal;
  bool border = true, dismissable = true;
  std::optional<bool> backdrop;

  // Const, and it makes a new engine layer with a new child on each call.
  cx::Layer<PyValue> build() const {
    cx::Layer<PyValue> layer;
    layer.component = child();
    layer.kind = kind;
    layer.border = border;
    layer.dismissable = dismissable;
    // An explicit choice wins; without one a modal dims what is below and a popover does not. So a
    // popover with backdrop=True dims, and a modal with backdrop=False does not.
    layer.backdrop = backdrop ? *backdrop : kind == cx::LayerKind::Modal;
    // Without a size the placement of a newly made layer is left as it is.
    if (size) layer.placement = cx::Centred{size->first, size->second};
    layer.title = title;
    return layer;
  }
};

py::Result<LayerBuild> layer_build(const PyLayer& layer, std::size_t depth) {
  // Uses `depth` as given, so the caller decides the level: layers_node passes its own plus one,
  // open_layer starts again from 0.
  py::Result<Node> child = node(layer.component, depth);
  if (!child) return py::err(std::move(child).error());
  // Here `dismissable` comes before `backdrop`, following LayerBuild and not PyLayer.
  return LayerBuild{layer.size, layer.title, std::move(*child), layer.kind, layer.border, layer.dismissable,
                    layer.backdrop};
}

// The layer a factory gives when its key fires: a Layer with its settings, or
// a component as a default modal. A failure is reported to the run and an
// empty modal opens instead.
cx::Layer<PyValue> open_layer(const PyValue& factory) {
  // Held for the whole function, including the build of the child and the error report, and
  // declared first so that the Python references below are dropped while it is still held.
  py::Gil gil;
  py::Result<cx::Layer<PyValue>> made = [&]() -> py::Result<cx::Layer<PyValue>> {
    py::Result<py::Ref> result = py::call(factory.get());
    if (!result) return py::err(std::move(result).error());
    // Tested before the general walk because `node` does not know Layer. The pointer is valid
    // while `result` lives, and layer_build copies what it needs.
    if (const PyLayer* l = is_instance<PyLayer>(*result) ? py::instance_value<PyLayer>(*result) : nullptr) {
      // The depth count starts again here: an opened layer is a tree of its own, walked during the
      // run and not as part of the snapshot.
      py::Result<LayerBuild> b = layer_build(*l, 0);
      if (!b) return py::err(std::move(b).error());
      return b->build();
    }
    py::Result<Node> child = node(*result, 0);
    if (!child) return py::err(std::move(child).error());
    // The second pair of parentheses runs the Node at once, since the layer is needed now.
    return cx::Layer<PyValue>::modal((*child)());
  }();
  if (made) return std::move(*made);
  renderable::report_error(std::move(made).error());
  // The engine's callback must be given some layer, so a failure shows up as an empty label in a
  // modal, next to the reported error.
  return cx::Layer<PyValue>::modal(std::make_unique<cx::Label<PyValue>>(""));
}

// The snapshot form of Opener, with the factory as a PyValue for the engine callback to capture.
struct OpenerBuild {
  std::string action;
  std::vector<Key> keys;
  std::string description;
  PyValue factory;
};

py::Result<Node> layers_node(State& s, std::size_t depth) {
  CommonBuild settings = common(s);
  // The base and the components of the layers all count as one level below this container.
  py::Result<Node> base = node(s.base, depth + 1);
  if (!base) return py::err(std::move(base).error());
  std::vector<py::Ref> layers;
  {
    std::lock_guard<std::mutex> held(s.lock);
    // Copied before the walk for the same reason as stack children: walking a layer may lead back
    // to this container.
    layers = s.layers;
  }
  std::vector<LayerBuild> builds;
  for (const py::Ref& l : layers) {
    // A Layer that holds no value is reported as not initialised instead of being read through a
    // null pointer.
    const PyLayer* layer = py::instance_value<PyLayer>(l);
    if (!layer) return py::err(py::not_initialised());
    py::Result<LayerBuild> b = layer_build(*layer, depth + 1);
    if (!b) return py::err(std::move(b).error());
    builds.push_back(std::move(*b));
  }
  std::vector<OpenerBuild> openers;
  {
    std::lock_guard<std::mutex> held(s.openers_lock);
    // Copying the actions, keys and references needs no walk, so this is done directly under the
    // openers' own lock.
    for (const Opener& o : s.openers)
      openers.push_back(OpenerBuild{o.action, o.keys, o.description, PyValue(o.factory)});
  }
  auto parts = shared(std::move(builds));
  auto opens = shared(std::move(openers));
  auto set = shared(std::move(settings));
  return Node([base = std::move(*base), parts, opens, set]() -> Unique {
    // The base goes in first, then the layers in the order of the `open` calls, which leaves the
    // last one on top, and then the keys that open more.
    auto layers = std::make_unique<cx::Layers<PyValue>>(base());
    for (const LayerBuild& b : *parts) layers->open(b.build());
    for (const OpenerBuild& o : *opens) {
      layers->open_on(o.action, o.keys, o.description,
                      [factory = o.factory]() -> vorn::Result<cx::Layer<PyValue>, std::string> {
                        // Converts to a success in any case: open_layer has already reported a
                        // failure and put an empty modal in its place, so the engine's error text
                        // is not used.
                        return open_layer(factory);
                      });
    }
    apply(*layers, *set);
    return layers;
  });
}

// ---- Label and Map

Node label_node(const PyLabel& label) {
  // The markup is copied into the function, so the Label object may go away before the build.
  return [markup = label.markup]() -> Unique { return std::make_unique<cx::Label<PyValue>>(markup); };
}

py::Result<Node> map_node(const PyMap& map, std::size_t depth) {
  py::Result<Node> child = node(map.component, depth + 1);
  if (!child) return py::err(std::move(child).error());
  // Copied into optionals of their own, so the built component does not depend on the Map object.
  std::optional<PyValue> done, cancel;
  if (map.done) done = PyValue(map.done);
  if (map.cancel) cancel = PyValue(map.cancel);
  return Node([child = std::move(*child), done, cancel]() -> Unique {
    auto mapped = std::make_unique<cx::Map<PyValue, PyValue>>(child(), [done](PyValue answer) -> comp::Flow<PyValue> {
      // Without `done` the answer finishes the composition as it is. With it, the callable's
      // result decides whether to carry on, finish or cancel.
      if (!done) return comp::Done<PyValue>{std::move(answer)};
      return call_flow(*done, "done()", &answer);
    });
    // No callback is installed when there is no `cancel`, so the engine's usual handling of a
    // cancel applies.
    if (cancel) mapped->on_cancel([cancel]() { return call_flow(*cancel, "cancel()", nullptr); });
    return mapped;
  });
}

// Covers all the container classes through PyContainer, plus Label and Map. Layer and the other
// widgets are left out, so `tree` answers "not mine" for them even though `node` may accept a
// widget as a child.
bool is_composition(py::Borrowed obj) {
  return is_instance<PyContainer>(obj) || is_instance<PyLabel>(obj) || is_instance<PyMap>(obj);
}

}  // namespace

// ---- the walk

py::Result<Node> node(py::Borrowed obj, std::size_t depth) {
  // The only guard against cycles: no set of visited containers is kept. A level equal to
  // MAX_DEPTH still passes and the next one fails, so a container that holds itself ends here
  // after a bounded number of steps.
  if (depth > MAX_DEPTH)
    return py::err(py::Error(recursion_error_type,
                             fmt::format("containers nest more than {} deep: does one contain itself?", MAX_DEPTH)));
  if (is_instance<PyContainer>(obj)) {
    PyContainer* c = py::instance_value<PyContainer>(obj);
    // Tested here once, so that the builders can take State by reference.
    if (!c || !c->state) return py::err(py::not_initialised());
    // Chosen by `kind` and not by the Python type, so Column, Row and Python subclasses need no
    // branch of their own.
    switch (c->kind) {
      case Kind::Stack: return stack_node(*c->state, depth);
      case Kind::Split: return split_node(*c->state, depth);
      case Kind::Tabs: return tabs_node(*c->state, depth);
      case Kind::Layers: return layers_node(*c->state, depth);
    }
  }
  // An object of the type but without a value gives null and falls through to the rules below; the
  // same holds for Map.
  if (const PyLabel* l = is_instance<PyLabel>(obj) ? py::instance_value<PyLabel>(obj) : nullptr) return label_node(*l);
  if (const PyMap* m = is_instance<PyMap>(obj) ? py::instance_value<PyMap>(obj) : nullptr) return map_node(*m, depth);
  // From here on the first rule that recognises the object wins, so the order is part of the
  // behaviour.
  for (Leaf (*rule)(py::Borrowed) : {&select_leaf, &input_leaf}) {
    if (Leaf l = rule(obj)) return std::move(*l);
  }
  // dialog_leaf is asked twice, on either side of form_leaf and with a different flag. Joining the
  // two calls would change which rule gets an object that more than one of them accepts.
  if (Leaf l = dialog_leaf(obj, true)) return std::move(*l);
  if (Leaf l = form_leaf(obj)) return std::move(*l);
  if (Leaf l = dialog_leaf(obj, false)) return std::move(*l);
  if (Leaf l = picker_leaf(obj)) return std::move(*l);
  // Last, because it serves Python's own components, including any object with handle() and
  // render(); placed earlier it could claim objects meant for a more specific rule.
  if (Leaf l = python_leaf(obj)) return std::move(*l);
  return py::err(py::type_error(fmt::format(
      "expected an interactive component (a built-in, a container, a Label, a Map, a Component subclass, or an "
      "object with handle() and render()), got {}",
      type_name(obj))));
}

// An empty optional means that the object is no composition and the caller may try something else;
// an error inside it means that it is one but cannot be built.
std::optional<py::Result<Node>> tree(py::Borrowed obj) {
  if (!is_composition(obj)) return std::nullopt;
  return node(obj, 0);
}

// Runs the complete walk and throws the Node away, keeping the verdict. Constructors use it, so
// each new outer container walks everything below it again. The count starts at 0 here: a child
// that just fits the depth limit passes, and the container wrapped around it is refused at the
// next check or run.
py::Result<py::Ref> check(py::Borrowed obj) {
  py::Result<Node> n = node(obj, 0);
  if (!n) return py::err(std::move(n).error());
  // Gives back the same object with a reference of its own, ready to be moved into the state.
  return py::Ref::borrow(obj);
}

// Used by the `map` method. That call can come before anything has touched the Map class, so
// map_class() is called first to create the type object to_python needs.
py::Result<py::Ref> new_map(py::Borrowed component, py::Borrowed done, py::Borrowed cancel) {
  py::Result<PyMap> m = make_map(component, done, cancel);
  if (!m) return py::err(std::move(m).error());
  (void)map_class().type();
  return py::checked(py::to_python(std::move(*m)));
}

Driven drive_composition(py::Borrowed obj, Mode& mode) {
  std::optional<py::Result<Node>> root = tree(obj);
  // Keeps "not a composition" apart from a failed walk, which is returned below as an error inside
  // the optional.
  if (!root) return std::nullopt;
  if (!*root) return py::Result<RecordData>(py::err(std::move(*root).error()));
  // The first star opens the optional, the second the result, leaving the Node. The walk is
  // finished by now, so later changes to the containers do not reach this run.
  py::Result<Ran<PyValue>> ran = execute<PyValue>(std::move(**root), std::move(mode));
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  // The answer is already a Python object, so the converter just hands out its reference.
  return record(std::move(*ran), [](PyValue v) -> py::Result<py::Ref> { return v.ref(); });
}

std::optional<py::Result<KeymapOf>> composition_keymap(py::Borrowed obj) {
  std::optional<py::Result<Node>> root = tree(obj);
  if (!root) return std::nullopt;
  if (!*root) return py::Result<KeymapOf>(py::err(std::move(*root).error()));
  // The walk happens now and the build when the function is called. The component lives only for
  // that one expression, so the keymap is that of a fresh composition that has seen no event.
  return py::Result<KeymapOf>(KeymapOf([build = std::move(**root)]() { return build()->keymap(); }));
}

// Registers the classes one by one and returns the first error at once, without trying those after
// it. Derived classes ask for their bases themselves, so the order here does not decide which type
// object is created first.
py::Result<py::Unit> add_composition_classes(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&label_class>(module, "InteractLabel");
  if (!r) return r;
  r = add_as_later<&map_class>(module, "InteractMap");
  if (!r) return r;
  r = add_as_later<&container_class>(module, "InteractContainer");
  if (!r) return r;
  r = add_as_later<&stack_class>(module, "InteractStack");
  if (!r) return r;
  r = add_as_later<&column_class>(module, "InteractColumn");
  if (!r) return r;
  r = add_as_later<&row_class>(module, "InteractRow");
  if (!r) return r;
  r = add_as_later<&split_class>(module, "InteractSplit");
  if (!r) return r;
  r = add_as_later<&tabs_class>(module, "InteractTabs");
  if (!r) return r;
  r = add_as_later<&layer_class>(module, "InteractLayer");
  if (!r) return r;
  return add_as_later<&layers_class>(module, "InteractLayers");
}

}  // namespace pyvorn_native::interact
