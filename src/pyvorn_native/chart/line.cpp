// The Python Series, LineChart and Heatmap.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/chart/classes.h"
#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/diagram/diagram.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/chart/heatmap.h"
#include "vorn_ext/chart/line.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::chart {

namespace {

namespace vl = vorn_ext::chart::line;
namespace vh = vorn_ext::chart::heatmap;

// ---- Series

struct PySeries {
  // Owned by value. line_chart_new reads it through a const pointer, so one Series can be given to
  // several charts.
  vl::Series series;
};

// Every item a pair when the first is one, else every item a y value whose x
// is its position.
py::Result<std::vector<std::pair<double, double>>> series_points(py::Borrowed iterable) {
  // Listing everything first allows the first item to be inspected without consuming it, which
  // matters for a generator. A dict arrives as its (key, value) items, so {1: 10, 2: 20} gives the
  // points (1, 10) and (2, 20).
  py::Result<std::vector<py::Ref>> listed = items(iterable);
  if (!listed) return py::err(std::move(listed).error());
  std::vector<std::pair<double, double>> out;
  out.reserve(listed->size());
  // The first item alone picks the form, and the empty check guards front(). A mixed list
  // therefore fails on a later item: [(1, 2), 5] at the 5 as not a pair, [5, (1, 2)] at the tuple
  // as not a number.
  const bool pairs = !listed->empty() && pair(listed->front()).has_value();
  for (std::size_t i = 0; i < listed->size(); ++i) {
    const py::Ref& item = (*listed)[i];
    if (pairs) {
      // The first item is taken apart a second time here, as the test above kept just a yes or no.
      // The pair owns references to both coordinates, which keeps them alive during the
      // conversions.
      std::optional<std::pair<py::Ref, py::Ref>> xy = pair(item);
      if (!xy) return py::err(py::type_error("a point is an (x, y) pair"));
      py::Result<double> x = number(xy->first);
      if (!x) return py::err(std::move(x).error());
      py::Result<double> y = number(xy->second);
      if (!y) return py::err(std::move(y).error());
      out.emplace_back(*x, *y);
    } else {
      py::Result<double> y = number(item);
      if (!y) return py::err(std::move(y).error());
      // The position counts from 0 and includes missing values: [3, None, 7] becomes (0, 3), (1,
      // NaN), (2, 7), so a gap does not shift the points after it.
      out.emplace_back(static_cast<double>(i), *y);
    }
  }
  return out;
}

// The kind is checked before the points are read, so a wrong kind is reported without iterating
// the argument, and a generator passed as points is then left unconsumed.
py::Result<PySeries> series_new(std::string name, py::Borrowed points, std::string kind,
                                std::optional<std::string> style, std::optional<OneChar> marker) {
  auto k = diagram::choice("series kind", kind, {"line", "scatter"});
  if (!k) return py::err(std::move(k).error());
  py::Result<std::vector<std::pair<double, double>>> read = series_points(points);
  if (!read) return py::err(std::move(read).error());
  PySeries out;
  // The line factory is used for both kinds; the next statement then sets the real kind, so it has
  // to stay after this one.
  out.series = vl::Series::line(std::move(name), *read);
  // Index 0 is "line" in the list given to choice above. Reordering that list would swap the two
  // kinds.
  out.series.kind = *k == 0 ? vl::SeriesKind::Line : vl::SeriesKind::Scatter;
  out.series.style = std::move(style);
  // Set just when given, which leaves the marker a new Series starts with. OneChar has already
  // ensured exactly one character.
  if (marker) out.series.marker = marker->c;
  return out;
}

// The reverse of the mapping in series_new. Every kind other than Line reads as "scatter", so a
// third kind would need its own case here.
std::string series_kind(const PySeries& self) {
  return self.series.kind == vl::SeriesKind::Line ? "line" : "scatter";
}

// Builds a new list on each read, so changing the returned list does not change the series. Plain
// y values come back with the x they were given: points=[3, 7] reads [(0.0, 3.0), (1.0, 7.0)].
py::Result<py::Ref> series_points_list(const PySeries& self) {
  const auto& pts = self.series.points;
  // Created at full length with empty slots that the loop fills. On an early return the Ref drops
  // the list, and Python copes with slots still unset when it frees one.
  py::Result<py::Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(pts.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    py::Result<py::Ref> x = py::checked(PyFloat_FromDouble(pts[i].first));
    if (!x) return x;
    py::Result<py::Ref> y = py::checked(PyFloat_FromDouble(pts[i].second));
    if (!y) return y;
    py::Result<py::Ref> t = py::tuple_of({*x, *y});
    if (!t) return t;
    // PyList_SetItem takes over the reference, so the tuple must be released from its Ref;
    // otherwise it would be dropped twice. The index stays below the length the list was created
    // with.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(t).value().release());
  }
  return list;
}

// The name is quoted by Python's repr, and the count is that of the stored points: <Series 'cpu' 3
// points>.
py::Result<std::string> series_repr(const PySeries& self) {
  py::Result<std::string> name = repr_str(self.series.name);
  if (!name) return name;
  return fmt::format("<Series {} {} points>", *name, self.series.points.size());
}

// Built once, on the first call. The texts after the names are docstrings shown to users, and the
// signature text must keep the parameter order of series_new.
const py::Class<PySeries>& series_class() {
  static const py::Class<PySeries> cls(
      "pyvorn.chart.Series",
      "One named set of points in a `LineChart` (vorn_ext::chart::line::Series). `points` are (x, y) pairs, "
      "or plain numbers whose x is their position; `kind` is \"line\" or \"scatter\", `marker` one character "
      "for the block and ASCII drawings."
      "\n"
      "\n"
      "Arguments:\n"
      "  name         the name in the legend.\n"
      "  points       the points, as a new list of (x, y) tuples of floats.\n"
      "  kind=\"line\"  \"line\" or \"scatter\".\n"
      "  style=None   the style of its line, or None.\n"
      "  marker=None  the character marking points, or None.",
      {
          py::init<&series_new>("Series(name, points, *, kind=\"line\", style=None, marker=None)"),
          py::getter<&series_kind>("kind", "\"line\" or \"scatter\"."),
          py::getter<&series_points_list>("points", "The points, as a new list of (x, y) tuples of floats."),
          py::repr<&series_repr>(),
      });
  return cls;
}

// ---- LineChart

struct PyLineChart {
  // Collects the series and the axis settings; line_chart_renderable copies all of it for drawing.
  vl::LineChart chart;
};

// The charset and both formats are read before the series are touched, so an error in one of them
// is reported before any Python iteration starts.
py::Result<PyLineChart> line_chart_new(py::Borrowed series, std::optional<std::size_t> height,
                                       std::optional<std::size_t> width, std::optional<NumberPair> x_range,
                                       std::optional<NumberPair> y_range, std::string charset_name, bool legend,
                                       py::Borrowed x_format, py::Borrowed y_format) {
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  auto xf = value_format(x_format);
  if (!xf) return py::err(std::move(xf).error());
  auto yf = value_format(y_format);
  if (!yf) return py::err(std::move(yf).error());
  PyLineChart out;
  vl::LineChart& chart = out.chart;
  // An omitted or None series skips the loop and leaves an empty chart.
  if (series && !series.is_none()) {
    // Series are added to the chart while iterating, unlike the other arguments. If an item fails,
    // the function returns the error and the local chart is dropped with the series added so far,
    // so the caller gets no partial chart.
    py::Result<py::Unit> read = py::for_each(series, [&](py::Borrowed item) -> py::Result<py::Unit> {
      const PySeries* given = py::instance_value<PySeries>(item);
      if (!given) return py::err(py::type_error("LineChart takes Series"));
      // Adds in iteration order, which is also the paint order: later series cover earlier ones.
      chart.series(given->series);
      return py::Unit{};
    });
    if (!read) return py::err(std::move(read).error());
  }
  chart.charset = *cs;
  chart.legend = legend;
  chart.x_format = *xf;
  chart.y_format = *yf;
  // Height and width go through setters and are left alone when omitted, so the chart keeps its
  // own defaults.
  if (height) chart.height(*height);
  if (width) chart.width(*width);
  // Each axis is independent, but its two ends are set together: x_range=(0, 10) sets x_min to 0
  // and x_max to 10 and leaves the y axis as it was.
  if (x_range) {
    chart.x_min = x_range->low;
    chart.x_max = x_range->high;
  }
  if (y_range) {
    chart.y_min = y_range->low;
    chart.y_max = y_range->high;
  }
  return out;
}

// Counts series and not points. It also decides truth in Python, so a LineChart without series is
// false in a condition.
Py_ssize_t line_chart_len(const PyLineChart& self) { return static_cast<Py_ssize_t>(self.chart.all_series.size()); }
std::string line_chart_repr(const PyLineChart& self) {
  return fmt::format("<LineChart {} series>", self.chart.all_series.size());
}

// The whole chart is copied, series included, so the renderable does not rely on the Python object
// staying alive.
std::unique_ptr<vorn::Renderable> line_chart_renderable(const PyLineChart& self) {
  return std::make_unique<vl::LineChart>(self.chart);
}

// x_range and y_range have the same type, as do x_format and y_format, so the compiler would not
// notice if their order here and in line_chart_new drifted apart.
const py::Class<PyLineChart>& line_chart_class() {
  static const py::Class<PyLineChart> cls(
      "pyvorn.chart.LineChart",
      "One or more `Series` as lines or points, with axes and a legend\n(vorn_ext::chart::line::LineChart). "
      "Braille dots by default, one marker a cell in blocks or ASCII; later series paint over earlier ones."
      "\n"
      "\n"
      "Arguments:\n"
      "  series=None     the Series (or lists of points) to draw.\n"
      "  height=None     the plot's height in rows.\n"
      "  width=None      the plot's width, or None for the available width.\n"
      "  x_range=None    the (minimum, maximum) of the x axis, or None.\n"
      "  y_range=None    the (minimum, maximum) of the y axis, or None.\n"
      "  charset=\"auto\"  \"auto\", \"blocks\", \"braille\" or \"ascii\".\n"
      "  legend=True     draw the legend.\n"
      "  x_format=None   the number format of the x axis, or None.\n"
      "  y_format=None   the number format of the y axis, or None.",
      {
          py::init<&line_chart_new>("LineChart(series=None, *, height=None, width=None, x_range=None, "
                                    "y_range=None, charset=\"auto\", legend=True, x_format=None, y_format=None)"),
          py::len<&line_chart_len>(),
          py::repr<&line_chart_repr>(),
      });
  return cls;
}

// ---- Heatmap

struct PyHeatmap {
  // Python code can read back the scale through heatmap_scale; the rows and labels have no getter.
  vh::Heatmap heatmap;
};

// Column labels, charset and format are converted first and the rows last, so an error in the rows
// appears when the other three are good. An error at any row discards the local heatmap with the
// rows already added.
py::Result<PyHeatmap> heatmap_new(py::Borrowed rows, py::Borrowed columns, std::optional<NumberPair> range,
                                  std::string charset_name, std::optional<std::size_t> cell_width, bool legend,
                                  py::Borrowed format) {
  py::Result<std::vector<std::string>> labels = strings(columns, "columns");
  if (!labels) return py::err(std::move(labels).error());
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  auto f = value_format(format);
  if (!f) return py::err(std::move(f).error());
  PyHeatmap out;
  vh::Heatmap& h = out.heatmap;
  h.columns(std::move(labels).value());
  h.charset = *cs;
  h.legend = legend;
  h.format = *f;
  if (rows && !rows.is_none()) {
    // Brings both accepted forms to one shape: a dict gives its (key, value) items and another
    // iterable gives its elements, so the loop handles just (label, values) tuples.
    py::Result<std::vector<py::Ref>> listed = items(rows);
    if (!listed) return py::err(std::move(listed).error());
    for (const py::Ref& item : *listed) {
      // The type test must precede the size and item calls, which expect a tuple. Lists are not
      // accepted here, although a Series point may be one: ["a", [1, 2]] fails while ("a", [1, 2])
      // passes. The item is a borrowed reference, valid because listed holds the tuple.
      PyObject* label = PyTuple_Check(item.get()) && PyTuple_Size(item.get()) == 2 ? PyTuple_GetItem(item.get(), 0)
                                                                                  : nullptr;
      // A null label stands for a wrong shape, so one message covers both that and a label that is
      // not a str, such as the key in {1: [2, 3]}.
      if (!label || !PyUnicode_Check(label)) return py::err(py::type_error("a heatmap row is a (label, values) pair"));
      py::Result<std::string> text = py::from_python<std::string>(label);
      if (!text) return py::err(std::move(text).error());
      // Index 1 exists because the size was checked above. A None among the values is read as NaN,
      // so a row can have missing cells.
      py::Result<std::vector<double>> values = numbers(PyTuple_GetItem(item.get(), 1));
      if (!values) return py::err(std::move(values).error());
      h.row(std::move(text).value(), *values);
    }
  }
  // Without a range neither bound is written.
  if (range) {
    h.range_min = range->low;
    h.range_max = range->high;
  }
  if (cell_width) h.cell_width(*cell_width);
  return out;
}

// Asks the heatmap for its scale and does not read range_min and range_max, which are written here
// just when a range was given. The result is a new (min, max) tuple of floats; a failed allocation
// is returned as the error.
py::Result<py::Ref> heatmap_scale(const PyHeatmap& self) {
  const auto [lo, hi] = self.heatmap.scale();
  py::Result<py::Ref> a = py::checked(PyFloat_FromDouble(lo));
  if (!a) return a;
  py::Result<py::Ref> b = py::checked(PyFloat_FromDouble(hi));
  if (!b) return b;
  return py::tuple_of({*a, *b});
}

std::string heatmap_repr(const PyHeatmap&) { return "<Heatmap>"; }

// Copies rows, labels and settings, so the renderable is independent of the Python Heatmap.
std::unique_ptr<vorn::Renderable> heatmap_renderable(const PyHeatmap& self) {
  return std::make_unique<vh::Heatmap>(self.heatmap);
}

// The static makes each call return the one description, built at first use. Its signature text
// follows the parameter order of heatmap_new and holds the defaults.
const py::Class<PyHeatmap>& heatmap_class() {
  static const py::Class<PyHeatmap> cls(
      "pyvorn.chart.Heatmap",
      "A labelled grid of values as shades, with a legend\n(vorn_ext::chart::heatmap::Heatmap). `rows` is a dict "
      "of label to values or (label, values) tuples; neighbouring values merge into one cell, their mean, when "
      "they do not fit."
      "\n"
      "\n"
      "Arguments:\n"
      "  rows=None        the rows of values.\n"
      "  columns=None     the column labels, or None.\n"
      "  range=None       the (minimum, maximum) of the colour scale, or None.\n"
      "  charset=\"auto\"   \"auto\", \"blocks\", \"braille\" or \"ascii\".\n"
      "  cell_width=None  the width of a cell.\n"
      "  legend=True      draw the legend.\n"
      "  format=None      the number format of the legend, or None.",
      {
          py::init<&heatmap_new>("Heatmap(rows=None, *, columns=None, range=None, charset=\"auto\", "
                                 "cell_width=None, legend=True, format=None)"),
          py::getter<&heatmap_scale>("scale", "The scale the shades are read on, as `(min, max)`."),
          py::repr<&heatmap_repr>(),
      });
  return cls;
}

}  // namespace

// Series goes in as a plain class, as it is not drawn by itself, while LineChart is tied to the
// function that makes its renderable. An error from the first registration is returned before
// LineChart is tried.
py::Result<py::Unit> add_line_classes(PyObject* m) {
  if (auto r = py::add_class_later<&series_class>(m, "Series"); !r) return r;
  return renderable::add_renderable_class_later<&line_chart_renderable, &line_chart_class>(m, "LineChart");
}

py::Result<py::Unit> add_heatmap(PyObject* m) {
  return renderable::add_renderable_class_later<&heatmap_renderable, &heatmap_class>(m, "Heatmap");
}

}  // namespace pyvorn_native::chart
