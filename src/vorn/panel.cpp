/*
 * Draws a box around a renderable, with an optional title in the top border and subtitle in the
 * bottom one. Panel::shape first turns the options into widths, padding, styles and the options
 * for the content, and both ways of drawing start from it. render_panel gathers all rows and joins
 * them, while vorn_render_stream passes them through a RowSink as the content produces them. A
 * fixed height or region reporting sends the streamed call back to the whole drawing.
 */
#include "vorn/panel.h"
#include "vorn/utf8.h"

#include <algorithm>

#include "vorn/console.h"
#include "vorn/emoji.h"
#include "vorn/markup.h"
#include "vorn/padding.h"
#include "vorn/protocol/region.h"
#include "vorn/text_render.h"

namespace vorn {
namespace {

std::string char_text(char32_t c) {
  std::string s;
  utf8::append(s, c);
  return s;
}

std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Stops at zero where an unsigned subtraction would wrap: sub0(1, 2) is 0.
std::size_t sub0(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

std::optional<Text> choose_label(const Console& console, const std::optional<Text>& as_text,
                                 const std::optional<std::string>& markup) {
  // A Text label wins over markup even when it is empty, in which case there is no label at all.
  if (as_text) {
    if (as_text->plain().empty()) return std::nullopt;
    return panel::label_from_text(*as_text);
  }
  if (markup && !markup->empty()) return panel::label_text(*markup, console);
  return std::nullopt;
}

}  // namespace

namespace panel {

Text label_from_text(const Text& source) {
  Text t = text::one_line_copy(source);
  // Tabs are expanded before the leading blank is added, so that blank does not shift the tab
  // stops. The work is done on a copy, and the label ends up with one blank on each side.
  t.expand_tabs(8);
  t.pad_left(1, U' ');
  t.append(" ");
  return t;
}

Text label_text(std::string_view markup_text, const Console&) {
  const std::string replaced = emoji::replace_with_variant(markup_text, std::nullopt);
  VornResult<Text> parsed = markup::render_inner(replaced, false);
  if (parsed.ok()) return label_from_text(parsed.value());
  // Markup that does not parse is not reported as an error; it is shown literally, tags included,
  // without its control codes.
  return label_from_text(Text(text::strip_control_codes(replaced)));
}

Line border_line(const Console& console, const Style& frame, std::size_t inner, char32_t left,
                 char32_t fill, char32_t right, std::optional<Text> label, HorizontalAlign align) {
  const std::string fill_s = char_text(fill);
  // A labelled border keeps one fill character beside each corner, so with 2 inner cells or fewer
  // nothing is left for the label.
  if (!label || inner <= 2) {
    return Line{Segment(char_text(left) + repeat(fill_s, inner) + char_text(right), frame)};
  }
  const std::size_t len = label->plain().size();
  // A label without a style of its own takes the frame's as its base. Otherwise the frame style is
  // laid beneath and the label's own style is applied after it, over the whole label.
  if (text::is_falsy_style(label->style())) {
    label->set_base_style(StyleType(frame));
  } else {
    const Style base = console.theme().get_style_or_null(label->style());
    label->stylize_before(StyleType(frame), 0, len);
    label->stylize(StyleType(base), 0, len);
  }
  label->truncate(inner - 2);
  // What the label leaves free is split by alignment. With `inner` 10 and a centred label of 5
  // cells, 8 - 5 = 3 are free: 1 goes before and 2 after. Adding two fills and two corners gives
  // 12 cells, the full panel width.
  const std::size_t excess = sub0(inner - 2, label->cell_len());
  std::size_t before = 0;
  if (align == HorizontalAlign::Center) before = excess / 2;
  else if (align == HorizontalAlign::Right) before = excess;
  const std::size_t after = excess - before;
  Text middle;
  middle.append(repeat(fill_s, before), StyleType(frame));
  middle.append_text(*label);
  middle.append(repeat(fill_s, after), StyleType(frame));
  Line line;
  line.emplace_back(char_text(left) + fill_s, frame);
  for (Segment& s : middle.render(text_render::resolver(console), console.base_style())) {
    line.push_back(std::move(s));
  }
  line.emplace_back(fill_s + char_text(right), frame);
  return line;
}

}  // namespace panel

std::optional<Text> Panel::title_label(const Console& console) const {
  return choose_label(console, title_text, title);
}

std::optional<Text> Panel::subtitle_label(const Console& console) const {
  return choose_label(console, subtitle_text, subtitle);
}

// The panel's sizes for `options`: the same for the whole and the streamed
// drawing.
struct Panel::Shape {
  // The whole panel is 2 cells wider than this.
  std::size_t inner = 0;  // between the two sides
  std::size_t pad_l = 0, pad_r = 0, pad_t = 0, pad_b = 0;
  std::size_t fixed_height = 0;  // 0: none
  Style inside = {}, frame = {};
  Box drawn;
  std::optional<Text> top_label = {};
  // Its max_width is the content width, which the streamed drawing reads back from here.
  ConsoleOptions child;
};

Panel::Shape Panel::shape(const Console& console, const ConsoleOptions& options) const {
  Shape sh{.drawn = box.substitute(console.legacy_windows(), safe_box.value_or(console.safe_box()),
                                   console.ascii_only()),
           .child = options};
  const std::size_t outer = width ? std::min(options.max_width, *width) : options.max_width;
  sh.inside = console.theme().get_style_or_null(style);
  sh.frame = Style::combine(sh.inside, console.theme().get_style_or_null(border_style));
  // A panel height of 0 still overrides the one in the options, and so means no fixed height.
  sh.fixed_height = height ? *height : options.height.value_or(0);

  std::size_t inner = sub0(outer, 2);
  std::size_t pad_l = padding.left, pad_r = padding.right;
  std::size_t pad_t = padding.top, pad_b = padding.bottom;
  // Shrinks the panel to its content. With 80 cells offered, `inner` starts at 78; content at most
  // 20 wide with 2 blanks on each side brings it to 24. Side padding that leaves no cell for
  // content skips the shrinking.
  if (!expand && outer >= 3 && renderable) {
    const Measurement m = renderable->measure(console, options.update_width(inner));
    if (padding.all_zero()) {
      inner = std::min(inner, m.maximum);
    } else if (inner >= pad_l + pad_r + 1) {
      inner = std::min(inner, std::min(inner, m.maximum) + pad_l + pad_r);
    }
  }
  sh.top_label = title_label(console);
  if (sh.top_label) {
    // A title may widen the panel again, by its own cells plus the 2 fills border_line keeps, as
    // far as max_width allows: a 12-cell label raises an `inner` of 10 to 14.
    inner = std::min(std::max(inner, sh.top_label->cell_len() + 2), sub0(options.max_width, 2));
  }
  if (inner == 0) pad_l = pad_r = pad_t = pad_b = 0;
  const std::size_t content_width = sub0(sub0(inner, pad_l), pad_r);

  sh.child = options.update_width(content_width);
  // The content gets what borders and padding leave: a height of 10 with one blank line above and
  // below gives 10 - 4 = 6. Without a fixed height, the height is cleared so that the content
  // takes its natural one.
  sh.child.height = sh.fixed_height != 0
                        ? std::optional<std::size_t>(sub0(sh.fixed_height, pad_t + pad_b + 2))
                        : std::nullopt;
  sh.child.highlight = highlight;
  sh.inner = inner;
  sh.pad_l = pad_l;
  sh.pad_r = pad_r;
  sh.pad_t = pad_t;
  sh.pad_b = pad_b;
  return sh;
}

std::vector<Segment> Panel::render_panel(const Console& console,
                                         const ConsoleOptions& options) const {
  Shape sh = shape(console, options);
  const std::size_t inner = sh.inner, pad_l = sh.pad_l, pad_r = sh.pad_r, pad_t = sh.pad_t, pad_b = sh.pad_b;
  const std::size_t fixed_height = sh.fixed_height;
  const Style& inside = sh.inside;
  const Style& frame = sh.frame;
  const Box& drawn = sh.drawn;
  Lines lines;
  if (renderable) lines = console.render_lines_styled(*renderable, sh.child, inside, true);
  // Content that drew nothing (no room) still takes its one row.
  if (lines.empty() && !sh.child.height) lines.emplace_back();

  auto blank = [&](std::size_t n) { return Segment(std::string(n, ' '), inside); };
  Lines rows;
  rows.reserve(pad_t + lines.size() + pad_b + 2);
  for (std::size_t i = 0; i < pad_t; ++i) rows.push_back(Line{blank(inner)});
  for (Line& l : lines) {
    Line row;
    if (pad_l > 0) row.push_back(blank(pad_l));
    for (Segment& s : l) row.push_back(std::move(s));
    if (pad_r > 0) row.push_back(blank(pad_r));
    rows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < pad_b; ++i) rows.push_back(Line{blank(inner)});
  if (fixed_height != 0) {
    const std::size_t want = sub0(fixed_height, 2);
    // Rows are cut from the end, so bottom padding goes before content does. A fixed height of 5
    // keeps 3 rows between the borders.
    if (rows.size() > want) rows.resize(want);
    while (rows.size() < want) rows.push_back(Line{blank(inner)});
  }

  Lines out;
  out.reserve(rows.size() + 2);
  out.push_back(panel::border_line(console, frame, inner, drawn.top_left, drawn.top_fill,
                                   drawn.top_right, std::move(sh.top_label), title_align));
  const Segment mid_left(char_text(drawn.mid_left), frame);
  const Segment mid_right(char_text(drawn.mid_right), frame);
  for (Line& row : rows) {
    Line framed;
    framed.reserve(row.size() + 3);
    framed.push_back(mid_left);
    // Fitting to `inner` keeps the right side aligned even when the padding alone is too wide: 2 +
    // 2 blanks in an `inner` of 3 are cut to 3.
    for (Segment& s : Segment::adjust_line_length(row, inner, inside)) framed.push_back(std::move(s));
    framed.push_back(mid_right);
    out.push_back(std::move(framed));
  }
  // The subtitle has no part in choosing the width, so one that is too long is truncated by
  // border_line.
  out.push_back(panel::border_line(console, frame, inner, drawn.bottom_left, drawn.bottom_fill,
                                   drawn.bottom_right, subtitle_label(console), subtitle_align));
  return padding::join_rows(std::move(out));
}

void Panel::vorn_render_stream(const Console& console, const ConsoleOptions& options, SegmentSink& sink) const {
  // A fixed height may cut or add rows once all are known, and region reporting wraps a complete
  // drawing, so both cases render everything and write it in one go. The height is chosen by the
  // same rule as in shape.
  if (height.value_or(options.height.value_or(0)) != 0 || protocol::reports_regions(console)) {
    std::vector<Segment> segments = vorn_render(console, options);
    sink.write(segments);
    return;
  }
  Shape sh = shape(console, options);
  const std::size_t content_width = sh.child.max_width;
  // The sink keeps a reference to `sh.inside`, so `sh` must outlive it.
  padding::RowSink rows(sink, sh.inside, content_width, sh.pad_l, sh.pad_r);
  rows.plain_row(panel::border_line(console, sh.frame, sh.inner, sh.drawn.top_left, sh.drawn.top_fill,
                                    sh.drawn.top_right, std::move(sh.top_label), title_align));
  // Set before any padding or content row, since only rows written after this call get the two
  // sides. The border lines go through plain_row and stay outside the frame.
  rows.frame(Segment(char_text(sh.drawn.mid_left), sh.frame), Segment(char_text(sh.drawn.mid_right), sh.frame),
             sh.inner, sh.inside);
  for (std::size_t i = 0; i < sh.pad_t; ++i) rows.blank_row(sh.inner);
  // When nothing is streamed here, finish still produces one empty row, matching the empty line
  // render_panel adds.
  if (renderable && content_width != 0) renderable->vorn_render_stream(console, sh.child, rows);
  // Must precede the bottom padding: the content's last line may still be open and would otherwise
  // come out below those blank rows.
  rows.finish();
  for (std::size_t i = 0; i < sh.pad_b; ++i) rows.blank_row(sh.inner);
  rows.plain_row(panel::border_line(console, sh.frame, sh.inner, sh.drawn.bottom_left, sh.drawn.bottom_fill,
                                    sh.drawn.bottom_right, subtitle_label(console), subtitle_align));
}

std::vector<Segment> Panel::vorn_render(const Console& console,
                                        const ConsoleOptions& options) const {
  return protocol::report_region(
      console, RegionRole::panel(),
      [&]() -> std::optional<std::string> {
        std::optional<Text> label = title_label(console);
        if (!label) return std::nullopt;
        // This text includes the blank that label_from_text puts on each side.
        return label->plain();
      },
      [&] { return render_panel(console, options); });
}

Measurement Panel::measure(const Console& console, const ConsoleOptions& options) const {
  // A set width is reported as it is, without regard to max_width.
  if (width) return {*width, *width};
  const std::size_t extra = padding.left + padding.right + 2;
  const std::size_t available = sub0(options.max_width, extra);
  std::size_t content = 0;
  if (available > 0) {
    const ConsoleOptions narrowed = options.update_width(available);
    if (renderable) {
      const Measurement m = renderable->measure(console, narrowed);
      if (m.maximum != 0) content = std::min(m.maximum, available);
    }
    if (std::optional<Text> label = title_label(console)) {
      const Measurement m = text_render::measure(*label, narrowed);
      if (m.maximum > 0) content = std::max(content, std::min(m.maximum, available));
    }
  }
  // Minimum and maximum are the same. Content of 20 cells with 2 blanks on each side gives 20 + 6
  // = 26, the 24 inner cells shape finds plus the two sides. If padding and sides use up
  // max_width, the content counts as 0.
  return {content + extra, content + extra};
}

}  // namespace vorn
