/*
 * Builds diagnostics and draws them as styled terminal lines or as plain accessible text. A
 * Diagnostic is filled by chained setters or from an error's chain of causes; vorn_render then
 * hands it to a Drawing, which collects lines section by section, and the finished list is cut to
 * the height once and flattened into segments. Source positions are byte offsets throughout: a
 * snippet splits its source into rows, each span is clipped to the rows it covers, and RowCells
 * turns the clipped offsets into columns of the row as drawn. Text is sanitized on its way into a
 * segment, after tabs are expanded where a source row is measured, so markers and text must go
 * through the same steps to line up.
 */
#include "vorn_ext/diagnostic/diagnostic.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <typeindex>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn_ext/diagnostic/trace_view.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diagnostic {

namespace {

using layout::overflow::fit_segments;
using sanitize::sanitize_terminal_controls;
using vorn::Segment;
using SegmentLine = std::vector<Segment>;

// Both tables are indexed by the numeric value of a Level, so their order must follow the enum's
// and a new level needs an entry in each.
constexpr std::string_view LEVEL_WORDS[] = {"error", "warning", "info", "note", "help"};
constexpr std::string_view LEVEL_DEFAULTS[] = {"bold red", "bold yellow", "bold blue", "bold green", "bold cyan"};

// Whether an offset falls between UTF-8 characters: bytes of the form 10xxxxxx continue a
// character. In "é" (C3 A9) offsets 0 and 2 are boundaries and 1 is not. An offset past the end is
// none, and the size test comes first so that s[at] is not read there.
bool char_boundary(std::string_view s, std::size_t at) {
  return at == 0 || at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

// The theme's entry wins over the fallback, and a fallback that does not parse gives the default
// style instead of an error.
vorn::Style themed(const vorn::Console& console, std::string_view name, std::string_view fallback) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  return vorn::Style::parse(fallback).value_or(vorn::Style());
}

// A row's text as drawn: the control codes a Text drops dropped, tabs
// expanded to stops of 8, the other control characters made visible.
std::string drawn_text(std::string_view text) {
  vorn::Text t(text);
  t.expand_tabs(8);
  return sanitize_terminal_controls(t.plain());
}

// The cells of markers under one row: the drawn row's column at each
// grapheme cluster of the row's text, measured once, so that a row under
// many spans costs as much as one.
class RowCells {
 public:
  // `drawn`: drawn_text(text), when the caller has it already.
  explicit RowCells(std::string_view text, std::optional<std::string_view> drawn = std::nullopt) : text_(text) {
    const std::vector<vorn::cells::GraphemeSpan> clusters = vorn::cells::split_graphemes(text).spans;
    starts_.reserve(clusters.size() + 1);
    // The constructor can give up at three points below. Each leaves columns_ empty, which is what
    // column() and cells() test, so entries left behind in starts_ are not used.
    std::size_t covered = 0;
    for (const vorn::cells::GraphemeSpan& g : clusters) {
      if (g.start != covered) return;  // not one cover of the text: measured place by place
      starts_.push_back(g.start);
      covered = g.end;
    }
    if (covered != text.size()) {
      starts_.clear();
      return;
    }
    // The closing entry lets a range end at the text's end. For empty text it is the only entry,
    // and it keeps columns_ from being empty, so the quick path still applies.
    starts_.push_back(text.size());
    // Each cluster as drawn after the ones before it (a tab fills to the next
    // stop of 8 from the cells before it), and its place in the drawn row.
    std::vector<std::size_t> at;  // drawn offset of each of starts_
    at.reserve(starts_.size());
    std::string joined;
    joined.reserve(text.size());
    std::size_t position = 0;
    for (std::size_t k = 0; k + 1 < starts_.size(); ++k) {
      at.push_back(joined.size());
      const std::string_view piece = text.substr(starts_[k], starts_[k + 1] - starts_[k]);
      if (piece == "\t") {
        // A tab counts one cell and then fills to the stop: after 3 cells position becomes 4,
        // extra is 4 and five spaces are added; after 7 cells it becomes 8, extra is 0 and one
        // space is added.
        position += 1;
        const std::size_t extra = position % 8 == 0 ? 0 : 8 - position % 8;
        position += extra;
        joined.append(1 + extra, ' ');
        continue;
      }
      const vorn::Text kept(piece);
      // Measured before the controls are made visible, because drawn_text also expands tabs first
      // and sanitizes afterwards. Measuring the sanitized piece would shift the tab stops after a
      // control character.
      position += vorn::cells::cell_len(kept.plain());
      joined += sanitize_terminal_controls(kept.plain());
    }
    at.push_back(joined.size());
    // Drawn by parts as the whole row is, or measured place by place.
    if (drawn ? joined != *drawn : joined != drawn_text(text)) {
      starts_.clear();
      return;
    }
    const std::vector<vorn::cells::GraphemeSpan> clusters_drawn = vorn::cells::split_graphemes(joined).spans;
    columns_.reserve(at.size());
    // The offsets in `at` ascend, so j and width carry over from one to the next and the drawn
    // clusters are walked only once.
    std::size_t j = 0, width = 0;
    for (const std::size_t m : at) {
      while (j < clusters_drawn.size() && clusters_drawn[j].end <= m) width += clusters_drawn[j++].width;
      // (A place inside a drawn cluster: a control drawn as a picture takes
      // the marks after it into its cluster.)
      const bool inside = j < clusters_drawn.size() && clusters_drawn[j].start < m;
      const std::size_t from = inside ? clusters_drawn[j].start : m;
      // A place inside a drawn cluster gets the width before that cluster plus the width of the
      // cluster's part up to the place.
      columns_.push_back(width + (inside ? vorn::cells::cell_len(std::string_view(joined).substr(from, m - from)) : 0));
    }
  }

