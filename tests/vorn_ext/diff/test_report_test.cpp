/*
 * Draws whole test reports and checks the text, styles and line counts that come out. Small runs
 * are built by hand, wrapped in a TestReport and rendered through draw() as plain text, or through
 * vorn_render when segments or a height matter. The cases worth listing come first, then the table
 * of suites, then the totals line, and several tests lean on that order by looking at the start or
 * the end of the output. Options such as show_passed are changed on a live report and take effect
 * at the next drawing.
 */
#include "vorn_ext/diff/test_report/report.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/diff/render.h"

namespace vorn_ext::diff::test_report::report_test {
namespace {

using vorn::testing::make_console;
using vorn::testing::render_plain;

// A missing style and one equal to the default count alike, so the tests do not depend on which of
// the two a segment carries.
bool unstyled(const vorn::Segment& s) { return !s.style || *s.style == vorn::Style(); }

std::string draw(const TestReport& r, std::size_t width = 80) {
  const vorn::Console console = make_console(width, 25);
  return render_plain(r, console, width);
}

Case make_case(std::string name, std::string classname, CaseStatus status, std::optional<Duration> d = std::nullopt) {
  Case c = Case::make(std::move(name), std::move(classname), status);
  c.duration = d;
  return c;
}

// Holds one case of each status in "unit" and a lone passed case in "integration". "unit" has no
// recorded duration, so its time is the sum 0.25 + 0.0125 + 1.0005 = 1.263 s, while "integration"
// records 0.731 s against its case's 0.730 s. The golden files and NarrowAndShort both depend on
// this data, so a change here must be carried over to them.
TestRun sample_run() {
  Case added = make_case("test_add", "tests.math", CaseStatus::Passed, Duration{0, 250'000'000});
  Case compare = make_case("test_compare_lists", "tests.math", CaseStatus::Failed, Duration{0, 12'500'000});
  compare.message = "AssertionError: lists differ at index 1, and the actual list has one more item";
  compare.details = "Traceback (most recent call last):\n  File \"tests/math.py\", line 9\nAssertionError";
  compare.expected = "alpha\nbeta\ngamma\ndelta";
  compare.actual = "alpha\nBETA\ngamma\ndelta\nepsilon";
  Case crash = make_case("test_load", "tests.io", CaseStatus::Errored, Duration{1, 500'000});
  crash.message = "OSError: no such file";
  crash.details = "Traceback (most recent call last):\n  File \"tests/io.py\", line 4, in test_load\n"
                  "    open(\"missing.txt\")\nOSError: no such file";
  crash.stdout_text = "loading missing.txt\nretrying once after waiting for the cache directory to be created\n";
  crash.stderr_text = "warning: cache is cold\n";
  Case skipped = make_case("test_network", "tests.io", CaseStatus::Skipped);
  skipped.message = "no network";
  TestRun run;
  run.suites.push_back(Suite{"unit", {added, compare, crash, skipped}, std::nullopt});
  run.suites.push_back(
      Suite{"integration", {make_case("test_roundtrip", "", CaseStatus::Passed, Duration{0, 730'000'000})},
            Duration{0, 731'000'000}});
  return run;
}

TEST(TestReport, Golden) {
  TestReport report(sample_run());
  for (std::size_t width : {60, 100})
    vorn::testing::expect_golden_file("diff/test_report_" + std::to_string(width) + ".txt", draw(report, width));
  report.show_passed = true;
  vorn::testing::expect_golden_file("diff/test_report_show_passed_100.txt", draw(report, 100));
}

TEST(TestReport, EmptyRunIsTheTotalsLineUnstyled) {
  const vorn::Console console = make_console(80, 25);
  // With no suites there is no table, and with no time the totals line lacks its " in ..." ending.
  TestReport report{TestRun{}};
  const std::vector<vorn::Segment> segments = report.vorn_render(console, console.options());
  EXPECT_EQ(vorn::testing::plain(segments), "0 passed, 0 failed");
  for (const vorn::Segment& s : segments) EXPECT_TRUE(unstyled(s)) << s.text;
}

TEST(TestReport, TotalsLineStylesCountsAboveZero) {
  const vorn::Console console = make_console(80, 25);
  TestRun run;
  run.suites.push_back(Suite{"", {make_case("t", "", CaseStatus::Skipped)}, std::nullopt});
  // Splitting into lines lets the test take the last one, the totals, and pass over the table
  // drawn above it.
  const vorn::Lines lines = vorn::Segment::split_lines(TestReport(run).vorn_render(console, console.options()));
  ASSERT_FALSE(lines.empty());
  const vorn::Line& totals = lines.back();
  EXPECT_EQ(vorn::testing::plain(totals), "0 passed, 0 failed, 1 skipped");
  for (const vorn::Segment& s : totals) {
    if (s.text == "1 skipped") {
      // Only the count above zero is styled. "0 passed" and "0 failed" are still written, but
      // plain.
      EXPECT_EQ(s.style, style(console, "test.skipped"));
    } else {
      EXPECT_TRUE(unstyled(s)) << s.text;
    }
  }
}

TEST(TestReport, AllPassedShowsTableAndTotalsOnly) {
  TestRun run;
  // The cases are untimed, so 1.250s can come only from the suite's recorded duration.
  run.suites.push_back(Suite{"s", {make_case("a", "", CaseStatus::Passed), make_case("b", "", CaseStatus::Passed)},
                             Duration{1, 250'000'000}});
  const std::string out = draw(TestReport(run), 60);
  EXPECT_TRUE(out.starts_with("┏")) << out;
  EXPECT_NE(out.find("1.250s"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\n2 passed, 0 failed in 1.250s")) << out;
}

TEST(TestReport, FailureBlockChoices) {
  // Once trimmed, the details equal the message, so the block shows the text a single time. Below,
  // find and rfind meeting at one position rule out a second copy.
  Case same = make_case("same", "", CaseStatus::Failed);
  same.message = "boom";
  same.details = "  boom \n";
  // With both expected and actual set, the diff of the two takes the place of the details.
  Case diff = make_case("diff", "", CaseStatus::Failed);
  diff.details = "DETAILS NOT SHOWN";
  diff.expected = "1";
  diff.actual = "2";
  // Captured output of white space only gets no heading, while the stderr beside it is drawn, its
  // heading indented by two cells and its text by four.
  Case blank = make_case("blank", "", CaseStatus::Errored);
  blank.stdout_text = " \n\t";
  blank.stderr_text = "err text";
  TestRun run;
  run.suites.push_back(Suite{"", {same, diff, blank}, std::nullopt});
  TestReport report(run);
  const std::string out = draw(report);
  EXPECT_EQ(out.find("boom"), out.rfind("boom")) << out;
  EXPECT_EQ(out.find("DETAILS NOT SHOWN"), std::string::npos) << out;
  EXPECT_NE(out.find("expected"), std::string::npos) << out;
  EXPECT_EQ(out.find("captured stdout"), std::string::npos) << out;
  EXPECT_NE(out.find("  captured stderr:\n    err text"), std::string::npos) << out;
  EXPECT_NE(out.find("FAILED same\n"), std::string::npos) << out;  // no "{} > " for an empty suite name
  report.show_output = false;
  EXPECT_EQ(draw(report).find("captured"), std::string::npos);
}

TEST(TestReport, ShowPassedListsPassedAndSkipped) {
  TestRun run;
  // 500,000 ns is half a millisecond and prints as 0.001s. The untimed case has no parentheses at
  // all, and a blank line closes the list.
  run.suites.push_back(
      Suite{"s", {make_case("p", "", CaseStatus::Passed, Duration{0, 500'000}), make_case("k", "", CaseStatus::Skipped)},
            std::nullopt});
  TestReport report(run);
  report.show_passed = true;
  EXPECT_TRUE(draw(report).starts_with("PASSED s > p (0.001s)\nSKIPPED s > k\n\n")) << draw(report);
}

TEST(TestReport, UntrustedTextIsDrawnInert) {
  // The name carries a line break, an escape that opens a terminal link, and a bell. Each must
  // turn into a visible symbol, which also keeps the heading on one line.
  Case c = make_case("evil\nname\x1b]8;;x\x07", "", CaseStatus::Failed);
  c.message = "msg \x1b[31mred\x1b[0m \u202Eabc";
  // The literal is split because the digit 2 would otherwise be read as part of the hex escape.
  c.stdout_text = "out\x9b" "2J";
  c.expected = "a\x1b";
  c.actual = "b";
  TestRun run;
  run.suites.push_back(Suite{"su\x1bite", {c}, std::nullopt});
  const vorn::Console console = make_console(100, 25);
  const std::vector<vorn::Segment> segments = TestReport(run).vorn_render(console, console.options());
  const std::string out = vorn::testing::plain(segments);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
  EXPECT_EQ(out.find("\u202E"), std::string::npos) << out;
  EXPECT_NE(out.find("FAILED su␛ite > evil␊name␛]8;;x␇"), std::string::npos) << out;
  EXPECT_NE(out.find("\\u{202E}"), std::string::npos) << out;
  // The suite row of the table is one line too.
  EXPECT_NE(out.find("su␛ite"), out.rfind("su␛ite")) << out;
}

TEST(TestReport, NarrowAndShort) {
  TestReport report(sample_run());
  EXPECT_FALSE(draw(report, 1).empty());
  // Width 0 has no room for even one cell and draws nothing, while width 1 must still give some
  // text.
  EXPECT_EQ(draw(report, 0), "");
  const vorn::Console console = make_console(80, 25);
  vorn::ConsoleOptions options = console.options();
  // The height cuts from the bottom, so the first failure stays and the totals are lost. Three
  // lines hold two line breaks, as none follows the last line. The time in the heading is 0.0125 s
  // rounded up to 0.013.
  options.height = 3;
  const std::string three = vorn::testing::plain(report.vorn_render(console, options));
  EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 2) << three;
  EXPECT_TRUE(three.starts_with("FAILED unit > tests.math.test_compare_lists (0.013s)\n")) << three;
  options.height = 0;
  EXPECT_TRUE(report.vorn_render(console, options).empty());
}

}  // namespace
}  // namespace vorn_ext::diff::test_report::report_test
