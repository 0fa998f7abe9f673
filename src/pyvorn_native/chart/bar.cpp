// The Python ChartBar, BarChart and Histogram.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/chart/classes.h"
#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/chart/bar.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::chart {

namespace {

namespace vb = vorn_ext::chart::bar;

// ---- ChartBar

struct PyChartBar {
  vb::Bar bar;
};

// `value` arrives as a raw object so that number() can read it: None becomes NaN, the mark of a
// bar without a value, and a string is a TypeError. ChartBar("a", None) therefore has the value
// NaN.
py::Result<PyChartBar> chart_bar_new(std::string label, py::Borrowed value, std::optional<std::string> style) {
  py::Result<double> v = number(value);
  if (!v) return py::err(std::move(v).error());
  return PyChartBar{vb::Bar{std::move(label), *v, std::move(style)}};
}

std::string chart_bar_label(const PyChartBar& self) { return self.bar.label; }
double chart_bar_value(const PyChartBar& self) { return self.bar.value; }
std::optional<std::string> chart_bar_style(const PyChartBar& self) { return self.bar.style; }

// The shortest text that reads back, with no fraction for a whole number.
std::string value_text(double v) {
  // NaN and the infinities are written by hand, so shortest_plain receives finite values only. NaN
  // has to be tested by itself, as it compares false with everything.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return vorn_ext::chart::shortest_plain(v);
}

// The label goes through Python's own repr, which supplies the quotes and escapes: label "a" with
// value 3.0 reads ChartBar('a', 3). A style is left out of the text.
py::Result<std::string> chart_bar_repr(const PyChartBar& self) {
  py::Result<std::string> label = repr_str(self.bar.label);
  if (!label) return label;
  return fmt::format("ChartBar({}, {})", *label, value_text(self.bar.value));
}

// The class object is a function-local static, built on the first call and shared by later ones.
// In the signature, `style` follows the bare `*` and so is passed by keyword.
const py::Class<PyChartBar>& chart_bar_class() {
  static const py::Class<PyChartBar> cls(
      "pyvorn.chart.ChartBar",
      "One labelled bar of a `BarChart`, with an optional style of its own. A `None` value is a bar "
      "without a value, drawn empty and written \"-\"."
      "\n"
      "\n"
      "Arguments:\n"
      "  label       the bar's label.\n"
      "  value       the bar's value (NaN when it has none).\n"
      "  style=None  the bar's own style, or `None`.",
      {
          py::init<&chart_bar_new>("ChartBar(label, value, *, style=None)"),
          py::getter<&chart_bar_label>("label", "The bar's label."),
          py::getter<&chart_bar_value>("value", "The bar's value (NaN when it has none)."),
          py::getter<&chart_bar_style>("style", "The bar's own style, or `None`."),
          py::repr<&chart_bar_repr>(),
      });
  return cls;
}

// ---- BarChart

struct PyBarChart {
  // The whole engine chart is held by value; the methods below read it, and drawing copies it.
  vb::BarChart chart;
};

// One item of `bars`: a ChartBar (copied) or a (str label, value) tuple.
py::Result<vb::Bar> bar_item(py::Borrowed item) {
  if (const PyChartBar* given = py::instance_value<PyChartBar>(item)) return given->bar;
  // Stricter than pair() in the converters: a list such as ["a", 1] is refused here. A tuple of
  // another length, or one whose label is not a str, falls through to the same TypeError at the
  // end.
  if (PyTuple_Check(item.get()) && PyTuple_Size(item.get()) == 2) {
    PyObject* label = PyTuple_GetItem(item.get(), 0);
    if (label && PyUnicode_Check(label)) {
      py::Result<std::string> text = py::from_python<std::string>(label);
      if (!text) return py::err(std::move(text).error());
      // PyTuple_GetItem lends its reference, so nothing is released here; the tuple keeps both
      // members alive during the conversion.
      py::Result<double> v = number(PyTuple_GetItem(item.get(), 1));
      if (!v) return py::err(std::move(v).error());
      return vb::Bar{std::move(text).value(), *v, std::nullopt};
    }
  }
  return py::err(py::type_error("a bar is a ChartBar or a (label, value) pair"));
}

// The settings a bar chart and a histogram's template share.
struct Template {
  // Left empty when the caller gave no width, in which case apply() does not touch the chart's own
  // default.
  std::optional<std::size_t> bar_width;
  std::optional<std::string> style;
  bool show_values = true;
};

// Shared by BarChart and Histogram so that the common settings are handled alike. The Template is
// taken by value, which lets its style be moved into the chart.
void apply(vb::BarChart& chart, vorn_ext::chart::Charset cs, vb::Orientation o, Template t) {
  chart.charset = cs;
  chart.orientation = o;
  if (t.bar_width) chart.set_bar_width(*t.bar_width);
  chart.show_values = t.show_values;
  chart.style = std::move(t.style);
}

// The names and the format are checked before `bars` is read, so a misspelt charset raises without
// consuming a one-shot iterator. The chart is a local until the end; an error on the way drops it
// whole.
py::Result<PyBarChart> bar_chart_new(py::Borrowed bars, std::optional<NumberPair> range, std::optional<double> max,
                                     std::string charset_name, std::string orientation_name,
                                     std::optional<std::size_t> bar_width, bool show_values, py::Borrowed format,
                                     std::optional<std::string> style) {
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  auto o = orientation(orientation_name);
  if (!o) return py::err(std::move(o).error());
  auto f = value_format(format);
  if (!f) return py::err(std::move(f).error());
  PyBarChart out;
  vb::BarChart& chart = out.chart;
  // A missing or None `bars` is no error: the chart simply starts with no bars.
  if (bars && !bars.is_none()) {
    // items() turns a dict into its (label, value) tuples, so bar_item needs no case for dicts:
    // {"a": 1} arrives as ("a", 1).
    py::Result<std::vector<py::Ref>> listed = items(bars);
    if (!listed) return py::err(std::move(listed).error());
    chart.bars.reserve(listed->size());
    for (const py::Ref& item : *listed) {
      py::Result<vb::Bar> bar = bar_item(item);
      // One bad item fails the whole constructor; bars are not skipped.
      if (!bar) return py::err(std::move(bar).error());
      chart.push(std::move(bar).value());
    }
  }
  if (range) {
    chart.min = range->low;
    chart.max = range->high;
  }
  // Applied after `range`, so `max` wins over the upper end of the pair: range=(0, 10) with max=20
  // gives an axis from 0 to 20. Swapping the two steps would give 0 to 10. With `max` alone, the
  // minimum stays as the chart had it.
  if (max) chart.max = *max;
  chart.format = *f;
  // `style` is moved here, its last use; reading it below this line would find a moved-from value.
  apply(chart, *cs, *o, Template{bar_width, std::move(style), show_values});
  return out;
}

// Python's length protocol is signed, hence the cast from the vector's size.
Py_ssize_t bar_chart_len(const PyBarChart& self) { return static_cast<Py_ssize_t>(self.chart.bars.size()); }
std::string bar_chart_repr(const PyBarChart& self) { return fmt::format("<BarChart {} bars>", self.chart.bars.size()); }

// Hands out a full copy, so the renderable owns its bars and does not depend on the Python object
// staying alive.
std::unique_ptr<vorn::Renderable> bar_chart_renderable(const PyBarChart& self) {
  return std::make_unique<vb::BarChart>(self.chart);
}

const py::Class<PyBarChart>& bar_chart_class() {
  static const py::Class<PyBarChart> cls(
      "pyvorn.chart.BarChart",
      "A label, a bar and a value per row, or columns side by side over their labels (`orientation=\"vertical\"`). "
      "`bars` is a dict of label to value, or `ChartBar`s and (label, value) pairs; negative values grow the "
      "other way from zero."
      "\n"
      "\n"
      "Arguments:\n"
      "  bars=None               the bars: ChartBars, (label, value) pairs or a dict.\n"
      "  range=None              the (minimum, maximum) of the axis, or None to fit\n"
      "                          the values.\n"
      "  max=None                the maximum of the axis, or None.\n"
      "  charset=\"auto\"          \"auto\", \"blocks\", \"braille\" or \"ascii\".\n"
      "  orientation=\"horizontal\"\n"
      "                          \"horizontal\" or \"vertical\".\n"
      "  bar_width=None          the length of the longest bar in cells, or None.\n"
      "  show_values=True        write each value beside its bar.\n"
      "  format=None             the number format of the values, or None.\n"
      "  style=None              a style: a name, a definition or a Style.",
      {
          py::init<&bar_chart_new>("BarChart(bars=None, *, range=None, max=None, charset=\"auto\", "
                                   "orientation=\"horizontal\", bar_width=None, show_values=True, format=None, "
                                   "style=None)"),
          py::len<&bar_chart_len>(),
          py::repr<&bar_chart_repr>(),
      });
  return cls;
}

// ---- Histogram

struct PyHistogram {
  // Holds the raw values together with the bin settings and, in `histogram.chart`, the bar chart
  // that carries the look.
  vb::Histogram histogram;
};

// Unlike in bar_chart_new, the data is read first: an iterator passed as `values` is consumed even
// if a later argument is refused, and a bad value is reported ahead of a bad charset.
py::Result<PyHistogram> histogram_new(py::Borrowed values, std::optional<std::size_t> bins,
                                      std::optional<NumberPair> range, std::string charset_name,
                                      std::string orientation_name, std::optional<std::size_t> bar_width,
                                      bool show_values, std::optional<std::string> style) {
  py::Result<std::vector<double>> read = numbers(values);
  if (!read) return py::err(std::move(read).error());
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  auto o = orientation(orientation_name);
  if (!o) return py::err(std::move(o).error());
  // Both ends of the range are checked before set_bins is called, so bins=0 and a count above
  // MAX_BINS raise ValueError. MAX_BINS itself is accepted. None skips both checks and leaves the
  // histogram's default.
  if (bins && *bins == 0) return py::err(py::value_error("bins must be at least 1"));
  if (bins && *bins > vb::MAX_BINS)
    return py::err(py::value_error(limits::size_message("bins", *bins, vb::MAX_BINS)));
  PyHistogram out;
  vb::Histogram& h = out.histogram;
  h.values = std::move(read).value();
  if (bins) h.set_bins(*bins);
  // The two limits are set together or not at all; without a range they keep the values of a new
  // histogram.
  if (range) {
    h.min = range->low;
    h.max = range->high;
  }
  // The shared settings go to the inner chart, not to the histogram itself, which has the bins and
  // limits.
  apply(h.chart, *cs, *o, Template{bar_width, std::move(style), show_values});
  return out;
}

// Asks the engine histogram at each call and returns a new list, so a caller who changes the list
// does not change the histogram.
py::Result<py::Ref> histogram_edges(const PyHistogram& self) { return float_list(self.histogram.edges()); }
py::Result<py::Ref> histogram_counts(const PyHistogram& self) { return count_list(self.histogram.counts()); }

std::string histogram_repr(const PyHistogram& self) {
  // Reads the stored setting and counts no values, so printing the repr stays cheap for large
  // data.
  return fmt::format("<Histogram {} bins>", self.histogram.bins);
}

// Copies the values along with the settings, so the cost grows with the number of values, and the
// copy is independent of the Python object.
std::unique_ptr<vorn::Renderable> histogram_renderable(const PyHistogram& self) {
  return std::make_unique<vb::Histogram>(self.histogram);
}

const py::Class<PyHistogram>& histogram_class() {
  static const py::Class<PyHistogram> cls(
      "pyvorn.chart.Histogram",
      "Raw values counted into bins, drawn as a `BarChart`: `bins` of equal width over `range` (default: "
      "the values' own range), each bar labelled with its bin's edges."
      "\n"
      "\n"
      "Arguments:\n"
      "  values                  the values to count.\n"
      "  bins=None               the number of bins, or None.\n"
      "  range=None              the (minimum, maximum) counted, or None for the\n"
      "                          values'.\n"
      "  charset=\"auto\"          \"auto\", \"blocks\", \"braille\" or \"ascii\".\n"
      "  orientation=\"horizontal\"\n"
      "                          \"horizontal\" or \"vertical\".\n"
      "  bar_width=None          the length of the longest bar in cells, or None.\n"
      "  show_values=True        write each count beside its bar.\n"
      "  style=None              a style: a name, a definition or a Style.",
      {
          py::init<&histogram_new>("Histogram(values, *, bins=None, range=None, charset=\"auto\", "
                                   "orientation=\"horizontal\", bar_width=None, show_values=True, style=None)"),
          py::method<&histogram_edges>("edges", "edges($self)", "The bin edges, one more than the bins."),
          py::method<&histogram_counts>("counts", "counts($self)", "How many values fell in each bin."),
          py::repr<&histogram_repr>(),
      });
  return cls;
}

}  // namespace

// ChartBar is added as a plain class because it is a part of a chart and cannot be printed alone.
// The other two are registered with the function that makes their renderable. The first failure is
// returned at once, and classes added before it remain.
py::Result<py::Unit> add_bar_classes(PyObject* m) {
  if (auto r = py::add_class_later<&chart_bar_class>(m, "ChartBar"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&bar_chart_renderable, &bar_chart_class>(m, "BarChart"); !r) return r;
  return renderable::add_renderable_class_later<&histogram_renderable, &histogram_class>(m, "Histogram");
}

}  // namespace pyvorn_native::chart
