#include "vorn_ext/diagnostic/source_view.h"

#include <algorithm>
#include <limits>
#include <set>
#include <span>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/syntax.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/wrap.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::diagnostic {

namespace {

constexpr std::size_t SIZE_MAX_VALUE = std::numeric_limits<std::size_t>::max();

std::size_t view_saturating_add(std::size_t a, std::size_t b) { return a > SIZE_MAX_VALUE - b ? SIZE_MAX_VALUE : a + b; }

std::size_t view_digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::vector<std::string_view> view_source_lines(std::string_view code) {
  std::vector<std::string_view> lines;
  if (code.empty()) return lines;
  if (code.ends_with('\n')) code.remove_suffix(1);
  if (code.ends_with('\r')) code.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = code.find('\n', start);
    std::string_view line = code.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

char view_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

vorn::Style view_fixed_style(std::string_view definition) {
  vorn::VornResult<vorn::Style> s = vorn::Style::parse(definition);
  return s ? *s : vorn::Style();
}

// The gutter's digits: those of the last line's number.
std::size_t gutter_digits(std::size_t line_count, std::size_t start_line) {
  return view_digits(view_saturating_add(line_count == 0 ? 0 : line_count - 1, start_line));
}

// A run of one line text with its resolved style; `covered` when a span of
// the text (or a match) lies over it.
struct RowPiece {
  std::size_t start, end;
  vorn::Style style;
  bool covered;
};

// The pieces of `line` between the row bounds, span ends and the `hits` (the
// search's matches: sorted, apart, within the text), one after the other,
// styled as a render of the text would style them were each match a span
// stylized last with `hit`. Only the text's own spans are held: a line of
// many matches costs no more than their ranges.
class PieceSweep {
 public:
  PieceSweep(const vorn::Text& line, const vorn::Style& base, const vorn::StyleResolver& resolve,
             const std::vector<std::size_t>& bounds, std::span<const std::pair<std::size_t, std::size_t>> hits,
             const vorn::Style& hit)
      : base_(base), bounds_(bounds), hits_(hits), hit_(hit) {
    const std::size_t size = line.plain().size();
    for (const vorn::Span& s : line.spans()) {
      const std::size_t end = std::min(s.end, size);
      if (s.start < end) spans_.push_back(Live{s.start, end, resolve(s.style)});
    }
    by_start_.resize(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) by_start_[i] = i;
    std::stable_sort(by_start_.begin(), by_start_.end(),
                     [&](std::size_t a, std::size_t b) { return spans_[a].start < spans_[b].start; });
    at_ = bounds_.empty() ? 0 : bounds_.front();
  }

  // The next piece, or false after the last.
  bool next(RowPiece& piece) {
    // What covers the piece from `at_`: the spans started and not ended
    // there, and the match (the first not ended there) when it has begun.
    while (next_start_ < by_start_.size() && spans_[by_start_[next_start_]].start <= at_) {
      const std::size_t i = by_start_[next_start_++];
      active_.insert(i);
      ending_.emplace(spans_[i].end, i);
    }
    while (!ending_.empty() && ending_.begin()->first <= at_) {
      active_.erase(ending_.begin()->second);
      ending_.erase(ending_.begin());
    }
    while (next_hit_ < hits_.size() && hits_[next_hit_].second <= at_) ++next_hit_;
    while (next_bound_ < bounds_.size() && bounds_[next_bound_] <= at_) ++next_bound_;
    if (next_bound_ == bounds_.size()) return false;
    // It ends at the first edge past `at_`: a row bound, a span's start or
    // end, or the match's start or end. (A span not started yet ends after
    // it starts.)
    std::size_t to = bounds_[next_bound_];
    if (next_start_ < by_start_.size()) to = std::min(to, spans_[by_start_[next_start_]].start);
    if (!ending_.empty()) to = std::min(to, ending_.begin()->first);
    const bool in_hit = next_hit_ < hits_.size() && hits_[next_hit_].first <= at_;
    if (next_hit_ < hits_.size()) to = std::min(to, in_hit ? hits_[next_hit_].second : hits_[next_hit_].first);
    vorn::Style style = base_;
    for (std::size_t i : active_) style = vorn::Style::combine(style, spans_[i].style);
    if (in_hit) style = vorn::Style::combine(style, hit_);
    piece = RowPiece{at_, to, std::move(style), in_hit || !active_.empty()};
    at_ = to;
    return true;
  }

 private:
  struct Live {
    std::size_t start, end;
    vorn::Style style;
  };

  const vorn::Style& base_;
  const std::vector<std::size_t>& bounds_;
  std::span<const std::pair<std::size_t, std::size_t>> hits_;
  const vorn::Style& hit_;
  std::vector<Live> spans_;
  std::vector<std::size_t> by_start_;
  std::set<std::size_t> active_;                          // span indexes, in text order
  std::set<std::pair<std::size_t, std::size_t>> ending_;  // (end, index)
  std::size_t at_ = 0;
  std::size_t next_bound_ = 0, next_start_ = 0, next_hit_ = 0;
};

bool view_space_at(std::string_view s, std::size_t start) {
  char32_t c = 0;
  vorn::utf8::decode(s, start, c);
  return vorn::utf8::is_unicode_space(c);
}

// One highlighted line cut into rows of exactly `width` cells, each handed
// to `row` in order as it is made, the `hits` (sorted, apart) styled `hit`
// over the rest.
template <typename Row>
void for_each_row_of(vorn::Text& line, const vorn::Console& console, std::size_t width,
                     std::span<const std::pair<std::size_t, std::size_t>> hits, const vorn::Style& hit,
                     Row&& row_out) {
  const std::string& plain = line.plain();
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  if (plain.find_first_of("\t\n") != std::string::npos) {
    for (auto [start, end] : hits) {
      end = std::min(end, plain.size());
      if (start < end) line.stylize(vorn::StyleType(hit), start, end);
    }
    for (vorn::Line& row : line.render_lines_wrapped(resolve, vorn::Style(), width, vorn::Justify::Default,
                                                     vorn::Overflow::Fold, false))
      row_out(std::move(row));
    return;
  }
  const vorn::Style base = resolve(line.style());
  const vorn::Style hit_style = resolve(vorn::StyleType(hit));
  // (Within the text, as a span of the text would be.)
  std::size_t within = hits.size();
  while (within > 0 && std::min(hits[within - 1].second, plain.size()) <= hits[within - 1].first) --within;

  // Row bounds: the wrap's break positions (character indexes) as byte offsets.
  std::vector<std::size_t> bounds{0};
  {
    const std::vector<std::size_t> breaks = vorn::wrap::divide_line(plain, width, true);
    std::size_t chars = 0;
    std::size_t k = 0;
    char32_t c = 0;
    for (std::size_t i = 0; i < plain.size() && k < breaks.size();) {
      while (k < breaks.size() && breaks[k] == chars) {
        if (bounds.back() != i) bounds.push_back(i);
        ++k;
      }
      i += vorn::utf8::decode(plain, i, c);
      ++chars;
    }
    if (bounds.back() != plain.size() || plain.empty()) bounds.push_back(plain.size());
  }

  PieceSweep pieces(line, base, resolve, bounds, hits.first(within), hit_style);
  RowPiece piece;
  bool held = pieces.next(piece);
  std::vector<RowPiece> row;
  for (std::size_t r = 0; r + 1 < bounds.size(); ++r) {
    const std::size_t row_end = bounds[r + 1];
    row.clear();
    for (; held && piece.end <= row_end; held = pieces.next(piece)) row.push_back(std::move(piece));
    // Characters beyond the width: blanks at the end go first.
    std::size_t chars = 0;
    for (const RowPiece& piece : row) chars += vorn::utf8::char_count(std::string_view(plain).substr(piece.start, piece.end - piece.start));
    std::size_t excess = chars > width ? chars - width : 0;
    while (excess > 0 && !row.empty()) {
      RowPiece& last = row.back();
      if (last.start == last.end) {
        row.pop_back();
        continue;
      }
      const std::size_t at = vorn::utf8::floor_boundary(plain, last.end - 1);
      if (!view_space_at(plain, at)) break;
      last.end = at;
      --excess;
      if (last.start == last.end) row.pop_back();
    }
    vorn::Line segments;
    std::size_t cells = 0;
    for (const RowPiece& piece : row) {
      segments.emplace_back(plain.substr(piece.start, piece.end - piece.start), piece.style);
      cells += segments.back().cell_length();
    }
    if (cells < width) {
      std::string pad(width - cells, ' ');
      if (!row.empty() && row.back().style == base && !row.back().covered) segments.back().text += pad;
      else segments.emplace_back(std::move(pad), base);
    } else if (cells > width) {
      segments = vorn::Segment::adjust_line_length(segments, width);
    }
    row_out(std::move(segments));
  }
}

}  // namespace

std::string expand_tabs(std::string_view line, std::size_t tab_size) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string out;
  if (tab_size == 0) {
    // No tab stops: each tab expands to nothing.
    for (char c : line) {
      if (c != '\t') out.push_back(c);
    }
    return out;
  }
  out.reserve(line.size() + tab_size);
  std::size_t column = 0;
  char32_t c = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t n = vorn::utf8::decode(line, i, c);
    if (c == '\t') {
      const std::size_t spaces = tab_size - column % tab_size;
      out.append(spaces, ' ');
      column += spaces;
    } else {
      out.append(line.substr(i, n));
      column += vorn::cells::char_cell_width(c);
    }
    i += n;
  }
  return out;
}

