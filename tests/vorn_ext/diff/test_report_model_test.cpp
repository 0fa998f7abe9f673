/*
 * Checks the plain data behind a test report: how a case's full name is formed, how time is found,
 * how cases are counted and how seconds are printed. Cases are built in memory and results are
 * compared exactly, with nothing drawn. Time is looked up from the top down: a duration recorded
 * on a run or suite wins, otherwise the level below is summed, and if nothing is timed the result
 * is nullopt.
 */
#include "vorn_ext/diff/test_report/model.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn_ext::diff::test_report::model_test {
namespace {

Case timed(std::string name, std::optional<Duration> d, CaseStatus s = CaseStatus::Passed) {
  Case c = Case::make(std::move(name), "", s);
  c.duration = d;
  return c;
}

// The class is looked for anywhere in the name, not only at its start: "check_Mod_here" contains
// "Mod" and so gets no prefix. An empty class adds no leading dot.
TEST(TestReportModel, FullNameDoesNotRepeatTheClass) {
  struct Row {
    const char *classname, *name, *full;
  } rows[] = {
      {"a.b", "a.b.test_x", "a.b.test_x"},
      {"a.b", "test_x", "a.b.test_x"},
      {"", "test_x", "test_x"},
      {"tests.math", "tests.math.test_add", "tests.math.test_add"},
      {"Mod", "check_Mod_here", "check_Mod_here"},
  };
  for (const Row& r : rows) EXPECT_EQ(Case::make(r.name, r.classname, CaseStatus::Passed).full_name(), r.full) << r.name;
}

// A long class name is looked for in the name in linear time, found or not:
// the worst case of a plain search (a name of one letter repeated, a class of
// the same letter and one other), one found at the very end, and names whose
// pieces repeat the class's beginning.
TEST(TestReportModel, FullNameOfLongNames) {
  // In the third row the match tried at the first "ab" run fails only at its last letter, and the
  // real one starts 80 letters later, inside text already read. A search that drops its partial
  // match there would miss it.
  std::string ab;
  for (int i = 0; i < 40; ++i) ab += "ab";
  const std::string long_a(2'000'000, 'a'), half_a(1'000'000, 'a');
  struct Row {
    std::string classname, name;
    bool alone;
  } rows[] = {
      {half_a + "b", long_a, false},
      {half_a + "b", long_a + "b", true},
      {ab + "ac", "x" + ab + ab + "ac.test", true},
      {ab + "ac", ab + ab + "ad", false},
      {ab + "a", "b" + ab + "a", true},
  };
  for (const Row& r : rows) {
    const std::string full = Case::make(r.name, r.classname, CaseStatus::Passed).full_name();
    EXPECT_EQ(full, r.alone ? r.name : r.classname + "." + r.name) << r.name.substr(0, 200);
  }
}

TEST(TestReportModel, SuiteTimeIsRecordedElseTheSumElseAbsent) {
  // The untimed case adds nothing and does not spoil the sum: 0.5 s + 0.25 s = 0.75 s.
  Suite s{"s", {timed("a", Duration{0, 500'000'000}), timed("b", Duration{0, 250'000'000}), timed("c", std::nullopt)},
          std::nullopt};
  EXPECT_EQ(s.time(), (Duration{0, 750'000'000}));
  s.duration = Duration{9, 0};
  EXPECT_EQ(s.time(), (Duration{9, 0}));
  Suite untimed{"u", {timed("a", std::nullopt)}, std::nullopt};
  EXPECT_EQ(untimed.time(), std::nullopt);
}

TEST(TestReportModel, RunTimePrefersItsOwnDuration) {
  TestRun run;
  // Suite "a" gives 1 s from its case, "b" its recorded 2.5 s without any case, and "c" nothing,
  // so the run takes 3.5 s.
  run.suites.push_back(Suite{"a", {timed("x", Duration{1, 0})}, std::nullopt});
  run.suites.push_back(Suite{"b", {}, Duration{2, 500'000'000}});
  run.suites.push_back(Suite{"c", {}, std::nullopt});
  EXPECT_EQ(run.time(), (Duration{3, 500'000'000}));
  run.duration = Duration{0, 1};
  EXPECT_EQ(run.time(), (Duration{0, 1}));
}

TEST(TestReportModel, TimeSumsSaturateInsteadOfOverflowing) {
  const Duration huge{UINT64_MAX, 999'999'999};
  Suite s{"s", {timed("a", huge), timed("b", Duration{0, 1}), timed("c", Duration{5, 0})}, std::nullopt};
  EXPECT_EQ(s.time(), huge);
  TestRun run{{s, s}, std::nullopt};
  EXPECT_EQ(run.time(), huge);
  // The nanoseconds add up to 1,100,000,000, so one second is carried and 100,000,000 remain.
  EXPECT_EQ(saturating_add(Duration{1, 600'000'000}, Duration{2, 500'000'000}), (Duration{4, 100'000'000}));
}

TEST(TestReportModel, TotalsAndSuccess) {
  TestRun empty;
  EXPECT_EQ(empty.totals(), Totals{});
  EXPECT_EQ(empty.time(), std::nullopt);
  EXPECT_TRUE(empty.is_success());
  TestRun run;
  run.suites.push_back(Suite{"a",
                             {timed("p", std::nullopt), timed("s", std::nullopt, CaseStatus::Skipped),
                              timed("f", std::nullopt, CaseStatus::Failed), timed("e", std::nullopt, CaseStatus::Errored),
                              timed("p2", std::nullopt)},
                             std::nullopt});
  const Totals t = run.totals();
  EXPECT_EQ(t, (Totals{2, 1, 1, 1}));
  EXPECT_EQ(t.total(), 5u);
  EXPECT_FALSE(run.is_success());
  // Removes the failed and the errored case, at indexes 2 and 3. The skipped one stays, so
  // skipping does not make a run unsuccessful.
  run.suites[0].cases.erase(run.suites[0].cases.begin() + 2, run.suites[0].cases.begin() + 4);
  EXPECT_TRUE(run.is_success());
}

TEST(TestReportModel, SecondsRoundToThreeDecimalsHalfAwayFromZero) {
  // Exactly half a millisecond rounds up and one nanosecond less rounds down. Rounding may carry
  // into the seconds, and in the last row that carry gives a number too large for 64 bits.
  struct Row {
    Duration d;
    const char* text;
  } rows[] = {
      {{0, 500'000'000}, "0.500"}, {{0, 500'000}, "0.001"},  {{0, 499'999}, "0.000"},
      {{1, 250'000'000}, "1.250"}, {{0, 999'500'000}, "1.000"}, {{UINT64_MAX, 999'999'999}, "18446744073709551616.000"},
  };
  for (const Row& r : rows) EXPECT_EQ(seconds_3(r.d), r.text);
}

}  // namespace
}  // namespace vorn_ext::diff::test_report::model_test
