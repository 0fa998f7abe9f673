#pragma once
// vorn_ext::qa::bench: comparing two benchmark runs.
//
// `compare` pairs the measurements of a baseline run and a candidate run by
// name and gives each pair a verdict under a noise rule and a threshold;
// `ComparisonView` draws the result as a table (name, both means, change,
// a sparkline of the spread, verdict) and a summary line. A baseline whose
// compared statistic is not above 0 or not finite cannot be compared against:
// its row is a broken baseline, reported as an error, and a regression gate
// (`has_regressions`) fails on it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/qa/bench/measurement.h"

namespace vorn {
class Console;
struct ConsoleOptions;
}  // namespace vorn

namespace vorn_ext::qa::bench {

struct BenchRun;

struct CompareOptions {
  // Changes of at most this many percent (either way) count as unchanged.
  double threshold = 5.0;
  // Skip the rule that a difference within the combined spread is noise.
  bool ignore_noise = false;
  // Compare medians instead of means.
  bool use_median = false;
};

// The order indexes verdict_name and verdict_style.
enum class Verdict : std::uint8_t { Regression, Improvement, Unchanged, New, Removed, BrokenBaseline };

// "regression", "improvement", "unchanged", "new", "removed", "broken baseline".
std::string_view verdict_name(Verdict verdict);
// "bold red", "bold green", "dim", "yellow", "yellow", "bold red".
std::string_view verdict_style(Verdict verdict);

struct Row {
  std::string name;
  std::optional<Measurement> baseline;
  std::optional<Measurement> candidate;
  // Percent change of the compared statistic; only when both sides are there
  // and the baseline is sound.
  std::optional<double> change;
  Verdict verdict = Verdict::Unchanged;
};

struct Comparison {
  std::vector<Row> rows;

  // True when a row regressed or has a broken baseline: a gate must not pass
  // on either.
  bool has_regressions() const;
  // True when a row has a broken baseline.
  bool has_errors() const;

  // {"rows": [{"name", "baseline", "candidate", "change", "verdict"}]}, an
  // absent side or change as null, the verdict by name.
  vorn::json::Node to_json() const;
};

// Rows in the baseline's order (each baseline measurement matched with the
// first candidate of the same name, or Removed), then New rows for the
// candidate's names that the baseline lacks, in the candidate's order.
Comparison compare(const BenchRun& baseline, const BenchRun& candidate,
                   const CompareOptions& options);

// One glyph per value: "▁▂▃▄▅▆▇█" ("_.-:=+*#" with `ascii`), the index being
// value / top x 7 rounded half away from zero and clamped to 0..7, top the
// largest of 0 and the values (NaN ignored); the lowest glyph for a value that
// is not finite or when top is 0.
std::string sparkline(std::span<const double> values, bool ascii);

// The comparison as a table "Benchmark", "Baseline", "Candidate", "Change",
// "Spread", "Verdict" (when there are rows) and the line "{n} benchmarks: {}
// regressions, {} improvements, {} unchanged, {} new, {} removed", with ", {}
// broken baselines" after it when there are any. ASCII glyphs and units when
// `ascii` says so, or, when it is absent, on an ASCII-only encoding. Names
// are shown with their control characters made visible. The comparison is
// borrowed.
class ComparisonView final : public vorn::Renderable {
 public:
  explicit ComparisonView(const Comparison& comparison, std::optional<bool> ascii = std::nullopt)
      : comparison_(&comparison), ascii_(ascii) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  const Comparison* comparison_;
  std::optional<bool> ascii_;
};

}  // namespace vorn_ext::qa::bench