  // The drawn column of a place at a cluster's start.
  std::size_t column(std::size_t at) const {
    // Without the table, the whole prefix is drawn and measured again for each call. The prefix is
    // drawn from the row's beginning because a tab's width depends on the cells before it.
    if (columns_.empty()) return vorn::cells::cell_len(drawn_text(text_.substr(0, at)));
    // `at` must be one of starts_; cells() sees to that by growing its range to cluster edges
    // first. For any other offset this would give the column of the next cluster.
    return columns_[static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), at) - starts_.begin())];
  }

  // As marker_cells.
  std::pair<std::size_t, std::size_t> cells(std::size_t start, std::size_t end) const {
    // Offsets past the text are clamped to its end, which is also the last entry of starts_, so
    // the searches below find an entry.
    start = std::min(start, text_.size());
    end = std::min(end, text_.size());
    if (columns_.empty()) {
      // The slow path grows the range by the same rule as the table search below, cluster by
      // cluster, and stops once a cluster starts at or after both ends.
      for (const vorn::cells::GraphemeSpan& g : vorn::cells::split_graphemes(text_).spans) {
        if (g.start < start && start < g.end) start = g.start;
        if (g.start < end && end <= g.end) end = g.end;
        if (g.start >= end && g.start >= start) break;
      }
    } else {
      // Grown to the clusters they fall in: the start to its cluster's start,
      // the end to the end of the cluster it falls in or closes.
      auto s = std::upper_bound(starts_.begin(), starts_.end(), start);
      // starts_ begins with 0, so upper_bound cannot return the first entry and s - 1 exists. With
      // starts 0, 1, 4, 5 the range 2..3 grows to 1..4: the start goes back to 1 and the end on to
      // 4.
      start = *(s - 1);
      if (end > 0) end = *std::lower_bound(starts_.begin(), starts_.end(), end);
    }
    // An inverted range collapses to an empty one at its start, so the subtraction below cannot
    // wrap.
    end = std::max(end, start);
    const std::size_t column_at = column(start);
    const std::size_t through = column(end);
    // A range without width still marks one cell, so an empty span, or one at the end of the row,
    // shows a single marker.
    return {column_at, through > column_at ? through - column_at : 1};
  }

 private:
  // A view, not a copy: the row's text must outlive this object, since column() may still read it.
  std::string_view text_;
  std::vector<std::size_t> starts_;   // the clusters' starts, then the text's end
  std::vector<std::size_t> columns_;  // the drawn column at each of starts_; none: measured place by place
};

// Decimal digits of n, with 1 for 0: 120 becomes 12 and then 1, which counts 3.
std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Gives none for empty text, so callers add no empty segment to a line.
std::optional<Segment> styled_segment(std::string text, const std::optional<vorn::Style>& style) {
  if (text.empty()) return std::nullopt;
  return Segment(std::move(text), style);
}

// The marker kinds of one cell.
enum Mark : std::uint8_t { Blank, Primary, Secondary };

struct RowLabel {
  std::size_t column;
  std::string text;
  bool primary;
};

// Collects the drawn lines of one diagnostic in call order. It holds references to the diagnostic
// and the console, so both must outlive it.
class Drawing {
 public:
  Drawing(const Diagnostic& d, const vorn::Console& console, std::size_t width)
      : d_(d), console_(console), width_(width) {}

