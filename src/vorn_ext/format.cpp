/*
 * Formats durations, byte sizes, rates, counts, ratios and times as short English or ISO-style
 * text. The public functions split their input into whole units or scale it, then build a string
 * through the small append helpers, which handle zero padding and rounding. Magnitudes of negative
 * integers are taken in unsigned or wider arithmetic, so the smallest values work too. Nothing
 * depends on locale or on state kept between calls.
 */
#include "vorn_ext/format.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vorn_ext::format {

std::int64_t wait_nanos(Duration d) {
  // The cap keeps the product in range: 2^32 seconds are about 4.29e18 nanoseconds, while a signed
  // 64-bit integer holds about 9.22e18.
  constexpr std::uint64_t MOST = std::uint64_t{1} << 32;
  return static_cast<std::int64_t>(std::min(d.seconds, MOST)) * 1'000'000'000 + d.nanos;
}

namespace {

void append_unsigned(std::string& out, std::uint64_t n, int min_digits = 1) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  // min_digits is a minimum only: 7 at two digits gives "07", and longer numbers are written in
  // full.
  for (int pad = min_digits - static_cast<int>(r.ptr - buf); pad > 0; --pad) out.push_back('0');
  out.append(buf, r.ptr);
}

void append_signed(std::string& out, std::int64_t n, int min_digits) {
  if (n < 0) {
    out.push_back('-');
    // Negating as unsigned is defined even for the smallest value. The minus sign uses up one
    // place of the width.
    append_unsigned(out, std::uint64_t{0} - static_cast<std::uint64_t>(n), min_digits - 1);
  } else {
    append_unsigned(out, static_cast<std::uint64_t>(n), min_digits);
  }
}

// `x` in fixed notation with `decimals` digits, correctly rounded from its
// exact value (ties to even). A finite double has at most 309 integral digits.
void append_fixed(std::string& out, double x, int decimals) {
  // Writes straight into the string: it is grown to the largest size needed, then cut back to what
  // was written, or to its old length on failure.
  const std::size_t start = out.size();
  out.resize(start + 320 + static_cast<std::size_t>(decimals));
  auto r = std::to_chars(out.data() + start, out.data() + out.size(), x, std::chars_format::fixed, decimals);
  out.resize(r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - out.data()) : start);
}

// The shortest fixed-notation text that reads back as `x`.
void append_shortest(std::string& out, double x) {
  // compact is the one caller and passes whole numbers below 1000, far within this buffer. A text
  // that did not fit would add nothing.
  char buf[330];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}

