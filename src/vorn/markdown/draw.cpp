// The drawing of the document's blocks: paragraphs, lists, quotes, code,
// tables, rules and images laid out as lines, and the whole document written
// to a sink line by line.
#include "vorn/markdown.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/box.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/markdown/html_text.h"
#include "vorn/markdown/parser.h"
#include "vorn/markdown_prepare.h"
#include "vorn/markdown_url.h"
#include "vorn/protocol/region.h"
#include "vorn/syntax.h"
#include "vorn/syntax/unstyled.h"
#include "vorn/table.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn/wrap.h"

#include "vorn/markdown/document_detail.h"

namespace vorn::markdown {
namespace {

// The styles of the rows a code block with an unstyled highlighter is laid
// out in, for one theme and width: the padding's blanks, the code's text and
// the fill after it. Such a block's highlight has no spans, so every printable
// ASCII line that fits is the same four pieces in these styles; they are read
// once from what the code renderable draws for a probe, and when that is not
// of the expected shape (another layout) the block is left to the renderable.
struct PlainCodeStyles {
  const CodeHighlighter* highlighter = nullptr;
  std::optional<std::string> theme;
  std::size_t width = 0;
  bool usable = false;
  std::optional<Style> blank, text, fill;
  // A line wider than the code is word-wrapped into rows of a piece each, in
  // `wrapped`, and the fill after it, in `wrapped_fill`. Known only when the
  // probe's folded line came in that shape.
  bool wraps = false;
  std::optional<Style> wrapped, wrapped_fill;
};

// Room a line is made in as text in runs, kept from line to line and block
// to block.
struct RowRoom {
  std::string text;
  std::vector<StyledRun> runs;
  std::vector<std::size_t> starts;
  std::vector<Style> styles;
  std::vector<bool> covered;
};

// What the drawing of one document keeps between its blocks.
struct DrawCache {
  std::vector<PlainCodeStyles> plain_code;
  // Cells of a bullet item's marker, once a list has measured it.
  std::optional<std::size_t> bullet_cells;
  // Two rooms a level of list items and quotes, made when first reached (a
  // level holds one item or quote at a time).
  std::deque<RowRoom> row_rooms;

  RowRoom& row_room(std::size_t k) {
    while (row_rooms.size() <= k) row_rooms.emplace_back();
    return row_rooms[k];
  }
};

// Receives the drawn lines one by one (and may move from them).
using LineSink = std::function<void(Line&)>;

class CodeRows;

// The blocks of a list item or a block quote drawn as lines, as render_blocks
// draws them, sharing the document's cache: each line goes to `emit` as it
// is drawn, or, with `rows`, those of plain code and plain paragraphs there.
void each_nested_line(const std::vector<Block>& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit, CodeRows* rows);
void each_nested_line(const DocumentBlocks& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit, CodeRows* rows);


void pad_line(Line& line, std::size_t width) {
  const std::size_t w = line_cell_length(line);
  if (w < width) line.emplace_back(std::string(width - w, ' '));
}

// A text's plain string with its tabs expanded as Text::expand_tabs expands
// them, and where each tab's spaces end, so that the text's spans can be moved
// onto it without expanding the text itself: each tab becomes a space and
// then as many spaces as reach the next multiple of the tab size, counted in
// cells from the start of its line.
class ExpandedTabs {
 public:
  // None when an offset of the expanded string would not fit the index.
  static std::optional<ExpandedTabs> of(const std::string& plain, std::size_t tab_size) {
    if (plain.size() > CompactSpans::LIMIT) return std::nullopt;
    ExpandedTabs out;
    const std::size_t tabs = static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\t'));
    out.tabs_.reserve(tabs);
    // Room for the added spaces, up to as many again as the text.
    const std::size_t added = tab_size - 1 > plain.size() / std::max<std::size_t>(tabs, 1) ? plain.size()
                                                                                             : tabs * (tab_size - 1);
    out.plain_.reserve(plain.size() + std::min(added, plain.size()));
    std::string& x = out.plain_;
    std::size_t next_tab = plain.find('\t');
    for (std::size_t at = 0; at < plain.size();) {
      const std::size_t nl = plain.find('\n', at);
      const std::size_t line_end = nl == std::string::npos ? plain.size() : nl + 1;
      // Cells from the line's start, measured a part at a time (what comes
      // after the last tab, or the line's start, up to and with the next tab).
      std::size_t column = 0;
      for (; next_tab < line_end; next_tab = plain.find('\t', at)) {
        const std::size_t part = x.size();
        x.append(plain, at, next_tab - at);
        x.push_back(' ');
        column += cells::cell_len(std::string_view(x).substr(part));
        if (const std::size_t r = column % tab_size; r != 0) {
          if (tab_size - r > CompactSpans::LIMIT - std::min(x.size(), CompactSpans::LIMIT)) return std::nullopt;
          x.append(tab_size - r, ' ');
          column += tab_size - r;
        }
        if (x.size() > CompactSpans::LIMIT) return std::nullopt;
        out.tabs_.push_back({static_cast<std::uint32_t>(next_tab), static_cast<std::uint32_t>(x.size())});
        at = next_tab + 1;
      }
      x.append(plain, at, line_end - at);
      at = line_end;
    }
    if (x.size() > CompactSpans::LIMIT) return std::nullopt;
    return out;
  }

  const std::string& plain() const { return plain_; }

  // Offset `x` of the text in the expanded string: a tab's added spaces come
  // after it, so an offset just past a tab is past them.
  std::size_t map(std::size_t x) const {
    const auto after = std::partition_point(tabs_.begin(), tabs_.end(), [x](const Tab& t) { return t.at < x; });
    if (after == tabs_.begin()) return x;
    const Tab& last = *(after - 1);
    return x - last.at - 1 + last.end;
  }

  // Hands `stop` the ends of the tabs' spaces strictly between offsets `a`
  // and `b` of the expanded string, in order: where Text::expand_tabs cuts
  // the text, and so its spans.
  template <typename Stop>
  void each_stop(std::size_t a, std::size_t b, Stop&& stop) const {
    auto it = std::partition_point(tabs_.begin(), tabs_.end(), [a](const Tab& t) { return t.end <= a; });
    for (; it != tabs_.end() && it->end < b; ++it) stop(it->end);
  }

 private:
  struct Tab {
    std::uint32_t at;   // offset of the tab in the text
    std::uint32_t end;  // end of its spaces in the expanded string
  };
  std::string plain_;
  std::vector<Tab> tabs_;
};

// The segments of a text's pieces with the spans of a long paragraph
// resolved a piece at a time: each piece is walked with the spans that overlap
// it, cut to it and in their order, so it is cut and styled as the walk over
// the whole text cuts it (a span that covers the piece's start is open there,
// one that ends past it still open at its end), and no list of the whole
// text's spans is made. The spans are the block's early ones, then its text's,
// in the order of their starts (as a paragraph adds them).
//
// With `tabs`, the pieces are those of the expanded string and each span is
// moved onto it and drawn as in the text Text::expand_tabs makes: there the
// text is cut into parts, at each line's end and after each tab's spaces, and
// each part keeps the pieces of the spans that cover some of it (empty spans
// are dropped), after a span of the text's own style over the part when it
// has one. Pieces never cross a line's end, so within a piece the spans are
// cut where a tab's spaces end, the own style's span first.
class ParagraphWalk {
 public:
  ParagraphWalk(const TextBlock& block, const StyleResolver& resolve, const Style& base, bool one_piece,
                const ExpandedTabs* tabs = nullptr)
      : plain_(tabs ? tabs->plain() : block.text.plain()), early_(block.early.entries()), late_(block.text.spans()),
        base_(base), tabs_(tabs), keep_empty_(one_piece && !tabs) {
    auto lookup = [&](const StyleType& st) -> Style {
      if (const Style* s = st.as_style()) return *s;
      return resolve ? resolve(st) : Style();
    };
    table_.reserve(block.early.styles().size());
    for (const StyleType& st : block.early.styles()) table_.push_back(lookup(st));
    late_styles_.reserve(late_.size());
    for (const Span& span : late_) late_styles_.push_back(lookup(span.style));
    if (tabs && !block.text.style().is_null_style()) own_style_ = lookup(block.text.style());
  }

  // Whether the block's spans come in the order of their starts.
  static bool in_order(const TextBlock& block) {
    std::size_t last = 0;
    const PieceVector<CompactSpans::Entry>& early = block.early.entries();
    for (std::size_t i = 0; i < early.size(); ++i) {
      if (early[i].start < last) return false;
      last = early[i].start;
    }
    for (const Span& span : block.text.spans()) {
      if (span.start < last) return false;
      last = span.start;
    }
    return true;
  }

