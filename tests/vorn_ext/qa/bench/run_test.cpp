/*
 * Checks that a benchmark run can be read from JSON text, written back without loss, and collected
 * from a tree of per-benchmark estimate files. The reader tests feed strings to
 * BenchRun::from_json and pin accepted shapes and exact error texts with their columns. The
 * directory tests share a fixture that gives each test its own temporary tree: a test lays out
 * files first, then calls BenchRun::from_harness_dir and compares names and statistics.
 */
#include "vorn_ext/qa/bench/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.h"
#include "vorn/json.h"
#include "vorn_ext/qa/common_text.h"

namespace vorn_ext::qa::bench {
namespace run_test {

namespace fs = std::filesystem;

constexpr const char* MEASUREMENT =
    R"({"name":"x","samples":3,"mean":1,"median":1,"stddev":0,"p95":1,"min":1,"max":1,"unit":"ns"})";

// The text before the first measurement is 50 characters long, and the columns expected in
// ReaderErrors build on that. `extra` lands between the closing bracket of the list and the
// closing brace, so it must bring its own leading comma.
std::string run_with(const std::string& measurements, const std::string& extra = "") {
  return R"({"schema_version":1,"created":"t","measurements":[)" + measurements + "]" + extra + "}";
}

// A successful read becomes the marker "(read)", so a text that is wrongly accepted shows up as a
// string mismatch and error() is not called on a result that holds a run.
std::string error_of(const std::string& text) {
  auto run = BenchRun::from_json(text);
  if (run) return "(read)";
  return run.error().message;
}

TEST(QaBenchRun, ReadsTheExampleFile) {
  const std::string text =
      vorn::testing::read_file(vorn::testing::fixture_path("vorn_ext/qa/bench/example_run.json"));
  auto run = BenchRun::from_json(text);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->schema_version, 1u);
  EXPECT_EQ(run->created, "2024-05-01T12:00:00Z");
  EXPECT_FALSE(run->host);
  ASSERT_EQ(run->measurements.size(), 1u);
  const Measurement& m = run->measurements[0];
  EXPECT_EQ(m.name, "table/render");
  EXPECT_EQ(m.samples, 500u);
  EXPECT_EQ(m.mean, 41250.5);
  EXPECT_EQ(m.median, 40100.0);
  EXPECT_EQ(m.stddev, 1200.25);
  EXPECT_EQ(m.p95, 43800.0);
  EXPECT_EQ(m.min, 39000.0);
  EXPECT_EQ(m.max, 52000.0);
  EXPECT_EQ(m.unit, "ns");
}

// The strings need escaping for a quote, a newline and a control character, and 0.1 and 3e-9 have
// no exact binary form, so the writer must emit enough digits to get the same double back.
TEST(QaBenchRun, RoundTripsThroughItsJson) {
  BenchRun run;
  run.created = "2026-12-16T10:00:00Z";
  run.host = "build \"box\"\n";
  run.measurements.push_back(Measurement::from_samples("a/b", std::vector<double>{1.5, 0.1, 3e-9}));
  run.measurements.push_back(Measurement::from_samples("é\x1b", std::vector<double>{1e12, 7}));
  // Without samples the statistics must still be numbers that can be written and read; a NaN would
  // not even equal itself in the comparison below.
  run.measurements.push_back(Measurement::from_samples("empty", std::vector<double>{}));
  auto back = BenchRun::from_json(compact_json(run.to_json()));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, run);
}

