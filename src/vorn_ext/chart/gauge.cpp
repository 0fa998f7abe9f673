/*
 * Draws a value as a horizontal bar on a scale, with band shading, a target mark and columns for
 * label, value and band name. Rendering asks natural() for the wanted column widths, fit_columns()
 * shrinks them to the console width, and gauge_line() draws the row from them. A bullet chart
 * first takes the widest of each text column over its gauges, so its rows line up, while each row
 * keeps its own scale. Bands must stay sorted by upto, since the lookups take the first band that
 * reaches a value. A full-width gauge adds a scale row and a legend.
 */
#include "vorn_ext/chart/gauge.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/chart/bar.h"

namespace vorn_ext::chart::gauge {

namespace {

constexpr std::size_t kDefaultBar = 20;

// Maps a double to an integer that sorts in IEEE total order: flipping the lower 63 bits of a
// negative makes larger magnitudes smaller. Thus -0.0 becomes -1 and sorts before 0.0, and a NaN
// gets a fixed place, which keeps the comparison valid for sorting.
std::int64_t total_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// Sticks at the largest size instead of wrapping, so huge widths never look small enough to fit.
std::size_t sat_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// Neighbouring regions alternate between two glyphs, so the band limits show without colour.
std::string_view track_glyph(std::size_t region, bool ascii) {
  if (ascii) return region % 2 == 0 ? "." : ":";
  return region % 2 == 0 ? "\u2591" : "\u2592";
}

std::string_view target_glyph(bool ascii) { return ascii ? "|" : "\u2502"; }

// The fraction of x on lo .. hi, clamped to 0 .. 1.
double fraction(double x, double lo, double hi) {
  const double range = hi - lo;
  // Halving first keeps a range such as -1e308 to 1e308 finite, where hi - lo would overflow to
  // infinity.
  double t = std::isfinite(range) ? (x - lo) / range : (x / 2.0 - lo / 2.0) / (hi / 2.0 - lo / 2.0);
  // An empty range divides zero by zero when x equals lo; clamp would pass the NaN on.
  if (std::isnan(t)) return 0.0;
  return std::clamp(t, 0.0, 1.0);
}

// The band region of x: the index of the first band whose `upto` is at least
// x, the band count when none is.
std::size_t region_of(const std::vector<Band>& bands, double x) {
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (bands[i].upto >= x) return i;
  }
  return bands.size();
}

// The styles a gauge draws with, looked up once per render.
struct Styles {
  bool on = false;
  std::optional<vorn::Style> label, bar, track, target, value, axis;
};

Styles styles_for(const vorn::Console& console) {
  Styles s;
  s.on = styled(console);
  if (!s.on) return s;
  s.label = theme_style(console, "chart.label");
  s.bar = theme_style(console, "chart.bar");
  s.track = theme_style(console, "chart.track");
  s.target = theme_style(console, "chart.target");
  s.value = theme_style(console, "chart.value");
  s.axis = theme_style(console, "chart.axis");
  return s;
}

Line gauge_line(const Gauge& g, const vorn::Console& console, const Styles& st, Charset resolved,
                const GaugeColumns& c) {
  const bool ascii = resolved == Charset::Ascii;
  Line out;
  if (c.label > 0) {
    const std::string cut = truncate(chart_text(g.label), c.label, ascii);
    out.push(cut, st.label);
    const std::size_t used = vorn::cells::cell_len(cut);
    // Pads the label to its column plus one gap cell: 5 cells used of 8 gives 4 spaces.
    out.push(std::string(c.label + 1 - std::min(used, c.label), ' '));
  }
  const auto [lo, hi] = g.bounds();
  const Band* current = g.current_band();
  std::optional<vorn::Style> fill_style, band_style;
  if (st.on) {
    // A band's own style colours both the filled cells and the band name; otherwise the gauge's
    // style or chart.bar colours the fill and the name stays unstyled.
    if (current && current->style) {
      fill_style = user_style(console, *current->style);
      band_style = fill_style;
    } else {
      fill_style = g.style ? user_style(console, *g.style) : *st.bar;
    }
  }

  // The bar's cells, each a character and its style.
  std::vector<std::pair<std::string, const std::optional<vorn::Style>*>> cells;
  cells.reserve(c.bar);
  if (std::isfinite(g.value)) {
    const std::string glyphs =
        bar::BarChart::glyphs(static_cast<double>(c.bar) * fraction(g.value, lo, hi), resolved, g.value > lo);
    char32_t ch;
    for (std::size_t i = 0; i < glyphs.size() && cells.size() < c.bar;) {
      const std::size_t n = vorn::utf8::decode(glyphs, i, ch);
      cells.emplace_back(glyphs.substr(i, n), &fill_style);
      i += n;
    }
  }
  const double span = hi - lo;
  // Each remaining cell is shaded by the band at its centre: with 20 cells over 0 to 100, cell 10
  // stands for 52.5, so with limits 50 and 80 it falls in region 1.
  for (std::size_t k = cells.size(); k < c.bar; ++k) {
    const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(c.bar);
    const double x = std::isfinite(span) ? lo + t * span : t * hi + (1.0 - t) * lo;
    cells.emplace_back(std::string(track_glyph(g.bands.empty() ? 0 : region_of(g.bands, x), ascii)), &st.track);
  }
  // A target at the top of the scale gives c.bar, one past the end, hence the cap at the last
  // cell. The mark replaces a cell, so the bar keeps its length.
  if (g.target && std::isfinite(*g.target) && c.bar > 0) {
    const auto p = std::min(static_cast<std::size_t>(std::floor(static_cast<double>(c.bar) * fraction(*g.target, lo, hi))),
                            c.bar - 1);
    cells[p] = {std::string(target_glyph(ascii)), &st.target};
  }
  for (const auto& [text, style] : cells) out.push(text, *style);

  if (c.value > 0) {
    const std::string t = g.text(g.value);
    const std::size_t w = vorn::cells::cell_len(t);
    // Right-aligns the value: 4 cells in a column of 6 follow 3 spaces, one being the gap.
    out.push(std::string((c.value > w ? c.value - w : 0) + 1, ' '));
    out.push(truncate(t, c.value, ascii), st.value);
  }
  if (c.band > 0) {
    out.push(" ");
    const std::string cut = truncate(current ? chart_text(current->label) : std::string(), c.band, ascii);
    out.push(cut, band_style);
    const std::size_t used = vorn::cells::cell_len(cut);
    if (used < c.band) out.push(std::string(c.band - used, ' '));
  }
  return out;
}

std::vector<Line> no_data(std::size_t width, bool ascii) {
  Line l;
  l.push(truncate("no data", width, ascii));
  std::vector<Line> out;
  out.push_back(std::move(l));
  return out;
}

// Full width asks for all the room; otherwise the total is the columns plus one gap for each text
// column in use. The minimum is at most 4 cells.
vorn::Measurement natural_measure(const GaugeColumns& n, bool full, std::size_t width) {
  if (full) return vorn::Measurement{std::min<std::size_t>(width, 4), width}.with_maximum(width).normalize();
  std::size_t total = sat_add(sat_add(sat_add(n.label, n.value), n.band), n.bar);
  total = sat_add(total, (n.label != 0) + (n.value != 0) + (n.band != 0));
  return vorn::Measurement{std::min<std::size_t>(total, 4), total}.with_maximum(width).normalize();
}

}  // namespace

