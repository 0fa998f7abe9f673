// Grid and simple tables. A table keeps its rows and columns and its header
// rows; a grid cell holds the blocks parsed from its text, a simple-table cell
// its text, read as one paragraph where it is shown. Positions are measured
// in terminal cells, so wide characters keep the columns aligned as they
// appear on screen. A table that cannot be read keeps its lines as a literal
// block.
#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>

#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/inline_markup.h"
#include "vorn_ext/rst/parse.h"
#include "vorn_ext/rst/parse_detail.h"

namespace vorn_ext::rst::parse {

using namespace detail;

bool is_grid_border(std::string_view line) {
  return line.size() >= 5 && starts_with(line, "+-") && line.ends_with("-+") &&
         line.find_first_not_of("+-") == std::string_view::npos;
}

namespace {

// Cells as views into the line they came from.
std::vector<std::string_view> cell_views(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t i = 0;
  char32_t c = 0;
  while (i < line.size()) {
    const std::size_t n = vorn::utf8::decode(line, i, c);
    const std::size_t w = vorn::cells::char_cell_width(c);
    if (w == 0 && !cells.empty()) {
      // Zero-width characters join the cell before, which ends right here
      // unless a wide character's empty cells came after it.
      std::size_t k = cells.size();
      while (k > 0 && cells[k - 1].empty()) --k;
      if (k > 0 && cells[k - 1].data() + cells[k - 1].size() == line.data() + i) {
        cells[k - 1] = std::string_view(cells[k - 1].data(), cells[k - 1].size() + n);
        i += n;
        continue;
      }
    }
    cells.push_back(line.substr(i, n));
    for (std::size_t k = 1; k < w; ++k) cells.emplace_back();
    i += n;
  }
  return cells;
}

// The lines [from, to) as written, shown as a literal block without a lexer.
Block as_literal(const Lines& lines, std::size_t from, std::size_t to) {
  Block b;
  b.kind = Block::Kind::LiteralBlock;
  for (std::size_t k = from; k < to && k < lines.size(); ++k) {
    if (k > from) b.text += '\n';
    b.text += lines[k];
  }
  b.language() = "";
  return b;
}

struct FoundCell {
  std::size_t top, left, bottom, right;
  auto operator<=>(const FoundCell&) const = default;
};

// One line of a grid table by terminal cell. A line of printable ASCII has
// a cell per byte and keeps no list: tables are mostly such lines.
class GridRow {
 public:
  explicit GridRow(std::string_view line) : line_(line) {
    if (std::any_of(line.begin(), line.end(), [](char c) { return c < 0x20 || c > 0x7e; })) {
      std::vector<std::string_view> cells = cell_views(line);
      if (!cells.empty()) cells_ = std::make_unique<std::vector<std::string_view>>(std::move(cells));
    }
  }
  std::size_t size() const { return cells_ == nullptr ? line_.size() : cells_->size(); }
  std::string_view operator[](std::size_t col) const { return cells_ == nullptr ? line_.substr(col, 1) : (*cells_)[col]; }
  bool empty() const { return size() == 0; }
  std::string_view back() const { return (*this)[size() - 1]; }

 private:
  std::string_view line_;
  // The cells of a line of other characters; none for printable ASCII.
  std::unique_ptr<std::vector<std::string_view>> cells_;
};

class GridTable {
 public:
  explicit GridTable(std::vector<GridRow> grid)
      : grid_(std::move(grid)), bottom_(grid_.size() - 1), right_(grid_[0].size() - 1), done_(grid_[0].size()) {}

  // The cells tiling the table, or none when they do not.
  std::optional<std::vector<FoundCell>> parse() {
    std::set<std::pair<std::size_t, std::size_t>> corners{{0, 0}};
    std::vector<FoundCell> cells;
    while (!corners.empty()) {
      const auto [top, left] = *corners.begin();
      corners.erase(corners.begin());
      if (top == bottom_ || left == right_ || (done_[left] && top <= *done_[left])) continue;
      if (at(top, left) != "+") continue;
      if (auto cell = scan(top, left)) {
        for (std::size_t col = left; col < cell->right; ++col) done_[col] = cell->bottom - 1;
        cells.push_back(*cell);
        corners.insert({top, cell->right});
        corners.insert({cell->bottom, left});
      }
    }
    for (std::size_t col = 0; col < right_; ++col)
      if (done_[col] != bottom_ - 1) return std::nullopt;
    return cells;
  }

