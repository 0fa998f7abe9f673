/*
 * Turns raw doubles into what a chart needs: a non-empty range to draw, and short text for its
 * numbers. A range starts from the finite data, is then combined with the user's bounds, and
 * passes through one widening step both times, so that scaling by high - low has something to
 * divide by. Number text is written into local buffers by the standard conversion functions, then
 * tidied by removing padding zeros and meaningless signs. No state is kept between calls.
 */
#include "vorn_ext/chart/scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace vorn_ext::chart {

namespace {

// Widens an empty range around its value; 0 .. 1 for zero.
std::pair<double, double> normalised_range(double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high)) return {0.0, 1.0};
  if (low != high) return {std::min(low, high), std::max(low, high)};
  if (low == 0.0) return {0.0, 1.0};
  // The width is doubled around the value: 5 gives 0 .. 10 and -5 gives -10 .. 0.
  return {low - std::fabs(low), low + std::fabs(low)};
}

std::optional<double> finite_bound(std::optional<double> bound) {
  if (bound && std::isfinite(*bound)) return bound;
  return std::nullopt;
}

// "e+15" / "e-05" written as "e15" / "e-5".
std::string plain_exponent(std::string text) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string out = text.substr(0, e + 1);
  std::size_t i = e + 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out.push_back('-');
    ++i;
  }
  while (i + 1 < text.size() && text[i] == '0') ++i;
  // The loop above stops one character before the end, so a zero exponent keeps a digit: "1e+00"
  // becomes "1e0".
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace

Scale Scale::from_values(std::span<const double> values) {
  bool any = false;
  double low = 0.0;
  double high = 0.0;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (!any) {
      low = high = v;
      any = true;
    } else {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (!any) return Scale{0.0, 1.0};
  auto [l, h] = normalised_range(low, high);
  return Scale{l, h};
}

// A lone bound that lies beyond the data would give an inverted range, so the missing end is
// placed one data span away from it. Data 10 .. 20 with only a maximum of 5 gives -5 .. 5; with
// only a minimum of 30 it gives 30 .. 40.
std::pair<double, double> Scale::bounds(std::optional<double> minimum,
                                        std::optional<double> maximum) const {
  minimum = finite_bound(minimum);
  maximum = finite_bound(maximum);
  const double span = high - low;
  // At least 1, so constant data still gets a visible pad; a span that overflows to infinity is
  // replaced by the largest double.
  const double pad = std::isfinite(span) ? std::max(std::fabs(span), 1.0)
                                         : std::numeric_limits<double>::max();
  double start;
  double end = maximum ? *maximum : high;
  if (!minimum) {
    if (maximum && low > *maximum) {
      start = *maximum - pad;
    } else {
      start = low;
    }
  } else if (!maximum && high < *minimum) {
    start = *minimum;
    end = *minimum + pad;
  } else {
    start = *minimum;
  }
  // Two given bounds arrive here unchecked: a minimum of 8 with a maximum of 2 is swapped to 2 ..
  // 8, and equal bounds are widened.
  return normalised_range(start, end);
}

double scale::clean(double x) {
  if (!std::isfinite(x)) return x;
  char buf[64];
  // Precision 11 counts the digits after the point; the one before it makes twelve.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 11);
  double back = x;
  std::from_chars(buf, res.ptr, back);
  // Negative zero compares equal to 0.0, so this test also drops its sign.
  return back == 0.0 ? 0.0 : back;
}

std::string fixed_text(double x, std::size_t decimals) {
  // The widest double in fixed notation is 309 digits, a sign, a point and
  // 17 decimals.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed,
                           static_cast<int>(std::min<std::size_t>(decimals, 17)));
  // to_chars writes no terminating null, so the length must come from res.ptr.
  return std::string(buf, res.ptr);
}

std::string shortest_plain(double x) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string shortest_scientific(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return plain_exponent(std::string(buf, res.ptr));
}

std::optional<double> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // The text must be consumed to its end, so "12px" gives none, as do a leading space or plus
  // sign, which from_chars does not accept. "inf" and "nan" do read, so a caller that needs a
  // finite value must test for it.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format::compact(double x) {
  if (!std::isfinite(x)) return "-";
  const double mag = std::fabs(x);
  struct Unit {
    double divisor;
    char letter;
  };
  static constexpr Unit units[] = {{1e12, 'T'}, {1e9, 'B'}, {1e6, 'M'}, {1e3, 'k'}};
  // Thousands are the fallback for magnitudes below 1000 too: 500 gives "0.5k".
  std::size_t at = 3;
  for (std::size_t i = 0; i < 4; ++i) {
    if (mag >= units[i].divisor) {
      at = i;
      break;
    }
  }
  // The quotient rounded to one decimal as printf rounds it (6959 is 7.0k,
  // 19774 is 19.8k); one that rounds up to 1000 of its unit is written in the
  // next one (999,960 is 1.0M).
  std::string digits = fixed_text(mag / units[at].divisor, 1);
  // Trillions have no next unit, so there the text may reach "1000.0T".
  if (at > 0 && digits == "1000.0") {
    --at;
    digits = fixed_text(mag / units[at].divisor, 1);
  }
  std::string out = x < 0 ? "-" : "";
  out += digits;
  out.push_back(units[at].letter);
  return out;
}

std::string ValueFormat::format(double x) const {
  if (!std::isfinite(x)) return "-";
  if (x == 0.0) x = 0.0;
  if (decimals) {
    std::string text = fixed_text(x, *decimals);
    // A small negative value can round to nothing but zeros: -0.001 with two decimals gives
    // "-0.00", which loses its sign here.
    const std::size_t digits = text.find_first_not_of('-');
    if (digits != std::string::npos && digits > 0 &&
        text.find_first_not_of("0.", digits) == std::string::npos) {
      text.erase(0, digits);
    }
    return text;
  }
  const double mag = std::fabs(x);
  if (mag >= 1e15) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 1);
    return plain_exponent(std::string(buf, res.ptr));
  }
  if (mag >= 1000) return format::compact(x);
  std::string text = fixed_text(x, 2);
  while (!text.empty() && text.back() == '0') text.pop_back();
  // Two decimals guarantee a point, which stops the zero trimming before it reaches the integer
  // part: "100.00" becomes "100." and then "100".
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

double round_half_away(double x) { return std::round(x); }

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  if (divisor == 0) return 0;
  if (divisor == -1) {
    // Negating the smallest int64 overflows, so the result saturates at the largest.
    return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                             : -value;
  }
  std::int64_t q = value / divisor;
  // C++ division truncates towards zero, so an inexact quotient of operands with different signs
  // is one too high: -7 / 2 gives -3, corrected to -4.
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
  return q;
}

std::size_t to_count(double x) {
  // Written as a negated test because NaN fails every comparison and must give 0 as well.
  if (!(x > 0)) return 0;
  constexpr double limit = static_cast<double>(std::numeric_limits<std::size_t>::max());
  // With a 64-bit size_t the limit rounds up to 2^64 as a double, so equality is already out of
  // range, and casting such a value would be undefined.
  if (x >= limit) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(x);
}

}  // namespace vorn_ext::chart