  // Lays one logical line out at the width under the diagnostic's policy.
  void fit(const SegmentLine& segments) { add(fit_segments(segments, width_, d_.overflow())); }
  // One logical line cut at the width.
  void cut(const SegmentLine& segments) { add(fit_segments(segments, width_, OverflowPolicy::Crop)); }
  void fit_text(std::string text) { fit({Segment(sanitize_terminal_controls(text))}); }

  // Moves the collected lines out, so it belongs after the last drawing call.
  std::vector<SegmentLine> take() { return std::move(lines_); }

  void headline() {
    SegmentLine line;
    const std::string message = sanitize_terminal_controls(d_.message());
    // With a level the line reads "error[E1]: message", without one "[E1] message". Level and code
    // share the level's style, while the message takes the headline style, or the message style
    // when there is no level.
    if (std::optional<Level> level = d_.level()) {
      const vorn::Style ls = style(*level, console_);
      line.emplace_back(std::string(level_word(*level)), ls);
      if (d_.code()) {
        vorn::Style cs = d_.code_url() ? ls.with_link(*d_.code_url()) : ls;
        line.emplace_back("[" + sanitize_terminal_controls(*d_.code()) + "]", cs);
      }
      const vorn::Style hs = themed(console_, "diagnostic.headline", "bold");
      line.emplace_back(": ", hs);
      if (auto s = styled_segment(message, hs)) line.push_back(std::move(*s));
    } else {
      if (d_.code()) line.emplace_back("[" + sanitize_terminal_controls(*d_.code()) + "] ");
      const vorn::Style ms = themed(console_, "diagnostic.message", "bold red");
      if (auto s = styled_segment(message, ms)) line.push_back(std::move(*s));
    }
    fit(line);
  }

  void location_line() {
    // Dereferences the location unchecked: the caller must test that one is set, as vorn_render
    // does.
    const Location& loc = *d_.location();
    SegmentLine line;
    line.emplace_back("  --> ", themed(console_, "diagnostic.gutter", "bold blue"));
    const hyperlink::Hyperlinker linker = d_.hyperlinker().value_or(hyperlink::Hyperlinker::disabled());
    vorn::Text text = linker.location(loc.path, loc.line, loc.column, vorn::Style());
    for (Segment& s : text.render(vorn::text_render::resolver(console_), vorn::Style())) line.push_back(std::move(s));
    cut(line);
  }

  // The attached trace at the full width, its locations drawn by the
  // diagnostic's hyperlinker; its lines are not filled out to the width.
  void trace(const StackTrace& trace, const vorn::ConsoleOptions& options) {
    const hyperlink::Hyperlinker linker = d_.hyperlinker().value_or(hyperlink::Hyperlinker::disabled());
    StackTraceView view(trace);
    view.show_library(false).locations(
        [linker](std::string_view path, std::optional<std::uint64_t> line, std::optional<std::uint64_t> column,
                 const vorn::Style& style) { return linker.location(path, line, column, style); });
    // The trace is laid out without a height limit because vorn_render cuts the complete list of
    // lines, trace included, at the end.
    vorn::ConsoleOptions at = options.update_width(width_);
    at.height.reset();
    add(console_.render_lines(view, at, false));
  }

