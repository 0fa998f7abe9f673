#include "vorn_ext/diagnostic/source_view.h"

#include <algorithm>
#include <limits>
#include <set>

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
// the text lies over it.
struct RowPiece {
  std::size_t start, end;
  vorn::Style style;
  bool covered;
};

// The pieces of `line` between the row bounds and span ends, styled as a
// render of the text would style them.
std::vector<RowPiece> pieces_of(const vorn::Text& line, const vorn::Style& base, const vorn::StyleResolver& resolve,
                             const std::vector<std::size_t>& bounds) {
  const std::string& plain = line.plain();
  struct Live {
    std::size_t start, end, index;
    vorn::Style style;
  };
  std::vector<Live> spans;
  for (const vorn::Span& s : line.spans()) {
    const std::size_t end = std::min(s.end, plain.size());
    if (s.start < end) spans.push_back(Live{s.start, end, spans.size(), resolve(s.style)});
  }
  std::vector<std::size_t> cuts = bounds;
  for (const Live& s : spans) {
    cuts.push_back(s.start);
    cuts.push_back(s.end);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<std::size_t> by_start(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) by_start[i] = i;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::size_t a, std::size_t b) { return spans[a].start < spans[b].start; });
  std::set<std::size_t> active;                          // span indexes, in text order
  std::set<std::pair<std::size_t, std::size_t>> ending;  // (end, index)
  std::size_t next = 0;
  std::vector<RowPiece> out;
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    const std::size_t at = cuts[c];
    while (next < by_start.size() && spans[by_start[next]].start <= at) {
      const std::size_t i = by_start[next++];
      active.insert(i);
      ending.emplace(spans[i].end, i);
    }
    while (!ending.empty() && ending.begin()->first <= at) {
      active.erase(ending.begin()->second);
      ending.erase(ending.begin());
    }
    vorn::Style style = base;
    for (std::size_t i : active) style = vorn::Style::combine(style, spans[i].style);
    out.push_back(RowPiece{at, cuts[c + 1], std::move(style), !active.empty()});
  }
  return out;
}

bool view_space_at(std::string_view s, std::size_t start) {
  char32_t c = 0;
  vorn::utf8::decode(s, start, c);
  return vorn::utf8::is_unicode_space(c);
}

// One highlighted line cut into rows of exactly `width` cells.
vorn::Lines rows_of(const vorn::Text& line, const vorn::Console& console, std::size_t width) {
  const std::string& plain = line.plain();
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  if (plain.find_first_of("\t\n") != std::string::npos)
    return line.render_lines_wrapped(resolve, vorn::Style(), width, vorn::Justify::Default, vorn::Overflow::Fold,
                                     false);
  const vorn::Style base = resolve(line.style());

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

  const std::vector<RowPiece> pieces = pieces_of(line, base, resolve, bounds);
  vorn::Lines rows;
  std::size_t p = 0;
  for (std::size_t r = 0; r + 1 < bounds.size(); ++r) {
    const std::size_t row_end = bounds[r + 1];
    std::vector<RowPiece> row;
    while (p < pieces.size() && pieces[p].end <= row_end) row.push_back(pieces[p++]);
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
    rows.push_back(std::move(segments));
  }
  return rows;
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
                             vorn::Text& text, std::vector<vorn::Segment>& out) const {
  if (text.plain().ends_with('\r')) text.right_crop(1);
  const auto ranges = match_ranges(text.plain());
  for (auto [start, end] : ranges) {
    end = std::min(end, text.plain().size());
    if (start < end) text.stylize(vorn::StyleType(layout.hit), start, end);
  }
  vorn::Lines rows = rows_of(text, console, layout.width);
  if (rows.empty()) rows.emplace_back();
  const std::size_t number = view_saturating_add(index, start_line_);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (index > 0 || k > 0) out.push_back(vorn::Segment::line());
    if (line_numbers) {
      std::string field = k == 0 ? std::to_string(number) : std::string();
      if (field.size() < layout.digits) field.insert(0, layout.digits - field.size(), ' ');
      out.emplace_back(std::move(field), ranges.empty() ? layout.dim : layout.hit_number);
      out.emplace_back(layout.separator, layout.dim);
    }
    for (vorn::Segment& s : rows[k]) out.push_back(std::move(s));
  }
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
  const std::size_t first = std::max(FIRST_PASS_LINES, console.height() * 2);
  if (lines.size() <= first) {
    std::vector<vorn::Segment> out = vorn_render(console, options);
    if (!out.empty()) sink.write(out);
    return;
  }
  // The first screen goes out before the whole file is highlighted: the
  // lines of a first pass, then the rest of the lines of a pass over all of
  // them (a line's colours depend only on the lines before it).
  const RowLayout layout = row_layout(console, options, lines.size());
  std::vector<vorn::Segment> out;
  std::vector<vorn::Text> texts = highlighted_lines(console, lines, first);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out.clear();
    append_rows(console, layout, i, texts[i], out);
    sink.write(out);
  }
  const std::size_t done = texts.size();
  texts = highlighted_lines(console, lines, lines.size());
  for (std::size_t i = done; i < texts.size(); ++i) {
    out.clear();
    append_rows(console, layout, i, texts[i], out);
    sink.write(out);
  }
}

}  // namespace vorn_ext::diagnostic