  Line next(std::size_t start, std::size_t end) {
    walk_.reset();
    start = utf8::floor_boundary(plain_, start);
    end = utf8::floor_boundary(plain_, end);
    piece_start_ = start;
    if (start >= end) return {};
    // The spans that start before the piece ends, of which those still open
    // at its start or later are kept.
    for (; next_ < count(); ++next_) {
      const std::size_t a = moved(start_of(next_));
      if (a > end || (a == end && !keep_empty_)) break;
      const Open span{next_, a, moved(end_of(next_))};
      if (reaches(span, start)) open_.push_back(span);
    }
    // In the order of the spans, as `open_` keeps them.
    here_.clear();
    for (const Open& span : open_) {
      if (span.a < span.b ? span.a < end && span.b > start
                          : keep_empty_ && span.a == span.b && span.a >= start && span.a <= end) {
        here_.push_back(span);
      }
    }
    std::erase_if(open_, [&](const Open& span) { return !reaches(span, end); });

    std::vector<Span> spans;
    spans.reserve(here_.size() + (own_style_ ? 1 : 0));
    piece_styles_.clear();
    auto add = [&](std::size_t a, std::size_t b, const Style& style) {
      if (tabs_) {
        tabs_->each_stop(a, b, [&](std::size_t stop) {
          spans.push_back(Span{a - start, stop - start, StyleType()});
          piece_styles_.push_back(style);
          a = stop;
        });
      }
      spans.push_back(Span{a - start, b - start, StyleType()});
      piece_styles_.push_back(style);
    };
    if (own_style_) add(start, end, *own_style_);
    for (const Open& span : here_) {
      const std::size_t a = std::max(span.a, start), b = std::min(span.b, end);
      add(a, std::max(a, b), style_of(span.k));
    }
    piece_ = Text();
    piece_.set_plain(plain_.substr(start, end - start));
    piece_.set_spans(std::move(spans));
    walk_.emplace(piece_, piece_styles_, base_, keep_empty_);
    return walk_->next(0, end - start);
  }

  bool covered(std::size_t at) const { return walk_ && at >= piece_start_ && walk_->covered(at - piece_start_); }

 private:
  // A visited span, its offsets in the string drawn.
  struct Open {
    std::size_t k, a, b;
  };

  std::size_t count() const { return early_.size() + late_.size(); }
  std::size_t start_of(std::size_t k) const { return k < early_.size() ? early_[k].start : late_[k - early_.size()].start; }
  std::size_t end_of(std::size_t k) const { return k < early_.size() ? early_[k].end : late_[k - early_.size()].end; }
  std::size_t moved(std::size_t offset) const { return tabs_ ? tabs_->map(offset) : offset; }
  const Style& style_of(std::size_t k) const {
    return k < early_.size() ? table_[early_[k].style] : late_styles_[k - early_.size()];
  }
  // Whether a span may still add to a piece from `at` on: one that covers
  // characters there or after, or an empty one there when those are kept.
  bool reaches(const Open& span, std::size_t at) const {
    return span.a < span.b ? span.b > at : keep_empty_ && span.a == span.b && span.a >= at;
  }

  const std::string& plain_;
  const PieceVector<CompactSpans::Entry>& early_;
  const std::vector<Span>& late_;
  std::vector<Style> table_;        // the early spans' styles resolved
  std::vector<Style> late_styles_;  // the text's spans' styles resolved
  const Style& base_;
  const ExpandedTabs* tabs_;
  // Empty spans are drawn when the text is one piece and has no tabs.
  bool keep_empty_;
  // With tabs, the text's own style, resolved, when it has one.
  std::optional<Style> own_style_;
  std::size_t next_ = 0;      // spans visited
  std::vector<Open> open_;    // visited spans that may reach the next piece
  std::vector<Open> here_;    // those that overlap the piece
  Text piece_;
  std::vector<Style> piece_styles_;
  std::optional<wrap::SegmentWalk> walk_;
  std::size_t piece_start_ = 0;
};

// The spans a text may have for ascii_lines to draw it.
constexpr std::size_t ASCII_LINES_SPANS = 16;

// The segments of the lines ascii_layout makes, each line a Line of its own
// handed to `on_line`.
class SegmentLines {
 public:
  static constexpr bool CENTRED = true;

  explicit SegmentLines(const std::function<void(Line&&)>& on_line) : on_line_(on_line) {}

  void start(std::size_t room) {
    line_ = Line();
    if (room != 0) line_.reserve(room);
  }
  void add(std::string_view text, const Style& style) { line_.emplace_back(std::string(text), style); }
  std::size_t size() const { return line_.size(); }
  std::string_view text(std::size_t i) const { return line_[i].text; }
  void pop_back() { line_.pop_back(); }
  void cut_back(std::size_t n) { line_.back().text.resize(line_.back().text.size() - n); }
  bool back_styled(const Style& style) const { return line_.back().style == style; }
  void append_back(std::size_t n) { line_.back().text.append(n, ' '); }
  void pad(std::size_t n, const Style& style) { line_.emplace_back(std::string(n, ' '), style); }
  Line& line() { return line_; }
  void finish(bool cut, std::size_t width, Overflow overflow) {
    if (cut) line_ = wrap::truncate_line(std::move(line_), width, overflow);
    on_line_(std::move(line_));
  }
  std::vector<Style>& styles() { return styles_; }
  std::vector<bool>& covered() { return covered_; }

 private:
  const std::function<void(Line&&)>& on_line_;
  Line line_;
  std::vector<Style> styles_;
  std::vector<bool> covered_;
};

// A span as ascii_layout reads it.
struct SpanPart {
  std::size_t start, end;
  const StyleType& style;
};

// A Text as ascii_layout reads it.
class TextParts {
 public:
  explicit TextParts(const Text& text) : text_(text) {}
  std::string_view plain() const { return text_.plain(); }
  const StyleType& style() const { return text_.style(); }
  std::size_t size() const { return text_.spans().size(); }
  SpanPart span(std::size_t k) const {
    const Span& s = text_.spans()[k];
    return {s.start, s.end, s.style};
  }

 private:
  const Text& text_;
};

// A list item's paragraph as ascii_layout reads it, where the list keeps it:
// the text ListItems::blocks would make of it, whose spans' offsets are kept
// within its string (as Text::set_spans keeps them, for ASCII).
class ItemParts {
 public:
  explicit ItemParts(const ListItems::CompactText& item) : item_(item) {}
  std::string_view plain() const { return item_.plain; }
  const StyleType& style() const {
    static const StyleType none;
    return none;
  }
  std::size_t size() const { return item_.last - item_.first; }
  SpanPart span(std::size_t k) const {
    const CompactSpans::Entry& s = (*item_.spans)[item_.first + k];
    return {std::min<std::size_t>(s.start, item_.plain.size()), std::min<std::size_t>(s.end, item_.plain.size()),
            (*item_.styles)[s.style]};
  }

