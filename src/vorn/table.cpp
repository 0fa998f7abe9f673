#include "vorn/table.h"
#include "vorn/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <typeinfo>
#include <unordered_map>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/progress_bar.h"
#include "vorn/protocol/region.h"
#include "vorn/ratio.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/wrap.h"

namespace vorn {
namespace {

using i64 = std::int64_t;

i64 to_i64(std::size_t v) {
  return v > static_cast<std::size_t>(std::numeric_limits<i64>::max())
             ? std::numeric_limits<i64>::max()
             : static_cast<i64>(v);
}
std::size_t to_size(i64 v) { return v < 0 ? 0 : static_cast<std::size_t>(v); }

std::size_t sat_add(std::size_t a, std::size_t b) {
  std::size_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::size_t>::max() : r;
}

Style resolve(const Console& console, const StyleType& style) {
  return console.theme().get_style_or_null(style);
}

Measurement clamp_to(Measurement m, std::size_t max_width) {
  if (m.maximum == 0) return {0, 0};
  const std::size_t mx = std::min(m.maximum, max_width);
  return {std::min(m.minimum, mx), mx};
}

std::size_t effective_tab(std::optional<std::size_t> text_tab, std::size_t console_tab) {
  const std::size_t t = text_tab.value_or(console_tab);
  return t == 0 ? 8 : t;
}

bool only_whitespace(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

// text::measure_plain, worked out directly for printable ASCII; `ascii` is
// set to whether the text is that.
Measurement plain_measure(std::string_view s, bool& ascii) {
  ascii = utf8::printable_ascii(s);
  if (!ascii) return text::measure_plain(s);
  // The widest run between spaces, found a space at a time.
  std::size_t widest = 0;
  for (std::size_t start = 0;;) {
    const std::size_t space = s.find(' ', start);
    widest = std::max(widest, (space == std::string_view::npos ? s.size() : space) - start);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  // Without a word the minimum is the maximum.
  return {widest == 0 ? s.size() : widest, s.size()};
}

Measurement plain_measure(std::string_view s) {
  bool ascii;
  return plain_measure(s, ascii);
}

// Markup that the console has to parse; any other markup is its own text.
bool needs_parsing(std::string_view markup) {
  return markup.find('[') != std::string_view::npos || markup.find(':') != std::string_view::npos;
}

// Measurements of the renderable cells of tables drawn or measured inside
// another table, kept while the outermost table's call lasts. A table measures
// each cell at two or three widths (its natural widths, the widths it narrows
// to, the total it reports) before it draws it at one of them, and a nested
// table does the same with its own cells at each of those widths: without the
// memo a table n deep measured its innermost cells 2^n times. The widths asked
// for at one depth repeat from call to call, so each renderable is measured
// once per width. A measurement is taken again only under the same options,
// the same console settings and the same terminal widths (the console itself
// may be made anew for each call, as the Python bindings do). An entry holds
// its renderable, so that no other object takes its identity while the memo
// lives. The outermost table's own cells are not kept: it measures them once
// per width anyway, and its rows may come from a source as many as they are.
class NestedMeasures {
 public:
  // The measurement of `renderable` by `measure` at (console, options), taken
  // once.
  template <typename Measure>
  Measurement get(const Cell::Shared& renderable, const Console& console,
                  const ConsoleOptions& options, Measure&& measure) {
    const Key key{renderable->identity(), options.max_width};
    const Settings settings = Settings::of(console);
    auto [first, last] = entries_.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (it->second.settings == settings && it->second.options == options) {
        return it->second.measurement;
      }
    }
    const Measurement m = measure();
    // A cache only: past its bound it starts again (the results stay the same).
    if (entries_.size() >= MOST) entries_.clear();
    entries_.emplace(key, Entry{renderable, settings, options, m});
    return m;
  }

  // The memo of the running table call on this thread, made by the outermost
  // call, for the tables inside it; none otherwise.
  static NestedMeasures* current() { return depth_ > 1 ? active_ : nullptr; }

  // Entered by every measuring or drawing call of a table.
  class Call;

 private:
  static constexpr std::size_t MOST = std::size_t{1} << 16;
  struct Key {
    const void* renderable;
    std::size_t width;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.renderable) ^ (k.width * 0x9e3779b97f4a7c15ULL);
    }
  };
  // What of a console a measurement may read.
  struct Settings {
    ConsoleSize size;
    std::size_t tab_size;
    std::optional<emoji::EmojiVariant> emoji_variant;
    std::optional<ColorSystem> color_system;
    std::optional<cells::WidthProfile> width_profile;
    cells::WidthProfile thread_widths;
    bool is_terminal, no_color, emoji, highlight, legacy_windows, safe_box, ascii_only, markup;
    static Settings of(const Console& c) {
      return {c.size(),       c.tab_size(),       c.emoji_variant(), c.color_system(),
              c.width_profile(), cells::current_profile(), c.is_terminal(), c.no_color(),
              c.emoji(),      c.highlight(),      c.legacy_windows(), c.safe_box(),
              c.ascii_only(), c.markup()};
    }
    bool operator==(const Settings&) const = default;
  };
  struct Entry {
    Cell::Shared renderable;
    Settings settings;
    ConsoleOptions options;
    Measurement measurement;
  };
  std::unordered_multimap<Key, Entry, KeyHash> entries_;
  static thread_local std::size_t depth_;
  static thread_local NestedMeasures* active_;
};

class NestedMeasures::Call {
 public:
  Call() {
    if (depth_++ == 0) active_ = &own_.emplace();
  }
  ~Call() {
    if (--depth_ == 0) active_ = nullptr;
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  std::optional<NestedMeasures> own_;
};

thread_local std::size_t NestedMeasures::depth_ = 0;
thread_local NestedMeasures* NestedMeasures::active_ = nullptr;

// The edge segments of one section of the box (left, join, right) and their
// widths in cells.
struct Edges {
  std::array<Segment, 3> parts;
  std::array<std::size_t, 3> cells;
};

Edges make_edges(char32_t left, char32_t join, char32_t right, const Style& border) {
  Edges edges;
  const char32_t chars[] = {left, join, right};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string s;
    utf8::append(s, chars[i]);
    edges.cells[i] = cells::cell_len(s);
    edges.parts[i] = Segment(std::move(s), border);
  }
  return edges;
}

}  // namespace

// ---- Cell ----

std::optional<Text> Cell::to_text(const Console& console, std::optional<bool> highlight) const {
  if (const std::string* m = markup()) {
    if (!needs_parsing(*m)) return Text(*m);
    return console.render_str(*m, highlight);
  }
  if (const Text* t = text()) return *t;
  return std::nullopt;
}

Measurement Cell::measure_cell(const Console& console, const ConsoleOptions& options) const {
  const std::size_t max_width = options.max_width;
  if (max_width == 0) return {0, 0};
  Measurement m;
  if (const Shared* r = shared_renderable()) {
    NestedMeasures* memo = NestedMeasures::current();
    m = memo == nullptr ? (*r)->measure(console, options)
                        : memo->get(*r, console, options,
                                    [&] { return (*r)->measure(console, options); });
  } else if (const std::string* s = markup()) {
    m = plain_measure(needs_parsing(*s) ? console.render_str(*s, false).plain() : *s);
  } else {
    m = plain_measure(text()->plain());
  }
  return clamp_to(m, max_width);
}

// ---- Builders ----

Table Table::grid() {
  Table t;
  t.box.reset();
  t.padding = PaddingSizes{0, 0, 0, 0};
  t.collapse_padding = true;
  t.pad_edge = false;
  t.show_header = false;
  t.show_edge = false;
  return t;
}

Table& Table::with_title(std::string markup) {
  title = Cell(std::move(markup));
  return *this;
}
Table& Table::with_caption(std::string markup) {
  caption = Cell(std::move(markup));
  return *this;
}
Table& Table::with_title_text(Text text) {
  title = Cell(std::move(text));
  return *this;
}
Table& Table::with_caption_text(Text text) {
  caption = Cell(std::move(text));
  return *this;
}
Table& Table::with_style(Style s) {
  style = std::move(s);
  return *this;
}
Table& Table::with_border_style(Style s) {
  border_style = std::move(s);
  return *this;
}
Table& Table::with_row_styles(std::vector<StyleType> styles) {
  row_styles = std::move(styles);
  return *this;
}

Table& Table::add_column_cell(Cell header, Justify justify) {
  Column c;
  c.header = std::move(header);
  c.justify = justify;
  columns.push_back(std::move(c));
  return *this;
}

Table& Table::add_column_justify(std::string_view header, Justify justify) {
  return add_column_cell(Cell(std::string(header)), justify);
}

Table& Table::add_column_with(Cell header, const ColumnOptions& o) {
  Column c;
  c.header = std::move(header);
  c.width = o.width;
  c.min_width = o.min_width;
  c.max_width = o.max_width;
  c.ratio = o.ratio;
  c.style = o.style;
  c.no_wrap = o.no_wrap;
  c.overflow = o.overflow;
  c.justify = o.justify;
  c.header_style = o.header_style;
  c.footer_style = o.footer_style;
  if (o.vertical) c.vertical = *o.vertical;
  c.highlight = o.highlight;
  columns.push_back(std::move(c));
  return *this;
}