  std::string_view at(std::size_t row, std::size_t col) const { return grid_[row][col]; }

 private:

  std::optional<FoundCell> scan(std::size_t top, std::size_t left) const {
    for (std::size_t c = left + 1; c <= right_; ++c) {
      const std::string_view cell = at(top, c);
      if (cell == "-") continue;
      if (cell != "+") return std::nullopt;
      for (std::size_t r = top + 1; r <= bottom_; ++r) {
        const std::string_view down = at(r, c);
        if (down == "|") continue;
        if (down != "+") break;
        if (closes(top, left, r, c)) return FoundCell{top, left, r, c};
      }
    }
    return std::nullopt;
  }

  bool closes(std::size_t top, std::size_t left, std::size_t r, std::size_t c) const {
    for (std::size_t k = left + 1; k < c; ++k)
      if (at(r, k) != "-" && at(r, k) != "+") return false;
    if (at(r, left) != "+") return false;
    for (std::size_t k = top + 1; k < r; ++k)
      if (at(k, left) != "|" && at(k, left) != "+") return false;
    return true;
  }

  std::vector<GridRow> grid_;
  std::size_t bottom_;
  std::size_t right_;
  std::vector<std::optional<std::size_t>> done_;
};

bool is_header_separator(std::string_view line) {
  return line.size() > 4 && starts_with(line, "+=") && line.ends_with("=+") &&
         line.find_first_not_of("=+") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> grid_cells(std::string_view line) {
  std::vector<std::string> out;
  for (std::string_view cell : cell_views(line)) out.emplace_back(cell);
  return out;
}

namespace detail {

bool plain_cell(const std::vector<Block>& blocks) {
  if (blocks.size() != 1 || !inline_markup::reads_as_text(blocks[0].text)) return false;
  Block plain;
  plain.kind = Block::Kind::Paragraph;
  plain.text = blocks[0].text;
  return blocks[0] == plain;
}

std::pair<Block, std::size_t> read_grid_table(const Lines& lines, std::size_t i) {
  std::size_t count = 0;
  while (i + count < lines.size() && !lines[i + count].empty() &&
         (lines[i + count][0] == '+' || lines[i + count][0] == '|'))
    ++count;
  const std::size_t all_end = i + count;
  if (!is_grid_border(lines[i + count - 1])) {
    std::size_t kept = 0;
    for (std::size_t k = count - 1; k-- > 2;) {
      if (is_grid_border(lines[i + k])) {
        kept = k + 1;
        break;
      }
    }
    if (kept == 0) return {as_literal(lines, i, all_end), all_end};
    count = kept;
  }
  const std::size_t end = i + count;
  if (count < 2) return {as_literal(lines, i, end), end};
  // Header separators: at most one, inside the table, read as a border.
  std::size_t separators = 0;
  std::size_t separator_at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (is_header_separator(lines[i + k])) {
      ++separators;
      separator_at = k;
    }
  }
  if (separators > 1 || (separators == 1 && (separator_at == 0 || separator_at + 1 == count)))
    return {as_literal(lines, i, end), end};
  std::string border;
  if (separators == 1) {
    border = lines[i + separator_at];
    std::replace(border.begin(), border.end(), '=', '-');
  }
  std::vector<GridRow> grid;
  grid.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    grid.emplace_back(separators == 1 && k == separator_at ? std::string_view(border) : lines[i + k]);
    const GridRow& row = grid.back();
    if (row.size() != grid.front().size() || row.empty() || (row.back() != "|" && row.back() != "+"))
      return {as_literal(lines, i, end), end};
  }
  GridTable finder(std::move(grid));
  std::optional<std::vector<FoundCell>> cells = finder.parse();
  if (!cells || cells->empty()) return {as_literal(lines, i, end), end};
  std::sort(cells->begin(), cells->end());
  // Rows and columns run between the cells' edges; a cell spanning several
  // holds its blocks in the first and leaves the others empty. The cells
  // tile the table, so every edge but the last row's and column's is some
  // cell's top or left edge.
  std::vector<std::size_t> xs, ys;
  for (const FoundCell& cell : *cells) {
    if (ys.empty() || ys.back() != cell.top) ys.push_back(cell.top);  // tops come in order
    const auto at = std::lower_bound(xs.begin(), xs.end(), cell.left);
    if (at == xs.end() || *at != cell.left) xs.insert(at, cell.left);
  }
  ys.push_back(cells->back().bottom);
  for (const FoundCell& cell : *cells) ys.back() = std::max(ys.back(), cell.bottom);
  std::size_t right = 0;
  for (const FoundCell& cell : *cells) right = std::max(right, cell.right);
  xs.push_back(right);
  auto index_of = [](const std::vector<std::size_t>& v, std::size_t x) {
    return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
  };
  Block result;
  result.kind = Block::Kind::Table;
  result.columns() = xs.size() - 1;
  if (separators == 1) result.header_rows() = index_of(ys, separator_at);
  const std::size_t positions = (ys.size() - 1) * result.columns();
  // While every cell is a paragraph of plain text, each is kept as its
  // text, as a simple table keeps its cells: a table may hold a cell for
  // every few bytes of its source. The first cell of other blocks makes
  // them all block lists.
  bool texts = true;
  std::string cell_texts;
  std::vector<std::size_t> cell_ends;
  auto to_items = [&] {
    texts = false;
    result.items().resize(positions);
    for (std::size_t k = 0; k < cell_ends.size(); ++k) {
      const std::size_t from = k == 0 ? 0 : cell_ends[k - 1];
      if (cell_ends[k] == from) continue;
      Block p;
      p.kind = Block::Kind::Paragraph;
      p.text = cell_texts.substr(from, cell_ends[k] - from);
      result.items()[k].push_back(std::move(p));
    }
    std::string().swap(cell_texts);
    std::vector<std::size_t>().swap(cell_ends);
  };
  for (const FoundCell& cell : *cells) {
    std::vector<std::string> text;
    for (std::size_t r = cell.top + 1; r < cell.bottom; ++r) {
      std::string line;
      for (std::size_t c = cell.left + 1; c < cell.right; ++c) line.append(finder.at(r, c));
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      text.push_back(std::move(line));
    }
    std::size_t least = std::string::npos;
    for (const std::string& line : text)
      if (!is_blank(line)) least = std::min(least, indentation(line));
    if (least == std::string::npos) continue;
    text = dedent(std::move(text), least);
    const std::size_t at = index_of(ys, cell.top) * result.columns() + index_of(xs, cell.left);
    std::vector<Block> blocks = parse_blocks(text);
    if (texts && !plain_cell(blocks)) to_items();
    if (!texts) {
      result.items()[at] = std::move(blocks);
      continue;
    }
    cell_ends.resize(at, cell_texts.size());
    cell_texts += blocks[0].text;
    cell_ends.push_back(cell_texts.size());
  }
  if (texts) {
    cell_ends.resize(positions, cell_texts.size());
    result.reserve_cells(positions);
    for (std::size_t k = 0; k < positions; ++k) {
      const std::size_t from = k == 0 ? 0 : cell_ends[k - 1];
      result.add_cell(std::string_view(cell_texts).substr(from, cell_ends[k] - from));
    }
  }
  return {std::move(result), end};
}

namespace {

// A line that, alone, can only be a paragraph: it starts with a letter or
// digit that no "." or ")" follows after its first word (so neither a list
// item, a field, an option nor explicit markup, a line block, a rule or a
// title), and does not end with "::". Any other line is read as a document.
bool reads_as_paragraph(std::string_view line) {
  if (line.empty() || line.ends_with("::")) return false;
  const auto c = static_cast<unsigned char>(line[0]);
  if (c < 0x80) {
    if (!std::isalnum(c)) return false;
    std::size_t k = 0;
    while (k < line.size() && std::isalnum(static_cast<unsigned char>(line[k]))) ++k;
    return k == line.size() || (line[k] != '.' && line[k] != ')');
  }
  // The bullets beyond ASCII: U+2022, U+2023 and U+2043.
  return !line.starts_with("\u2022") && !line.starts_with("\u2023") && !line.starts_with("\u2043");
}

bool is_span_underline(std::string_view line) {
  return !line.empty() && line[0] == '-' && line.find_first_not_of("- ") == std::string_view::npos;
}

using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

// The runs of `c` in `line`, as [start, end) byte ranges.
Runs runs_of(std::string_view line, char c) {
  Runs out;
  for (std::size_t k = 0; k < line.size();) {
    if (line[k] != c) {
      ++k;
      continue;
    }
    const std::size_t start = k;
    while (k < line.size() && line[k] == c) ++k;
    out.emplace_back(start, k);
  }
  return out;
}

// The columns as a span underline joins them: each run of "-" makes the
// columns that start under it one, the first of them; the others become
// empty ranges at the run's end.
Runs span_columns(const Runs& columns, std::string_view underline) {
  Runs out = columns;
  std::size_t first = 0;
  for (const auto& [start, end] : runs_of(underline, '-')) {
    while (first < columns.size() && columns[first].first < start) ++first;
    std::size_t last = first;
    while (last + 1 < columns.size() && columns[last + 1].first < end) ++last;
    if (first >= columns.size() || columns[first].first >= end || last == first) continue;
    out[first].second = columns[last].second;
    for (std::size_t c = first + 1; c <= last; ++c) out[c] = {columns[last].second, columns[last].second};
  }
  return out;
}

}  // namespace

std::optional<std::pair<Block, std::size_t>> read_simple_table(const Lines& lines,
                                                               std::size_t i) {
  // Columns: the runs of "=" of the first line; the last one is unbounded.
  Runs columns = runs_of(lines[i], '=');
  columns.back().second = std::string::npos;
  // The closing border first: a table never closed costs no layout.
  std::size_t close = lines.size();
  std::size_t borders_total = 0;
  for (std::size_t j = i; j < lines.size(); ++j) {
    if (!is_simple_border(lines[j])) continue;
    ++borders_total;
    if (borders_total >= 2 && (j + 1 == lines.size() || is_blank(lines[j + 1]))) {
      close = j;
      break;
    }
  }
  if (close == lines.size()) return std::nullopt;
  bool bad = false;
  Block table;
  table.kind = Block::Kind::Table;
  table.columns() = columns.size();
  // While every cell is a paragraph of plain text, each is kept as its
  // text; the first cell of other blocks (a list, a literal block) makes
  // them all block lists, as in a grid table.
  bool texts = true;
  std::string cell_texts;
  std::vector<std::size_t> cell_ends;
  auto to_items = [&] {
    texts = false;
    table.items().resize(cell_ends.size());
    for (std::size_t k = 0; k < cell_ends.size(); ++k) {
      const std::size_t from = k == 0 ? 0 : cell_ends[k - 1];
      if (cell_ends[k] == from) continue;
      // The text of a paragraph, read again as the blocks it stands for.
      std::vector<std::string> text;
      const std::string_view cell = std::string_view(cell_texts).substr(from, cell_ends[k] - from);
      for (std::size_t at = 0; at <= cell.size();) {
        const std::size_t end = std::min(cell.find('\n', at), cell.size());
        text.emplace_back(cell.substr(at, end - at));
        at = end + 1;
      }
      table.items()[k] = parse_blocks(text);
    }
    std::string().swap(cell_texts);
    std::vector<std::size_t>().swap(cell_ends);
  };
  // Anonymous references and footnote references are numbered in document
  // order when the document is read: a cell holding one is read then too.
  auto numbered = [](std::string_view source) {
    return source.find("__") != std::string_view::npos || source.find("]_") != std::string_view::npos;
  };
  // A cell's lines: its column's slice of each line of the row, blank
  // lines included, read as a nested document. A cell that is one
  // paragraph is kept as its source text, read again where it is shown.
  auto add_cell = [&](std::vector<std::string> text) {
    std::size_t least = std::string::npos;
    std::size_t filled = 0;
    const std::string* only = nullptr;
    for (const std::string& line : text) {
      if (is_blank(line)) continue;
      least = std::min(least, indentation(line));
      ++filled;
      only = &line;
    }
    std::vector<Block> blocks;
    std::string source;
    if (filled == 1 && texts && reads_as_paragraph(std::string_view(*only).substr(least)) &&
        !numbered(std::string_view(*only).substr(least))) {
      source = std::string_view(*only).substr(least);
    } else if (least != std::string::npos) {
      text = dedent(std::move(text), least);
      blocks = parse_blocks(text);
      bool gap = false;
      for (const std::string& line : text) {
        if (is_blank(line)) {
          gap = gap || !source.empty();
          continue;
        }
        if (!source.empty()) source += '\n';
        source += line;
      }
      const bool paragraph = !gap && blocks.size() == 1 && blocks[0].kind == Block::Kind::Paragraph &&
                             !source.ends_with("::") && !numbered(source);
      if (texts && !paragraph) to_items();
    }
    if (!texts) {
      table.items().push_back(std::move(blocks));
      return;
    }
    cell_texts += source;
    cell_ends.push_back(cell_texts.size());
  };
  // The row being read: a line whose first column is blank continues it.
  std::vector<std::vector<std::string>> row;
  std::size_t rows = 0;
  auto flush = [&] {
    if (row.empty()) return;
    for (std::vector<std::string>& cell : row) add_cell(std::move(cell));
    row.clear();
    ++rows;
  };
  std::size_t borders = 0;
  for (std::size_t j = i; j <= close; ++j) {
    const std::string_view line = lines[j];
    if (is_simple_border(line)) {
      flush();
      // Rows above a border that more borders follow are the header.
      if (++borders == 2 && borders_total >= 3) table.header_rows() = rows;
      continue;
    }
    if (is_blank(line)) {
      // A blank line inside a row separates the blocks of its cells.
      for (std::vector<std::string>& cell : row) cell.emplace_back();
      continue;
    }
    // Column-span underlines ("-----  -----") mark no cell.
    if (is_span_underline(line)) {
      flush();
      continue;
    }
    // A line over a column-span underline: the text over each run of "-"
    // sits in the first column the run covers, across the gaps it spans.
    Runs spanned;
    std::size_t next = j + 1;
    while (next < close && is_blank(lines[next])) ++next;
    if (next < close && is_span_underline(lines[next])) spanned = span_columns(columns, lines[next]);
    const auto& bounds = spanned.empty() ? columns : spanned;
    // Lay the line out by cell: a character sits at its first cell.
    std::vector<std::string> slices(columns.size());
    std::size_t position = 0;
    std::size_t byte = 0;
    char32_t c = 0;
    std::size_t column = 0;
    while (byte < line.size()) {
      const std::size_t n = vorn::utf8::decode(line, byte, c);
      while (column < bounds.size() && position >= bounds[column].second) ++column;
      if (column < bounds.size() && position >= bounds[column].first) {
        slices[column].append(line, byte, n);
      } else if (!is_space(c)) {
        bad = true;
      }
      position += std::max<std::size_t>(1, vorn::cells::char_cell_width(c));
      byte += n;
    }
    for (std::string& slice : slices)
      while (!slice.empty() && slice.back() == ' ') slice.pop_back();
    if (row.empty() || !is_blank(slices[0])) {
      flush();
      row.resize(columns.size());
    }
    for (std::size_t k = 0; k < slices.size(); ++k) row[k].push_back(std::move(slices[k]));
  }
  flush();
  if (bad) return std::pair{as_literal(lines, i, close + 1), close + 1};
  if (texts) {
    table.reserve_cells(cell_ends.size());
    for (std::size_t k = 0; k < cell_ends.size(); ++k) {
      const std::size_t from = k == 0 ? 0 : cell_ends[k - 1];
      table.add_cell(std::string_view(cell_texts).substr(from, cell_ends[k] - from));
    }
  }
  return std::pair{std::move(table), close + 1};
}

}  // namespace detail
}  // namespace vorn_ext::rst::parse
