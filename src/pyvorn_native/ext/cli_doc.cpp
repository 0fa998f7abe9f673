/*
 * Fills a Python module by running a table of steps, top to bottom, each taking the module and
 * returning a Result. Classes and the function come from getters that other sources define, while
 * the constants are built here from the model's data when their step runs. The helpers for the
 * list constants return their error as a value, and the step that called them passes it on to the
 * loop in register_. That loop hands the first error to its caller and undoes nothing already
 * added.
 */
#include "pyvorn_native/ext/cli_doc.h"

#include "pyvorn_native/ext/cli_doc/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/cli_doc.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::cli_doc {

namespace {

using renderable::add_renderable_class;

// Builds a list of (name, definition) tuples in the model's order. A failure at any point returns
// early, and the Ref holding the half-built list lets go of it.
py::Result<py::Ref> help_styles() {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const vorn_ext::theme::StylePair& style : model::help_styles()) {
    py::Result<py::Ref> n = py::new_str(style.name);
    if (!n) return n;
    py::Result<py::Ref> d = py::new_str(style.definition);
    if (!d) return d;
    py::Result<py::Ref> pair = py::tuple_of({*n, *d});
    if (!pair) return pair;
    // PyList_Append takes its own reference, so the tuple outlives the local Ref. On -1 the Python
    // exception is already set, and fetch turns it into the returned error.
    if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// The order written here is the order Python sees in the list.
py::Result<py::Ref> shells() {
  std::vector<std::string> names;
  for (auto s : {model::completion::Shell::Bash, model::completion::Shell::Zsh, model::completion::Shell::Fish,
                 model::completion::Shell::Powershell}) {
    names.emplace_back(model::completion::shell_name(s));
  }
  return py::new_str_list(names);
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // The lambdas capture nothing, which is what lets them convert to plain function pointers and
  // sit in a constexpr table.
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_class_later<&arg_spec_class>(m, "ArgSpec"); },
      [](PyObject* m) { return py::add_class_later<&command_spec_class>(m, "CommandSpec"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&help_view_renderable, &help_view_class>(m, "HelpView"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&markdown_reference_renderable, &markdown_reference_class>(m, "MarkdownReference"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&completion_catalog_renderable, &completion_catalog_class>(m, "CompletionCatalog"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&cli_error_renderable, &cli_error_class>(m, "CliError"); },
      [](PyObject* m) { return py::add_functions(m, suggest_functions()); },
      [](PyObject* m) { return py::add_class_later<&config_entry_class>(m, "ConfigEntry"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&config_reference_renderable, &config_reference_class>(m, "ConfigReference"); },
      [](PyObject* m) { return py::add_class_later<&config_layer_class>(m, "ConfigLayer"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&precedence_renderable, &precedence_class>(m, "Precedence"); },
      [](PyObject* m) {
        return renderable::add_renderable_class_later<&precedence_explanation_renderable, &precedence_explanation_class>(m, "PrecedenceExplanation");
      },
      [](PyObject* m) {
        py::Result<py::Ref> v = help_styles();
        // A lambda with no declared return type needs its returns to agree, so the error of a
        // Result<Ref> is rewrapped explicitly as a Result<Unit>.
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "HELP_STYLES", std::move(*v));
      },
      [](PyObject* m) {
        py::Result<py::Ref> v = py::checked(PyLong_FromSize_t(model::HELP_STACK_BELOW));
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "HELP_STACK_BELOW", std::move(*v));
      },
      [](PyObject* m) {
        py::Result<py::Ref> v = shells();
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "COMPLETION_SHELLS", std::move(*v));
      },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::cli_doc
