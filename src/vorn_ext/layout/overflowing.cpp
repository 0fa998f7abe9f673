/*
 * Renders the inner object unwrapped at its natural width, then refits the result line by line
 * only if some line is too wide. Padding is stripped before the refit, because blanks added for
 * the wider rendering would otherwise be wrapped or cut as if they were content. The stripped
 * padding's style is remembered and used to fill the refitted lines.
 */
#include "vorn_ext/layout/overflowing.h"

#include "vorn/console.h"

namespace vorn_ext::layout::overflowing {

vorn::Measurement Overflowing::measure(const vorn::Console& console,
                                       const vorn::ConsoleOptions& options) const {
  return inner_->measure(console, options);
}

bool Overflowing::fit_to_measurement() const { return inner_->fit_to_measurement(); }

std::vector<vorn::Segment> Overflowing::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  using vorn::Segment;
  const std::size_t width = options.max_width;
  if (width == 0) return {};
  const std::size_t natural = inner_->measure(console, options.update_width(65536)).maximum;
  // At width 80, a natural width of 120 renders at 120 and one of 50 renders at 80; one of 70000
  // is over the limit and also falls back to 80.
  const std::size_t render_width = width <= natural && natural <= 65535 ? natural : width;
  vorn::ConsoleOptions inner_options = options.update_width(render_width);
  inner_options.no_wrap = true;
  inner_options.overflow = vorn::Overflow::Ignore;
  std::vector<Segment> segments = inner_->vorn_render(console, inner_options);

  vorn::Lines lines = Segment::split_lines(segments);
  bool too_wide = false;
  for (const vorn::Line& line : lines) too_wide = too_wide || vorn::line_cell_length(line) > width;
  if (policy_ == OverflowPolicy::Visible || !too_wide) return segments;

  overflow::PaddingStyle padding;
  for (vorn::Line& line : lines) {
    auto [trimmed, style] = overflow::trim_padding(std::move(line));
    line = std::move(trimmed);
    if (!padding && style) padding = std::move(style);
  }
  overflow::PaddingStyle fill = padding;
  // Padding without a background takes the first background found in the content, in line order;
  // with none there, its own style stays.
  if (padding && !(*padding && (*padding)->bgcolor())) {
    for (const vorn::Line& line : lines) {
      for (const Segment& s : line) {
        if (s.style && s.style->bgcolor()) {
          fill = std::optional<vorn::Style>(vorn::Style().with_bgcolor(*s.style->bgcolor()));
          break;
        }
      }
      if (fill != padding) break;
    }
  }

  std::vector<Segment> out;
  bool first = true;
  for (const vorn::Line& line : lines) {
    vorn::Lines fitted = overflow::fit_segments(line, width, policy_);
    // A line that yields no pieces still has to occupy one output row.
    if (fitted.empty()) fitted.emplace_back();
    for (vorn::Line& piece : fitted) {
      if (!first) out.push_back(Segment::line());
      first = false;
      const std::size_t length = vorn::line_cell_length(piece);
      for (Segment& s : piece) out.push_back(std::move(s));
      // A 6-cell piece at width 10 gets 4 blanks; without trailing padding anywhere, nothing is
      // filled.
      if (fill && length < width) out.emplace_back(std::string(width - length, ' '), *fill);
    }
  }
  return out;
}

}  // namespace vorn_ext::layout::overflowing
