// Module entry of pyvorn._native: multi-phase initialisation with one
// execution step that adds the version and runs every registration step in
// its fixed order.
#include <Python.h>

#include <optional>
#include <string>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/chart/chart.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext.h"
#include "pyvorn_native/interact/interact.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/protocol/options.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/text/text.h"
#include "pyvorn_native/box/box.h"
#include "pyvorn_native/code/code.h"
#include "pyvorn_native/color/convert.h"
#include "pyvorn_native/color/emoji.h"
#include "pyvorn_native/diagram/diagram.h"
#include "pyvorn_native/live/mod.h"
#include "pyvorn_native/console/console.h"
#include "pyvorn_native/live/progress.h"
#include "pyvorn_native/micro/micro.h"
#include "pyvorn_native/plugins/plugins.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn/threads.h"
#include "pyvorn_native/style/style.h"
#include "vorn/version.h"
#include "pyvorn_native/terminal_theme/terminal_theme.h"
#include "pyvorn_native/theme/theme.h"

namespace pyvorn_native {

namespace cli {
// Adds cli_main (cli.cpp).
py::Result<py::Unit> register_(PyObject* module);
}  // namespace cli

namespace errors {
// An exception class of the module by name, made on first use (errors.cpp);
// nothing for another name.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);
}  // namespace errors

namespace {

using Step = py::Result<py::Unit> (*)(PyObject*);

py::Result<py::Unit> add_version(PyObject* module) { return py::add_string(module, "__version__", vorn::LIBRARY_VERSION); }

// The module the lazy attributes are added to once made (a strong reference
// kept for the process).
PyObject* home = nullptr;

// The module's __getattr__: the classes that are made on first use (most of
// the native classes, and those that cost imports a program may never need)
// are made here and added to the module, so later lookups find them
// directly; any other name is the usual AttributeError.
py::Result<py::Ref> module_getattr(std::string name) {
  std::optional<py::Result<py::Ref>> found = py::made_on_first_use(name);
  if (!found) found = errors::lazy_attr(name);
  if (!found) found = color::lazy_attr(name);
  if (!found) found = live::lazy_attr(name);
  if (!found) found = protocol::lazy_attr(name);
  if (!found) found = renderables::lazy_attr(name);
  if (!found) found = code::lazy_attr(name);
  if (!found || !home) {
    const char* module = home ? PyModule_GetName(home) : nullptr;
    if (!module) {
      PyErr_Clear();
      module = "pyvorn._native";
    }
    PyErr_Format(PyExc_AttributeError, "module '%s' has no attribute '%s'", module, name.c_str());
    return py::err(py::Error::fetch());
  }
  if (!*found) return std::move(*found);
  // At the place registration would have given it, so the module's
  // attributes keep one order whichever are looked up first.
  if (py::Result<py::Unit> r = py::add_in_place(home, name.c_str(), **found); !r) return py::err(std::move(r).error());
  return std::move(*found);
}

// The module's __dir__: its attributes and every name of `__all__`, so the
// attributes made on first use are listed before they are made.
py::Result<py::Ref> module_dir() {
  if (!home) return py::checked(PyList_New(0));
  PyObject* dict = PyModule_GetDict(home);  // borrowed
  if (!dict) return py::err(py::Error::fetch());
  py::Result<py::Ref> names = py::checked(PySet_New(nullptr));
  if (!names) return names;
  py::Result<py::Ref> keys = py::checked(PyDict_Keys(dict));
  if (!keys) return keys;
  for (PyObject* listed : {keys->get(), PyDict_GetItemString(dict, "__all__")}) {
    if (!listed) continue;
    py::Ref iter = py::Ref::steal(PyObject_GetIter(listed));
    if (!iter) return py::err(py::Error::fetch());
    while (PyObject* item = PyIter_Next(iter.get())) {
      py::Ref name = py::Ref::steal(item);
      if (PySet_Add(names->get(), name.get()) < 0) return py::err(py::Error::fetch());
    }
    if (PyErr_Occurred()) return py::err(py::Error::fetch());
  }
  py::Result<py::Ref> out = py::checked(PySequence_List(names->get()));
  if (!out) return out;
  if (PyList_Sort(out->get()) < 0) return py::err(py::Error::fetch());
  return out;
}

py::Result<py::Unit> add_getattr(PyObject* module) {
  if (!home) home = py::Ref::borrow(module).release();
  // __dir__ is set without joining __all__.
  static const py::Functions dir_fn{{
      py::function<&module_dir>("__dir__", "__dir__()", "The module's attributes, with those made on first use."),
  }};
  py::Ref dir = py::Ref::steal(PyCFunction_NewEx(&dir_fn.defs()[0], nullptr, nullptr));
  if (!dir || PyModule_AddObjectRef(module, "__dir__", dir.get()) < 0) return py::err(py::Error::fetch());
  static const py::Functions fns{{
      py::function<&module_getattr>("__getattr__", "__getattr__(name)", "The attributes made on first use."),
  }};
  return py::add_functions(module, fns);
}

// The registration steps, in the order they must run. A step joins the list
// at its numbered place when its subsystem is written.
// At interpreter exit, before the daemon threads are ended: see
// py::interpreter_ending.
PyObject* mark_ending(PyObject*, PyObject*) {
  py::interpreter_ending.store(true, std::memory_order_relaxed);
  Py_RETURN_NONE;
}

py::Result<py::Unit> register_exit(PyObject*) {
  static PyMethodDef def = {"_mark_ending", &mark_ending, METH_NOARGS, nullptr};
  py::Ref fn = py::Ref::steal(PyCFunction_New(&def, nullptr));
  if (!fn) return py::err(py::Error::fetch());
  py::Result<py::Ref> reg = py::import_attr("atexit", "register");
  if (!reg) return py::err(std::move(reg).error());
  py::Result<py::Ref> done = py::call(*reg, fn);
  if (!done) return py::err(std::move(done).error());
  return py::Unit{};
}

constexpr Step STEPS[] = {
    add_version,         //  1. __version__
    color::emoji::register_escape,  //  2. escape (markup)
    errors::register_,   //  3. the console exception classes
    protocol::register_,  //  4. ConsoleOptions, Measurement, ConsoleDimensions
    segment::register_,  //  5. Segment
    boxes::register_,    //  6. Box, the box constants
    terminal_theme::register_,  //  7. TerminalTheme, its constants
    console::register_,  //  8. _PrintItem, Console, Capture, ThemeContext
    renderables::register_table,  //  9. Table
    renderables::register_panel,  // 10. Panel
    text::register_,     // 11. Text, Lines
    renderable::register_text,   //     Text into the registry of renderable classes
    style::register_,    // 12. Style, StyleStack
    theme::register_,    // 13. Theme, ThemeStack
    color::register_,    // 14. colour classes, then NoEmoji, Emoji, render_markup
    renderable::register_emoji,  //     Emoji into the registry of renderable classes
    renderables::register_,  // 15. the other renderable classes, the layout group, the spinners
    code::register_,     // 16. the code classes
    live::register_,     // 17. the live area, screen, status, prompts and logging
    live::progress::register_,  //     the progress display (its place is inside the live step)
    ext::register_,      // 18. the extension layer's groups
    interact::register_,  // 19. the interactive classes and functions
    art::register_,      // 20. the art exception classes, the FIGlet classes, the Mermaid classes
    chart::register_,    // 21. the chart classes, chart_format and CHART_STYLES
    diagram::register_,  // 22. the diagram classes, the DOT classes and their exceptions
    micro::register_,    // 23. MicroError, the micro asset classes and functions
    plugins::register_,  // 24. the plug-in classes, ExtensionRegistry, install_defaults
    cli::register_,      // 25. cli_main
    add_getattr,         //     __getattr__ for the attributes made on first use
    register_exit,       //     the mark of interpreter exit
};

// The module keeps no state of its own: its classes, exception classes and
// once-made objects are process-wide and belong to the main interpreter. A
// sub-interpreter would share them across interpreters (and deadlock on its
// first print), so it is refused.
bool in_main_interpreter() { return PyInterpreterState_GetID(PyInterpreterState_Get()) == 0; }

// The execution slot (pyvorn_native::_native): fills the new module.
int exec_module(PyObject* module) {
  // Taken while memory is plentiful: see take_thread_state.
  vorn::take_thread_state();
  try {
    if (!in_main_interpreter()) {
      PyErr_SetString(PyExc_ImportError,
                      "pyvorn._native can only be imported in the main interpreter, not in a sub-interpreter");
      return -1;
    }
    if (!PyModule_Check(module)) {
      py::not_an_instance(module, "module").restore();
      return -1;
    }
    // The module's __getattr__ (the last step) makes the classes on first use.
    py::serve_first_use(module);
    for (Step step : STEPS) {
      py::Result<py::Unit> r = step(module);
      if (!r) {
        std::move(r).error().restore();
        return -1;
      }
    }
    return 0;
  } catch (...) {
    py::raise_current_cxx_exception();
    return -1;
  }
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace pyvorn_native

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
  return PyModuleDef_Init(&pyvorn_native::module_def);
}