Table& Table::column_footer(Cell footer) {
  if (!columns.empty()) columns.back().footer = std::move(footer);
  return *this;
}
Table& Table::column_style(Style s) {
  if (!columns.empty()) columns.back().style = std::move(s);
  return *this;
}
Table& Table::column_header_fill(Style s) {
  if (!columns.empty()) columns.back().header_style = std::move(s);
  return *this;
}
Table& Table::column_footer_fill(Style s) {
  if (!columns.empty()) columns.back().footer_style = std::move(s);
  return *this;
}

Table& Table::push_row(std::vector<Cell> cells, std::optional<StyleType> row_style,
                       bool end_section) {
  while (columns.size() < cells.size()) {
    Column c;
    c.highlight = highlight;
    columns.push_back(std::move(c));
  }
  rows.push_back(Row{std::move(cells), std::move(row_style), end_section});
  return *this;
}

Table& Table::add_row_with(std::vector<Cell> cells, std::optional<StyleType> row_style,
                           bool end_section) {
  return push_row(std::move(cells), std::move(row_style), end_section);
}

Table& Table::add_row_cells(std::vector<Cell> cells) { return push_row(std::move(cells)); }

Table& Table::add_row(const std::vector<std::string>& cells) {
  std::vector<Cell> row;
  row.reserve(cells.size());
  for (const std::string& s : cells) row.emplace_back(s);
  return push_row(std::move(row));
}

Table& Table::add_row_text(std::vector<Text> cells) {
  std::vector<Cell> row;
  row.reserve(cells.size());
  for (Text& t : cells) row.emplace_back(std::move(t));
  return push_row(std::move(row));
}

OwnedTableRows& Table::extend_owned_rows(std::vector<std::vector<std::string>> new_rows) {
  for (auto& r : new_rows) {
    std::vector<Cell> row;
    row.reserve(r.size());
    for (std::string& s : r) row.emplace_back(std::move(s));
    push_row(std::move(row));
  }
  return *this;
}

// ---- Widths ----

std::size_t Table::padding_width(std::size_t index) const {
  const bool last = index + 1 == columns.size();
  std::size_t right = padding.right;
  if (last && !pad_edge) right = 0;
  std::size_t left = collapse_padding ? 0 : padding.left;
  if (index == 0 && !pad_edge) left = 0;
  return sat_add(left, right);
}

std::pair<std::size_t, std::size_t> Table::cell_padding(std::size_t index) const {
  const bool last = index + 1 == columns.size();
  std::size_t left;
  if (index == 0) {
    left = pad_edge ? padding.left : 0;
  } else if (collapse_padding) {
    left = padding.left > padding.right ? padding.left - padding.right : 0;
  } else {
    left = padding.left;
  }
  std::size_t right = (last && !pad_edge) ? 0 : padding.right;
  return {left, right};
}

std::vector<std::pair<std::size_t, std::size_t>> Table::cell_paddings(
    std::span<const std::size_t> widths) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  out.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::size_t w = i < widths.size() ? widths[i] : 0;
    auto [left, right] = cell_padding(i);
    // Take the excess away in bulk, as repeated single steps would.
    if (sat_add(left, right) > w) {
      // Larger side first down to the other, then alternate starting left.
      std::size_t excess = sat_add(left, right) - w;
      if (right > left) {
        const std::size_t d = std::min(excess, right - left);
        right -= d;
        excess -= d;
      } else if (left > right) {
        const std::size_t d = std::min(excess, left - right);
        left -= d;
        excess -= d;
      }
      // Now equal (or excess used up): left gives way on each tie.
      const std::size_t from_left = (excess + 1) / 2;
      const std::size_t from_right = excess / 2;
      left -= std::min(left, from_left);
      right -= std::min(right, from_right);
    }
    out.emplace_back(left, right);
  }
  return out;
}

std::size_t Table::extra_width() const {
  if (!box || columns.empty()) return 0;
  return (columns.size() - 1) + (show_edge ? 2 : 0);
}

// What a render knows of the cells of each column before drawing them.
struct Table::Prepared {
  struct ColumnCells {
    // Some cell of the column is measured.
    bool any = false;
    // Some of them are markup or text; the largest min(minimum, maximum) and
    // maximum of their plain-text measurements.
    bool any_text = false;
    std::size_t widest_word = 0;
    std::size_t widest_line = 0;
    // The renderable cells, measured at each width asked for (held here, as
    // rows from a source live only while they are read).
    std::vector<Cell> renderables;
  };
  std::vector<ColumnCells> columns;
  // For a render: the markup cells that need parsing, parsed once under the
  // column's highlighting, in drawing order (header, rows, footer; each row
  // left to right).
  std::vector<Text> parsed;
  // For a render: per cell in drawing order, what its text is (ASCII,
  // PARSED), in two bits a cell.
  static constexpr std::uint8_t ASCII = 1;   // printable ASCII
  static constexpr std::uint8_t PARSED = 2;  // markup found in `parsed`
  struct Kinds {
    std::vector<std::uint8_t> bits;
    std::size_t count = 0;
    void reserve(std::size_t n) { bits.reserve((n + 3) / 4); }
    void push_back(std::uint8_t kind) {
      if (count % 4 == 0) bits.push_back(0);
      bits.back() = static_cast<std::uint8_t>(bits.back() | (kind << (2 * (count % 4))));
      ++count;
    }
    std::size_t size() const { return count; }
    std::uint8_t operator[](std::size_t i) const { return (bits[i / 4] >> (2 * (i % 4))) & 3; }
  };
  Kinds kinds;
};

Table::Prepared Table::prepare(const Console& console, bool for_render) const {
  Prepared prepared;
  prepared.columns.resize(columns.size());
  static const Cell empty_cell;
  if (for_render) {
    prepared.kinds.reserve(((show_header ? 1 : 0) + body_rows() + (show_footer ? 1 : 0)) *
                           columns.size());
  }
  auto visit = [&](std::size_t i, const Cell& cell) {
    Prepared::ColumnCells& c = prepared.columns[i];
    c.any = true;
    bool ascii = false;
    if (cell.renderable() != nullptr) {
      c.renderables.push_back(cell);
      if (for_render) prepared.kinds.push_back(0);
      return;
    }
    Measurement m;
    std::uint8_t kind = 0;
    if (const std::string* s = cell.markup()) {
      if (!needs_parsing(*s)) {
        m = plain_measure(*s, ascii);
      } else if (for_render) {
        // Highlighting adds spans only, so the parse for drawing measures the same.
        prepared.parsed.push_back(console.render_str(*s, columns[i].highlight.value_or(highlight)));
        m = plain_measure(prepared.parsed.back().plain(), ascii);
        kind = Prepared::PARSED;
      } else {
        m = plain_measure(console.render_str(*s, false).plain());
      }
    } else {
      m = plain_measure(cell.text()->plain(), ascii);
    }
    if (for_render) prepared.kinds.push_back(kind | (ascii ? Prepared::ASCII : 0));
    c.any_text = true;
    c.widest_word = std::max(c.widest_word, std::min(m.minimum, m.maximum));
    c.widest_line = std::max(c.widest_line, m.maximum);
  };
  const std::size_t n = columns.size();
  if (show_header) {
    for (std::size_t i = 0; i < n; ++i) visit(i, columns[i].header);
  }
  const std::size_t body = body_rows();
  Row made;
  for (std::size_t r = 0; r < body; ++r) {
    if (row_source) made = row_source->row(r);
    const Row& row = row_source ? made : rows[r];
    for (std::size_t i = 0; i < n; ++i) visit(i, i < row.cells.size() ? row.cells[i] : empty_cell);
    if (r % 1024 == 1023) interrupt::poll();
  }
  if (show_footer) {
    for (std::size_t i = 0; i < n; ++i) visit(i, columns[i].footer);
  }
  return prepared;
}

Measurement Table::measure_column(const Console& console, const ConsoleOptions& options,
                                  std::size_t index) const {
  const NestedMeasures::Call call;
  return measure_column_with(console, options, index, prepare(console, false));
}

Measurement Table::measure_column_with(const Console& console, const ConsoleOptions& options,
                                       std::size_t index, const Prepared& prepared) const {
  const std::size_t max_width = options.max_width;
  if (max_width == 0 || index >= columns.size()) return {0, 0};
  const Column& column = columns[index];
  const std::size_t pw = padding_width(index);
  if (column.width) {
    const std::size_t v = std::min(sat_add(*column.width, pw), max_width);
    return {v, v};
  }
  const auto [pl, pr] = cell_padding(index);
  const std::size_t hpad = sat_add(pl, pr);
  const bool no_padding = padding.all_zero();
  const Prepared::ColumnCells& cells = prepared.columns[index];

  // A cell's measurement at max_width (clamped) with the padding added.
  auto padded = [&](Measurement c) -> Measurement {
    if (no_padding) return c;
    if (sat_add(c.maximum, hpad) == 0) return {0, 0};
    const std::size_t x = std::min(sat_add(c.maximum, hpad), max_width);
    return {std::min(sat_add(c.minimum, hpad), x), x};
  };
  Measurement result{1, max_width};
  if (cells.any) {
    if (!no_padding && max_width < sat_add(hpad, 1)) {
      result = {max_width, max_width};  // what every cell measures
    } else {
      bool first = true;
      auto take = [&](Measurement m) {
        if (first) {
          result = m;
          first = false;
        } else {
          result.minimum = std::max(result.minimum, m.minimum);
          result.maximum = std::max(result.maximum, m.maximum);
        }
      };
      // Each text cell's padded measurement only grows with its widest word
      // and line, so the widest of the column stand for all of them.
      if (cells.any_text) take(padded(clamp_to({cells.widest_word, cells.widest_line}, max_width)));
      for (const Cell& cell : cells.renderables) take(padded(cell.measure_cell(console, options)));
    }
  }
  result.minimum = std::min(result.minimum, max_width);
  result.maximum = std::min(result.maximum, max_width);
  if (column.min_width) {
    const std::size_t a = sat_add(*column.min_width, pw);
    result.minimum = std::max(result.minimum, a);
    result.maximum = std::max(result.maximum, a);
  }
  if (column.max_width) {
    const std::size_t b = sat_add(*column.max_width, pw);
    result.minimum = std::min(result.minimum, b);
    result.maximum = std::min(result.maximum, b);
  }
  return result;
}

