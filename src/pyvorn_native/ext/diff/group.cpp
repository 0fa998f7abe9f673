#include "pyvorn_native/ext/diff/group.h"

#include "pyvorn_native/ext/diff/classes.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/theme.h"

namespace pyvorn_native::ext::diff {

namespace {

// The twelve diff and test styles, as the extended theme holds them.
py::Result<py::Ref> diff_styles() {
  py::Result<py::Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const vorn_ext::theme::StyleGroup& group : vorn_ext::theme::extension_style_groups()) {
    if (group.name != "diff and test") continue;
    for (const vorn_ext::theme::StylePair& style : group.pairs) {
      py::Result<py::Ref> n = py::new_str(style.name);
      if (!n) return n;
      py::Result<py::Ref> d = py::new_str(style.definition);
      if (!d) return d;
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
  static constexpr Step steps[] = {
      [](PyObject* m) { return py::add_functions(m, diff_functions()); },
      [](PyObject* m) { return py::add_class(m, hunk_class()); },
      [](PyObject* m) { return py::add_class(m, text_diff_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&diff_view_renderable>(m, diff_view_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&source_diff_renderable>(m, source_diff_class()); },
      [](PyObject* m) { return py::add_class(m, file_patch_class()); },
      [](PyObject* m) { return py::add_class(m, patch_class()); },
      [](PyObject* m) { return py::add_functions(m, patch_functions()); },
      [](PyObject* m) { return py::add_class(m, annotation_class()); },
      [](PyObject* m) { return py::add_class(m, template_links_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&patch_view_renderable>(m, patch_view_class()); },
      [](PyObject* m) { return py::add_class(m, keep_files_class()); },
      [](PyObject* m) { return py::add_class(m, test_case_class()); },
      [](PyObject* m) { return py::add_class(m, test_suite_class()); },
      [](PyObject* m) { return py::add_class(m, test_run_class()); },
      [](PyObject* m) { return renderable::add_renderable_class<&test_report_renderable>(m, test_report_class()); },
      [](PyObject*) { return mark_not_tests(); },
      [](PyObject* m) {
        py::Result<py::Ref> v = diff_styles();
        if (!v) return py::Result<py::Unit>(py::err(std::move(v).error()));
        return py::add(m, "DIFF_STYLES", std::move(*v));
      },
  };
  for (Step step : steps) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext::diff
