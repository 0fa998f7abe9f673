/*
 * Chooses the scale of a chart axis, meaning its start, the value of one cell and the cells that
 * carry labels, and maps values onto it. Candidate scales are generated for the requested cell
 * counts and scored, lower being better, then tried in score order until no later one can win. A
 * candidate counts only if its labels read back as the values they mark and, when asked, fit their
 * spacing. If none passes, at most the two ends are labelled.
 */
#include "vorn_ext/chart/axis.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "vorn/cells.h"

namespace vorn_ext::chart::axis {

namespace {

// One scale to try: `spacing` is the cells between labels and `step` the value between them, so
// step = unit * spacing.
struct Candidate {
  double score = 0.0;
  std::size_t cells = 0;
  double start = 0.0;
  double unit = 0.0;
  std::size_t spacing = 1;
  double step = 0.0;
};

// start + n * unit, computed from halves when the product or the sum
// overflows while start and unit are finite (an axis from -1e308 to 1e308).
double axis_end(double start, double n, double unit) {
  const double end = start + n * unit;
  if (!std::isfinite(end) && std::isfinite(start) && std::isfinite(unit)) return 2.0 * (start / 2.0 + n * (unit / 2.0));
  return end;
}

// A key that orders doubles by their total order (negative NaN first, then
// -inf ... -0, +0 ... +inf, then positive NaN).
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  // Flipping all bits but the sign makes larger negative magnitudes sort lower; -0 becomes -1,
  // just below +0.
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

double mantissa(double step) { return step / std::pow(10.0, std::floor(std::log10(step))); }

std::string plain_or_scientific(double value) {
  const double v = scale::clean(value);
  const double mag = std::fabs(v);
  if (v != 0.0 && (mag < 1e-4 || mag >= 1e15)) return shortest_scientific(v);
  return shortest_plain(v);
}

// A sum of penalties: a missing label costs twice a surplus one, and n % d != 0 means the last
// label falls short of the axis end.
double score_of(const AxisRequest& request, std::size_t ticks, double deviation, std::size_t n,
                std::size_t d, double step, double unit) {
  double score = deviation;
  const std::size_t labels = n / d + 1;
  if (labels < ticks) {
    score += static_cast<double>(ticks - labels) * 0.1;
  } else {
    score += static_cast<double>(labels - ticks) * 0.05;
  }
  if (n % d != 0) score += 0.15;
  if (d == 1 && n >= 4) score += 0.1;
  if (std::fabs(mantissa(step) - 2.5) <= 1e-6) score += 0.15;
  if (!request.exact_span) {
    const double span = request.high - request.low;
    // The share of the axis beyond the data: a span of 87 on an axis of 100 leaves 0.13, which
    // adds 0.26.
    double unused = 1.0 - span / (unit * static_cast<double>(n));
    unused = std::clamp(unused, 0.0, 1.0);
    score += 2.0 * unused;
    if (unused > 0.25) score += 1.0;
  }
  return score;
}

// Spacings from max(c - 3, 1) to c, and every divisor of n up to c, ascending.
std::vector<std::size_t> spacings_for(std::size_t c, std::size_t n) {
  // For c = 10 and n = 40 this gives 7 to 10 plus the divisors 1, 2, 4, 5, 8 and 10; the repeats
  // are dropped below.
  std::vector<std::size_t> out;
  for (std::size_t d = c > 3 ? c - 3 : 1; d <= c; ++d) out.push_back(d);
  for (std::size_t d = 1; d * d <= n; ++d) {
    if (n % d != 0) continue;
    if (d <= c) out.push_back(d);
    if (n / d <= c) out.push_back(n / d);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

int clamp_exponent(double e) {
  // The negated test also catches NaN; converting a double outside int's range would be undefined.
  if (!(e > INT_MIN)) return INT_MIN;
  if (e > INT_MAX) return INT_MAX;
  return static_cast<int>(e);
}

std::vector<Candidate> candidates_for(const AxisRequest& request, std::size_t ticks) {
  std::vector<Candidate> out;
  const double span = request.high - request.low;
  // The difference of two finite limits can overflow; with no candidates, fit() falls back to the
  // end labels.
  if (!std::isfinite(span)) return out;
  const double mag_span = span > 0 ? span : 1.0;
  const std::size_t first = request.cells.front();
  for (std::size_t n : request.cells) {
    if (n == 0) continue;
    const double deviation =
        static_cast<double>(first > n ? first - n : n - first) * 0.1;
    const double nd = static_cast<double>(n);
    if (request.exact_span) {
      const double unit = span / nd;
      // Both ends are fixed here, so only the label spacing varies: 0 to 100 over 10 cells with d
      // = 5 gives unit 10 and step 50.
      for (std::size_t d = 1; d <= n; ++d) {
        const double step = static_cast<double>(d) * span / nd;
        out.push_back({score_of(request, ticks, deviation, n, d, step, unit), n, request.low, unit,
                       d, step});
      }
      continue;
    }
    // Powers of ten outside the doubles' exponent range give no step (0 or
    // infinite), so the walk is kept inside it: a subnormal span would
    // otherwise start it near INT_MIN.
    const int top = std::min(clamp_exponent(std::ceil(std::log10(mag_span))), 310);
    const int kmin = std::max(clamp_exponent(std::floor(std::log10(mag_span / (2.0 * nd)))), -330);
    for (long long k = static_cast<long long>(kmin) - 1; k <= static_cast<long long>(top) + 1; ++k) {
      const double power = std::pow(10.0, static_cast<double>(k));
      for (double factor : {1.0, 2.0, 2.5, 5.0}) {
        const double step = factor * power;
        if (!std::isfinite(step) || step <= 0) continue;
        // The start is the multiple of step at or below low. The 1e-9 absorbs rounding: 0.3 / 0.1
        // comes out just under 3 and would otherwise floor to 2.
        const double start = scale::clean(std::floor(request.low / step + 1e-9) * step);
        std::size_t c = n;
        if (request.high > start) {
          // The widest spacing at which n cells still reach high. From 0 to 87 with n = 40 and
          // step 20, 800 / 87 floors to 9; spacing 8 then gives unit 2.5 and an end at 100.
          c = std::min(n, to_count(std::floor(step * nd / (request.high - start) + 1e-9)));
        }
        if (c == 0) continue;
        for (std::size_t d : spacings_for(c, n)) {
          const double unit = step / static_cast<double>(d);
          out.push_back(
              {score_of(request, ticks, deviation, n, d, step, unit), n, start, unit, d, step});
        }
      }
    }
  }
  return out;
}

AxisFit two_label_axis(const AxisRequest& request) {
  const std::size_t n = request.cells.front();
  const double nd = static_cast<double>(n);
  // Each limit is divided before subtracting, so a span too large for a double still gives a
  // finite unit. The cell count must not be 0, which fit() checks first.
  AxisFit fit{{}, n, request.low, request.high / nd - request.low / nd};
  std::string low = exact_label(request.format, request.low);
  std::string high = exact_label(request.format, request.high);
  const std::size_t widths = vorn::cells::cell_len(low) + vorn::cells::cell_len(high);
  fit.labels.emplace_back(0, std::move(low));
  // The axis has n + 1 positions; the high label is dropped unless both labels and two spare cells
  // fit in them.
  if (!(request.fit_labels && widths + 2 > n + 1)) fit.labels.emplace_back(n, std::move(high));
  return fit;
}

}  // namespace

// Whether the label, read back as a number, is within a relative 1e-9 of the value: "1.5k" passes
// for 1500, "1.2k" fails for 1234.
bool exact(std::string_view label, double value) {
  if (label.empty()) return false;
  double multiplier = 1.0;
  switch (label.back()) {
    case 'k': multiplier = 1e3; break;
    case 'M': multiplier = 1e6; break;
    case 'B': multiplier = 1e9; break;
    case 'T': multiplier = 1e12; break;
    default: break;
  }
  if (multiplier != 1.0) label.remove_suffix(1);
  const auto number = read_number(label);
  if (!number) return false;
  const double product = multiplier * *number;
  if (value == 0.0) return product == 0.0;
  return std::fabs(product - value) <= std::fabs(value) * 1e-9;
}

// All labels share one style: a single inexact one rewrites the whole set in plain or scientific
// form, reported by a true flag. A format that is not compact gets none instead.
std::optional<std::pair<std::vector<std::string>, bool>> exact_labels(
    const ValueFormat& format, const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  std::vector<std::string> labels;
  labels.reserve(values.size());
  bool all_exact = true;
  for (double v : values) {
    labels.push_back(format.format(v));
    if (all_exact && !exact(labels.back(), v)) all_exact = false;
  }
  if (all_exact) return std::make_pair(std::move(labels), false);
  if (!format.is_compact()) return std::nullopt;
  for (std::size_t i = 0; i < values.size(); ++i) labels[i] = plain_or_scientific(values[i]);
  return std::make_pair(std::move(labels), true);
}

std::string exact_label(const ValueFormat& format, double value) {
  // A value that is not finite is a gap, written as such.
  if (!std::isfinite(value)) return "-";
  std::string label = format.format(value);
  if (exact(label, value)) return label;
  return plain_or_scientific(value);
}

AxisFit fit(const AxisRequest& request) {
  if (request.cells.empty() || request.cells.front() == 0) {
    return AxisFit{{}, 0, request.low, 0.0};
  }
  const std::size_t ticks = std::max<std::size_t>(request.ticks, 2);
  std::vector<Candidate> candidates = candidates_for(request, ticks);
  // Stability lets equal scores keep generation order, so cell counts listed earlier win ties.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return total_order_key(a.score) < total_order_key(b.score);
  });

