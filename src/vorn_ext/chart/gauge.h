#pragma once
// vorn_ext::chart::gauge: one number against its range on a single line (a
// label, a bar filled up to the value over a track shaded by threshold band,
// an optional target mark, the value with its unit and the name of the band
// the value is in), with a scale row and a band legend under a full-width
// gauge; and the bullet chart, gauges stacked one a line with their columns
// aligned. Nothing here fails.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"

namespace vorn_ext::chart::gauge {

// A threshold band: values up to `upto`, inclusive, are in it.
struct Band {
  std::string label;
  std::optional<std::string> style;  // the fill and the band label while the value is in it
  double upto = 0.0;
};

// The cells a gauge line is drawn with; a label, value or band of 0 is not
// drawn at all.
struct GaugeColumns {
  std::size_t label = 0;
  std::size_t bar = 0;
  std::size_t value = 0;
  std::size_t band = 0;
  bool operator==(const GaugeColumns&) const = default;
};

// The columns of `natural` widths fitted into `width` cells; `full` lets the
// bar take all the room left.
GaugeColumns fit_columns(const GaugeColumns& natural, bool full, std::size_t width);

// Whether `a` orders before `b` under the IEEE total order (-NaN, -inf, ...,
// -0, +0, ..., +inf, +NaN).
bool total_less(double a, double b);

// Sorts bands by `upto` in that order, stably: the order adding them one by
// one with Gauge::band gives, in one sort.
void sort_bands(std::vector<Band>& bands);

class Gauge final : public vorn::Renderable {
 public:
  std::string label;
  double value = 0.0;  // not finite: no fill, written "-"
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> target;
  std::vector<Band> bands;  // ascending `upto` in total order, stable
  std::optional<std::size_t> bar_cells;  // absent: 20; never 0
  bool full_width = false;
  ValueFormat format;
  std::string unit;
  std::optional<std::string> style;
  Charset charset = Charset::Auto;

  Gauge() = default;
  Gauge(std::string label, double value) : label(std::move(label)), value(value) {}

  // Adds the band and keeps the bands sorted.
  Gauge& band(Band b);
  // The preferred bar length, 0 becoming 1.
  Gauge& bar_width(std::size_t cells);
  // The first band whose `upto` is at least the value; none for a value that
  // is not finite or above every band.
  const Band* current_band() const;
  // The number as the gauge writes it: with the unit when finite, "-" alone
  // otherwise.
  std::string text(double x) const;
  GaugeColumns natural() const;
  // The (low, high) scale of the bar.
  std::pair<double, double> bounds() const;
  // The gauge line with these columns.
  Line line(const vorn::Console& console, Charset resolved, const GaugeColumns& columns) const;
  // The scale row and legend lines under a full-width gauge.
  std::vector<Line> scale_lines(const vorn::Console& console, Charset resolved, const GaugeColumns& columns,
                                std::size_t width) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
};

class BulletChart final : public vorn::Renderable {
 public:
  std::vector<Gauge> gauges;
  std::optional<std::size_t> bar_cells;  // absent: 20; never 0
  bool full_width = false;
  Charset charset = Charset::Auto;

  BulletChart& gauge(Gauge g);
  BulletChart& bar_width(std::size_t cells);
  // The largest natural label, value and band of the gauges and the chart's bar.
  GaugeColumns natural() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::chart::gauge
