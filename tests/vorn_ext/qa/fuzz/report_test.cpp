/*
 * Checks how a FuzzReport presents itself, as drawn text and as JSON. drawn() renders it through a
 * Probe, and failure_at() supplies failures that differ only in case index and width. The drawn
 * form is a table of failures, left out when there are none, followed by a summary line.
 */
#include "vorn_ext/qa/fuzz/report.h"

#include <gtest/gtest.h>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn_ext/qa/fuzz/code.h"
#include "vorn_ext/qa/probe.h"

namespace vorn_ext::qa::fuzz {
namespace report_test {

// At 120 cells each failure in these tests fits on one table line, which the line counts below
// depend on.
std::vector<std::string> drawn(const FuzzReport& report) {
  Probe probe;
  probe.width = 120;
  return plain_lines(probe.segments(report));
}

// Index and width go into both the case and the failure, which must agree. Seed 99 differs from
// the report seeds used here, so mixing up the two would show. Both optional minimized fields
// start empty.
Failure failure_at(std::size_t index, std::size_t width) {
  Failure f{"fits_width", "line 1 is 9 cells wide at width 4: \"[x]\"", std::nullopt,
            FuzzCase{Node(ColumnsNode{{"a"}}), 99, index, width}, std::nullopt, 99, index, width};
  return f;
}

TEST(QaFuzzReport, WithoutFailuresOnlyTheLine) {
  FuzzReport report;
  report.seed = 7;
  report.cases = 100;
  EXPECT_EQ(drawn(report), (std::vector<std::string>{"seed 7: 100 cases, 0 failures"}));
  // Exactly 1 takes the singular, while 0 failures stays plural.
  report.cases = 1;
  EXPECT_EQ(drawn(report), (std::vector<std::string>{"seed 7: 1 case, 0 failures"}));
}

TEST(QaFuzzReport, FailuresTableThenTheLine) {
  FuzzReport report;
  report.seed = 3;
  report.cases = 10;
  report.failures.push_back(failure_at(4, 40));
  const std::vector<std::string> one = drawn(report);
  // Top border, header, rule, one row, bottom border and summary make six, so the header is at
  // index 1 and the first row at index 3.
  ASSERT_EQ(one.size(), 6u);
  EXPECT_EQ(one.back(), "seed 3: 10 cases, 1 failure");
  Failure shrunk = failure_at(6, 80);
  // The smaller width of the minimized case shows up next to the original one, as "80 (min 2)".
  shrunk.minimized_case = FuzzCase{Node(ColumnsNode{}), 99, 6, 2};
  shrunk.minimized = reproduction(*shrunk.minimized_case);
  report.failures.push_back(shrunk);
  const std::vector<std::string> lines = drawn(report);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[1].find("Case"), std::string::npos);
  EXPECT_NE(lines[1].find("Description"), std::string::npos);
  // Searching backwards from position 0 can match only there, so this is a prefix test.
  EXPECT_EQ(lines[3].rfind("\u2502 4    \u2502 40 ", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find("\"[x]\""), std::string::npos);
  EXPECT_NE(lines[4].find("80 (min 2)"), std::string::npos) << lines[4];
  EXPECT_EQ(lines.back(), "seed 3: 10 cases, 2 failures");
}

TEST(QaFuzzReport, JsonKeysInOrder) {
  FuzzReport report;
  // The largest 64-bit unsigned value has to be printed digit for digit; a signed integer or a
  // double could not hold it exactly.
  report.seed = 18446744073709551615ULL;
  report.cases = 2;
  report.failures.push_back(failure_at(1, 5));
  report.failures.back().minimized = "# seed 99, case 1, width 2\nrenderable = x";
  vorn::json::JsonOptions options;
  options.indent = std::nullopt;
  EXPECT_EQ(vorn::json::dumps(report.to_json(), options).text,
            "{\"seed\": 18446744073709551615, \"cases\": 2, \"failures\": [{\"seed\": 99, "
            "\"case_index\": 1, \"width\": 5, \"invariant\": \"fits_width\", \"description\": "
            "\"line 1 is 9 cells wide at width 4: \\\"[x]\\\"\", \"minimized\": \"# seed 99, "
            "case 1, width 2\\nrenderable = x\"}]}");
  // The key stays in the object with a null value when nothing was minimized.
  report.failures.back().minimized.reset();
  EXPECT_NE(vorn::json::dumps(report.to_json(), options).text.find("\"minimized\": null"),
            std::string::npos);
}

}  // namespace report_test
}  // namespace vorn_ext::qa::fuzz
