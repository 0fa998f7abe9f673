#pragma once
// vorn_ext::chart::line: named series of (x, y) points drawn as lines or as
// scattered points inside a plot of cells, with a y axis and its labels on
// the left, an x axis and its labels below and a legend of the series names
// under the chart. Braille mode draws on a dot canvas, two dots across and
// four down a cell, each cell in the style of the series that lit it last;
// block and ASCII modes draw one marker a cell. Nothing here fails: a chart
// without finite points, or one whose surface cannot be allocated, prints
// "no data".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"

namespace vorn_ext::chart::line {

// The largest plot height in rows.
inline constexpr std::size_t MAX_ROWS = 65535;

enum class SeriesKind { Line = 0, Scatter = 1 };

struct Series {
  std::string name;  // shown in the legend; may be empty
  std::vector<std::pair<double, double>> points;  // a non-finite coordinate breaks a line
  std::optional<std::string> style;  // absent: "chart.series.{n}" by position
  std::optional<char32_t> marker;  // absent or unusable: the default by position
  SeriesKind kind = SeriesKind::Line;

  static Series line(std::string name, std::span<const std::pair<double, double>> points);
  // The points whose two coordinates are finite.
  std::vector<std::pair<double, double>> finite() const;
};

class LineChart final : public vorn::Renderable {
 public:
  std::optional<std::size_t> height_rows;  // 1 .. MAX_ROWS; absent: chosen by the y axis
  std::optional<std::size_t> fixed_width;  // at least 1; absent: the render width
  std::optional<double> x_min, x_max, y_min, y_max;
  ValueFormat y_format;
  ValueFormat x_format;
  std::vector<Series> all_series;
  bool legend = true;
  Charset charset = Charset::Auto;

  LineChart& series(Series s);
  // Plot rows, limited to 1 .. MAX_ROWS.
  LineChart& height(std::size_t rows);
  // The chart's width in cells, 0 becoming 1.
  LineChart& width(std::size_t cells);

  // The series' own style, else "chart.series.{index mod 5 + 1}".
  vorn::Style series_style(const vorn::Console& console, std::size_t index) const;
  // The rows of the picture at `width` cells in the given mode.
  std::vector<Line> lines(const vorn::Console& console, Charset mode, std::size_t width) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
};

// The marker a series at `index` draws with in a mode (Braille and block
// modes share their markers): its own when it takes one cell (and, in ASCII,
// is ASCII), else the default by position.
char32_t series_marker(const Series& series, std::size_t index, bool ascii);

}  // namespace vorn_ext::chart::line