std::vector<std::size_t> Table::column_widths(const Console& console,
                                              const ConsoleOptions& options,
                                              std::size_t available) const {
  const NestedMeasures::Call call;
  return column_widths_with(console, options, available, prepare(console, false));
}

std::vector<std::size_t> Table::column_widths_with(const Console& console,
                                                   const ConsoleOptions& options,
                                                   std::size_t available,
                                                   const Prepared& prepared) const {
  const std::size_t n = columns.size();
  const i64 W = to_i64(available);
  const i64 E = to_i64(extra_width());
  const ConsoleOptions at_w = options.update_width(available);
  std::vector<i64> widths(n);
  for (std::size_t i = 0; i < n; ++i) {
    widths[i] = std::max<i64>(to_i64(measure_column_with(console, at_w, i, prepared).maximum), 1);
  }
  auto sum = [](const std::vector<i64>& v) {
    __int128 s = 0;
    for (i64 x : v) s += x;
    if (s > std::numeric_limits<i64>::max()) return std::numeric_limits<i64>::max();
    if (s < std::numeric_limits<i64>::min()) return std::numeric_limits<i64>::min();
    return static_cast<i64>(s);
  };

  const bool stretch = expand || width.has_value();
  if (stretch) {
    bool any_ratio = false;
    for (const Column& c : columns) any_ratio |= c.ratio.has_value() && *c.ratio >= 1;
    if (any_ratio) {
      std::vector<i64> ratios, minimums;
      i64 fixed_sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (columns[i].ratio) {
          ratios.push_back(to_i64(static_cast<std::size_t>(*columns[i].ratio)));
          minimums.push_back(to_i64(sat_add(columns[i].width.value_or(1), padding_width(i))));
        } else {
          fixed_sum += widths[i];
        }
      }
      const std::vector<i64> shares = ratio::ratio_distribute(
          W - fixed_sum, ratios, std::span<const i64>(minimums));
      std::size_t k = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (columns[i].ratio && k < shares.size()) widths[i] = shares[k++];
      }
    }
  }

  i64 total = sum(widths);
  if (total > W) {
    std::vector<bool> wrapable(n);
    bool any_wrap = false;
    for (std::size_t i = 0; i < n; ++i) {
      wrapable[i] = !columns[i].width && !columns[i].no_wrap;
      any_wrap |= wrapable[i];
    }
    if (any_wrap) {
      while (total > 0 && total - W > 0) {
        i64 top = std::numeric_limits<i64>::min();
        for (std::size_t i = 0; i < n; ++i) {
          if (wrapable[i]) top = std::max(top, widths[i]);
        }
        i64 second = 0;
        for (std::size_t i = 0; i < n; ++i) {
          if (wrapable[i] && widths[i] < top) second = std::max(second, widths[i]);
        }
        if (top - second == 0) break;
        const i64 excess = total - W;
        std::vector<i64> ratios(n), maximums(n, std::min(excess, top - second));
        for (std::size_t i = 0; i < n; ++i) ratios[i] = (wrapable[i] && widths[i] == top) ? 1 : 0;
        widths = ratio::ratio_reduce(excess, ratios, maximums, widths);
        const i64 next = sum(widths);
        if (next >= total) break;  // no progress is possible
        total = next;
      }
    }
    // Then every column alike. One even reduction can leave cells over (a
    // column narrower than its share gives only what it has), so it is
    // repeated while the table is too wide and it still narrows something.
    const std::vector<i64> ones(n, 1);
    while (total > W) {
      const std::vector<i64> maximums = widths;
      std::vector<i64> reduced = ratio::ratio_reduce(total - W, ones, maximums, widths);
      const i64 next = sum(reduced);
      if (next >= total) break;
      widths = std::move(reduced);
      total = next;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const ConsoleOptions at = options.update_width(to_size(widths[i]));
      widths[i] = to_i64(measure_column_with(console, at, i, prepared).maximum);
    }
  }

  std::optional<i64> target;
  if (stretch && total < W) {
    target = min_width ? std::min(to_i64(*min_width) - E, W) : W;
  } else if (min_width && total < to_i64(*min_width) - E) {
    target = std::min(to_i64(*min_width) - E, W);
  }
  if (target && sum(widths) > 0) {
    const std::vector<i64> shares = ratio::ratio_distribute(*target - total, widths);
    for (std::size_t i = 0; i < n && i < shares.size(); ++i) widths[i] += shares[i];
  }

  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = to_size(widths[i]);
  return out;
}

Measurement Table::measure(const Console& console, const ConsoleOptions& options) const {
  const NestedMeasures::Call call;
  const std::size_t w = width.value_or(options.max_width);
  Measurement m;
  if (columns.empty()) {
    m.minimum = (box && show_edge) ? 1 : 0;
    m.maximum = width.value_or(m.minimum);
  } else {
    const std::size_t extra = extra_width();
    const Prepared prepared = prepare(console, false);
    const std::vector<std::size_t> widths =
        column_widths_with(console, options, w > extra ? w - extra : 0, prepared);
    std::size_t total = 0;
    for (std::size_t x : widths) total = sat_add(total, x);
    const ConsoleOptions at = options.update_width(total);
    std::size_t mins = 0, maxs = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Measurement c = measure_column_with(console, at, i, prepared);
      mins = sat_add(mins, c.minimum);
      maxs = sat_add(maxs, c.maximum);
    }
    m.minimum = sat_add(mins, extra);
    m.maximum = width.value_or(sat_add(maxs, extra));
  }
  if (min_width) {
    m.minimum = std::max(m.minimum, *min_width);
    m.maximum = std::max(m.maximum, *min_width);
  }
  return m;
}

// ---- Styles ----

Style Table::get_row_style(const Console& console, std::size_t index) const {
  if (row_source && index < row_source->size()) return row_style_of(console, index, row_source->row(index));
  static const Row none;
  return row_style_of(console, index, !row_source && index < rows.size() ? rows[index] : none);
}

Style Table::row_style_of(const Console& console, std::size_t index, const Row& row) const {
  Style s;
  if (!row_styles.empty()) s = Style::combine(s, resolve(console, row_styles[index % row_styles.size()]));
  if (row.style) s = Style::combine(s, resolve(console, *row.style));
  return s;
}

Style Table::cell_style(const Console& console, std::size_t index, const RowKind& kind) const {
  if (index >= columns.size()) return Style();
  const Column& column = columns[index];
  switch (kind.kind) {
    case RowKind::Kind::Header: {
      Style s = resolve(console, header_style);
      if (column.header_style) s = Style::combine(s, *column.header_style);
      return s;
    }
    case RowKind::Kind::Footer: {
      Style s = resolve(console, footer_style);
      if (column.footer_style) s = Style::combine(s, *column.footer_style);
      return s;
    }
    case RowKind::Kind::Body:
      break;
  }
  return Style::combine(column.style, kind.row_style);
}

// ---- Annotations ----

std::string Table::annotation_plain(const Console& console, const Cell& cell) {
  if (const Text* t = cell.text()) return t->plain();
  if (const std::string* m = cell.markup()) return console.render_str(*m, false).plain();
  return std::string();
}

Lines Table::render_annotation(const Console& console, const ConsoleOptions& options,
                               const Cell& cell, const StyleType& annotation_style,
                               Justify justify, std::size_t at_width) const {
  std::optional<Text> text;
  if (const Text* t = cell.text()) {
    if (t->plain().empty()) return {};
    text = *t;
  } else if (const std::string* m = cell.markup()) {
    if (m->empty()) return {};
    text = console.render_str(*m, false);
    text->set_base_style(annotation_style);
  } else {
    return {};
  }
  if (at_width == 0) return {};
  return text->render_lines_wrapped_tabs(
      text_render::resolver(console), console.base_style(), at_width,
      text->justify().value_or(justify),
      text->overflow().value_or(options.overflow.value_or(Overflow::Fold)),
      text->no_wrap().value_or(options.no_wrap.value_or(false)),
      effective_tab(text->tab_size(), console.tab_size()));
}

