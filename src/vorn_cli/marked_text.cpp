#include "vorn_cli/marked_text.h"

#include <algorithm>
#include <span>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/regex.h"
#include "vorn/segment.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/varint.h"
#include "vorn/wrap.h"

namespace vorn_cli {

void MatchMarks::push(std::size_t start, std::size_t end) {
  vorn::varint::put(bytes_, start - end_);
  vorn::varint::put(bytes_, end - start);
  end_ = end;
}

MatchMarks::Reader::Reader(const MatchMarks& marks) : bytes_(&marks.bytes_) { advance(); }

void MatchMarks::Reader::advance() {
  if (at_ >= bytes_->size()) {
    done_ = true;
    return;
  }
  const std::size_t start = current_.end + vorn::varint::take(*bytes_, at_);
  current_ = Range{start, start + vorn::varint::take(*bytes_, at_)};
}

vorn::Result<MatchMarks, std::string> find_marks(const vorn::Regex& pattern, std::string_view plain) {
  MatchMarks marks;
  vorn::MatchIter it(pattern, plain);
  std::size_t last_end = 0;
  while (it.next()) {
    const vorn::ByteRange r = it.range();
    // Matches do not overlap; a start reported before the last end (which
    // the search never gives) is kept from going back.
    const std::size_t start = std::max(r.start, last_end), end = std::min(r.end, plain.size());
    if (start >= end) continue;
    marks.push(start, end);
    last_end = end;
  }
  if (it.failed()) return vorn::err("highlight failed: " + it.error());
  return marks;
}

namespace {

// The walk over a text's own spans with the marks laid over its segments:
// each segment is cut where a mark begins or ends inside it, and the part in a
// mark takes the mark's style over its own, as a span over the mark after
// every span of the text would give it. Past `exact_cells` cells of a piece
// (a line that is cut at the width, not wrapped) the rest is left as the
// text's spans give it: the cut drops it.
class MarkedWalk {
 public:
  MarkedWalk(vorn::wrap::SegmentWalk walk, const std::string& plain, std::size_t offset, MatchMarks::Reader& marks,
             const vorn::Style& style, std::optional<std::size_t> exact_cells)
      : walk_(std::move(walk)), plain_(plain), offset_(offset), marks_(marks), style_(style),
        exact_cells_(exact_cells) {}

  vorn::Line next(std::size_t start, std::size_t end) {
    vorn::Line line = walk_.next(start, end);
    covered_.clear();
    if (line.empty()) return line;
    std::size_t pos = vorn::utf8::floor_boundary(plain_, start);
    const std::size_t stop = vorn::utf8::floor_boundary(plain_, end);
    while (marks_.current() && marks_.current()->end <= offset_ + pos) marks_.advance();
    if (!marks_.current() || marks_.current()->start >= offset_ + stop) return line;
    vorn::Line out;
    out.reserve(line.size() + 2);
    std::size_t cells = 0;
    for (vorn::Segment& segment : line) {
      const std::size_t segment_end = pos + segment.text.size();
      const MatchMarks::Range* mark = marks_.current();
      const bool exact = !exact_cells_ || cells <= *exact_cells_;
      if (exact && exact_cells_) cells += vorn::cells::cell_len(segment.text);
      if (!exact || !mark || mark->start >= offset_ + segment_end) {
        out.push_back(std::move(segment));
        pos = segment_end;
        continue;
      }
      for (std::size_t at = pos; at < segment_end;) {
        mark = marks_.current();
        if (!mark || mark->start >= offset_ + segment_end) {
          out.emplace_back(plain_.substr(at, segment_end - at), segment.style);
          break;
        }
        const std::size_t from = std::max(at, mark->start - std::min(mark->start, offset_));
        if (from > at) out.emplace_back(plain_.substr(at, from - at), segment.style);
        const std::size_t to = std::min(segment_end, mark->end - offset_);
        if (!marked_ || !marked_from_ || !segment.style || !marked_from_->same_parts(*segment.style)) {
          marked_from_ = segment.style;
          marked_ = vorn::Style::combine(segment.style.value_or(vorn::Style()), style_);
        }
        out.emplace_back(plain_.substr(from, to - from), *marked_);
        if (!covered_.empty() && covered_.back().end == from)
          covered_.back().end = to;
        else
          covered_.push_back({from, to});
        if (mark->end - offset_ <= segment_end) marks_.advance();
        at = to;
      }
      pos = segment_end;
    }
    return out;
  }

  // The segments of the piece [start, end) as the text's spans give them,
  // the marks in it passed over: for a part that is cut away.
  vorn::Line next_unmarked(std::size_t start, std::size_t end) {
    covered_.clear();
    vorn::Line line = walk_.next(start, end);
    while (marks_.current() && marks_.current()->end <= offset_ + end) marks_.advance();
    return line;
  }

