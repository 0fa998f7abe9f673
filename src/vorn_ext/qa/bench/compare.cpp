/*
 * Matches the measurements of two benchmark runs by name, gives each resulting row a verdict, and
 * shows the rows as JSON or as a table with a summary line. Rows follow the baseline's order, then
 * come candidates the baseline lacks. For a pair, an unusable baseline is ruled out first, then
 * noise, then changes within the threshold, before a change is called a regression or an
 * improvement. Both outputs read the finished rows without judging again, and the gate checks look
 * at nothing but the verdicts.
 */
#include "vorn_ext/qa/bench/compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/qa/bench/run.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/qa/profile.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::qa::bench {
namespace {

using vorn::json::Node;

// Indexed by the value of Verdict, as are the styles below and the counts in vorn_render; a new or
// moved verdict has to be carried into all three.
constexpr std::array<std::string_view, 6> VERDICT_NAMES = {
    "regression", "improvement", "unchanged", "new", "removed", "broken baseline"};
constexpr std::array<std::string_view, 6> VERDICT_STYLES = {"bold red", "bold green", "dim",
                                                            "yellow",   "yellow",     "bold red"};

constexpr std::array<std::string_view, 8> BLOCKS = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::array<std::string_view, 8> ASCII_RAMP = {"_", ".", "-", ":", "=", "+", "*", "#"};

double compared(const Measurement& m, const CompareOptions& options) {
  return options.use_median ? m.median : m.mean;
}

Row matched_row(const Measurement& b, const Measurement& c, const CompareOptions& options) {
  Row row;
  row.name = b.name;
  row.baseline = b;
  row.candidate = c;
  const double bv = compared(b, options);
  const double cv = compared(c, options);
  if (!std::isfinite(bv) || !(bv > 0)) {
    // Nothing can be measured against a baseline of no time: a gate must
    // not read it as unchanged.
    row.verdict = Verdict::BrokenBaseline;
    return row;
  }
  // The values are times, so a positive change means a slower candidate: 100 against 112 gives +12
  // percent.
  const double change = (cv - bv) / bv * 100.0;
  row.change = change;
  // The two deviations combine as for independent samples: 3 and 4 give a spread of 5. A
  // difference of 12 exceeds that and goes on to the threshold, while deviations of 9 and 12 give
  // 15, and the row is Unchanged unless ignore_noise is set. A tie with the spread or the
  // threshold counts as unchanged too.
  const double spread = std::sqrt(b.stddev * b.stddev + c.stddev * c.stddev);
  if (!options.ignore_noise && spread >= std::fabs(cv - bv)) {
    row.verdict = Verdict::Unchanged;
  } else if (options.threshold >= std::fabs(change)) {
    row.verdict = Verdict::Unchanged;
  } else if (change > 0) {
    row.verdict = Verdict::Regression;
  } else {
    row.verdict = Verdict::Improvement;
  }
  return row;
}

Node optional_measurement(const std::optional<Measurement>& m) {
  return m ? m->to_json() : Node::null();
}

}  // namespace

std::string_view verdict_name(Verdict verdict) {
  return VERDICT_NAMES[static_cast<std::size_t>(verdict)];
}

std::string_view verdict_style(Verdict verdict) {
  return VERDICT_STYLES[static_cast<std::size_t>(verdict)];
}

// A broken baseline counts as a regression here, so a gate that asks just this question fails on
// it as well.
bool Comparison::has_regressions() const {
  return std::any_of(rows.begin(), rows.end(), [](const Row& r) {
    return r.verdict == Verdict::Regression || r.verdict == Verdict::BrokenBaseline;
  });
}

bool Comparison::has_errors() const {
  return std::any_of(rows.begin(), rows.end(),
                     [](const Row& r) { return r.verdict == Verdict::BrokenBaseline; });
}

Node Comparison::to_json() const {
  Node::Array list;
  for (const Row& row : rows) {
    Node::Object o;
    o.emplace_back("name", Node::string(row.name));
    o.emplace_back("baseline", optional_measurement(row.baseline));
    o.emplace_back("candidate", optional_measurement(row.candidate));
    o.emplace_back("change", row.change ? float_json(*row.change) : Node::null());
    o.emplace_back("verdict", Node::string(std::string(verdict_name(row.verdict))));
    list.push_back(Node::object(std::move(o)));
  }
  Node::Object top;
  top.emplace_back("rows", Node::array(std::move(list)));
  return Node::object(std::move(top));
}