bool total_less(double a, double b) { return total_key(a) < total_key(b); }

// Gives up columns in order: first the band name, then the value, then part of the label. With
// label 8, value 5, band 4 and bar 20, width 30 keeps them all and leaves the bar 10, as the texts
// and gaps take 20; width 22 drops the band and leaves the bar 7.
GaugeColumns fit_columns(const GaugeColumns& natural, bool full, std::size_t W) {
  const std::size_t L = natural.label, B = natural.bar;
  std::size_t V = natural.value, N = natural.band;
  const std::size_t m = full ? 4 : std::min<std::size_t>(B, 4);
  const std::size_t lc = L > 0 ? sat_add(L, 1) : 0;
  const std::size_t vc = V > 0 ? sat_add(V, 1) : 0;
  const std::size_t nc = N > 0 ? sat_add(N, 1) : 0;
  std::optional<std::size_t> fixed;
  if (W >= sat_add(sat_add(sat_add(lc, vc), nc), m)) {
    fixed = lc + vc + nc;
  } else if (W >= sat_add(sat_add(lc, vc), m)) {
    N = 0;
    fixed = lc + vc;
  } else if (W >= sat_add(lc, m)) {
    V = N = 0;
    fixed = lc;
  }
  if (fixed) return GaugeColumns{L, full ? W - *fixed : std::min(B, W - *fixed), V, N};
  // The label now shares the row with a minimum bar and a gap: in the same example, width 10 gives
  // 5 cells of label and a bar of 4.
  std::size_t label = W < m + 1 ? 0 : std::min(L, W - m - 1);
  std::size_t bar;
  // A label column under 2 cells could hold little more than the ellipsis, so the bar takes the
  // whole row; it keeps one cell even at width 0.
  if (label < 2) {
    label = 0;
    bar = std::max<std::size_t>(W, 1);
  } else {
    bar = std::max<std::size_t>(W - label - 1, 1);
  }
  return GaugeColumns{label, bar, 0, 0};
}

