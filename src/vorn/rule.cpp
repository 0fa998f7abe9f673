/*
 * Draws a horizontal line across the options' max_width, with a one-line title set into it when
 * there is one and it has room. vorn_render wraps the segments of render_rule in a region labelled
 * by title_plain. render_rule cuts the title to the room its alignment leaves, then has fill cover
 * the remaining cells.
 */
#include "vorn/rule.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/protocol/region.h"
#include "vorn/text_render.h"

namespace vorn {
namespace rule {

std::string fill(std::string_view pattern, std::size_t width) {
  if (width == 0) return std::string();
  const std::size_t unit = std::max<std::size_t>(1, cells::cell_len(pattern));
  // The extra copy covers the division's remainder: 10 cells of a 3-cell pattern take 4 copies, 12
  // cells, cut back to 10. The minimum unit of 1 keeps an empty pattern from dividing by zero.
  const std::size_t times = width / unit + 1;
  std::string repeated;
  repeated.reserve(pattern.size() * times);
  for (std::size_t i = 0; i < times; ++i) repeated += pattern;
  return cells::set_cell_size(repeated, width);
}

}  // namespace rule

namespace {

bool has_non_ascii(std::string_view s) {
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would be missed without the cast.
    if (static_cast<unsigned char>(c) > 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string Rule::title_plain(const Console& console) const {
  if (title_text) return title_text->plain();
  if (title) return console.build_text(*title).plain();
  return std::string();
}

Measurement Rule::measure(const Console&, const ConsoleOptions&) const { return {1, 1}; }

std::vector<Segment> Rule::render_rule(const Console& console,
                                       const ConsoleOptions& options) const {
  const std::size_t w = options.max_width;
  const StyleResolver resolve = text_render::resolver(console);
  auto plain_rule = [&] {
    Text line = Text::styled(rule::fill(characters, w), style);
    return line.render(resolve, console.base_style());
  };
  const std::string pattern =
      (options.ascii_only() && has_non_ascii(characters)) ? std::string("-") : characters;

  std::optional<Text> label;
  if (title_text) {
    if (title_text->plain().empty()) return plain_rule();
    label = text::one_line_copy(*title_text);
  } else {
    if (!title || title->empty()) return plain_rule();
    label = text::one_line_copy(console.build_text(*title));
    label->set_base_style(StyleType("rule.text"));
  }
  // Room for a space and at least one pattern cell on each side of a centred title, or on the one
  // open side otherwise. A centred title at width 4 therefore has no room and is dropped.
  const std::size_t reserve = align == HorizontalAlign::Center ? 4 : 2;
  const std::size_t room = w > reserve ? w - reserve : 0;
  if (room == 0) return plain_rule();
  label->expand_tabs(8);
  label->truncate(room, Overflow::Ellipsis, false);
  const std::size_t n = label->cell_len();
  const std::size_t free = w > n ? w - n : 0;

  Text line;
  switch (align) {
    case HorizontalAlign::Center: {
      // With width 20 and a 5-cell title, free is 15 and side 7: left takes 6 cells, used is 8 and
      // right gets 7, so an odd cell goes to the right.
      const std::size_t side = free / 2;
      const std::string left = rule::fill(pattern, side > 0 ? side - 1 : 0);
      const std::size_t used = cells::cell_len(left) + 2;
      const std::string right = rule::fill(pattern, free > used ? free - used : 0);
      line.append(left + " ", style);
      line.append_text(*label);
      line.append(" " + right, style);
      break;
    }
    case HorizontalAlign::Left:
      line.append_text(*label);
      line.append(" ");
      line.append(rule::fill(pattern, free > 0 ? free - 1 : 0), style);
      break;
    case HorizontalAlign::Right:
      line.append(rule::fill(pattern, free > 0 ? free - 1 : 0), style);
      line.append(" ");
      line.append_text(*label);
      break;
  }
  line.truncate(w, Overflow::Crop, true);
  std::vector<Segment> out = line.render(resolve, console.base_style());
  std::string_view tail = end;
  // Only one trailing newline is dropped, so the default end adds no segment.
  if (!tail.empty() && tail.back() == '\n') tail.remove_suffix(1);
  if (!tail.empty()) out.emplace_back(std::string(tail));
  return out;
}

std::vector<Segment> Rule::vorn_render(const Console& console,
                                       const ConsoleOptions& options) const {
  return protocol::report_region(
      console, RegionRole::rule(), [&] { return title_plain(console); },
      [&] { return render_rule(console, options); });
}

}  // namespace vorn