namespace {

// The lines of one cell of the row being drawn, kept compact: their texts in
// one string, and for each segment only its length and an index into the few
// styles of the cell, so that a cell of many lines costs a few bytes a line
// over its text. Blank lines are counted, not kept, and the padding around a
// line is laid on as the line is read. One object serves every row of its
// column, so its storage is reused from row to row.
class CellLines {
 public:
  std::size_t size() const { return size_; }
  void clear() {
    text_.clear();
    pieces_.clear();
    starts_.assign(1, 0);
    styles_.clear();
    blocks_.clear();
    size_ = 0;
    cursor_ = {};
    offset_piece_ = offset_ = 0;
  }
  // Room for `lines` more lines of about a segment each, holding `bytes` of
  // text, so that a cell of many lines does not grow its lists by doubling.
  void reserve(std::size_t lines, std::size_t bytes) {
    pieces_.reserve(pieces_.size() + lines);
    starts_.reserve(starts_.size() + lines);
    text_.reserve(text_.size() + bytes);
  }
  // A line of the segments of `line` (taken), as they are.
  void push(Line& line) { push_padded(line, NOT_PADDED, 0, 0, nullptr); }
  // A line of the segments of `line` (taken), fitted to `content_width`
  // cells and padded with `left` and `right` spaces, in `pad` style.
  void push_padded(Line& line, std::size_t content_width, std::size_t left, std::size_t right,
                   const Style* pad) {
    for (Segment& s : line) add_piece(s.text, s.style ? &*s.style : nullptr, s.control);
    if (pieces_.size() > UINT32_MAX) throw std::bad_alloc();
    starts_.push_back(static_cast<std::uint32_t>(pieces_.size()));
    const std::uint32_t pad_style = pad != nullptr ? intern(pad) : 0;
    Block* last = blocks_.empty() ? nullptr : &blocks_.back();
    if (last != nullptr && !last->blank && last->width == content_width && last->left == left &&
        last->right == right && last->style == pad_style && last->first + last->count + 1 == starts_.size() - 1) {
      ++last->count;
    } else {
      Block b;
      b.first = starts_.size() - 2;
      b.count = 1;
      b.width = content_width;
      b.left = left;
      b.right = right;
      b.style = pad_style;
      blocks_.push_back(b);
    }
    ++size_;
  }
  void add_blanks(std::size_t count, std::size_t width, const std::optional<Style>& style) {
    if (count == 0) return;
    Block b;
    b.blank = true;
    b.count = count;
    b.width = width;
    b.style = style ? intern(&*style) : 0;
    blocks_.push_back(b);
    size_ += count;
  }
  // Moves the last `count` lines to the front.
  void rotate_back(std::size_t count) {
    count = std::min(count, size_);
    std::vector<Block> moved;
    while (count > 0) {
      Block& last = blocks_.back();
      if (last.count <= count) {
        count -= last.count;
        moved.push_back(last);
        blocks_.pop_back();
      } else {
        Block tail = last;
        tail.count = count;
        last.count -= count;
        if (!tail.blank) tail.first += last.count;
        moved.push_back(tail);
        count = 0;
      }
    }
    blocks_.insert(blocks_.begin(), moved.rbegin(), moved.rend());
    cursor_ = {};
  }
  // Appends the segments of line `index` to `to` (cheapest when the lines are
  // read in order).
  void append_line(std::size_t index, Line& to) const {
    if (index < cursor_.line) cursor_ = {};
    while (cursor_.block < blocks_.size() && index >= cursor_.line + blocks_[cursor_.block].count) {
      cursor_.line += blocks_[cursor_.block].count;
      ++cursor_.block;
    }
    if (cursor_.block >= blocks_.size()) return;
    const Block& b = blocks_[cursor_.block];
    if (b.blank) {
      to.emplace_back(std::string(b.width, ' '), style_of(b.style));
      return;
    }
    const std::size_t line = b.first + (index - cursor_.line);
    const std::size_t from = to.size();
    std::size_t offset = offset_of(starts_[line]);
    for (std::size_t p = starts_[line]; p < starts_[line + 1]; ++p) {
      const Piece& piece = pieces_[p];
      Segment& s = to.emplace_back();
      s.text.assign(text_, offset, piece.size);
      offset += piece.size;
      s.style = style_of(piece.style & STYLE_MASK);
      s.control = (piece.style & CONTROL) != 0;
    }
    if (b.width == NOT_PADDED) return;
    std::size_t width = 0;
    for (std::size_t k = from; k < to.size(); ++k) width += to[k].cell_length();
    const std::optional<Style> pad = style_of(b.style);
    if (width < b.width) {
      to.emplace_back(std::string(b.width - width, ' '), pad);
    } else if (width > b.width) {
      Line cropped = Segment::crop_line(std::span<const Segment>(to).subspan(from), b.width);
      to.resize(from);
      for (Segment& s : cropped) to.push_back(std::move(s));
    }
    if (b.left > 0) to.insert(to.begin() + static_cast<std::ptrdiff_t>(from), Segment(std::string(b.left, ' '), pad));
    if (b.right > 0) to.emplace_back(std::string(b.right, ' '), pad);
  }
  // Every line as segments; the lines are left empty.
  Lines take() {
    Lines out(size_);
    for (std::size_t i = 0; i < size_; ++i) append_line(i, out[i]);
    clear();
    return out;
  }

 private:
  static constexpr std::size_t NOT_PADDED = static_cast<std::size_t>(-1);
  static constexpr std::uint32_t CONTROL = std::uint32_t{1} << 31;
  static constexpr std::uint32_t STYLE_MASK = CONTROL - 1;
  static constexpr std::size_t MOST_PIECE = std::size_t{1} << 31;
  // A segment: the length of its text and its style (0 none, else 1 + its
  // index in styles_), CONTROL set for a control segment.
  struct Piece {
    std::uint32_t size;
    std::uint32_t style;
  };
  // A run of lines: `count` blank lines of `width` spaces in `style`, or
  // `count` lines of pieces from line `first` on, padded (unless `width` is
  // NOT_PADDED) to `width` cells and `left` and `right` spaces in `style`.
  struct Block {
    bool blank = false;
    std::size_t first = 0, count = 0, width = 0, left = 0, right = 0;
    std::uint32_t style = 0;
  };
  struct Cursor {
    std::size_t block = 0, line = 0;
  };

  void add_piece(const std::string& text, const Style* style, bool control) {
    const std::uint32_t id = (style != nullptr ? intern(style) : 0) | (control ? CONTROL : 0);
    // A text too long for a piece's length takes several pieces, written one
    // after another as the one segment would be.
    std::size_t at = 0;
    do {
      const std::size_t n = std::min(text.size() - at, MOST_PIECE);
      pieces_.push_back({static_cast<std::uint32_t>(n), id});
      at += n;
    } while (at < text.size());
    text_ += text;
  }
  // The index of `style` among the cell's styles: a cell holds few, so the
  // latest ones are looked at and a style not among them is added.
  std::uint32_t intern(const Style* style) {
    const std::size_t look = std::min<std::size_t>(styles_.size(), 8);
    for (std::size_t k = styles_.size(); k > styles_.size() - look; --k)
      if (styles_[k - 1] == *style) return static_cast<std::uint32_t>(k);
    styles_.push_back(*style);
    return static_cast<std::uint32_t>(styles_.size());
  }
  std::optional<Style> style_of(std::uint32_t id) const {
    if (id == 0) return std::nullopt;
    return styles_[id - 1];
  }
  // The offset in text_ of piece `piece`, found from the nearest line read.
  std::size_t offset_of(std::size_t piece) const {
    if (piece < offset_piece_) {
      offset_piece_ = 0;
      offset_ = 0;
    }
    for (; offset_piece_ < piece; ++offset_piece_) offset_ += pieces_[offset_piece_].size;
    return offset_;
  }

  std::string text_;
  std::vector<Piece> pieces_;
  std::vector<std::uint32_t> starts_ = {0};  // where each line's pieces start, and the end
  std::vector<Style> styles_;
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  mutable Cursor cursor_;
  mutable std::size_t offset_piece_ = 0, offset_ = 0;
};

// Appends a segment of `count` spaces, or of `text`, in `style`, built in
// place.
void add_spaces(Line& line, std::size_t count, const Style& style) {
  Segment& s = line.emplace_back();
  s.text.assign(count, ' ');
  s.style.emplace(style);
}
void add_text(Line& line, std::string&& text, const Style& style) {
  Segment& s = line.emplace_back();
  s.text = std::move(text);
  s.style.emplace(style);
}

// The pieces of a drawn line, each of them one segment of it: appended to a
// line of segments (LinePieces), or to one text as styled runs (RunPieces),
// a run for each segment the line would have. The styles of runs are
// borrowed until the line is handed over.
struct LinePieces {
  Line& line;
  void spaces(std::size_t count, const Style& style) { add_spaces(line, count, style); }
  void text(std::string& text, std::size_t, const Style& style) {
    add_text(line, std::move(text), style);
  }
  void edge(const Segment& segment, std::size_t) { line.push_back(segment); }
  void segment(Segment&& segment) { line.push_back(std::move(segment)); }
};

struct RunPieces {
  std::string& out;
  std::vector<StyledRun>& runs;
  std::size_t cells = 0;
  void spaces(std::size_t count, const Style& style) {
    out.append(count, ' ');
    runs.push_back({count, &style});
    cells += count;
  }
  void text(const std::string& text, std::size_t text_cells, const Style& style) {
    out += text;
    runs.push_back({text.size(), &style});
    cells += text_cells;
  }
  void edge(const Segment& segment, std::size_t edge_cells) {
    out += segment.text;
    runs.push_back({segment.text.size(), segment.style ? &*segment.style : nullptr});
    cells += edge_cells;
  }
};

// Segment::apply_style in place.
void apply_style_in_place(Line& line, const Style& style) {
  for (Segment& s : line) {
    if (s.control || s.text == "\n") continue;
    s.style = s.style ? Style::combine(style, *s.style) : style;
  }
}

// Table::pad_cell_lines, taking the segments of `lines`.
void pad_into(CellLines& out, Lines& lines, std::size_t content_width, std::size_t left,
              std::size_t right, std::size_t top, std::size_t bottom, const Style& cell_style) {
  const std::size_t full = sat_add(sat_add(left, content_width), right);
  if (full == 0) return;
  out.add_blanks(top, full, cell_style);
  for (Line& line : lines) out.push_padded(line, content_width, left, right, &cell_style);
  out.add_blanks(bottom, full, cell_style);
}

// wrap::divide_line for printable ASCII (a byte is a character is a cell, and
// the space the only white space): where the wrapped lines start.
void ascii_breaks(std::string_view line, std::size_t width, bool fold,
                  std::vector<std::size_t>& breaks) {
  breaks.clear();
  const i64 limit = to_i64(width);
  i64 offset = 0;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t word_start = i;
    while (i < n && line[i] == ' ') ++i;  // only the first word can start so
    if (i >= n) break;
    while (i < n && line[i] != ' ') ++i;
    const i64 length = to_i64(i - word_start);
    while (i < n && line[i] == ' ') ++i;
    const i64 word = to_i64(i - word_start);
    if (limit - offset >= length) {
      offset += word;
    } else if (length > limit) {
      if (fold) {
        // Pieces of `width` characters, the last one holding the rest.
        std::size_t start = word_start;
        while (true) {
          if (start != 0) breaks.push_back(start);
          if (i - start <= width) {
            offset = to_i64(i - start);
            break;
          }
          start += width;
        }
      } else {
        if (word_start != 0) breaks.push_back(word_start);
        offset = word;
      }
    } else {
      breaks.push_back(word_start);
      offset = word;
    }
  }
}

