// vorn_ext::diff::test_report: one in-memory model of a test run, whatever
// format it was read from. The JUnit XML reader (junit.h) and the test-runner
// JSON reader (libtest.h) fill it; the JUnit writer and the failure report
// (report.h) read it.
//
// Recorded durations (`duration` fields, only what the input stated) and
// derived times (`time`, a sum when nothing was stated) are kept apart. Every
// value is plain data, copied freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn_ext/format.h"

namespace vorn_ext::diff::test_report {

using Duration = vorn_ext::format::Duration;

// The failing statuses are exactly the odd values.
enum class CaseStatus : std::uint8_t { Passed = 0, Failed = 1, Skipped = 2, Errored = 3 };

inline bool is_failure(CaseStatus s) { return (static_cast<std::uint8_t>(s) & 1) != 0; }
// "passed", "failed", "skipped" or "errored".
std::string_view status_label(CaseStatus s);

struct Case {
  std::string name;
  std::string classname;  // may be empty
  std::optional<std::string> message;
  std::optional<std::string> details;
  std::optional<std::string> stdout_text;
  std::optional<std::string> stderr_text;
  std::optional<std::string> expected;
  std::optional<std::string> actual;
  std::optional<Duration> duration;
  CaseStatus status = CaseStatus::Passed;

  static Case make(std::string name, std::string classname, CaseStatus status);
  // The name alone when the classname is empty or occurs anywhere in the
  // name, else "classname.name".
  std::string full_name() const;
  bool operator==(const Case&) const = default;
};

struct Suite {
  std::string name;  // may be empty
  std::vector<Case> cases;
  std::optional<Duration> duration;

  // The recorded duration, else the sum of the cases' durations; absent when
  // none has one. A sum too large for the count of seconds stays at the
  // largest duration.
  std::optional<Duration> time() const;
  bool operator==(const Suite&) const = default;
};

struct Totals {
  std::uint64_t passed = 0, failed = 0, errored = 0, skipped = 0;
  std::uint64_t total() const { return passed + failed + errored + skipped; }
  void add(CaseStatus s);
  bool operator==(const Totals&) const = default;
};

Totals totals_of(const std::vector<Case>& cases);

struct TestRun {
  std::vector<Suite> suites;  // in the order they were completed
  std::optional<Duration> duration;

  // The recorded duration, else the sum of the suites' times (saturating);
  // absent when none is present.
  std::optional<Duration> time() const;
  Totals totals() const;
  // No case failed or errored (an empty run is a success).
  bool is_success() const;
  // The run as JUnit XML (junit::write).
  std::string to_junit_xml() const;
  bool operator==(const TestRun&) const = default;
};

// The error value of the readers: `format` is "junit" or "libtest".
struct TestFormatError {
  std::string message;
  std::string format;
};

// The sum of two durations, the largest duration when it overflows.
Duration saturating_add(Duration a, Duration b);
// A count of nanoseconds as a duration.
Duration from_nanos(std::uint64_t nanos);
// Seconds rounded to three decimals, halves away from zero ("0.500").
std::string seconds_3(Duration d);

}  // namespace vorn_ext::diff::test_report
