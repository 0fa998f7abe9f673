/*
 * Turns a renderable into one frame of lines and keeps the frame's width and height, from which
 * the two cursor methods build their sequences. Rendering is const yet replaces that shape, so the
 * sequences describe the frame drawn last. To erase the old frame, a caller has to ask for its
 * sequence before it renders the next one.
 */
#include "vorn/live_render.h"

#include <algorithm>

#include "vorn/console.h"
#include "vorn/control.h"
#include "vorn/text.h"
#include "vorn/text_render.h"

namespace vorn {

std::string_view vertical_overflow_name(VerticalOverflow overflow) {
  switch (overflow) {
    case VerticalOverflow::Crop:
      return "crop";
    case VerticalOverflow::Ellipsis:
      return "ellipsis";
    case VerticalOverflow::Visible:
      return "visible";
  }
  return "ellipsis";
}

void LiveRender::set_renderable(std::unique_ptr<Renderable> r) { renderable = std::move(r); }

Segment LiveRender::position_cursor() const {
  if (!shape_) return Control().segment;
  std::vector<ControlType> codes;
  const std::size_t h = shape_->second;
  codes.reserve(2 + 2 * (h > 0 ? h - 1 : 0));
  codes.emplace_back(ControlType::Kind::CarriageReturn);
  codes.emplace_back(ControlType::Kind::EraseInLine, 2);
  // The cursor is still on the last line, so a frame of 3 lines takes 2 moves up: 2 + 2 * 2 = 6
  // codes.
  for (std::size_t i = 1; i < h; ++i) {
    codes.emplace_back(ControlType::Kind::CursorUp, 1);
    codes.emplace_back(ControlType::Kind::EraseInLine, 2);
  }
  return Control(codes).segment;
}

Segment LiveRender::restore_cursor() const {
  if (!shape_) return Control().segment;
  std::vector<ControlType> codes;
  const std::size_t h = shape_->second;
  codes.reserve(1 + 2 * h);
  codes.emplace_back(ControlType::Kind::CarriageReturn);
  // One move more than in position_cursor, as the cursor starts below the frame: 3 lines give 1 +
  // 2 * 3 = 7 codes.
  for (std::size_t i = 0; i < h; ++i) {
    codes.emplace_back(ControlType::Kind::CursorUp, 1);
    codes.emplace_back(ControlType::Kind::EraseInLine, 2);
  }
  return Control(codes).segment;
}

std::vector<Segment> LiveRender::vorn_render(const Console& console,
                                             const ConsoleOptions& options) const {
  Lines lines;
  if (renderable) lines = console.render_lines_styled(*renderable, options, std::nullopt, false);
  if (style) {
    for (Line& line : lines) line = Segment::apply_style(line, *style);
  }
  const std::size_t height = options.size.height;
  if (lines.size() > height) {
    switch (vertical_overflow) {
      case VerticalOverflow::Crop:
        lines.resize(height);
        break;
      case VerticalOverflow::Ellipsis: {
        // Leaves room for the ellipsis: 30 lines at a height of 10 are cut to 9, and the ellipsis
        // line is the tenth.
        lines.resize(height == 0 ? lines.size() - 1 : height - 1);
        Text ellipsis = Text::styled("...", StyleType("live.ellipsis"));
        ellipsis.set_overflow(Overflow::Crop);
        ellipsis.set_justify(Justify::Center);
        Lines rendered = Segment::split_lines(console.render(TextRenderable(std::move(ellipsis))));
        lines.push_back(rendered.empty() ? Line() : std::move(rendered.front()));
        break;
      }
      case VerticalOverflow::Visible:
        break;
    }
  }
  std::size_t width = 0;
  std::size_t total = 0;
  for (const Line& line : lines) {
    std::size_t w = 0;
    for (const Segment& s : line) {
      // Control segments are left out of the width, which counts cells of visible text.
      if (!s.control) w += s.cell_length();
    }
    width = std::max(width, w);
    total += line.size() + 1;
  }
  // Recorded after the overflow handling, so the height is that of the lines really drawn; the
  // uncut height would send the cursor too far up.
  shape_ = std::make_pair(width, lines.size());
  std::vector<Segment> out;
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(Segment::line());
    for (Segment& s : lines[i]) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vorn
