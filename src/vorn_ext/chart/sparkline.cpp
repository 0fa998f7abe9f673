/*
 * Draws a list of values as a single row of small bars, followed by a text summary when both fit.
 * Rendering settles the character set first, then builds the row: it reduces the values to as many
 * samples as there are slots, scales them between the data's extremes or the user's bounds, and
 * picks a glyph and style for each. Extremes and threshold counts come from the original values,
 * not from the averaged samples. Measuring uses the same summary pieces, so its maximum width
 * leaves room for them.
 */
#include "vorn_ext/chart/sparkline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"

namespace vorn_ext::chart::sparkline {

namespace {

constexpr std::array<std::string_view, 8> kBlockLevels = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
// Both tables run from lowest to highest and must keep eight entries, since line() indexes them
// with a level of 0 .. 7.
constexpr std::array<std::string_view, 8> kAsciiLevels = {"_", ".", "-", ":", "=", "+", "*", "#"};
// Dot bits of a Braille column from the bottom up: left, then right.
constexpr std::array<unsigned, 4> kLeftDots = {0x40, 0x04, 0x02, 0x01};
// A column is filled by combining entries from the bottom up to its level: level 2 on the left is
// 0x40 | 0x04 | 0x02 = 0x46.
constexpr std::array<unsigned, 4> kRightDots = {0x80, 0x20, 0x10, 0x08};

// One drawn column: a single value or the mean of a window of values, with the index of the first
// value it covers. The value may be non-finite, which draws as a gap.
struct Sample {
  double value;
  std::size_t start;
};

// The fraction of `v` between lo and hi, clamped to 0 .. 1.
double spark_fraction(double v, double lo, double hi) {
  double range = hi - lo;
  double t;
  if (std::isfinite(range)) {
    t = (v - lo) / range;
  } else {
    // Halving each term first keeps the difference finite when hi - lo overflows.
    t = (v / 2.0 - lo / 2.0) / (hi / 2.0 - lo / 2.0);
  }
  if (std::isnan(t)) return 0.0;
  return std::clamp(t, 0.0, 1.0);
}

// The sample marking `target` (the first value equal to it is at `index`):
// the first sample equal to it, else the last window starting at or before it.
std::optional<std::size_t> marked_sample(const std::vector<Sample>& samples, double target,
                                         std::size_t index) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].value == target) return i;
  }
  // Averaging usually hides an extreme. With 1, 9, 2, 3 in two windows the means are 5 and 2.5, so
  // the maximum 9 at index 1 matches neither and marks the first window, which starts at 0.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].start <= index) found = i;
  }
  return found;
}

}  // namespace

// Each piece pairs its text with the name of the theme style that line() looks up. The names are
// views of string literals, so they outlive the call.
std::vector<std::pair<std::string, std::string_view>> Sparkline::summary() const {
  std::vector<std::pair<std::string, std::string_view>> out;
  std::optional<double> lo, hi;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    lo = lo ? std::min(*lo, v) : v;
    hi = hi ? std::max(*hi, v) : v;
  }
  // Both extremes are set by the same finite value, so testing one covers the other.
  if (min_max && lo) {
    out.emplace_back("min " + format.format(*lo), "chart.min");
    out.emplace_back("max " + format.format(*hi), "chart.max");
  }
  if (threshold) {
    std::size_t over = 0;
    for (double v : values) {
      if (std::isfinite(v) && v > *threshold) ++over;
    }
    // The piece is left out when nothing exceeds the threshold; three values above 80 give "3 >
    // 80".
    if (over > 0) out.emplace_back(std::to_string(over) + " > " + format.format(*threshold), "chart.over");
  }
  return out;
}

std::size_t Sparkline::summary_width() const {
  std::size_t width = 0;
  // The extra cell is the space line() puts before each piece; the two sums must stay alike.
  for (const auto& piece : summary()) width += vorn::cells::cell_len(piece.first) + 1;
  return width;
}

