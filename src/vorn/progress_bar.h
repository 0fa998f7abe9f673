// vorn::progress_bar: one line of heavy horizontal box-drawing cells showing
// progress in half-cell steps, or an animated pulse when no total is known.
// Every look comes from styles the console's theme resolves.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/measure.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace vorn {

class ProgressBar final : public Renderable {
 public:
  // A bar with that total and progress, the default style names and no
  // fixed width.
  static ProgressBar create(double total, double completed);
  // create(100, 0) with the total cleared: always pulses.
  static ProgressBar indeterminate();

  ProgressBar& with_finished_style(StyleType style);
  ProgressBar& with_pulse_style(StyleType style);

  // One line, no line break.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // (width, width) when a width is set (0 included); otherwise (4, max_width).
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  // The style through the console's theme; when that fails, `fallback` parsed
  // as a definition.
  static Style style_or(const Console& console, const StyleType& style,
                        std::string_view fallback);

  std::optional<double> total;
  double completed = 0.0;
  // Absent or 0: as wide as the options allow.
  std::optional<std::size_t> width;
  bool pulse = false;
  StyleType style = StyleType("bar.back");
  StyleType complete_style = StyleType("bar.complete");
  StyleType finished_style = StyleType("bar.finished");
  StyleType pulse_style = StyleType("bar.pulse");
  // Seconds; absent means the default clock.
  std::optional<double> animation_time;

 private:
  std::vector<Segment> pulse_segments(const Console& console, bool ascii) const;
};

namespace progress_bar {
using vorn::ProgressBar;
}  // namespace progress_bar

}  // namespace vorn