SourceView::SourceView(std::string code_text, std::string language_name)
    : code(std::move(code_text)), language(std::move(language_name)) {}

SourceView SourceView::start_line(std::size_t number) && {
  set_start_line(number);
  return std::move(*this);
}

void SourceView::set_search(std::optional<std::string> search) {
  if (search && search->empty()) search.reset();
  if (search)
    for (char& c : *search) c = view_ascii_lower(c);
  search_ = std::move(search);
}

std::vector<std::pair<std::size_t, std::size_t>> SourceView::match_ranges(std::string_view line) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (!search_) return out;
  const std::string& needle = *search_;  // already lower-cased
  // Knuth-Morris-Pratt, restarting after each occurrence so that they never
  // overlap: linear in the line whatever the search holds.
  std::vector<std::size_t> fail(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = view_ascii_lower(line[i]);
    while (k > 0 && c != needle[k]) k = fail[k - 1];
    if (c == needle[k]) ++k;
    if (k == needle.size()) {
      out.emplace_back(i + 1 - k, i + 1);
      k = 0;
    }
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> SourceView::matches() const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (!search_) return out;
  const std::vector<std::string_view> lines = view_source_lines(code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t n = match_ranges(expand_tabs(lines[i], tab_size)).size();
    if (n > 0) out.emplace_back(view_saturating_add(i, start_line_), n);
  }
  return out;
}

