/*
 * Implements the report model: durations, totals and names computed from the stored suites and
 * cases. Times and counts are worked out on each call rather than cached, so they follow changes
 * to the cases. A duration stored on a run or suite takes precedence over the sum of its parts,
 * and sums go through `saturating_add`, so they cannot wrap.
 */
#include "vorn_ext/diff/test_report/model.h"

#include <fmt/format.h>

#include <vector>

#include "vorn_ext/data/text_scan.h"
#include "vorn_ext/diff/test_report/junit.h"

namespace vorn_ext::diff::test_report {

namespace {

constexpr std::uint32_t NANOS_PER_SECOND = 1'000'000'000;

// An absent duration means unknown, not zero: the sum stays empty until a first value is present.
std::optional<Duration> add_optional(std::optional<Duration> sum, const std::optional<Duration>& d) {
  if (!d) return sum;
  if (!sum) return d;
  return saturating_add(*sum, *d);
}

// Whether `needle` occurs in `hay`, in time linear in both: a short needle
// by the plain search (at most its length per position), a long one by
// Knuth-Morris-Pratt, as a long class name inside a long test name would
// make the plain search quadratic.
bool contains(std::string_view hay, std::string_view needle) {
  if (needle.size() <= 64) return hay.find(needle) != std::string_view::npos;
  bool found = false;
  vorn_ext::data::text_scan::kmp_each(hay, needle, [&](std::size_t) {
    found = true;
    return false;
  });
  return found;
}

}  // namespace

std::string_view status_label(CaseStatus s) {
  switch (s) {
    case CaseStatus::Passed: return "passed";
    case CaseStatus::Failed: return "failed";
    case CaseStatus::Skipped: return "skipped";
    case CaseStatus::Errored: return "errored";
  }
  return "passed";
}

Case Case::make(std::string name, std::string classname, CaseStatus status) {
  Case c;
  c.name = std::move(name);
  c.classname = std::move(classname);
  c.status = status;
  return c;
}

// Avoids stating the class twice: "a::b" with class "a" stays "a::b", while "adds" with class
// "MathTest" becomes "MathTest.adds".
std::string Case::full_name() const {
  if (classname.empty() || contains(name, classname)) return name;
  return classname + "." + name;
}

std::optional<Duration> Suite::time() const {
  if (duration) return duration;
  std::optional<Duration> sum;
  for (const Case& c : cases) sum = add_optional(sum, c.duration);
  return sum;
}

void Totals::add(CaseStatus s) {
  switch (s) {
    case CaseStatus::Passed: ++passed; break;
    case CaseStatus::Failed: ++failed; break;
    case CaseStatus::Skipped: ++skipped; break;
    case CaseStatus::Errored: ++errored; break;
  }
}

Totals totals_of(const std::vector<Case>& cases) {
  Totals t;
  for (const Case& c : cases) t.add(c.status);
  return t;
}

std::optional<Duration> TestRun::time() const {
  if (duration) return duration;
  std::optional<Duration> sum;
  for (const Suite& s : suites) sum = add_optional(sum, s.time());
  return sum;
}

Totals TestRun::totals() const {
  Totals t;
  for (const Suite& s : suites)
    for (const Case& c : s.cases) t.add(c.status);
  return t;
}

// A run without cases is a success.
bool TestRun::is_success() const {
  for (const Suite& s : suites)
    for (const Case& c : s.cases)
      if (is_failure(c.status)) return false;
  return true;
}

std::string TestRun::to_junit_xml() const { return junit::write(*this); }

// Expects both `nanos` below one second; their sum then fits 32 bits and carries at most one
// second. 1.7 s + 2.6 s gives 1,300,000,000 ns, hence 4 s and 300,000,000 ns.
Duration saturating_add(Duration a, Duration b) {
  std::uint32_t nanos = a.nanos + b.nanos;
  std::uint64_t carry = 0;
  if (nanos >= NANOS_PER_SECOND) {
    nanos -= NANOS_PER_SECOND;
    carry = 1;
  }
  std::uint64_t seconds = 0;
  // The carry is added separately because it alone can overflow when the seconds already sum to
  // the maximum.
  if (__builtin_add_overflow(a.seconds, b.seconds, &seconds) || __builtin_add_overflow(seconds, carry, &seconds))
    return Duration{UINT64_MAX, NANOS_PER_SECOND - 1};
  return Duration{seconds, nanos};
}

Duration from_nanos(std::uint64_t nanos) {
  return Duration{nanos / NANOS_PER_SECOND, static_cast<std::uint32_t>(nanos % NANOS_PER_SECOND)};
}

// Rounds half up to milliseconds. 1.9996 s rounds to 1000 ms, which must carry into the seconds to
// print "2.000" rather than "1.1000".
std::string seconds_3(Duration d) {
  __extension__ typedef unsigned __int128 Wide;
  std::uint32_t millis = (d.nanos + 500'000) / 1'000'000;
  Wide seconds = d.seconds;
  if (millis == 1000) {
    millis = 0;
    ++seconds;
  }
  // fmt writes 128-bit integers; the carry can pass the 64-bit range.
  return fmt::format("{}.{:03}", seconds, millis);
}

}  // namespace vorn_ext::diff::test_report
