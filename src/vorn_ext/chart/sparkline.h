#pragma once
// vorn_ext::chart::sparkline: a series of numbers drawn as one line, one cell
// a value (eight block or ASCII levels) or two values a cell as Braille dot
// columns, averaged into fewer samples when the values do not fit. Optionally
// the minimum, the maximum and the values over a threshold are marked, and the
// line ends with a short summary of them. Nothing here fails.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"
#include "vorn_ext/chart/scale.h"

namespace vorn_ext::chart::sparkline {

class Sparkline final : public vorn::Renderable {
 public:
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> threshold;
  ValueFormat format;
  std::vector<double> values;  // NaN and infinities are gaps
  std::optional<std::string> style;  // absent: "chart.spark"
  bool min_max = false;
  Charset charset = Charset::Auto;

  // (text, style name) pieces: "min {}" and "max {}" with min_max, "{} > {}"
  // when values are over the threshold.
  std::vector<std::pair<std::string, std::string_view>> summary() const;
  // The summary's cells, one space before each piece included.
  std::size_t summary_width() const;
  // The line at `width` cells with an already resolved charset.
  Line line(const vorn::Console& console, Charset resolved, std::size_t width) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::chart::sparkline
