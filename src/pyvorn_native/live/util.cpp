/*
 * Supplies what live displays share: Python locks that stay usable after a fork, lookups on a
 * console that may lack some attributes, messages with terminal controls made harmless, and
 * conversion between Python segments or texts and the core types. `rlock` records the locks it
 * makes, and `hold` uses that record to free stale ones before it waits for a lock. Four small
 * Python classes carry groups, control codes and core renderables to a console, which draws them
 * like other objects. Their `new_...` and `group` functions build the instances, and `control` and
 * `render_core` send them through the console's own `print` and `render`.
 */
#include "pyvorn_native/live/util.h"

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/text/text.h"
#include "pyvorn_native/py/later.h"
#include "pyvorn_native/py/turn.h"
#include "vorn_ext/diagnostic/structured_event.h"
#include "vorn_ext/sanitize.h"

namespace pyvorn_native::live {

// Releases the lock when the guard goes out of scope, unless the guard is empty or `may_release`
// says that Python must not be called now. A destructor cannot return an error, so a failed
// release is reported as unraisable.
Held::~Held() {
  if (!lock_ || !py::may_release()) return;
  py::Result<py::Ref> r = py::call_method<"release">(lock_);
  if (!r) {
    std::move(r).error().restore();
    PyErr_WriteUnraisable(nullptr);
  }
}

namespace {

// Every lock `rlock` made that is still in use (a weakref.WeakSet), so that
// a child of a fork can free those that a thread of the parent held: a
// refresh worker holds its display's lock while it writes a frame, and the
// child, which has no such thread, would wait for it for ever. Filled and
// read with the interpreter lock held.
PyObject* made_locks = nullptr;
// The fork generation whose locks have already been dealt with, which makes the usual call a
// single comparison.
unsigned locks_checked = 0;

}  // namespace

// Does its work at most once per fork. If the generation goes from 0 to 1, the first call in the
// child walks the locks and records 1, and later calls return at once. With no locks made yet, the
// generation is still recorded, because locks made afterwards belong to this process and need no
// freeing.
void free_locks_after_fork() {
  const unsigned now = py::fork_generation();
  if (locks_checked == now || !made_locks) {
    locks_checked = now;
    return;
  }
  // Recorded before the walk, so a call that arrives during it, or after it has failed, does not
  // start it again.
  locks_checked = now;
  py::Ref set = py::Ref::borrow(made_locks);
  // The walk goes over a list copy because a WeakSet can change while Python code runs. The list
  // also holds strong references, so no lock disappears halfway.
  py::Result<py::Ref> all = py::checked(PySequence_List(set.get()));
  if (!all) {
    std::move(all).error().restore();
    PyErr_WriteUnraisable(nullptr);
    return;
  }
  py::Result<py::Unit> done = py::for_each(*all, [](py::Borrowed lock) -> py::Result<py::Unit> {
    py::Result<py::Ref> owned = py::call_method<"_is_owned">(lock);
    if (!owned) return py::err(std::move(owned).error());
    // The forking thread lives on in the child and may be inside a `Held` block. Its own lock must
    // stay held so that the matching release still works.
    if (owned->get() == Py_True) return py::Unit{};
    // Trying without waiting tells the remaining cases apart. If the lock is obtained it was free,
    // and it is released again to undo the attempt. If not, its holder is another thread, and the
    // lock is reset to the unlocked state.
    py::Result<py::Ref> got = py::call_method<"acquire">(lock, py::Borrowed(Py_False));
    if (!got) return py::err(std::move(got).error());
    py::Result<py::Ref> after = got->get() == Py_True ? py::call_method<"release">(lock)
                                                      : py::call_method<"_at_fork_reinit">(lock);
    if (!after) return py::err(std::move(after).error());
    return py::Unit{};
  });
  // A failure is reported and not returned, so the caller goes on to use its lock.
  if (!done) {
    std::move(done).error().restore();
    PyErr_WriteUnraisable(nullptr);
  }
}

// Makes a reentrant lock, which the same thread can take again while holding it, and enters it in
// the record used after a fork. If it cannot be recorded the call fails, so no lock is handed out
// that a child process would miss.
py::Result<py::Ref> rlock() {
  py::Result<py::Ref> cls = py::import_attr("threading", "RLock");
  if (!cls) return cls;
  py::Result<py::Ref> lock = py::call(*cls);
  if (!lock) return lock;
  if (!made_locks) {
    py::Result<py::Ref> weak = py::import_attr("weakref", "WeakSet");
    if (!weak) return weak;
    py::Result<py::Ref> set = py::call(*weak);
    if (!set) return set;
    made_locks = set->release();  // lives as long as the process
  }
  py::Result<py::Ref> added = py::call_method<"add">(py::Borrowed(made_locks), *lock);
  if (!added) return added;
  return lock;
}

// Waits for the lock and returns a guard that releases it. Stale locks are freed first, since in a
// forked child the wait might otherwise not end. The guard owns a reference, so the lock outlives
// the block it protects.
py::Result<Held> hold(py::Borrowed lock) {
  free_locks_after_fork();
  py::Result<py::Ref> r = py::call_method<"acquire">(lock);
  if (!r) return py::err(std::move(r).error());
  return Held(py::Ref::borrow(lock));
}

py::Result<py::Ref> console_or_global(py::Borrowed console) {
  if (console && !console.is_none()) return py::Ref::borrow(console);
  py::Result<py::Ref> get = py::import_attr("pyvorn", "get_console");
  if (!get) return get;
  return py::call(*get);
}

// Looks in three places in turn: the console's `name`, then its `fallback` if that is callable,
// then a function of a Python module. An error during a lookup is returned and does not count as a
// missing attribute.
py::Result<py::Ref> console_attr(py::Borrowed console, const char* name, const char* fallback, const char* module,
                                 const char* function) {
  py::Result<py::Ref> first = py::optional_attr(console, name);
  if (!first || *first) return first;
  py::Result<py::Ref> second = py::optional_attr(console, fallback);
  if (!second) return second;
  // The callable test is there because an attribute found under the fallback name may be plain
  // data, not a function.
  if (*second && PyCallable_Check(second->get())) return second;
  py::Result<py::Ref> read = py::kept_module_attr(module, function);
  if (!read) return read;
  // For this module `function` names a class, and what the caller wants to call is its `now`
  // method.
  if (std::string_view(module) == "datetime") return py::getattr(*read, "now");
  return read;
}

// Tries `console.get_time`, then `console.time`, and ends at Python's `time.monotonic`, which does
// not jump when the system clock is set.
py::Result<py::Ref> console_clock(py::Borrowed console) {
  return console_attr(console, "get_time", "time", "time", "monotonic");
}

py::Result<bool> flag(py::Borrowed obj, const char* name) {
  py::Result<py::Ref> v = py::getattr(obj, name);
  if (!v) return py::err(std::move(v).error());
  return py::truth(*v);
}

py::Result<std::string> to_str(py::Borrowed obj) { return py::str_of(obj); }

// Returns the same object when there is nothing to neutralise, so identity is kept in the common
// case. Only str and Text are examined; other objects, and null, come back as they are.
py::Result<py::Ref> inert_message(py::Borrowed obj) {
  if (!obj) return py::Ref::borrow(obj);
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string_view> s = py::from_python<std::string_view>(obj);
    if (!s) return py::err(std::move(s).error());
    if (!vorn_ext::sanitize::has_terminal_controls(*s)) return py::Ref::borrow(obj);
    return py::new_str(vorn_ext::sanitize::sanitize_terminal_controls(*s));
  }
  py::Result<const text::Text*> t = text::peek(obj);
  if (!t) return py::err(std::move(t).error());
  if (!*t || !vorn_ext::sanitize::has_terminal_controls((*t)->core().plain())) return py::Ref::borrow(obj);
  // The new Text is built from the core text alone, which does not bring `end` along. A newline
  // needs no further step; any other ending, even an empty one, is cleaned and set on the new
  // object.
  std::string end = (*t)->end;
  py::Result<py::Ref> made = new_text(vorn_ext::event::inert_text((*t)->core()));
  if (!made || end == "\n") return made;
  py::Result<py::Ref> end_obj = py::new_str(vorn_ext::sanitize::sanitize_terminal_controls(end));
  if (!end_obj) return end_obj;
  if (PyObject_SetAttrString(made->get(), "end", end_obj->get()) < 0) return py::err(py::Error::fetch());
  return made;
}

