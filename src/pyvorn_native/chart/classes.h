// The chart classes, each defined in the file of its chart and registered in
// one order by chart.cpp.
#pragma once

#include <Python.h>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::chart {

// Each adds its classes to the module (renderable classes with their
// converters).
py::Result<py::Unit> add_sparkline(PyObject* module);
py::Result<py::Unit> add_bar_classes(PyObject* module);  // ChartBar, BarChart, Histogram
py::Result<py::Unit> add_line_classes(PyObject* module);  // Series, LineChart
py::Result<py::Unit> add_gauge_classes(PyObject* module);  // Band, Gauge, BulletChart
py::Result<py::Unit> add_heatmap(PyObject* module);
py::Result<py::Unit> add_status_classes(PyObject* module);  // ChartState, StatusMatrix
py::Result<py::Unit> add_kpi_card(PyObject* module);
py::Result<py::Unit> add_timeline_classes(PyObject* module);  // TimelineSpan, Timeline

}  // namespace pyvorn_native::chart
