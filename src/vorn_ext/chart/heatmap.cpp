/*
 * Turns rows of doubles into shaded text lines. vorn_render settles ASCII or Unicode and hands the
 * width to lines, which chooses a layout, averages the finite values behind each cell and places
 * that mean on the range from scale. The legend uses the same scale and shade tables, so its key
 * matches the cells. measure repeats the width arithmetic without drawing, so a change to the
 * layout or the legend has to be made in both.
 */
#include "vorn_ext/chart/heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"

namespace vorn_ext::chart::heatmap {

namespace {

// From the lowest value's shade to the highest's. The lowest is a visible
// shade, so that it is never taken for an empty cell beside a missing one.
constexpr std::array<std::string_view, 4> kShades = {"\u2591", "\u2592", "\u2593", "\u2588"};
constexpr std::array<std::string_view, 9> kAsciiShades = {".", ":", "-", "=", "+", "*", "#", "%", "@"};

std::span<const std::string_view> shades(bool ascii) {
  if (ascii) return kAsciiShades;
  return kShades;
}

std::string_view missing_marker(bool ascii) { return ascii ? "?" : "\u00B7"; }

// The five heat styles, looked up once.
std::array<std::optional<vorn::Style>, 5> heat_styles(const vorn::Console& console, bool is_styled) {
  std::array<std::optional<vorn::Style>, 5> out;
  if (!is_styled) return out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = theme_style(console, fmt::format("chart.heat.{}", i + 1));
  return out;
}

// The heat style of shade `shade` of `count`: the lowest shade takes the
// first style and the highest the fifth.
std::size_t heat_of(std::size_t shade, std::size_t count) { return count < 2 ? 0 : shade * 4 / (count - 1); }

std::size_t saturating_add(std::size_t a, std::size_t b) {
  // The comparison uses max - b, which cannot wrap, before a + b is computed.
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t saturating_mul(std::size_t a, std::size_t b) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return std::numeric_limits<std::size_t>::max();
  return a * b;
}

// i * n / m without overflowing.
std::size_t scaled(std::size_t i, std::size_t n, std::size_t m) {
  // The product is taken in 128 bits, so i * n cannot wrap before the division; with n = 10 and m
  // = 4, i = 0 to 4 gives 0, 2, 5, 7, 10.
  return static_cast<std::size_t>(static_cast<unsigned __int128>(i) * n / m);
}

// Measured on the chart_text form, the same text that lines prints; 0 when no row has a visible
// label, which drops the label column.
std::size_t label_width(const std::vector<std::pair<std::string, std::vector<double>>>& rows) {
  std::size_t lw = 0;
  for (const auto& r : rows) lw = std::max(lw, vorn::cells::cell_len(chart_text(r.first)));
  return lw;
}

std::vector<Line> no_data(std::size_t width, bool ascii) {
  Line l;
  l.push(truncate("no data", width, ascii));
  std::vector<Line> out;
  out.push_back(std::move(l));
  return out;
}

}  // namespace

Heatmap& Heatmap::row(std::string label, std::span<const double> values) {
  rows.emplace_back(std::move(label), std::vector<double>(values.begin(), values.end()));
  return *this;
}

Heatmap& Heatmap::columns(std::vector<std::string> labels) {
  column_labels = std::move(labels);
  return *this;
}

Heatmap& Heatmap::cell_width(std::size_t cells) {
  cell_cells = std::max<std::size_t>(cells, 1);
  return *this;
}

std::size_t Heatmap::positions() const {
  std::size_t n = column_labels.size();
  for (const auto& r : rows) n = std::max(n, r.second.size());
  return n;
}

std::pair<double, double> Heatmap::scale() const {
  // The values of all rows go into one list, so a shade stands for the same value in each row.
  std::vector<double> all;
  for (const auto& r : rows) all.insert(all.end(), r.second.begin(), r.second.end());
  return Scale::from_values(all).bounds(range_min, range_max);
}

std::vector<std::vector<Piece>> Heatmap::legend_entries(const vorn::Console& console, bool ascii,
                                                        bool is_styled) const {
  const auto [lo, hi] = scale();
  const auto heat = heat_styles(console, is_styled);
  std::optional<vorn::Style> label_style;
  if (is_styled) label_style = theme_style(console, "chart.label");
  const auto set = shades(ascii);
  std::vector<std::vector<Piece>> out;
  std::vector<Piece> ends;
  ends.emplace_back(format.format(lo) + " [", label_style);
  // heat_of spreads the five styles over the shades: nine shades use 0, 0, 1, 1, 2, 2, 3, 3, 4 and
  // four use 0, 1, 2, 4.
  for (std::size_t k = 0; k < set.size(); ++k) ends.emplace_back(std::string(set[k]), heat[heat_of(k, set.size())]);
  ends.emplace_back("] " + format.format(hi), label_style);
  out.push_back(std::move(ends));
  const std::size_t n = positions();
  bool missing = false;
  for (const auto& r : rows) {
    if (r.second.size() < n) missing = true;
    for (double v : r.second) missing = missing || !std::isfinite(v);
  }
  if (missing) out.push_back({Piece(fmt::format("{} no data", missing_marker(ascii)), label_style)});
  return out;
}

std::vector<Line> Heatmap::lines(const vorn::Console& console, bool ascii, std::size_t W) const {
  const std::size_t n = positions();
  // Returning here keeps n above zero for the divisions below.
  if (n == 0) return no_data(W, ascii);
  const bool is_styled = styled(console);
  const auto [lo, hi] = scale();

  // Layout: the label width, the cell width and the value positions of each
  // cell (first, one past the last).
  const std::size_t lw = label_width(rows);
  const std::size_t sep = lw > 0 ? 1 : 0;
  const std::size_t avail = W > lw + sep ? W - (lw + sep) : 0;
  std::size_t L = 0, cw = 1, m = n;
  bool grouped = false;
  const std::size_t l3 = std::min<std::size_t>(lw, 3);
  // Three layouts are tried in turn: full labels with cells as wide as fit, up to cell_cells;
  // labels cut to what n one-cell columns leave, if that is at least three cells or the whole
  // shorter label; then merged positions. With n = 10, lw = 8 and cell_cells = 2, W = 40 gives
  // cells of 2 (31 / 10 = 3, capped), W = 15 cuts the labels to 4, and W = 12 leaves 8 cells for
  // the ten positions.
  if (avail >= n) {
    L = lw;
    cw = std::max<std::size_t>(std::min(avail / n, cell_cells), 1);
  } else if (W > n && W - (n + 1) != 0 && W - (n + 1) >= l3) {
    L = std::min(lw, W - (n + 1));
  } else {
    // The label goes entirely when it would leave at most one cell for values. The maximum below
    // keeps m at 1 even for a width of 0, since group divides by m.
    L = W <= l3 + sep + 1 ? 0 : l3;
    const std::size_t used = L > 0 ? L + 1 : 0;
    m = std::max<std::size_t>(W > used ? W - used : 0, 1);
    grouped = true;
  }
  auto group = [&](std::size_t j) -> std::pair<std::size_t, std::size_t> {
    if (!grouped) return {j, j + 1};
    const std::size_t a = scaled(j, n, m);
    // The end is at least a + 1, so a group covers a position even when both scaled ends round
    // down to the same index.
    return {a, std::max(scaled(j + 1, n, m), a + 1)};
  };

  std::optional<vorn::Style> label_style;
  if (is_styled) label_style = theme_style(console, "chart.label");
  const auto heat = heat_styles(console, is_styled);
  const auto set = shades(ascii);

  std::vector<Line> out;
  out.reserve(rows.size() + 3);

  // Header of column labels.
  bool any_label = false;
  std::vector<std::string> cleaned;
  cleaned.reserve(column_labels.size());
  for (const auto& c : column_labels) {
    cleaned.push_back(chart_text(c));
    any_label = any_label || !cleaned.back().empty();
  }
  if (any_label) {
    const std::size_t total = saturating_mul(m, cw);
    std::vector<std::string> units(total, " ");
    std::size_t free = 0;
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t first = group(j).first;
      // A merged cell is headed by the label of its first position; positions past the label list
      // have none.
      if (first >= cleaned.size()) continue;
      const std::string& label = cleaned[first];
      // A joined emoji (a family, a flag) measures fewer cells than the units
      // its characters split into: the label takes the larger room.
      std::vector<std::string> parts = cell_units(label);
      const std::size_t w = std::max(vorn::cells::cell_len(label), parts.size());
      const std::size_t at = j * cw;
      // A label that would touch the one before or run past the grid is left out whole rather than
      // cut. With cw = 2, "Jan" at cell 0 sets free to 4, so a label at 2 is skipped and one at 4
      // can be placed.
      if (w == 0 || at < free || at + w > total) continue;
      std::move(parts.begin(), parts.end(), units.begin() + static_cast<std::ptrdiff_t>(at));
      free = at + w + 1;
    }
    std::string text;
    bool blank = true;
    for (const std::string& u : units) {
      blank = blank && u == " ";
      text += u;
    }
    if (!blank) {
      Line header;
      if (L > 0) header.push(std::string(L + 1, ' '));
      header.push(text, label_style);
      out.push_back(std::move(header));
    }
  }

