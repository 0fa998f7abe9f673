#pragma once
// vorn_ext::chart::bar: labelled numbers drawn as bars, one text row a bar
// (horizontal) or columns side by side over their labels (vertical), negative
// bars growing from zero the other way; and the histogram, which counts raw
// values into bins of equal width and draws the counts as a bar chart.
// Nothing here fails: what cannot be drawn prints "no data".

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"

namespace vorn_ext::chart::bar {

struct Bar {
  std::string label;
  double value = 0.0;  // not finite: no bar, written "-"
  std::optional<std::string> style;  // a theme style name or a definition
};

enum class Orientation { Horizontal, Vertical };

// The tallest vertical bar area, in rows.
inline constexpr std::size_t MAX_BAR_ROWS = 65535;

class BarChart final : public vorn::Renderable {
 public:
  std::optional<double> min;
  std::optional<double> max;
  // Horizontal: the widest bar area in cells (absent: 40). Vertical: the
  // height of the bar area in rows (absent: 8; at most MAX_BAR_ROWS).
  std::optional<std::size_t> bar_width;
  ValueFormat format;
  std::vector<Bar> bars;
  std::optional<std::string> style;  // bars of value 0 or more without their own
  bool show_values = true;
  Orientation orientation = Orientation::Horizontal;
  Charset charset = Charset::Auto;

  BarChart& push(Bar bar);
  // Sets bar_width; 0 is stored as 1.
  BarChart& set_bar_width(std::size_t width);
  // The widest value label (0 with show_values off or without bars).
  std::size_t value_width() const;
  // The characters of a horizontal bar `length` cells long; with
  // `min_visible`, a bar shorter than the smallest glyph shows that glyph.
  static std::string glyphs(double length, Charset resolved, bool min_visible);

  // The chart's lines at `width` cells for the console (both orientations).
  std::vector<Line> render_lines(const vorn::Console& console, Charset resolved,
                                 std::size_t width) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

 private:
  std::vector<Line> horizontal_lines(const vorn::Console& console, Charset resolved,
                                     std::size_t width) const;
  std::vector<Line> vertical_lines(const vorn::Console& console, Charset resolved,
                                   std::size_t width) const;
};

// The most bins the Python class builds a histogram with: each bin is one bar
// (a row or a column of the chart), so this matches the largest width or
// height, and keeps the edges, counts and bars of any histogram small.
inline constexpr std::size_t MAX_BINS = std::size_t{1} << 16;

class Histogram final : public vorn::Renderable {
 public:
  std::optional<double> min;
  std::optional<double> max;
  BarChart chart;  // the template: its bars are ignored
  std::vector<double> values;
  std::size_t bins = 10;

  // Sets bins; 0 is stored as 1.
  Histogram& set_bins(std::size_t count);
  Histogram& set_bar_width(std::size_t width);
  // The bins + 1 ascending bin edges. Throws std::bad_alloc when `bins` is too
  // large to hold (the Python methods turn it into MemoryError).
  std::vector<double> edges() const;
  // The number of finite values in each bin; may throw std::bad_alloc as edges.
  std::vector<std::size_t> counts() const;
  // The chart that is drawn; may throw std::bad_alloc as edges.
  BarChart to_bar_chart() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::chart::bar
