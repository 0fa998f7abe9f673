/*
 * Turns rendered output into plain text that makes sense when read line by line. A renderable is
 * drawn without colour into lines, which are then either stripped of box and block characters or,
 * for tables, analysed: border lines are told from content, column ranges are derived from them,
 * and the cells are read back as header and value pairs. Column positions count terminal cells,
 * not bytes, so all scanning goes through the UTF-8 decoder and the character widths. Linked text
 * takes a separate path that writes each target after the words it belongs to.
 */
#include "vorn_ext/a11y/semantic.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/theme.h"
#include "vorn/utf8.h"

namespace vorn_ext::a11y::semantic {
namespace {

using vorn::utf8::decode;

// Horizontal line pieces only. Corners and crossings are left out on purpose of the callers'
// logic: is_junction counts whatever is not listed here.
bool is_rule_char(char32_t c) {
  switch (c) {
    case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509:
    case 0x254C: case 0x254D: case 0x2550: case 0x2574: case 0x2576: case 0x2578:
    case 0x257A:
      return true;
    default:
      return false;
  }
}

// Vertical separators, including the ASCII bar; table_columns treats them as empty space between
// columns.
bool is_bar_char(char32_t c) {
  switch (c) {
    case U'|': case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250A:
    case 0x250B: case 0x254E: case 0x254F: case 0x2551:
      return true;
    default:
      return false;
  }
}

bool is_box(char32_t c) { return c >= 0x2500 && c <= 0x257F; }
bool is_block(char32_t c) { return c >= 0x2580 && c <= 0x259F; }
// Meaningful only for lines that is_structural accepts, where what remains is corners, crossings
// and bars, such as the three plus signs in "+---+--+". On ordinary text every letter would count.
bool is_junction(char32_t c) { return c != U' ' && c != U'-' && c != U'=' && !is_rule_char(c); }

// Calls f with the code point, its byte offset and its byte length. The loop advances by the
// length decode returns, so that must be at least 1.
template <typename F>
void each_char(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    const std::size_t n = decode(s, i, c);
    f(c, i, n);
    i += n;
  }
}

bool has_rule_char(std::string_view s) {
  bool found = false;
  each_char(s, [&](char32_t c, std::size_t, std::size_t) { found = found || is_rule_char(c); });
  return found;
}

std::size_t junction_count(std::string_view s) {
  std::size_t n = 0;
  each_char(s, [&](char32_t c, std::size_t, std::size_t) { n += is_junction(c); });
  return n;
}

// Bytes of leading white space.
std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (std::size_t n = vorn::detail::white_space_at(s, i)) i += n;
  return i;
}

bool is_blank(std::string_view s) { return vorn::utf8::trim_unicode_space(s).empty(); }
bool structural_or_blank(std::string_view s) { return is_structural(s) || is_blank(s); }

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

// Trims both ends and reduces each run of white space to one space: "  a   b " becomes "a b". The
// space is written before each word but the first, so none can trail.
std::string squash(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t n = vorn::detail::white_space_at(text, i)) {
      i += n;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && vorn::detail::white_space_at(text, j) == 0) {
      char32_t c;
      j += decode(text, j, c);
    }
    if (!out.empty()) out += ' ';
    out.append(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// True for a line with at least one border character and nothing else but spaces. "+--+" passes,
// "| a |" does not, and an empty or all-space line fails because no border was seen.
bool is_structural(std::string_view line) {
  bool structural = false, other = false;
  each_char(line, [&](char32_t c, std::size_t, std::size_t) {
    if (c == U' ') return;
    if (c == U'-' || c == U'=' || c == U'+' || c == U'|' || is_box(c)) {
      structural = true;
    } else {
      other = true;
    }
  });
  return structural && !other;
}

// Pairs each character with the terminal column where it starts. A double-width character moves
// the next one on by 2; a zero-width one shares its position with the character after it.
std::vector<std::pair<char32_t, std::size_t>> cells(std::string_view line) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  std::size_t pos = 0;
  each_char(line, [&](char32_t c, std::size_t, std::size_t) {
    out.emplace_back(c, pos);
    pos += vorn::cells::char_cell_width(c);
  });
  return out;
}

