// Group and Renderables: renderables printed one after another; the `group`
// decorator and `measure_renderables`.
#include <algorithm>
#include <memory>

#include "pyvorn_native/protocol/measurement.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "vorn/console.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// The modes differ in measuring alone. A Group uses Fitted or FullWidth after its fit flag, and
// Renderables uses List; rendering is the same for the three.
enum class Mode { Fitted, FullWidth, List };

// Children stacked one below the other.
class Stack final : public vorn::Renderable {
 public:
  // The two vectors run in parallel: inline_flags needs one entry per child, since rendering reads
  // inline_[i] for each child index. stack_of fills them together.
  Stack(std::vector<std::unique_ptr<vorn::Renderable>> children, std::vector<bool> inline_flags, Mode mode)
      : children_(std::move(children)), inline_(std::move(inline_flags)), mode_(mode) {}

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    vorn::ConsoleOptions child = options;
    // A fixed height applies to the stack as a whole. Handing it to the children would make each
    // of them fill that height, so they are rendered without one.
    child.height.reset();
    Segments out;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      Segments s;
      if (child.max_width > 0) s = children_[i]->vorn_render(console, child);
      // A child is closed off so that the next starts on a new line. A child flagged as ending
      // inline is left open, and what follows continues on its last line.
      if (!inline_[i]) s = renderable::terminated(std::move(s));
      // The first non-empty result is taken over whole, which saves moving its segments one by
      // one.
      if (out.empty()) {
        out = std::move(s);
        continue;
      }
      out.insert(out.end(), std::make_move_iterator(s.begin()), std::make_move_iterator(s.end()));
    }
    return renderable::unterminated(std::move(out));
  }

  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    // Tested before the empty case, so an empty Group with fit=False still claims the full width.
    // An empty Group with fit=True measures 0, and an empty Renderables measures 1.
    if (mode_ == Mode::FullWidth) return {options.max_width, options.max_width};
    if (children_.empty()) return mode_ == Mode::List ? vorn::Measurement{1, 1} : vorn::Measurement{0, 0};
    vorn::Measurement out{0, 0};
    for (const auto& c : children_) {
      vorn::Measurement m = vorn::protocol::get_measurement(console, options, *c);
      // Minimum and maximum are widened separately and may come from different children: 3 to 10
      // and 5 to 8 together give 5 to 10.
      out.minimum = std::max(out.minimum, m.minimum);
      out.maximum = std::max(out.maximum, m.maximum);
    }
    return out;
  }

 private:
  std::vector<std::unique_ptr<vorn::Renderable>> children_;
  std::vector<bool> inline_;
  Mode mode_;
};

// Converts a Python list into a Stack, keeping its order. A null list gives an empty Stack, and
// the first child that cannot be converted ends the whole conversion with its error.
Result<std::unique_ptr<vorn::Renderable>> stack_of(const Ref& list, Mode mode) {
  std::vector<std::unique_ptr<vorn::Renderable>> children;
  std::vector<bool> flags;
  // The list is read by position: converting a child may run Python code.
  for (Py_ssize_t i = 0; list && i < PyList_Size(list.get()); ++i) {
    // The item gets a reference of its own, because Python code run by the conversion may remove
    // it from the list while it is still needed for ends_inline.
    Ref item = Ref::borrow(PyList_GetItem(list.get(), i));
    auto r = renderable::to_renderable(item);
    if (!r) return py::err(std::move(r).error());
    children.push_back(std::move(r).value());
    flags.push_back(renderable::ends_inline(item));
  }
  return std::unique_ptr<vorn::Renderable>(new Stack(std::move(children), std::move(flags), mode));
}

Result<Ref> new_list(Borrowed iterable) {
  if (!iterable || iterable.is_none()) return py::checked(PyList_New(0));
  // PySequence_List makes a new list even from a list, so later changes to the caller's own list
  // do not reach the group. It also runs a generator to its end.
  return py::checked(PySequence_List(iterable.get()));
}

// The children stay in a Python list, which is the object the getter hands out. They are converted
// when the group is printed or measured.
struct PyGroup {
  Ref renderables;
  bool fit = true;

  int traverse(visitproc visit, void* arg) const { return renderables.visit(visit, arg); }
  void clear() { renderables.reset(); }
};

struct PyRenderables {
  Ref renderables;

  int traverse(visitproc visit, void* arg) const { return renderables.visit(visit, arg); }
  void clear() { renderables.reset(); }
};

Result<PyGroup> make_group_value(Borrowed items, bool fit) {
  Result<Ref> list = new_list(items);
  if (!list) return py::err(std::move(list).error());
  return PyGroup{std::move(list).value(), fit};
}

// The stored list itself is returned, not a copy, so a change made by the caller shows in the next
// render. For a null reference a new list is made but not stored; r_append stores it itself.
Result<Ref> list_or_empty(const Ref& list) {
  if (list) return list;
  return py::checked(PyList_New(0));
}