  std::optional<AxisFit> best;
  double best_score = 0.0;
  for (const Candidate& c : candidates) {
    // The fallback surcharge only raises a score, so once a raw score reaches the best adjusted
    // one, nothing later can beat it.
    if (best && c.score >= best_score) break;
    const double end = axis_end(c.start, static_cast<double>(c.cells), c.unit);
    if (!std::isfinite(end)) continue;
    std::vector<double> values;
    // Rounds down so that no label passes the end: 40 cells at spacing 9 put labels at 0, 9, 18,
    // 27 and 36.
    const std::size_t count = c.cells / c.spacing;
    values.reserve(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
      values.push_back(scale::clean(axis_end(c.start, static_cast<double>(i), c.step)));
    }
    auto labels = exact_labels(request.format, values);
    if (!labels) continue;
    const bool fallback = labels->second;
    if (fallback && request.exact_span) {
      // With fixed ends a step can be any fraction. Rewritten labels are accepted only if its
      // mantissa has at most two decimals: 12.5 passes, 33.33... does not.
      const bool tidy = std::isfinite(c.step) && c.step > 0 && [&] {
        const double hundredths = mantissa(c.step) * 100.0;
        return std::fabs(hundredths - std::round(hundredths)) <= 1e-6;
      }();
      if (!tidy) continue;
    }
    if (request.fit_labels) {
      std::size_t widest = 0;
      for (const auto& label : labels->first) widest = std::max(widest, vorn::cells::cell_len(label));
      // Leaves at least two cells between neighbouring labels.
      if (widest + 2 > c.spacing) continue;
    }
    const double adjusted = c.score + (fallback ? 0.2 : 0.0);
    if (!best || best_score > adjusted) {
      AxisFit fit{{}, c.cells, c.start, c.unit};
      for (std::size_t i = 0; i < labels->first.size(); ++i) {
        fit.labels.emplace_back(i * c.spacing, std::move(labels->first[i]));
      }
      best = std::move(fit);
      best_score = adjusted;
    }
  }
  if (best) return std::move(*best);
  return two_label_axis(request);
}

// The result is in cells, from 0 to `cells`; values beyond the ends are clamped to them.
double AxisFit::position(double value) const {
  if (cells == 0) return 0.0;
  double lo = start;
  double hi = axis_end(start, static_cast<double>(cells), unit);
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = 0.0;
    hi = 1.0;
  } else if (lo > hi) {
    std::swap(lo, hi);
  } else if (lo == hi) {
    // An axis with a single value is widened to give a nonzero range: 5 becomes 0 to 10, placing 5
    // in the middle, while 0 becomes 0 to 1.
    const double v = lo;
    lo = v == 0.0 ? 0.0 : v - std::fabs(v);
    hi = v == 0.0 ? 1.0 : v + std::fabs(v);
  }
  if (!std::isfinite(value)) return 0.0;
  double t;
  const double range = hi - lo;
  if (std::isfinite(range)) {
    t = (value - lo) / range;
  } else {
    // Halving every term keeps the differences finite when hi - lo overflows, and the ratio is
    // unchanged.
    t = (value / 2.0 - lo / 2.0) / (hi / 2.0 - lo / 2.0);
  }
  if (std::isnan(t)) t = 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return t * static_cast<double>(cells);
}

}  // namespace vorn_ext::chart::axis
