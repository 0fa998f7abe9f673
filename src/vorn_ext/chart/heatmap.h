#pragma once
// vorn_ext::chart::heatmap: labelled rows of numbers drawn as shades, one
// text row a labelled list and one cell a value position, with optional column
// labels above the cells and a legend naming the two ends of the value scale
// with the shades between them. When the values do not fit the width,
// neighbouring positions merge into one cell showing their mean. Nothing here
// fails: a heatmap without value positions prints "no data".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"

namespace vorn_ext::chart::heatmap {

class Heatmap final : public vorn::Renderable {
 public:
  std::optional<double> range_min;
  std::optional<double> range_max;
  ValueFormat format;
  std::vector<std::string> column_labels;
  std::vector<std::pair<std::string, std::vector<double>>> rows;
  std::size_t cell_cells = 2;  // the widest a cell may be, at least 1
  bool legend = true;
  Charset charset = Charset::Auto;  // only Ascii changes the drawing

  Heatmap& row(std::string label, std::span<const double> values);
  Heatmap& columns(std::vector<std::string> labels);
  // The widest cell, 0 becoming 1.
  Heatmap& cell_width(std::size_t cells);

  // The number of value positions: the longest row or the column labels.
  std::size_t positions() const;
  // The (low, high) scale the shades are read on.
  std::pair<double, double> scale() const;
  // The legend: the scale's ends around the shades, then "{marker} no data"
  // when some row misses a value.
  std::vector<std::vector<Piece>> legend_entries(const vorn::Console& console, bool ascii, bool is_styled) const;
  // The rows of the picture at `width` cells.
  std::vector<Line> lines(const vorn::Console& console, bool ascii, std::size_t width) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::chart::heatmap
