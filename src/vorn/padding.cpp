/*
 * Surrounds a renderable with blank rows above and below and blank cells at its sides, either as
 * one finished list of segments or row by row into a sink. Both ways first settle the row width,
 * the side blanks and the content's options in the same helper, so they agree on the geometry. The
 * list way draws the content into lines, wraps these in blanks and joins the rows with line
 * breaks. The streaming way lets the content write into a row sink, which cuts the segments into
 * lines and passes them on as padded rows. That sink needs its calls in order: top blanks,
 * content, finish, bottom blanks.
 */
#include "vorn/padding.h"

#include <algorithm>
#include <limits>

#include "vorn/console.h"

namespace vorn {
namespace {

// Sticks at the largest value on overflow, so enormous paddings compare as too wide instead of
// wrapping round to a small sum.
std::size_t sat_add(std::size_t a, std::size_t b) {
  std::size_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::size_t>::max() : r;
}

// Matters only where size_t is narrower than 64 bits; elsewhere the value passes unchanged.
std::size_t to_size(std::uint64_t v) {
  return v > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                     : static_cast<std::size_t>(v);
}

}  // namespace

namespace padding {

// Breaks go between rows, not after the last: three rows give two breaks. An empty row still gets
// its break, and no rows give an empty list.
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

// Same layout, but the segments are moved out, so the caller's rows must not be read afterwards.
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
  // Without one cell left for content, both widths are the whole room: sides 2 and 2 in 4 cells
  // give {4, 4}.
  if (max_width < sat_add(sides, 1)) return {max_width, max_width};
  Measurement content{0, 0};
  if (renderable) {
    // The content is measured at the full width, sides not yet taken off; the final min corrects
    // for that. With 20 cells, sides of 4 in total and content {5, 30}, the content becomes {5,
    // 20} and the result {9, 20}.
    const Measurement m = renderable->measure(console, options);
    if (m.maximum != 0) {
      const std::size_t mx = std::min(m.maximum, max_width);
      content = {std::min(m.minimum, mx), mx};
    }
  }
  return {std::min(sat_add(sides, content.minimum), max_width),
          std::min(sat_add(sides, content.maximum), max_width)};
}

namespace {

// Where a padding's rows go at these options: their width, the side blanks
// and the options the content is drawn at.
struct Shape {
  std::size_t width;
  std::size_t pad_left;
  std::size_t pad_right;
  ConsoleOptions content_options;
};

Shape shape(const Padding& padding, const Console& console, const ConsoleOptions& options) {
  const std::unique_ptr<Renderable>& renderable = padding.renderable;
  const std::uint64_t top = padding.top, right = padding.right, bottom = padding.bottom, left = padding.left;
  const bool expand = padding.expand;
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
    // Content 6 wide with sides 2 and 2 gives 10, cut to max_width when that is smaller.
    width = std::min(sat_add(sat_add(content_max, pad_left), pad_right), max_width);
  }
  // The side blanks never push a line past the width.
  pad_left = std::min(pad_left, width);
  // The left side is served first: width 5 with sides 4 and 3 leaves 4 and 1, and inner 0. This
  // order also keeps the subtraction for inner from going below zero.
  pad_right = std::min(pad_right, width - pad_left);
  const std::size_t inner = width - pad_left - pad_right;

  ConsoleOptions content_options = options.update_width(inner);
  if (options.height) {
    const std::size_t vertical = sat_add(to_size(top), to_size(bottom));
    // Height 5 with 2 rows above and 1 below leaves 2 for the content; when the blanks take it
    // all, the content gets 0.
    const std::size_t h = *options.height > vertical ? *options.height - vertical : 0;
    content_options.height = h;
    content_options.max_height = h;
  }
  return {width, pad_left, pad_right, std::move(content_options)};
}

}  // namespace

std::vector<Segment> Padding::vorn_render(const Console& console,
                                          const ConsoleOptions& options) const {
  Shape sh = shape(*this, console, options);
  const std::size_t width = sh.width, pad_left = sh.pad_left, pad_right = sh.pad_right;
  const ConsoleOptions& content_options = sh.content_options;
  // Under overflow "ignore" (soft wrapping) a line wider than the inner width
  // is left whole between the blanks, for the terminal to wrap.
  const bool keep_long = options.overflow == Overflow::Ignore;
  Lines content;
  if (renderable) {
    content = console.render_lines_styled(*renderable, content_options, style, !keep_long);
    // Lines short of the inner width are still filled here, so that the right blanks line up.
    if (keep_long)
      for (Line& line : content)
        if (line_cell_length(line) < content_options.max_width) Segment::fit_line(line, content_options.max_width, style);
  }
  // Content that drew nothing (no room) still takes its one row.
  if (content.empty() && !content_options.height) content.emplace_back();
  auto blank = [&](std::size_t n) { return Segment(std::string(n, ' '), style); };
  Lines rows;
  rows.reserve(to_size(top) + content.size() + to_size(bottom));
  for (std::uint64_t i = 0; i < top; ++i) rows.push_back(Line{blank(width)});
  for (Line& line : content) {
    Line row;
    // Two extra places for the side blanks.
    row.reserve(line.size() + 2);
    if (pad_left > 0) row.push_back(blank(pad_left));
    for (Segment& s : line) row.push_back(std::move(s));
    if (pad_right > 0) row.push_back(blank(pad_right));
    rows.push_back(std::move(row));
  }
  for (std::uint64_t i = 0; i < bottom; ++i) rows.push_back(Line{blank(width)});
  return padding::join_rows(std::move(rows));
}