  for (const auto& [label, values] : rows) {
    Line line;
    if (L > 0) {
      const std::string cut = truncate(chart_text(label), L, ascii);
      line.push(cut, label_style);
      const std::size_t used = vorn::cells::cell_len(cut);
      // The cut label can be narrower than L, so the padding comes from its measured width; the
      // extra cell separates it from the values.
      if (used < L + 1) line.push(std::string(L + 1 - used, ' '));
    }
    std::string cell;
    for (std::size_t j = 0; j < m; ++j) {
      const auto [a, b] = group(j);
      double sum = 0.0;
      std::size_t count = 0;
      for (std::size_t k = a; k < b && k < values.size(); ++k) {
        if (std::isfinite(values[k])) {
          sum += values[k];
          ++count;
        }
      }
      // Either the group holds no finite value or the row ends before it.
      if (count == 0) {
        for (std::size_t r = 0; r < cw; ++r) line.push(missing_marker(ascii));
        continue;
      }
      double v = sum / static_cast<double>(count);
      if (!std::isfinite(v)) {
        // The sum overflowed: the mean from the values' shares instead.
        v = 0.0;
        for (std::size_t k = a; k < b && k < values.size(); ++k) {
          if (std::isfinite(values[k])) v += values[k] / static_cast<double>(count);
        }
      }
      const double range = hi - lo;
      // Halving each term keeps the differences finite when hi - lo overflows, as with -1e308 and
      // 1e308.
      double t = std::isfinite(range) ? (v - lo) / range : (v / 2.0 - lo / 2.0) / (hi / 2.0 - lo / 2.0);
      // Equal ends can give 0 / 0, which is drawn as the lowest shade.
      if (std::isnan(t)) t = 0.0;
      t = std::clamp(t, 0.0, 1.0);
      const std::size_t N = set.size();
      // t = 1 would index one past the last shade, hence the minimum. With N = 4, t = 0.6 gives
      // 2.4 and so shade 2.
      const std::size_t k = std::min(static_cast<std::size_t>(std::floor(t * static_cast<double>(N))), N - 1);
      cell.clear();
      for (std::size_t r = 0; r < cw; ++r) cell += set[k];
      line.push(cell, heat[heat_of(k, N)]);
    }
    out.push_back(std::move(line));
  }