 private:
  const ListItems::CompactText& item_;
};

// The lines of a text of one line of printable ASCII, folded and justified
// left or centred, drawn as the general layout draws them
// (wrap::for_each_laid_out_line with a wrap::SegmentWalk) but with no objects
// per line beyond the line itself: a character is a byte and a cell, so
// nothing is measured. Each piece is cut at every span boundary inside it,
// each segment styled with the base and the spans over it combined in their
// order; white space past the width is cut off, then the line padded to the
// width (the padding joins the segment beside it when that lies in no span
// and has the base style). False, drawing nothing, for any other text, and
// for a centred one when `Out` draws only lines justified left.
//
// `Out` receives each line's segments: start(room) begins a line, add()
// appends a segment, and finish() ends the line (`cut`: it is wider than the
// width and is truncated first). The styles handed to add() and pad() stay
// where they are until the text is drawn; `Out` lends the room they are made
// in, and that of the segments' marks.
//
// `Parts` gives what is read of the text: plain(), style(), size() (its
// spans) and span(k), as TextParts reads a Text.
template <typename Parts, typename Out>
bool ascii_layout(const Parts& text, const StyleResolver& resolve, const Style& console_base, std::size_t width,
                  Justify justify, Overflow overflow, bool no_wrap, Out& out) {
  const std::string_view plain = text.plain();
  if (width == 0 || no_wrap || overflow != Overflow::Fold || (justify != Justify::Left && justify != Justify::Center))
    return false;
  if (!Out::CENTRED && justify != Justify::Left) return false;
  const std::size_t span_count = text.size();
  if (span_count > ASCII_LINES_SPANS || text_filter_active() || !utf8::printable_ascii(plain)) return false;
  // The spans' styles as wrap::resolve_styles resolves them: a style
  // value is used where it is, a name resolved once.
  auto lookup = [&](const StyleType& st) -> Style {
    if (const Style* s = st.as_style()) return *s;
    return resolve ? resolve(st) : Style();
  };
  std::array<const Style*, ASCII_LINES_SPANS> span_styles{};
  std::vector<Style> resolved;
  for (std::size_t k = 0; k < span_count; ++k) {
    const StyleType& style = text.span(k).style;
    span_styles[k] = style.as_style();
    if (span_styles[k] == nullptr) {
      // Room for all at once: the pointers taken stay valid.
      if (resolved.empty()) resolved.reserve(span_count);
      resolved.push_back(lookup(style));
      span_styles[k] = &resolved.back();
    }
  }
  const Style base = Style::combine(console_base, lookup(text.style()));

  // A character is a byte: each break is the offset where a piece starts.
  // The breaks are taken one at a time, as the pieces are drawn.
  wrap::LineDivider divider(plain, width, true, wrap::LineDivider::PrintableAscii{});
  std::size_t next_break = divider.next();
  const bool one_piece = next_break == wrap::LineDivider::END;

  // Span entries and exits in the walk's order.
  using Boundary = wrap::SegmentWalk::Event;
  std::array<Boundary, 2 * ASCII_LINES_SPANS> boundaries;
  std::size_t count = 0;
  for (std::size_t k = 0; k < span_count; ++k) {
    const SpanPart s = text.span(k);
    if (s.start < s.end || (s.start == s.end && one_piece)) {
      boundaries[count++] = {s.start, false, k};
      boundaries[count++] = {s.end, true, k};
    }
  }
  std::sort(boundaries.begin(), boundaries.begin() + static_cast<std::ptrdiff_t>(count));
  std::array<bool, ASCII_LINES_SPANS> active{};
  // The covering spans in ascending order.
  std::array<std::size_t, ASCII_LINES_SPANS> covering{};
  std::size_t covering_count = 0;
  std::size_t next = 0;
  // The styles the segments are drawn in, each made when the spans over the
  // text change (at most once a boundary), where it stays: the room for all
  // is made at the first.
  std::vector<Style>& combined_styles = out.styles();
  combined_styles.clear();
  const Style* combined = &base;
  bool stale = false;
  // Per segment of the line being made: whether a span covers it.
  std::vector<bool>& covered = out.covered();

  for (std::size_t start = 0;;) {
    const bool last_piece = next_break == wrap::LineDivider::END;
    const std::size_t end = last_piece ? plain.size() : std::min(next_break, plain.size());
    covered.clear();
    out.start(start < end ? std::min<std::size_t>(count - next, 15) + 1 : 0);
    if (start < end) {
      std::size_t pos = start;
      auto emit = [&](std::size_t to) {
        if (stale) {
          if (covering_count == 0) {
            combined = &base;
          } else {
            Style over = *span_styles[covering[0]];
            for (std::size_t k = 1; k < covering_count; ++k) over = Style::combine(over, *span_styles[covering[k]]);
            if (combined_styles.empty()) combined_styles.reserve(count);
            combined_styles.push_back(Style::combine(base, over));
            combined = &combined_styles.back();
          }
          stale = false;
        }
        covered.push_back(covering_count != 0);
        // pos < to <= plain.size()
        out.add(std::string_view(plain.data() + pos, to - pos), *combined);
        pos = to;
      };
      while (next < count && boundaries[next].offset < end) {
        const Boundary& b = boundaries[next++];
        if (b.offset > pos) emit(b.offset);
        if (active[b.index] == b.leaving) {
          active[b.index] = !b.leaving;
          stale = true;
          std::size_t* at = std::lower_bound(covering.data(), covering.data() + covering_count, b.index);
          std::size_t* last = covering.data() + covering_count;
          if (b.leaving) {
            std::copy(at + 1, last, at);
            --covering_count;
          } else {
            std::copy_backward(at, last, last + 1);
            *at = b.index;
            ++covering_count;
          }
        }
      }
      if (pos < end) emit(end);
    }
    // Characters are bytes: the white space that overflows is cut first.
    std::size_t chars = end - start;
    auto crop = [&](std::size_t n) {
      while (n > 0 && out.size() != 0) {
        const std::size_t last = out.text(out.size() - 1).size();
        if (last <= n) {
          n -= last;
          chars -= last;
          out.pop_back();
          covered.pop_back();
          continue;
        }
        out.cut_back(n);
        chars -= n;
        break;
      }
    };
    auto trailing_spaces = [&] {
      std::size_t n = 0;
      for (std::size_t i = out.size(); i-- > 0;) {
        const std::string_view t = out.text(i);
        std::size_t k = t.size();
        while (k > 0 && t[k - 1] == ' ') --k;
        n += t.size() - k;
        if (k > 0) break;
      }
      return n;
    };
    if (chars > width) {
      if (const std::size_t trailing = trailing_spaces(); trailing != 0) crop(std::min(trailing, chars - width));
    }
    if (justify == Justify::Left) {
      if (chars < width) {
        if (out.size() != 0 && !covered.back() && out.back_styled(base)) {
          out.append_back(width - chars);
        } else {
          out.pad(width - chars, base);
        }
      }
    } else if constexpr (Out::CENTRED) {
      Line& line = out.line();
      crop(trailing_spaces());
      if (chars > width) {
        line = wrap::truncate_line(std::move(line), width, overflow);
        chars = 0;
        for (const Segment& s : line) chars += s.text.size();
        covered.resize(line.size());
      }
      const bool merge_before = !line.empty() && !covered.front();
      const bool merge_after = line.empty() || !covered.back();
      const std::size_t pad = chars < width ? width - chars : 0;
      Line centred;
      centred.reserve(line.size() + 2);
      if (pad / 2 > 0) centred.emplace_back(std::string(pad / 2, ' '), base);
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (i == 0 && merge_before && !centred.empty() && centred.back().style == line[0].style) {
          centred.back().text += line[0].text;
        } else {
          centred.push_back(std::move(line[i]));
        }
      }
      const std::size_t now = chars + pad / 2;
      if (now < width) {
        if (merge_after && !centred.empty() && centred.back().style == base) {
          centred.back().text.append(width - now, ' ');
        } else {
          centred.emplace_back(std::string(width - now, ' '), base);
        }
      }
      line = std::move(centred);
      chars = std::max(now, width);
    }
    out.finish(chars > width, width, overflow);
    if (last_piece) break;
    start = end;
    next_break = divider.next();
  }
  return true;
}

bool ascii_lines(const Text& text, const StyleResolver& resolve, const Style& console_base, std::size_t width,
                 Justify justify, Overflow overflow, bool no_wrap, const std::function<void(Line&&)>& on_line) {
  SegmentLines out(on_line);
  return ascii_layout(TextParts(text), resolve, console_base, width, justify, overflow, no_wrap, out);
}

// The lines of a text block handed to `on_line` as they are drawn.
void for_each_text_block_line(const TextBlock& block, const Console& console, const ConsoleOptions& options,
                              std::size_t width, const std::function<void(Line&&)>& on_line) {
  const Text& text = block.text;
  const Justify justify = text.justify().value_or(options.justify);
  const Overflow overflow = text.overflow().value_or(options.overflow.value_or(Overflow::Fold));
  const bool no_wrap = text.no_wrap().value_or(options.no_wrap.value_or(false));
  std::size_t tab = text.tab_size().value_or(console.tab_size());
  if (tab == 0) tab = 8;
  const StyleResolver resolve = text_render::resolver(console);
  // A text of many tabs is drawn as a paragraph of many spans is: expanded
  // whole, it would be copied with a span for every part between its tabs.
  const bool many_tabs = text.plain().size() >= detail::COMPACT_SPANS_FROM &&
                         static_cast<std::size_t>(std::count(text.plain().begin(), text.plain().end(), '\t')) +
                                 text.spans().size() >=
                             detail::COMPACT_SPANS_FROM;
  if (block.early.empty() && !many_tabs) {
    if (ascii_lines(text, resolve, console.base_style(), width, justify, overflow, no_wrap, on_line)) return;
    text.for_each_line_wrapped_tabs(resolve, console.base_style(), width, justify, overflow, no_wrap, tab, on_line);
    return;
  }
  // Text filters change the text before it is laid out, and spans out of
  // order are not met piece by piece: the text is then laid out whole.
  std::optional<ExpandedTabs> tabs;
  const bool compact = !text_filter_active() && ParagraphWalk::in_order(block) &&
                       (text.plain().find('\t') == std::string::npos ||
                        (tabs = ExpandedTabs::of(text.plain(), tab)).has_value());
  if (!compact) {
    Text whole = block.whole();
    // Expanded here, so the whole text is not copied again to expand them.
    if (whole.plain().find('\t') != std::string::npos) whole.expand_tabs(tab);
    whole.for_each_line_wrapped_tabs(resolve, console.base_style(), width, justify, overflow, no_wrap, tab, on_line);
    return;
  }
  const Style base = Style::combine(console.base_style(), [&] {
    if (const Style* s = text.style().as_style()) return *s;
    return resolve ? resolve(text.style()) : Style();
  }());
  const ExpandedTabs* expanded = tabs ? &*tabs : nullptr;
  wrap::for_each_laid_out_line(
      expanded ? expanded->plain() : text.plain(), base, width, justify, overflow, no_wrap,
      [&](bool one_piece) { return ParagraphWalk(block, resolve, base, one_piece, expanded); }, on_line);
}

Lines render_text_block(const TextBlock& block, const Console& console, const ConsoleOptions& options,
                        std::size_t width) {
  Lines lines;
  for_each_text_block_line(block, console, options, width,
                           [&lines](Line&& line) { lines.push_back(std::move(line)); });
  if (block.heading) {
    std::optional<RegionGuard> guard = protocol::enter_region(console, [&] {
      return RegionInfo(RegionRole::heading(block.level)).with_label(block.text.plain());
    });
    if (guard) {
      for (Line& line : lines) protocol::tag_region(line, guard->id());
    }
  }
  return lines;
}

// A line wider than `width` cut to it, for what cannot wrap (code, the lines
// fence renderers draw); under overflow "ignore" (soft wrapping) it is left
// whole for the terminal to wrap.
void crop_to(Line& line, std::size_t width, const ConsoleOptions& options) {
  if (options.overflow != Overflow::Ignore && line_cell_length(line) > width) line = Segment::crop_line(line, width);
}

// Receives the rows of a document's plain code blocks as their text in
// styled runs, the rows draw_plain_code would draw, and the lines of its
// paragraphs of printable ASCII (framed, within list items and quotes).
// The text of both is inert as SegmentSink::write_inert_runs takes it: the
// rows and paragraph lines are printable ASCII, and a frame adds its own
// marker, bar or indent, and spaces, each a run of its own.
class CodeRows {
 public:
  virtual void row(std::string_view text, std::span<const StyledRun> runs) = 0;
  // A line of no line feed (a plain paragraph's, framed or not), inert, as
  // its text in runs whose styles stay where they are until it returns; it is
  // written as the same line of segments would be.
  virtual void styled_row(std::string_view text, std::span<const StyledRun> runs) = 0;
  // styled_row() of a line whose runs take `cells` cells in all, as
  // measuring the text of each would find.
  virtual void measured_row(std::string_view text, std::span<const StyledRun> runs, std::size_t /*cells*/) {
    styled_row(text, runs);
  }
  // A line of segments, taken over whole.
  virtual void segment_line(Line& line) = 0;

