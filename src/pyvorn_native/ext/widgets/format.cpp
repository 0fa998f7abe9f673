// The human-readable formats of the widgets group: sizes, rates, durations,
// clock times, relative times, timestamps, percentages and numbers.
#include <cmath>
#include <cstdint>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/widgets/classes.h"
#include "vorn_ext/format.h"

namespace pyvorn_native::ext::widgets {

using py::Borrowed;
namespace format = vorn_ext::format;

namespace {

// A point in time: POSIX seconds (an int, a float or anything that converts
// to a float) or a date-time object, through its `timestamp()`.
py::Result<format::WallTime> system_time(Borrowed obj) {
  // An object counts as a date-time only if it has both `timestamp` and `isoformat`. One that has
  // just the first, such as a number type with an extra attribute, is converted to a float like a
  // plain number.
  py::Result<py::Ref> stamp = py::optional_attr(obj, "timestamp");
  if (!stamp) return py::err(std::move(stamp).error());
  double value = 0;
  bool date_time = false;
  if (*stamp) {
    py::Result<bool> iso = py::has_attr(obj, "isoformat");
    if (!iso) return py::err(std::move(iso).error());
    date_time = *iso;
  }
  if (date_time) {
    // Runs the object's own method, so its rules apply: for a standard `datetime` without a time
    // zone, Python takes local time.
    py::Result<py::Ref> r = py::call(*stamp);
    if (!r) return py::err(std::move(r).error());
    py::Result<double> v = py::from_python<double>(*r);
    if (!v) return py::err(std::move(v).error());
    value = *v;
  } else {
    py::Result<double> v = py::from_python<double>(obj);
    if (!v) return py::err(std::move(v).error());
    value = *v;
  }
  // NaN and the infinities must be turned away before the casts and the rounding below, which have
  // no defined integer result for them.
  if (!std::isfinite(value)) return py::err(py::value_error("a time must be finite"));
  // The split into seconds and nanoseconds works on the absolute value, so a time and its negative
  // round alike; the sign is put back at the end.
  const double magnitude = std::fabs(value);
  // Beyond the signed 64-bit seconds of the wall clock (checked again below,
  // after rounding).
  if (magnitude >= 9223372036854775808.0)
    return py::err(py::overflow_error("a time is out of range of the system clock"));
  // Whole seconds and nanoseconds, rounded to the nearest nanosecond.
  double whole = std::floor(magnitude);
  // The range check above keeps `whole` below 2^63, so it fits the integer type.
  std::uint64_t seconds = static_cast<std::uint64_t>(whole);
  // For 1.5 this leaves 1 second and 500,000,000 nanoseconds.
  std::uint64_t nanos = static_cast<std::uint64_t>(std::llround((magnitude - whole) * 1e9));
  // Rounding can fill up a whole second. 1.9999999999 has a fraction of 999,999,999.9 nanoseconds,
  // which rounds to 1,000,000,000 and is carried to give 2 seconds and 0 nanoseconds.
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    ++seconds;
  }
  // The wall clock counts signed 64-bit seconds from the epoch.
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
  if (seconds > limit)
    return py::err(py::overflow_error("a time is out of range of the system clock"));
  format::WallTime t;
  // Negative zero, and negative times so small that they round to nothing, take this branch and
  // come out as exactly the epoch.
  if (!std::signbit(value) || (seconds == 0 && nanos == 0)) {
    t.seconds = static_cast<std::int64_t>(seconds);
    t.nanos = static_cast<std::uint32_t>(nanos);
  } else if (nanos == 0) {
    // A whole negative time needs no borrowing: -2.0 is -2 seconds and 0 nanoseconds.
    t.seconds = -static_cast<std::int64_t>(seconds);
  } else {
    // Nanoseconds count forward from the second, also before the epoch, so a negative fraction
    // borrows one second. -1.25 is split into 1 and 250,000,000 and stored as -2 seconds plus
    // 750,000,000 nanoseconds.
    t.seconds = -static_cast<std::int64_t>(seconds) - 1;
    t.nanos = static_cast<std::uint32_t>(1'000'000'000 - nanos);
  }
  return t;
}

py::Result<std::string> format_size(std::uint64_t n, std::string_view units_name) {
  // Uses the lookup of the size bars, so "Binary" is accepted here too and an unknown name gives
  // the same ValueError.
  py::Result<vorn_ext::size_bar::Units> u = units(units_name);
  if (!u) return py::err(std::move(u).error());
  return vorn_ext::size_bar::format(*u, n);
}

std::string format_rate(double bytes_per_second) { return format::rate(bytes_per_second); }

py::Result<std::string> format_duration(Borrowed seconds, bool ascii) {
  py::Result<common::Duration> d = common::seconds(seconds);
  if (!d) return py::err(std::move(d).error());
  // The shared reader and the engine each have their own duration type; the seconds and
  // nanoseconds are carried over one to one.
  return format::duration_with(format::Duration{d->seconds, d->nanos}, ascii);
}

py::Result<std::string> format_clock(Borrowed seconds) {
  py::Result<common::Duration> d = common::seconds(seconds);
  if (!d) return py::err(std::move(d).error());
  // Only the whole seconds are passed on. The nanoseconds are dropped and not rounded in, so 59.9
  // seconds shows as 59.
  return format::clock(d->seconds);
}

// `then` is converted first, so its error wins if both are bad. The order of the two values passed
// to the engine decides between past and future and must not be swapped.
py::Result<std::string> format_relative(Borrowed then, Borrowed now) {
  py::Result<format::WallTime> a = system_time(then);
  if (!a) return py::err(std::move(a).error());
  py::Result<format::WallTime> b = system_time(now);
  if (!b) return py::err(std::move(b).error());
  return format::relative(*a, *b);
}

py::Result<std::string> format_timestamp(Borrowed t) {
  py::Result<format::WallTime> w = system_time(t);
  if (!w) return py::err(std::move(w).error());
  return format::timestamp(*w);
}

// The engine's percentage takes at most 65,535 decimals: more is refused by
// the conversion with OverflowError.
std::string format_percent(double ratio, std::uint16_t decimals) { return format::percent(decimals, ratio); }

std::string format_number(std::int64_t n) { return format::number(n); }

std::string format_compact(double n) { return format::compact(n); }

}  // namespace

// The table is built on the first call and lives until the program ends. Its order is the order in
// which the functions are added to the module, so a new format needs a native function above and a
// row here.
const py::Functions& format_functions() {
  static const py::Functions fns{{
      py::function<&format_size>("format_size", "format_size(n, *, units=\"decimal\")",
                                 "`format_size(n, *, units=\"decimal\")`: a byte count, \"1.5 kB\" (or \"1.5 KiB\" "
                                 "with\n`units=\"binary\"`)."),
      py::function<&format_rate>("format_rate", "format_rate(bytes_per_second)",
                                 "`format_rate(bytes_per_second)`: a transfer rate, \"1.2 MB/s\"."),
      py::function<&format_duration>("format_duration", "format_duration(seconds, *, ascii=False)",
                                     "`format_duration(seconds, *, ascii=False)`: a short duration, \"1m 05s\", "
                                     "\"350ms\",\n\"12µs\" (\"12us\" with `ascii=True`); seconds or a `timedelta`."),
      py::function<&format_clock>("format_clock", "format_clock(seconds)",
                                  "`format_clock(seconds)`: whole seconds as a clock, \"1:02:03\"."),
      py::function<&format_relative>("format_relative", "format_relative(then, now)",
                                     "`format_relative(then, now)`: how far `then` is from `now`, \"3 minutes "
                                     "ago\",\n\"in 2 hours\"; times are POSIX seconds or `datetime`s."),
      py::function<&format_timestamp>("format_timestamp", "format_timestamp(t)",
                                      "`format_timestamp(t)`: a time in UTC, \"2026-09-25T12:00:00Z\"."),
      py::function<&format_percent>("format_percent", "format_percent(ratio, decimals=0)",
                                    "`format_percent(ratio, decimals=0)`: a ratio as a percentage, \"42%\"."),
      py::function<&format_number>("format_number", "format_number(n)",
                                   "`format_number(n)`: an integer with grouped digits, \"1,234,567\"."),
      py::function<&format_compact>("format_compact", "format_compact(n)",
                                    "`format_compact(n)`: a number in short form, \"1.2k\", \"3.4M\"."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::widgets