  void snippet(const SourceSnippet& snip, bool first) {
    // rows() returns at least one row even for empty source, so rows.size() - 1 and the indexing
    // below hold.
    const std::vector<Line> rows = snip.rows();
    // The first and last rows each span covers.
    std::vector<std::pair<std::size_t, std::size_t>> covered;
    covered.reserve(snip.spans.size());
    for (const SpanLabel& span : snip.spans) covered.push_back(covered_rows(rows, span));
    // Seeded with the opposite ends, so that the min and max below narrow down to the covered
    // range. Without spans this range would be meaningless, hence the reset to row 0.
    std::size_t first_row = rows.size() - 1, last_row = 0;
    for (const auto& [a, b] : covered) {
      first_row = std::min(first_row, a);
      last_row = std::max(last_row, b);
    }
    if (covered.empty()) first_row = last_row = 0;
    const std::size_t gutter = digits(rows[last_row].number);
    // Compared before subtracting because the values are unsigned: with first_row 1 and 2 context
    // lines the result is 0, not a wrapped number.
    const std::size_t shown_first = first_row > snip.context_lines ? first_row - snip.context_lines : 0;
    // The context is capped at the number of rows before it is added, so a huge context_lines
    // cannot overflow the sum.
    const std::size_t shown_last = std::min(rows.size() - 1, last_row + std::min(snip.context_lines, rows.size()));
    const Location loc = snip.location();

    // The first snippet skips its header when the location line above already names the same path;
    // later snippets draw theirs even for that path.
    const bool header = !(first && d_.location() && d_.location()->path == snip.name);
    if (header) {
      SegmentLine line;
      line.emplace_back("--> ");
      std::string name = sanitize_terminal_controls(snip.name);
      std::optional<std::string> url;
      if (d_.hyperlinker()) url = d_.hyperlinker()->file_url(snip.name, loc.line, loc.column);
      if (auto s = styled_segment(std::move(name), url ? std::optional(vorn::Style().with_link(*url)) : std::nullopt))
        line.push_back(std::move(*s));
      cut(line);
    }
    const std::string blank_gutter = std::string(gutter, ' ') + " | ";
    // Secondary spans first, so that primary markers win where spans overlap.
    std::vector<std::size_t> order(snip.spans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so spans of the same kind keep the order they were added in, and of two
    // overlapping primaries the later one wins.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return !snip.spans[a].primary && snip.spans[b].primary; });

    // The spans covering a row, by their place in the painting order. With a
    // few spans each row tests them all; with many, they are grouped by
    // their first row and kept as the rows go by, so that each row looks only
    // at its own (those of row r are by_first[from[r - first_row],
    // from[r - first_row + 1]), ascending).
    const bool indexed = order.size() > 16;
    std::vector<std::size_t> from, by_first;
    if (indexed) {
      // A counting sort by first row. If the spans at painting places 0, 1, 2 start at relative
      // rows 0, 2, 0, the counts sum up to from = 0, 2, 2, 3 and by_first = 0, 2, 1: row 0 takes
      // places 0 and 2, row 1 none, row 2 place 1. The extra entry in `from` closes the last row's
      // range.
      from.assign(last_row - first_row + 2, 0);
      for (std::size_t i : order) ++from[covered[i].first - first_row + 1];
      for (std::size_t r = 1; r < from.size(); ++r) from[r] += from[r - 1];
      std::vector<std::size_t> next(from.begin(), from.end() - 1);
      by_first.resize(order.size());
      for (std::size_t k = 0; k < order.size(); ++k) by_first[next[covered[order[k]].first - first_row]++] = k;
    }
    // Used only when indexed: the painting places, ascending, of spans that have begun and not yet
    // ended.
    std::vector<std::size_t> covering;

    for (std::size_t r = shown_first; r <= shown_last; ++r) {
      const Line& row = rows[r];
      const std::string drawn = drawn_text(row.text);
      cut({Segment(fmt::format("{:>{}} | {}", row.number, gutter, drawn))});
      // Context rows outside the covered range get their text but no marker line.
      if (r < first_row || r > last_row) continue;
      std::vector<RowLabel> labels;
      // The cells each covering span marks, in painting order.
      struct Painted {
        std::size_t column, width;
        Mark mark;
      };
      std::vector<Painted> painted;
      std::optional<RowCells> measured;
      const auto paint = [&](std::size_t i) {
        const SpanLabel& span = snip.spans[i];
        // Measured at the first span that touches the row and shared by the others, so a row
        // without spans costs no measuring.
        if (!measured) measured.emplace(row.text, drawn);
        // Turns source offsets into offsets in the row's text, clipped at both ends. For a row
        // that starts at 10 with 5 bytes of text, a span 12..30 becomes 2..5, and one that began
        // on an earlier row starts at 0.
        const std::size_t rs = span.start < row.start ? 0 : std::min(span.start - row.start, row.text.size());
        const std::size_t re = span.end < row.start ? 0 : std::min(span.end - row.start, row.text.size());
        const auto [column, width] = measured->cells(rs, re);
        painted.push_back(Painted{column, width, span.primary ? Primary : Secondary});
        // A span over several rows shows its label once, under the last row it covers.
        if (span.label && r == covered[i].second) labels.push_back(RowLabel{column, *span.label, span.primary});
      };
      if (indexed) {
        const std::size_t had = covering.size();
        covering.insert(covering.end(), by_first.begin() + static_cast<std::ptrdiff_t>(from[r - first_row]),
                        by_first.begin() + static_cast<std::ptrdiff_t>(from[r - first_row + 1]));
        // The spans carried over and those starting here are each in ascending order; merging them
        // keeps the painting order, on which the precedence of primary markers rests.
        std::inplace_merge(covering.begin(), covering.begin() + static_cast<std::ptrdiff_t>(had), covering.end());
        std::size_t kept = 0;
        for (std::size_t k : covering) {
          paint(order[k]);
          // Spans that end on this row are dropped by compacting in place; `kept` does not run
          // ahead of the entry being read, so nothing unread is overwritten.
          if (covered[order[k]].second != r) covering[kept++] = k;
        }
        covering.resize(kept);
      } else {
        for (std::size_t i : order)
          if (r >= covered[i].first && r <= covered[i].second) paint(i);
      }
      if (painted.empty()) continue;
      // A later span's mark wins where spans overlap: painted from the last,
      // each cell once (`next` leads past the cells painted already).
      std::size_t cells = 0;
      for (const Painted& p : painted) cells = std::max(cells, p.column + p.width);
      std::vector<Mark> marks(cells, Blank);
      // next[c] == c means cell c is still unpainted; otherwise the links lead to the next
      // unpainted cell. The extra entry at `cells` is never painted, so each search ends there at
      // the latest.
      std::vector<std::size_t> next(cells + 1);
      for (std::size_t c = 0; c <= cells; ++c) next[c] = c;
      const auto unpainted = [&](std::size_t c) {
        while (next[c] != c) c = next[c] = next[next[c]];
        return c;
      };
      // Going from the last span to the first, a cell keeps the first mark it gets. With a
      // secondary over cells 0 to 4 and a primary over 2 and 3, the primary paints first, then the
      // secondary fills 0 and 1, jumps from 2 to 4, and the row reads "--^^-".
      for (std::size_t k = painted.size(); k-- > 0;) {
        const Painted& p = painted[k];
        for (std::size_t c = unpainted(p.column); c < p.column + p.width; c = unpainted(c)) {
          marks[c] = p.mark;
          next[c] = c + 1;
        }
      }
      // The rightmost label goes beside the markers and the others below it, from right to left,
      // each on its own line at its span's column. Labels at columns 2, 6 and 10 are drawn in the
      // order 10, 6, 2.
      std::stable_sort(labels.begin(), labels.end(),
                       [](const RowLabel& a, const RowLabel& b) { return a.column < b.column; });
      SegmentLine line;
      line.emplace_back(blank_gutter);
      for (std::size_t at = 0; at < marks.size();) {
        std::size_t to = at;
        while (to < marks.size() && marks[to] == marks[at]) ++to;
        const std::size_t n = to - at;
        switch (marks[at]) {
          case Blank: line.emplace_back(std::string(n, ' ')); break;
          case Primary: line.emplace_back(std::string(n, '^'), primary_); break;
          case Secondary: line.emplace_back(std::string(n, '-'), secondary_); break;
        }
        at = to;
      }
      if (!labels.empty()) {
        line.emplace_back(" ");
        const RowLabel& last = labels.back();
        if (auto s = styled_segment(sanitize_terminal_controls(last.text), last.primary ? primary_ : secondary_))
          line.push_back(std::move(*s));
      }
      cut(Segment::simplify(line));
      for (std::size_t k = labels.size(); k-- > 1;) {
        const RowLabel& l = labels[k - 1];
        SegmentLine below;
        below.emplace_back(blank_gutter + std::string(l.column, ' '));
        if (auto s = styled_segment(sanitize_terminal_controls(l.text), l.primary ? primary_ : secondary_))
          below.push_back(std::move(*s));
        cut(below);
      }
    }
  }

  // The edit is optional: without one only the message is drawn. The column and width of the edit
  // are already in drawn cells, so they translate directly into spaces and plus signs.
  void suggestion(const Suggestion& s) {
    fit_text("help: " + s.message);
    if (!s.edit) return;
    const SuggestionEdit& e = *s.edit;
    const std::size_t g = digits(e.line_number);
    cut({Segment(fmt::format("{:>{}} | {}", e.line_number, g, sanitize_terminal_controls(e.line)))});
    cut({Segment(std::string(g, ' ') + " | " + std::string(e.column, ' ')),
         Segment(std::string(e.width, '+'), themed(console_, "diagnostic.suggestion", "green"))});
  }

  // Must run before the first snippet() call, which reads both styles. Without a level they stay
  // unset and the markers and labels are drawn unstyled.
  void set_marker_styles() {
    if (std::optional<Level> level = d_.level()) {
      primary_ = style(*level, console_);
      secondary_ = themed(console_, "diagnostic.secondary", "bold blue");
    }
  }

 private:
  void add(vorn::Lines lines) {
    // A logical line that lays out to nothing still takes one blank line.
    if (lines.empty()) lines.emplace_back();
    for (SegmentLine& l : lines) lines_.push_back(std::move(l));
  }

  // The first and last row indices a span covers (rows are in order).
  static std::pair<std::size_t, std::size_t> covered_rows(const std::vector<Line>& rows, const SpanLabel& span) {
    // The first row whose end reaches the span's start.
    auto first = std::lower_bound(rows.begin(), rows.end(), span.start,
                                  [](const Line& row, std::size_t at) { return row.end < at; });
    // A span that starts beyond the source is attached to the last row instead of to none.
    if (first == rows.end()) --first;
    if (span.start == span.end) {
      const std::size_t i = static_cast<std::size_t>(first - rows.begin());
      return {i, i};
    }
    // The last row that starts before the span's end.
    auto past = std::lower_bound(rows.begin(), rows.end(), span.end,
                                 [](const Line& row, std::size_t at) { return row.start < at; });
    // `past` is the first row starting at or after the span's end, so the row before it is the
    // last one covered. In "ab\ncd\nef" the rows start at 0, 3 and 6; a span 1..6 covers rows 0
    // and 1, because it ends where row 2 begins.
    std::size_t last = static_cast<std::size_t>(past - rows.begin());
    last = last == 0 ? 0 : last - 1;
    const std::size_t f = static_cast<std::size_t>(first - rows.begin());
    // The max keeps the pair in order even for a span whose end lies before its start.
    return {f, std::max(f, last)};
  }

  const Diagnostic& d_;
  const vorn::Console& console_;
  std::size_t width_;
  std::vector<SegmentLine> lines_;
  std::optional<vorn::Style> primary_;
  std::optional<vorn::Style> secondary_;
};

}  // namespace