// Whether a cell's text (printable ASCII or not) takes the direct path of
// ascii_lines.
bool ascii_path(bool ascii, std::string_view plain, bool has_spans, std::size_t width,
                Justify justify, Overflow overflow) {
  if (!ascii || width == 0 || has_spans || justify == Justify::Full) return false;
  return overflow != Overflow::Ignore || plain.size() <= width;
}

// What Text::render_lines_wrapped_tabs gives for a text that ascii_path
// accepts, line by line: `line(cells)` with `out` set to the text of the
// line's one segment ("" for a line without one), and its width in cells.
// Wrapping cuts the text into pieces (a piece wider than the width loses
// trailing spaces down to it); Left pads a piece to the width, Center and
// Right drop its trailing spaces and place it; a wider piece is cut (ending
// in "…" for Ellipsis). Overflow Ignore neither wraps nor justifies.
template <typename LineFn>
void ascii_lines(std::string_view plain, std::size_t width, Justify justify, Overflow overflow,
                 bool no_wrap, std::vector<std::size_t>& breaks, std::string& out, LineFn&& line) {
  const bool ignore = overflow == Overflow::Ignore;
  const bool wrapping = !no_wrap && !ignore;
  if (ignore) justify = Justify::Default;
  // A text that fits is one piece.
  if (wrapping && plain.size() > width) {
    ascii_breaks(plain, width, overflow == Overflow::Fold, breaks);
  } else {
    breaks.clear();
  }
  // The cells of `t` once cut to the width, and its text so cut appended to
  // `out`.
  auto fitted_cells = [&](std::string_view t) { return std::min(t.size(), width); };
  auto append_fitted = [&](std::string_view t) {
    if (t.size() <= width) {
      out.append(t);
    } else if (overflow != Overflow::Ellipsis) {
      out.append(t.substr(0, width));
    } else {
      out.append(t.substr(0, width - 1));
      out += "\u2026";
    }
  };
  std::size_t pos = 0;
  for (std::size_t k = 0; k <= breaks.size(); ++k) {
    const std::size_t start = pos;
    pos = k < breaks.size() ? std::max(pos, std::min(breaks[k], plain.size())) : plain.size();
    std::string_view piece = plain.substr(start, pos - start);
    if (wrapping && piece.size() > width) {
      const std::size_t kept = piece.find_last_not_of(' ');
      const std::size_t trailing = piece.size() - (kept == std::string_view::npos ? 0 : kept + 1);
      piece.remove_suffix(std::min(trailing, piece.size() - width));
    }
    out.clear();
    switch (justify) {
      case Justify::Left:
        append_fitted(piece);
        if (piece.size() < width) out.append(width - piece.size(), ' ');
        line(width);
        break;
      case Justify::Center:
      case Justify::Right: {
        const std::size_t kept = piece.find_last_not_of(' ');
        const std::string_view body =
            kept == std::string_view::npos ? std::string_view() : piece.substr(0, kept + 1);
        const std::size_t pad = width - fitted_cells(body);
        const std::size_t before = justify == Justify::Right ? pad : pad / 2;
        out.append(before, ' ');
        append_fitted(body);
        out.append(pad - before, ' ');
        line(width);
        break;
      }
      default:
        append_fitted(piece);
        line(fitted_cells(piece));
        break;
    }
  }
}

}  // namespace

Lines Table::pad_cell_lines(const Lines& lines, std::size_t content_width, std::size_t left,
                            std::size_t right, std::size_t top, std::size_t bottom,
                            const Style& cell_style) {
  CellLines out;
  Lines copy = lines;
  pad_into(out, copy, content_width, left, right, top, bottom, cell_style);
  return out.take();
}

// ---- Rows kept between renders ----

// What a one-line body row's drawing reads besides its cells, and the rows
// drawn under it. A state is never changed once published: a render takes
// the state, draws, and publishes a new one.
class TableRowMemo {
 public:
  struct ColumnLook {
    Style style;
    Justify justify;
    VerticalAlign vertical;
    Overflow overflow;
    bool no_wrap;
    std::optional<bool> highlight;
    bool operator==(const ColumnLook&) const = default;
  };
  struct Layout {
    ConsoleOptions options;
    std::vector<std::size_t> widths;
    std::vector<std::pair<std::size_t, std::size_t>> paddings;
    std::vector<ColumnLook> columns;
    bool highlight = false;
    // A copy shares the console theme's table, which then stays as it is: an
    // equal theme is found by the identity of its table.
    Theme theme;
    std::optional<ColorSystem> color_system;
    bool no_color = false;
    bool legacy_windows = false;
    bool ascii_only = false;
    std::size_t tab_size = 0;
    cells::WidthProfile profile{};
  };
  struct Row {
    std::vector<Cell> cells;
    Line line;
  };
  struct State {
    std::shared_ptr<const Layout> layout;
    std::vector<std::shared_ptr<const Row>> rows;
  };

  std::shared_ptr<const State> take() {
    std::lock_guard<std::mutex> lock(mu_);
    return state_;
  }
  void publish(std::shared_ptr<const State> state) {
    std::lock_guard<std::mutex> lock(mu_);
    state_.swap(state);
  }  // the replaced state is released after unlocking

 private:
  std::mutex mu_;
  std::shared_ptr<const State> state_;
};

namespace {

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// A bar whose drawing depends on its fields, the options and the console
// alone: one that does not pulse by the clock.
const ProgressBar* kept_bar(const Renderable* r) {
  if (r == nullptr || typeid(*r) != typeid(ProgressBar)) return nullptr;
  const auto* bar = static_cast<const ProgressBar*>(r);
  if ((bar->pulse || !bar->total) && !bar->animation_time) return nullptr;
  return bar;
}

// Whether two kept bars draw alike: the time of the animation counts only
// for a bar that pulses.
bool same_bar(const ProgressBar& a, const ProgressBar& b) {
  const bool pulses = a.pulse || !a.total;
  return same_bits(a.total, b.total) && same_bits(a.completed, b.completed) && a.width == b.width &&
         a.pulse == b.pulse && (!pulses || same_bits(a.animation_time, b.animation_time)) && a.style == b.style &&
         a.complete_style == b.complete_style && a.finished_style == b.finished_style &&
         a.pulse_style == b.pulse_style;
}

// Whether a row of these cells may be kept: text cells, markup that is its
// own text, bars.
bool keepable_cells(const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    if (c.text() != nullptr) continue;
    if (const std::string* m = c.markup()) {
      if (needs_parsing(*m)) return false;
      continue;
    }
    if (kept_bar(c.renderable()) == nullptr) return false;
  }
  return true;
}

// Whether `now` draws as `kept` does (both keepable): the very same texts,
// equal markup and bars.
bool same_cells(const std::vector<Cell>& kept, const std::vector<Cell>& now) {
  if (kept.size() != now.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const Cell& a = kept[i];
    const Cell& b = now[i];
    if (const Text* t = b.text()) {
      if (a.text() != t) return false;
    } else if (const std::string* m = b.markup()) {
      const std::string* was = a.markup();
      if (was == nullptr || *was != *m) return false;
    } else {
      const ProgressBar* x = kept_bar(a.renderable());
      const ProgressBar* y = kept_bar(b.renderable());
      if (x == nullptr || y == nullptr || (x != y && !same_bar(*x, *y))) return false;
    }
  }
  return true;
}

}  // namespace

namespace table {

std::shared_ptr<TableRowMemo> new_row_memo() { return std::make_shared<TableRowMemo>(); }

}  // namespace table