Result<Ref> g_get_renderables(const PyGroup& g) { return list_or_empty(g.renderables); }
bool g_get_fit(const PyGroup& g) { return g.fit; }
void g_set_fit(PyGroup& g, bool v) { g.fit = v; }

Result<std::unique_ptr<vorn::Renderable>> group_to_renderable(const PyGroup& g) {
  return stack_of(g.renderables, g.fit ? Mode::Fitted : Mode::FullWidth);
}

const py::Class<PyGroup>& group_class() {
  static const py::Class<PyGroup> cls(
      "pyvorn.console.Group", "`pyvorn.console.Group`: render several renderables one after another."
      "\n"
      "\n"
      "Arguments:\n"
      "  *renderables  the renderables, in order.\n"
      "  fit=True      measure as the widest child (else the full width).",
      {
          py::init<&make_group_value>("Group(*renderables, fit=True)"),
          py::getter<&g_get_renderables>("renderables", "The renderables, as a list you may change."),
          py::property<&g_get_fit, &g_set_fit>("fit", "Measure as the widest child (else the full width).", "fit"),
      });
  return cls;
}

Result<PyRenderables> make_renderables(Borrowed items) {
  Result<Ref> list = new_list(items);
  if (!list) return py::err(std::move(list).error());
  return PyRenderables{std::move(list).value()};
}

Result<py::Unit> r_append(PyRenderables& r, Borrowed item) {
  Result<Ref> list = list_or_empty(r.renderables);
  if (!list) return py::err(std::move(list).error());
  // Stored before appending, so that when the list had to be created the item ends up in the list
  // the object keeps.
  r.renderables = std::move(list).value();
  if (PyList_Append(r.renderables.get(), item.get()) < 0) return py::err(py::Error::fetch());
  return py::Unit{};
}

Result<Ref> r_iter(const PyRenderables& r) {
  Result<Ref> list = list_or_empty(r.renderables);
  if (!list) return list;
  // The iterator runs over the live list, so items appended during a loop are visited too.
  return py::checked(PyObject_GetIter(list->get()));
}

Result<std::unique_ptr<vorn::Renderable>> renderables_to_renderable(const PyRenderables& r) {
  return stack_of(r.renderables, Mode::List);
}

const py::Class<PyRenderables>& renderables_class() {
  static const py::Class<PyRenderables> cls(
      "pyvorn.containers.Renderables",
      "`pyvorn.containers.Renderables`: a list of renderables that renders them\none after another."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderables=None  an iterable of renderables, or None for none.",
      {
          py::init<&make_renderables>("Renderables(renderables=None)"),
          py::method<&r_append>("append", "append($self, renderable)", "Append a renderable."),
          py::iter<&r_iter>(),
      });
  return cls;
}

// ---- the group decorator

constexpr const char* GROUP_SOURCE =
    "import functools\n"
    "\n"
    "def decorate(method, make_group):\n"
    "    @functools.wraps(method)\n"
    "    def _replace(*args, **kwargs):\n"
    "        return make_group(method(*args, **kwargs))\n"
    "    return _replace\n";

// Compiles the small Python source and runs it as a module of its own, then takes its decorate
// function. Written in Python, the wrapper can use functools.wraps and so carries the name and
// docstring of the decorated function.
Result<Ref> make_decorate() {
  Result<Ref> code = py::checked(Py_CompileString(GROUP_SOURCE, "pyvorn/console.py", Py_file_input));
  if (!code) return code;
  Result<Ref> module =
      py::checked(PyImport_ExecCodeModuleEx("pyvorn._group", code->get(), "pyvorn/console.py"));
  if (!module) return module;
  return py::getattr(*module, "decorate");
}

// The cell keeps the function after the first successful creation, and the result is borrowed from
// it.
Result<Borrowed> decorate_function() {
  static py::OnceCell cell;
  return cell.get(&make_decorate);
}

// The decorator and make_group are built-in functions whose `self` carries
// what they keep: (decorate, fit) and fit.
PyObject* make_group_call(PyObject* fit, PyObject* args, PyObject*) {
  // Python calls this through a C function pointer, and a C++ exception must not leave it; the
  // catch turns it into a Python error.
  try {
    if (PyTuple_Size(args) < 1) {
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      return nullptr;
    }
    // Takes what the decorated function returned. If that is a generator, its body runs here, so
    // an exception raised inside it comes out of the decorated call.
    Result<Ref> list = py::checked(PySequence_List(PyTuple_GetItem(args, 0)));
    if (!list) return py::raise(std::move(list).error());
    // Comparing with Py_True by identity is enough, because group_fn stores one of the two bool
    // objects.
    return py::to_python(PyGroup{std::move(list).value(), fit == Py_True});
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

// PyCFunction_New keeps a pointer to this table, so it must live as long as the functions made
// from it. The cast goes through void* because a function with keywords takes three arguments and
// PyCFunction is declared with two.
PyMethodDef MAKE_GROUP_DEF = {"make_group", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&make_group_call)),
                              METH_VARARGS | METH_KEYWORDS, nullptr};