// A character belongs to the slice if its first cell lies in [start, end). A wide character cut by
// the start is dropped whole, and one cut by the end is kept whole.
std::string slice_cells(std::string_view line, std::size_t start, std::size_t end) {
  std::string out;
  std::size_t pos = 0;
  each_char(line, [&](char32_t c, std::size_t at, std::size_t n) {
    if (pos >= start && pos < end) out.append(line.substr(at, n));
    pos += vorn::cells::char_cell_width(c);
  });
  return out;
}

std::string clean_lines(std::span<const std::string> lines, bool keep_indentation) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string mapped;
    each_char(line, [&](char32_t c, std::size_t at, std::size_t n) {
      if (is_box(c) || is_block(c)) {
        // A space, not nothing, so that texts on both sides of a border stay separate words.
        mapped += ' ';
      } else {
        mapped.append(line.substr(at, n));
      }
    });
    std::string s = squash(mapped);
    if (!s.empty()) {
      // squash has removed the indentation, so it is measured on the mapped line, where a left
      // border already counts as a space.
      const std::size_t indent = keep_indentation ? leading_space(mapped) : 0;
      out.push_back(std::string(indent, ' ') + s);
    } else if (!has_rule_char(line) && !out.empty() && !out.back().empty()) {
      // Runs of blank lines shrink to one, and none opens the text. A line holding a horizontal
      // rule disappears without leaving a gap.
      out.emplace_back();
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  std::optional<std::size_t> m;
  for (const std::string& l : out) {
    // Finds the smallest indentation among non-empty lines, which is then removed from all of
    // them: indents of 4 and 2 become 2 and 0, keeping the relative shape.
    if (!l.empty()) m = std::min(m.value_or(l.size()), leading_space(l));
  }
  if (m && *m > 0) {
    for (std::string& l : out) {
      if (!l.empty()) l.erase(0, *m);
    }
  }
  return join(out);
}

std::vector<std::string> plain_lines(const vorn::Renderable& renderable, std::size_t width) {
  vorn::ConsoleBuilder b;
  b.width = std::max<std::size_t>(width, 1);
  b.height = 10000;
  b.color_system = std::optional<vorn::ColorSystem>();
  b.is_terminal = false;
  b.no_color = true;
  b.emoji = false;
  b.highlight = false;
  b.legacy_windows = false;
  const vorn::Console console = b.build();
  const std::string text =
      vorn::Console::segments_to_plain(renderable.vorn_render(console, console.options()));
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find('\n', from);
    if (at == std::string::npos) {
      // Text after the last newline counts only if there is some, so "a\n" is one line and "a\n\n"
      // is "a" and an empty line.
      if (from < text.size()) lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  return lines;
}

std::string semantic_text(const vorn::Renderable& renderable, std::size_t width) {
  return clean_lines(plain_lines(renderable, width), false);
}

// Finds the column ranges, as half-open cell positions from left to right. A rule with junctions
// settles them alone; otherwise they are inferred from the gaps that the rows have in common.
std::vector<ColumnRange> table_columns(std::optional<std::string_view> rule,
                                       std::span<const std::string> rows) {
  if (!rule && rows.empty()) return {};
  std::size_t w = rule ? vorn::cells::cell_len(*rule) : 0;
  for (const std::string& r : rows) w = std::max(w, vorn::cells::cell_len(r));
  std::vector<ColumnRange> out;
  if (rule && junction_count(*rule) > 0) {
    std::vector<std::size_t> bounds;
    for (const auto& [c, pos] : cells(*rule)) {
      if (is_junction(c)) bounds.push_back(pos);
    }
    // The full width closes a last column that no junction ends. For "+---+--+" the bounds are 0,
    // 4, 7 and 8, which give (1, 4) and (5, 7); empty stretches are skipped.
    bounds.push_back(w);
    std::size_t start = 0;
    for (const std::size_t p : bounds) {
      if (start < p) out.emplace_back(start, p);
      start = p + 1;
    }
    return out;
  }
  // A position stays free only if no row has text there, so one long cell is enough to fill a gap.
  std::vector<bool> free(w, true);
  for (const std::string& row : rows) {
    for (const auto& [c, pos] : cells(row)) {
      if (c == U' ' || is_bar_char(c)) continue;
      const std::size_t cw = vorn::cells::char_cell_width(c);
      // A wide character occupies all its cells; a zero-width one marks just its own position.
      const std::size_t last = cw >= 2 ? pos + cw - 1 : pos;
      for (std::size_t k = pos; k <= last && k < w; ++k) free[k] = false;
    }
  }
  std::size_t i = 0;
  while (i < w) {
    if (free[i]) {
      ++i;
      continue;
    }
    std::size_t pos = i, end = w;
    while (true) {
      while (pos < w && !free[pos]) ++pos;
      if (pos >= w) {
        end = w;
        break;
      }
      std::size_t g = 0;
      while (pos + g < w && free[pos + g]) ++g;
      // A gap of one cell is taken as a space between words and bridged; two or more end the
      // column. "ab cd  ef" gives (0, 5) and (7, 9).
      if (g == 1 && pos + 1 < w) {
        ++pos;
        continue;
      }
      end = pos;
      break;
    }
    out.emplace_back(i, end);
    if (end >= w) break;
    i = end;
  }
  return out;
}

namespace {

// Whether the ranges run left to right without overlapping, as the column
// finder gives them: then one walk of each line hands every character to its
// column.
bool ordered(std::span<const ColumnRange> columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].first > columns[i].second) return false;
    if (i > 0 && columns[i].first < columns[i - 1].second) return false;
  }
  return true;
}

}  // namespace