TEST(QaBenchRun, AcceptedShapes) {
  struct Case {
    std::string text;
    std::optional<std::string> host;
    double mean;
  };
  const std::string m = MEASUREMENT;
  // The array forms give a struct's values in field order without keys. Each position must be
  // filled there, so an absent host is written as null, whereas the object form may drop the key.
  const Case cases[] = {
      // No host, a null host, a host.
      {run_with(m), std::nullopt, 1.0},
      {run_with(m, R"(,"host":null)"), std::nullopt, 1.0},
      {run_with(m, R"(,"host":"ci-7")"), "ci-7", 1.0},
      // Unknown keys of any shape, at the top and inside a measurement.
      {run_with(R"({"extra":{"deep":[1,{"x":null}],"s":"\u00e9"},"name":"x","samples":3,"mean":7,)"
                R"("median":1,"stddev":0,"p95":1,"min":1,"max":1,"unit":"ns"})",
                R"(,"notes":1)"),
       std::nullopt, 7.0},
      // Keys in any order, white space anywhere, version 0.
      {" {\n \"measurements\" : [ ] , \"created\":\"t\", \"schema_version\" : 0 } \n", std::nullopt, 0},
      // The array forms.
      {R"([1,"t",[["x",3,2.5,1,0,1,1,1,"ns"]],"h"])", "h", 2.5},
      {R"([1,"t",[{"name":"x","samples":3,"mean":-4e2,"median":1,"stddev":0,"p95":1,"min":1,"max":1,"unit":"ns"}],null])",
       std::nullopt, -400.0},
  };
  for (const Case& c : cases) {
    auto run = BenchRun::from_json(c.text);
    ASSERT_TRUE(run) << c.text << ": " << run.error().message;
    EXPECT_EQ(run->host, c.host) << c.text;
    if (!run->measurements.empty()) {
      EXPECT_EQ(run->measurements[0].mean, c.mean) << c.text;
    }
  }
}

