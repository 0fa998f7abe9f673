#include "pyvorn_native/ext.h"

#include "pyvorn_native/ext/cli_doc.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/data/group.h"
#include "pyvorn_native/ext/diagnostic/group.h"
#include "pyvorn_native/ext/diff/group.h"
#include "pyvorn_native/ext/workflow/group.h"
#include "pyvorn_native/ext/status/group.h"
#include "pyvorn_native/ext/widgets/group.h"
#include "pyvorn_native/ext/terminal/group.h"
#include "pyvorn_native/ext/frame/frame.h"
#include "pyvorn_native/ext/layout/layout.h"
#include "pyvorn_native/ext/qa/group.h"
#include "pyvorn_native/ext/transform/group.h"
#include "pyvorn_native/ext/inspect/inspect.h"
#include "pyvorn_native/ext/tables/tables.h"

namespace pyvorn_native::ext {

namespace {

using Group = py::Result<py::Unit> (*)(PyObject*);

// The groups in their fixed order. Each group joins this list, at its place,
// when its classes are written:
//   common, diagnostic, data, transform, diff, frame, terminal, workflow,
//   status, widgets, tables, inspect, layout, registry (extended_theme,
//   EXTRA_STYLES, STYLE_TABLES), cli_doc, qa.
constexpr Group GROUPS[] = {
    common::register_,
    diagnostic::register_,
    data::register_,
    transform::register_,
    diff::register_,
    frame::register_,
    terminal::register_,
    workflow::register_,
    status::register_,
    widgets::register_,
    tables::register_,
    inspect::register_,
    layout::register_,
    cli_doc::register_,
    qa::register_,
};

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  for (Group group : GROUPS) {
    py::Result<py::Unit> r = group(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::ext