// Merges all given lines into one table row and returns one string per column, so a cell wrapped
// over several lines is whole again. "ab |x" and "cd |" with columns (0, 3) and (4, 5) give "ab
// cd" and "x".
std::vector<std::string> row_cells(std::span<const std::string> lines,
                                   std::span<const ColumnRange> columns) {
  std::vector<std::string> out;
  if (ordered(columns)) {
    std::vector<std::string> joined(columns.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k) {
        // Keeps the last word of one line apart from the first of the next; squash removes any
        // surplus.
        for (std::string& j : joined) j += ' ';
      }
      const std::string& line = lines[k];
      std::size_t pos = 0, col = 0;
      each_char(line, [&](char32_t c, std::size_t at, std::size_t n) {
        while (col < columns.size() && columns[col].second <= pos) ++col;
        // Characters that start between two columns, such as the separators themselves, are
        // dropped.
        if (col < columns.size() && columns[col].first <= pos) {
          if (c == U'|' || is_box(c)) {
            joined[col] += ' ';
          } else {
            joined[col].append(line, at, n);
          }
        }
        pos += vorn::cells::char_cell_width(c);
      });
    }
    out.reserve(joined.size());
    for (const std::string& j : joined) out.push_back(squash(j));
    return out;
  }
  // Overlapping or unordered ranges may claim a character more than once, so each column slices
  // every line for itself.
  for (const auto& [start, end] : columns) {
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string piece = slice_cells(lines[k], start, end);
      if (k) joined += ' ';
      each_char(piece, [&](char32_t c, std::size_t at, std::size_t n) {
        if (c == U'|' || is_box(c)) {
          joined += ' ';
        } else {
          joined.append(piece.substr(at, n));
        }
      });
    }
    out.push_back(squash(joined));
  }
  return out;
}

std::string accessible_text(const vorn::Text& text) {
  struct Entry {
    std::size_t start, end;
    std::string target;
  };
  const vorn::Theme& theme = vorn::Theme::default_shared();
  const std::string& plain = text.plain();
  std::vector<Entry> entries;
  for (const vorn::Span& span : text.spans()) {
    const vorn::Style style = theme.get_style_or_null(span.style);
    if (const std::string* link = style.link()) {
      entries.push_back({span.start, std::min(span.end, plain.size()), *link});
    }
  }
  // Ordering by end lets the targets be inserted in a single pass from left to right.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.end != b.end ? a.end < b.end : a.start < b.start;
  });
  std::string out;
  std::size_t cursor = 0;
  const Entry* kept = nullptr;
  for (const Entry& e : entries) {
    // Several spans may style the same linked words; the same target at the same end is written
    // once.
    if (kept && kept->end == e.end && kept->target == e.target) continue;
    kept = &e;
    // The cursor only moves forward, so overlapping links never repeat text. A link to T on "docs"
    // in "see docs now" gives "see docs <T> now".
    if (e.end > cursor) out.append(plain, cursor, e.end - cursor);
    cursor = std::max(cursor, e.end);
    out += " <" + e.target + ">";
  }
  if (cursor < plain.size()) out.append(plain, cursor);
  return out;
}