Gauge& Gauge::band(Band b) {
  // The bands are kept sorted, so the new one goes after every band that does
  // not order after it: the place a stable sort of the appended list gives,
  // without sorting the whole list again for each band.
  const auto at = std::upper_bound(bands.begin(), bands.end(), b.upto,
                                   [](double upto, const Band& x) { return total_less(upto, x.upto); });
  bands.insert(at, std::move(b));
  return *this;
}

// Gives a list filled in any order the order band() keeps, with equal limits left in their
// original sequence.
void sort_bands(std::vector<Band>& bands) {
  std::stable_sort(bands.begin(), bands.end(), [](const Band& x, const Band& y) { return total_less(x.upto, y.upto); });
}

Gauge& Gauge::bar_width(std::size_t cells) {
  bar_cells = std::max<std::size_t>(cells, 1);
  return *this;
}

const Band* Gauge::current_band() const {
  if (!std::isfinite(value)) return nullptr;
  for (const Band& b : bands) {
    if (b.upto >= value) return &b;
  }
  return nullptr;
}

std::string Gauge::text(double x) const {
  return with_unit(format.format(x), x, unit, format.is_compact());
}

GaugeColumns Gauge::natural() const {
  const Band* current = current_band();
  return GaugeColumns{vorn::cells::cell_len(chart_text(label)), bar_cells.value_or(kDefaultBar),
                      vorn::cells::cell_len(text(value)),
                      current ? vorn::cells::cell_len(chart_text(current->label)) : 0};
}

std::pair<double, double> Gauge::bounds() const {
  std::vector<double> values = {0.0, value};
  if (target) values.push_back(*target);
  for (const Band& b : bands) values.push_back(b.upto);
  return Scale::from_values(values).bounds(min, max);
}

Line Gauge::line(const vorn::Console& console, Charset resolved, const GaugeColumns& columns) const {
  return gauge_line(*this, console, styles_for(console), resolved, columns);
}

