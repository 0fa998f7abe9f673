// The Python Sparkline.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/chart/classes.h"
#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/chart/sparkline.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::chart {

namespace {

using vorn_ext::chart::sparkline::Sparkline;

// Turns Python arguments into a native Sparkline and exposes it as a Python class. The constructor
// converts the values, the charset name and the number format first and fills the struct only when
// all three succeed, so a bad argument returns its error instead of a half-filled object. After
// that the wrapped Sparkline is the only state: the values getter and the repr read it, and
// drawing works on a copy of it. The class object and the copying function are registered
// together, which is what ties the Python type to its drawable form.
struct PySparkline {
  Sparkline spark;
};

py::Result<PySparkline> sparkline_new(py::Borrowed values, std::optional<NumberPair> range,
                                      std::optional<double> min, std::optional<double> max, std::string charset_name,
                                      std::optional<std::string> style, bool min_max,
                                      std::optional<double> threshold, py::Borrowed format) {
  py::Result<std::vector<double>> read = numbers(values);
  if (!read) return py::err(std::move(read).error());
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  auto f = value_format(format);
  if (!f) return py::err(std::move(f).error());
  PySparkline out;
  Sparkline& s = out.spark;
  s.values = std::move(read).value();
  // The pair is applied before the single bounds, so an explicit min or max wins on its own side:
  // range=(0, 10) with max=5 gives a scale from 0 to 5. A bound named by neither keeps the value a
  // default Sparkline has.
  if (range) {
    s.min = range->low;
    s.max = range->high;
  }
  if (min) s.min = *min;
  if (max) s.max = *max;
  s.charset = *cs;
  s.style = std::move(style);
  s.min_max = min_max;
  s.threshold = threshold;
  s.format = *f;
  return out;
}

// Returns a list built from the stored doubles, so a caller that edits the list does not change
// the sparkline.
py::Result<py::Ref> sparkline_values(const PySparkline& self) { return float_list(self.spark.values); }

std::string sparkline_repr(const PySparkline& self) {
  return fmt::format("<Sparkline {} values>", self.spark.values.size());
}

// Copies the whole Sparkline into an object the caller owns, so drawing does not borrow from the
// Python wrapper.
std::unique_ptr<vorn::Renderable> sparkline_renderable(const PySparkline& self) {
  return std::make_unique<Sparkline>(self.spark);
}

const py::Class<PySparkline>& sparkline_class() {
  // A function-local static is built on the first call and initialised once even when threads
  // race, so later calls return the same object.
  static const py::Class<PySparkline> cls(
      "pyvorn.chart.Sparkline",
      "One line, one cell per value (two in Braille), averaged into fewer cells when the values do not fit. "
      "`None` and values that are not finite are gaps; `min_max` marks the lowest and highest value and "
      "`threshold` the values above it, with a short summary after the line."
      "\n"
      "\n"
      "Arguments:\n"
      "  values          the values, as a new list (NaN where `None` was given).\n"
      "  range=None      the (minimum, maximum) of the scale, or None.\n"
      "  min=None        the minimum of the scale, or None.\n"
      "  max=None        the maximum of the scale, or None.\n"
      "  charset=\"auto\"  \"auto\", \"blocks\", \"braille\" or \"ascii\".\n"
      "  style=None      a style: a name, a definition or a Style.\n"
      "  min_max=False   write the least and greatest value beside the line.\n"
      "  threshold=None  a value above which the line is marked, or None.\n"
      "  format=None     the number format of written values, or None.",
      {
          py::init<&sparkline_new>("Sparkline(values, *, range=None, min=None, max=None, charset=\"auto\", "
                                   "style=None, min_max=False, threshold=None, format=None)"),
          py::getter<&sparkline_values>("values", "The values, as a new list (NaN where `None` was given)."),
          py::repr<&sparkline_repr>(),
      });
  return cls;
}

}  // namespace

py::Result<py::Unit> add_sparkline(PyObject* m) {
  return renderable::add_renderable_class_later<&sparkline_renderable, &sparkline_class>(m, "Sparkline");
}

}  // namespace pyvorn_native::chart