std::string_view level_word(Level level) { return LEVEL_WORDS[static_cast<std::size_t>(level)]; }

// Looks up names such as "diagnostic.error" in the theme, so a theme can restyle each level on its
// own.
vorn::Style style(Level level, const vorn::Console& console) {
  return themed(console, fmt::format("diagnostic.{}", level_word(level)),
                LEVEL_DEFAULTS[static_cast<std::size_t>(level)]);
}

vorn::Result<SourceSnippet, DiagnosticError> SourceSnippet::make(std::string name, std::string source,
                                                                 std::size_t start, std::size_t end,
                                                                 std::size_t context_lines) {
  // The range is half open and may be empty. A reversed range, one past the source, or one that
  // splits a UTF-8 character is refused here, before the strings are moved; spans added to the
  // struct directly do not pass this test.
  if (start > end || end > source.size() || !char_boundary(source, start) || !char_boundary(source, end))
    return vorn::err(DiagnosticError{});
  SourceSnippet s;
  s.name = std::move(name);
  s.source = std::move(source);
  s.context_lines = context_lines;
  s.spans.push_back(SpanLabel{std::nullopt, start, end, true});
  return s;
}

Location SourceSnippet::location() const {
  // The place of the first span's start, or of the source's start when there are no spans, clamped
  // to the source.
  const std::size_t at = std::min(spans.empty() ? 0 : spans.front().start, source.size());
  const std::string_view before(source.data(), at);
  const std::size_t line = first_line + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  const std::size_t column = 1 + vorn::utf8::char_count(before.substr(line_start));
  return Location{name, line, column};
}