namespace padding {

void RowSink::frame(Segment left, Segment right, std::size_t width, Style fill) {
  frame_ = Frame{std::move(left), std::move(right), width, std::move(fill)};
}

// Changes the caller's segments in place: the padding's style goes underneath and a segment's own
// style on top. Control segments, empty text and bare line breaks keep their style.
void RowSink::write(std::span<Segment> segments) {
  if (restyle_) {
    for (Segment& s : segments)
      if (!s.control && !s.text.empty() && s.text != "\n") s.style = s.style ? Style::combine(style_, *s.style) : style_;
  }
  cutter_.cut(segments, [&] { line_done(true); });
}

void RowSink::finish() {
  cutter_.finish([&] { line_done(true); }, false);
  // Only empty text is one empty line, fitted; nothing at all is an empty
  // row, as is.
  if (cutter_.lines() == 0) line_done(cutter_.any() && cutter_.all_blank());
}

// Takes the full row width, because no side blanks are added here; a frame still applies.
void RowSink::blank_row(std::size_t width) {
  Segment blank(std::string(width, ' '), style_);
  write_row(std::span<Segment>(&blank, 1));
}

// Goes out without side blanks or frame, but shares first_ with the other rows.
void RowSink::plain_row(Line row) { write_line(sink_, chunk_, row, first_); }

void RowSink::line_done(bool fitted) {
  Line& current = cutter_.current();
  // With keep_long_ and inner_ 10, a 12-cell line stays whole while an 8-cell one is still
  // adjusted to 10.
  const bool fit = fitted && !(keep_long_ && line_cell_length(current) > inner_);
  Line line = fit ? Segment::adjust_line_length(current, inner_, std::optional<Style>(style_)) : std::move(current);
  row_.clear();
  row_.reserve(line.size() + 2);
  if (pad_left_ > 0) row_.emplace_back(std::string(pad_left_, ' '), style_);
  for (Segment& s : line) row_.push_back(std::move(s));
  if (pad_right_ > 0) row_.emplace_back(std::string(pad_right_, ' '), style_);
  write_row(row_);
}

void RowSink::write_row(std::span<Segment> row) {
  if (!frame_) {
    write_line(sink_, chunk_, row, first_);
    return;
  }
  // The row is fitted before the edges are added, so frame_->width counts the cells between them.
  // The edges are copied, as later rows need them again.
  Line fitted = Segment::adjust_line_length(row, frame_->width, std::optional<Style>(frame_->fill));
  framed_.clear();
  framed_.reserve(fitted.size() + 2);
  framed_.push_back(frame_->left);
  for (Segment& s : fitted) framed_.push_back(std::move(s));
  framed_.push_back(frame_->right);
  write_line(sink_, chunk_, framed_, first_);
}

}  // namespace padding

void Padding::vorn_render_stream(const Console& console, const ConsoleOptions& options,
                                 SegmentSink& sink) const {
  // A set height takes the list way, written in one go.
  if (options.height) {
    std::vector<Segment> segments = vorn_render(console, options);
    sink.write(segments);
    return;
  }
  const Shape sh = shape(*this, console, options);
  const std::size_t inner = sh.width - sh.pad_left - sh.pad_right;
  padding::RowSink rows(sink, style, inner, sh.pad_left, sh.pad_right);
  if (options.overflow == Overflow::Ignore) rows.keep_long();
  for (std::uint64_t i = 0; i < top; ++i) rows.blank_row(sh.width);
  // With no inner width the content is not drawn at all; finish still writes one row for it.
  if (renderable && inner != 0) renderable->vorn_render_stream(console, sh.content_options, rows);
  // Must come before the bottom blanks, since it writes out the content's last row.
  rows.finish();
  for (std::uint64_t i = 0; i < bottom; ++i) rows.blank_row(sh.width);
}

}  // namespace vorn
