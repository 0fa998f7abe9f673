/*
 * Fills the Python chart module and supplies its two members that are not classes. Registration
 * runs the add functions of the single charts one after another, then adds chart_format and last
 * the CHART_STYLES list, and stops at the first error. chart_format reads its format with the same
 * converter as the chart constructors, so both accept the same values.
 */
#include "pyvorn_native/chart/chart.h"

#include <span>
#include <string>

#include "pyvorn_native/chart/classes.h"
#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"
#include "vorn_ext/theme.h"

namespace pyvorn_native::chart {

namespace {

// A null or None format means compact, as in value_format; with format=2 the value is written by a
// formatter of two decimals.
py::Result<std::string> chart_format(double value, py::Borrowed format) {
  py::Result<vorn_ext::chart::ValueFormat> f = value_format(format);
  if (!f) return py::err(std::move(f).error());
  return f->format(value);
}

py::Result<py::Ref> chart_styles_list() {
  std::span<const vorn_ext::theme::StylePair> pairs = vorn_ext::chart::chart_styles();
  // The list is created at full length with empty slots, so each index must be filled before it is
  // handed out. If a step fails midway, the partly filled list is dropped, which Python allows.
  py::Result<py::Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    py::Result<py::Ref> name = py::new_str(pairs[i].name);
    if (!name) return name;
    py::Result<py::Ref> definition = py::new_str(pairs[i].definition);
    if (!definition) return definition;
    py::Result<py::Ref> entry = py::tuple_of({*name, *definition});
    if (!entry) return entry;
    // PyList_SetItem takes over the reference, so the entry is released to it; keeping it in the
    // Ref as well would drop it twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(entry).value().release());
  }
  return list;
}

}  // namespace

py::Result<py::Unit> register_(PyObject* m) {
  if (auto r = add_sparkline(m); !r) return r;
  if (auto r = add_bar_classes(m); !r) return r;
  if (auto r = add_line_classes(m); !r) return r;
  if (auto r = add_gauge_classes(m); !r) return r;
  if (auto r = add_heatmap(m); !r) return r;
  if (auto r = add_status_classes(m); !r) return r;
  if (auto r = add_kpi_card(m); !r) return r;
  if (auto r = add_timeline_classes(m); !r) return r;
  // Static, so that the function table lives on after this call returns.
  static const py::Functions fns{{
      py::function<&chart_format>("chart_format", "chart_format(value, format=None)",
                                  "`value` as a chart writes it: `format` as for the charts."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  value        the number.\n"
                                  "  format=None  the number format."),
  }};
  if (auto r = py::add_functions(m, fns); !r) return r;
  py::Result<py::Ref> styles = chart_styles_list();
  if (!styles) return py::err(std::move(styles).error());
  return py::add(m, "CHART_STYLES", std::move(styles).value());
}

}  // namespace pyvorn_native::chart
