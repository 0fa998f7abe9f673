#include "vorn/table.h"
#include "vorn/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/protocol/region.h"
#include "vorn/ratio.h"
#include "vorn/text_render.h"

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

Segment spaces(std::size_t n, std::optional<Style> style) {
  return Segment(std::string(n, ' '), std::move(style));
}

bool only_whitespace(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

// The edge segments of one section of the box: left, join, right.
using Edges = std::array<Segment, 3>;

Edges make_edges(char32_t left, char32_t join, char32_t right, const Style& border) {
  auto one = [&](char32_t c) {
    std::string s;
    utf8::append(s, c);
    return Segment(std::move(s), border);
  };
  return {one(left), one(join), one(right)};
}

}  // namespace

// ---- Cell ----

std::optional<Text> Cell::to_text(const Console& console, std::optional<bool> highlight) const {
  if (const std::string* m = markup()) {
    if (m->find('[') == std::string::npos && m->find(':') == std::string::npos) return Text(*m);
    return console.render_str(*m, highlight);
  }
  if (const Text* t = text()) return *t;
  return std::nullopt;
}

Measurement Cell::measure_cell(const Console& console, const ConsoleOptions& options) const {
  const std::size_t max_width = options.max_width;
  if (max_width == 0) return {0, 0};
  Measurement m;
  if (const Renderable* r = renderable()) {
    m = r->measure(console, options);
  } else if (const std::string* s = markup()) {
    if (s->find('[') == std::string::npos && s->find(':') == std::string::npos) {
      m = text::measure_plain(*s);
    } else {
      m = text::measure_plain(console.render_str(*s, false).plain());
    }
  } else {
    m = text::measure_plain(text()->plain());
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

Measurement Table::measure_column(const Console& console, const ConsoleOptions& options,
                                  std::size_t index) const {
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
  static const Cell empty_cell;

  bool any = false;
  Measurement result{0, 0};
  auto visit = [&](const Cell& cell) {
    Measurement m;
    if (no_padding) {
      m = cell.measure_cell(console, options);
    } else if (max_width < sat_add(hpad, 1)) {
      m = {max_width, max_width};
    } else {
      const Measurement c = cell.measure_cell(console, options);
      if (sat_add(c.maximum, hpad) == 0) {
        m = {0, 0};
      } else {
        const std::size_t x = std::min(sat_add(c.maximum, hpad), max_width);
        m = {std::min(sat_add(c.minimum, hpad), x), x};
      }
    }
    if (!any) {
      result = m;
      any = true;
    } else {
      result.minimum = std::max(result.minimum, m.minimum);
      result.maximum = std::max(result.maximum, m.maximum);
    }
  };
  if (show_header) visit(column.header);
  for (const Row& row : rows) visit(index < row.cells.size() ? row.cells[index] : empty_cell);
  if (show_footer) visit(column.footer);
  if (!any) result = {1, max_width};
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
  const std::size_t n = columns.size();
  const i64 W = to_i64(available);
  const i64 E = to_i64(extra_width());
  const ConsoleOptions at_w = options.update_width(available);
  std::vector<i64> widths(n);
  for (std::size_t i = 0; i < n; ++i) {
    widths[i] = std::max<i64>(to_i64(measure_column(console, at_w, i).maximum), 1);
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
    if (total > W) {
      const std::vector<i64> ones(n, 1);
      const std::vector<i64> maximums = widths;
      widths = ratio::ratio_reduce(total - W, ones, maximums, widths);
      total = sum(widths);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const ConsoleOptions at = options.update_width(to_size(widths[i]));
      widths[i] = to_i64(measure_column(console, at, i).maximum);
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
  const std::size_t w = width.value_or(options.max_width);
  Measurement m;
  if (columns.empty()) {
    m.minimum = (box && show_edge) ? 1 : 0;
    m.maximum = width.value_or(m.minimum);
  } else {
    const std::size_t extra = extra_width();
    const std::vector<std::size_t> widths =
        column_widths(console, options, w > extra ? w - extra : 0);
    std::size_t total = 0;
    for (std::size_t x : widths) total = sat_add(total, x);
    const ConsoleOptions at = options.update_width(total);
    std::size_t mins = 0, maxs = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Measurement c = measure_column(console, at, i);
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
  Style s;
  if (!row_styles.empty()) s = Style::combine(s, resolve(console, row_styles[index % row_styles.size()]));
  if (index < rows.size() && rows[index].style) {
    s = Style::combine(s, resolve(console, *rows[index].style));
  }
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

Lines Table::pad_cell_lines(const Lines& lines, std::size_t content_width, std::size_t left,
                            std::size_t right, std::size_t top, std::size_t bottom,
                            const Style& cell_style) {
  const std::size_t full = sat_add(sat_add(left, content_width), right);
  Lines out;
  if (full == 0) return out;
  out.reserve(top + lines.size() + bottom);
  for (std::size_t i = 0; i < top; ++i) out.push_back(Line{spaces(full, cell_style)});
  for (const Line& line : lines) {
    Line padded;
    padded.reserve(line.size() + 3);
    if (left > 0) padded.push_back(spaces(left, cell_style));
    Line fitted = Segment::adjust_line_length(line, content_width, cell_style);
    for (Segment& s : fitted) padded.push_back(std::move(s));
    if (right > 0) padded.push_back(spaces(right, cell_style));
    out.push_back(std::move(padded));
  }
  for (std::size_t i = 0; i < bottom; ++i) out.push_back(Line{spaces(full, cell_style)});
  return out;
}

// ---- Production ----

namespace {

struct PlanEntry {
  RowKind kind;
  std::span<const Cell> cells;
  const Row* row = nullptr;
};

}  // namespace

template <typename Emit>
bool Table::produce(const Console& console, const ConsoleOptions& options, Emit&& emit_raw) const {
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
  const std::size_t extra = extra_width();
  const std::size_t total_width = width.value_or(options.max_width);
  const std::size_t available = total_width > extra ? total_width - extra : 0;
  const std::vector<std::size_t> widths = column_widths(console, options, available);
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
  std::vector<Cell> header_cells, footer_cells;
  std::vector<PlanEntry> plan;
  plan.reserve(rows.size() + 2);
  if (show_header) {
    header_cells.reserve(columns.size());
    for (const Column& c : columns) header_cells.push_back(c.header);
    plan.push_back(PlanEntry{RowKind::header(), header_cells, nullptr});
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    plan.push_back(PlanEntry{RowKind::body(get_row_style(console, r)), rows[r].cells, &rows[r]});
  }
  if (show_footer) {
    footer_cells.reserve(columns.size());
    for (const Column& c : columns) footer_cells.push_back(c.footer);
    plan.push_back(PlanEntry{RowKind::footer(), footer_cells, nullptr});
  }
  const std::vector<std::pair<std::size_t, std::size_t>> paddings = cell_paddings(widths);
  const Style head_style_base = resolve(console, header_style);
  const Style foot_style_base = resolve(console, footer_style);
  const std::string separator_text =
      drawn ? (leading > 0 ? drawn->get_row(widths, BoxRowKind::Mid, show_edge)
                           : drawn->get_row(widths, BoxRowKind::Row, show_edge))
            : std::string();
  static const Cell empty_text_cell{Text()};

  const std::size_t n = plan.size();
  for (std::size_t k = 0; k < n; ++k) {
    const PlanEntry& entry = plan[k];
    const bool first = k == 0;
    const bool last = k + 1 == n;
    if (drawn && show_footer && last) {
      if (!emit(rule_line(drawn->get_row(widths, BoxRowKind::Foot, show_edge)))) return false;
    }
    std::optional<Edges> edges;
    if (drawn) {
      edges = first ? head_edges : (last ? foot_edges : mid_edges);
      Segment& join = (*edges)[1];
      if (only_whitespace(join.text)) {
        Style bg;
        if (entry.kind.kind == RowKind::Kind::Body && entry.kind.row_style.bgcolor() != nullptr) {
          bg.set_bgcolor(*entry.kind.row_style.bgcolor());
        }
        join.style = Style::combine(bg, border);
      }
    }
    const bool is_header = entry.kind.kind == RowKind::Kind::Header;
    const std::size_t body_index = (show_header && !is_header && k > 0) ? k - 1 : k;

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

    std::vector<Lines> cell_lines(columns.size());
    std::vector<Style> styles(columns.size());
    std::vector<std::optional<RegionId>> cell_ids(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& column = columns[i];
      std::optional<RegionGuard> guard = protocol::enter_region(console, [&] {
        switch (entry.kind.kind) {
          case RowKind::Kind::Header:
            return RegionInfo(RegionRole::head_cell(i));
          case RowKind::Kind::Footer:
            return RegionInfo(RegionRole::foot_cell(i));
          case RowKind::Kind::Body:
            break;
        }
        return RegionInfo(RegionRole::body_cell(body_index, i));
      });
      if (guard) cell_ids[i] = guard->id();
      Style cs;
      switch (entry.kind.kind) {
        case RowKind::Kind::Header:
          cs = column.header_style ? Style::combine(head_style_base, *column.header_style)
                                   : head_style_base;
          break;
        case RowKind::Kind::Footer:
          cs = column.footer_style ? Style::combine(foot_style_base, *column.footer_style)
                                   : foot_style_base;
          break;
        case RowKind::Kind::Body:
          cs = Style::combine(column.style, entry.kind.row_style);
          break;
      }
      const Cell& cell = i < entry.cells.size() ? entry.cells[i] : empty_text_cell;
      const auto [left, right] = paddings[i];
      const std::size_t w = widths[i];
      const std::size_t content_width = w - std::min(w, left + right);
      const bool col_highlight = column.highlight.value_or(highlight);
      Lines lines;
      if (const Renderable* r = cell.renderable()) {
        if (content_width > 0) {
          ConsoleOptions o = options.update_width(content_width);
          o.justify = column.justify;
          o.overflow = column.overflow;
          o.no_wrap = column.no_wrap;
          o.highlight = col_highlight;
          lines = console.render_lines_styled(*r, o, cs, true);
        }
      } else {
        Text text = *cell.to_text(console, col_highlight);
        if (is_header && column.header_text_style) {
          text.stylize(*column.header_text_style, 0, text.plain().size());
        }
        if (content_width > 0) {
          Lines wrapped = text.render_lines_wrapped_tabs(
              text_render::resolver(console), Style(), content_width,
              text.justify().value_or(column.justify), text.overflow().value_or(column.overflow),
              text.no_wrap().value_or(column.no_wrap),
              effective_tab(text.tab_size(), console.tab_size()));
          lines.reserve(wrapped.size());
          for (const Line& l : wrapped) lines.push_back(Segment::apply_style(l, cs));
        }
        if (lines.empty()) lines.emplace_back();
      }
      cell_lines[i] = pad_cell_lines(lines, content_width, left, right, pad_top, pad_bottom, cs);
      styles[i] = std::move(cs);
    }

    std::size_t max_lines = 0;
    for (const Lines& l : cell_lines) max_lines = std::max(max_lines, l.size());
    const std::size_t row_height = std::max<std::size_t>(max_lines, 1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      Lines& lines = cell_lines[i];
      const std::size_t w = widths[i];
      VerticalAlign valign = columns[i].vertical;
      if (entry.kind.kind == RowKind::Kind::Header) {
        valign = VerticalAlign::Bottom;
      } else if (entry.kind.kind == RowKind::Kind::Footer) {
        valign = VerticalAlign::Top;
      } else if (i < entry.cells.size()) {
        if (const Renderable* r = entry.cells[i].renderable()) {
          if (auto v = r->vertical()) valign = *v;
        }
      }
      const std::size_t extra_lines = max_lines - lines.size();
      if (extra_lines > 0) {
        std::size_t above = 0;
        if (valign == VerticalAlign::Bottom) above = extra_lines;
        else if (valign == VerticalAlign::Middle) above = extra_lines / 2;
        const std::size_t below = extra_lines - above;
        const Line blank{spaces(w, styles[i])};
        Lines aligned;
        aligned.reserve(max_lines);
        for (std::size_t j = 0; j < above; ++j) aligned.push_back(blank);
        for (Line& l : lines) aligned.push_back(std::move(l));
        for (std::size_t j = 0; j < below; ++j) aligned.push_back(blank);
        lines = std::move(aligned);
      }
      while (lines.size() < row_height) lines.push_back(Line{spaces(w, std::nullopt)});
      if (cell_ids[i]) {
        for (Line& l : lines) protocol::tag_region(l, *cell_ids[i]);
      }
    }

    for (std::size_t li = 0; li < row_height; ++li) {
      Line line;
      if (edges && show_edge) line.push_back((*edges)[0]);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        for (Segment& s : cell_lines[i][li]) line.push_back(std::move(s));
        if (edges) {
          if (i + 1 < columns.size()) line.push_back((*edges)[1]);
          else if (show_edge) line.push_back((*edges)[2]);
        }
      }
      if (!emit(std::move(line))) return false;
    }

    if (drawn && first && show_header) {
      if (!emit(rule_line(drawn->get_row(widths, BoxRowKind::Head, show_edge)))) return false;
    }
    const bool wants_separator =
        show_lines || leading > 0 || (entry.row != nullptr && entry.row->end_section);
    if (drawn && !last && wants_separator && !(show_footer && k + 2 >= n) &&
        !(first && show_header)) {
      const std::size_t count = leading > 0 ? leading : 1;
      for (std::size_t j = 0; j < count; ++j) {
        if (!emit(rule_line(separator_text))) return false;
      }
    }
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

std::vector<Segment> Table::vorn_render(const Console& console,
                                        const ConsoleOptions& options) const {
  std::vector<Segment> out;
  bool first_line = true;
  produce(console, options, [&](Line&& line) {
    if (!first_line) out.push_back(Segment::line());
    first_line = false;
    for (Segment& s : line) out.push_back(std::move(s));
    return true;
  });
  return out;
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