std::vector<Line> SourceSnippet::rows() const {
  std::vector<Line> out;
  const std::string_view s = source;
  std::size_t start = 0;
  std::size_t number = first_line;
  while (true) {
    const std::size_t nl = s.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::string_view text = s.substr(start, end - start);
    // The carriage return is left out of the text, but `end` still points at the newline, so
    // offsets keep matching the source: "a\r\nb" gives "a" with 0..2 and "b" with 3..4. Code using
    // these offsets must clamp them to the text's size.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    out.push_back(Line{text, number++, start, end});
    // The test comes after the push, so empty source yields one empty row and a final newline
    // yields an empty row after it.
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// An empty span belongs to the row it touches, both ends included. Any other span may start on the
// row's newline, but one that ends exactly where the row starts does not cover it.
bool covers(const SpanLabel& span, const Line& row) {
  if (span.start == span.end) return row.start <= span.start && span.start <= row.end;
  return span.start <= row.end && span.end > row.start;
}

std::pair<std::size_t, std::size_t> marker_cells(std::string_view text, std::size_t start, std::size_t end) {
  return RowCells(text).cells(start, end);
}


vorn::Result<Suggestion, DiagnosticError> Suggestion::replace(std::string message, std::string_view source,
                                                              std::size_t start, std::size_t end,
                                                              std::string_view replacement) {
  // Offsets past the source are clamped here rather than refused; only a reversed range or a split
  // character fails.
  start = std::min(start, source.size());
  end = std::min(end, source.size());
  if (end < start || !char_boundary(source, start) || !char_boundary(source, end))
    return vorn::err(DiagnosticError{});
  // The search begins before `start`, so a newline at `start` itself counts as the end of the
  // edited line. Offset 0 is handled apart because start - 1 would wrap.
  const std::size_t nl_before = start == 0 ? std::string_view::npos : source.rfind('\n', start - 1);
  const std::size_t line_start = nl_before == std::string_view::npos ? 0 : nl_before + 1;
  const std::size_t nl_after = source.find('\n', start);
  const std::size_t line_end = nl_after == std::string_view::npos ? source.size() : nl_after;
  std::string_view line = source.substr(line_start, line_end - line_start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t a = std::min(start - line_start, line.size());
  // Only the line holding `start` is shown, so a range reaching into later lines is cut at this
  // line's end. For "let x = 1;" with 4..5 replaced by "count", a is 4, b is 5, and the line
  // becomes "let count = 1;" with column 4 and width 5.
  const std::size_t b = std::max(a, std::min(std::min(end, line_end) - line_start, line.size()));
  std::string edited;
  edited.reserve(line.size() + replacement.size());
  edited.append(line.substr(0, a));
  edited.append(replacement);
  edited.append(line.substr(b));
  // Measured on the line with its tabs still in, since marker_cells does its own expansion; the
  // stored text is expanded afterwards to match these columns. An empty replacement still gets a
  // width of at least 1.
  const auto [column, width] = marker_cells(edited, a, a + replacement.size());
  vorn::Text stored(edited);
  stored.expand_tabs(8);
  const std::size_t number =
      1 + static_cast<std::size_t>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
  return Suggestion{std::move(message), SuggestionEdit{stored.plain(), number, column, width}};
}

Diagnostic Diagnostic::from_error(const ErrorValue& error, std::size_t max_causes) {
  Diagnostic d(error.display());
  std::set<std::pair<const void*, std::type_index>> seen;
  // The cast gives the address of the complete object whatever base the reference has. The type is
  // compared too, because an error and a member at its very beginning can share an address.
  auto identity = [](const ErrorValue& e) {
    return std::make_pair(dynamic_cast<const void*>(&e), std::type_index(typeid(e)));
  };
  seen.insert(identity(error));
  for (const ErrorValue* cause = error.source_error(); cause != nullptr; cause = cause->source_error()) {
    // The limit is tested before the cycle, and the marker comes on top of it: with max_causes 2
    // and three causes the list holds two texts and "[truncated]". With 0, any cause at all leaves
    // just the marker.
    if (d.causes_.size() >= max_causes) {
      d.causes_.emplace_back("[truncated]");
      break;
    }
    if (!seen.insert(identity(*cause)).second) {
      d.causes_.emplace_back("[cycle]");
      break;
    }
    d.causes_.push_back(cause->display());
  }
  return d;
}

// The setters consume an rvalue and return the moved diagnostic, so they chain on a temporary; a
// named one needs std::move and must take the result back. Those for a single value, like this
// one, replace what was set before.
Diagnostic Diagnostic::level(std::optional<Level> level) && {
  level_ = level;
  return std::move(*this);
}
Diagnostic Diagnostic::code(std::string code) && {
  code_ = std::move(code);
  return std::move(*this);
}
Diagnostic Diagnostic::code_url(std::string url) && {
  code_url_ = std::move(url);
  return std::move(*this);
}
Diagnostic Diagnostic::location(Location location) && {
  location_ = std::move(location);
  return std::move(*this);
}
// The setters for lists append, so entries are drawn in the order of the calls; causes added here
// follow those from from_error.
Diagnostic Diagnostic::cause(std::string text) && {
  causes_.push_back(std::move(text));
  return std::move(*this);
}
Diagnostic Diagnostic::note(std::string text) && {
  notes_.push_back(std::move(text));
  return std::move(*this);
}
Diagnostic Diagnostic::help(std::string text) && {
  help_.push_back(std::move(text));
  return std::move(*this);
}
Diagnostic Diagnostic::label(std::string text) && {
  labels_.push_back(std::move(text));
  return std::move(*this);
}
Diagnostic Diagnostic::suggestion(Suggestion suggestion) && {
  suggestions_.push_back(std::move(suggestion));
  return std::move(*this);
}
Diagnostic Diagnostic::snippet(SourceSnippet snippet) && {
  snippets_.push_back(std::move(snippet));
  return std::move(*this);
}
Diagnostic Diagnostic::metadata(std::string key, event::Value value) && {
  metadata_.emplace_back(std::move(key), std::move(value));
  return std::move(*this);
}
Diagnostic Diagnostic::trace(StackTrace trace) && {
  trace_ = std::move(trace);
  return std::move(*this);
}
Diagnostic Diagnostic::hyperlinker(std::optional<hyperlink::Hyperlinker> hyperlinker) && {
  hyperlinker_ = std::move(hyperlinker);
  return std::move(*this);
}
Diagnostic Diagnostic::view(View view) && {
  view_ = view;
  return std::move(*this);
}
Diagnostic Diagnostic::overflow(OverflowPolicy policy) && {
  overflow_ = policy;
  return std::move(*this);
}

// An explicit location wins over the first snippet's. vorn_render tests location_ directly
// instead, because a snippet without one draws its own header with the place.
std::optional<Location> Diagnostic::get_location() const {
  if (location_) return location_;
  if (!snippets_.empty()) return snippets_.front().location();
  return std::nullopt;
}

std::vector<vorn::Segment> Diagnostic::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  const std::size_t width = options.max_width;
  if (width == 0 || (options.height && *options.height == 0)) return {};
  Drawing draw(*this, console, width);
  draw.headline();
  if (location_) draw.location_line();
  for (const std::string& c : causes_) draw.fit_text("caused by: " + c);
  // Any view but Expanded ends after the headline, location and causes.
  if (view_ == View::Expanded) {
    for (const std::string& l : labels_) draw.fit_text(l);
    draw.set_marker_styles();
    for (std::size_t i = 0; i < snippets_.size(); ++i) draw.snippet(snippets_[i], i == 0);
    for (const auto& [key, value] : metadata_) draw.fit_text(key + "=" + value.format(true, 0));
    for (const std::string& n : notes_) draw.fit_text("note: " + n);
    for (const std::string& h : help_) draw.fit_text("help: " + h);
    for (const Suggestion& s : suggestions_) draw.suggestion(s);
    if (trace_) draw.trace(*trace_, options);
  }
  std::vector<SegmentLine> lines = draw.take();
  // Cutting the finished list keeps the topmost lines, so the headline survives a small height.
  if (options.height && lines.size() > *options.height) lines.resize(*options.height);
  return event::flatten(std::move(lines));
}

// Ignores the width and the view: labels, notes and help are included even where the drawing
// leaves them out, while source rows, metadata and the trace are not. The code's URL is spelled
// out, since a link would not show in plain text.
std::string Diagnostic::accessible_text(std::size_t) const {
  std::string out;
  auto line = [&](std::string_view prefix, std::string_view text) {
    // Newlines go between entries only, so the result does not end in one of its own.
    if (!out.empty()) out += '\n';
    out += prefix;
    out += text;
  };
  const std::string code = code_ ? "[" + *code_ + "]" : std::string();
  if (level_) line("", fmt::format("{}{}: {}", level_word(*level_), code, message_));
  else line("", code_ ? fmt::format("{} {}", code, message_) : message_);
  if (code_url_) line("documentation: ", "<" + *code_url_ + ">");
  if (std::optional<Location> where = get_location()) {
    std::string text = where->path;
    // The column is given only together with a line, as "path:3:7", "path:3" or just the path.
    if (where->line) {
      text += fmt::format(":{}", *where->line);
      if (where->column) text += fmt::format(":{}", *where->column);
    }
    line("location: ", text);
  }
  for (const std::string& c : causes_) line("caused by: ", c);
  for (const std::string& l : labels_) line("label: ", l);
  for (const std::string& n : notes_) line("note: ", n);
  for (const std::string& h : help_) line("help: ", h);
  for (const Suggestion& s : suggestions_) line("suggestion: ", s.message);
  // Messages come from compilers, logs and files: their controls are spoken
  // as the drawing shows them, never sent.
  if (sanitize::has_terminal_controls(out)) return sanitize::sanitize_terminal_controls(out);
  return out;
}

}  // namespace vorn_ext::diagnostic