  bool covered(std::size_t at) const {
    if (walk_.covered(at)) return true;
    auto it = std::partition_point(covered_.begin(), covered_.end(),
                                   [at](const MatchMarks::Range& run) { return run.end <= at; });
    return it != covered_.end() && it->start <= at;
  }

 private:
  vorn::wrap::SegmentWalk walk_;
  const std::string& plain_;
  std::size_t offset_;
  MatchMarks::Reader& marks_;
  const vorn::Style& style_;
  std::optional<std::size_t> exact_cells_;
  std::vector<MatchMarks::Range> covered_;  // of the piece last returned
  std::optional<vorn::Style> marked_from_;
  std::optional<vorn::Style> marked_;
};

// The marks of the text `plain` (its first byte at `offset` of the marked
// text) moved onto the text with its tabs expanded, as expanding them moves
// spans: the text is cut into units (a line without tabs, or a line's parts
// each ending in a tab, and its rest), a mark's part in each unit keeps its
// place there, and a part that ends with a unit's tab widens with it. The
// marks that end in the text are read.
MatchMarks expanded_marks(const std::string& plain, std::size_t offset, MatchMarks::Reader& marks,
                          std::size_t tab_size) {
  MatchMarks moved;
  const std::size_t text_end = offset + plain.size();
  std::size_t position = 0;  // cells into the line
  std::size_t shift = 0;     // bytes the expansion added before the unit
  std::string unit_text;
  auto unit = [&](std::size_t from, std::size_t to) {
    std::size_t extra = 0;
    if (plain[to - 1] == '\t') {
      unit_text.assign(plain, from, to - from);
      unit_text.back() = ' ';
      position += vorn::cells::cell_len(unit_text);
      if (const std::size_t r = position % tab_size; r != 0) {
        extra = tab_size - r;
        position += extra;
      }
    }
    for (const MatchMarks::Range* mark = marks.current(); mark && mark->start < offset + to; mark = marks.current()) {
      const std::size_t start = std::max(mark->start - std::min(mark->start, offset), from);
      const std::size_t end = std::min(mark->end - offset, to);
      if (start < end) moved.push(start + shift, end + shift + (end == to ? extra : 0));
      if (mark->end > offset + to) break;
      marks.advance();
    }
    shift += extra;
  };
  for (std::size_t line = 0; line < plain.size();) {
    const std::size_t nl = plain.find('\n', line);
    const std::size_t end = nl == std::string::npos ? plain.size() : nl + 1;
    position = 0;
    std::size_t from = line;
    for (std::size_t t = plain.find('\t', from); t < end; t = plain.find('\t', from)) {
      unit(from, t + 1);
      from = t + 1;
    }
    if (from < end) unit(from, end);
    line = end;
  }
  while (marks.current() && marks.current()->end <= text_end) marks.advance();
  return moved;
}

}  // namespace

void render_marked(const vorn::Text& text, std::size_t offset, MatchMarks::Reader& marks, const vorn::Style& style,
                   const vorn::Console& console, const vorn::ConsoleOptions& options, vorn::SegmentSink& sink,
                   bool cropped) {
  const std::string& plain = text.plain();
  const std::size_t text_end = offset + plain.size();
  while (marks.current() && marks.current()->end <= offset) marks.advance();
  if (!marks.current() || marks.current()->start >= text_end) {
    vorn::text_render::render_stream(text, console, options, sink);
    return;
  }
  // Tabs are expanded before the text is laid out: the marks are moved as
  // the spans are, onto the expanded text.
  if (plain.find('\t') != std::string::npos && !vorn::text_filter_active()) {
    std::size_t tab_size = text.tab_size() ? *text.tab_size() : console.tab_size();
    if (tab_size == 0) tab_size = 8;
    vorn::Text expanded = text;
    expanded.expand_tabs(tab_size);
    MatchMarks moved = expanded_marks(plain, offset, marks, tab_size);
    MatchMarks::Reader moved_marks(moved);
    render_marked(expanded, 0, moved_marks, style, console, options, sink, cropped);
    return;
  }
  // Text filters change the text before it is laid out: the marks go on as
  // spans then.
  if (vorn::text_filter_active()) {
    vorn::Text copy = text;
    const vorn::StyleType marked(style);
    for (const MatchMarks::Range* mark = marks.current(); mark && mark->start < text_end; mark = marks.current()) {
      copy.stylize(marked, mark->start - std::min(mark->start, offset), std::min(mark->end, text_end) - offset);
      if (mark->end > text_end) break;
      marks.advance();
    }
    vorn::text_render::render_stream(copy, console, options, sink);
    return;
  }
  const vorn::Justify justify = text.justify().value_or(options.justify);
  if (plain.empty() && (justify == vorn::Justify::Default || justify == vorn::Justify::Full)) {
    vorn::Segment empty{std::string()};
    sink.write(std::span<vorn::Segment>(&empty, 1));
    return;
  }
  const vorn::Overflow overflow = text.overflow() ? *text.overflow() : options.overflow.value_or(vorn::Overflow::Fold);
  const bool no_wrap = text.no_wrap() ? *text.no_wrap() : options.no_wrap.value_or(false);
  const std::size_t width = options.max_width;
  // A line that is cut at the width keeps only its first cells.
  std::optional<std::size_t> exact_cells;
  if (no_wrap && overflow != vorn::Overflow::Ignore && justify == vorn::Justify::Default) exact_cells = width + 2;
  const vorn::wrap::ResolvedStyles styles =
      vorn::wrap::resolve_shared_styles(text, vorn::text_render::resolver(console), vorn::Style());
  if (overflow == vorn::Overflow::Ignore) {
    // Lines are neither wrapped nor cut: each goes out as the walk draws it,
    // joined as JoinedLines joins them, a long one a few segments at a time,
    // taken up to where a mark ends (where the line is cut into segments
    // anyway), so that the segments of a whole long line are never held.
    MarkedWalk walk(vorn::wrap::SegmentWalk(text, styles.by_span(), styles.base, plain.find('\n') == std::string::npos),
                    plain, offset, marks, style, std::nullopt);
    vorn::Line held;
    auto flush = [&] {
      if (!held.empty()) sink.write(held);
      held.clear();
    };
    for (std::size_t start = 0;;) {
      const std::size_t nl = plain.find('\n', start);
      const std::size_t end = nl == std::string::npos ? plain.size() : nl;
      if (start > 0) held.push_back(vorn::Segment::line());
      bool drawn = false;
      std::size_t cells = 0;  // of the line so far, while it is counted
      for (std::size_t pos = start; pos < end;) {
        if (cropped && cells > width + 2) {
          // Past the cells the crop keeps: the rest of the line as it is.
          vorn::Line rest = walk.next_unmarked(pos, end);
          for (vorn::Segment& segment : rest) held.push_back(std::move(segment));
          break;
        }
        while (marks.current() && marks.current()->end <= offset + pos) marks.advance();
        const MatchMarks::Range* mark = marks.current();
        const std::size_t to = mark && mark->start < offset + end ? std::min(end, mark->end - offset) : end;
        vorn::Line part = walk.next(pos, to);
        drawn = drawn || !part.empty();
        for (vorn::Segment& segment : part) {
          if (cropped) cells += vorn::cells::cell_len(segment.text);
          held.push_back(std::move(segment));
        }
        if (held.size() >= 1024) flush();
        pos = to;
      }
      if (nl == std::string::npos) {
        if (!drawn) held.emplace_back(std::string());
        break;
      }
      start = nl + 1;
    }
    flush();
    while (marks.current() && marks.current()->end <= text_end) marks.advance();
    return;
  }
  vorn::JoinedLines joined(sink);
  vorn::wrap::for_each_laid_out_line(
      plain, styles.base, width, justify, overflow, no_wrap,
      [&](bool one_piece) {
        return MarkedWalk(vorn::wrap::SegmentWalk(text, styles.by_span(), styles.base, one_piece), plain, offset,
                          marks, style, exact_cells);
      },
      [&joined](vorn::Line line) { joined.add(std::move(line)); });
  joined.finish();
  while (marks.current() && marks.current()->end <= text_end) marks.advance();
}

std::vector<vorn::Segment> MarkedText::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

void MarkedText::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                    vorn::SegmentSink& sink) const {
  MatchMarks::Reader marks(marks_);
  render_marked(text_, 0, marks, style_, console, options, sink);
}

vorn::Measurement MarkedText::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return vorn::text_render::measure(text_, options);
}

std::optional<vorn::Text> MarkedText::printed_text() const {
  // A text with no base style and no layout settings of its own prints as
  // it draws: it is drawn where it is.
  if (text_.style() == vorn::StyleType() && !text_.no_wrap() && !text_.overflow() && !text_.justify() &&
      !text_.tab_size())
    return std::nullopt;
  vorn::Text text = text_;
  const vorn::StyleType marked(style_);
  for (MatchMarks::Reader marks(marks_); marks.current(); marks.advance())
    text.stylize(marked, marks.current()->start, marks.current()->end);
  return text.printed_text();
}

}  // namespace vorn_cli
