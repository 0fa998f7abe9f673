#pragma once
// vorn_ext::chart::scale: the value range a chart draws (from its data,
// widened so it is never empty, combined with the bounds a user gave), the way
// a chart writes a number (compact or with a fixed number of decimals), the
// removal of binary rounding noise, and the rounding helpers of chart
// arithmetic. Numbers are written and read with std::to_chars/from_chars: no
// streams, no locale. Nothing here fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vorn_ext::chart {

// A value range; from_values always gives finite low < high.
struct Scale {
  double low = 0.0;
  double high = 1.0;

  // The range of the finite values, widened when empty (v to v - |v| .. v +
  // |v|; 0 .. 1 for zero or no values).
  static Scale from_values(std::span<const double> values);
  // The (low, high) range to draw from this data range and the user's bounds
  // (a bound that is absent or not finite counts as not given).
  std::pair<double, double> bounds(std::optional<double> minimum,
                                   std::optional<double> maximum) const;
};

// How a chart writes a number: Compact (the default), or `decimals` digits
// after the point.
struct ValueFormat {
  std::optional<std::size_t> decimals;

  static ValueFormat compact() { return {}; }
  static ValueFormat with_decimals(std::size_t n) { return ValueFormat{n}; }
  bool is_compact() const { return !decimals; }
  bool operator==(const ValueFormat&) const = default;

  // The number as a chart writes it; "-" when it is not finite.
  std::string format(double x) const;
};

namespace scale {

// The value written with twelve significant digits and read back (0.1 + 0.2
// gives 0.3); non-finite values unchanged, a negative zero becomes 0.
double clean(double x);

}  // namespace scale

namespace format {

// A number of magnitude at least 1000 written with one decimal, rounded as
// printf rounds, and a unit letter (1234.5 gives "1.2k", 1999 gives "2.0k",
// 6959 gives "7.0k", 2e6 gives "2.0M", 999,960 gives "1.0M"); "-" when it is
// not finite.
std::string compact(double x);

}  // namespace format

// ---- Rounding helpers of chart arithmetic ----

// Halves away from zero (2.5 gives 3, -2.5 gives -3); non-finite unchanged.
double round_half_away(double x);
// The quotient rounded towards negative infinity; 0 when `divisor` is 0.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor);
// A cell count from a number: NaN and negative values give 0, values past the
// largest count give the largest count; the fraction is dropped.
std::size_t to_count(double x);

// ---- Number writing shared by the charts ----

// Fixed notation with `decimals` digits (at most 17), correctly rounded.
std::string fixed_text(double x, std::size_t decimals);
// The shortest text that reads back to `x`, without an exponent.
std::string shortest_plain(double x);
// The shortest scientific text that reads back to `x`, with a lower-case e
// and a plain exponent ("2.5e-5", "1e15").
std::string shortest_scientific(double x);
// The whole of `text` read as a decimal number (float syntax with an optional
// exponent); none when it does not read.
std::optional<double> read_number(std::string_view text);

}  // namespace vorn_ext::chart
