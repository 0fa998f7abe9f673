/*
 * Places rendered content within a width and, optionally, a height. Align forwards to its
 * AlignSpec, whose render measures the content, renders it to lines, evens their widths, then
 * emits one flat segment list with the blank cells and lines around them. Measuring comes first
 * because the child's render width depends on it.
 */
#include "vorn/align.h"

#include <algorithm>
#include <string>

#include "vorn/console.h"

namespace vorn {

namespace {

Segment spaces(std::size_t count, const Style& style) {
  return Segment(std::string(count, ' '), style);
}

}  // namespace

std::vector<Segment> AlignSpec::render(const Renderable& renderable, const Console& console,
                                       const ConsoleOptions& options) const {
  // Content width: the measured maximum within max_width.
  std::size_t content_width = 0;
  if (options.max_width != 0) {
    Measurement m = renderable.measure(console, options);
    content_width = std::min(m.maximum, options.max_width);
  }
  const std::size_t render_width = width ? std::min(*width, content_width) : content_width;

  ConsoleOptions child = options.update_width(render_width);
  // The height is used below for vertical placement; a child that filled it would leave no free
  // lines to distribute.
  child.height.reset();
  Lines lines = console.render_lines_styled(renderable, child, std::nullopt, false);

  std::size_t shape_width = 0;
  for (const Line& line : lines) shape_width = std::max(shape_width, line_cell_length(line));
  // With equal widths, one before/after pair fits every line, so the content shifts as a block.
  for (Line& line : lines) line = Segment::adjust_line_length(line, shape_width);

  // Compared first because the unsigned subtraction would wrap.
  const std::size_t excess = options.max_width > shape_width ? options.max_width - shape_width : 0;
  const Style pad_style = style.value_or(Style());

  std::size_t before = 0;
  std::size_t after = 0;
  switch (align) {
    case HorizontalAlign::Left:
      after = pad ? excess : 0;
      break;
    case HorizontalAlign::Center:
      // An odd cell goes to the right: an excess of 5 gives 2 before and 3 after.
      before = excess / 2;
      after = pad ? excess - before : 0;
      break;
    case HorizontalAlign::Right:
      before = excess;
      break;
  }

  // Vertical placement.
  std::size_t blank_before = 0;
  std::size_t blank_after = 0;
  const std::optional<std::size_t> target = height ? height : options.height;
  if (vertical && target) {
    const std::size_t n = lines.size();
    // Content taller than the target gets no blank lines and is not cropped.
    const std::size_t free = *target > n ? *target - n : 0;
    switch (*vertical) {
      case VerticalAlign::Top:
        blank_after = free;
        break;
      case VerticalAlign::Bottom:
        blank_before = free;
        break;
      case VerticalAlign::Middle: {
        // Target 10 with 3 lines: 7 free, 3 above and 4 below.
        blank_before = free / 2;
        const std::size_t used = n + blank_before;
        blank_after = *target > used ? *target - used : 0;
        break;
      }
    }
  }
  const std::size_t blank_width = width ? *width : options.max_width;

  std::vector<Segment> out;
  bool first = true;
  // Without pad, the first blank line pushes nothing but still clears first, so the next line's
  // separator keeps the line count right.
  auto push_blank = [&] {
    if (!first) out.push_back(Segment::line());
    first = false;
    if (pad) out.push_back(spaces(blank_width, pad_style));
  };
  for (std::size_t i = 0; i < blank_before; ++i) push_blank();
  for (Line& line : lines) {
    if (!first) out.push_back(Segment::line());
    first = false;
    if (before > 0) out.push_back(spaces(before, pad_style));
    for (Segment& segment : line) out.push_back(std::move(segment));
    if (after > 0) out.push_back(spaces(after, pad_style));
  }
  for (std::size_t i = 0; i < blank_after; ++i) push_blank();

  if (style && !style->is_null()) out = Segment::apply_style(out, *style);
  return out;
}

std::vector<Segment> Align::vorn_render(const Console& console,
                                        const ConsoleOptions& options) const {
  if (!renderable_) return {};
  return spec_.render(*renderable_, console, options);
}

Measurement Align::measure(const Console& console, const ConsoleOptions& options) const {
  if (options.max_width == 0 || !renderable_) return {0, 0};
  Measurement m = renderable_->measure(console, options);
  if (m.maximum == 0) return {0, 0};
  const std::size_t maximum = std::min(m.maximum, options.max_width);
  // The minimum is capped too, so it never exceeds the maximum: (30, 50) at width 20 becomes (20,
  // 20).
  return {std::min(m.minimum, maximum), maximum};
}

}  // namespace vorn