// For a scalar of the wrong type the column is one past its last character: `-1` ends at column 63
// and the error says 64. For a wrong list or map it is the opening bracket itself. Positions are
// capped at the end of the text, so `"run"`, five characters long, gives column 5.
TEST(QaBenchRun, ReaderErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string head = R"({"schema_version":1,"created":"t","measurements":[)";
  // A missing field is noticed when the object closes: the first measurement ends at column 129
  // and the error says 130. A newer schema is the one error here without a position. The nesting
  // limit counts the outer object too: after the five characters of `{"x":`, the 127th bracket, at
  // column 132, would open level 128 and is refused.
  const Case cases[] = {
      {run_with(R"({"name":"x","samples":1,"mean":1,"median":1,"stddev":1,"p95":1,"min":1,"max":1})"),
       "missing field `unit` at line 1 column 130"},
      {run_with(R"({"name":"x","mean":1,"median":1,"stddev":1,"p95":1,"min":1,"max":1})"),
       "missing field `samples` at line 1 column 118"},
      {R"({"created":"t"})", "missing field `schema_version` at line 1 column 15"},
      {run_with(R"({"name":"x","name":"y"})"), "duplicate field `name` at line 1 column 69"},
      {head + R"({"samples":10.5}]})", "invalid type: floating point `10.5`, expected u64 at line 1 column 66"},
      {head + R"({"samples":-1}]})", "invalid value: integer `-1`, expected u64 at line 1 column 64"},
      {head + R"({"samples":-0}]})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 64"},
      {head + R"({"samples":"3"}]})", "invalid type: string \"3\", expected u64 at line 1 column 65"},
      {head + R"({"mean":true}]})", "invalid type: boolean `true`, expected f64 at line 1 column 63"},
      {head + R"({"name":null}]})", "invalid type: null, expected a string at line 1 column 63"},
      {head + R"({"name":[1]}]})", "invalid type: sequence, expected a string at line 1 column 59"},
      {head + R"(["x",10,1,1,1,1,1,1]]})",
       "invalid length 8, expected struct Measurement with 9 elements at line 1 column 71"},
      {head + R"(["x",10,1,1,1,1,1,1,"ns",5]]})", "trailing characters at line 1 column 76"},
      {head + R"(7]})", "invalid type: integer `7`, expected struct Measurement at line 1 column 52"},
      {R"([1,"t",[]])", "invalid length 3, expected struct BenchRun with 4 elements at line 1 column 10"},
      {R"({"schema_version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"schema_version":1,"created":"t","measurements":{}})",
       "invalid type: map, expected a sequence at line 1 column 50"},
      {R"("run")", "invalid type: string \"run\", expected struct BenchRun at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"schema_version":1,})", "trailing comma at line 1 column 21"},
      {R"({"schema_version" 1})", "expected `:` at line 1 column 19"},
      {R"({schema_version:1})", "key must be a string at line 1 column 2"},
      {R"({"schema_version":01})", "invalid number at line 1 column 20"},
      {R"({"schema_version":1e999})", "number out of range at line 1 column 24"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
      {R"({"x":"a\qb"})", "invalid escape at line 1 column 9"},
      {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"x\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
      {R"({"x":"\ud800"})", "unexpected end of hex escape at line 1 column 13"},
      {R"({"x":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 12"},
      {run_with(MEASUREMENT) + " x", "trailing characters at line 1 column 145"},
      {"{\n  \"schema_version\": 1,\n  \"created\": 5,\n  \"x\": 1\n}", "invalid type: integer `5`, expected a string at line 3 column 15"},
      {R"({"schema_version":2,"created":"t","measurements":[]})", "bench run schema 2 is newer than 1"},
      {R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}",
       "recursion limit exceeded at line 1 column 132"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// ---- harness directories ----

class HarnessDir : public ::testing::Test {
 protected:
  // The process id and test name keep concurrent runs and different tests apart, and the removal
  // clears what an aborted run under the same name left behind.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("qa_bench_harness_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so trees whose links lead
  // back to the root can be removed too.
  void TearDown() override { fs::remove_all(root_); }

  // Parent folders come first because an output stream does not create them. An existing file is
  // replaced, which the Errors test uses to try several texts in turn.
  void write(const std::string& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The median is written as one below the mean and the spread as 2, so a mean of 10 must read
  // back as 10, 9 and 2.
  void bench(const std::string& relative, double mean) {
    write(relative + "/new/estimates.json",
          R"({"mean":{"point_estimate":)" + std::to_string(mean) + R"(,"standard_error":1},)"
          R"("median":{"point_estimate":)" + std::to_string(mean - 1) + R"(},"std_dev":{"point_estimate":2}})");
  }
  std::vector<std::string> names(const BenchRun& run) {
    std::vector<std::string> out;
    for (const Measurement& m : run.measurements) out.push_back(m.name);
    return out;
  }

  fs::path root_;
};

// group/b is written before group/a, so the expected list shows sorting by name, not by creation.
// Finding a benchmark does not stop the descent: group/a and group/a/nested are both reported.
TEST_F(HarnessDir, FindsBenchmarksSortedAndSkipsReportBaseAndNew) {
  bench("group/b", 20);
  bench("group/a", 10);
  bench("group/a/nested", 30);  // inside a benchmark folder
  bench("report/r", 1);         // never visited
  bench("x/report/r", 1);
  bench("base", 1);  // a folder named base is not a benchmark...
  bench("new", 1);   // ...nor one named new
  bench("", 5);      // the root itself is never a benchmark
  write("notes/new/estimates.json/oops", "");  // not a regular file
  auto run = BenchRun::from_harness_dir(root_.string());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(names(*run), (std::vector<std::string>{"group/a", "group/a/nested", "group/b"}));
  const Measurement& a = run->measurements[0];
  EXPECT_EQ(a.mean, 10);
  EXPECT_EQ(a.median, 9);
  EXPECT_EQ(a.stddev, 2);
  // No sample file: no samples, the mean for the rest.
  EXPECT_EQ(a.samples, 0u);
  EXPECT_EQ(a.p95, 10);
  EXPECT_EQ(a.min, 10);
  EXPECT_EQ(a.max, 10);
  EXPECT_EQ(run->schema_version, 1u);
  EXPECT_EQ(run->created.size(), 20u);
  EXPECT_FALSE(run->host);
}

TEST_F(HarnessDir, SampleFileGivesPerIterationStatistics) {
  bench("b", 8);
  // Each time is divided by its iteration count: 10/2 gives 5 and 40/4 gives 10. The pair 5 and 0
  // is dropped because it has no quotient, and "x" is neither a number nor matched by a time,
  // which leaves two samples.
  write("b/new/sample.json", R"({"iters":[2,0,4,"x"],"times":[10,5,40],"sampling_mode":"Linear"})");
  bench("broken", 8);
  // An unreadable sample file is ignored and the fallback values are used, whereas a malformed
  // estimates file fails the whole read.
  write("broken/new/sample.json", "{not json");
  auto run = BenchRun::from_harness_dir(root_.string());
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(run->measurements.size(), 2u);
  const Measurement& b = run->measurements[0];
  EXPECT_EQ(b.samples, 2u);
  EXPECT_EQ(b.min, 5);
  EXPECT_EQ(b.max, 10);
  EXPECT_EQ(b.p95, 10);
  EXPECT_EQ(b.mean, 8);  // the estimate, not the samples' mean
  EXPECT_EQ(run->measurements[1].samples, 0u);
  EXPECT_EQ(run->measurements[1].min, 8);
}

TEST_F(HarnessDir, DefaultsWhenEstimatesLackMedianAndSpread) {
  write("b/new/estimates.json", R"({"mean":{"point_estimate":3}})");
  auto run = BenchRun::from_harness_dir(root_.string());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->measurements[0].median, 3);
  EXPECT_EQ(run->measurements[0].stddev, 0);
}

TEST_F(HarnessDir, Errors) {
  const char* no_mean[] = {R"({"mean":{"standard_error":1}})", R"({"mean":3})",
                           R"({"mean":{"point_estimate":"3"}})", R"({"median":{"point_estimate":3}})"};
  // This valid neighbour shows that one bad benchmark fails the whole read instead of being
  // skipped.
  bench("ok", 1);
  for (const char* estimates : no_mean) {
    write("z/new/estimates.json", estimates);
    auto run = BenchRun::from_harness_dir(root_.string());
    ASSERT_FALSE(run) << estimates;
    EXPECT_EQ(run.error().message, "estimates.json has no mean") << estimates;
  }
  // A malformed estimates file fails the whole read with the JSON reader's
  // message and position.
  write("z/new/estimates.json", "{");
  auto broken = BenchRun::from_harness_dir(root_.string());
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find(" at line 1 column "), std::string::npos)
      << broken.error().message;
  auto missing = BenchRun::from_harness_dir((root_ / "absent").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST_F(HarnessDir, SymbolicLinkCycleEnds) {
  bench("group/a", 10);
  // The relative target is resolved from the link's own folder, group. A walk that did not
  // recognise folders it had already entered would report group/a again as group/loop/group/a, and
  // so on.
  fs::create_directory_symlink("..", root_ / "group" / "loop");       // back to the root
  fs::create_directory_symlink(root_, root_ / "group" / "a" / "up");  // and from inside a benchmark
  auto run = BenchRun::from_harness_dir(root_.string());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(names(*run), (std::vector<std::string>{"group/a"}));
}

TEST_F(HarnessDir, ALinkedBenchmarkIsMeasuredOnce) {
  bench("b/real", 4);
  fs::create_directory_symlink(root_ / "b" / "real", root_ / "a_alias");
  auto run = BenchRun::from_harness_dir(root_.string());
  ASSERT_TRUE(run) << run.error().message;
  // The count alone is checked, so the test leaves open whether a_alias or b/real is the name
  // reported.
  EXPECT_EQ(names(*run).size(), 1u);
}

TEST_F(HarnessDir, NamesAreTextEvenWhenPathsAreNot) {
  // The literal is split because b, a and d are hexadecimal digits and would join the \xff escape.
  // That byte cannot occur in UTF-8, so U+FFFD takes its place in the name.
  bench("grp/\xff" "bad", 1);
  auto run = BenchRun::from_harness_dir(root_.string());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(names(*run), (std::vector<std::string>{"grp/\xEF\xBF\xBD" "bad"}));
}

// Times before the epoch are clamped to it. The year 2000 is a century year that has a leap day
// because it divides by 400.
TEST(QaBenchRun, Rfc3339) {
  EXPECT_EQ(rfc3339(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339(-86'400), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339(951'782'400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(rfc3339(1'714'564'800), "2024-05-01T12:00:00Z");
}

}  // namespace run_test
}  // namespace vorn_ext::qa::bench