  // A row's text and runs, made again for every row of every block.
  std::string row_text;
  std::vector<StyledRun> row_runs;

  // The room of the paragraph lines made for these rows, and that of the
  // framed rows of a list item or quote handed to them.
  virtual RowRoom& paragraph_room() = 0;
  virtual RowRoom& frame_room() = 0;
  // The list items and quotes these rows are framed in.
  std::size_t depth = 0;

 protected:
  ~CodeRows() = default;
};

// The lines ascii_layout makes justified left, each handed to a CodeRows as
// its text in runs, the room of both made once for all the lines.
class AsciiRows {
 public:
  static constexpr bool CENTRED = false;

  explicit AsciiRows(CodeRows& rows)
      : rows_(rows),
        text_(rows.paragraph_room().text),
        runs_(rows.paragraph_room().runs),
        starts_(rows.paragraph_room().starts) {}

  void start(std::size_t) {
    text_.clear();
    runs_.clear();
    starts_.clear();
  }
  void add(std::string_view text, const Style& style) {
    starts_.push_back(text_.size());
    text_ += text;
    runs_.push_back({text.size(), &style});
  }
  std::size_t size() const { return runs_.size(); }
  std::string_view text(std::size_t i) const { return std::string_view(text_).substr(starts_[i], runs_[i].length); }
  void pop_back() {
    text_.resize(starts_.back());
    starts_.pop_back();
    runs_.pop_back();
  }
  void cut_back(std::size_t n) {
    text_.resize(text_.size() - n);
    runs_.back().length -= n;
  }
  bool back_styled(const Style& style) const { return *runs_.back().style == style; }
  void append_back(std::size_t n) {
    text_.append(n, ' ');
    runs_.back().length += n;
  }
  void pad(std::size_t n, const Style& style) {
    starts_.push_back(text_.size());
    text_.append(n, ' ');
    runs_.push_back({n, &style});
  }
  // A line wider than the width is truncated as a line of segments.
  void finish(bool cut, std::size_t width, Overflow overflow) {
    if (!cut) {
      // Printable ASCII: a cell a byte.
      std::size_t cells = 0;
      for (const StyledRun& r : runs_) cells += r.length;
      rows_.measured_row(text_, runs_, cells);
      return;
    }
    Line line;
    line.reserve(runs_.size());
    for (std::size_t i = 0; i < runs_.size(); ++i) line.emplace_back(std::string(text(i)), *runs_[i].style);
    line = wrap::truncate_line(std::move(line), width, overflow);
    rows_.segment_line(line);
  }
  std::vector<Style>& styles() { return rows_.paragraph_room().styles; }
  std::vector<bool>& covered() { return rows_.paragraph_room().covered; }

 private:
  CodeRows& rows_;
  std::string& text_;
  std::vector<StyledRun>& runs_;
  std::vector<std::size_t>& starts_;
};

// The rows of a list item's or a quote's blocks, framed as `framed` frames
// their lines and handed to the rows around them; `begin` is called before
// each and `end` after, as for each framed line. A line of segments goes to
// `lines`, the item's or quote's own line sink.
class FramedRows final : public CodeRows {
 public:
  FramedRows(DrawCache& cache, CodeRows& outer, const std::optional<Segment>& prefix, std::size_t inner_width,
             const std::optional<Style>& style, const std::function<void()>& begin, const std::function<void()>& end,
             const LineSink& lines)
      : outer_(outer),
        prefix_(prefix),
        inner_width_(inner_width),
        style_(style),
        begin_(begin),
        end_(end),
        lines_(lines),
        text_(outer.frame_room().text),
        runs_(outer.frame_room().runs),
        styles_(outer.frame_room().styles),
        paragraph_room_(cache.row_room(2 * (outer.depth + 1))),
        frame_room_(cache.row_room(2 * (outer.depth + 1) + 1)) {
    depth = outer.depth + 1;
  }

  RowRoom& paragraph_room() override { return paragraph_room_; }
  RowRoom& frame_room() override { return frame_room_; }

  void row(std::string_view text, std::span<const StyledRun> runs) override { styled_row(text, runs); }
  void styled_row(std::string_view text, std::span<const StyledRun> runs) override {
    framed_row(text, runs, std::nullopt);
  }
  void measured_row(std::string_view text, std::span<const StyledRun> runs, std::size_t cells) override {
    framed_row(text, runs, cells);
  }
  void segment_line(Line& line) override { lines_(line); }

 private:
  static std::size_t cells_of(std::string_view piece) {
    return utf8::printable_ascii(piece) ? piece.size() : cells::cell_len(piece);
  }
  // The row framed, its runs' cells measured unless `known`; the framed row
  // goes on with its own.
  void framed_row(std::string_view text, std::span<const StyledRun> runs, std::optional<std::size_t> known) {
    begin_();
    text_.clear();
    runs_.clear();
    styles_.clear();
    // Room for every style at once: the runs point at them.
    if (style_) styles_.reserve(runs.size());
    std::size_t framed_cells = 0;
    if (prefix_) {
      text_ += prefix_->text;
      runs_.push_back({prefix_->text.size(), prefix_->style ? &*prefix_->style : nullptr});
      framed_cells = cells_of(prefix_->text);
    }
    text_ += text;
    std::size_t cells = 0, at = 0;
    for (const StyledRun& r : runs) {
      const std::string_view piece = text.substr(at, r.length);
      at += r.length;
      if (!known) cells += cells_of(piece);
      const Style* style = r.style;
      if (style_) {
        styles_.push_back(style ? Style::combine(*style_, *style) : *style_);
        style = &styles_.back();
      }
      runs_.push_back({r.length, style});
    }
    if (known) cells = *known;
    framed_cells += cells;
    if (cells < inner_width_) {
      text_.append(inner_width_ - cells, ' ');
      runs_.push_back({inner_width_ - cells, style_ ? &*style_ : nullptr});
      framed_cells += inner_width_ - cells;
    }
    outer_.measured_row(text_, runs_, framed_cells);
    end_();
  }

