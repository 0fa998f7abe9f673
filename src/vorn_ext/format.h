#pragma once
// vorn_ext::format: the short human-readable texts that the workflow and status
// widgets print for numbers, byte counts, rates, durations and wall-clock
// times ("1m 05s", "1.2 MB/s", "1,234,567", "3.4M", "42%", "3 minutes ago",
// "2026-09-16T12:00:00Z").
//
// Every function is pure and returns a new text; none reads the clock, none
// keeps state, none fails. A figure with a fixed number of decimals is
// rounded to nearest from the double's exact binary value, an exact tie going
// to the even digit (1.25 with one decimal is "1.2"); a figure without a fixed
// precision is the shortest text that reads back as the same double, without
// a fraction when the value is integral. Integer divisions truncate. Numbers
// are written with std::to_chars: no streams, no locale.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn_ext::format {

// A span of time: whole seconds and nanoseconds (0 to 999,999,999).
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Duration&) const = default;
};

// `d` in nanoseconds for a wait, at most 2^32 s (136 years): so much still
// fits 64 bits in nanoseconds and added to a monotonic clock's reading, where
// a longer one would wrap around to a wait of no time at all.
std::int64_t wait_nanos(Duration d);

// A point in wall-clock time from the Unix epoch (1970-01-01T00:00:00Z), as
// the platform's wall clock gives it: `seconds` counts whole seconds down to
// the floor (a time before the epoch is negative) and `nanos` (0 to
// 999,999,999) is the part of a second after it, so -0.25 s is (-1, 750000000).
struct WallTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const WallTime&) const = default;
};

// Byte unit names, smallest first, for scaled.
inline constexpr std::array<std::string_view, 9> DECIMAL_UNITS = {
    "bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
inline constexpr std::array<std::string_view, 9> BINARY_UNITS = {
    "bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};

// "350ms" (below a second and from 1 ms: whole milliseconds), "12µs" (below
// 1 ms: whole microseconds; "12us" with `ascii`), "12.5s" (1 to 59 s: one
// decimal, so 59.96 s is "60.0s"), then from a minute on, nanoseconds
// ignored: "1m 05s", "1h 02m 03s", and from a day "2d 03h".
std::string duration_with(Duration duration, bool ascii);

// A value in the largest of `units` that keeps it at least 1, at `base` (1000
// or 1024): below the base the value rounded to a whole count (halves away
// from zero; negative gives 0) and the first name, "1 byte" for a count of 1
// whatever the table ("999 bytes", and 999.5 at base 1000 is "1000 bytes");
// otherwise divided by the base up to eight times, one decimal and the name
// at that position ("1.5 KiB"). Callers pass finite values of 0 or more.
std::string scaled(double value, double base, const std::array<std::string_view, 9>& units);

// scaled at base 1000 with DECIMAL_UNITS, then "/s": "1.2 MB/s". A rate that
// is not finite or not above 0 counts as 0 ("0 bytes/s").
std::string rate(double bytes_per_second);

// "{h}:{mm}:{ss}", hours not wrapped at a day: "0:00:59", "25:00:00".
std::string clock(std::uint64_t seconds);

// Decimal digits with "," between groups of three, "-" in front of a negative
// number: "-1,234,567", "-9,223,372,036,854,775,808".
std::string number(std::int64_t n);

// "-" for infinity and NaN. Below 1000 in magnitude: an integral value in
// shortest form ("12", and "0" for -0.0), else one rounded decimal ("12.3",
// "1000.0" for 999.96). From 1000 on: the magnitude over 10^12, 10^9, 10^6 or
// 10^3 (the first it reaches) truncated to one decimal, then "T", "B", "M" or
// "k": "1.2k", "999.9k" for 999,999, "3.4B", "-1.5k", "1000.0T" for 10^15.
std::string compact(double x);

// The ratio times 100 with `decimals` decimals, then "%": "42%", "12%" for
// 0.125 (tie to even), "12.5%" for 0.125 with one decimal, "-50%"; not
// clamped. "-" for infinity and NaN.
std::string percent(std::uint16_t decimals, double ratio);

// How far `then` lies from `now`, in whole seconds (the fraction dropped):
// "just now" below 10 s either way; otherwise "{n} {unit}{s} ago" in the past
// and "in {n} {unit}{s}" from `now` on, the unit being second, minute, hour,
// day, month (30 days) or year (365 days): "45 seconds ago", "in 1 day".
std::string relative(WallTime then, WallTime now);

// The time in UTC as "YYYY-MM-DDTHH:MM:SSZ" on the proleptic Gregorian
// calendar, fraction dropped: "2026-09-16T12:00:00Z"; times before 1970 give
// their own date ("1969-12-31T23:59:59Z" for -1 s).
std::string timestamp(WallTime t);

}  // namespace vorn_ext::format