vorn::Measurement SourceView::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  const std::vector<std::string_view> lines = view_source_lines(code);
  std::size_t widest = 0;
  for (std::string_view l : lines) widest = std::max(widest, vorn::cells::cell_len(expand_tabs(l, tab_size)));
  const std::size_t gutter = line_numbers ? gutter_digits(lines.size(), start_line_) + 3 : 0;
  const std::size_t maximum = std::min(view_saturating_add(gutter, widest), options.max_width);
  const std::size_t minimum = std::min({gutter + 1, options.max_width, maximum});
  return vorn::Measurement{minimum, maximum};
}

namespace {

// Lines highlighted in a first pass when a long view is streamed: enough for
// the first screen of any terminal, cheap next to the whole file.
constexpr std::size_t FIRST_PASS_LINES = 256;

// Segments gathered before a streamed view hands them on, within a line.
constexpr std::size_t STREAMED_SEGMENTS = 4096;

}  // namespace

std::vector<vorn::Text> SourceView::highlighted_lines(const vorn::Console& console,
                                                      const std::vector<std::string_view>& lines,
                                                      std::size_t count) const {
  // The highlighter sees the source lines made inert and joined by line feeds,
  // so that no control character of the file reaches the terminal and every
  // highlighted line is one source line (a lone carriage return shows as a
  // symbol instead of starting a line). A first part of the lines ends in a
  // line feed, as it does within the whole code, so that its last line is
  // highlighted as it is there.
  count = std::min(count, lines.size());
  std::string inert;
  inert.reserve(code.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) inert += '\n';
    if (sanitize::has_terminal_controls(lines[i])) inert += sanitize::sanitize_terminal_controls(lines[i]);
    else inert.append(lines[i]);
  }
  if (count < lines.size()) inert += '\n';
  vorn::syntax::Syntax syntax(std::move(inert), language);
  syntax.tab_size = tab_size;
  if (theme) syntax.theme = *theme;
  const vorn::Text highlighted = syntax.highlight_for(console);
  std::vector<vorn::Text> texts;
  if (auto split = highlighted.split("\n", false, true)) texts = std::move(*split);
  if (texts.size() > count) texts.resize(count);
  return texts;
}

