/*
 * Formats byte counts as text, with decimal_signed passing sizes of 0 or more to decimal, while
 * pick_unit_and_suffix only picks a unit and leaves the formatting to its caller.
 */
#include "vorn/filesize.h"

#include <fmt/format.h>

#include <cmath>

namespace vorn::filesize {

std::string decimal(std::uint64_t size) {
  if (size == 1) return "1 byte";
  if (size < 1000) return fmt::format("{} bytes", size);
  struct Row {
    double below;
    const char* suffix;
    double unit;
  };
  static constexpr Row ROWS[] = {
      {1e6, "kB", 1e6},   {1e9, "MB", 1e9},   {1e12, "GB", 1e12},
      {1e15, "TB", 1e15}, {1e18, "PB", 1e18},
  };
  const double value = static_cast<double>(size);
  // The first unit whose figure, rounded to one decimal, stays below 1000:
  // 999,999 bytes are "1.0 MB", not "1000.0 kB".
  for (const Row& row : ROWS) {
    if (value >= row.below) continue;
    // row.unit is 1000 times what the suffix stands for, so 1500 gives 1500 * 1000 / 1e6 = 1.5 kB.
    const double scaled = value * 1000.0 / row.unit;
    // 999,950 scales to 999.95, which rounds to 10000 tenths, so the MB row takes it as "1.0 MB".
    if (std::round(scaled * 10.0) < 10000.0) return fmt::format("{:.1f} {}", scaled, row.suffix);
  }
  return fmt::format("{:.1f} {}", value * 1000.0 / 1e21, "EB");
}

std::string decimal_signed(std::int64_t size) {
  if (size >= 0) return decimal(static_cast<std::uint64_t>(size));
  // Unsigned subtraction also holds for INT64_MIN, whose negation would overflow.
  const std::uint64_t magnitude = std::uint64_t{0} - static_cast<std::uint64_t>(size);
  const std::string digits = fmt::format("{}", magnitude);
  std::string out = "-";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For "1234" the comma goes in at i = 1, with three digits left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  out += " bytes";
  return out;
}

std::pair<std::uint64_t, std::string_view> pick_unit_and_suffix(
    std::uint64_t size, std::span<const std::string_view> suffixes, std::uint64_t base) {
  if (suffixes.empty()) return {1, std::string_view()};
  std::uint64_t unit = 1;  // base^i
  for (std::size_t i = 0; i + 1 < suffixes.size(); ++i) {
    // base^(i+1), or none when it does not fit.
    if (base != 0 && unit > UINT64_MAX / base) return {unit, suffixes[i]};
    const std::uint64_t next = unit * base;
    // With base 1024, size 1536 passes 1024, stops below 1048576 and gives (1024, suffixes[1]).
    if (size < next) return {unit, suffixes[i]};
    unit = next;
  }
  return {unit, suffixes.back()};
}

}  // namespace vorn::filesize
