#pragma once
// vorn_ext::qa::bench: benchmark runs and their files.
//
// A `BenchRun` is a set of measurements with a schema version, a creation
// time and an optional host. `from_json` reads the run file form, an object
// {"schema_version", "created", "measurements", "host"} (or an array of those
// four values; each measurement an object of its nine keys or an array of
// nine values), with the record reader's messages ("missing field `unit`",
// "duplicate field `name`", "invalid length 8, expected struct Measurement
// with 9 elements", each with its line and column). `from_harness_dir` builds
// a run from the result directory a benchmark harness leaves behind: one
// folder per benchmark, holding new/estimates.json and new/sample.json.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn_ext/qa/bench/measurement.h"

namespace vorn_ext::qa::bench {

// The run format's version; files of version 0 and 1 are read.
inline constexpr std::uint32_t SCHEMA_VERSION = 1;

struct BenchError {
  std::string message;
};

struct BenchRun {
  std::uint32_t schema_version = SCHEMA_VERSION;
  std::string created;
  std::vector<Measurement> measurements;
  std::optional<std::string> host;

  // Version 1, created now, no host.
  static BenchRun make(std::vector<Measurement> measurements);

  // The whole text as one run (only white space may follow it). Errors: the
  // reader's message, or "bench run schema {} is newer than 1".
  static vorn::Result<BenchRun, BenchError> from_json(std::string_view text);

  // Every folder below `root` (through symbolic links; each directory is
  // visited once however it is reached, the entries of a directory taken in
  // name order so that a tree always gives the same names) that is not named
  // "base" or "new" and holds new/estimates.json is a benchmark named by its
  // path below the root with "/" between components; folders named "report"
  // are not entered. The
  // measurements are sorted by name. Errors: a directory that cannot be
  // listed ("No such file or directory (os error 2)"), and the errors of
  // harness_measurement.
  static vorn::Result<BenchRun, BenchError> from_harness_dir(const std::string& root);

  // {"schema_version", "created", "measurements", "host"}.
  vorn::json::Node to_json() const;

  bool operator==(const BenchRun&) const = default;
};

// The measurement of one harness benchmark from `folder` (the benchmark
// folder's "new" subfolder): mean, median and standard deviation from estimates.json (the
// point estimates; "estimates.json has no mean" without a numeric mean), the
// sample count, p95, min and max from the per-iteration times of sample.json
// when it can be read (else 0 samples and the mean for the other three).
vorn::Result<Measurement, BenchError> harness_measurement(std::string name,
                                                          const std::string& folder);

// Whole seconds since the Unix epoch as "YYYY-MM-DDTHH:MM:SSZ" (UTC); a time
// before the epoch gives 1970-01-01T00:00:00Z.
std::string rfc3339(std::int64_t unix_seconds);

}  // namespace vorn_ext::qa::bench
