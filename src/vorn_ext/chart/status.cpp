/*
 * Turns rows of state names into a grid of one-cell symbols and, on request, a legend of totals.
 * Rendering first measures labels and headers, then settles on one set of column sizes, and from
 * then on the header, each row and the legend are written as separate lines. Names are matched to
 * states through an index that is rebuilt from the public state list on each call, so edits made
 * between calls are picked up. Grid and legend resolve names through the same index rule, which
 * keeps their symbols in agreement. Measuring repeats the width sums of rendering, so the two have
 * to be changed together.
 */
#include "vorn_ext/chart/status.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/fidelity.h"

namespace vorn_ext::chart::status {

namespace {

std::string one_char(char32_t c) {
  std::string out;
  vorn::utf8::append(out, c);
  return out;
}

std::size_t widest_cells(const std::vector<std::string>& texts) {
  std::size_t widest = 0;
  for (const auto& t : texts) widest = std::max(widest, vorn::cells::cell_len(t));
  return widest;
}

// The position of the first state of each name, so that every cell and
// legend entry finds its state in constant time.
using StateIndex = std::unordered_map<std::string_view, std::size_t>;

// emplace leaves an existing key alone, so with duplicate names the lowest position wins. The keys
// are views of the names inside `states`; the index must not be used after that vector or a name
// in it changes.
StateIndex index_states(const std::vector<State>& states) {
  StateIndex index;
  index.reserve(states.size());
  for (std::size_t i = 0; i < states.size(); ++i) index.emplace(states[i].name, i);
  return index;
}

const State* find_state(const std::vector<State>& states, const StateIndex& index, std::string_view name) {
  const auto it = index.find(name);
  return it == index.end() ? nullptr : &states[it->second];
}

// The sizes that the header and all rows share. `label` leaves out the blank column that follows a
// label, `cell` is the width of one column without its gap, and `drawn` may be smaller than the
// column count, in which case the rightmost columns are left off.
struct Layout {
  std::size_t label = 0;  // L
  std::size_t cell = 1;   // cw
  bool gaps = true;
  bool header = false;
  std::size_t drawn = 0;
};

}  // namespace

State State::make(std::string name, char32_t symbol, char32_t ascii, std::string style) {
  State s;
  s.name = std::move(name);
  s.style = std::move(style);
  s.ascii = ascii;
  // The layout counts a symbol as exactly one cell, so a wider or zero-width one would shift the
  // rest of its row.
  s.symbol = vorn::cells::char_cell_width(symbol) == 1 ? symbol : ascii;
  return s;
}

State State::pass() { return make("pass", U'\u2713', U'+', "chart.state.pass"); }
State State::fail() { return make("fail", U'\u2717', U'X', "chart.state.fail"); }
State State::skip() { return make("skip", U'\u25cb', U'-', "chart.state.skip"); }
State State::flaky() { return make("flaky", U'\u2248', U'~', "chart.state.flaky"); }

StatusMatrix& StatusMatrix::row(std::string label, std::vector<std::string> cells) {
  rows.emplace_back(std::move(label), std::move(cells));
  return *this;
}

StatusMatrix& StatusMatrix::columns(std::vector<std::string> labels) {
  column_labels = std::move(labels);
  return *this;
}

// Assigning in place keeps the state's position, and with it the order of the legend. The scan
// stops at the first match, the same entry that index_states would pick.
StatusMatrix& StatusMatrix::state(State s) {
  for (State& known : states) {
    if (known.name == s.name) {
      known = std::move(s);
      return *this;
    }
  }
  states.push_back(std::move(s));
  return *this;
}

// Rows may differ in length and may be longer than the header list, so the widest of them all
// decides.
std::size_t StatusMatrix::column_count() const {
  std::size_t c = column_labels.size();
  for (const auto& r : rows) c = std::max(c, r.second.size());
  return c;
}

std::vector<std::pair<std::string, std::size_t>> StatusMatrix::counts() const {
  std::vector<std::pair<std::string, std::size_t>> out;
  // Entry of each name seen so far; the keys view the states' and cells' own
  // strings, which outlive this call.
  std::unordered_map<std::string_view, std::size_t> entry;
  entry.reserve(states.size());
  // Known states enter first with a count of zero. That fixes their order ahead of unknown names,
  // whichever comes first in the rows.
  for (const State& s : states) {
    if (entry.emplace(s.name, out.size()).second) out.emplace_back(s.name, 0);
  }
  for (const auto& r : rows) {
    for (const auto& name : r.second) {
      const auto [it, fresh] = entry.emplace(name, out.size());
      if (fresh) {
        out.emplace_back(name, 1);
      } else {
        ++out[it->second].second;
      }
    }
  }
  // Removing entries shifts positions, so the numbers held in `entry` no longer fit `out` after
  // this; it has to come after all counting.
  std::erase_if(out, [](const auto& e) { return e.second == 0; });
  return out;
}

std::vector<std::vector<Piece>> StatusMatrix::legend_entries(bool ascii, bool is_styled,
                                                            const vorn::Console& console) const {
  std::vector<std::vector<Piece>> out;
  std::optional<vorn::Style> label_style;
  std::optional<vorn::Style> unknown_style;
  if (is_styled) {
    label_style = theme_style(console, "chart.label");
    unknown_style = theme_style(console, "chart.state.unknown");
  }
  const StateIndex index = index_states(states);
  for (const auto& [name, count] : counts()) {
    std::vector<Piece> entry;
    // A counted name without a state gets the same "?" as its cells in the grid, but keeps its own
    // name in the text.
    if (const State* s = find_state(states, index, name)) {
      entry.emplace_back(one_char(ascii ? s->ascii : s->symbol),
                         is_styled ? std::optional<vorn::Style>(user_style(console, s->style))
                                   : std::nullopt);
    } else {
      entry.emplace_back("?", unknown_style);
    }
    std::string shown = chart_text(name);
    if (ascii) shown = fidelity::ascii_text(shown);
    entry.emplace_back(" " + shown + " " + std::to_string(count), label_style);
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<vorn::Segment> StatusMatrix::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  const std::size_t width = options.max_width;
  const bool ascii = resolve_charset(console, options, charset) == Charset::Ascii;
  const bool is_styled = styled(console);
  const std::size_t c = column_count();
  std::vector<Line> lines;
  // Rows that hold labels but no cells end up here too. Returning early also protects the later
  // division by c and the c - 1 terms.
  if (c == 0) {
    Line line;
    line.push(truncate("no data", width, ascii));
    lines.push_back(std::move(line));
    return lines_to_segments(std::move(lines), width);
  }
  std::vector<std::string> labels;
  labels.reserve(rows.size());
  for (const auto& r : rows) labels.push_back(chart_text(r.first));
  std::vector<std::string> headers;
  headers.reserve(column_labels.size());
  for (const auto& h : column_labels) headers.push_back(chart_text(h));
  const std::size_t lw = widest_cells(labels);
  const std::size_t hw = widest_cells(headers);
  const std::size_t sep = lw > 0 ? 1 : 0;

  Layout layout;
  const std::size_t natural_cell = std::max<std::size_t>(hw, 1);
  // Sums in 128 bits: counts from the caller cannot wrap them.
  using Wide = unsigned __int128;
  const Wide natural = Wide(lw) + sep + Wide(c) * natural_cell + (c - 1);
  // The cells left for the grid once the longest label and its separator are taken off, or 0 when
  // they already fill the width.
  const std::size_t room = width > lw + sep ? width - lw - sep : 0;
  // A column with its gap takes k cells, and the last column needs no gap, hence the + 1. With
  // width 20, labels of 5 and 5 columns, room is 14 and k is 3: cells of 2 with 4 gaps fill 14.
  const std::size_t k = (room + 1) / c;
  const Wide gapped = Wide(c) * 2 - 1;
  if (natural <= width) {
    layout = {lw, natural_cell, true, hw > 0, c};
  } else if (k >= 2) {
    // Headers stay if they fit whole, or if at least 3 cells remain to show a shortened one.
    layout = {lw, k - 1, true, hw > 0 && (hw <= k - 1 || k - 1 >= 3), c};
  } else if (Wide(width) >= gapped &&
             std::max<std::size_t>(width - static_cast<std::size_t>(gapped), 1) - 1 >=
                 std::min<std::size_t>(lw, 3)) {
    // Columns are down to one cell plus gaps, and the label takes what is left after its
    // separator. With width 24, 10 columns and labels of 8, the grid needs 19 and the label gets
    // 4: 4 + 1 + 19 = 24. The condition above admits this only if the label keeps at least 3
    // cells, or its full length when shorter.
    const std::size_t left = std::max<std::size_t>(width - static_cast<std::size_t>(gapped), 1) - 1;
    layout = {std::min(lw, left), 1, true, hw == 1, c};
  } else {
    // The last resort drops the gaps, cuts labels to 3 cells and leaves off columns that still do
    // not fit. With width 12, 10 columns and labels of 8, the label column takes 4 and 8 columns
    // are drawn. If not even one column would fit beside the label, the label goes.
    const std::size_t short_label = std::min<std::size_t>(lw, 3);
    const std::size_t label = width > sep + short_label ? short_label : 0;
    const std::size_t label_column = label > 0 ? label + 1 : 0;
    layout = {label, 1, false, hw == 1,
              std::min(c, width > label_column ? width - label_column : 0)};
  }

  std::optional<vorn::Style> label_style, unknown_style;
  std::vector<std::optional<vorn::Style>> state_styles(states.size());
  if (is_styled) {
    label_style = theme_style(console, "chart.label");
    unknown_style = theme_style(console, "chart.state.unknown");
    // Styles are resolved once per state and kept at the state's position, so the number from the
    // index serves both vectors.
    for (std::size_t i = 0; i < states.size(); ++i) state_styles[i] = user_style(console, states[i].style);
  }

  if (layout.header && layout.drawn > 0) {
    Line line;
    if (layout.label > 0) line.push(std::string(layout.label + 1, ' '));
    for (std::size_t col = 0; col < layout.drawn; ++col) {
      if (col > 0 && layout.gaps) line.push(" ");
      centre(line, col < headers.size() ? std::string_view(headers[col]) : std::string_view(),
             layout.cell, label_style, ascii);
    }
    lines.push_back(std::move(line));
  }
  const StateIndex index = index_states(states);
  // The symbol sits in the middle; an even cell width puts the spare blank on the right, so width
  // 4 gives 1 before and 2 after.
  const std::size_t before = (layout.cell - 1) / 2;
  const std::string pad_before(before, ' ');
  const std::string pad_after(layout.cell - 1 - before, ' ');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Line line;
    if (layout.label > 0) {
      line.push(truncate(labels[r], layout.label, ascii), label_style);
      // Padding is taken from the line's actual width after the label, so short and cut labels
      // alike end at the same column.
      line.push(std::string(layout.label + 1 - line.width, ' '));
    }
    const auto& cells = rows[r].second;
    for (std::size_t col = 0; col < layout.drawn; ++col) {
      if (col > 0 && layout.gaps) line.push(" ");
      line.push(pad_before);
      // A row that ends early is filled with blanks, which differ from the "?" of an unknown name
      // and do not count in the legend.
      if (col >= cells.size()) {
        line.push(" ");
      } else {
        const auto it = index.find(cells[col]);
        if (it == index.end()) {
          line.push("?", unknown_style);
        } else {
          const State& s = states[it->second];
          line.push(one_char(ascii ? s.ascii : s.symbol), state_styles[it->second]);
        }
      }
      line.push(pad_after);
    }
    lines.push_back(std::move(line));
  }
  if (legend) {
    for (auto& l : wrap_entries(legend_entries(ascii, is_styled, console), width)) lines.push_back(std::move(l));
  }
  return lines_to_segments(std::move(lines), width);
}

vorn::Measurement StatusMatrix::measure(const vorn::Console& console,
                                        const vorn::ConsoleOptions& options) const {
  const std::size_t c = column_count();
  // 7 is the width of "no data", the text drawn when there are no columns.
  if (c == 0) return vorn::Measurement{7, 7}.with_maximum(options.max_width);
  const bool ascii = resolve_charset(console, options, charset) == Charset::Ascii;
  std::size_t legend_width = 0;
  if (legend) {
    const auto entries = legend_entries(ascii, false, console);
    // Sums the legend as if it stood on one line with 2 cells between entries. Styles do not
    // affect the width, so the entries are requested without them.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) legend_width += 2;
      for (const auto& piece : entries[i]) legend_width += vorn::cells::cell_len(piece.first);
    }
  }
  std::size_t lw = 0;
  for (const auto& r : rows) lw = std::max(lw, vorn::cells::cell_len(chart_text(r.first)));
  std::size_t hw = 0;
  for (const auto& h : column_labels) hw = std::max(hw, vorn::cells::cell_len(chart_text(h)));
  using Wide = unsigned __int128;
  constexpr Wide count_max = std::numeric_limits<std::size_t>::max();
  const Wide natural = Wide(lw) + (lw > 0 ? 1 : 0) + Wide(c) * std::max<std::size_t>(hw, 1) + (c - 1);
  // The cap is applied while the value is still 128 bits wide, since narrowing first could wrap a
  // huge sum to a small one.
  const auto most = static_cast<std::size_t>(std::min(std::max(natural, Wide(legend_width)), count_max));
  // The minimum counts one-cell columns with gaps and no label. Five columns need 9; with labels
  // of 6 and headers of 3 the maximum is 6 + 1 + 15 + 4 = 26, if the legend is not wider.
  const auto least = static_cast<std::size_t>(std::min(Wide(most), Wide(c) * 2 - 1));
  return vorn::Measurement{least, most}.with_maximum(options.max_width).normalize();
}

}  // namespace vorn_ext::chart::status