  CodeRows& outer_;
  const std::optional<Segment>& prefix_;
  std::size_t inner_width_;
  const std::optional<Style>& style_;
  const std::function<void()>& begin_;
  const std::function<void()>& end_;
  const LineSink& lines_;
  // The room of the rows around, which hold one item's or quote's rows at a
  // time.
  std::string& text_;
  std::vector<StyledRun>& runs_;
  std::vector<Style>& styles_;
  // The rooms of this level, in the cache (whose rooms stay where they are).
  RowRoom& paragraph_room_;
  RowRoom& frame_room_;
};

// `parts` of these settings (those unset from `options`) drawn as
// for_each_text_block_line draws such a text, each line handed to `rows`;
// false, and nothing drawn, where the ASCII layout declines them.
template <typename Parts>
bool draw_parts_rows(const Parts& parts, std::optional<Justify> justify_set, std::optional<Overflow> overflow_set,
                     std::optional<bool> no_wrap_set, const Console& console, const ConsoleOptions& options,
                     std::size_t width, CodeRows& rows) {
  const Justify justify = justify_set.value_or(options.justify);
  if (justify != Justify::Left) return false;
  const Overflow overflow = overflow_set.value_or(options.overflow.value_or(Overflow::Fold));
  const bool no_wrap = no_wrap_set.value_or(options.no_wrap.value_or(false));
  AsciiRows out(rows);
  return ascii_layout(parts, text_render::resolver(console), console.base_style(), width, justify, overflow, no_wrap,
                      out);
}

// A paragraph or heading of one line of printable ASCII justified left, drawn
// as for_each_text_block_line draws it, each line handed to `rows`; false
// (and nothing drawn) for any other text block.
bool draw_ascii_rows(const TextBlock& block, const Console& console, const ConsoleOptions& options,
                     std::size_t width, CodeRows& rows) {
  if (!block.early.empty()) return false;
  const Text& text = block.text;
  return draw_parts_rows(TextParts(text), text.justify(), text.overflow(), text.no_wrap(), console, options, width,
                         rows);
}

// A list item's paragraph where the list keeps it, drawn as draw_ascii_rows
// draws the text block ListItems::blocks makes of it; false, and nothing
// drawn, where draw_ascii_rows would not draw that block.
bool draw_item_rows(const ListItems::CompactText& item, const Console& console, const ConsoleOptions& options,
                    std::size_t width, CodeRows& rows) {
  return draw_parts_rows(ItemParts(item), item.justify, std::nullopt, std::nullopt, console, options, width, rows);
}

// An output line of a list or quote: `prefix` (a marker, an indent or a bar;
// none when absent), then `inner` padded with spaces to `inner_width`, its
// segments and the padding laid over `style` when given (as
// Segment::apply_style does, but in place: nested containers restyle every
// line once per level).
// The line is made of `inner` itself, which is taken over.
Line framed(const std::optional<Segment>& prefix, Line& inner, std::size_t inner_width,
            const std::optional<Style>& style) {
  const std::size_t w = line_cell_length(inner);
  if (style) {
    for (Segment& s : inner) {
      if (!s.control && s.text != "\n") s.style = s.style ? Style::combine(*style, *s.style) : *style;
    }
  }
  if (prefix) inner.insert(inner.begin(), *prefix);
  if (w < inner_width) inner.emplace_back(std::string(inner_width - w, ' '), style);
  return std::move(inner);
}

// Lines are drawn and handed on one at a time, the empty lines an item or a
// quote begins with left out (an item of nothing but those draws nothing, not
// even its label). A compact item's paragraph is made again only while the
// item is drawn.
void render_list(const List& list, const Console& console, const ConsoleOptions& options, std::size_t width,
                 const std::optional<Style>& base, DrawCache& cache, const LineSink& out, CodeRows* rows) {
  std::vector<Block> made;
  for (std::size_t index = 0; index < list.items.size(); ++index) {
    const std::optional<std::uint64_t> number = list.number(index);
    const std::string label = number ? std::to_string(*number) : std::string("\xE2\x80\xA2");
    const Style& marker_style = number ? detail::styles().number : detail::styles().bullet;
    const std::string marker = " " + label + " ";
    // The bullet's marker is measured once a document; a number's digits
    // take a cell each.
    if (!number && !cache.bullet_cells) cache.bullet_cells = cells::cell_len(marker);
    const std::size_t m = number ? marker.size() : *cache.bullet_cells;
    // Beside the content the marker needs a cell of it; narrower, the label
    // stands on lines of its own and the content follows at the full width.
    const bool beside = width > m;
    const std::size_t inner_width = beside ? width - m : width;
    std::optional<Segment> prefix;
    if (beside) prefix.emplace(marker, marker_style);
    bool started = false;
    // Before the item's first line (that has something on it), its label
    // when it does not go beside; after each, the marker's room. The sinks
    // made of them hold one pointer each (and so need no room of their own).
    auto begin = [&] {
      if (started) return;
      started = true;
      if (!beside && width > 0) {
        // The label is digits or one bullet, a cell each: folded at the width.
        const std::size_t step = number ? width : label.size();
        for (std::size_t at = 0; at < label.size(); at += step) {
          Line line{Segment(label.substr(at, step), marker_style)};
          pad_line(line, width);
          out(line);
        }
      }
    };
    auto end = [&] {
      if (beside) prefix->text.assign(m, ' ');
    };
    auto frame = [&](Line& inner) {
      if (!started && inner.empty()) return;
      begin();
      Line line = framed(prefix, inner, inner_width, base);
      out(line);
      end();
    };
    const LineSink each_line = [&frame](Line& inner) { frame(inner); };
    std::optional<FramedRows> framed_rows;
    const std::function<void()> on_begin = [&begin] { begin(); };
    const std::function<void()> on_end = [&end] { end(); };
    if (rows != nullptr) framed_rows.emplace(cache, *rows, prefix, inner_width, base, on_begin, on_end, each_line);
    CodeRows* item_rows = framed_rows ? &*framed_rows : nullptr;
    // A paragraph of plain ASCII, all the item holds, goes to the rows from
    // where the list keeps it, as the drawer of the item's blocks would take
    // it there (nothing before it, and no line held).
    if (item_rows != nullptr) {
      if (const std::optional<ListItems::CompactText> item = list.items.compact_text(index)) {
        interrupt::poll();
        if (draw_item_rows(*item, console, options, inner_width, *item_rows)) continue;
      }
    }
    if (const DocumentBlocks* many = list.items.many(index))
      each_nested_line(*many, console, options, inner_width, base, cache, each_line, item_rows);
    else
      each_nested_line(list.items.blocks(index, made), console, options, inner_width, base, cache, each_line,
                       item_rows);
  }
}

// The bar takes 2 cells and 2 more are kept free at the right while that leaves
// the content 1 cell; then the margin is given up, and below 3 cells the bar
// too: the content, in the quote style, keeps the whole width.
void render_quote(const Quote& quote, const Console& console, const ConsoleOptions& options, std::size_t width,
                  const std::optional<Style>& base, DrawCache& cache, const LineSink& out, CodeRows* rows) {
  const Style quote_style = base ? Style::combine(*base, detail::styles().magenta) : detail::styles().magenta;
  const bool bar = width >= 3;
  const std::size_t inner_width = width >= 5 ? width - 4 : bar ? width - 2 : width;
  std::optional<Segment> prefix;
  if (bar) prefix.emplace("\xE2\x96\x8C ", quote_style);
  bool started = false;
  const LineSink each_line = [&](Line& inner) {
    if (!started && inner.empty()) return;
    started = true;
    Line line = framed(prefix, inner, inner_width, quote_style);
    out(line);
  };
  // The quote's style is given as an optional, as framed() takes it.
  const std::optional<Style> framing(quote_style);
  std::optional<FramedRows> framed_rows;
  const std::function<void()> on_begin = [&started] { started = true; };
  const std::function<void()> on_end = [] {};
  if (rows != nullptr) framed_rows.emplace(cache, *rows, prefix, inner_width, framing, on_begin, on_end, each_line);
  CodeRows* quote_rows = framed_rows ? &*framed_rows : nullptr;
  if (quote.many)
    each_nested_line(*quote.many, console, options, inner_width, quote_style, cache, each_line, quote_rows);
  else
    each_nested_line(quote.blocks, console, options, inner_width, quote_style, cache, each_line, quote_rows);
}

syntax::Syntax code_renderable(const Code& code) {
  syntax::Syntax syntax(code.code, code.language);
  syntax.word_wrap = true;
  syntax.padding = PaddingSizes{1, 1, 1, 1};
  if (code.theme) syntax.theme = *code.theme;
  if (code.highlighter) syntax.highlighter = code.highlighter;
  return syntax;
}

// The probe "x", "", "x ", " x" drawn at `width` (5 cells or more, so that
// every line has fill): a row of blanks, each line between two blanks with
// its text and fill, and a row of blanks.
PlainCodeStyles read_plain_code_styles(const Code& code, const Console& console, const ConsoleOptions& child,
                                       std::size_t width) {
  PlainCodeStyles found;
  found.highlighter = code.highlighter.get();
  found.theme = code.theme;
  found.width = width;
  Code probe;
  probe.language = code.language;
  probe.theme = code.theme;
  probe.highlighter = code.highlighter;
  const std::size_t inner = width - 2;
  // The last line is one cell wider than the code, and folds.
  probe.code = "x\n\nx \n x\n" + std::string(inner + 1, 'x');
  const Lines lines = code_renderable(probe).render_lines(console, child);
  auto plain = [](const Segment& s, std::string_view text) { return !s.control && s.text == text; };
  if (lines.size() != 8 || lines[0].size() != 1 || lines[7].size() != 1) return found;
  const std::string row(width, ' ');
  if (!plain(lines[0][0], row) || !plain(lines[7][0], row)) return found;
  const Line& one = lines[1];
  const Line& empty = lines[2];
  const Line& spaced = lines[3];
  const Line& indented = lines[4];
  if (one.size() != 4 || empty.size() != 3 || spaced.size() != 4 || indented.size() != 4) return found;
  if (!plain(one[0], " ") || !plain(one[1], "x") || !plain(one[2], std::string(inner - 1, ' ')) ||
      !plain(one[3], " "))
    return found;
  if (!plain(empty[0], " ") || !plain(empty[1], std::string(inner, ' ')) || !plain(empty[2], " ")) return found;
  if (!plain(spaced[0], " ") || !plain(spaced[1], "x ") || !plain(spaced[2], std::string(inner - 2, ' ')) ||
      !plain(spaced[3], " "))
    return found;
  if (!plain(indented[0], " ") || !plain(indented[1], " x") || !plain(indented[2], std::string(inner - 2, ' ')) ||
      !plain(indented[3], " "))
    return found;
  const std::optional<Style>& blank = lines[0][0].style;
  for (const Line* line : {&lines[7], &one, &empty, &spaced, &indented}) {
    if (line->front().style != blank || line->back().style != blank) return found;
  }
  if (one[1].style != spaced[1].style || one[1].style != indented[1].style || one[2].style != empty[1].style ||
      one[2].style != spaced[2].style || one[2].style != indented[2].style)
    return found;
  found.blank = blank;
  found.text = one[1].style;
  found.fill = one[2].style;
  found.usable = true;
  const Line& folded = lines[5];
  const Line& rest = lines[6];
  if (folded.size() == 3 && rest.size() == 4 && plain(folded[0], " ") && plain(folded[1], std::string(inner, 'x')) &&
      plain(folded[2], " ") && plain(rest[0], " ") && plain(rest[1], "x") &&
      plain(rest[2], std::string(inner - 1, ' ')) && plain(rest[3], " ") && folded[0].style == blank &&
      folded[2].style == blank && rest[0].style == blank && rest[3].style == blank &&
      folded[1].style == rest[1].style) {
    found.wraps = true;
    found.wrapped = folded[1].style;
    found.wrapped_fill = rest[2].style;
  }
  return found;
}

// The rows of a line of printable ASCII (plain_code_styles has found it so)
// wider than `inner` cells as word wrapping lays it out
// (wrap::for_each_laid_out_line, folding, justified left): each piece
// between the break positions, handed to `row`. A piece is wider only by the
// spaces after its last word (folding cuts longer words), which are dropped
// down to the width, so it is cut to the width.
template <typename Row>
void for_each_wrapped_code_row(std::string_view line, std::size_t inner, Row&& row) {
  auto lay = [&](std::string_view part) { row(part.substr(0, std::min(part.size(), inner))); };
  wrap::LineDivider divider(line, inner, true, wrap::LineDivider::PrintableAscii{});
  std::size_t start = 0;
  for (std::size_t b = divider.next(); b != wrap::LineDivider::END; b = divider.next()) {
    const std::size_t at = std::min(b, line.size());
    lay(line.substr(start, at - start));
    start = at;
  }
  lay(line.substr(start));
}

// The styles a code block with an unstyled highlighter whose lines are all
// printable ASCII is drawn in as plain rows, laid out as the code renderable
// lays it out; null for any other block. Lines wider than the code are
// wrapped only where no text filter changes them and nothing but folding is
// asked for.
const PlainCodeStyles* plain_code_styles(const Code& code, const Console& console, const ConsoleOptions& child,
                                         std::size_t width, DrawCache& cache) {
  if (width < 5 || child.height || !syntax::is_unstyled(code.highlighter.get())) return nullptr;
  const std::size_t inner = width - 2;
  const std::string_view source = code.code;
  bool wide = false;
  for (std::size_t at = 0;;) {
    const std::size_t nl = source.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? source.size() : nl;
    if (!utf8::printable_ascii(source.substr(at, end - at))) return nullptr;
    wide = wide || end - at > inner;
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  if (wide && (text_filter_active() || child.overflow.value_or(Overflow::Fold) != Overflow::Fold)) return nullptr;
  const PlainCodeStyles* styles = nullptr;
  for (const PlainCodeStyles& s : cache.plain_code) {
    if (s.highlighter == code.highlighter.get() && s.theme == code.theme && s.width == width) styles = &s;
  }
  if (styles == nullptr) {
    cache.plain_code.push_back(read_plain_code_styles(code, console, child, width));
    styles = &cache.plain_code.back();
  }
  return styles->usable && (!wide || styles->wraps) ? styles : nullptr;
}

// The rows of a plain code block (see plain_code_styles) as the code
// renderable lays them out: a blank row first and last, and between them a
// row for each line, or for each piece of a line wider than the code: a
// blank, the line in the text style, the fill to the width in the fill style
// (each piece in those of wrapped rows), a blank. `blank_row()` receives the
// first and the last, `row(piece, text, fill)` the others.
template <typename BlankRow, typename Row>
void for_each_plain_code_row(const Code& code, const PlainCodeStyles& styles, std::size_t width, BlankRow&& blank_row,
                             Row&& row) {
  const std::size_t inner = width - 2;
  const std::string_view source = code.code;
  blank_row();
  for (std::size_t at = 0;;) {
    const std::size_t nl = source.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? source.size() : nl;
    const std::string_view line = source.substr(at, end - at);
    if (line.size() > inner) {
      for_each_wrapped_code_row(line, inner,
                                [&](std::string_view piece) { row(piece, styles.wrapped, styles.wrapped_fill); });
    } else {
      row(line, styles.text, styles.fill);
    }
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  blank_row();
}

// The rows of a plain code block handed to `rows` as text in runs.
void write_plain_code(const Code& code, const PlainCodeStyles& styles, std::size_t width, CodeRows& rows) {
  const std::size_t inner = width - 2;
  auto style = [](const std::optional<Style>& s) { return s ? &*s : nullptr; };
  const Style* blank = style(styles.blank);
  std::string& text = rows.row_text;
  std::vector<StyledRun>& runs = rows.row_runs;
  for_each_plain_code_row(
      code, styles, width,
      [&] {
        text.assign(width, ' ');
        runs.assign(1, {width, blank});
        rows.row(text, runs);
      },
      [&](std::string_view piece, const std::optional<Style>& in, const std::optional<Style>& fill) {
        text.assign(1, ' ');
        text.append(piece);
        text.append(inner - piece.size() + 1, ' ');
        runs.clear();
        runs.push_back({1, blank});
        if (!piece.empty()) runs.push_back({piece.size(), style(in)});
        if (piece.size() < inner) runs.push_back({inner - piece.size(), style(fill)});
        runs.push_back({1, blank});
        rows.row(text, runs);
      });
}

// The rows of a plain code block handed to `out` as lines of segments.
void draw_plain_code(const Code& code, const PlainCodeStyles& styles, std::size_t width, const LineSink& out) {
  const std::size_t inner = width - 2;
  for_each_plain_code_row(
      code, styles, width,
      [&] {
        Line blanks{Segment(std::string(width, ' '), styles.blank)};
        out(blanks);
      },
      [&](std::string_view piece, const std::optional<Style>& in, const std::optional<Style>& fill) {
        Line line;
        line.reserve(5);  // and the newline the document adds
        line.emplace_back(std::string(1, ' '), styles.blank);
        if (!piece.empty()) line.emplace_back(std::string(piece), in);
        if (piece.size() < inner) line.emplace_back(std::string(inner - piece.size(), ' '), fill);
        line.emplace_back(std::string(1, ' '), styles.blank);
        out(line);
      });
}

// A code block's lines handed to `out` as they are drawn, none held past its
// own. With `rows`, a plain code block outside any region goes there as its
// rows (and true is returned) instead.
bool render_code(const Code& code, const Console& console, const ConsoleOptions& options,
                 std::size_t width, DrawCache& cache, const LineSink& out, CodeRows* rows = nullptr) {
  const ConsoleOptions child = options.update_width(width);
  std::optional<RegionGuard> guard = protocol::enter_region(console, [&] {
    return RegionInfo(RegionRole::code_block()).with_label(code.language);
  });
  std::optional<std::vector<Segment>> segments;
  if (!code.language.empty()) {
    for (const std::shared_ptr<const FenceRenderer>& renderer : code.fence_renderers) {
      if (!renderer) continue;
      segments = renderer->render_fence(code.language, code.code, console, child);
      if (segments) break;
    }
  }
  if (segments) {
    if (guard) protocol::tag_region(*segments, guard->id());
    for (Line& line : Segment::split_lines(*segments)) {
      crop_to(line, width, options);
      out(line);
    }
    return false;
  }
  const PlainCodeStyles* styles = plain_code_styles(code, console, child, width, cache);
  if (styles != nullptr && rows != nullptr && !guard) {
    write_plain_code(code, *styles, width, *rows);
    return true;
  }
  // Plain code rows are exactly `width` cells; the code renderable's are cut
  // to it, unless long lines are kept.
  const LineSink tagged = [&](Line& line) {
    if (guard) protocol::tag_region(line, guard->id());
    out(line);
  };
  if (styles != nullptr) {
    draw_plain_code(code, *styles, width, tagged);
    return false;
  }
  const LineSink fitted = [&](Line& line) {
    if (guard) protocol::tag_region(line, guard->id());
    crop_to(line, width, options);
    out(line);
  };
  if (rows != nullptr && !guard) {
    // The rows drawn straight from the highlighter's spans are `width` cells
    // of printable ASCII, and go to the rows as the lines they make would.
    const syntax::Syntax::RowRuns runs = [&](std::string_view text, std::span<const StyledRun> row_runs) {
      rows->row(text, row_runs);
    };
    code_renderable(code).for_each_line(console, child, fitted, runs);
    return false;
  }
  code_renderable(code).for_each_line(console, child, fitted);
  return false;
}

// Segment::split_lines as a stream: each line goes to `emit` as it ends, and
// finish() hands over the last one; the lines are exactly split_lines of
// everything written.
template <typename Emit>
class LineSplitter final : public SegmentSink {
 public:
  explicit LineSplitter(Emit& emit) : emit_(emit) {}
  void write(std::span<Segment> segments) override {
    for (Segment& s : segments) {
      if (s.control) {
        if (!s.text.empty()) current_.push_back(std::move(s));
        continue;
      }
      if (s.text.empty()) {
        if (current_.empty() && any_) pending_ = true;
        continue;
      }
      if (s.text.find('\n') == std::string::npos) {
        current_.push_back(std::move(s));
        continue;
      }
      std::size_t at = 0;
      while (true) {
        const std::size_t nl = s.text.find('\n', at);
        const std::size_t end = nl == std::string::npos ? s.text.size() : nl;
        if (end > at) current_.emplace_back(s.text.substr(at, end - at), s.style);
        if (nl == std::string::npos) break;
        end_line();
        at = nl + 1;
      }
      pending_ = false;
    }
  }
  void finish() {
    if (!current_.empty() || pending_) end_line();
  }

 private:
  void end_line() {
    any_ = true;
    emit_(current_);
    current_.clear();
  }
  Emit& emit_;
  Line current_;
  bool any_ = false;
  bool pending_ = false;
};

// The lines of a table block, each cut at `width` when wider (a table too
// narrow for a border and a cell per column), handed to `emit` as drawn.
template <typename Emit>
void stream_table(const Table& block, const Console& console, const ConsoleOptions& options, std::size_t width,
                  Emit&& emit) {
  vorn::Table table;
  table.box = vorn::box::SIMPLE;
  table.pad_edge = false;
  table.collapse_padding = true;
  table.style = detail::styles().table;
  // A table of HTML without a header row (no <th>) shows no empty header
  // and no rule under it.
  if (block.header.empty()) table.show_header = false;
  for (std::size_t i = 0; i < block.header.size(); ++i) {
    Column column;
    column.header = Cell(block.header[i]);
    column.justify = i < block.alignments.size() ? block.alignments[i] : Justify::Left;
    column.header_text_style = detail::styles().table_header;
    // A word too long for its column folds onto the cell's next lines:
    // nothing of a URL or a long name is lost.
    column.overflow = Overflow::Fold;
    table.columns.push_back(std::move(column));
  }
  // Rows as the table reads them: the block's shared cells are not copied
  // into rows of the table's own.
  class BlockRows final : public TableRowSource {
   public:
    explicit BlockRows(const Table& block) : block_(block) {}
    std::size_t size() const override { return block_.rows.rows(); }
    Row row(std::size_t index) const override {
      Row row;
      const std::size_t n = block_.rows.columns(index);
      row.cells.reserve(n);
      for (std::size_t c = 0; c < n; ++c) row.cells.emplace_back(block_.rows.cell(index, c));
      return row;
    }

   private:
    const Table& block_;
  };
  // A row with more cells than the header adds columns, as push_row does.
  const std::size_t widest = std::max(table.columns.size(), block.rows.widest());
  while (table.columns.size() < widest) {
    Column column;
    column.highlight = table.highlight;
    column.overflow = Overflow::Fold;
    table.columns.push_back(std::move(column));
  }
  table.row_source = std::make_shared<const BlockRows>(block);
  auto cropped = [&](Line& line) {
    if (line_cell_length(line) > width) line = Segment::crop_line(line, width);
    emit(line);
  };
  LineSplitter<decltype(cropped)> lines(cropped);
  table.vorn_render_stream(console, options.update_width(width), lines);
  lines.finish();
}


// A table's top and bottom edges are lines of their own with nothing on
// them: they are its blank lines before and after it.
bool blank_before(const Block& block, const Block* previous) {
  if (block.is<Table>() || (previous && previous->is<Table>())) return false;
  const bool after_rule_or_image = previous && (previous->is<Rule>() || previous->is<Image>());
  const bool after_image = previous && previous->is<Image>();
  if (block.is<List>()) return !after_image;
  if (const Quote* q = block.get<Quote>()) return q->after_block && !after_image;
  if (const Image* im = block.get<Image>()) return im->after_block && !after_image;
  return previous != nullptr && !after_rule_or_image;
}

// Inside a block quote or a list item: paragraphs, headings, code and quotes
// that follow one another are parted by a blank line as at the top level;
// lists, tables and images keep to the lines next to them.
bool blank_before_nested(const Block& block, const Block* previous) {
  auto apart = [](const Block& b) { return !b.is<List>() && !b.is<Table>() && !b.is<Image>() && !b.is<Rule>(); };
  return previous != nullptr && apart(block) && apart(*previous) && blank_before(block, previous);
}

// Blocks drawn one after another, their lines handed to `emit` as each is
// finished. The last line drawn is held back until the next block is drawn,
// since an image may go on at its end; of the block before, only its kind is
// kept. With `rows`, plain code blocks and paragraphs of plain ASCII go there
// as their rows once the lines before them are handed on.
template <typename Emit>
class BlockDrawer {
 public:
  BlockDrawer(const Console& console, const ConsoleOptions& options, std::size_t width, bool spacing,
              const std::optional<Style>& base_style, DrawCache& cache, Emit& emit, CodeRows* rows)
      : console_(console),
        options_(options),
        width_(width),
        spacing_(spacing),
        base_style_(base_style),
        cache_(cache),
        emit_(emit),
        rows_(rows) {}

  // Draws the next block; `last`: no block follows it. An HTML block that
  // shows nothing (a comment, a closing "</details>") takes no room: no
  // blank line of its own, and the next block is parted from the one before.
  void draw(const Block& block, bool last) {
    if (block.is<Html>()) return;
    const Block* previous = previous_;
    previous_ = &kind_of(block);
    draw(block, previous, last);
  }

  // Hands on the line held back.
  void finish() {
    for (Line& line : lines_) emit_(line);
    lines_.clear();
  }

 private:
  // A block of the same kind as `block`, with nothing in it: all that the
  // next block asks of the one before.
  static const Block& kind_of(const Block& block) {
    static const std::array<Block, 5> kinds = {Block{Html{}}, Block{Image{}}, Block{Rule{}}, Block{List{}},
                                               Block{Table{}}};
    if (block.is<Image>()) return kinds[1];
    if (block.is<Rule>()) return kinds[2];
    if (block.is<List>()) return kinds[3];
    if (block.is<Table>()) return kinds[4];
    return kinds[0];
  }

  void draw(const Block& block, const Block* previous, bool last) {
    interrupt::poll();
    const Image* image = block.get<Image>();
    const bool join = image != nullptr && previous != nullptr && previous->is<Image>() && !image->after_block;
    if (spacing_ ? blank_before(block, previous) : blank_before_nested(block, previous)) lines_.emplace_back();

    Lines drawn;
    const TextBlock* t = block.get<TextBlock>();
    // With rows, a paragraph or heading of plain ASCII justified left goes
    // straight there after the lines held (a heading only when no region is
    // to mark its lines).
    if (t != nullptr && rows_ != nullptr && !(t->heading && protocol::reports_regions(console_))) {
      finish();
      if (draw_ascii_rows(*t, console_, options_, width_, *rows_)) return;
    }
    if (t != nullptr && t->heading) {
      drawn = render_text_block(*t, console_, options_, width_);
    } else if (t != nullptr) {
      // A paragraph's lines go on as they are drawn (nothing joins them), the
      // last held back as any block's is: a long paragraph holds no drawing.
      for_each_text_block_line(*t, console_, options_, width_, [&](Line&& line) {
        lines_.push_back(std::move(line));
        if (lines_.size() > 1) {
          for (std::size_t j = 0; j + 1 < lines_.size(); ++j) emit_(lines_[j]);
          lines_.erase(lines_.begin(), lines_.end() - 1);
        }
      });
      return;
    } else if (block.is<List>() || block.is<Quote>()) {
      // Nothing joins the lines of a list or a quote: those before it go
      // first, then its own as they are drawn.
      finish();
      const LineSink out = [&](Line& line) { emit_(line); };
      if (const List* l = block.get<List>())
        render_list(*l, console_, options_, width_, base_style_, cache_, out, rows_);
      else
        render_quote(*block.get<Quote>(), console_, options_, width_, base_style_, cache_, out, rows_);
      return;
    } else if (const Code* c = block.get<Code>()) {
      // Nothing joins a code block's lines: those before it go first, then
      // its own as they are drawn.
      finish();
      const LineSink out = [&](Line& line) { emit_(line); };
      render_code(*c, console_, options_, width_, cache_, out, rows_);
      return;
    } else if (block.is<Rule>()) {
      drawn.push_back(Line{Segment(std::string(width_, '-'), detail::styles().dim)});
      if (!(spacing_ && last)) drawn.emplace_back();
    } else if (image != nullptr) {
      // An image's lines go on as they are drawn, as a paragraph's do; an
      // image after an image goes on at the end of the last line when its
      // first line fits there.
      bool first = true;
      for_each_text_block_line(TextBlock{false, 1, image->text}, console_, options_, width_, [&](Line&& line) {
        if (std::exchange(first, false) && join && !lines_.empty()) {
          const std::size_t cells = line_cell_length(line);
          if (image_tail_ + cells <= width_) {
            Line& tail = lines_.back();
            tail.insert(tail.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
            image_tail_ += cells;
            return;
          }
        }
        lines_.push_back(std::move(line));
        if (lines_.size() > 1) {
          for (std::size_t j = 0; j + 1 < lines_.size(); ++j) emit_(lines_[j]);
          lines_.erase(lines_.begin(), lines_.end() - 1);
        }
      });
      image_tail_ = lines_.empty() ? 0 : line_cell_length(lines_.back());
      return;
    } else if (const Table* tb = block.get<Table>()) {
      // Nothing joins a table's lines: those before it go first, then its own
      // as they are drawn.
      finish();
      stream_table(*tb, console_, options_, width_, emit_);
      return;
    }
    lines_.insert(lines_.end(), std::make_move_iterator(drawn.begin()), std::make_move_iterator(drawn.end()));
    if (lines_.size() > 1) {
      for (std::size_t j = 0; j + 1 < lines_.size(); ++j) emit_(lines_[j]);
      lines_.erase(lines_.begin(), lines_.end() - 1);
    }
  }

  const Console& console_;
  const ConsoleOptions& options_;
  std::size_t width_;
  bool spacing_;
  const std::optional<Style>& base_style_;
  DrawCache& cache_;
  Emit& emit_;
  CodeRows* rows_;
  Lines lines_;
  // The cells of the last line while it ends with an image: measured again
  // after every image, as one that joins may wrap onto lines of its own.
  std::size_t image_tail_ = 0;
  const Block* previous_ = nullptr;
};

// The lines of `blocks` handed to `emit` as each is finished.
template <typename Blocks, typename Emit>
void draw_blocks(const Blocks& blocks, const Console& console, const ConsoleOptions& options,
                 std::size_t width, bool spacing, const std::optional<Style>& base_style, DrawCache& cache,
                 Emit&& emit, CodeRows* rows = nullptr) {
  BlockDrawer<std::remove_reference_t<Emit>> drawer(console, options, width, spacing, base_style, cache, emit, rows);
  for (std::size_t i = 0; i < blocks.size(); ++i) drawer.draw(blocks[i], i + 1 == blocks.size());
  drawer.finish();
}

// Each line is written whole, after the newline that ends the one before
// (none before the first): as its text in styled runs, or as segments when
// it has a control segment or a line feed. Plain code rows come as runs.
class DocumentWriter final : public CodeRows {
 public:
  DocumentWriter(SegmentSink& sink, std::size_t width) : sink_(sink), width_(width) {}
  // The line is taken over whole (it is not used again where it came from).
  void line(Line& line) {
    text_.clear();
    runs_.clear();
    // Room for every style of the line, made before any run points at them.
    if (styles_.size() + line.size() > KEPT_STYLES) styles_.clear();
    for (const Segment& s : line) {
      if (s.control) {
        segments(line);
        return;
      }
      text_ += s.text;
      runs_.push_back({s.text.size(), s.style ? kept(*s.style) : nullptr});
    }
    // A line feed in a segment is looked for once in the whole text.
    if (text_.find('\n') != std::string::npos) {
      segments(line);
      return;
    }
    // No character takes more cells than it has bytes. The segments' text
    // was not looked at: the sink looks at it.
    runs(text_, runs_, text_.size() <= width_ ? text_.size() : cells_of(line), false);
  }
  void row(std::string_view text, std::span<const StyledRun> runs) override {
    this->runs(text, runs, text.size(), true);
  }
  void styled_row(std::string_view text, std::span<const StyledRun> runs) override {
    written_row(text, runs, std::nullopt);
  }
  void measured_row(std::string_view text, std::span<const StyledRun> runs, std::size_t cells) override {
    written_row(text, runs, cells);
  }
  void segment_line(Line& line) override { this->line(line); }
  RowRoom& paragraph_room() override { return paragraph_room_; }
  RowRoom& frame_room() override { return frame_room_; }

 private:
  // A style made of the same parts as `style` at an address that stays
  // from line to line, as encoders that remember styles by address need.
  const Style* kept(const Style& style) {
    if (last_ < styles_.size() && styles_[last_].same_parts(style)) return &styles_[last_];
    for (std::size_t i = 0; i < styles_.size(); ++i) {
      if (styles_[i].same_parts(style)) {
        last_ = i;
        return &styles_[i];
      }
    }
    // A few at a time: the places are taken again between lines (an encoder
    // checks a style's parts, not only its address); a line of more styles
    // points at its own.
    if (styles_.size() == KEPT_STYLES) return &style;
    styles_.push_back(style);
    last_ = styles_.size() - 1;
    return &styles_.back();
  }
  // The styles kept at a time.
  static constexpr std::size_t KEPT_STYLES = 64;

  // line_cell_length of a line of no control segment. A segment that is not
  // printable ASCII is measured once while the same text comes again (a
  // list's bullet on each of its lines).
  std::size_t cells_of(const Line& line) {
    std::size_t total = 0;
    for (const Segment& s : line) total += cells_of(s.text);
    return total;
  }
  std::size_t cells_of(std::string_view text) {
    if (utf8::printable_ascii(text)) return text.size();
    if (text != measured_) {
      measured_ = text;
      measured_cells_ = cells::cell_len(measured_);
    }
    return measured_cells_;
  }

  // styled_row(), the runs' cells measured unless `known`.
  void written_row(std::string_view text, std::span<const StyledRun> runs, std::optional<std::size_t> known) {
    // As line() writes the same runs made into segments.
    if (styles_.size() + runs.size() > KEPT_STYLES) styles_.clear();
    runs_.clear();
    for (const StyledRun& r : runs) runs_.push_back({r.length, r.style ? kept(*r.style) : nullptr});
    if (text.size() <= width_) {
      this->runs(text, runs_, text.size(), true);
      return;
    }
    std::size_t cells = 0;
    if (known) {
      cells = *known;
    } else {
      std::size_t at = 0;
      for (const StyledRun& r : runs) {
        cells += cells_of(text.substr(at, r.length));
        at += r.length;
      }
    }
    this->runs(text, runs_, cells, true);
  }

  // `inert`: the text is known to be inert (see CodeRows), and the sink
  // need not look at it again.
  void runs(std::string_view text, std::span<const StyledRun> runs, std::size_t cells, bool inert) {
    const bool newline = !first_;
    first_ = false;
    // An empty first line writes nothing.
    if (!newline && runs.empty()) return;
    if (inert) sink_.write_inert_runs(newline, text, runs, cells);
    else sink_.write_runs(newline, text, runs, cells);
  }
  void segments(Line& line) {
    const bool newline = !first_;
    first_ = false;
    chunk_.clear();
    chunk_.reserve(line.size() + 1);
    if (newline) chunk_.push_back(Segment::line());
    chunk_.insert(chunk_.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
    sink_.write(chunk_);
  }
  SegmentSink& sink_;
  std::size_t width_;
  bool first_ = true;
  std::string text_;
  std::vector<StyledRun> runs_;
  Line chunk_;
  std::vector<Style> styles_ = [] {
    std::vector<Style> v;
    v.reserve(KEPT_STYLES);
    return v;
  }();
  std::size_t last_ = 0;
  // The last text cells_of measured, and its cells.
  std::string measured_;
  std::size_t measured_cells_ = 0;
  RowRoom paragraph_room_;
  RowRoom frame_room_;
};

void each_nested_line(const std::vector<Block>& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit, CodeRows* rows) {
  draw_blocks(blocks, console, options, width, false, base_style, cache, emit, rows);
}

void each_nested_line(const DocumentBlocks& blocks, const Console& console, const ConsoleOptions& options,
                      std::size_t width, const std::optional<Style>& base_style, DrawCache& cache,
                      const LineSink& emit, CodeRows* rows) {
  // Each block made again when it is reached, into the room of the one before.
  BlockDrawer<const LineSink> drawer(console, options, width, false, base_style, cache, emit, rows);
  std::vector<Block> made;
  for (std::size_t i = 0; i < blocks.size(); ++i) drawer.draw(blocks.block(i, made), i + 1 == blocks.size());
  drawer.finish();
}

}  // namespace

Lines render_blocks(const std::vector<Block>& blocks, const Console& console,
                    const ConsoleOptions& options, std::size_t width, bool spacing,
                    const std::optional<Style>& base_style) {
  Lines lines;
  DrawCache cache;
  draw_blocks(blocks, console, options, width, spacing, base_style, cache,
              [&](Line& line) { lines.push_back(std::move(line)); });
  return lines;
}

namespace {

// Root blocks drawn as they are made. A thematic break waits for the next
// block: one that ends the document is drawn without the blank line after it.
template <typename Drawer>
class DrawnRoot final : public detail::RootSink {
 public:
  explicit DrawnRoot(Drawer& drawer) : drawer_(drawer) {}
  void push(Block&& block) override {
    if (rule_waits_) drawer_.draw(Block{Rule{}}, false);
    rule_waits_ = block.is<Rule>();
    if (!rule_waits_) drawer_.draw(block, false);
  }
  // Draws the break that waits, if any; whether the document ends with one.
  bool finish() {
    if (!rule_waits_) return false;
    drawer_.draw(Block{Rule{}}, true);
    return true;
  }

 private:
  Drawer& drawer_;
  bool rule_waits_ = false;
};

}  // namespace

void detail::draw_document(std::string_view source, const MarkdownOptions& parse_options,
                           const DocumentBlocks* kept, const std::optional<Style>& base_style,
                           const Console& console, const ConsoleOptions& render_options, SegmentSink& sink) {
  DocumentWriter writer(sink, render_options.max_width);
  auto put = [&writer](Line& line) { writer.line(line); };
  DrawCache cache;
  BlockDrawer<decltype(put)> drawer(console, render_options, render_options.max_width, true, base_style, cache,
                                    put, &writer);
  bool ends_with_rule = false;
  if (kept == nullptr) {
    DrawnRoot<decltype(drawer)> root(drawer);
    detail::build_blocks(source, parse_options, root);
    ends_with_rule = root.finish();
  } else {
    // Each block made again when it is reached, into the room of the one before.
    std::vector<Block> made;
    for (std::size_t i = 0; i < kept->size(); ++i) {
      const Block& block = kept->block(i, made);
      ends_with_rule = block.is<Rule>();
      drawer.draw(block, i + 1 == kept->size());
    }
  }
  drawer.finish();
  if (ends_with_rule) {
    Line empty;
    put(empty);
  }
}

}  // namespace vorn::markdown
