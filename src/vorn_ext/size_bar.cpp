/*
 * Draws a usage gauge on one line by turning a used and a total byte count into whole cells and a
 * few text pieces. The drawing and measuring methods both take their widths from the same tail
 * pieces, so the space reserved beside the bar matches what is drawn. One level decision styles
 * both the filled cells and the percentage. Styles are looked up by name, first in the console
 * theme and then in the defaults.
 */
#include "vorn_ext/size_bar.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/filesize.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn_ext/format.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::size_bar {

namespace {

constexpr std::string_view USED = "size_bar.used";
constexpr std::string_view HIGH = "size_bar.high";
constexpr std::string_view OVER = "size_bar.over";
constexpr std::string_view FREE = "size_bar.free";
constexpr std::string_view LABEL = "size_bar.label";
constexpr std::string_view SIZE = "size_bar.size";

void append_piece(vorn::Text& text, std::string_view part, const vorn::Style& style) {
  if (style.is_null()) {
    text.append(part);
  } else {
    text.append(part, vorn::StyleType(style));
  }
}

// Builds one run and appends it once, so the cells share a single style span. The reserve counts
// bytes, not cells, as a block character takes three bytes in UTF-8.
void append_repeated(vorn::Text& text, std::string_view cell, std::size_t count, const vorn::Style& style) {
  if (count == 0) return;
  std::string run;
  run.reserve(cell.size() * count);
  for (std::size_t i = 0; i < count; ++i) run += cell;
  append_piece(text, run, style);
}

}  // namespace

std::string format(Units units, std::uint64_t bytes) {
  if (units == Units::Binary) {
    return vorn_ext::format::scaled(static_cast<double>(bytes), 1024, vorn_ext::format::BINARY_UNITS);
  }
  return vorn::filesize::decimal(bytes);
}

vorn::Style theme_style(const vorn::Console& console, std::string_view name) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  for (const auto& [style_name, definition] : SIZE_BAR_STYLES) {
    if (style_name == name) return vorn::Style::parse_or_null(definition);
  }
  return vorn::Style();
}

SizeBar& SizeBar::bar_width(std::size_t n) {
  bar_width_cells = n == 0 ? 1 : n;
  return *this;
}

std::string_view SizeBar::level() const {
  // Exactly full is not over: used == total goes on to the threshold test.
  if (used > total) return OVER;
  if (warn_at) {
    // 0 / 0 would be NaN and fail the comparison, so an empty capacity counts as ratio 0 and is
    // high only for a threshold of 0 or less. Past the first test, a zero total implies zero used.
    if (used == 0 && total == 0) {
      if (*warn_at <= 0) return HIGH;
    } else if (static_cast<double>(used) / static_cast<double>(total) >= *warn_at) {
      return HIGH;
    }
  }
  return USED;
}

std::vector<TailCell> SizeBar::tail() const {
  std::vector<TailCell> cells;
  if (show_sizes) cells.push_back({fmt::format("{} / {}", format(units, used), format(units, total)), SIZE});
  if (show_percent) {
    // 0 of 0 stays at ratio 0, while something used of nothing becomes infinity. With 1999 of 2000
    // the ratio 0.9995 is held at 0.994.
    double ratio = 0;
    if (total > 0) {
      ratio = static_cast<double>(used) / static_cast<double>(total);
    } else if (used > 0) {
      ratio = std::numeric_limits<double>::infinity();
    }
    // Short of the total, the figure never rounds up to 100%.
    if (used < total) ratio = std::min(ratio, 0.994);
    const std::string_view lvl = level();
    cells.push_back({vorn_ext::format::percent(0, ratio), lvl == USED ? SIZE : lvl});
  }
  if (used > total) cells.push_back({fmt::format("over by {}", format(units, used - total)), OVER});
  return cells;
}

std::size_t SizeBar::fixed_width() const {
  // Measures the sanitized label because that is the form drawn; the 2 is the gap appended after
  // it.
  std::size_t width = label ? vorn::Text(sanitize::sanitize_single_line(*label)).cell_len() + 2 : 0;
  for (const TailCell& cell : tail()) width += vorn::Text(cell.text).cell_len() + 2;
  return width;
}

std::vector<vorn::Segment> SizeBar::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  const std::size_t fixed = fixed_width();
  // Tested before subtracting, since the unsigned difference would wrap on a narrow console.
  const std::size_t room = options.max_width > fixed ? options.max_width - fixed : 0;
  const std::size_t preferred = std::max<std::size_t>(bar_width_cells, 1);
  // With 20 preferred, room 12 gives 12 cells and room 2 gives 4; with 3 preferred it stays 3. The
  // result is at least 1, which keeps cells - 1 below from wrapping.
  const std::size_t cells = std::max(std::min(room, preferred), std::min<std::size_t>(preferred, 4));

  std::size_t filled = 0;
  std::size_t over = 0;
  if (used <= total) {
    if (total > 0) {
      // cells × used / total, halves away from zero, without rounding error.
      const unsigned __int128 scaled_used = static_cast<unsigned __int128>(cells) * used;
      // Adding half the divisor rounds to nearest: 20 cells at 1 of 8 is 2.5, computed as 48 / 16
      // = 3.
      filled = static_cast<std::size_t>((2 * scaled_used + total) / (2 * static_cast<unsigned __int128>(total)));
      if (used > 0) filled = std::max<std::size_t>(filled, 1);
      // Applied after the minimum of one, so a one-cell bar that is partly used shows as empty.
      if (used < total) filled = std::min(filled, cells - 1);
    }
  } else {
    // Here the whole bar stands for used: 20 cells at 10 of 8 give 16 filled and 4 over. Rounding
    // down leaves at least one cell for the excess.
    const auto fit = static_cast<std::size_t>(static_cast<unsigned __int128>(cells) * total / used);
    filled = std::min(cells - 1, fit);
    over = cells - filled;
  }
  const std::size_t empty = cells - filled - over;

  const bool ascii = options.ascii_only();
  const std::string_view lvl = level();
  vorn::Text line;
  if (label) {
    // The caller's label is drawn inert: its control characters are shown, never sent.
    append_piece(line, sanitize::sanitize_single_line(*label), theme_style(console, LABEL));
    line.append("  ");
  }
  append_repeated(line, ascii ? "#" : "\u2588", filled, theme_style(console, lvl));
  append_repeated(line, ascii ? "." : "\u2591", empty, theme_style(console, FREE));
  append_repeated(line, ascii ? "!" : "\u2593", over, theme_style(console, OVER));
  for (const TailCell& cell : tail()) {
    line.append("  ");
    append_piece(line, cell.text, theme_style(console, cell.style));
  }
  // When the fixed pieces and the smallest bar exceed the width, the line is cut instead of
  // wrapping.
  line.set_no_wrap(true);
  line.set_overflow(vorn::Overflow::Ellipsis);
  return vorn::text_render::render(line, console, options);
}

vorn::Measurement SizeBar::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  const std::size_t fixed = fixed_width();
  const std::size_t preferred = std::max<std::size_t>(bar_width_cells, 1);
  return vorn::Measurement{fixed + std::min<std::size_t>(preferred, 4), fixed + preferred}.with_maximum(
      options.max_width);
}

}  // namespace vorn_ext::size_bar
