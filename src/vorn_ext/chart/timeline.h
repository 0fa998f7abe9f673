#pragma once
// vorn_ext::chart::timeline: labelled value ranges ("spans") on named rows
// along one horizontal value axis, with point markers ("milestones").
// Overlapping spans of a row stack on separate lanes; when every span is
// short beside the idle time between groups of them, the axis is cut into
// linear pieces with each idle gap squeezed into a three-column break. Each
// row gives one line a lane, then come the milestone line, the axis and its
// labels. Nothing here fails: a timeline without finite values prints
// "no data".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"

namespace vorn_ext::chart::timeline {

struct Span {
  std::string row;  // rows are told apart by exact text
  std::optional<std::string> style;  // absent: the row's colour
  double start = 0.0;
  double end = 0.0;  // a non-finite end or start: never drawn
};

struct Milestone {
  std::string label;
  double at = 0.0;  // not finite: ignored
};

// One linear stretch of the axis: column c (column <= c < column + width)
// stands for start + step * (c - column); a step of 0 or less stands for
// `start` alone.
struct Piece {
  double start = 0.0;
  double step = 0.0;
  std::size_t column = 0;
  std::size_t width = 1;
};

enum class Anchor { Start, Centre, End };

struct AxisLabel {
  std::size_t column = 0;
  std::string text;  // with the unit
  Anchor anchor = Anchor::Centre;
};

// Pieces left to right; a compressed mapping has three columns between two.
struct Mapping {
  std::vector<Piece> pieces;

  // The column nearest the value.
  std::size_t point(double x) const;
  // The first and last columns of a span from a to b.
  std::pair<std::size_t, std::size_t> span(double a, double b) const;
};

class Timeline final : public vorn::Renderable {
 public:
  std::optional<double> range_low;
  std::optional<double> range_high;
  ValueFormat format;
  std::optional<std::size_t> fixed_width;  // never 0
  std::vector<Span> spans;
  std::vector<Milestone> milestones;
  std::string unit;
  bool compress = true;
  bool durations = true;
  Charset charset = Charset::Auto;

  Timeline& push(Span span);
  // The chart's width, 0 becoming 1.
  Timeline& width(std::size_t cells);

  // The distinct row names in order of first appearance.
  std::vector<std::string> rows() const;
  // The smallest and largest finite value of the spans and milestones.
  std::optional<std::pair<double, double>> data() const;
  // The drawable spans of a row stacked on lanes; one empty lane when none.
  std::vector<std::vector<Span>> lanes(std::string_view row) const;
  // The final axis bounds from the extent and the range.
  std::pair<double, double> bounds(std::pair<double, double> extent) const;
  // The mapping of a plot `plot` columns wide and its axis labels.
  std::pair<Mapping, std::vector<AxisLabel>> mapping(std::size_t plot, std::pair<double, double> bounds) const;
  // The compressed mapping, when the idle gaps call for one.
  std::optional<std::pair<Mapping, std::vector<AxisLabel>>> compressed(std::size_t plot,
                                                                       std::pair<double, double> bounds) const;
  std::vector<Line> lines(const vorn::Console& console, const vorn::ConsoleOptions& options) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::chart::timeline
