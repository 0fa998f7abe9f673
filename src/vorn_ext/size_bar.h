#pragma once
// vorn_ext::size_bar: how much of a capacity is used, on one line: an optional
// label, a bar of block characters, the used and total sizes, the percentage
// and, past the capacity, by how much ("disk  ████████░░░░░░░░░░░░  3.2 GB /
// 8.0 GB  40%"). The filled cells take a warning style from a threshold and
// the whole bar an over style beyond the total. Also the choice between
// decimal and binary byte units that the status widgets share. Nothing here
// fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn {
class Style;
}  // namespace vorn

namespace vorn_ext::size_bar {

// Byte units: decimal (powers of 1000, the default) or binary (powers of 1024).
enum class Units { Decimal, Binary };

// A byte count in the units: binary "1.5 KiB" (scaled at base 1024 over
// BINARY_UNITS), decimal "1.5 kB" (vorn::filesize::decimal); "1 byte",
// "999 bytes".
std::string format(Units units, std::uint64_t bytes);

// (style name, default definition) of every size bar style.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> SIZE_BAR_STYLES = {{
    {"size_bar.used", "green"},
    {"size_bar.high", "yellow"},
    {"size_bar.over", "bold red"},
    {"size_bar.free", "bright_black"},
    {"size_bar.label", "bold"},
    {"size_bar.size", "none"},
}};

// The console theme's style of `name`; else, for a name of SIZE_BAR_STYLES,
// its default; else the null style (a name is not read as a definition).
vorn::Style theme_style(const vorn::Console& console, std::string_view name);

// One piece after the bar: its text and the name of its style.
struct TailCell {
  std::string text;
  std::string_view style;
  bool operator==(const TailCell&) const = default;
};

class SizeBar final : public vorn::Renderable {
 public:
  // Ratio of used to total from which the filled cells and the percentage
  // take "size_bar.high".
  std::optional<double> warn_at;
  std::optional<std::string> label;
  std::uint64_t used = 0;
  std::uint64_t total = 0;
  // Preferred bar width in cells, at least 1.
  std::size_t bar_width_cells = 20;
  Units units = Units::Decimal;
  bool show_sizes = true;
  bool show_percent = true;

  // Sets the bar width (1 for 0).
  SizeBar& bar_width(std::size_t n);

  // "{used} / {total}" (with show_sizes), the percentage (with show_percent;
  // "-" when only the total is 0) and, past the total, "over by {excess}".
  std::vector<TailCell> tail() const;
  // Cells taken by all but the bar: the label and two, and each tail cell
  // and two.
  std::size_t fixed_width() const;

  // One line: label, bar and tail, cut with an ellipsis at the width. The bar
  // shrinks to the room left but not below 4 cells (or bar_width when
  // smaller); "#", "." and "!" stand for the blocks on an ASCII console.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // fixed_width plus the smallest and the preferred bar, capped at max_width.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  // The style name of the filled cells and the percentage.
  std::string_view level() const;
};

}  // namespace vorn_ext::size_bar