// ---- Production ----

template <typename Emit>
bool Table::produce(const Console& console, const ConsoleOptions& options, Emit&& emit_raw) const {
  const NestedMeasures::Call call;
  std::optional<RegionGuard> table_region = protocol::enter_region(console, [&] {
    RegionInfo info(RegionRole::table());
    if (title) info = std::move(info).with_label(annotation_plain(console, *title));
    return info;
  });
  const std::optional<RegionId> table_id =
      table_region ? std::optional<RegionId>(table_region->id()) : std::nullopt;
  auto emit = [&](Line&& line) -> bool {
    if (table_id) protocol::tag_region(line, *table_id);
    return emit_raw(std::move(line));
  };

  if (columns.empty()) return emit(Line{Segment(std::string())});

  std::optional<Box> drawn;
  if (box) {
    drawn = box->substitute(console.legacy_windows(), safe_box.value_or(console.safe_box()),
                            console.ascii_only());
    if (!show_header) drawn = drawn->get_plain_headed_box();
  }
  Prepared prepared = prepare(console, true);
  const std::size_t extra = extra_width();
  const std::size_t total_width = width.value_or(options.max_width);
  const std::size_t available = total_width > extra ? total_width - extra : 0;
  const std::vector<std::size_t> widths = column_widths_with(console, options, available, prepared);
  std::size_t table_width = extra;
  for (std::size_t w : widths) table_width = sat_add(table_width, w);
  const Style border = Style::combine(style, border_style);
  auto rule_line = [&](std::string text) { return Line{Segment(std::move(text), border)}; };

  if (title) {
    Lines lines = render_annotation(console, options, *title,
                                    title_style.value_or(StyleType("table.title")),
                                    title_justify, table_width);
    for (Line& l : lines) {
      if (!emit(std::move(l))) return false;
    }
  }
  if (drawn && show_edge) {
    if (!emit(rule_line(drawn->get_top(widths, true)))) return false;
  }

  std::optional<Edges> head_edges, mid_edges, foot_edges;
  if (drawn) {
    head_edges = make_edges(drawn->head_left, drawn->head_join, drawn->head_right, border);
    mid_edges = make_edges(drawn->mid_left, drawn->mid_join, drawn->mid_right, border);
    foot_edges = make_edges(drawn->foot_left, drawn->foot_join, drawn->foot_right, border);
  }
  const std::vector<std::pair<std::size_t, std::size_t>> paddings = cell_paddings(widths);
  const Style head_style_base = resolve(console, header_style);
  const Style foot_style_base = resolve(console, footer_style);
  const std::string separator_text =
      drawn ? (leading > 0 ? drawn->get_row(widths, BoxRowKind::Mid, show_edge)
                           : drawn->get_row(widths, BoxRowKind::Row, show_edge))
            : std::string();
  static const Cell empty_text_cell{Text()};

  // Body rows kept from the last render with this memo: looked up and kept
  // only for a table without box or regions whose rows are its own, drawn
  // into one list.
  constexpr bool joined_lines = requires { emit_raw.begin_line(); };
  const bool memo_on = joined_lines && row_memo && !drawn && !table_id && !row_source && row_styles.empty() &&
                       !text_filter_active();
  std::shared_ptr<const TableRowMemo::State> kept;
  std::shared_ptr<const TableRowMemo::Layout> layout;
  std::vector<std::shared_ptr<const TableRowMemo::Row>> kept_rows;
  if (memo_on) {
    kept = row_memo->take();
    const cells::WidthProfile profile = cells::current_profile();
    auto same_layout = [&](const TableRowMemo::Layout& l) {
      if (l.widths != widths || l.paddings != paddings || l.highlight != highlight ||
          l.columns.size() != columns.size() || l.no_color != console.no_color() ||
          l.legacy_windows != console.legacy_windows() || l.ascii_only != console.ascii_only() ||
          l.tab_size != console.tab_size() || l.profile != profile || l.color_system != console.color_system() ||
          !(l.options == options) || !(l.theme == console.theme()))
        return false;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        const TableRowMemo::ColumnLook& look = l.columns[i];
        if (look.justify != c.justify || look.vertical != c.vertical || look.overflow != c.overflow ||
            look.no_wrap != c.no_wrap || look.highlight != c.highlight || !(look.style == c.style))
          return false;
      }
      return true;
    };
    if (kept && kept->layout && same_layout(*kept->layout)) {
      layout = kept->layout;
    } else {
      auto made = std::make_shared<TableRowMemo::Layout>();
      made->options = options;
      made->widths = widths;
      made->paddings = paddings;
      made->columns.reserve(columns.size());
      for (const Column& c : columns)
        made->columns.push_back({c.style, c.justify, c.vertical, c.overflow, c.no_wrap, c.highlight});
      made->highlight = highlight;
      made->theme = console.theme();
      made->color_system = console.color_system();
      made->no_color = console.no_color();
      made->legacy_windows = console.legacy_windows();
      made->ascii_only = console.ascii_only();
      made->tab_size = console.tab_size();
      made->profile = profile;
      layout = std::move(made);
      kept.reset();  // nothing kept under another layout is taken
    }
    kept_rows.resize(rows.size());
  }

  const StyleResolver resolver = text_render::resolver(console);
  // The base style of a markup cell's text (a text with the null style).
  const Style markup_base = Style::combine(Style(), Style());
  std::size_t next_parsed = 0;
  std::vector<std::size_t> breaks;

  // Cell styles: each cell's base style and the style of markup text on it,
  // worked out once per column for the header, the footer and body rows
  // without a row style.
  struct CellStyles {
    Style cell;
    Style markup_text;
  };
  auto cell_styles = [&](Style cell) {
    Style text = Style::combine(cell, markup_base);
    return CellStyles{std::move(cell), std::move(text)};
  };
  std::vector<CellStyles> head_styles, foot_styles, body_styles;
  head_styles.reserve(columns.size());
  foot_styles.reserve(columns.size());
  body_styles.reserve(columns.size());
  for (const Column& column : columns) {
    head_styles.push_back(cell_styles(column.header_style
                                          ? Style::combine(head_style_base, *column.header_style)
                                          : head_style_base));
    foot_styles.push_back(cell_styles(column.footer_style
                                          ? Style::combine(foot_style_base, *column.footer_style)
                                          : foot_style_base));
    body_styles.push_back(cell_styles(Style::combine(column.style, Style())));
  }

  // Drawn rows: the header, the body rows, the footer.
  const std::size_t n = (show_header ? 1 : 0) + body_rows() + (show_footer ? 1 : 0);
  Row made;  // the body row being drawn, when it comes from row_source
  const std::size_t ncols = columns.size();
  std::vector<CellLines> cell_lines(ncols);
  std::vector<CellStyles> row_styled(ncols);  // cells of a row with a style
  std::vector<const CellStyles*> styles(ncols);
  std::vector<Style> text_styles(ncols);  // of text cells with their own style
  std::vector<std::optional<RegionId>> cell_ids(ncols);
  // A cell's one line, drawn from here with its padding: plain text in one
  // style, or (`segments` set) the segments of `line`, `cells` wide.
  struct OneLine {
    bool set = false;
    bool segments = false;
    std::string text;
    std::size_t cells = 0;
    const Style* text_style = nullptr;
    Line line;
  };
  // A receiver of styled runs takes one-line cells of plain text only; a
  // receiver of segments also takes a cell's one line of segments.
  constexpr bool segment_lines = !requires { emit_raw.begin_runs(); };
  std::vector<OneLine> one_line(ncols);
  // Holds `line`, the one line of cell `i` (of `content_width` cells), to
  // be drawn with its row: fitted to the width as a padded cell line is.
  auto hold_line = [&](std::size_t i, Line&& line, std::size_t content_width) {
    OneLine& pending = one_line[i];
    std::size_t cells = line_cell_length(line);
    if (cells > content_width) {
      pending.line = Segment::crop_line(line, content_width);
      cells = content_width;
    } else {
      pending.line = std::move(line);
    }
    pending.cells = cells;
    pending.segments = true;
    pending.set = true;
  };
  Text parsed;  // the parsed markup of the cell being drawn
  Line scratch;  // a cell's line being made
  Line held;     // a text cell's first line, while it may be its only one
  // A line of a row: each cell's part (`part(line, i)`) between the edges and
  // joins of the row's section.
  auto draw_line = [&](auto& pieces, const Edges* edges, auto&& part) {
    auto edge = [&](std::size_t which) { pieces.edge(edges->parts[which], edges->cells[which]); };
    if (edges && show_edge) edge(0);
    for (std::size_t i = 0; i < ncols; ++i) {
      part(pieces, i);
      if (edges) {
        if (i + 1 < ncols) edge(1);
        else if (show_edge) edge(2);
      }
    }
  };
  auto push_one_line = [&](auto& pieces, std::size_t i) {
    OneLine& pending = one_line[i];
    const Style& cs = styles[i]->cell;
    const auto [left, right] = paddings[i];
    const std::size_t w = widths[i];
    const std::size_t content_width = w - std::min(w, left + right);
    if (left > 0) pieces.spaces(left, cs);
    if constexpr (requires { pieces.segment(std::declval<Segment&&>()); }) {
      if (pending.segments) {
        for (Segment& s : pending.line) pieces.segment(std::move(s));
        pending.line.clear();
      }
    }
    if (!pending.segments && !pending.text.empty())
      pieces.text(pending.text, pending.cells, *pending.text_style);
    if (pending.cells < content_width) pieces.spaces(content_width - pending.cells, cs);
    if (right > 0) pieces.spaces(right, cs);
  };
  for (std::size_t k = 0; k < n; ++k) {
    if (k % 64 == 63) interrupt::poll();
    const bool first = k == 0;
    const bool last = k + 1 == n;
    const bool is_header = show_header && first;
    const bool is_footer = show_footer && last && !is_header;
    const Row* row = nullptr;
    if (!is_header && !is_footer) {
      const std::size_t r = k - (show_header ? 1 : 0);
      if (row_source) made = row_source->row(r);
      row = row_source ? &made : &rows[r];
    }
    const RowKind::Kind kind = is_header   ? RowKind::Kind::Header
                               : is_footer ? RowKind::Kind::Footer
                                           : RowKind::Kind::Body;
    const std::size_t body_index = (show_header && !is_header && k > 0) ? k - 1 : k;
    const Style row_style = row != nullptr ? row_style_of(console, body_index, *row) : Style();

    if (drawn && show_footer && last) {
      if (!emit(rule_line(drawn->get_row(widths, BoxRowKind::Foot, show_edge)))) return false;
    }
    Edges* edges = nullptr;
    if (drawn) {
      edges = first ? &*head_edges : (last ? &*foot_edges : &*mid_edges);
      Segment& join = edges->parts[1];
      if (only_whitespace(join.text)) {
        Style bg;
        if (row != nullptr && row_style.bgcolor() != nullptr) bg.set_bgcolor(*row_style.bgcolor());
        join.style = Style::combine(bg, border);
      }
    }

    // Vertical padding, the same for every cell of the row.
    std::size_t pad_top = padding.top;
    std::size_t pad_bottom = padding.bottom;
    if (collapse_padding && !last) {
      // The next row's top padding already separates the two rows: keep only
      // what this row's bottom padding adds beyond it.
      pad_bottom = pad_bottom > padding.top ? pad_bottom - padding.top : 0;
    }
    if (!pad_edge) {
      if (first) pad_top = 0;
      if (last) pad_bottom = 0;
    }

    // A body row kept by the memo is drawn from it when its cells are the
    // ones it was drawn from; it is kept after drawing when it comes out as
    // one line.
    bool keep_row = false;
    if constexpr (joined_lines) {
      if (memo_on && row != nullptr && !row->style && pad_top == 0 && pad_bottom == 0 &&
          row_style.is_null() && keepable_cells(row->cells)) {
        const std::size_t r = k - (show_header ? 1 : 0);
        if (kept && r < kept->rows.size() && kept->rows[r] && same_cells(kept->rows[r]->cells, row->cells)) {
          const Line& line = kept->rows[r]->line;
          std::vector<Segment>& to = emit_raw.begin_line();
          to.insert(to.end(), line.begin(), line.end());
          kept_rows[r] = kept->rows[r];
          continue;
        }
        keep_row = true;
      }
    }


    for (std::size_t i = 0; i < ncols; ++i) {
      const Column& column = columns[i];
      std::optional<RegionGuard> guard = protocol::enter_region(console, [&] {
        switch (kind) {
          case RowKind::Kind::Header:
            return RegionInfo(RegionRole::head_cell(i));
          case RowKind::Kind::Footer:
            return RegionInfo(RegionRole::foot_cell(i));
          case RowKind::Kind::Body:
            break;
        }
        return RegionInfo(RegionRole::body_cell(body_index, i));
      });
      cell_ids[i] = guard ? std::optional<RegionId>(guard->id()) : std::nullopt;
      switch (kind) {
        case RowKind::Kind::Header:
          styles[i] = &head_styles[i];
          break;
        case RowKind::Kind::Footer:
          styles[i] = &foot_styles[i];
          break;
        case RowKind::Kind::Body:
          if (row_style.is_null()) {
            styles[i] = &body_styles[i];
          } else {
            row_styled[i] = cell_styles(Style::combine(column.style, row_style));
            styles[i] = &row_styled[i];
          }
          break;
      }
      const Style& cs = styles[i]->cell;
      const std::size_t drawn_index = k * ncols + i;
      const std::uint8_t kind = drawn_index < prepared.kinds.size() ? prepared.kinds[drawn_index] : 0;
      const bool ascii = (kind & Prepared::ASCII) != 0;
      one_line[i].set = false;
      one_line[i].segments = false;
      const Cell& cell = is_header   ? column.header
                         : is_footer ? column.footer
                         : (i < row->cells.size() ? row->cells[i] : empty_text_cell);
      const std::size_t left = paddings[i].first, right = paddings[i].second;
      const std::size_t w = widths[i];
      const std::size_t content_width = w - std::min(w, left + right);
      CellLines& out = cell_lines[i];
      out.clear();
      if (const Renderable* r = cell.renderable()) {
        Lines lines;
        if (content_width > 0) {
          ConsoleOptions o = options.update_width(content_width);
          o.justify = column.justify;
          o.overflow = column.overflow;
          o.no_wrap = column.no_wrap;
          o.highlight = column.highlight.value_or(highlight);
          // A cell is as tall as what it draws: with the height asked of the
          // whole table, every renderable cell (a bar, a panel) filled it and
          // the first row pushed the others out of a layout's region.
          o.height.reset();
          // Fitted below, each line measured once.
          lines = console.render_lines_styled(*r, o, cs, false);
        }
        if (segment_lines && lines.size() == 1 && pad_top == 0 && pad_bottom == 0) {
          hold_line(i, std::move(lines.front()), content_width);
          continue;
        }
        for (Line& line : lines) Segment::fit_line(line, content_width, cs);
        pad_into(out, lines, content_width, left, right, pad_top, pad_bottom, cs);
        continue;
      }
      // The cell's text: parsed markup (taken from the prepared cells), the
      // cell's own text, or markup that is its own plain text.
      const Text* text = cell.text();
      const std::string* own_markup = nullptr;
      if (const std::string* m = cell.markup()) {
        if ((kind & Prepared::PARSED) != 0) {
          // The cells come in the order prepare parsed them.
          parsed = next_parsed < prepared.parsed.size()
                       ? std::move(prepared.parsed[next_parsed++])
                       : console.render_str(*m, column.highlight.value_or(highlight));
          text = &parsed;
        } else {
          own_markup = m;
        }
      }
      const bool restyled = is_header && column.header_text_style;
      const std::string_view plain =
          text != nullptr ? std::string_view(text->plain()) : std::string_view(*own_markup);
      const Justify justify =
          text != nullptr ? text->justify().value_or(column.justify) : column.justify;
      const Overflow overflow =
          text != nullptr ? text->overflow().value_or(column.overflow) : column.overflow;
      const bool no_wrap =
          text != nullptr ? text->no_wrap().value_or(column.no_wrap) : column.no_wrap;
      // A text filter (a redacting view) sees every text before layout, so
      // the direct path, which lays out without a Text, is left to others.
      if (!restyled && !text_filter_active() && ascii_path(ascii, plain, text != nullptr && !text->spans().empty(),
                                  content_width, justify, overflow)) {
        const Style* text_style = &styles[i]->markup_text;
        if (text != nullptr) {
          text_styles[i] = Style::combine(cs, wrap::resolve_styles(*text, resolver, Style()).base);
          text_style = &text_styles[i];
        }
        OneLine& pending = one_line[i];
        pending.text_style = text_style;
        if (pad_top == 0 && pad_bottom == 0 &&
            (no_wrap || overflow == Overflow::Ignore || plain.size() <= content_width)) {
          // One line, kept to be drawn with its row.
          ascii_lines(plain, content_width, justify, overflow, no_wrap, breaks, pending.text,
                      [&](std::size_t cells) { pending.cells = cells; });
          pending.set = true;
          continue;
        }
        const std::size_t full = sat_add(sat_add(left, content_width), right);
        out.add_blanks(pad_top, full, cs);
        ascii_lines(plain, content_width, justify, overflow, no_wrap, breaks, pending.text,
                    [&](std::size_t cells) {
                      pending.cells = cells;
                      scratch.clear();
                      LinePieces pieces{scratch};
                      push_one_line(pieces, i);
                      out.push(scratch);
                    });
        out.add_blanks(pad_bottom, full, cs);
        continue;
      }
      // Printable ASCII in one style span over all of it, fitting: its line
      // is the text in the span's style, filled to the right in the text's
      // style when justified left (the general layout below makes the same
      // segments; with the default justification the cell's fill follows).
      if (segment_lines && ascii && text != nullptr && !restyled && pad_top == 0 && pad_bottom == 0 &&
          content_width > 0 && !plain.empty() && plain.size() <= content_width &&
          (justify == Justify::Left || justify == Justify::Default) && overflow != Overflow::Ignore &&
          text->spans().size() == 1 && text->spans().front().start == 0 &&
          text->spans().front().end >= plain.size() && !text_filter_active()) {
        const wrap::ResolvedStyles resolved = wrap::resolve_styles(*text, resolver, Style());
        OneLine& pending = one_line[i];
        pending.line.clear();
        pending.line.emplace_back(std::string(plain),
                                  Style::combine(cs, Style::combine(resolved.base, resolved.spans.front())));
        pending.cells = plain.size();
        if (justify == Justify::Left && plain.size() < content_width) {
          pending.line.emplace_back(std::string(content_width - plain.size(), ' '), Style::combine(cs, resolved.base));
          pending.cells = content_width;
        }
        pending.segments = true;
        pending.set = true;
        continue;
      }
      Text own;
      if (text == nullptr) {
        own = Text(*own_markup);
        text = &own;
      }
      if (restyled) {
        if (text == cell.text()) {
          own = *text;
          text = &own;
        }
        Text& t = text == &own ? own : parsed;
        t.stylize(*column.header_text_style, 0, t.plain().size());
      }
      // The text's lines are laid into the cell as they are made: a cell of
      // many lines never holds them all as segments.
      const std::size_t full = sat_add(sat_add(left, content_width), right);
      if (full == 0) continue;
      out.add_blanks(pad_top, full, cs);
      std::size_t made_lines = 0;
      if (content_width > 0) {
        const std::size_t breaks = static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\n'));
        if (breaks > 64) out.reserve(breaks + 1, plain.size());
        // Without vertical padding a cell's first line is held back: when it
        // stays the only one, it is drawn with its row.
        const bool hold_first = segment_lines && pad_top == 0 && pad_bottom == 0;
        held.clear();
        text->for_each_line_wrapped_tabs(
            resolver, Style(), content_width, justify, overflow, no_wrap,
            effective_tab(text->tab_size(), console.tab_size()), [&](Line&& l) {
              apply_style_in_place(l, cs);
              if (hold_first && made_lines == 0) {
                held = std::move(l);
              } else {
                if (hold_first && made_lines == 1) out.push_padded(held, content_width, left, right, &cs);
                out.push_padded(l, content_width, left, right, &cs);
              }
              if (++made_lines % 1024 == 0) interrupt::poll();
            });
        if (hold_first && made_lines == 1) {
          hold_line(i, std::move(held), content_width);
          continue;
        }
      }
      if (made_lines == 0) {
        scratch.clear();
        out.push_padded(scratch, content_width, left, right, &cs);
      }
      out.add_blanks(pad_bottom, full, cs);
    }

    bool all_one_line = !table_id;  // regions tag the lines of each cell
    for (std::size_t i = 0; i < ncols && all_one_line; ++i) all_one_line = one_line[i].set;
    if (all_one_line) {
      // Every cell is one line of text: the row is drawn straight into its
      // line, into the whole render's list, or as one text in styled runs,
      // as the receiver offers.
      auto draw_row = [&](Line& line) {
        LinePieces pieces{line};
        draw_line(pieces, edges, push_one_line);
      };
      if constexpr (requires { emit_raw.begin_runs(); }) {
        RunPieces pieces = emit_raw.begin_runs();
        draw_line(pieces, edges, push_one_line);
        emit_raw.end_runs(pieces.cells);
      } else if constexpr (joined_lines) {
        std::vector<Segment>& to = emit_raw.begin_line();
        const std::size_t from = to.size();
        draw_row(to);
        if (keep_row) {
          auto kept_row = std::make_shared<TableRowMemo::Row>();
          kept_row->cells = row->cells;
          kept_row->line.assign(to.begin() + static_cast<std::ptrdiff_t>(from), to.end());
          kept_rows[k - (show_header ? 1 : 0)] = std::move(kept_row);
        }
      } else {
        Line line;
        line.reserve(4 * ncols + 2);
        draw_row(line);
        if (!emit(std::move(line))) return false;
      }
    } else {
      for (std::size_t i = 0; i < ncols; ++i) {
        if (!one_line[i].set) continue;
        scratch.clear();
        LinePieces pieces{scratch};
        push_one_line(pieces, i);
        cell_lines[i].push(scratch);
      }
      std::size_t max_lines = 0;
      for (const CellLines& l : cell_lines) max_lines = std::max(max_lines, l.size());
      const std::size_t row_height = std::max<std::size_t>(max_lines, 1);
      for (std::size_t i = 0; i < ncols; ++i) {
        CellLines& lines = cell_lines[i];
        const std::size_t w = widths[i];
        VerticalAlign valign = columns[i].vertical;
        if (kind == RowKind::Kind::Header) {
          valign = VerticalAlign::Bottom;
        } else if (kind == RowKind::Kind::Footer) {
          valign = VerticalAlign::Top;
        } else if (i < row->cells.size()) {
          if (const Renderable* r = row->cells[i].renderable()) {
            if (auto v = r->vertical()) valign = *v;
          }
        }
        const std::size_t extra_lines = max_lines - lines.size();
        if (extra_lines > 0) {
          std::size_t above = 0;
          if (valign == VerticalAlign::Bottom) above = extra_lines;
          else if (valign == VerticalAlign::Middle) above = extra_lines / 2;
          lines.add_blanks(extra_lines, w, styles[i]->cell);
          lines.rotate_back(above);
        }
        if (lines.size() < row_height) lines.add_blanks(row_height - lines.size(), w, std::nullopt);
      }

      for (std::size_t li = 0; li < row_height; ++li) {
        if (li % 64 == 63) interrupt::poll();
        Line line;
        line.reserve(4 * ncols + 2);
        LinePieces pieces{line};
        draw_line(pieces, edges, [&](LinePieces& to, std::size_t i) {
          const std::size_t from = to.line.size();
          cell_lines[i].append_line(li, to.line);
          if (cell_ids[i]) protocol::tag_region(std::span<Segment>(to.line).subspan(from), *cell_ids[i]);
        });
        if (!emit(std::move(line))) return false;
      }
    }

    if (drawn && first && show_header) {
      if (!emit(rule_line(drawn->get_row(widths, BoxRowKind::Head, show_edge)))) return false;
    }
    const bool wants_separator =
        show_lines || leading > 0 || (row != nullptr && row->end_section);
    if (drawn && !last && wants_separator && !(show_footer && k + 2 >= n) &&
        !(first && show_header)) {
      const std::size_t count = leading > 0 ? leading : 1;
      for (std::size_t j = 0; j < count; ++j) {
        if (!emit(rule_line(separator_text))) return false;
      }
    }
  }

  if (memo_on) {
    auto state = std::make_shared<TableRowMemo::State>();
    state->layout = std::move(layout);
    state->rows = std::move(kept_rows);
    row_memo->publish(std::move(state));
  }

  if (drawn && show_edge) {
    if (!emit(rule_line(drawn->get_bottom(widths, true)))) return false;
  }
  if (caption) {
    Lines lines = render_annotation(console, options, *caption,
                                    caption_style.value_or(StyleType("table.caption")),
                                    caption_justify, table_width);
    for (Line& l : lines) {
      if (!emit(std::move(l))) return false;
    }
  }
  return true;
}

