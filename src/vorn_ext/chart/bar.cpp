/*
 * Turns labelled numbers into lines of terminal cells, and raw samples into binned counts drawn
 * the same way. A bar chart render resolves the character set, measures labels and values, picks a
 * layout that fits the width, then maps each value to a fraction of one shared value axis, so
 * positive and negative bars meet at the same zero position. Horizontal bars are built line by
 * line, while vertical ones are painted into a grid of characters and style marks that is then
 * read out row by row. The histogram computes its edges, counts samples between them and hands a
 * filled copy of its template chart to the same drawing code. Cell counts use saturating sums, and
 * allocation failures during a render end in the "no data" line.
 */
#include "vorn_ext/chart/bar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string_view>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_ext/chart/axis.h"

namespace vorn_ext::chart::bar {

namespace {

constexpr std::size_t kCountMax = std::numeric_limits<std::size_t>::max();

// The half glyph is empty for block characters, which show partial cells in eighths instead.
struct GlyphSet {
  std::string_view full;
  std::string_view half;  // Braille and ASCII
};

GlyphSet glyph_set(Charset resolved) {
  switch (resolved) {
    case Charset::Braille: return {"\u28ff", "\u2847"};
    case Charset::Ascii: return {"#", "="};
    default: return {"\u2588", ""};
  }
}

// Horizontal eighths 1/8 .. 7/8, and vertical ones.
constexpr std::array<std::string_view, 8> kRightEighths = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr std::array<std::string_view, 8> kUpEighths = {"", "▁", "▂", "▃", "▄", "▅", "▆", "▇"};

// Saturates instead of wrapping, so an enormous bar_width or label compares as too wide for the
// console rather than as a small number.
std::size_t sat_add(std::size_t a, std::size_t b) { return a > kCountMax - b ? kCountMax : a + b; }
std::size_t sat_mul(std::size_t a, std::size_t b) {
  // The zero test comes first because b is the divisor of the overflow check.
  return b != 0 && a > kCountMax / b ? kCountMax : a * b;
}

std::string repeated(std::string_view glyph, std::size_t count) {
  std::string out;
  out.reserve(glyph.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(glyph);
  return out;
}

// The value axis of a chart: its bars' finite extent stretched to hold zero,
// combined with the chart's bounds.
struct ValueAxis {
  double lo = 0.0;
  double hi = 1.0;

  // Maps a value to 0 .. 1 along the axis, clamping what lies outside: with lo -5 and hi 15, zero
  // gives 0.25 and 20 gives 1.
  double fraction(double v) const {
    const double range = hi - lo;
    // When hi - lo overflows, every term is halved first, which leaves the quotient the same but
    // keeps it finite.
    double t = std::isfinite(range) ? (v - lo) / range : (v / 2.0 - lo / 2.0) / (hi / 2.0 - lo / 2.0);
    // An axis of no extent gives 0 / 0 for a value on it; that NaN would pass through clamp, so it
    // becomes 0 here.
    if (std::isnan(t)) return 0.0;
    return std::clamp(t, 0.0, 1.0);
  }
};

ValueAxis value_axis(const BarChart& chart) {
  // From zero to the farthest bar: bars of one sign run from zero to the
  // largest (a lone bar, or equal ones, fill the bar area); only when every
  // bar is zero is the range widened, to 0 .. 1.
  Scale extent{0.0, 0.0};
  for (const Bar& b : chart.bars) {
    // A value that is not finite must not stretch the axis, or the other bars would lose their
    // scale.
    if (!std::isfinite(b.value)) continue;
    extent.low = std::min(extent.low, b.value);
    extent.high = std::max(extent.high, b.value);
  }
  if (!(extent.low < extent.high)) extent = Scale{0.0, 1.0};
  const auto [lo, hi] = extent.bounds(chart.min, chart.max);
  return ValueAxis{lo, hi};
}

// The styles of one render: none when the console is not styled.
struct BarStyles {
  std::vector<std::optional<vorn::Style>> bars;
  std::optional<vorn::Style> label;
  std::optional<vorn::Style> value;
};

BarStyles bar_styles(const BarChart& chart, const vorn::Console& console) {
  BarStyles out;
  // Sized before the early return, so drawing code can index bars[i] even when the console is not
  // styled.
  out.bars.resize(chart.bars.size());
  if (!styled(console)) return out;
  out.label = theme_style(console, "chart.label");
  out.value = theme_style(console, "chart.value");
  // A bar's own style wins over the sign; the chart's style replaces only the theme's colour for
  // bars that are not negative.
  const vorn::Style positive =
      chart.style ? user_style(console, *chart.style) : theme_style(console, "chart.bar");
  const vorn::Style negative = theme_style(console, "chart.negative");
  for (std::size_t i = 0; i < chart.bars.size(); ++i) {
    const Bar& b = chart.bars[i];
    if (b.style) {
      out.bars[i] = user_style(console, *b.style);
    } else {
      out.bars[i] = b.value < 0 ? negative : positive;
    }
  }
  return out;
}

// Returns the labels in bar order and sets widest to the cells of the longest, measured after
// chart_text so that it matches what is drawn.
std::vector<std::string> clean_labels(const BarChart& chart, std::size_t& widest) {
  std::vector<std::string> labels;
  labels.reserve(chart.bars.size());
  widest = 0;
  for (const Bar& b : chart.bars) {
    labels.push_back(chart_text(b.label));
    widest = std::max(widest, vorn::cells::cell_len(labels.back()));
  }
  return labels;
}

std::size_t rounded_count(double x) { return to_count(round_half_away(x)); }

std::vector<vorn::Segment> no_data(std::size_t width, bool ascii) {
  Line line;
  line.push(truncate("no data", width, ascii));
  std::vector<Line> lines;
  lines.push_back(std::move(line));
  return lines_to_segments(std::move(lines), width);
}

}  // namespace

BarChart& BarChart::push(Bar bar) {
  bars.push_back(std::move(bar));
  return *this;
}

BarChart& BarChart::set_bar_width(std::size_t width) {
  bar_width = std::max<std::size_t>(width, 1);
  return *this;
}

std::size_t BarChart::value_width() const {
  if (!show_values) return 0;
  std::size_t widest = 0;
  for (const Bar& b : bars) widest = std::max(widest, vorn::cells::cell_len(format.format(b.value)));
  return widest;
}

// Splits the length into whole cells and a rounded remainder. In blocks, 2.4 gives 0.4 * 8 = 3.2,
// so two full cells and the 3/8 glyph; 2.97 rounds to 8 eighths, which carries into a third full
// cell and leaves no partial glyph.
std::string BarChart::glyphs(double length, Charset resolved, bool min_visible) {
  const std::size_t whole = to_count(std::floor(length));
  const double frac = length - std::floor(length);
  const GlyphSet set = glyph_set(resolved);
  std::string out;
  if (resolved == Charset::Blocks || resolved == Charset::Auto) {
    const std::size_t e = rounded_count(frac * 8);
    out = repeated(set.full, sat_add(whole, e / 8));
    if (e % 8 != 0) {
      out.append(kRightEighths[e % 8]);
    } else if (out.empty() && min_visible) {
      out = kRightEighths[1];
    }
    return out;
  }
  // Here h is 0, 1 or 2 halves: 2.2 cells draw two full glyphs, 2.3 add the half glyph, and 2.8
  // carry to three full ones.
  const std::size_t h = rounded_count(frac * 2);
  out = repeated(set.full, sat_add(whole, h / 2));
  if (h == 1 || (out.empty() && min_visible)) out.append(set.half);
  return out;
}

std::vector<Line> BarChart::render_lines(const vorn::Console& console, Charset resolved,
                                         std::size_t width) const {
  return orientation == Orientation::Vertical ? vertical_lines(console, resolved, width)
                                              : horizontal_lines(console, resolved, width);
}

// Space is given up in order: first the value column, then part of the labels. With labels of 6
// cells, values of 4 and the default bar limit, a width of 30 leaves 18 cells for bars, a width of
// 12 drops the values and leaves 5, and a width of 8 cuts the labels to 3 and leaves 4.
std::vector<Line> BarChart::horizontal_lines(const vorn::Console& console, Charset resolved,
                                             std::size_t width) const {
  const bool ascii = resolved == Charset::Ascii;
  std::size_t label_cells = 0;
  const std::vector<std::string> labels = clean_labels(*this, label_cells);
  std::size_t value_cells = value_width();
  const std::size_t most = bar_width.value_or(40);
  const std::size_t least = std::min<std::size_t>(most, 4);
  // A column that is present costs one more cell for the blank beside it; an absent one costs
  // nothing.
  auto part = [](std::size_t cells) { return cells > 0 ? sat_add(cells, 1) : 0; };
  std::size_t label_part = part(label_cells);
  std::size_t area;
  if (width >= sat_add(sat_add(least, label_part), part(value_cells))) {
    area = std::min(width - label_part - part(value_cells), most);
  } else if (width >= sat_add(least, label_part)) {
    value_cells = 0;
    area = std::min(width - label_part, most);
  } else {
    value_cells = 0;
    label_cells = width >= least + 1 ? std::min(label_cells, width - (least + 1)) : 0;
    label_part = part(label_cells);
    // The bar area keeps at least one cell, even at width 0.
    area = std::max<std::size_t>(width > label_part ? width - label_part : 0, 1);
  }

  const ValueAxis axis = value_axis(*this);
  const double z = axis.fraction(0.0);
  const double zpos = static_cast<double>(area) * z;
  // The zero column is rounded once for the chart, so bars of both signs share the same baseline.
  const std::size_t zcol = rounded_count(zpos);
  const BarStyles styles = bar_styles(*this, console);
  const GlyphSet set = glyph_set(resolved);

  std::vector<Line> lines;
  lines.reserve(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double v = bars[i].value;
    Line line;
    if (label_cells > 0) {
      line.push(truncate(labels[i], label_cells, ascii), styles.label);
      // Pads to the label column plus its separating blank. The subtraction is unsigned, so it
      // relies on the truncated label being no wider than label_cells.
      line.push(std::string(label_cells + 1 - line.width, ' '));
    }
    const std::size_t before = line.width;
    if (std::isfinite(v)) {
      const double pos = static_cast<double>(area) * axis.fraction(v);
      if (v < 0) {
        const std::size_t start = rounded_count(pos);
        // A negative bar ends at the zero column and is at least one cell long. With area 20 on an
        // axis of -5 .. 15, zero is column 5 and -2 starts at column 3: three blanks, then two
        // cells. When the zero column is 0 there is no room to its left and nothing is drawn.
        const std::size_t n = std::max<std::size_t>(zcol > start ? zcol - start : 0, 1);
        if (n < zcol) line.push(std::string(zcol - n, ' '));
        line.push(repeated(set.full, std::min(n, zcol)), styles.bars[i]);
      } else {
        // The length is taken from the unrounded zero position, so the partial glyph shows the
        // value and not the rounding of the baseline.
        const std::string g = BarChart::glyphs(std::max(pos - zpos, 0.0), resolved, v > 0);
        const std::size_t room = area > zcol ? area - zcol : 0;
        line.push(std::string(std::min(zcol, area), ' '));
        // Every bar glyph is one character of one cell.
        std::size_t kept = 0, bytes = 0;
        char32_t c;
        // Cuts the bar at the right edge, by whole characters and not bytes. This matters when the
        // zero column was rounded up: with area 10 and zero at 4.5, the largest bar is 5.5 cells
        // long but only 5 cells remain after column 5.
        while (bytes < g.size() && kept < room) {
          bytes += vorn::utf8::decode(g, bytes, c);
          ++kept;
        }
        line.push(std::string_view(g).substr(0, bytes), styles.bars[i]);
      }
    }
    // Fills the rest of the area so that values line up; a bar that is not finite leaves the whole
    // area blank.
    if (line.width - before < area) line.push(std::string(area - (line.width - before), ' '));
    if (value_cells > 0) {
      const std::string text = format.format(v);
      const std::size_t w = vorn::cells::cell_len(text);
      // Right-aligns the value, with one blank before the widest one.
      line.push(std::string(value_cells + 1 > w ? value_cells + 1 - w : 0, ' '));
      line.push(text, styles.value);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Needs at least one bar, since the layout divides by their number and subtracts one from it;
// vorn_render handles the empty chart before coming here. Bars are painted into a grid whose
// levels count upwards from 0, and the grid is turned into lines from the top down.
std::vector<Line> BarChart::vertical_lines(const vorn::Console& console, Charset resolved,
                                           std::size_t width) const {
  const bool ascii = resolved == Charset::Ascii;
  std::size_t label_cells = 0;
  const std::vector<std::string> labels = clean_labels(*this, label_cells);
  const std::size_t value_cells = value_width();
  const std::size_t n = bars.size();
  std::size_t column = std::max<std::size_t>({label_cells, value_cells, 1});
  std::size_t drawn = n;
  std::size_t gap = 1;
  bool show_labels = label_cells > 0;
  bool show_value_labels = value_cells > 0;
  // The cells taken by n columns of k cells with one blank between neighbours: four columns of 6
  // need 24 + 3 = 27.
  auto needed = [&](std::size_t k) { return sat_add(sat_mul(n, k), n - 1); };
  if (needed(column) <= width) {
  } else if (needed(std::max<std::size_t>(label_cells, 1)) <= width) {
    column = std::max<std::size_t>(label_cells, 1);
    show_value_labels = false;
  } else {
    // Each column plus its gap gets q cells; the extra 1 stands for the gap the last column does
    // not need. Six bars in 20 cells give q = 3, so columns of 2 that take 17 cells in all.
    const std::size_t q = (width + 1) / n;
    show_value_labels = false;
    if (q <= 1) {
      // With no room for gaps, bars are one cell wide and touch, and only the first ones that fit
      // are drawn: 30 bars in 20 cells show 20.
      drawn = std::min(std::max<std::size_t>(width, 1), n);
      column = 1;
      gap = 0;
      show_labels = false;
    } else {
      column = q - 1;
      // At q = 2 a column is a single cell, so labels are left out.
      show_labels = label_cells > 0 && q != 2;
    }
  }
  const std::size_t thick = std::min<std::size_t>(column, 3);
  const std::size_t block =
      std::min(sat_add(sat_mul(gap, drawn - 1), sat_mul(drawn, column)), width);
  const std::size_t height = std::min(bar_width.value_or(8), MAX_BAR_ROWS);

  // The grid: rows for levels height .. -1, `block` cells each; a cell holds a
  // character and a style number (0 none, 1 the value style, 2 + i bar i's).
  const auto rows = static_cast<std::ptrdiff_t>(height) + 2;
  // The two rows beyond the bar height are for value labels: level height holds the label over a
  // full bar, level -1 the one under a negative bar that reaches the bottom.
  std::vector<char32_t> cells(static_cast<std::size_t>(rows) * block, U' ');
  std::vector<std::uint32_t> marks(cells.size(), 0);
  const auto H = static_cast<std::ptrdiff_t>(height);
  // Level height is row 0 of the grid, so rows run opposite to levels. Writes outside the grid are
  // dropped, which lets callers paint without checking the edges.
  auto put = [&](std::ptrdiff_t level, std::size_t col, char32_t ch, std::uint32_t mark) {
    if (col >= block || level > H || level < -1) return;
    const std::size_t at = static_cast<std::size_t>(H - level) * block + col;
    cells[at] = ch;
    marks[at] = mark;
  };

  const ValueAxis axis = value_axis(*this);
  const double zl = axis.fraction(0.0) * static_cast<double>(height);
  // Capped at height so that the unsigned height - zrow used for positive bars cannot wrap.
  const auto zrow = static_cast<std::ptrdiff_t>(std::min(rounded_count(zl), height));
  const char32_t full = resolved == Charset::Ascii ? U'#' : resolved == Charset::Braille ? U'\u28ff' : U'\u2588';
  const char32_t half = resolved == Charset::Ascii ? U'.' : U'\u28e4';
  static constexpr std::array<char32_t, 8> up_eighths = {U' ', U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇'};

  // The levels to print: the bar area, widened below only when a value label lands there, so
  // unused label rows do not appear.
  std::ptrdiff_t lowest = 0, highest = H - 1;
  for (std::size_t i = 0; i < drawn; ++i) {
    const double v = bars[i].value;
    const std::size_t left = i * (column + gap);
    const std::size_t bar_left = left + (column - thick) / 2;
    const auto mark = static_cast<std::uint32_t>(i + 2);
    auto fill = [&](std::ptrdiff_t level, char32_t ch) {
      for (std::size_t t = 0; t < thick; ++t) put(level, bar_left + t, ch, mark);
    };
    // A value that is not finite has no bar, so its text goes on the zero row.
    std::ptrdiff_t label_level = zrow;
    if (std::isfinite(v) && v < 0) {
      const auto r = static_cast<std::ptrdiff_t>(
          std::min(rounded_count(axis.fraction(v) * static_cast<double>(height)), height));
      // At least one row, cut at level 0. With height 8 on an axis of -5 .. 15, zero is at level
      // 2, so -5 fills levels 0 and 1 and its label goes to level -1.
      const std::ptrdiff_t k = std::max<std::ptrdiff_t>(std::max<std::ptrdiff_t>(zrow - r, 0), 1);
      const std::ptrdiff_t start = std::max<std::ptrdiff_t>(zrow - k, 0);
      for (std::ptrdiff_t level = start; level < zrow; ++level) fill(level, full);
      label_level = start - 1;
    } else if (std::isfinite(v)) {
      const double c = std::max(axis.fraction(v) * static_cast<double>(height) - zl, 0.0);
      const std::size_t whole = to_count(std::floor(c));
      const double frac = c - std::floor(c);
      std::size_t count;
      char32_t top = 0;
      // The remainder is rounded as in BarChart::glyphs: a full fraction carries into count, and a
      // positive value too small for any glyph still gets the smallest one.
      if (resolved == Charset::Blocks) {
        const std::size_t e = rounded_count(frac * 8);
        count = sat_add(whole, e / 8);
        if (e % 8 != 0) {
          top = up_eighths[e % 8];
        } else if (count == 0 && v > 0) {
          top = up_eighths[1];
        }
      } else {
        const std::size_t h = rounded_count(frac * 2);
        count = sat_add(whole, h / 2);
        if (h == 1 || (count == 0 && v > 0)) top = half;
      }
      const std::size_t total = sat_add(count, top ? 1 : 0);
      // Rounding the zero row up can make the bar one row too tall, so it is held to the rows
      // above zero. This also keeps its label within level height.
      const std::size_t used = std::min(total, height - static_cast<std::size_t>(zrow));
      for (std::size_t j = 0; j < used; ++j) {
        fill(zrow + static_cast<std::ptrdiff_t>(j), j < count ? full : top);
      }
      label_level = zrow + static_cast<std::ptrdiff_t>(used);
    }
    if (show_value_labels) {
      const std::string text = format.format(v);
      if (!text.empty()) {
        const std::size_t w = vorn::cells::cell_len(text);
        // Value labels are shown only when the column holds the widest of them, so a centred label
        // stays inside its own column.
        std::size_t col = left + (column > w ? (column - w) / 2 : 0);
        char32_t ch;
        for (std::size_t b = 0; b < text.size();) {
          b += vorn::utf8::decode(text, b, ch);
          put(label_level, col++, ch, 1);
        }
        lowest = std::min(lowest, label_level);
        highest = std::max(highest, label_level);
      }
    }
  }

  const BarStyles styles = bar_styles(*this, console);
  auto style_for = [&](std::uint32_t mark) -> const std::optional<vorn::Style>& {
    // The function returns a reference, so the empty style needs an object that outlives the call.
    static const std::optional<vorn::Style> none;
    if (mark == 0) return none;
    if (mark == 1) return styles.value;
    return styles.bars[mark - 2];
  };
  std::vector<Line> lines;
  std::string run;
  for (std::ptrdiff_t level = std::min(highest, H); level >= lowest; --level) {
    Line line;
    const std::size_t row = static_cast<std::size_t>(H - level) * block;
    std::uint32_t run_mark = 0;
    run.clear();
    for (std::size_t col = 0; col < block; ++col) {
      // Neighbouring cells with the same mark are gathered into one piece of text; a change of
      // mark writes out the piece under the old mark before the new one is stored.
      if (marks[row + col] != run_mark && !run.empty()) {
        line.push(run, style_for(run_mark));
        run.clear();
      }
      run_mark = marks[row + col];
      vorn::utf8::append(run, cells[row + col]);
    }
    if (!run.empty()) line.push(run, style_for(run_mark));
    lines.push_back(std::move(line));
  }
  if (show_labels) {
    Line line;
    for (std::size_t i = 0; i < drawn; ++i) {
      // Labels are shown only in layouts with a gap of one cell, so this blank keeps them under
      // their columns.
      if (i > 0) line.push(" ");
      centre(line, labels[i], column, styles.label, ascii);
    }
    if (line.width < block) line.push(std::string(block - line.width, ' '));
    lines.push_back(std::move(line));
  }
  return lines;
}

// The empty chart must be caught first, as the vertical layout needs a bar. A size too large to
// allocate, or refused by a container, prints "no data" instead of leaving the render as an
// exception.
std::vector<vorn::Segment> BarChart::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  const Charset resolved = resolve_charset(console, options, charset);
  const std::size_t width = options.max_width;
  if (bars.empty()) return no_data(width, resolved == Charset::Ascii);
  try {
    return lines_to_segments(render_lines(console, resolved, width), width);
  } catch (const std::bad_alloc&) {
    return no_data(width, resolved == Charset::Ascii);
  } catch (const std::length_error&) {
    return no_data(width, resolved == Charset::Ascii);
  }
}

vorn::Measurement BarChart::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  // Seven cells hold the text "no data", which is what an empty chart prints.
  vorn::Measurement m{7, 7};
  if (!bars.empty()) {
    std::size_t label_cells = 0;
    for (const Bar& b : bars) label_cells = std::max(label_cells, vorn::cells::cell_len(chart_text(b.label)));
    const std::size_t value_cells = value_width();
    if (orientation == Orientation::Horizontal) {
      std::size_t most = sat_add(label_cells, label_cells > 0 ? 1 : 0);
      most = sat_add(most, sat_add(value_cells, value_cells > 0 ? 1 : 0));
      // Adds up the full layout of horizontal_lines: labels of 6, values of 4 and the default bar
      // area give 7 + 5 + 40 = 52.
      most = sat_add(most, bar_width.value_or(40));
      m = {std::min<std::size_t>(most, 4), most};
    } else {
      const std::size_t column = std::max<std::size_t>({label_cells, value_cells, 1});
      const std::size_t n = bars.size();
      const std::size_t most = sat_add(sat_mul(n, column), n - 1);
      // The least is one cell a bar, the gapless layout of vertical_lines; the most is full
      // columns with gaps.
      m = {std::min(most, n), most};
    }
  }
  return m.with_maximum(options.max_width).normalize();
}

// ---- Histogram ----

namespace {

// Rounds a step up to 1, 2, 2.5, 5 or 10 times a power of ten: 37 has m = 10 and gives 50. A step
// that is zero, negative or not finite gives 1.
double round_step(double raw) {
  if (!(std::isfinite(raw) && raw > 0)) return 1.0;
  const double m = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // The tolerance keeps a step that exceeds a round number only by floating-point error from
    // jumping to the next one.
    if (f * m >= raw * 0.999999999999) return f * m;
  }
  return 10.0 * m;
}

// start + k * step, from halves when the direct value overflows.
double offset_edge(double start, double step, double k) {
  const double direct = start + step * k;
  if (!std::isfinite(direct) && std::isfinite(start) && std::isfinite(step)) {
    return (step / 2.0 * k + start / 2.0) * 2.0;
  }
  return direct;
}

// Needs n of at least 1, as it divides by it. When the span overflows, each edge is a weighted
// mean of both ends, which stays finite.
std::vector<double> even_edges(double lo, double hi, std::size_t n) {
  std::vector<double> out(n + 1);
  const double span = hi - lo;
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    out[i] = scale::clean(std::isfinite(span) ? lo + t * span : hi * t + lo * (1.0 - t));
  }
  return out;
}

}  // namespace

Histogram& Histogram::set_bins(std::size_t count) {
  bins = std::max<std::size_t>(count, 1);
  return *this;
}

Histogram& Histogram::set_bar_width(std::size_t width) {
  chart.set_bar_width(width);
  return *this;
}

// With a bound set, the bounded range is divided evenly as it is. Without one, the step and the
// first edge are rounded: 3 .. 47 in 10 bins has a raw step of 4.4, so it uses 5 and runs from 0
// to 50.
std::vector<double> Histogram::edges() const {
  const std::size_t n = std::max<std::size_t>(bins, 1);
  // Comes before any use of n + 1, which would wrap to 0 for the largest count.
  if (n >= std::vector<double>().max_size()) throw std::bad_alloc();
  const Scale extent = Scale::from_values(values);
  const double a = extent.low;
  const double b = extent.high;
  if (min || max) {
    const auto [lo, hi] = extent.bounds(min, max);
    const double span = hi - lo;
    if (!std::isfinite(span)) return even_edges(lo, hi, n);
    std::vector<double> out(n + 1);
    const double width = span / static_cast<double>(n);
    for (std::size_t i = 0; i <= n; ++i) out[i] = scale::clean(lo + static_cast<double>(i) * width);
    return out;
  }
  double span = b - a;
  if (!std::isfinite(span)) span = std::numeric_limits<double>::max();
  const double nd = static_cast<double>(n);
  double step = round_step(span / nd);
  double start = std::floor(a / step) * step;
  // Rounding the start down can leave the last edge short of the largest value, so the step grows
  // until it is covered. For 9 .. 101 in 10 bins, step 10 ends at 100; the next step, 20, ends at
  // 200.
  while (std::isfinite(step) && offset_edge(start, step, nd) < b) {
    // A subnormal step times 1.001 rounds back to itself (and its rounded
    // form may be no larger): doubling it then keeps the search moving.
    const double next = round_step(step * 1.001);
    step = next > step ? next : step * 2.0;
    start = std::floor(a / step) * step;
  }
  // If the rounded edges run past the range of a double, the data's own range is divided evenly
  // instead.
  if (std::isfinite(start) && std::isfinite(offset_edge(start, step, nd))) {
    std::vector<double> out(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      out[i] = scale::clean(offset_edge(start, step, static_cast<double>(i)));
    }
    return out;
  }
  return even_edges(a, b, n);
}

std::vector<std::size_t> Histogram::counts() const {
  const std::vector<double> e = edges();
  std::vector<std::size_t> out(e.size() - 1, 0);
  const double lo = e.front();
  const double hi = e.back();
  const auto interior_begin = e.begin() + 1;
  const auto interior_end = e.end() - 1;
  for (double v : values) {
    if (!std::isfinite(v) || v < lo || v > hi) continue;
    // Searching only the interior edges puts a value equal to one in the bin above it and the top
    // edge in the last bin. With edges 0, 5, 10, the value 5 gives k = 1 and so does 10, so k
    // stays within the counts.
    const auto k = static_cast<std::size_t>(std::upper_bound(interior_begin, interior_end, v) - interior_begin);
    ++out[k];
  }
  return out;
}

BarChart Histogram::to_bar_chart() const {
  // The copy keeps the template's styles, size and bounds; those bounds apply to the counts, while
  // the histogram's own min and max apply to the edges.
  BarChart out = chart;
  out.bars.clear();
  // Without a finite value the chart stays without bars, and so prints "no data".
  if (std::none_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) return out;
  const std::vector<double> e = edges();
  std::vector<std::string> labels;
  if (auto exact = axis::exact_labels(ValueFormat::compact(), e)) {
    labels = std::move(exact->first);
  } else {
    labels.reserve(e.size());
    for (double edge : e) labels.push_back(ValueFormat::compact().format(edge));
  }
  const std::vector<std::size_t> c = counts();
  out.bars.reserve(c.size());
  for (std::size_t k = 1; k < e.size(); ++k) {
    Bar bar;
    // The brackets follow counts: each bin leaves out its upper edge except the last, as in "[0,
    // 5)" and "[5, 10]".
    bar.label = "[" + labels[k - 1] + ", " + labels[k] + (k + 1 == e.size() ? "]" : ")");
    bar.value = static_cast<double>(c[k - 1]);
    out.bars.push_back(std::move(bar));
  }
  return out;
}

std::vector<vorn::Segment> Histogram::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  // Building the edges, counts and bars can throw before the chart's own handlers are reached, so
  // it is guarded here too; both empty handlers fall through to "no data".
  try {
    return to_bar_chart().vorn_render(console, options);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return no_data(options.max_width, resolve_charset(console, options, chart.charset) == Charset::Ascii);
}

vorn::Measurement Histogram::measure(const vorn::Console& console,
                                     const vorn::ConsoleOptions& options) const {
  try {
    return to_bar_chart().measure(console, options);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // If the bins cannot be built, the size reported is that of the "no data" text the render would
  // print.
  return vorn::Measurement{7, 7}.with_maximum(options.max_width).normalize();
}

}  // namespace vorn_ext::chart::bar
