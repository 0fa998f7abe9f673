/*
 * Builds small runs in memory, compares a baseline with a candidate and checks the resulting rows.
 * The other tests draw such a comparison as a table with its summary line, inspect its styles or
 * write it as JSON. Since all timings are made up, each verdict and percentage can be worked out
 * by hand.
 */
#include "vorn_ext/qa/bench/compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn_ext/qa/bench/run.h"
#include "vorn_ext/qa/common_text.h"

namespace vorn_ext::qa::bench {
namespace compare_test {

// The median equals the mean, so a comparison by medians gives the same result unless a test
// overwrites one of them. The default deviation of 1 is small beside means near 100, which leaves
// the threshold to decide.
Measurement measured(std::string name, double mean, double stddev = 1) {
  Measurement m;
  m.name = std::move(name);
  m.samples = 10;
  m.mean = mean;
  m.median = mean;
  m.stddev = stddev;
  m.p95 = mean * 1.5;
  m.min = mean * 0.5;
  m.max = mean * 2;
  return m;
}

BenchRun run_of(std::vector<Measurement> ms) {
  BenchRun run;
  run.created = "t";
  run.measurements = std::move(ms);
  return run;
}

// The two switches are separate: ascii is the view's own choice, where nullopt leaves it to the
// console, and ascii_console sets what the console can show.
std::string drawn(const Comparison& c, std::optional<bool> ascii = std::nullopt,
                  bool ascii_console = false) {
  const vorn::Console console = vorn::testing::make_console(100, 25, ascii_console);
  return vorn::testing::render_plain(ComparisonView(c, ascii), console, 100);
}

TEST(QaBenchCompare, Verdicts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double base, base_sd, cand, cand_sd;
    CompareOptions options;
    Verdict verdict;
    std::optional<double> change;
  };
  // The change is a percentage of the baseline: (110 - 100) / 100 gives 10. With default options
  // it must exceed 5, so 105 is still unchanged. Deviations of 10 hide the same difference in the
  // second case, and setting the second option in the third makes it count again. The 25.0 raises
  // the threshold above a change of 20.
  const Case cases[] = {
      {100, 1, 110, 1, {}, Verdict::Regression, 10.0},
      {100, 10, 110, 10, {}, Verdict::Unchanged, 10.0},  // the spread covers the difference
      {100, 10, 110, 10, {5.0, true, false}, Verdict::Regression, 10.0},
      {100, 1, 90, 1, {}, Verdict::Improvement, -10.0},
      {100, 1, 104, 1, {}, Verdict::Unchanged, 4.0},     // within the threshold
      {100, 1, 105, 1, {}, Verdict::Unchanged, 5.0},     // the threshold itself
      {100, 0, 120, 0, {25.0, false, false}, Verdict::Unchanged, 20.0},
      // A baseline of no time, a negative or a non-finite one cannot be compared.
      {0, 0, 110, 1, {}, Verdict::BrokenBaseline, std::nullopt},
      {-5, 0, 110, 1, {}, Verdict::BrokenBaseline, std::nullopt},
      {inf, 0, 110, 1, {}, Verdict::BrokenBaseline, std::nullopt},
      {std::nan(""), 0, 110, 1, {}, Verdict::BrokenBaseline, std::nullopt},
  };
  for (const Case& c : cases) {
    const Comparison cmp = compare(run_of({measured("b", c.base, c.base_sd)}),
                                   run_of({measured("b", c.cand, c.cand_sd)}), c.options);
    ASSERT_EQ(cmp.rows.size(), 1u);
    const Row& row = cmp.rows[0];
    EXPECT_EQ(row.verdict, c.verdict) << c.base << " -> " << c.cand;
    // Asserted before the values are read, because a broken baseline has no change and there is
    // nothing to dereference.
    ASSERT_EQ(row.change.has_value(), c.change.has_value());
    if (c.change) {
      EXPECT_NEAR(*row.change, *c.change, 1e-9);
    }
    // A broken baseline counts as a regression as well as an error, so a caller that checks only
    // has_regressions still notices it.
    EXPECT_EQ(cmp.has_regressions(),
              c.verdict == Verdict::Regression || c.verdict == Verdict::BrokenBaseline);
    EXPECT_EQ(cmp.has_errors(), c.verdict == Verdict::BrokenBaseline);
  }
}

TEST(QaBenchCompare, MediansWhenAsked) {
  Measurement b = measured("m", 100);
  Measurement c = measured("m", 100);
  // Only the median moves. By means the two are equal, and by medians 100 to 150 is a change of
  // 50%.
  c.median = 150;
  CompareOptions options;
  EXPECT_EQ(compare(run_of({b}), run_of({c}), options).rows[0].verdict, Verdict::Unchanged);
  options.use_median = true;
  const Comparison cmp = compare(run_of({b}), run_of({c}), options);
  EXPECT_EQ(cmp.rows[0].verdict, Verdict::Regression);
  EXPECT_DOUBLE_EQ(*cmp.rows[0].change, 50.0);
}

TEST(QaBenchCompare, RowOrder) {
  const BenchRun base = run_of({measured("a", 1), measured("b", 1), measured("c", 1), measured("a", 10)});
  // The second "a" here, with 9, gets no row: its name is known to the baseline, and only the
  // first match is used. The baseline's "a" of 10 is therefore compared with 1, an improvement of
  // 90%.
  const BenchRun cand = run_of({measured("d", 1), measured("c", 1), measured("a", 1), measured("a", 9),
                                measured("d", 3)});
  const Comparison cmp = compare(base, cand, {});
  std::vector<std::pair<std::string, Verdict>> got;
  for (const Row& r : cmp.rows) got.emplace_back(r.name, r.verdict);
  // Every baseline row in order (a repeated name matched with the first
  // candidate of that name), then one New row per unknown candidate.
  const std::vector<std::pair<std::string, Verdict>> want = {
      {"a", Verdict::Unchanged}, {"b", Verdict::Removed}, {"c", Verdict::Unchanged},
      {"a", Verdict::Improvement}, {"d", Verdict::New}, {"d", Verdict::New}};
  EXPECT_EQ(got, want);
  // A removed row has no candidate and a new row has no baseline, so neither side may be read
  // without a check.
  EXPECT_FALSE(cmp.rows[1].candidate);
  EXPECT_FALSE(cmp.rows[1].change);
  EXPECT_FALSE(cmp.rows[4].baseline);
  EXPECT_EQ(cmp.rows[4].candidate->mean, 1);
  EXPECT_EQ(cmp.rows[5].candidate->mean, 3);
}

TEST(QaBenchCompare, Sparkline) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> values;
    const char* blocks;
    const char* ascii;
  };
  // Values are scaled from zero to the largest one over eight levels, 0 to 7. In the first case 4
  // / 8 x 7 = 3.5 rounds to level 4, and 1 gives 0.875, so level 1. Negative values sit at the
  // lowest level. A NaN lowers only itself, but an infinite value flattens the whole line.
  const Case cases[] = {
      {{0, 1, 2, 4, 8}, "▁▂▃▅█", "_.-=#"},
      {{}, "", ""},
      {{0, 0}, "▁▁", "__"},
      {{-3, -1}, "▁▁", "__"},
      {{nan, 7, 3.5}, "▁█▅", "_#="},  // 3.5 / 7 x 7 = 3.5 rounds away from zero
      {{std::numeric_limits<double>::infinity(), 1}, "▁▁", "__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sparkline(c.values, false), c.blocks);
    EXPECT_EQ(sparkline(c.values, true), c.ascii);
  }
}