namespace {

// Receives a render's lines into one list, newline segments between them; a
// row may also be drawn straight into the list after begin_line.
struct JoinedTableLines {
  std::vector<Segment>& out;
  bool first = true;

  std::vector<Segment>& begin_line() {
    if (!first) out.push_back(Segment::line());
    first = false;
    return out;
  }
  bool operator()(Line&& line) {
    std::vector<Segment>& to = begin_line();
    for (Segment& s : line) to.push_back(std::move(s));
    return true;
  }
};

}  // namespace

// Hands a render's lines to a sink as they are done, each line after the
// first led by a newline segment: a row of one-line cells as its text in
// styled runs, any other line as its segments.
class StreamedLines {
 public:
  explicit StreamedLines(SegmentSink& sink) : sink_(sink) {}

  RunPieces begin_runs() {
    text_.clear();
    runs_.clear();
    return RunPieces{text_, runs_};
  }
  void end_runs(std::size_t cells) {
    sink_.write_runs(!first_, text_, runs_, cells);
    first_ = false;
  }
  bool operator()(Line&& line) {
    write_line(sink_, chunk_, line, first_);
    return true;
  }

 private:
  SegmentSink& sink_;
  bool first_ = true;
  std::string text_;
  std::vector<StyledRun> runs_;
  std::vector<Segment> chunk_;
};

