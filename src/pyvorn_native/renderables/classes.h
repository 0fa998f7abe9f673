// The registration steps of the renderable classes and what the shared
// routines need of them; only the files of this folder include it.
#pragma once

#include <optional>
#include <string_view>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::renderables {

py::Result<py::Unit> register_rule(PyObject* module);
py::Result<py::Unit> register_padding(PyObject* module);
py::Result<py::Unit> register_align(PyObject* module);
py::Result<py::Unit> register_vertical_center(PyObject* module);
py::Result<py::Unit> register_constrain(PyObject* module);
py::Result<py::Unit> register_styled(PyObject* module);
py::Result<py::Unit> register_group(PyObject* module);
py::Result<py::Unit> register_renderables(PyObject* module);
py::Result<py::Unit> register_group_fn(PyObject* module);
py::Result<py::Unit> register_measure(PyObject* module);
py::Result<py::Unit> register_columns(PyObject* module);
py::Result<py::Unit> register_tree(PyObject* module);
py::Result<py::Unit> register_bar(PyObject* module);
py::Result<py::Unit> register_spinner(PyObject* module);
// SPINNERS, made on first use (the module keeps the dict it gets), or nothing
// for another name.
std::optional<py::Result<py::Ref>> spinner_lazy_attr(std::string_view name);

namespace layout {
// LayoutError, NoSplitter, Region, LayoutRender, the splitters and Layout;
// the placeholder and summary classes into the registry. Region and
// LayoutRender are named tuples, made on first use (they need the
// collections module): listed in `__all__`, made through lazy_attr.
py::Result<py::Unit> register_(PyObject* module);
// Region or LayoutRender for those names, else nothing.
std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name);
}  // namespace layout

// The renderable of a Styled or Constrain, the last element of a Group; null
// for other objects.
py::Borrowed styled_child(py::Borrowed obj);
py::Borrowed constrain_child(py::Borrowed obj);
py::Borrowed group_last(py::Borrowed obj);

}  // namespace pyvorn_native::renderables

#include <memory>

#include "vorn/protocol.h"
#include "vorn/style.h"

namespace pyvorn_native::renderables {

// The content with the style (resolved when drawn; the null style when it
// cannot be) laid under every segment.
std::unique_ptr<vorn::Renderable> styled_render(std::shared_ptr<const vorn::Renderable> content,
                                                vorn::StyleType style);

}  // namespace pyvorn_native::renderables
