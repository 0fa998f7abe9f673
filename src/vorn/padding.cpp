#include "vorn/padding.h"

#include <algorithm>
#include <limits>

#include "vorn/console.h"

namespace vorn {
namespace {

std::size_t sat_add(std::size_t a, std::size_t b) {
  std::size_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::size_t>::max() : r;
}

std::size_t to_size(std::uint64_t v) {
  return v > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                     : static_cast<std::size_t>(v);
}

}  // namespace

namespace padding {

std::vector<Segment> join_rows(const Lines& rows) {
  std::vector<Segment> out;
  std::size_t count = 0;
  for (const Line& r : rows) count += r.size() + 1;
  out.reserve(count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(Segment::line());
    out.insert(out.end(), rows[i].begin(), rows[i].end());
  }
  return out;
}

std::vector<Segment> join_rows(Lines&& rows) {
  std::vector<Segment> out;
  std::size_t count = 0;
  for (const Line& r : rows) count += r.size() + 1;
  out.reserve(count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(Segment::line());
    for (Segment& s : rows[i]) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace padding

Measurement Padding::measure(const Console& console, const ConsoleOptions& options) const {
  const std::size_t max_width = options.max_width;
  const std::size_t sides = sat_add(to_size(left), to_size(right));
  if (max_width < sat_add(sides, 1)) return {max_width, max_width};
  Measurement content{0, 0};
  if (renderable) {
    const Measurement m = renderable->measure(console, options);
    if (m.maximum != 0) {
      const std::size_t mx = std::min(m.maximum, max_width);
      content = {std::min(m.minimum, mx), mx};
    }
  }
  return {std::min(sat_add(sides, content.minimum), max_width),
          std::min(sat_add(sides, content.maximum), max_width)};
}

std::vector<Segment> Padding::vorn_render(const Console& console,
                                          const ConsoleOptions& options) const {
  const std::size_t max_width = options.max_width;
  std::size_t pad_left = to_size(left);
  std::size_t pad_right = to_size(right);
  std::size_t width = max_width;
  if (!expand) {
    std::size_t content_max = 0;
    if (max_width > 0 && renderable) {
      const Measurement m = renderable->measure(console, options);
      content_max = std::min(m.maximum, max_width);
    }
    width = std::min(sat_add(sat_add(content_max, pad_left), pad_right), max_width);
  }
  // The side blanks never push a line past the width.
  pad_left = std::min(pad_left, width);
  pad_right = std::min(pad_right, width - pad_left);
  const std::size_t inner = width - pad_left - pad_right;

  ConsoleOptions content_options = options.update_width(inner);
  if (options.height) {
    const std::size_t vertical = sat_add(to_size(top), to_size(bottom));
    const std::size_t h = *options.height > vertical ? *options.height - vertical : 0;
    content_options.height = h;
    content_options.max_height = h;
  }
  Lines content;
  if (renderable) {
    content = console.render_lines_styled(*renderable, content_options, style, true);
  }
  // Content that drew nothing (no room) still takes its one row.
  if (content.empty() && !content_options.height) content.emplace_back();
  auto blank = [&](std::size_t n) { return Segment(std::string(n, ' '), style); };
  Lines rows;
  rows.reserve(to_size(top) + content.size() + to_size(bottom));
  for (std::uint64_t i = 0; i < top; ++i) rows.push_back(Line{blank(width)});
  for (Line& line : content) {
    Line row;
    row.reserve(line.size() + 2);
    if (pad_left > 0) row.push_back(blank(pad_left));
    for (Segment& s : line) row.push_back(std::move(s));
    if (pad_right > 0) row.push_back(blank(pad_right));
    rows.push_back(std::move(row));
  }
  for (std::uint64_t i = 0; i < bottom; ++i) rows.push_back(Line{blank(width)});
  return padding::join_rows(std::move(rows));
}

}  // namespace vorn
