// vorn bench compare through whole runs: its words, reading the two runs,
// the table and the gate, and the adjustment of rows whose baseline is zero.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_support.h"
#include "vorn_cli/run_support.h"
#include "vorn_cli/tools.h"
#include "vorn_ext/qa/bench/compare.h"

namespace vorn_cli::bench_compare_test {
namespace {

using Words = std::vector<std::string>;
using testing::run_words;
namespace bench = vorn_ext::qa::bench;

std::string fixture(const std::string& name) { return vorn::testing::fixture_path("cli/bench/" + name); }

class BenchCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    ::setenv("COLUMNS", "100", 1);
    ::unsetenv("PYVORN_BATCH_TERMINAL");
  }
};

TEST_F(BenchCompare, WordsAndTheirFailures) {
  const std::string a = fixture("baseline.json"), b = fixture("steady.json");
  const std::string usage = "vorn: usage: vorn bench compare BASELINE CANDIDATE [--threshold PCT] (try --help)\n";
  const std::string unknown = " for vorn bench compare; it takes --threshold PCT and --width N (try --help)\n";
  const struct {
    Words words;
    int status;
    std::string err;
  } cases[] = {
      {{"bench", "compare", a, a, "--threshold", "0"}, 0, ""},
      {{"bench", "compare", a, b, "--threshold", "2.5"}, 0, ""},
      {{"bench", "compare", a, b, "--threshold", "1e1"}, 0, ""},
      {{"bench", "compare", a, a, "--threshold", "-0"}, 0, ""},
      {{"bench", "compare", a, b, "--threshold", "-1"}, 2, "vorn: --threshold requires a percentage (try --help)\n"},
      {{"bench", "compare", a, b, "--threshold", "inf"}, 2, "vorn: --threshold requires a percentage (try --help)\n"},
      {{"bench", "compare", a, b, "--threshold", "nan"}, 2, "vorn: --threshold requires a percentage (try --help)\n"},
      {{"bench", "compare", a, b, "--threshold", "ten"}, 2, "vorn: --threshold requires a percentage (try --help)\n"},
      {{"bench", "compare", a, b, "--threshold"}, 2, "vorn: --threshold requires a percentage (try --help)\n"},
      {{"bench", "compare", a, b, "--width", "0"}, 2, "vorn: --width requires a positive number of columns (try --help)\n"},
      {{"bench", "compare", a, b, "--width", "+60"}, 0, ""},
      {{"bench", "compare", a, b, "-w"}, 2, "vorn: -w requires a positive number of columns (try --help)\n"},
      {{"bench", "compare", a, b, "-w", "12x"}, 2, "vorn: -w requires a positive number of columns (try --help)\n"},
      {{"bench", "compare", a, b, "--color", "--no-color", "--no-config", "--machine-json"}, 0,
       "{\"ok\":true,\"code\":\"success\",\"exit_code\":0,\"result\":{}}\n"},
      {{"bench", "compare", a, b, "--report", "human"}, 0, ""},
      {{"bench", "compare", a, b, a}, 2, usage},
      {{"bench", "compare", a}, 2, usage},
      {{"bench"}, 2, usage},
      {{"bench", "contrast", a, b}, 2, "vorn: unknown bench command \"contrast\"; use compare (try --help)\n"},
      {{"bench", "com\tpare", a, b}, 2, "vorn: unknown bench command \"com\\tpare\"; use compare (try --help)\n"},
      {{"bench", "compare", "--", a, b}, 2, "vorn: unknown option \"--\"" + unknown},
      {{"bench", "compare", a, b, "--config", "x.toml"}, 2, "vorn: unknown option \"--config\"" + unknown},
      {{"bench", "compare", a, b, "--profile", "ci"}, 2, "vorn: unknown option \"--profile\"" + unknown},
      {{"bench", "compare", a, b, "--wid\x1b"}, 2, "vorn: unknown option \"--wid\\u{1b}\"" + unknown},
      // Both runs unreadable: only the baseline is named.
      {{"bench", "compare", "/no/base.json", "/no/cand.json"}, 3,
       "vorn: cannot read benchmark run /no/base.json: No such file or directory (os error 2)\n"},
      {{"bench", "compare", a, "/no/cand.json"}, 3,
       "vorn: cannot read benchmark run /no/cand.json: No such file or directory (os error 2)\n"},
      {{"bench", "compare", "/no/base.json", b, "--report", "json"}, 3,
       "{\"ok\":false,\"code\":\"input\",\"exit_code\":3,\"message\":\"cannot read benchmark run /no/base.json: No "
       "such file or directory (os error 2)\",\"error\":{\"message\":\"cannot read benchmark run /no/base.json: No "
       "such file or directory (os error 2)\"}}\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_words(c.words);
    EXPECT_EQ(r.status, c.status) << c.words.back() << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.words.back();
    if (c.status == 2 || c.status == 3) {
      EXPECT_EQ(r.out, "") << c.words.back();
    }
  }
}

TEST_F(BenchCompare, TableFirstThenTheGate) {
  // Slower beyond the threshold and the spread: the table, then the failure.
  auto r = run_words({"bench", "compare", fixture("baseline.json"), fixture("slower.json"), "--no-color"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "vorn: benchmark regression\n");
  EXPECT_NE(r.out.find("Benchmark"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("+30.0%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("regression"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  // A looser threshold lets it pass.
  r = run_words({"bench", "compare", fixture("baseline.json"), fixture("slower.json"), "--threshold", "31"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = run_words({"bench", "compare", fixture("baseline.json"), fixture("slower.json"), "--report", "json"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err,
            "{\"ok\":false,\"code\":\"gate\",\"exit_code\":5,\"message\":\"benchmark regression\",\"error\":{"
            "\"message\":\"benchmark regression\"}}\n");
  // New and removed benchmarks and an improvement do not fail the run.
  r = run_words({"bench", "compare", fixture("baseline.json"), fixture("steady.json"), "--no-color", "-w", "100"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (std::string_view word : {"improvement", "new", "removed", "unchanged"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
  // A baseline of zero and a candidate of 10 with small spreads: an infinite
  // change and a regression.
  r = run_words({"bench", "compare", fixture("zero.json"), fixture("from_zero.json"), "--no-color"});
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_NE(r.out.find("+inf%"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vorn: benchmark regression\n");
}

TEST_F(BenchCompare, HelpAndHarnessDirectories) {
  auto r = run_words({"bench", "compare", "x", "--help", "--bogus"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("BASELINE"), std::string::npos) << r.out;
  r = run_words({"bench", "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("compare"), std::string::npos) << r.out;
  // A harness's result directory: one folder per benchmark with new/.
  const std::string root = ::testing::TempDir() + "vorn_bench_dir";
  std::filesystem::remove_all(root);
  for (const auto& [name, mean] : {std::pair<std::string, int>{"render/table", 1000}, {"render/tree", 2000}}) {
    const std::string folder = root + "/" + name + "/new";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/estimates.json")
        << "{\"mean\": {\"point_estimate\": " << mean << "}, \"median\": {\"point_estimate\": " << mean
        << "}, \"std_dev\": {\"point_estimate\": 1}}";
  }
  const std::string run_file = ::testing::TempDir() + "vorn_bench_run.json";
  std::ofstream(run_file) << R"({"schema_version": 1, "created": "2026-01-01T00:00:00Z", "host": null, "measurements": [
    {"name": "render/table", "samples": 9, "mean": 1000, "median": 1000, "stddev": 1, "p95": 1000, "min": 1000, "max": 1000, "unit": "ns"},
    {"name": "render/tree\u001b[2J", "samples": 9, "mean": 2000, "median": 2000, "stddev": 1, "p95": 2000, "min": 2000, "max": 2000, "unit": "ns"}]})";
  r = run_words({"bench", "compare", root, run_file, "--no-color", "--width", "120"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("render/table"), std::string::npos) << r.out;
  // A name's escape never reaches the terminal.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  std::ofstream(run_file) << R"({"schema_version": 9, "created": "", "host": null, "measurements": []})";
  r = run_words({"bench", "compare", root, run_file});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vorn: cannot read benchmark run " + run_file + ": bench run schema 9 is newer than 1\n");
  std::filesystem::remove_all(root);
  ::unlink(run_file.c_str());
}

bench::Measurement measurement(double mean, double stddev) {
  bench::Measurement m;
  m.name = "m";
  m.mean = mean;
  m.stddev = stddev;
  return m;
}

TEST(FlagChangesFromZero, InfiniteChangesOutsideTheSpread) {
  const double nan = std::nan("");
  const struct {
    double b, sb, c, sc;
    std::optional<double> change;
    bench::Verdict verdict;
  } cases[] = {
      {0, 0.5, 10, 0.5, INFINITY, bench::Verdict::Regression},
      {0, 0.5, -3, 0.5, -INFINITY, bench::Verdict::Improvement},
      {-2, 0, -1, 0, INFINITY, bench::Verdict::Regression},
      // Within the combined spread the verdict stays.
      {0, 8, 10, 8, INFINITY, bench::Verdict::BrokenBaseline},
      // Equal means, and a baseline above zero, are left alone.
      {0, 0, 0, 0, std::nullopt, bench::Verdict::BrokenBaseline},
      {5, 0, 50, 0, std::nullopt, bench::Verdict::BrokenBaseline},
      // A mean that is not a number: minus infinity, the verdict kept.
      {nan, 0, 1, 0, -INFINITY, bench::Verdict::BrokenBaseline},
  };
  for (const auto& c : cases) {
    std::vector<bench::Row> rows(1);
    rows[0].baseline = measurement(c.b, c.sb);
    rows[0].candidate = measurement(c.c, c.sc);
    rows[0].verdict = bench::Verdict::BrokenBaseline;
    tools::flag_changes_from_zero(rows);
    EXPECT_EQ(rows[0].change, c.change) << c.b << " " << c.c;
    EXPECT_EQ(rows[0].verdict, c.verdict) << c.b << " " << c.c;
  }
  // A row with one side is left alone.
  std::vector<bench::Row> one(1);
  one[0].baseline = measurement(0, 0);
  one[0].verdict = bench::Verdict::Removed;
  tools::flag_changes_from_zero(one);
  EXPECT_EQ(one[0].change, std::nullopt);
  EXPECT_EQ(one[0].verdict, bench::Verdict::Removed);
}

}  // namespace
}  // namespace vorn_cli::bench_compare_test