std::vector<Line> Gauge::scale_lines(const vorn::Console& console, Charset resolved, const GaugeColumns& columns,
                                     std::size_t width) const {
  const bool ascii = resolved == Charset::Ascii;
  const Styles st = styles_for(console);
  const auto [lo, hi] = bounds();
  const std::size_t w = columns.bar;

  std::vector<std::string> units(w, " ");
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Tries the start cells in turn and gives up when none fits, so earlier calls have priority: the
  // low end, the high end, the target, then the bands in order.
  auto place = [&](const std::string& text, std::initializer_list<std::size_t> candidates) {
    const std::string t = truncate(text, w, ascii);
    // A joined emoji (a family, a flag) in the unit measures fewer cells than
    // the units its characters split into: the label takes the larger room.
    std::vector<std::string> parts = cell_units(t);
    const std::size_t n = std::max(vorn::cells::cell_len(t), parts.size());
    if (n == 0) return;
    for (std::size_t c : candidates) {
      if (c + n > w) continue;
      bool clear = true;
      // Strict comparisons demand a blank cell between labels: after a span 0 to 3, a label may
      // start at 4 but not at 3.
      for (const auto& [s, e] : spans) clear = clear && (c > e || s > c + n);
      if (!clear) continue;
      std::move(parts.begin(), parts.end(), units.begin() + static_cast<std::ptrdiff_t>(c));
      spans.emplace_back(c, c + n);
      return;
    }
  };
  auto centred = [&](const std::string& text, std::size_t p) {
    const std::size_t n = vorn::cells::cell_len(text);
    // Centred on p, else ending at p, else starting there: 3 cells around p 10 try starts 9, 8 and
    // 10.
    place(text, {p > n / 2 ? p - n / 2 : 0, p + 1 > n ? p + 1 - n : 0, p});
  };
  place(text(lo), {0});
  const std::string high = text(hi);
  const std::size_t hw = vorn::cells::cell_len(high);
  place(high, {w > hw ? w - hw : 0});
  if (target && std::isfinite(*target) && w > 0) {
    const auto p = std::min(static_cast<std::size_t>(std::floor(static_cast<double>(w) * fraction(*target, lo, hi))),
                            w - 1);
    centred(text(*target), p);
  }
  for (const Band& b : bands) {
    if (b.upto >= hi || b.upto <= lo) continue;
    const double f = std::isfinite(b.upto) ? fraction(b.upto, lo, hi) : 0.0;
    // A limit is a boundary between cells, so it is rounded and may equal w, while the target
    // names a cell and is floored.
    const std::size_t p = std::min(to_count(round_half_away(static_cast<double>(w) * f)), w);
    centred(text(b.upto), p);
  }
  std::vector<Line> out;
  Line row;
  // Indents past the label column so the scale starts under the bar's first cell.
  if (columns.label != 0) row.push(std::string(columns.label + 1, ' '));
  std::string joined;
  for (const std::string& u : units) joined += u;
  row.push(joined, st.axis);
  out.push_back(std::move(row));

  std::vector<std::vector<Piece>> entries;
  auto legend_text = [&](std::string t) { return ascii ? truncate(t, std::numeric_limits<std::size_t>::max(), true) : t; };
  for (std::size_t i = 0; i < bands.size(); ++i) {
    // The index has the same parity as in region_of(), so the legend shows the glyph used in the
    // bar.
    entries.push_back({Piece(std::string(track_glyph(i, ascii)), st.track),
                       Piece(legend_text(fmt::format(" {} up to {}", chart_text(bands[i].label), text(bands[i].upto))),
                             st.label)});
  }
  if (target) {
    entries.push_back({Piece(std::string(target_glyph(ascii)), st.target),
                       Piece(legend_text(fmt::format(" target {}", text(*target))), st.label)});
  }
  for (Line& l : wrap_entries(std::move(entries), width)) out.push_back(std::move(l));
  return out;
}

std::vector<vorn::Segment> Gauge::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const std::size_t W = options.max_width;
  const Charset R = resolve_charset(console, options, charset);
  const GaugeColumns columns = fit_columns(natural(), full_width, W);
  std::vector<Line> lines;
  lines.push_back(line(console, R, columns));
  if (full_width) {
    for (Line& l : scale_lines(console, R, columns, W)) lines.push_back(std::move(l));
  }
  return lines_to_segments(std::move(lines), W);
}

vorn::Measurement Gauge::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return natural_measure(natural(), full_width, options.max_width);
}

BulletChart& BulletChart::gauge(Gauge g) {
  gauges.push_back(std::move(g));
  return *this;
}

BulletChart& BulletChart::bar_width(std::size_t cells) {
  bar_cells = std::max<std::size_t>(cells, 1);
  return *this;
}

// A gauge's own bar width is not consulted; only the chart's bar_cells counts.
GaugeColumns BulletChart::natural() const {
  GaugeColumns n{0, bar_cells.value_or(kDefaultBar), 0, 0};
  for (const Gauge& g : gauges) {
    const GaugeColumns c = g.natural();
    n.label = std::max(n.label, c.label);
    n.value = std::max(n.value, c.value);
    n.band = std::max(n.band, c.band);
  }
  return n;
}

std::vector<vorn::Segment> BulletChart::vorn_render(const vorn::Console& console,
                                                    const vorn::ConsoleOptions& options) const {
  const std::size_t W = options.max_width;
  const Charset R = resolve_charset(console, options, charset);
  if (gauges.empty()) return lines_to_segments(no_data(W, R == Charset::Ascii), W);
  // One fit and one style lookup serve every row; the gauges' own charset and full_width play no
  // part.
  const GaugeColumns columns = fit_columns(natural(), full_width, W);
  const Styles st = styles_for(console);
  std::vector<Line> lines;
  lines.reserve(gauges.size());
  for (const Gauge& g : gauges) lines.push_back(gauge_line(g, console, st, R, columns));
  return lines_to_segments(std::move(lines), W);
}

vorn::Measurement BulletChart::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  // Seven cells is the length of the text no_data() draws.
  if (gauges.empty()) return vorn::Measurement{7, 7}.with_maximum(options.max_width);
  return natural_measure(natural(), full_width, options.max_width);
}

}  // namespace vorn_ext::chart::gauge