PyObject* decorator_call(PyObject* kept, PyObject* args, PyObject*) {
  try {
    if (PyTuple_Size(args) < 1) {
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      return nullptr;
    }
    Borrowed method = PyTuple_GetItem(args, 0);
    Borrowed decorate = PyTuple_GetItem(kept, 0);
    Borrowed fit = PyTuple_GetItem(kept, 1);
    // Each decorated function gets its own make_group, whose self is the fit flag. The new
    // function object holds its own reference to the flag.
    Result<Ref> make_group = py::checked(PyCFunction_New(&MAKE_GROUP_DEF, fit.get()));
    if (!make_group) return py::raise(std::move(make_group).error());
    Result<Ref> r = py::call(decorate, method, *make_group);
    if (!r) return py::raise(std::move(r).error());
    return r->release();
  } catch (...) {
    py::raise_current_cxx_exception();
    return nullptr;
  }
}

PyMethodDef DECORATOR_DEF = {"decorator", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&decorator_call)),
                             METH_VARARGS | METH_KEYWORDS, nullptr};

// The kept tuple carries the setting through the later calls. group(fit=False) returns decorator
// with (decorate, False); applied to a function it calls decorate(method, make_group) with False
// as make_group's self; each call of the result then gives a Group that measures at full width.
Result<Ref> group_fn(bool fit) {
  Result<Borrowed> decorate = decorate_function();
  if (!decorate) return py::err(std::move(decorate).error());
  Result<Ref> kept = py::tuple_of({*decorate, fit ? Py_True : Py_False});
  if (!kept) return kept;
  return py::checked(PyCFunction_New(&DECORATOR_DEF, kept->get()));
}

// ---- measure_renderables

Result<Ref> measure_renderables(Borrowed console, Borrowed options, Borrowed renderables) {
  Result<Ref> kwargs = py::checked(PyDict_New());
  if (!kwargs) return kwargs;
  // One keyword dict is built up front and used for the measure call of each item.
  if (PyDict_SetItemString(kwargs->get(), "options", options.get()) < 0) return py::err(py::Error::fetch());
  Result<Ref> iter = py::checked(PyObject_GetIter(renderables.get()));
  if (!iter) return iter;
  // Both start at 0, so an empty iterable gives a measurement of 0 and 0.
  int64_t lo = 0, hi = 0;
  while (true) {
    Ref item = Ref::steal(PyIter_Next(iter->get()));
    if (!item) {
      // PyIter_Next gives null both at the end and on failure; the error state tells which of the
      // two it was.
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      break;
    }
    Result<Ref> measure = py::getattr(console, "measure");
    if (!measure) return measure;
    Result<Ref> args = py::tuple_of({item});
    if (!args) return args;
    Result<Ref> m = py::call_tuple(*measure, *args, *kwargs);
    if (!m) return m;
    Result<protocol::Measurement> read = protocol::Measurement::extract_any(*m);
    if (!read) return py::err(std::move(read).error());
    lo = std::max(lo, read->minimum);
    hi = std::max(hi, read->maximum);
  }
  return py::checked(py::to_python(protocol::Measurement{lo, hi}));
}

}  // namespace

py::Borrowed group_last(py::Borrowed obj) {
  const PyGroup* g = py::instance_value<PyGroup>(obj);
  if (!g || !g->renderables) return Borrowed();
  Py_ssize_t n = PyList_Size(g->renderables.get());
  // PyList_Size gives 0 for an empty list and -1 with an error set on failure. The error is
  // cleared because a null result here means "no last child" and must not leave an exception
  // pending.
  if (n <= 0) {
    PyErr_Clear();
    return Borrowed();
  }
  // Borrowed from the list, so the result is good only until the list is changed or released.
  return PyList_GetItem(g->renderables.get(), n - 1);
}

py::Result<py::Unit> register_group(PyObject* module) {
  return renderable::add_renderable_class_later<&group_to_renderable, &group_class>(module, "Group");
}

py::Result<py::Unit> register_renderables(PyObject* module) {
  return renderable::add_renderable_class_later<&renderables_to_renderable, &renderables_class>(module, "Renderables");
}

py::Result<py::Unit> register_group_fn(PyObject* module) {
  static const py::Functions fns{{
      py::function<&group_fn>("group", "group(fit=True)",
                              "`pyvorn.console.group(fit=True)`: a decorator that turns a function\nreturning "
                              "renderables into one returning a `Group` of them."
                              "\n"
                              "\n"
                              "Arguments:\n"
                              "  fit=True  the Group measures as its widest child."),
  }};
  return py::add_functions(module, fns);
}

py::Result<py::Unit> register_measure(PyObject* module) {
  static const py::Functions fns{{
      py::function<&measure_renderables>(
          "measure_renderables", "measure_renderables(console, options, renderables)",
          "`pyvorn.measure.measure_renderables`: the widest minimum and maximum of\nseveral renderables."
          "\n"
          "\n"
          "Arguments:\n"
          "  console      the console.\n"
          "  options      the render options.\n"
          "  renderables  the renderables to measure."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::renderables