// What the rows of one source line are drawn with.
struct SourceView::RowLayout {
  std::size_t digits, gutter, width;
  vorn::Style dim, hit_number, hit;
  std::string separator;
};

SourceView::RowLayout SourceView::row_layout(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                             std::size_t line_count) const {
  RowLayout layout;
  layout.digits = gutter_digits(line_count, start_line_);
  layout.gutter = line_numbers ? layout.digits + 3 : 0;
  layout.width = std::max<std::size_t>(options.max_width > layout.gutter ? options.max_width - layout.gutter : 0, 1);
  layout.dim = view_fixed_style("dim");
  layout.hit_number = view_fixed_style("bold yellow");
  layout.hit = view_fixed_style("black on yellow");
  layout.separator = console.ascii_only() || options.ascii_only() ? " | " : " │ ";
  return layout;
}

void SourceView::append_rows(const vorn::Console& console, const RowLayout& layout, std::size_t index,
                             vorn::Text& text, std::vector<vorn::Segment>& out, vorn::SegmentSink* sink) const {
  if (text.plain().ends_with('\r')) text.right_crop(1);
  const auto ranges = match_ranges(text.plain());
  const std::size_t number = view_saturating_add(index, start_line_);
  std::size_t k = 0;
  const auto add_row = [&](vorn::Line&& row) {
    if (index > 0 || k > 0) out.push_back(vorn::Segment::line());
    if (line_numbers) {
      std::string field = k == 0 ? std::to_string(number) : std::string();
      if (field.size() < layout.digits) field.insert(0, layout.digits - field.size(), ' ');
      out.emplace_back(std::move(field), ranges.empty() ? layout.dim : layout.hit_number);
      out.emplace_back(layout.separator, layout.dim);
    }
    for (vorn::Segment& s : row) out.push_back(std::move(s));
    ++k;
    if (sink && out.size() >= STREAMED_SEGMENTS) {
      sink->write(out);
      out.clear();
    }
  };
  for_each_row_of(text, console, layout.width, ranges, layout.hit, add_row);
  if (k == 0) add_row(vorn::Line());
}

std::vector<vorn::Segment> SourceView::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> out;
  const std::vector<std::string_view> lines = view_source_lines(code);
  if (lines.empty()) return out;
  std::vector<vorn::Text> texts = highlighted_lines(console, lines, lines.size());
  const RowLayout layout = row_layout(console, options, lines.size());
  // A newline, the number, the separator and one piece for most rows.
  out.reserve(texts.size() * (line_numbers ? 4 : 2));
  for (std::size_t i = 0; i < texts.size(); ++i) append_rows(console, layout, i, texts[i], out);
  return out;
}

void SourceView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                    vorn::SegmentSink& sink) const {
  const std::vector<std::string_view> lines = view_source_lines(code);
  if (lines.empty()) return;
  const RowLayout layout = row_layout(console, options, lines.size());
  std::vector<vorn::Segment> out;
  std::size_t done = 0;
  const auto emit = [&](std::vector<vorn::Text>& texts) {
    for (std::size_t i = done; i < texts.size(); ++i) {
      append_rows(console, layout, i, texts[i], out, &sink);
      if (!out.empty()) sink.write(out);
      out.clear();
      texts[i] = vorn::Text();  // (its spans and text go with it)
    }
    done = std::max(done, texts.size());
  };
  // The first screen goes out before a long file is highlighted whole: the
  // lines of a first pass, then the rest of the lines of a pass over all of
  // them (a line's colours depend only on the lines before it).
  const std::size_t first = std::max(FIRST_PASS_LINES, console.height() * 2);
  if (lines.size() > first) {
    std::vector<vorn::Text> texts = highlighted_lines(console, lines, first);
    emit(texts);
  }
  std::vector<vorn::Text> texts = highlighted_lines(console, lines, lines.size());
  emit(texts);
}

}  // namespace vorn_ext::diagnostic
