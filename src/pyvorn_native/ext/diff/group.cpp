/*
 * Fills the diff module by running a fixed table of small steps, each of which adds one thing: a
 * group of functions, a class or the style constant. Classes that can be printed are registered
 * together with the function that turns their native value into a renderable, the others with
 * their class accessor alone. Control runs straight down the table and leaves at the first step
 * that fails, handing its error to the caller. The style list is read from the extended theme at
 * that moment and copied into Python strings.
 */
#include "pyvorn_native/ext/diff/group.h"

#include "pyvorn_native/ext/diff/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/theme.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::ext::diff {

namespace {

// The twelve diff and test styles, as the extended theme holds them.
py::Result<py::Ref> diff_styles() {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const vorn_ext::theme::StyleGroup& group : vorn_ext::theme::extension_style_groups()) {
    // The group is found by its name in the theme's table, so the two spellings must stay the
    // same. If no group has this name the result is an empty list and no error, which would only
    // show in the constant's contents.
    if (group.name != "diff and test") continue;
    for (const vorn_ext::theme::StylePair& style : group.pairs) {
      py::Result<py::Ref> n = py::new_str(style.name);
      if (!n) return n;
      py::Result<py::Ref> d = py::new_str(style.definition);
      if (!d) return d;
      // `tuple_of` is given both strings while `n` and `d` still own them; each entry of the list
      // is a (name, definition) pair.
      py::Result<py::Ref> pair = py::tuple_of({*n, *d});
      if (!pair) return pair;
      if (PyList_Append(list->get(), pair->get()) < 0) return py::err(py::Error::fetch());
    }
  }
  return list;
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  // Lambdas without captures convert to plain function pointers, so the table can be constexpr. A
  // new entry must capture nothing and take the module from its parameter.
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_functions(m, diff_functions()); },
      [](PyObject* m) { return py::add_class_later<&hunk_class>(m, "Hunk"); },
      [](PyObject* m) { return py::add_class_later<&text_diff_class>(m, "TextDiff"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&diff_view_renderable, &diff_view_class>(m, "DiffView"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&source_diff_renderable, &source_diff_class>(m, "SourceDiff"); },
      [](PyObject* m) { return py::add_class_later<&file_patch_class>(m, "FilePatch"); },
      [](PyObject* m) { return py::add_class_later<&patch_class>(m, "Patch"); },
      [](PyObject* m) { return py::add_functions(m, patch_functions()); },
      [](PyObject* m) { return py::add_class_later<&annotation_class>(m, "Annotation"); },
      [](PyObject* m) { return py::add_class_later<&template_links_class>(m, "TemplateLinks"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&patch_view_renderable, &patch_view_class>(m, "PatchView"); },
      [](PyObject* m) { return py::add_class_later<&keep_files_class>(m, "KeepFiles"); },
      [](PyObject* m) { return py::add_class_later<&test_case_class>(m, "TestCase"); },
      [](PyObject* m) { return py::add_class_later<&test_suite_class>(m, "TestSuite"); },
      [](PyObject* m) { return py::add_class_later<&test_run_class>(m, "TestRun"); },
      [](PyObject* m) { return renderable::add_renderable_class_later<&test_report_renderable, &test_report_class>(m, "TestReport"); },
      [](PyObject* m) {
        py::Result<py::Ref> v = diff_styles();
        // The result type is spelled out because a lambda without a declared return type needs the
        // same type in each return, and this must match what `py::add` gives.
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "DIFF_STYLES", std::move(*v));
      },
  };
  for (Step step : steps) {
    // Names added by earlier steps are not taken back when a later one fails; the caller gets the
    // error and a partly filled module.
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::diff
