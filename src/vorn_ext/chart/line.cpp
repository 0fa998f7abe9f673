/*
 * Plots x and y series as text with axes and a legend. vorn_render picks the drawing mode and
 * width and calls lines, which works in a fixed order: data extremes, y axis, left margin, x axis,
 * drawing surface, text rows. The order matters because the widest y label sets the margin, the
 * margin sets the plot width P, and the x axis is fitted to P. Points go onto one shared surface,
 * a dot canvas in Braille mode or a grid of series indexes otherwise, which is then read back row
 * by row. A series' place in all_series decides its default marker and colour.
 */
#include "vorn_ext/chart/line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/chart/axis.h"
#include "vorn_ext/chart/canvas.h"

namespace vorn_ext::chart::line {

namespace {

constexpr std::array<char32_t, 5> kMarkers = {U'\u25CF', U'\u25C6', U'\u25B2', U'\u25A0', U'\u25CB'};
// Both tables need five entries and the same type: series_marker picks one of them in a
// conditional and indexes it modulo 5.
constexpr std::array<char32_t, 5> kAsciiMarkers = {U'*', U'+', U'o', U'x', U'.'};

struct AxisGlyphs {
  std::string_view y_line, y_tick, x_line, x_tick, corner;
};
constexpr AxisGlyphs kBoxAxis{"\u2502", "\u2524", "\u2500", "\u252C", "\u2514"};
constexpr AxisGlyphs kAsciiAxis{"|", "+", "-", "+", "+"};

// The range pass, the drawing pass and finite share this test, so a point that is drawn has also
// been counted in the scale.
bool finite_point(const std::pair<double, double>& p) {
  return std::isfinite(p.first) && std::isfinite(p.second);
}

std::string utf8_of(char32_t c) {
  std::string out;
  vorn::utf8::append(out, c);
  return out;
}

// A grid coordinate from a fractional one: halves away from zero, then
// limited to 0 .. limit - 1.
std::int64_t grid(double v, std::int64_t limit) {
  const double r = round_half_away(v);
  // The negated comparison also sends NaN to 0. Both limits are applied before the cast, because
  // converting a double outside the integer's range is undefined. With limit 10, 9.5 rounds to 10
  // and is held at 9.
  if (!(r > 0.0)) return 0;
  if (r >= static_cast<double>(limit - 1)) return limit - 1;
  return static_cast<std::int64_t>(r);
}

std::vector<Line> no_data(std::size_t width, bool ascii) {
  Line l;
  l.push(truncate("no data", width, ascii));
  std::vector<Line> out;
  out.push_back(std::move(l));
  return out;
}

}  // namespace

Series Series::line(std::string name, std::span<const std::pair<double, double>> points) {
  Series s;
  s.name = std::move(name);
  s.points.assign(points.begin(), points.end());
  return s;
}

std::vector<std::pair<double, double>> Series::finite() const {
  std::vector<std::pair<double, double>> out;
  for (const auto& p : points) {
    if (finite_point(p)) out.push_back(p);
  }
  return out;
}

LineChart& LineChart::series(Series s) {
  all_series.push_back(std::move(s));
  return *this;
}

LineChart& LineChart::height(std::size_t rows) {
  // At least one row keeps *height_rows - 1 in lines from wrapping.
  height_rows = std::clamp<std::size_t>(rows, 1, MAX_ROWS);
  return *this;
}

LineChart& LineChart::width(std::size_t cells) {
  fixed_width = std::max<std::size_t>(cells, 1);
  return *this;
}

char32_t series_marker(const Series& series, std::size_t index, bool ascii) {
  if (series.marker) {
    const char32_t m = *series.marker;
    // A marker of another width would shift the rest of its row, so a custom one must take one
    // cell, and be ASCII in ASCII mode. Otherwise the position decides: index 6 gives 6 % 5 = 1,
    // the diamond or "+".
    if (vorn::cells::char_cell_width(m) == 1 && (!ascii || m <= 0x7F)) return m;
  }
  return (ascii ? kAsciiMarkers : kMarkers)[index % 5];
}

vorn::Style LineChart::series_style(const vorn::Console& console, std::size_t index) const {
  const Series& s = all_series.at(index);
  if (s.style) return user_style(console, *s.style);
  // Theme colours repeat after five series, as the markers do: index 5 uses chart.series.1 again.
  return theme_style(console, fmt::format("chart.series.{}", index % 5 + 1));
}

std::vector<Line> LineChart::lines(const vorn::Console& console, Charset mode, std::size_t W) const {
  const bool ascii = mode == Charset::Ascii;
  const bool braille = mode == Charset::Braille;
  const bool is_styled = styled(console);

  // Both axes' data ranges from every finite point (their extremes give the
  // same scale as every value would).
  std::optional<std::array<double, 2>> xe, ye;
  for (const Series& s : all_series) {
    for (const auto& p : s.points) {
      if (!finite_point(p)) continue;
      // xe and ye are filled together, so the later test of xe alone also covers ye.
      if (!xe) {
        xe = {p.first, p.first};
        ye = {p.second, p.second};
        continue;
      }
      (*xe)[0] = std::min((*xe)[0], p.first);
      (*xe)[1] = std::max((*xe)[1], p.first);
      (*ye)[0] = std::min((*ye)[0], p.second);
      (*ye)[1] = std::max((*ye)[1], p.second);
    }
  }
  if (!xe) return no_data(W, ascii);

  // Y axis.
  const auto [y_lo, y_hi] = Scale::from_values(*ye).bounds(y_min, y_max);
  axis::AxisRequest yr;
  yr.format = y_format;
  yr.low = y_lo;
  yr.high = y_hi;
  if (height_rows) {
    // The axis is measured in gaps between rows: a height of 8 gives 7 cells, and min(max(4, 1),
    // 5) + 1 = 5 ticks.
    yr.cells = {*height_rows - 1};
    yr.ticks = std::min<std::size_t>(std::max<std::size_t>(*height_rows / 2, 1), 5) + 1;
  } else {
    // With no height set, several cell counts are offered, and the one the fit returns decides the
    // number of rows: 7 cells make 8 rows.
    yr.cells = {7, 6, 8, 5, 9};
    yr.ticks = 5;
  }
  yr.exact_span = y_min.has_value() || y_max.has_value();
  axis::AxisFit yfit = axis::fit(yr);
  const std::size_t Ly = yfit.cells;
  // A height whose rows no even label spacing divides (8 rows: 7 cells) can
  // leave only the two ends labelled. Then round values (the largest step
  // of 1, 2, 2.5 or 5 times a power of ten within one to two rows) are
  // labelled at the rows nearest them, each within half a row: at least
  // every other row carries a label.
  if (Ly >= 3 && yfit.unit > 0 && std::isfinite(yfit.unit) && yfit.labels.size() < (Ly + 2) / 2) {
    const double unit = yfit.unit;
    double step = 0;
    // Looks for the label step from one power of ten below the row unit upwards, larger factors
    // first. A unit of 3 accepts 3 to 6, so the search stops at k = 0 with 5. The bound on k ends
    // it when nothing matches.
    for (int k = static_cast<int>(std::floor(std::log10(unit))) - 1; step == 0 && k <= 310; ++k) {
      for (double factor : {5.0, 2.5, 2.0, 1.0}) {
        const double candidate = factor * std::pow(10.0, k);
        if (candidate >= unit && candidate <= 2 * unit) {
          step = candidate;
          break;
        }
      }
    }
    if (step > 0) {
      std::vector<std::pair<std::size_t, std::string>> labels;
      const double top = yfit.start + unit * static_cast<double>(Ly);
      // A step is at least a row, so at most Ly + 2 values lie in the span; the
      // count also ends the walk where the step is too small to move a value
      // as large as these (it would stay where it is).
      std::size_t walked = 0;
      // The 1e-9 allowances keep a first or last multiple that rounding error has pushed just past
      // an end. From start 0 with unit 3 and Ly = 7, the step of 5 gives 0, 5, 10, 15 and 20, on
      // cells 0, 2, 3, 5 and 7.
      for (double v = std::ceil(yfit.start / step - 1e-9) * step;
           v <= top + step * 1e-9 && labels.size() <= Ly && walked < Ly + 3; v += step, ++walked) {
        // Rounded from the top, as the points' rows are, so that a label
        // half-way between two rows sits on the row its value is drawn on.
        const double from_start = v - yfit.start;
        const double offset = std::isfinite(from_start) ? from_start / unit : (v / 2 - yfit.start / 2) / (unit / 2);
        const double cell = static_cast<double>(Ly) - round_half_away(static_cast<double>(Ly) - offset);
        if (cell < 0 || cell > static_cast<double>(Ly)) continue;
        labels.emplace_back(static_cast<std::size_t>(cell), axis::exact_label(y_format, scale::clean(v)));
      }
      // The round values replace the fitted labels only if there are more of them.
      if (labels.size() > yfit.labels.size()) yfit.labels = std::move(labels);
    }
  }
  const std::size_t rows = Ly + 1;

  // Horizontal layout.
  std::size_t g = 0;
  for (const auto& label : yfit.labels) g = std::max(g, vorn::cells::cell_len(label.second));
  // Labels need their width, a space, the axis and at least four plot cells. With g = 3, W = 9
  // leaves a margin of 5 and P = 4; at W = 8 the labels go, the margin is 1 and P = 7.
  const bool show_labels = g > 0 && W >= g + 6;
  const bool show_axis = show_labels || W >= 2;
  const std::size_t left = show_labels ? g + 2 : (show_axis ? 1 : 0);
  // Past the largest canvas side the plot is cut to it.
  const std::size_t P = std::min(std::max<std::size_t>(W > left ? W - left : 0, 1), canvas::MAX_SIDE);

  // X axis.
  const auto [x_lo, x_hi] = Scale::from_values(*xe).bounds(x_min, x_max);
  const std::size_t lw = std::max(vorn::cells::cell_len(x_format.format(x_lo)),
                                  vorn::cells::cell_len(x_format.format(x_hi)));
  axis::AxisRequest xr;
  xr.format = x_format;
  xr.low = x_lo;
  xr.high = x_hi;
  xr.cells = {P - 1};
  // Each label is allowed its width plus three cells, and no fewer than two ticks are asked for: P
  // = 60 and lw = 3 give 10.
  xr.ticks = std::max<std::size_t>(2, P / (lw + 3));
  xr.exact_span = x_min.has_value() || x_max.has_value();
  xr.fit_labels = true;
  const axis::AxisFit xfit = axis::fit(xr);

  // Styles, looked up once per render.
  std::vector<std::optional<vorn::Style>> series_styles(all_series.size());
  std::optional<vorn::Style> axis_style, label_style;
  if (is_styled) {
    for (std::size_t i = 0; i < all_series.size(); ++i) series_styles[i] = series_style(console, i);
    axis_style = theme_style(console, "chart.axis");
    label_style = theme_style(console, "chart.label");
  }
  std::vector<std::string> markers(all_series.size());
  for (std::size_t i = 0; i < all_series.size(); ++i) markers[i] = utf8_of(series_marker(all_series[i], i, ascii));

  // One surface, allocated once at its final size: the dot canvas in Braille
  // mode, else a grid of the series index per cell.
  constexpr std::uint32_t kEmpty = canvas::DotCanvas::NO_OWNER;
  std::optional<canvas::DotCanvas> dots;
  std::vector<std::uint32_t> cells;
  if (braille) {
    dots.emplace(P, rows);
  } else {
    cells.assign(P * rows, kEmpty);
  }
  const auto Dx = static_cast<std::int64_t>(braille ? 2 * P : P);
  const auto Dy = static_cast<std::int64_t>(braille ? 4 * rows : rows);

  for (std::size_t i = 0; i < all_series.size(); ++i) {
    const Series& s = all_series[i];
    // Capped below kEmpty, so that a series index is never read back as an empty cell.
    const auto owner = static_cast<std::uint32_t>(std::min<std::size_t>(i, kEmpty - 1));
    auto draw = [&](canvas::Point p) {
      if (braille) {
        dots->set(p.x, p.y, i);
      } else {
        // The grid is stored row by row; where series share a cell, the later one overwrites the
        // earlier.
        cells[static_cast<std::size_t>(p.y) * P + static_cast<std::size_t>(p.x)] = owner;
      }
    };
    canvas::Point previous;
    bool joined = false;  // whether `previous` starts the line to the next point
    for (const auto& point : s.points) {
      if (!finite_point(point)) {
        // A non-finite point breaks the line; the next finite one is drawn by itself and starts a
        // new stretch.
        joined = false;
        continue;
      }
      const double fx = xfit.position(point.first);
      const double fy = yfit.position(point.second);
      const double ly = static_cast<double>(Ly);
      // Rows count down from the top, hence ly - fy. A cell holds 2 by 4 dots and the offsets aim
      // at its middle: fx = 3 gives 6.5, rounded to dot 7, still in column 3; ly - fy = 2 gives
      // 9.5, so dot 10, still in row 2.
      canvas::Point p = braille ? canvas::Point{grid(2.0 * fx + 0.5, Dx), grid(4.0 * (ly - fy) + 1.5, Dy)}
                                : canvas::Point{grid(fx, Dx), grid(ly - fy, Dy)};
      if (!joined || s.kind == SeriesKind::Scatter) {
        draw(p);
      } else {
        canvas::walk_line(previous, p, draw);
      }
      previous = p;
      joined = true;
    }
  }

  const AxisGlyphs& glyphs = ascii ? kAsciiAxis : kBoxAxis;
  // These are views into yfit.labels, which must stay unchanged until the rows are written.
  std::vector<std::string_view> row_labels(rows);
  std::vector<bool> labelled(rows, false);
  for (const auto& [pos, text] : yfit.labels) {
    // A label beyond the plot is skipped, since Ly - pos would wrap; that subtraction turns a
    // position counted upwards into a row from the top.
    if (pos > Ly) continue;
    row_labels[Ly - pos] = text;
    labelled[Ly - pos] = true;
  }

  std::vector<Line> out;
  out.reserve(rows + 2);
  std::string cell;
  for (std::size_t r = 0; r < rows; ++r) {
    Line line;
    if (show_labels) {
      // Labels are aligned right; a row without one has an empty view and gets g spaces.
      const std::size_t lc = vorn::cells::cell_len(row_labels[r]);
      if (lc < g) line.push(std::string(g - lc, ' '));
      line.push(row_labels[r], label_style);
      line.push(" ");
    }
    if (show_axis) line.push(labelled[r] ? glyphs.y_tick : glyphs.y_line, axis_style);
    for (std::size_t c = 0; c < P; ++c) {
      if (braille) {
        const auto [ch, who] = dots->cell(c, r);
        if (!who) {
          line.push(" ");
          continue;
        }
        cell.clear();
        vorn::utf8::append(cell, ch);
        line.push(cell, series_styles[*who]);
      } else {
        const std::uint32_t who = cells[r * P + c];
        if (who == kEmpty) {
          line.push(" ");
          continue;
        }
        line.push(markers[who], series_styles[who]);
      }
    }
    out.push_back(std::move(line));
  }

  if (show_axis) {
    std::vector<std::pair<std::size_t, std::string_view>> xlabels;
    for (const auto& [pos, text] : xfit.labels) {
      if (pos < P) xlabels.emplace_back(pos, text);
    }
    std::vector<bool> ticks(P, false);
    for (const auto& l : xlabels) ticks[l.first] = true;
    std::string axis_row(glyphs.corner);
    for (std::size_t c = 0; c < P; ++c) axis_row += ticks[c] ? glyphs.x_tick : glyphs.x_line;
    Line axis_line;
    // The corner belongs in the last margin column, under the vertical axis line.
    if (left > 1) axis_line.push(std::string(left - 1, ' '));
    axis_line.push(axis_row, axis_style);
    out.push_back(std::move(axis_line));

    std::string label_row(P, ' ');
    std::size_t free = 0;
    for (const auto& [pos, text] : xlabels) {
      // Labels are digits, signs, points and unit letters: one byte a cell.
      const std::size_t n = text.size();
      if (n > P) continue;
      // Centred on the tick, then held inside the row: with P = 20, three characters for position
      // 19 would start at 18 and are moved to 17. A label that would touch the one before is
      // skipped.
      std::size_t start = pos > n / 2 ? pos - n / 2 : 0;
      start = std::min(start, P - n);
      if (start < free) continue;
      label_row.replace(start, n, text);
      free = start + n + 1;
    }
    Line labels_line;
    if (left > 0) labels_line.push(std::string(left, ' '));
    labels_line.push(label_row, label_style);
    out.push_back(std::move(labels_line));
  }

  if (legend) {
    bool named = false;
    // One visible name is enough to list every series; with none there is no legend.
    for (const Series& s : all_series) named = named || !chart_text(s.name).empty();
    if (named) {
      std::vector<std::vector<Piece>> entries;
      entries.reserve(all_series.size());
      // Two cells of the line go to the marker and the space after it.
      const std::size_t name_cells = W > 2 ? W - 2 : 0;
      for (std::size_t i = 0; i < all_series.size(); ++i) {
        std::vector<Piece> entry;
        entry.emplace_back(markers[i], series_styles[i]);
        entry.emplace_back(" ", std::nullopt);
        entry.emplace_back(truncate(chart_text(all_series[i].name), name_cells, ascii), label_style);
        entries.push_back(std::move(entry));
      }
      for (Line& l : wrap_entries(std::move(entries), W)) out.push_back(std::move(l));
    }
  }
  return out;
}

std::vector<vorn::Segment> LineChart::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  const std::size_t W = fixed_width ? std::min(*fixed_width, options.max_width) : options.max_width;
  Charset mode = resolve_charset(console, options, charset == Charset::Auto ? Charset::Braille : charset);
  // Without colour, the Braille dots of two series could not be told apart; Blocks makes lines use
  // the grid of markers instead.
  if (mode == Charset::Braille && !styled(console) && all_series.size() >= 2) mode = Charset::Blocks;
  std::vector<Line> out;
  try {
    out = lines(console, mode, W);
  } catch (const std::bad_alloc&) {
    out = no_data(W, mode == Charset::Ascii);
  }
  return lines_to_segments(std::move(out), options.max_width);
}

vorn::Measurement LineChart::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  // Without a fixed width the chart asks for the full line; its minimum is 12 cells, or the width
  // itself if that is smaller.
  const std::size_t w = fixed_width ? *fixed_width : options.max_width;
  return vorn::Measurement{std::min<std::size_t>(w, 12), w}.with_maximum(options.max_width).normalize();
}

}  // namespace vorn_ext::chart::line