py::Result<py::Ref> new_text(vorn::Text text) { return text::from_core(std::move(text)); }

// A failed conversion gives the same empty result as an object that is not text, so callers need
// only one fallback.
std::optional<vorn::Text> core_text(py::Borrowed obj) {
  py::Result<std::optional<vorn::Text>> t = text::as_text(obj);
  if (!t) return std::nullopt;
  return std::move(*t);
}

// Fails on the first item that is not a Segment and returns no partial line. An int in the
// iterable gives "expected a Segment, got int".
py::Result<vorn::Line> core_segments(py::Borrowed iterable) {
  vorn::Line out;
  py::Result<py::Unit> r = py::for_each(iterable, [&](py::Borrowed item) -> py::Result<py::Unit> {
    const segment::PySegment* s = segment::as_segment(item);
    if (!s) {
      std::string name;
      py::Result<py::Ref> n = py::getattr(py::Borrowed(reinterpret_cast<PyObject*>(Py_TYPE(item.get()))), "__name__");
      // If the type's name cannot be read it is left blank, so that the type error is still the
      // one raised.
      if (n) {
        py::Result<std::string> text = py::str_of(*n);
        if (text) name = std::move(*text);
      }
      return py::err(py::type_error(fmt::format("expected a Segment, got {}", name)));
    }
    out.push_back(s->to_core());
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

py::Result<vorn::Lines> core_lines(py::Borrowed iterable) {
  vorn::Lines out;
  py::Result<py::Unit> r = py::for_each(iterable, [&](py::Borrowed line) -> py::Result<py::Unit> {
    py::Result<vorn::Line> l = core_segments(line);
    if (!l) return py::err(std::move(l).error());
    out.push_back(std::move(*l));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// Width is counted in terminal cells, not bytes, and is that of the widest line. Two lines of 3
// and 5 cells give {5, 2}, and no lines give {0, 0}.
std::pair<std::size_t, std::size_t> get_shape(const vorn::Lines& lines) {
  std::size_t width = 0;
  for (const vorn::Line& line : lines) width = std::max(width, vorn::line_cell_length(line));
  return {width, lines.size()};
}

// Renders a core object through the Python console's `render` method, so the console's own
// behaviour applies, and converts the result back to core segments.
py::Result<vorn::Line> render_core(py::Borrowed console, py::Borrowed options,
                                   std::shared_ptr<vorn::Renderable> renderable) {
  py::Result<py::Ref> wrapper = new_core_renderable(std::move(renderable));
  if (!wrapper) return py::err(std::move(wrapper).error());
  py::Result<py::Ref> rendered = py::call_method(console, "render", *wrapper, options);
  if (!rendered) return py::err(std::move(rendered).error());
  py::Result<vorn::Line> segments = core_segments(*rendered);
  if (!segments) return segments;
  vorn::Line out;
  for (vorn::Segment& s : renderable::unterminated(std::move(*segments))) {
    // Segments without text draw nothing and are dropped, but a control segment is kept even when
    // its text is empty.
    if (s.text.empty() && !s.control) continue;
    out.push_back(std::move(s));
  }
  return out;
}

// Prints control codes through the console's `print` and not straight to the terminal, so they
// take the same route as other output. On a dumb terminal nothing is printed and the call still
// succeeds.
py::Result<py::Unit> control(py::Borrowed console, std::string codes) {
  py::Result<bool> dumb = flag<"is_dumb_terminal">(console);
  if (!dumb) return py::err(std::move(dumb).error());
  if (*dumb) return py::Unit{};
  // The single item has no object, which makes `renderables_console` emit its segments.
  std::vector<RenderablesItem> items(1);
  items[0].segments.push_back(vorn::Segment::make_control(std::move(codes)));
  py::Result<py::Ref> r = new_renderables(std::move(items));
  if (!r) return py::err(std::move(r).error());
  py::Result<py::Ref> printed = py::call_method(console, "print", *r);
  if (!printed) return py::err(std::move(printed).error());
  return py::Unit{};
}

namespace {

// ---- _Group

struct Group {
  std::vector<py::Ref> items;
  int traverse(visitproc visit, void* arg) const {
    for (const py::Ref& r : items)
      if (int e = r.visit(visit, arg)) return e;
    return 0;
  }
  void clear() { items.clear(); }
};

// Builds a new list on each call, so Python code that changes the list does not change the group.
py::Result<py::Ref> list_of(const std::vector<py::Ref>& items) {
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  for (const py::Ref& r : items)
    if (PyList_Append(list.get(), r.get()) < 0) return py::err(py::Error::fetch());
  return list;
}

py::Result<py::Ref> group_renderables(const Group& g) { return list_of(g.items); }
py::Result<py::Ref> group_console(const Group& g, py::Borrowed, py::Borrowed) { return list_of(g.items); }

// Takes the largest minimum and the largest maximum separately, because the renderables are
// stacked and share one width. Children measuring (3, 10) and (5, 8) give (5, 10), and an empty
// group gives (0, 0).
py::Result<py::Ref> group_measure(const Group& self, py::Borrowed console, py::Borrowed options) {
  std::vector<py::Ref> items = self.items;  // the calls below may run Python code
  vorn::Measurement m{0, 0};
  for (const py::Ref& child : items) {
    py::Result<py::Ref> fn = py::getattr(console, "measure");
    if (!fn) return fn;
    py::Result<py::Ref> r = py::call_kw(*fn, {child}, {{"options", options}});
    if (!r) return r;
    py::Result<protocol::Measurement> got = protocol::Measurement::extract_any(*r);
    if (!got) return py::err(std::move(got).error());
    // A negative value would wrap to a huge width in the unsigned conversion below.
    if (got->minimum < 0 || got->maximum < 0) return py::err(py::overflow_error("a measurement cannot be negative"));
    std::size_t v[2] = {static_cast<std::size_t>(got->minimum), static_cast<std::size_t>(got->maximum)};
    m.minimum = std::max(m.minimum, v[0]);
    m.maximum = std::max(m.maximum, v[1]);
  }
  return protocol::measurement_to_python(m);
}

const py::Class<Group>& group_class() {
  static const py::Class<Group> cls(
      "pyvorn.live._Group", "Several renderables drawn one after another.",
      {
          py::getter<&group_renderables>("renderables", "The renderables, in order."),
          py::method<&group_console>("__vorn_console__", "__vorn_console__($self, _console, _options)",
                                     "The renderables, in order."),
          py::method<&group_measure>("__vorn_measure__", "__vorn_measure__($self, console, options)",
                                     "The widest minimum and maximum of the renderables."),
      });
  return cls;
}

// ---- _Renderables

struct Renderables {
  // Each item carries either a Python object or core segments. Only the objects are shown to the
  // garbage collector, as segments are not Python objects.
  std::vector<RenderablesItem> items;
  int traverse(visitproc visit, void* arg) const {
    for (const RenderablesItem& i : items)
      if (int e = i.object.visit(visit, arg)) return e;
    return 0;
  }
  void clear() { items.clear(); }
};

py::Result<py::Ref> renderables_console(const Renderables& self, py::Borrowed, py::Borrowed) {
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return py::err(py::Error::fetch());
  for (const RenderablesItem& item : self.items) {
    // An item with an object contributes just that object; its segments are not looked at.
    if (item.object) {
      if (PyList_Append(list.get(), item.object.get()) < 0) return py::err(py::Error::fetch());
      continue;
    }
    for (const vorn::Segment& s : item.segments) {
      py::Result<py::Ref> seg = segment::to_python(s);
      if (!seg) return seg;
      if (PyList_Append(list.get(), seg->get()) < 0) return py::err(py::Error::fetch());
    }
  }
  return list;
}

const py::Class<Renderables>& renderables_class() {
  static const py::Class<Renderables> cls(
      "pyvorn.live._Renderables", "What a render hook prints in place of a print: control codes and renderables.",
      {
          py::method<&renderables_console>("__vorn_console__", "__vorn_console__($self, _console, _options)",
                                           "The control segments and renderables, in order."),
      });
  return cls;
}

// ---- _Control

struct ControlCodes {
  std::string codes;
};

py::Result<py::Ref> control_segment(const ControlCodes& self) {
  return segment::to_python(vorn::Segment::make_control(self.codes));
}

// `str` gives the raw codes, which take effect if written to a terminal; `repr` is the form that
// can be read.
std::string control_str(const ControlCodes& self) { return self.codes; }

// A quoted literal: the usual two-character escapes, other control
// characters as \u{hex}.
std::string control_repr(const ControlCodes& self) {
  std::string out = "<control \"";
  // Read as unsigned so that the bytes of non-ASCII UTF-8 characters are 0x80 or more and pass
  // through unchanged; as signed values they would be negative and match the `c < 0x20` test.
  for (unsigned char c : self.codes) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += "\">";
  return out;
}

py::Result<py::Ref> control_console(const ControlCodes& self, py::Borrowed, py::Borrowed) {
  py::Result<py::Ref> seg = control_segment(self);
  if (!seg) return seg;
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list || PyList_Append(list.get(), seg->get()) < 0) return py::err(py::Error::fetch());
  return list;
}

const py::Class<ControlCodes>& control_class() {
  static const py::Class<ControlCodes> cls(
      "pyvorn.live._Control", "Terminal control codes, printed as one control segment.",
      {
          py::getter<&control_segment>("segment", "The codes as a control Segment."),
          py::str<&control_str>(),
          py::repr<&control_repr>(),
          py::method<&control_console>("__vorn_console__", "__vorn_console__($self, _console, _options)",
                                       "The control segment."),
      });
  return cls;
}

// ---- _Renderable

struct CoreRenderable {
  // Shared ownership lets the Python wrapper and each renderable made from it use one object,
  // whichever of them lasts longest.
  std::shared_ptr<vorn::Renderable> renderable;
};

// The renderer wants a renderable of its own every time, so it gets a thin holder of the shared
// one. This lets one wrapper be drawn repeatedly.
std::unique_ptr<vorn::Renderable> core_to_renderable(const CoreRenderable& self) {
  return std::make_unique<Shared>(self.renderable);
}

const py::Class<CoreRenderable>& core_renderable_class() {
  static const py::Class<CoreRenderable> cls("pyvorn.live._Renderable",
                                             "An engine renderable built natively, printed like any native class.",
                                             {});
  return cls;
}

}  // namespace

// Checks every object before building the group, so an unsuitable one is reported here, where it
// was passed, and not later in the middle of drawing. An empty list is accepted.
py::Result<py::Ref> group(std::vector<py::Ref> objects) {
  for (const py::Ref& o : objects) {
    py::Result<bool> ok = renderable::is_renderable(o);
    if (!ok) return py::err(std::move(ok).error());
    if (!*ok) return py::err(renderable::not_renderable(o));
  }
  // As in the three functions below, the Python type is asked for first because `to_python` needs
  // it to make the instance.
  group_class().type();
  return py::checked(py::to_python(Group{std::move(objects)}));
}

py::Result<py::Ref> new_control(std::string codes) {
  control_class().type();
  return py::checked(py::to_python(ControlCodes{std::move(codes)}));
}

py::Result<py::Ref> new_renderables(std::vector<RenderablesItem> items) {
  renderables_class().type();
  return py::checked(py::to_python(Renderables{std::move(items)}));
}

py::Result<py::Ref> new_core_renderable(std::shared_ptr<vorn::Renderable> renderable) {
  core_renderable_class().type();
  return py::checked(py::to_python(CoreRenderable{std::move(renderable)}));
}

// Stops at the first class that fails. `_Renderable` is registered with a native conversion, while
// the other three are drawn through their `__vorn_console__` methods.
py::Result<py::Unit> register_util(PyObject* module) {
  if (auto r = py::add_class_later<&renderables_class>(module, "_Renderables"); !r) return r;
  if (auto r = py::add_class_later<&control_class>(module, "_Control"); !r) return r;
  if (auto r = py::add_class_later<&group_class>(module, "_Group"); !r) return r;
  return renderable::add_renderable_class_later<&core_to_renderable, &core_renderable_class>(module, "_Renderable");
}

}  // namespace pyvorn_native::live