  if (legend) {
    for (Line& l : wrap_entries(legend_entries(console, ascii, is_styled), W)) out.push_back(std::move(l));
  }
  return out;
}

std::vector<vorn::Segment> Heatmap::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  const bool ascii = resolve_charset(console, options, charset) == Charset::Ascii;
  std::vector<Line> out;
  // lines builds its own vector, so out is still empty if memory runs out, and the one-line result
  // takes its place.
  try {
    out = lines(console, ascii, options.max_width);
  } catch (const std::bad_alloc&) {
    out = no_data(options.max_width, ascii);
  }
  return lines_to_segments(std::move(out), options.max_width);
}

vorn::Measurement Heatmap::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const std::size_t n = positions();
  if (n == 0) return vorn::Measurement{7, 7}.with_maximum(options.max_width);
  const bool ascii = resolve_charset(console, options, charset) == Charset::Ascii;
  const std::size_t lw = label_width(rows);
  // The natural width: cells at their widest, then the label and its space. It saturates because
  // cell_width accepts huge numbers and a wrapped sum would report a narrow chart.
  std::size_t h = saturating_add(saturating_add(saturating_mul(n, cell_cells), lw), lw > 0 ? 1 : 0);
  if (legend) {
    const auto entries = legend_entries(console, ascii, false);
    // legend_entries returns at least the scale entry, so size() - 1 cannot wrap; two cells are
    // counted between neighbouring entries.
    std::size_t natural = 2 * (entries.size() - 1);
    for (const auto& entry : entries) {
      for (const auto& piece : entry) natural += vorn::cells::cell_len(piece.first);
    }
    h = std::max(h, natural);
  }
  return vorn::Measurement{std::min(h, n), h}.with_maximum(options.max_width).normalize();
}

}  // namespace vorn_ext::chart::heatmap
