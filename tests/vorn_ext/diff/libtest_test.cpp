/*
 * Checks the reader of libtest's JSON event lines, which arrive mixed with cargo's plain output.
 * Texts go through read() into a run, where "Running" lines name suites, suite events open and
 * close them, and test events create or update cases by name. Errors are checked on libtest::parse
 * directly, and left_right, which finds the two compared values in a panic text, has its own
 * table. The order of lines matters throughout, because an event belongs to the suite open at that
 * point.
 */
#include "vorn_ext/diff/test_report/libtest.h"

#include <gtest/gtest.h>

namespace vorn_ext::diff::test_report::libtest_test {
namespace {

using namespace std::string_literals;

TestRun read(std::string_view text) {
  auto r = libtest::parse(text);
  EXPECT_TRUE(r) << text << " -> " << (r ? "" : r.error().message);
  return r ? std::move(*r) : TestRun{};
}

// The doubled backslashes leave "\n" as two characters, since this is pasted into a JSON string,
// where a raw line break is not allowed. The JSON reader turns them into newlines.
constexpr std::string_view PANIC_OUTPUT =
    "thread 't' panicked at tests/math:5:9:\\nassertion failed: values differ\\n  left: 4\\n right: 5\\n"
    "note: more output follows\\n";

TEST(LibtestReader, ErrorMessages) {
  struct Row {
    std::string input, message;
  } rows[] = {
      {"", "no libtest JSON events"},
      {"   Compiling x v0.1\n    Finished\n", "no libtest JSON events"},
      {"{\"type\": \"other\"}\n{\"event\": \"ok\"}\n{\"type\": 5}\n", "no libtest JSON events"},
      {"noise\n\n{\"type\": \"test\"", "line 3: expected `,` or `}` at line 1 column 16"},
      {"{\"type\": \"suite\"} x", "line 1: trailing characters at line 1 column 19"},
  };
  for (const Row& r : rows) {
    auto got = libtest::parse(r.input);
    ASSERT_FALSE(got) << r.input;
    EXPECT_EQ(got.error().message, r.message) << r.input;
    EXPECT_EQ(got.error().format, "libtest");
  }
  // The JSON reader's depth limit bounds a deeply nested line.
  auto deep = libtest::parse("{\"a\":" + std::string(200000, '['));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().message.starts_with("line 1: ")) << deep.error().message;
}

TEST(LibtestReader, SuitesNamedByRunningLinesOrCounted) {
  TestRun named = read(
      "     Running unittests src/main (target/debug/deps/x-1f2e)\n"
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a::b::t\" }\n"
      "{ \"type\": \"test\", \"name\": \"a::b::t\", \"event\": \"ok\", \"exec_time\": 0.0015 }\n"
      "{ \"type\": \"suite\", \"event\": \"ok\", \"exec_time\": 2 }\n"
      "{ \"type\": \"suite\", \"event\": \"started\" }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"plain\" }\n"
      "{ \"type\": \"suite\", \"event\": \"failed\", \"exec_time\": -1 }\n");
  ASSERT_EQ(named.suites.size(), 2u);
  // The name is what stands between "Running" and the parenthesis. It serves one suite: the second
  // has no such line before it and is named by its position, "suite 2".
  EXPECT_EQ(named.suites[0].name, "unittests src/main");
  EXPECT_EQ(named.suites[0].duration, (Duration{2, 0}));
  const Case& t = named.suites[0].cases.at(0);
  EXPECT_EQ(t.name, "a::b::t");
  EXPECT_EQ(t.classname, "a::b");
  // The name already holds its module path, so full_name() does not put the class name in front
  // again.
  EXPECT_EQ(t.full_name(), "a::b::t");
  EXPECT_EQ(t.duration, (Duration{0, 1'500'000}));
  EXPECT_EQ(named.suites[1].name, "suite 2");
  EXPECT_EQ(named.suites[1].duration, std::nullopt);
  const Case& started_only = named.suites[1].cases.at(0);
  EXPECT_EQ(started_only.classname, "");
  // A test with only a "started" event stays in the run and counts as passed.
  EXPECT_EQ(started_only.status, CaseStatus::Passed);
  EXPECT_EQ(started_only.duration, std::nullopt);
  // The suites' times are not added up into a time for the run.
  EXPECT_EQ(named.duration, std::nullopt);

  // The same line as cargo colours it.
  TestRun coloured = read(
      "\x1b[1m\x1b[92m     Running\x1b[0m unittests src/lib.rs (target/debug/deps/y-9a)\n"
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"
      "{ \"type\": \"suite\", \"event\": \"ok\" }\n");
  ASSERT_EQ(coloured.suites.size(), 1u);
  // The colour codes have to go before "Running" is looked for, as they stand both before and
  // after it.
  EXPECT_EQ(coloured.suites[0].name, "unittests src/lib.rs");

  TestRun loose = read("{\"type\":\"test\",\"event\":\"ok\",\"name\":\"x\",\"exec_time\":1e9}\n");
  ASSERT_EQ(loose.suites.size(), 1u);
  // A test event outside a suite opens one, named by count. Its time of 1e9 seconds is out of
  // range and dropped, without losing the case.
  EXPECT_EQ(loose.suites[0].name, "suite 1");
  EXPECT_EQ(loose.suites[0].cases.at(0).duration, std::nullopt);

  // A suite end without a start completes an unnamed suite; test events
  // without a name still count as events.
  TestRun bare = read("Running   \n{\"type\":\"test\",\"event\":\"ok\"}\n{\"type\":\"suite\",\"event\":\"ok\"}");
  ASSERT_EQ(bare.suites.size(), 1u);
  EXPECT_EQ(bare.suites[0].name, "");
  EXPECT_TRUE(bare.suites[0].cases.empty());
}

TEST(LibtestReader, FailedTests) {
  TestRun run = read(
      "{\"type\":\"test\",\"event\":\"failed\",\"name\":\"m::t\",\"exec_time\":0.5,\"stdout\":\""s +
      std::string(PANIC_OUTPUT) + "\"}\n"
      "{\"type\":\"test\",\"event\":\"failed\",\"name\":\"quoted\",\"stdout\":\"thread 't' panicked at 'boom', "
      "tests/math:3:5\\n\"}\n"
      "{\"type\":\"test\",\"event\":\"failed\",\"name\":\"reason\",\"reason\":\"time limit exceeded\"}\n"
      "{\"type\":\"test\",\"event\":\"weird\",\"name\":\"other\"}\n"
      "{\"type\":\"test\",\"event\":\"ignored\",\"name\":\"skip\",\"message\":\"slow\"}\n"
      "{ \"type\": \"test\", \"name\": \"no_panic\", \"event\": \"failed\", \"message\": \"test did not panic as "
      "expected at t.rs:2:28\" }\n");
  const auto& cases = run.suites.at(0).cases;
  ASSERT_EQ(cases.size(), 6u);
  // (libtest's own words for a should_panic test that did not panic)
  EXPECT_EQ(cases[5].status, CaseStatus::Failed);
  EXPECT_EQ(cases[5].message, "test did not panic as expected at t.rs:2:28");
  EXPECT_EQ(cases[0].status, CaseStatus::Failed);
  // The message is the line after "panicked at" and its location; in the second case it is quoted
  // on that same line. The values follow from "left" as actual and "right" as expected.
  EXPECT_EQ(cases[0].message, "assertion failed: values differ");
  EXPECT_EQ(cases[0].expected, "5");
  EXPECT_EQ(cases[0].actual, "4");
  EXPECT_EQ(cases[0].duration, (Duration{0, 500'000'000}));
  EXPECT_TRUE(cases[0].stdout_text && cases[0].stdout_text->ends_with("note: more output follows"));
  EXPECT_EQ(cases[1].message, "boom");
  EXPECT_EQ(cases[1].expected, std::nullopt);
  EXPECT_EQ(cases[2].message, "time limit exceeded");
  EXPECT_EQ(cases[2].stdout_text, std::nullopt);
  // An event word that is not known counts as a failure, so it can't pass unnoticed.
  EXPECT_EQ(cases[3].status, CaseStatus::Failed);
  EXPECT_EQ(cases[3].message, std::nullopt);
  EXPECT_EQ(cases[4].status, CaseStatus::Skipped);
  EXPECT_EQ(cases[4].message, "slow");
}

TEST(LibtestReader, LaterEventsUpdateTheSameCase) {
  TestRun run = read(
      "{\"type\":\"test\",\"event\":\"started\",\"name\":\"t\"}\r\n"
      "{\"type\":\"test\",\"event\":\"failed\",\"name\":\"t\",\"stdout\":\"  left: 1\\n right: 2\\n\"}\r\n"
      "{\"type\":\"test\",\"event\":\"failed\",\"name\":\"t\",\"reason\":\"again\"}\r\n");
  const Case& c = run.suites.at(0).cases.at(0);
  // Three events with one name give one case, and the later reason sets its message.
  ASSERT_EQ(run.suites[0].cases.size(), 1u);
  EXPECT_EQ(c.message, "again");
  // Without output the earlier values stay.
  EXPECT_EQ(c.expected, "2");
  EXPECT_EQ(c.actual, "1");
}

TEST(LibtestLeftRight, Values) {
  // Pairs hold the right value first, as the expected one. Backticks are removed only in pairs, so
  // a lone one stays as the value. A value may span lines; a blank line, a "note:" or a "thread"
  // line ends it. "right" before "left" gives nothing.
  struct Row {
    std::string text;
    std::optional<std::pair<std::string, std::string>> pair;
  } rows[] = {
      {"  left: `1`,\n right: `2`", std::pair{"2"s, "1"s}},
      {"left: `\nright: x", std::pair{"x"s, "`"s}},
      {"left: [\n    1,\n]\nright: [\n    2,\n]\n\nafter", std::pair{"[\n    2,\n]"s, "[\n    1,\n]"s}},
      {"left: a\nright: b\nnote: run with RUST_BACKTRACE\nmore", std::pair{"b"s, "a"s}},
      {"left: a\nright: b\nthread 'x' panicked\n", std::pair{"b"s, "a"s}},
      {"left: a\nno right", std::nullopt},
      {"right: b\nleft: a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(libtest::left_right(r.text), r.pair) << r.text;
}

}  // namespace
}  // namespace vorn_ext::diff::test_report::libtest_test
