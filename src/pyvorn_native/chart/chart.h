// pyvorn_native::chart: the Python chart classes (module "pyvorn.chart"), the
// function chart_format and the constant CHART_STYLES.
#pragma once

#include <Python.h>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::chart {

// The chart registration step: Sparkline, ChartBar, BarChart, Histogram,
// ChartState, StatusMatrix, chart_format and CHART_STYLES, in that order.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::chart
