// The Python Band, Gauge, BulletChart and KpiCard.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/chart/classes.h"
#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/diagram/diagram.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/chart/gauge.h"
#include "vorn_ext/chart/kpi.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::chart {

namespace {

namespace vg = vorn_ext::chart::gauge;
namespace vk = vorn_ext::chart::kpi;

// ---- Band

struct PyBand {
  // Held by value, so the Python object owns its label and style text. gauge_new copies the Band
  // out of it, and a Gauge built from it needs no reference back to the Python Band.
  vg::Band band;
};

// The braces take label, style, upto, while the Python signature runs upto, label, style; keep
// both orders in mind when adding a field. Nothing is validated here, so it returns a plain PyBand
// and not a Result.
PyBand band_new(double upto, std::string label, std::optional<std::string> style) {
  return PyBand{vg::Band{std::move(label), std::move(style), upto}};
}

double band_upto(const PyBand& self) { return self.band.upto; }
std::string band_label(const PyBand& self) { return self.band.label; }
std::optional<std::string> band_style(const PyBand& self) { return self.band.style; }

// Shows the limit and the label but leaves out the style. The label goes through Python's own repr
// for quoting, which can fail, hence the Result. A band with upto 80.0 and label ok reads Band(80,
// 'ok'), as number_text drops the ".0" of a whole number.
py::Result<std::string> band_repr(const PyBand& self) {
  py::Result<std::string> label = repr_str(self.band.label);
  if (!label) return label;
  return fmt::format("Band({}, {})", number_text(self.band.upto), *label);
}

// The class description is a function-local static: it is built on the first call and every later
// call returns the same object. C++ parameter names do not reach the template, so the signature
// text has to list the parameters in the order band_new takes them.
const py::Class<PyBand>& band_class() {
  static const py::Class<PyBand> cls(
      "pyvorn.chart.Band",
      "A threshold band of a `Gauge`: values up to `upto` are in it (vorn_ext::chart::gauge::Band). While the "
      "value is in the band, the filled bar and the band's label take its `style`."
      "\n"
      "\n"
      "Arguments:\n"
      "  upto        the band's upper limit, inclusive.\n"
      "  label       the band's name.\n"
      "  style=None  the band's style, or `None`.",
      {
          py::init<&band_new>("Band(upto, label, *, style=None)"),
          py::getter<&band_upto>("upto", "The band's upper limit, inclusive."),
          py::getter<&band_label>("label", "The band's name."),
          py::getter<&band_style>("style", "The band's style, or `None`."),
          py::repr<&band_repr>(),
      });
  return cls;
}

// ---- Gauge

struct PyGauge {
  // Serves both as the state behind the Python Gauge and as the source bullet_new copies from when
  // the gauge is put in a BulletChart.
  vg::Gauge gauge;
};

// Works in two phases: the arguments that still need converting (charset, format, bands) are read
// first, then the gauge is filled by steps that return no error. When several of those arguments
// are bad, the first in that order decides the error the user sees.
py::Result<PyGauge> gauge_new(std::string label, double value, std::optional<NumberPair> range,
                              std::optional<double> target, py::Borrowed bands, std::string charset_name,
                              std::optional<std::size_t> bar_width, bool full_width, py::Borrowed format,
                              std::optional<std::string> unit, std::optional<std::string> style) {
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  auto f = value_format(format);
  if (!f) return py::err(std::move(f).error());
  // An absent or None bands gives an empty vector, so the code below needs no separate case. One
  // element of another type ends the whole call: bands=[(80, "ok")] is a TypeError, because a
  // tuple is not turned into a Band.
  py::Result<std::vector<vg::Band>> given = each<vg::Band>(bands, "bands", [](py::Borrowed item) -> py::Result<vg::Band> {
    const PyBand* b = py::instance_value<PyBand>(item);
    if (!b) return py::err(py::type_error("bands must be Bands"));
    // Returns a copy through a pointer to const, so the same Python Band can be used in several
    // gauges.
    return b->band;
  });
  if (!given) return py::err(std::move(given).error());
  PyGauge out{vg::Gauge(std::move(label), value)};
  vg::Gauge& g = out.gauge;
  // Both ends of the scale are set together or not at all. Without a range, min and max keep what
  // the Gauge constructor gave them.
  if (range) {
    g.min = range->low;
    g.max = range->high;
  }
  g.target = target;
  // As if each band were added in turn, in one stable sort.
  g.bands = std::move(*given);
  vg::sort_bands(g.bands);
  g.charset = *cs;
  // Called just for a given width, so an omitted one leaves the gauge's own setting in place. This
  // is a setter method, unlike the plain field assignments around it.
  if (bar_width) g.bar_width(*bar_width);
  g.full_width = full_width;
  g.format = *f;
  // A missing unit and an explicit empty one end up stored the same way, so nothing later can tell
  // them apart.
  g.unit = unit.value_or(std::string());
  g.style = std::move(style);
  return out;
}

double gauge_value(const PyGauge& self) { return self.gauge.value; }

// Finds the band on each read from the stored value and bands; no result is cached. The null check
// covers a value that is in no band, which gives nullopt. The label is returned as a copy.
std::optional<std::string> gauge_band(const PyGauge& self) {
  const vg::Band* b = self.gauge.current_band();
  if (!b) return std::nullopt;
  return b->label;
}

// Uses number_text for the same number style as the Band repr: a value of 72.0 reads <Gauge 72>.
std::string gauge_repr(const PyGauge& self) { return fmt::format("<Gauge {}>", number_text(self.gauge.value)); }

// Hands out a copy on the heap, so the renderable owns all its data and may outlive the Python
// object. add_gauge_classes passes this function along with gauge_class.
std::unique_ptr<vorn::Renderable> gauge_renderable(const PyGauge& self) {
  return std::make_unique<vg::Gauge>(self.gauge);
}

// Names in the signature text need not match those in gauge_new (charset there is charset_name
// here), but the order must. The defaults live in this text too, since gauge_new has no default
// arguments.
const py::Class<PyGauge>& gauge_class() {
  static const py::Class<PyGauge> cls(
      "pyvorn.chart.Gauge",
      "A value against a range, with a target and threshold bands (vorn_ext::chart::gauge::Gauge). The bar fills "
      "up to the value over a track shaded by band; `full_width` spends the whole width on the bar and adds a "
      "scale row and a legend."
      "\n"
      "\n"
      "Arguments:\n"
      "  label             the gauge's label.\n"
      "  value             the gauge's value.\n"
      "  range=None        the (minimum, maximum) of the scale, or None.\n"
      "  target=None       a target value marked on the bar, or None.\n"
      "  bands=None        the Bands shading the scale, or None.\n"
      "  charset=\"auto\"    \"auto\", \"blocks\", \"braille\" or \"ascii\".\n"
      "  bar_width=None    the bar's width in cells, or None.\n"
      "  full_width=False  fill the width.\n"
      "  format=None       the number format of the value, or None.\n"
      "  unit=None         the unit written after the value, or None.\n"
      "  style=None        a style: a name, a definition or a Style.",
      {
          py::init<&gauge_new>("Gauge(label, value, *, range=None, target=None, bands=None, charset=\"auto\", "
                               "bar_width=None, full_width=False, format=None, unit=None, style=None)"),
          py::getter<&gauge_value>("value", "The gauge's value."),
          py::getter<&gauge_band>("band", "The label of the band the value is in, if any."),
          py::repr<&gauge_repr>(),
      });
  return cls;
}

// ---- BulletChart

struct PyBulletChart {
  // Holds whole gauges, copied in by bullet_new, and not references to the Python Gauge objects.
  vg::BulletChart chart;
};

// The gauges are read before the charset, so a bad gauge is reported ahead of a bad charset name.
// With gauges absent or None the result is a chart with no lines.
py::Result<PyBulletChart> bullet_new(py::Borrowed gauges, std::optional<std::size_t> bar_width, bool full_width,
                                     std::string charset_name) {
  py::Result<std::vector<vg::Gauge>> given =
      each<vg::Gauge>(gauges, "gauges", [](py::Borrowed item) -> py::Result<vg::Gauge> {
        const PyGauge* g = py::instance_value<PyGauge>(item);
        if (!g) return py::err(py::type_error("BulletChart takes Gauges"));
        // This copy is what lets the loop below move gauges into the chart without touching the
        // Python objects they came from.
        return g->gauge;
      });
  if (!given) return py::err(std::move(given).error());
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  PyBulletChart out;
  // Moving is fine because the vector holds private copies and is not read again after the loop.
  // Order is kept: the first gauge given is the first one added.
  for (vg::Gauge& g : *given) out.chart.gauge(std::move(g));
  // The width, full_width and charset are set on the chart itself; the settings each gauge was
  // built with are not rewritten here.
  if (bar_width) out.chart.bar_width(*bar_width);
  out.chart.full_width = full_width;
  out.chart.charset = *cs;
  return out;
}

// The cast is needed because Python lengths are signed. As this backs len(), a chart without
// gauges has length 0 and so counts as false in a Python condition.
Py_ssize_t bullet_len(const PyBulletChart& self) { return static_cast<Py_ssize_t>(self.chart.gauges.size()); }
std::string bullet_repr(const PyBulletChart& self) {
  return fmt::format("<BulletChart {} gauges>", self.chart.gauges.size());
}

// Copies the chart with all its gauges, so the renderable shares no state with the Python object.
std::unique_ptr<vorn::Renderable> bullet_renderable(const PyBulletChart& self) {
  return std::make_unique<vg::BulletChart>(self.chart);
}

const py::Class<PyBulletChart>& bullet_class() {
  static const py::Class<PyBulletChart> cls(
      "pyvorn.chart.BulletChart",
      "Several gauges, one per line, their columns aligned (vorn_ext::chart::gauge::BulletChart). The chart's "
      "`bar_width`, `full_width` and `charset` apply to every line."
      "\n"
      "\n"
      "Arguments:\n"
      "  gauges=None       the Gauges, one row each.\n"
      "  bar_width=None    the bar's width in cells, or None.\n"
      "  full_width=False  fill the width.\n"
      "  charset=\"auto\"    \"auto\", \"blocks\", \"braille\" or \"ascii\".",
      {
          py::init<&bullet_new>("BulletChart(gauges=None, *, bar_width=None, full_width=False, charset=\"auto\")"),
          py::len<&bullet_len>(),
          py::repr<&bullet_repr>(),
      });
  return cls;
}

// ---- KpiCard

struct PyKpiCard {
  // Filled completely by kpi_new; no getter is registered for it, so Python code can draw the card
  // but not read its figures back.
  vk::KpiCard card;
};

// All checks and conversions come first, in the order delta conflict, format, charset, trend,
// status. The card is created after the last of them, so an error leaves no partly filled card.
py::Result<PyKpiCard> kpi_new(std::string label, double value, py::Borrowed format, std::optional<std::string> unit,
                              std::optional<double> delta, std::optional<double> delta_percent,
                              std::optional<double> previous, std::optional<std::string> caption,
                              bool higher_is_better, py::Borrowed trend, std::optional<std::string> status,
                              std::optional<std::size_t> width, bool expand, bool border, std::string charset_name) {
  // The bools add up as integers, giving the number of arguments present. Presence counts and not
  // the value: delta=0 with previous=0 makes 2 and is refused.
  if (delta.has_value() + delta_percent.has_value() + previous.has_value() > 1)
    return py::err(py::value_error("give at most one of delta, delta_percent and previous"));
  auto f = value_format(format);
  if (!f) return py::err(std::move(f).error());
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  // Keeps "no trend" apart from "an empty trend": trend=[] gives an engaged optional with no
  // values, and card.trend is then still called.
  std::optional<std::vector<double>> trend_values;
  // The null test must come first, as an omitted argument may be null and is_none asks about an
  // object. A None inside the list is different: numbers reads it as NaN.
  if (trend && !trend.is_none()) {
    py::Result<std::vector<double>> read = numbers(trend);
    if (!read) return py::err(std::move(read).error());
    trend_values = std::move(read).value();
  }
  std::optional<vk::KpiStatus> kind;
  if (status) {
    // Yields the position of the status in this list, or an error for a text that is not one of
    // them.
    auto s = diagram::choice("status", *status, {"ok", "warning", "critical", "unknown"});
    if (!s) return py::err(std::move(s).error());
    // Must stay in the same order as the names passed to choice above, since the index links the
    // two: "warning" is at 1 and BY_INDEX[1] is Warning. Add a new status at the same place in
    // both.
    static constexpr vk::KpiStatus BY_INDEX[] = {vk::KpiStatus::Ok, vk::KpiStatus::Warning, vk::KpiStatus::Critical,
                                                 vk::KpiStatus::Unknown};
    kind = BY_INDEX[*s];
  }
  PyKpiCard out{vk::KpiCard(std::move(label), value)};
  vk::KpiCard& card = out.card;
  card.format = *f;
  card.unit = unit.value_or(std::string());
  // At most one of the next three branches runs, thanks to the count check at the top, so none of
  // them overwrites another's delta.
  if (delta) card.delta = std::pair{vk::DeltaKind::Absolute, *delta};
  if (delta_percent) card.delta = std::pair{vk::DeltaKind::Percent, *delta_percent};
  if (previous) {
    const double d = value - *previous;
    // The change is divided by the size of previous, so its sign still tells rise from fall when
    // previous is negative. From 80 to 100: 20 / 80 * 100 = 25 percent. From -50 to -25: 25 / 50 *
    // 100 = 50 percent, where dividing by -50 would show a fall.
    if (std::isfinite(*previous) && *previous != 0.0) {
      card.delta = std::pair{vk::DeltaKind::Percent, d / std::fabs(*previous) * 100.0};
    } else {
      // A percentage of zero, NaN or infinity has no meaning, so the plain difference is stored:
      // previous 0 and value 12 give an absolute delta of 12.
      card.delta = std::pair{vk::DeltaKind::Absolute, d};
    }
  }
  card.caption = std::move(caption);
  card.higher_is_better = higher_is_better;
  if (trend_values) card.trend(std::move(*trend_values));
  // Stays empty when no status was given.
  card.status = kind;
  if (width) card.width(*width);
  card.expand = expand;
  card.border = border;
  card.charset = *cs;
  return out;
}

std::string kpi_repr(const PyKpiCard&) { return "<KpiCard>"; }

// The copy includes the trend values, so the card can be drawn without the Python object.
std::unique_ptr<vorn::Renderable> kpi_renderable(const PyKpiCard& self) {
  return std::make_unique<vk::KpiCard>(self.card);
}

// With fifteen parameters, several of them of the same type (delta, delta_percent and previous are
// all optional doubles), swapping two in the text or in kpi_new would still compile and mix up
// their values.
const py::Class<PyKpiCard>& kpi_class() {
  static const py::Class<PyKpiCard> cls(
      "pyvorn.chart.KpiCard",
      "A label, a value, a delta with its direction, a sparkline and a status, in a small card "
      "(vorn_ext::chart::kpi::KpiCard). Give at most one of `delta`, `delta_percent` and `previous`; "
      "`previous` shows the change from it in percent."
      "\n"
      "\n"
      "Arguments:\n"
      "  label                  the figure's name.\n"
      "  value                  the figure.\n"
      "  format=None            the number format of the value, or None.\n"
      "  unit=None              the unit written after the value, or None.\n"
      "  delta=None             the change to show, or None.\n"
      "  delta_percent=None     the change in percent, or None.\n"
      "  previous=None          the previous value (gives the change), or None.\n"
      "  caption=None           a line under the figure, or None.\n"
      "  higher_is_better=True  colour a rise as good.\n"
      "  trend=None             recent values drawn as a sparkline, or None.\n"
      "  status=None            a status name colouring the card, or None.\n"
      "  width=None             the card's width, or None.\n"
      "  expand=False           fill the width.\n"
      "  border=True            draw a border.\n"
      "  charset=\"auto\"         \"auto\", \"blocks\", \"braille\" or \"ascii\".",
      {
          py::init<&kpi_new>("KpiCard(label, value, *, format=None, unit=None, delta=None, delta_percent=None, "
                             "previous=None, caption=None, higher_is_better=True, trend=None, status=None, "
                             "width=None, expand=False, border=True, charset=\"auto\")"),
          py::repr<&kpi_repr>(),
      });
  return cls;
}

}  // namespace

// Stops at the first class that fails and returns its error. Band is registered as a plain class
// because it has no renderable; it is data for a Gauge. The class functions are passed as template
// arguments and are not called here.
py::Result<py::Unit> add_gauge_classes(PyObject* m) {
  if (auto r = py::add_class_later<&band_class>(m, "Band"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&gauge_renderable, &gauge_class>(m, "Gauge"); !r) return r;
  return renderable::add_renderable_class_later<&bullet_renderable, &bullet_class>(m, "BulletChart");
}

// Separate from add_gauge_classes, so the caller decides when KpiCard is added relative to the
// other classes.
py::Result<py::Unit> add_kpi_card(PyObject* m) {
  return renderable::add_renderable_class_later<&kpi_renderable, &kpi_class>(m, "KpiCard");
}

}  // namespace pyvorn_native::chart