// A double rounded half away from zero into a count: NaN and negatives give 0,
// values past the largest count give the largest count.
std::uint64_t to_count(double x) {
  const double r = std::round(x);
  // Written as a negation so that NaN, for which every comparison is false, also ends here.
  if (!(r > 0)) return 0;
  // The bound is 2^64. Converting a double that large to a 64-bit integer is undefined, so it is
  // caught before the cast.
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

// Civil date of a day count from 1970-01-01 (proleptic Gregorian): eras of
// 400 years (146,097 days) counted from 0000-03-01, the year starting in March.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is day 1 of month 1
// in year 369 + 1600 + 1 = 1970.
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  // Division truncates toward zero, so negative days are shifted first to round down: z = -1 gives
  // era -1 and doe 146096, the last day of that era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);                 // [0, 146096]
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365]
  // With March first, the leap day falls at the end of the year, and each run of five months from
  // March has 153 days.
  const std::uint64_t mp = (5 * doy + 2) / 153;                                  // [0, 11]
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string duration_with(Duration duration, bool ascii) {
  const std::uint64_t s = duration.seconds;
  std::string out;
  if (s == 0) {
    // Units below a second are cut, not rounded: 1,999,999 ns is "1ms", and anything under 1,000
    // ns is zero microseconds.
    if (duration.nanos >= 1'000'000) {
      append_unsigned(out, duration.nanos / 1'000'000);
      out += "ms";
    } else {
      append_unsigned(out, duration.nanos / 1'000);
      out += ascii ? "us" : "\u00B5s";
    }
    return out;
  }
  if (s < 60) {
    append_fixed(out, static_cast<double>(s) + static_cast<double>(duration.nanos) / 1e9, 1);
    out.push_back('s');
    return out;
  }
  const std::uint64_t days = s / 86'400;
  const std::uint64_t hours = (s / 3'600) % 24;
  const std::uint64_t minutes = (s / 60) % 60;
  const std::uint64_t seconds = s % 60;
  // Only the larger units are kept once days appear: 90,061 s is "1d 01h", while 3,661 s is "1h
  // 01m 01s". The leading unit is never padded.
  if (days > 0) {
    append_unsigned(out, days);
    out += "d ";
    append_unsigned(out, hours, 2);
    out.push_back('h');
  } else if (hours > 0) {
    append_unsigned(out, hours);
    out += "h ";
    append_unsigned(out, minutes, 2);
    out += "m ";
    append_unsigned(out, seconds, 2);
    out.push_back('s');
  } else {
    append_unsigned(out, minutes);
    out += "m ";
    append_unsigned(out, seconds, 2);
    out.push_back('s');
  }
  return out;
}

std::string scaled(double value, double base, const std::array<std::string_view, 9>& units) {
  std::string out;
  // The negated test also sends NaN this way, where to_count turns it into 0.
  if (!(value >= base)) {
    const std::uint64_t n = to_count(value);
    if (n == 1) return "1 byte";
    append_unsigned(out, n);
    out.push_back(' ');
    out += units[0];
    return out;
  }
  // k indexes units and stops at 8, the last of the nine; beyond that the figure itself keeps
  // growing. With base 1000, 999,960 becomes 999.96, would round to 1000.0, and so is divided
  // again to 1.0 at k = 2.
  std::size_t k = 0;
  // Divided until the figure, rounded to one decimal, is below the base:
  // 1023.99 KiB is "1.0 MiB", not "1024.0 KiB".
  while ((value >= base || std::round(value * 10) >= base * 10) && k < 8) {
    value /= base;
    ++k;
  }
  append_fixed(out, value, 1);
  out.push_back(' ');
  out += units[k];
  return out;
}

std::string rate(double bytes_per_second) {
  // NaN, infinities and negative rates are all shown as zero.
  if (!(std::isfinite(bytes_per_second) && bytes_per_second > 0)) bytes_per_second = 0;
  std::string out = scaled(bytes_per_second, 1000, DECIMAL_UNITS);
  out += "/s";
  return out;
}

// Hours do not wrap into days: 90,000 s is "25:00:00".
std::string clock(std::uint64_t seconds) {
  std::string out;
  append_unsigned(out, seconds / 3'600);
  out.push_back(':');
  append_unsigned(out, (seconds / 60) % 60, 2);
  out.push_back(':');
  append_unsigned(out, seconds % 60, 2);
  return out;
}

std::string number(std::int64_t n) {
  const std::uint64_t magnitude = n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n)
                                        : static_cast<std::uint64_t>(n);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  const auto len = static_cast<std::size_t>(r.ptr - buf);
  std::string out;
  if (n < 0) out.push_back('-');
  for (std::size_t i = 0; i < len; ++i) {
    // A comma goes wherever the digits left are a multiple of three: 1234567 gets one before index
    // 1 and one before index 4, giving "1,234,567".
    if (i > 0 && (len - i) % 3 == 0) out.push_back(',');
    out.push_back(buf[i]);
  }
  return out;
}

std::string compact(double x) {
  if (!std::isfinite(x)) return "-";
  std::string out;
  if (x < 0) out.push_back('-');
  const double a = std::fabs(x);
  if (a < 1000) {
    // Whole numbers carry no decimal: 12 stays "12", while 12.34 becomes "12.3".
    if (a == std::floor(a)) {
      append_shortest(out, a);
    } else {
      append_fixed(out, a, 1);
    }
    return out;
  }
  struct Step {
    double divisor;
    char suffix;
  };
  // Ordered from largest to smallest, as the first divisor that fits is taken.
  static constexpr Step STEPS[] = {{1e12, 'T'}, {1e9, 'B'}, {1e6, 'M'}, {1e3, 'k'}};
  for (const Step& step : STEPS) {
    if (a >= step.divisor) {
      // Cut to one decimal rather than rounded, so a figure never reaches the next step: 999,999
      // is "999.9k", not "1000.0k".
      append_fixed(out, std::trunc(a / step.divisor * 10) / 10, 1);
      out.push_back(step.suffix);
      break;
    }
  }
  return out;
}

std::string percent(std::uint16_t decimals, double ratio) {
  if (!std::isfinite(ratio)) return "-";
  std::string out;
  // Ties go to the even digit: 0.125 with no decimals is "12%".
  append_fixed(out, ratio * 100, decimals);
  out.push_back('%');
  return out;
}

std::string relative(WallTime then, WallTime now) {
  // Both terms are widened before subtracting, so distant times cannot overflow and a smaller
  // nanosecond part simply gives a negative term.
  const __int128 delta = (static_cast<__int128>(then.seconds) - now.seconds) * 1'000'000'000 +
                         (static_cast<__int128>(then.nanos) - now.nanos);
  // Equal times count as future, which never shows because anything under ten seconds returns
  // "just now".
  const bool future = delta >= 0;
  const __int128 whole = (future ? delta : -delta) / 1'000'000'000;
  if (whole < 10) return "just now";
  struct Unit {
    __int128 from;
    const char* name;
  };
  // Fixed lengths of 365 days for a year and 30 for a month, largest first. The count is cut to
  // whole units: 45 days is "1 month" and 360 days is "12 months".
  static constexpr Unit UNITS[] = {{31'536'000, "year"}, {2'592'000, "month"}, {86'400, "day"},
                                   {3'600, "hour"},      {60, "minute"},       {1, "second"}};
  __int128 count = whole;
  const char* name = "second";
  for (const Unit& unit : UNITS) {
    if (whole >= unit.from) {
      count = whole / unit.from;
      name = unit.name;
      break;
    }
  }
  // At most about 2^64 seconds apart: the count fits 64 bits.
  const auto n = static_cast<std::uint64_t>(count);
  std::string out;
  if (future) out += "in ";
  append_unsigned(out, n);
  out.push_back(' ');
  out += name;
  if (n != 1) out.push_back('s');
  if (!future) out += " ago";
  return out;
}

std::string timestamp(WallTime t) {
  std::int64_t days = t.seconds / 86'400;
  std::int64_t second_of_day = t.seconds % 86'400;
  // The remainder is negative for times before 1970, so a day is borrowed: -1 becomes second
  // 86,399 of day -1, shown as 1969-12-31T23:59:59Z.
  if (second_of_day < 0) {
    second_of_day += 86'400;
    days -= 1;
  }
  const CivilDate date = civil_from_days(days);
  std::string out;
  append_signed(out, date.year, 4);
  out.push_back('-');
  append_unsigned(out, date.month, 2);
  out.push_back('-');
  append_unsigned(out, date.day, 2);
  out.push_back('T');
  append_unsigned(out, static_cast<std::uint64_t>(second_of_day / 3'600), 2);
  out.push_back(':');
  append_unsigned(out, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  out.push_back(':');
  append_unsigned(out, static_cast<std::uint64_t>(second_of_day % 60), 2);
  out.push_back('Z');
  return out;
}

}  // namespace vorn_ext::format
