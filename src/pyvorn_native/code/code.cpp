/*
 * Joins the code classes to the module: registration runs a fixed table of steps one after another
 * and stops at the first error, lookups of attributes made on first use go to the highlighter
 * code, and a highlighter argument is resolved before it is applied to a text.
 */
#include "pyvorn_native/code/code.h"

#include "pyvorn_native/code/highlighter.h"
#include "pyvorn_native/code/inspect/inspect.h"
#include "pyvorn_native/code/json.h"
#include "pyvorn_native/code/markdown.h"
#include "pyvorn_native/code/pretty/layout.h"
#include "pyvorn_native/code/pretty/pretty.h"
#include "pyvorn_native/code/syntax.h"
#include "pyvorn_native/code/traceback/traceback.h"

namespace pyvorn_native::code {

std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name) { return highlighter::lazy_attr(name); }

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step STEPS[] = {
      highlighter::register_, pretty::register_, json::register_,      markdown::register_,
      syntax::register_,      inspect::register_, traceback::register_,
  };
  for (Step step : STEPS) {
    // Steps that have already run are not undone when a later one fails.
    if (auto r = step(module); !r) return r;
  }
  return py::Unit{};
}

py::Result<vorn::Text> highlight_with(py::Borrowed highlighter, vorn::Text text) {
  py::Result<pretty::Highlight> h = pretty::Highlight::from_arg(highlighter);
  if (!h) return py::err(std::move(h).error());
  return h->apply(std::move(text));
}

}  // namespace pyvorn_native::code
