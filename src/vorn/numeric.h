// vorn numeric helpers: conversions from floating point that never hit undefined
// behaviour.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace vorn {

// `value` truncated toward zero and converted to the integer type T, saturating
// at T's limits: NaN gives 0, +infinity and anything above the range give T's
// maximum, -infinity and anything below give T's minimum.
template <typename T>
constexpr T saturating_cast(double value) noexcept {
  static_assert(std::is_integral_v<T>, "saturating_cast converts to integers");
  if (value != value) return T{0};  // NaN
  // Limits as doubles: the minimum is exact (0 or -2^k); the maximum may round up
  // to 2^k, so compare with >= against it.
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= lo) return std::numeric_limits<T>::min();
  if (value >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// `value` truncated toward zero and clamped to [lo, hi]; NaN gives `lo` when 0 is
// outside the range, else 0.
template <typename T>
constexpr T saturating_cast_clamped(double value, T lo, T hi) noexcept {
  if (value != value) return (lo <= T{0} && T{0} <= hi) ? T{0} : lo;
  if (value <= static_cast<double>(lo)) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  return static_cast<T>(value);
}

}  // namespace vorn