std::string accessible_text(std::string_view markup) {
  auto text = vorn::markup::render(markup);
  // Markup that fails to render is returned as it was given.
  if (!text) return std::string(markup);
  return accessible_text(text.value());
}

std::string accessible_text(const vorn::Table& table, std::size_t width) {
  // The generous minimum width keeps long cells from being wrapped or squeezed by a narrow caller.
  const std::vector<std::string> lines = plain_lines(table, std::max<std::size_t>(width, 4096));
  std::size_t first = lines.size(), last = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (structural_or_blank(lines[i])) {
      first = std::min(first, i);
      last = i;
    }
  }
  std::span<const std::string> title, body(lines), caption;
  // The first and last border or blank lines enclose the table; what lies outside is title and
  // caption. With no such line, everything is body.
  if (first < lines.size()) {
    title = std::span(lines).subspan(0, first);
    body = std::span(lines).subspan(first, last - first + 1);
    caption = std::span(lines).subspan(last + 1);
  }
  std::vector<std::vector<std::string>> blocks(1);
  const std::string* rule = nullptr;
  std::size_t rule_junctions = 0;
  for (const std::string& line : body) {
    if (!structural_or_blank(line)) {
      blocks.back().push_back(line);
      continue;
    }
    // Opens a new block only after content, so neighbouring borders leave no empty blocks between
    // them.
    if (!blocks.back().empty()) blocks.emplace_back();
    if (is_structural(line)) {
      const std::size_t j = junction_count(line);
      // The border with the most junctions shows the most column boundaries, since others may lack
      // some. On a tie the first one stays.
      if (j > rule_junctions) {
        rule = &line;
        rule_junctions = j;
      }
    }
  }
  if (blocks.back().empty()) blocks.pop_back();

  std::vector<std::string> content;
  for (const auto& block : blocks) content.insert(content.end(), block.begin(), block.end());
  const std::vector<ColumnRange> columns =
      table_columns(rule ? std::optional<std::string_view>(*rule) : std::nullopt, content);

  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  // A single block offers no sign of a header, so each line becomes a row without labels.
  if (blocks.size() < 2) {
    for (const std::string& line : content) rows.push_back(row_cells(std::span(&line, 1), columns));
  } else {
    headers = row_cells(blocks[0], columns);
    // With two blocks the first is the header and no borders separate the rows, so each line is
    // its own row. With more, the borders do separate them, and each later block is one row whose
    // wrapped lines are joined.
    if (blocks.size() == 2) {
      for (const std::string& line : blocks[1]) rows.push_back(row_cells(std::span(&line, 1), columns));
    } else {
      for (std::size_t b = 1; b < blocks.size(); ++b) rows.push_back(row_cells(blocks[b], columns));
    }
  }

  std::vector<std::string> out;
  for (const std::string& line : title) {
    if (std::string s = squash(line); !s.empty()) out.push_back(std::move(s));
  }
  std::string summary = fmt::format("Table with {} row{}", rows.size(), rows.size() == 1 ? "" : "s");
  if (!headers.empty()) {
    summary += ", columns: ";
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (i) summary += ", ";
      summary += headers[i];
    }
  }
  out.push_back(std::move(summary));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string pairs;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& cell = rows[r][c];
      // Empty cells are left out, and a cell without a header stands alone. Headers Name and Age
      // with cells "Ann" and "" give "Row 1: Name: Ann".
      if (cell.empty()) continue;
      if (!pairs.empty()) pairs += "; ";
      if (c < headers.size() && !headers[c].empty()) {
        pairs += headers[c] + ": " + cell;
      } else {
        pairs += cell;
      }
    }
    out.push_back(fmt::format("Row {}: {}", r + 1, pairs));
  }
  for (const std::string& line : caption) {
    if (std::string s = squash(line); !s.empty()) out.push_back(std::move(s));
  }
  return join(out);
}

}  // namespace vorn_ext::a11y::semantic