std::vector<Segment> Table::vorn_render(const Console& console,
                                        const ConsoleOptions& options) const {
  std::vector<Segment> out;
  // Room for one-line rows of edge, padded cells and joins, and the rules
  // around them, so that the list rarely moves while it fills. The guess is
  // capped: past it the list grows as usual.
  constexpr std::size_t most = std::size_t{1} << 18;
  const std::size_t per_line = std::min(columns.size(), most) * 4 + 2;
  out.reserve(std::min(most, sat_add(body_rows(), 10) * per_line));
  produce(console, options, JoinedTableLines{out});
  return out;
}

void Table::vorn_render_stream(const Console& console, const ConsoleOptions& options,
                               SegmentSink& sink) const {
  produce(console, options, StreamedLines(sink));
}

Result<Unit, LineCallbackError> Table::try_for_each_line(const Console& console,
                                                         const ConsoleOptions& options,
                                                         const LineCallback& callback) const {
  std::optional<LineCallbackError> failure;
  produce(console, options, [&](Line&& line) {
    Result<Unit, LineCallbackError> r = callback(std::move(line));
    if (r.ok()) return true;
    failure = std::move(r).error();
    return false;
  });
  if (failure) return err(std::move(*failure));
  return Unit{};
}

namespace table {

Text annotation_plain(const Console& console, std::string_view markup) {
  return console.render_str(markup, false);
}

}  // namespace table

}  // namespace vorn