TEST(QaBenchCompare, SummaryLines) {
  struct Case {
    std::vector<Measurement> base, cand;
    const char* line;
  };
  // The number of benchmarks is the number of rows. In the last case "a" improves, "b" is removed,
  // "c" is new and "z" has a baseline of zero, which makes 4. A count of one takes the singular,
  // and the broken part is added only when there is one.
  const Case cases[] = {
      {{}, {}, "0 benchmarks: 0 regressions, 0 improvements, 0 unchanged, 0 new, 0 removed\n"},
      {{measured("a", 100)}, {measured("a", 200)},
       "1 benchmark: 1 regression, 0 improvements, 0 unchanged, 0 new, 0 removed"},
      {{measured("a", 100), measured("b", 100), measured("z", 0)},
       {measured("a", 50), measured("c", 1), measured("z", 5)},
       "4 benchmarks: 0 regressions, 1 improvement, 0 unchanged, 1 new, 1 removed, 1 broken baseline"},
  };
  for (const Case& c : cases) {
    const std::string out = drawn(compare(run_of(c.base), run_of(c.cand), {}));
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
  // With no rows only the line is drawn.
  EXPECT_EQ(drawn(Comparison{}),
            "0 benchmarks: 0 regressions, 0 improvements, 0 unchanged, 0 new, 0 removed\n");
}

TEST(QaBenchCompare, ViewGolden) {
  // From 41250.5 to 52000 is about +26%, far more than the deviation of 10, so the table includes
  // a regression.
  Measurement fast = measured("table/render", 41250.5, 10);
  Measurement slow = measured("table/render", 52000, 10);
  const Comparison cmp = compare(
      run_of({fast, measured("markup/parse", 999.5), measured("gone", 2.5e9), measured("esc\x1b[31m", 0)}),
      run_of({slow, measured("markup/parse", 1000), measured("added", 1.5e6), measured("esc\x1b[31m", 3)}),
      {});
  vorn::testing::expect_golden_file("vorn_ext/qa/bench/comparison.txt", drawn(cmp));
  vorn::testing::expect_golden_file("vorn_ext/qa/bench/comparison_ascii.txt", drawn(cmp, true));
  // Without a switch the console's encoding decides.
  EXPECT_EQ(drawn(cmp, std::nullopt, true), drawn(cmp, true, true));
  // An explicit false wins even on an ASCII console, so the ASCII spelling of microseconds must
  // not appear.
  EXPECT_EQ(drawn(cmp, false, true).find("us"), std::string::npos);
}

TEST(QaBenchCompare, ViewStylesChangeAndVerdict) {
  const Comparison cmp = compare(run_of({measured("a", 100)}), run_of({measured("a", 200)}), {});
  const vorn::Console console = vorn::testing::detached_console(100, vorn::ColorSystem::Truecolor);
  // Renders directly because drawn drops the styles this test is about.
  const std::vector<vorn::Segment> out =
      ComparisonView(cmp).vorn_render(console, console.options().update_width(100));
  std::size_t red = 0;
  for (const vorn::Segment& s : out) {
    if ((s.text == "+100.0%" || s.text == "regression") && s.style && s.style->definition() == "bold red") ++red;
  }
  // Both the change and the verdict must be segments of their own in this style. Text with padding
  // inside the same segment would not match.
  EXPECT_EQ(red, 2u);
}

TEST(QaBenchCompare, JsonForm) {
  // An empty candidate run turns "a" into a removed row, whose missing parts are written as null
  // and not left out.
  const Comparison cmp = compare(run_of({measured("a", 100)}), run_of({}), {});
  const std::string text = compact_json(cmp.to_json());
  // The 30 characters are the length of the expected text, which fixes the order of the first
  // keys.
  EXPECT_EQ(text.substr(0, 30), R"({"rows":[{"name":"a","baseline)");
  EXPECT_NE(text.find(R"("candidate":null,"change":null,"verdict":"removed"})"), std::string::npos);
}

}  // namespace compare_test
}  // namespace vorn_ext::qa::bench