Comparison compare(const BenchRun& baseline, const BenchRun& candidate,
                   const CompareOptions& options) {
  Comparison out;
  out.rows.reserve(baseline.measurements.size());
  // The first candidate of each name, and whether the baseline has that
  // name, found through one map so that large runs compare in linear time.
  struct Entry {
    const Measurement* first;
    bool in_baseline;
  };
  std::unordered_map<std::string_view, Entry> candidates;
  candidates.reserve(candidate.measurements.size());
  // try_emplace keeps the first of several candidates with one name. Keys and pointers refer into
  // candidate, which must not change while the map is in use.
  for (const Measurement& c : candidate.measurements) candidates.try_emplace(c.name, Entry{&c, false});
  for (const Measurement& b : baseline.measurements) {
    const auto found = candidates.find(b.name);
    if (found != candidates.end()) {
      found->second.in_baseline = true;
      out.rows.push_back(matched_row(b, *found->second.first, options));
    } else {
      Row row;
      row.name = b.name;
      row.baseline = b;
      row.verdict = Verdict::Removed;
      out.rows.push_back(std::move(row));
    }
  }
  for (const Measurement& c : candidate.measurements) {
    // Every candidate name was put in the map above, so the lookup cannot miss. Later duplicates
    // of a matched name are passed over here, while duplicates of an unmatched one each become a
    // New row.
    if (candidates.find(c.name)->second.in_baseline) continue;
    Row row;
    row.name = c.name;
    row.candidate = c;
    row.verdict = Verdict::New;
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string sparkline(std::span<const double> values, bool ascii) {
  const auto& ramp = ascii ? ASCII_RAMP : BLOCKS;
  double top = 0;
  for (const double v : values) {
    if (!std::isnan(v)) top = std::max(top, v);
  }
  std::string out;
  for (const double v : values) {
    std::size_t index = 0;
    // Heights are measured from zero, not from the smallest value: with 5 and 10, 5 / 10 * 7 is
    // 3.5, rounded to 4, and 10 gets 7. NaN and infinite values get the lowest glyph, and so does
    // the whole line when the maximum is zero or infinite.
    if (std::isfinite(v) && top > 0 && std::isfinite(top)) {
      const double scaled = std::round(v / top * 7.0);
      index = static_cast<std::size_t>(std::clamp(scaled, 0.0, 7.0));
    }
    out += ramp[index];
  }
  return out;
}

std::vector<vorn::Segment> ComparisonView::vorn_render(const vorn::Console& console,
                                                       const vorn::ConsoleOptions& options) const {
  const bool ascii = ascii_.value_or(options.encoding == "ascii");
  const std::vector<Row>& rows = comparison_->rows;
  std::array<std::size_t, 6> counts{};
  for (const Row& row : rows) ++counts[static_cast<std::size_t>(row.verdict)];
  std::string line = fmt::format(
      "{}: {}, {}, {} unchanged, {} new, {} removed", count_phrase(rows.size(), "benchmark"),
      count_phrase(counts[0], "regression"), count_phrase(counts[1], "improvement"), counts[2],
      counts[3], counts[4]);
  if (counts[5] > 0) line += ", " + count_phrase(counts[5], "broken baseline");
  if (rows.empty()) return table_then_line(nullptr, line, console, options);

  vorn::Table table;
  for (const char* header : {"Benchmark", "Baseline", "Candidate", "Change", "Spread", "Verdict"}) {
    table.add_column_justify(header, vorn::Justify::Left);
  }
  const auto mean_text = [&](const std::optional<Measurement>& m) {
    return m ? profile::format_nanos(m->mean, ascii) : std::string("-");
  };
  for (const Row& row : rows) {
    const std::string style(verdict_style(row.verdict));
    std::vector<double> spread;
    // Baseline figures go first and both sides share one sparkline, so their glyphs have a common
    // scale. A pair makes eight glyphs; a new or removed row makes four.
    for (const auto* side : {&row.baseline, &row.candidate}) {
      if (*side) {
        for (const double v : {(*side)->min, (*side)->median, (*side)->p95, (*side)->max}) {
          spread.push_back(v);
        }
      }
    }
    std::string spark = sparkline(spread, ascii);
    if (row.baseline && row.candidate) {
      // After the baseline's four glyphs (each one byte in ASCII, three in
      // block characters).
      spark.insert(ascii ? 4 : 12, " ");
    }
    std::vector<vorn::Text> cells;
    cells.emplace_back(sanitize::sanitize_single_line(row.name));
    cells.emplace_back(mean_text(row.baseline));
    cells.emplace_back(mean_text(row.candidate));
    // A row without a change, which is a new, removed or broken-baseline one, shows a dash.
    cells.push_back(vorn::Text::styled(row.change ? fmt::format("{:+.1f}%", *row.change) : "-", style));
    cells.emplace_back(std::move(spark));
    cells.push_back(vorn::Text::styled(verdict_name(row.verdict), style));
    table.add_row_text(std::move(cells));
  }
  return table_then_line(&table, line, console, options);
}

}  // namespace vorn_ext::qa::bench