Line Sparkline::line(const vorn::Console& console, Charset resolved, std::size_t width) const {
  const bool braille = resolved == Charset::Braille;
  const std::size_t n = values.size();
  const std::size_t needed = braille ? n / 2 + n % 2 : n;
  const auto pieces = summary();
  std::size_t summary_cells = 0;
  for (const auto& piece : pieces) summary_cells += vorn::cells::cell_len(piece.first) + 1;
  // The summary is shown whole or not at all, and it goes before any value is averaged away. Ten
  // block cells with "min 1" and "max 9" need 10 + 6 + 6 = 22 cells; at 21 only the bars remain.
  const bool with_summary = needed + summary_cells <= width;
  const std::size_t drawn = with_summary ? needed : std::min(needed, width);
  const std::size_t slots = braille ? drawn * 2 : drawn;

  std::vector<Sample> samples;
  if (slots < n) {
    samples.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i) {
      // i * n / slots without overflow: slots < n, so both fit a 128-bit product.
      const auto a = static_cast<std::size_t>(static_cast<unsigned __int128>(i) * n / slots);
      const auto b = std::max(
          static_cast<std::size_t>(static_cast<unsigned __int128>(i + 1) * n / slots), a + 1);
      double sum = 0.0;
      std::size_t count = 0;
      for (std::size_t k = a; k < b && k < n; ++k) {
        if (std::isfinite(values[k])) {
          sum += values[k];
          ++count;
        }
      }
      // A window without finite values becomes NaN and is later drawn as a blank.
      double mean = count ? sum / static_cast<double>(count) : std::nan("");
      if (count && !std::isfinite(mean)) {
        // The sum overflowed (values near the largest double): the mean from
        // the values' shares, which stays within their range.
        mean = 0.0;
        for (std::size_t k = a; k < b && k < n; ++k) {
          if (std::isfinite(values[k])) mean += values[k] / static_cast<double>(count);
        }
      }
      samples.push_back({mean, a});
    }
  } else {
    samples.reserve(n);
    for (std::size_t i = 0; i < n; ++i) samples.push_back({values[i], i});
  }

  std::optional<double> lo_value, hi_value;
  std::size_t lo_index = 0, hi_index = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) continue;
    // Strict comparisons keep the first index of a repeated extreme, which marked_sample() relies
    // on.
    if (!lo_value || v < *lo_value) lo_value = v, lo_index = i;
    if (!hi_value || v > *hi_value) hi_value = v, hi_index = i;
  }
  Scale extent;
  if (lo_value) {
    const std::array<double, 2> ends = {*lo_value, *hi_value};
    extent = Scale::from_values(ends);
  }
  // User bounds may be narrower than the data; spark_fraction() then clamps the values outside
  // them to the lowest or highest level.
  const auto [lo, hi] = extent.bounds(min, max);

  const bool is_styled = styled(console);
  std::optional<vorn::Style> base, over_style, min_style, max_style;
  if (is_styled) {
    base = style ? user_style(console, *style) : theme_style(console, "chart.spark");
    over_style = theme_style(console, "chart.over");
    min_style = theme_style(console, "chart.min");
    max_style = theme_style(console, "chart.max");
  }
  std::optional<std::size_t> min_sample, max_sample;
  if (min_max && lo_value) {
    min_sample = marked_sample(samples, *lo_value, lo_index);
    max_sample = marked_sample(samples, *hi_value, hi_index);
  }
  auto style_of = [&](std::size_t i) -> std::optional<vorn::Style> {
    if (!is_styled) return std::nullopt;
    // Order sets precedence: over the threshold beats maximum, which beats minimum. The sample is
    // compared, so an averaged window holding 2 and 10 counts as 6 and is not styled as over 8.
    if (threshold && samples[i].value > *threshold) return over_style;
    if (max_sample == i) return max_style;
    if (min_sample == i) return min_style;
    return base;
  };

  Line out;
  if (!braille) {
    const auto& glyphs = resolved == Charset::Ascii ? kAsciiLevels : kBlockLevels;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double v = samples[i].value;
      if (!std::isfinite(v)) {
        out.push(" ");
        continue;
      }
      // Seven steps separate eight glyphs: a fraction of 0.5 gives 3.5, rounded to level 4, the
      // fifth glyph.
      const auto level = std::min<std::size_t>(to_count(round_half_away(spark_fraction(v, lo, hi) * 7)), 7);
      out.push(glyphs[level], style_of(i));
    }
  } else {
    std::string cell;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
      unsigned bits = 0;
      std::optional<std::size_t> last;
      for (std::size_t j = i; j < std::min(i + 2, samples.size()); ++j) {
        const double v = samples[j].value;
        if (!std::isfinite(v)) continue;
        const auto level = std::min<std::size_t>(to_count(round_half_away(spark_fraction(v, lo, hi) * 3)), 3);
        const auto& column = j == i ? kLeftDots : kRightDots;
        // The bound is inclusive, so even the lowest value lights one dot and differs from a gap.
        for (std::size_t d = 0; d <= level; ++d) bits |= column[d];
        // A cell has one style for two samples, so the right one decides unless it is not finite.
        last = j;
      }
      if (!last) {
        out.push(" ");
        continue;
      }
      cell.clear();
      // U+2800 is the empty Braille pattern and the low eight bits select its dots: 0x46 on the
      // left with 0x80 on the right gives U+28C6.
      vorn::utf8::append(cell, 0x2800 + bits);
      out.push(cell, style_of(*last));
    }
  }
  if (with_summary) {
    for (const auto& [text, name] : pieces) {
      out.push(" ");
      out.push(text, is_styled ? std::optional<vorn::Style>(theme_style(console, name)) : std::nullopt);
    }
  }
  return out;
}

std::vector<vorn::Segment> Sparkline::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  // line() expects a resolved set: it tests only for Braille and ASCII and draws anything else
  // with blocks.
  const Charset resolved = resolve_charset(console, options, charset);
  std::vector<Line> lines;
  lines.push_back(line(console, resolved, options.max_width));
  return lines_to_segments(std::move(lines), options.max_width);
}

vorn::Measurement Sparkline::measure(const vorn::Console& console,
                                     const vorn::ConsoleOptions& options) const {
  const std::size_t n = values.size();
  // Two values a cell are assumed only when Braille was asked for explicitly; with Auto the
  // measurement counts one cell a value.
  const bool braille =
      charset == Charset::Braille && resolve_charset(console, options, charset) != Charset::Ascii;
  const std::size_t cells = braille ? n / 2 + n % 2 : n;
  // The minimum is at most four cells because line() can average the values into fewer columns; 20
  // block values without a summary measure 4 .. 20 before the width limit.
  return vorn::Measurement{std::min<std::size_t>(cells, 4), cells + summary_width()}
      .with_maximum(options.max_width)
      .normalize();
}

}  // namespace vorn_ext::chart::sparkline
