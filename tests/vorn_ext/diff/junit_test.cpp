/*
 * Checks the JUnit XML reader and writer against literal documents. Reader tests wrap a fragment
 * with in_case(), parse it through read() or one_case(), and compare the resulting suites and
 * cases; error tests call junit::parse directly to see the message. The small helpers for times,
 * expected and actual values, escaping and seconds are also tested alone, with tables of inputs.
 * The final test joins both halves: a run is written, read back and written again, and must come
 * out the same apart from characters that XML can't hold.
 */
#include "vorn_ext/diff/test_report/junit.h"

#include <gtest/gtest.h>


namespace vorn_ext::diff::test_report::junit_test {
namespace {

using namespace std::string_literals;

// On an error this records the message and returns an empty run, so callers check sizes or use
// at() before reaching into it.
TestRun read(std::string_view xml) {
  auto r = junit::parse(xml);
  EXPECT_TRUE(r) << xml << " -> " << (r ? "" : r.error().message);
  return r ? std::move(*r) : TestRun{};
}

// The one case of a document holding one.
Case one_case(std::string_view xml) {
  TestRun run = read(xml);
  // The sizes are checked before indexing, because a failed read() arrives here as a run without
  // suites. The case is returned by value, as the run it sits in ends with this function.
  if (run.suites.size() != 1 || run.suites[0].cases.size() != 1) {
    ADD_FAILURE() << "not one case: " << xml;
    return Case{};
  }
  return run.suites[0].cases[0];
}

// The fragment goes in as it is, without escaping, so callers write markup and entities
// themselves.
std::string in_case(std::string_view inside) {
  return "<testsuite name=\"s\"><testcase name=\"t\">"s + std::string(inside) + "</testcase></testsuite>";
}

TEST(JunitReader, ErrorMessages) {
  // Byte offsets count from the start of the document: "<testsuite>" is 11 bytes long, so what
  // follows it is at byte 11, and a byte order mark before it is not counted. Attribute positions
  // count from just after the "<": in "testsuite name=..." the first name is at 10 and the
  // repeated one at 19. For the entity, 1..4 is the range of "bad" within the attribute's value.
  // An open element matters only once a suite has been seen: "<a>" left open gives the "no
  // element" message.
  struct Row {
    std::string input, message;
  } rows[] = {
      {"", "no <testsuites> or <testsuite> element"},
      {"   \n", "no <testsuites> or <testsuite> element"},
      {"<a/>", "no <testsuites> or <testsuite> element"},
      {"<a><testcase name=\"t\"/>", "no <testsuites> or <testsuite> element"},
      {"<testsuites><testsuite>", "truncated: the file ends inside <testsuite> (2 elements left open)"},
      {"<testsuite>", "truncated: the file ends inside <testsuite> (1 element left open)"},
      {"<testsuite><x:testcase>", "truncated: the file ends inside <testcase> (2 elements left open)"},
      {"<testsuite></testcase>", "at byte 11: ill-formed document: expected `</testsuite>`, but `</testcase>` was found"},
      {"<testsuite/></testsuite>", "at byte 12: ill-formed document: close tag `</testsuite>` does not match any open tag"},
      {"\xEF\xBB\xBF<testsuite>&</testsuite>",
       "at byte 11: ill-formed document: entity or character reference not closed: `;` not found before end of input"},
      {"<testsuite><!-- x", "at byte 11: syntax error: comment not closed: `-->` not found before end of input"},
      {"<testsuite name=\"a\" name=\"b\"/>", "position 19: duplicated attribute, previous declaration at position 10"},
      {"<testsuite name=\"&bad;\"/>", "at 1..4: unrecognized entity `bad`"},
      {"<testsuite name/>", "position 14: attribute key must be directly followed by `=` or space"},
  };
  for (const Row& r : rows) {
    auto got = junit::parse(r.input);
    ASSERT_FALSE(got) << r.input;
    EXPECT_EQ(got.error().message, r.message) << r.input;
    EXPECT_EQ(got.error().format, "junit");
  }
}

TEST(JunitReader, DeepNestingIsAnErrorNotARecursion) {
  std::string deep = "<testsuites>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  auto r = junit::parse(deep);
  ASSERT_FALSE(r);
  // The root is level 1 and 511 "<a>" tags fill the 512 levels, so the next tag is refused at byte
  // 12 + 511 * 3 = 1545. Reading stops there, whatever follows.
  EXPECT_EQ(r.error().message, "at byte 1545: nesting deeper than 512 levels");
  std::string ok = "<testsuites>";
  // With the root this makes exactly 512 levels, the deepest document still accepted.
  for (int i = 0; i < 511; ++i) ok += "<a>";
  for (int i = 0; i < 511; ++i) ok += "</a>";
  EXPECT_TRUE(junit::parse(ok + "</testsuites>"));
}

TEST(JunitReader, SuitesAndCases) {
  TestRun lone = read("<testsuite/>");
  ASSERT_EQ(lone.suites.size(), 1u);
  EXPECT_EQ(lone.suites[0].name, "");
  EXPECT_TRUE(lone.suites[0].cases.empty());

  TestRun run = read(
      "<testsuites time=\"3\"><testsuite name=\"a\"><testcase name=\"t\" classname=\"c\" time=\"0.5\"/></testsuite>"
      "</testsuites>");
  ASSERT_EQ(run.suites.size(), 1u);
  EXPECT_EQ(run.duration, (Duration{3, 0}));
  EXPECT_EQ(run.suites[0].name, "a");
  const Case& c = run.suites[0].cases.at(0);
  EXPECT_EQ(c.full_name(), "c.t");
  EXPECT_EQ(c.status, CaseStatus::Passed);
  // A Duration is whole seconds and nanoseconds, so 0.5 s is 0 and 500,000,000.
  EXPECT_EQ(c.duration, (Duration{0, 500'000'000}));

  TestRun loose = read("<testsuites><testcase name=\"x\"/><testcase name=\"y\" class=\"K\"/></testsuites>");
  // Cases directly under the root get an unnamed suite each, hence two suites for two cases. The
  // "class" attribute stands in for "classname" on the second.
  ASSERT_EQ(loose.suites.size(), 2u);
  EXPECT_EQ(loose.suites[0].name, "");
  EXPECT_EQ(loose.suites[1].cases.at(0).classname, "K");

  TestRun nested = read(
      "<testsuites><testsuite name=\"outer\"><testsuite name=\"inner\"><testcase name=\"i\"/></testsuite>"
      "<testcase name=\"o\"/></testsuite></testsuites>");
  ASSERT_EQ(nested.suites.size(), 2u);
  // Nested suites are flattened in the order in which they end, so the inner one comes first. The
  // outer suite keeps its own case "o", although that follows the inner suite in the text.
  EXPECT_EQ(nested.suites[0].name, "inner");
  EXPECT_EQ(nested.suites[1].name, "outer");
  EXPECT_EQ(nested.suites[1].cases.at(0).name, "o");

  // Namespaced names are read by their local part; attribute names stay exact.
  TestRun prefixed = read("<j:testsuite name=\"p\"><j:testcase name=\"t\"><j:skipped/></j:testcase></j:testsuite>");
  EXPECT_EQ(prefixed.suites.at(0).cases.at(0).status, CaseStatus::Skipped);
}

TEST(JunitReader, FailureErrorAndSkipped) {
  Case plain = one_case(in_case("<failure>\n  AssertionError: x\n  at f()\n</failure>"));
  EXPECT_EQ(plain.status, CaseStatus::Failed);
  // Without a message attribute, the first line with text in it, trimmed, serves as the message.
  // The details keep their indentation, which matters for stack traces, and lose only the line
  // breaks around them.
  EXPECT_EQ(plain.message, "AssertionError: x");
  EXPECT_EQ(plain.details, "  AssertionError: x\n  at f()");

  Case with_message = one_case(in_case("<failure message=\"m\">trace</failure>"));
  EXPECT_EQ(with_message.message, "m");
  EXPECT_EQ(with_message.details, "trace");
  Case empty_failure = one_case(in_case("<failure message=\"m\"/>"));
  EXPECT_EQ(empty_failure.message, "m");
  EXPECT_EQ(empty_failure.details, std::nullopt);

  Case error = one_case(in_case("<error type=\"E\" message=\"boom\">   </error>"));
  EXPECT_EQ(error.status, CaseStatus::Errored);
  // Text of blanks alone counts as no details, the same as an empty element.
  EXPECT_EQ(error.details, std::nullopt);

  Case skipped = one_case(in_case("<skipped/>"));
  EXPECT_EQ(skipped.status, CaseStatus::Skipped);
  EXPECT_EQ(skipped.message, std::nullopt);
  // The text of a skipped element becomes its message, unless the attribute on the next line gives
  // one.
  EXPECT_EQ(one_case(in_case("<skipped>reason</skipped>")).message, "reason");
  EXPECT_EQ(one_case(in_case("<skipped message=\"m\">reason</skipped>")).message, "m");

  // GoogleTest writes a disabled test as a case with status "notrun" and
  // nothing inside; a case that ran keeps the status of what it holds.
  const Case disabled = one_case(
      "<testsuite name=\"A\"><testcase name=\"DISABLED_Off\" status=\"notrun\" result=\"suppressed\" "
      "classname=\"A\"/></testsuite>");
  EXPECT_EQ(disabled.status, CaseStatus::Skipped);
  EXPECT_EQ(disabled.message, std::nullopt);
  EXPECT_EQ(one_case("<testsuite><testcase name=\"Ok\" status=\"run\" result=\"completed\"/></testsuite>").status,
            CaseStatus::Passed);
}

TEST(JunitReader, CapturedOutput) {
  Case c = one_case(in_case("<failure/><system-out>\nout\r\nmore\n</system-out><system-err><![CDATA[e<r>r]]></system-err>"));
  // The line breaks at both ends are cut and the CRLF inside becomes a single newline. CDATA text
  // is taken literally, so "<r>" there is no element.
  EXPECT_EQ(c.stdout_text, "out\nmore");
  EXPECT_EQ(c.stderr_text, "e<r>r");
  // Suite-level output goes to the cases that did not pass and have none.
  TestRun run = read(
      "<testsuite><testcase name=\"p\"/><testcase name=\"f\"><failure/></testcase>"
      "<testcase name=\"g\"><failure/><system-out>own</system-out></testcase>"
      "<system-out>suite text</system-out></testsuite>");
  const auto& cases = run.suites.at(0).cases;
  EXPECT_EQ(cases.at(0).stdout_text, std::nullopt);
  EXPECT_EQ(cases.at(1).stdout_text, "suite text");
  EXPECT_EQ(cases.at(2).stdout_text, "own");
}

// Each suite-level output goes to the cases before it that did not pass and
// have none of that kind, in its own suite only; a later one finds the cases
// an earlier one filled filled, so that many of them stay one pass.
TEST(JunitReader, SuiteLevelOutputGoesToTheCasesBeforeItOnce) {
  TestRun run = read(
      "<testsuites><testsuite name=\"outer\"><testcase name=\"a\"><failure/></testcase>"
      "<system-out>first</system-out><system-err>  </system-err>"
      "<testcase name=\"b\"><error/></testcase><testcase name=\"c\"/>"
      "<testsuite name=\"inner\"><testcase name=\"i\"><failure/></testcase>"
      "<system-out>inner out</system-out></testsuite>"
      "<system-out>second</system-out><system-err>errs</system-err></testsuite></testsuites>");
  ASSERT_EQ(run.suites.size(), 2u);
  const auto& inner = run.suites[0].cases;
  const auto& outer = run.suites[1].cases;
  EXPECT_EQ(inner.at(0).stdout_text, "inner out");
  // Only "a" exists when "first" is read. At "second", "a" is already filled and "c" has passed,
  // which leaves "b"; the inner suite's case belongs to another suite and keeps its own text.
  EXPECT_EQ(outer.at(0).stdout_text, "first");
  EXPECT_EQ(outer.at(1).stdout_text, "second");
  EXPECT_EQ(outer.at(2).stdout_text, std::nullopt);
  // A blank suite-level output gives nothing, and the later one reaches
  // every case that did not pass.
  EXPECT_EQ(outer.at(0).stderr_text, "errs");
  EXPECT_EQ(outer.at(1).stderr_text, "errs");

  std::string many = "<testsuite>";
  constexpr std::size_t N = 10000;
  // The first output fills all 10,000 cases and the other 9,999 find nothing left to do. Going
  // over the cases again for each output would take 100 million visits.
  for (std::size_t i = 0; i < N; ++i) many += "<testcase name=\"t\"><failure/></testcase>";
  for (std::size_t i = 0; i < N; ++i) many += "<system-out>x</system-out>";
  many += "</testsuite>";
  TestRun big = read(many);  // (bench/test_report_scaling_bench.cpp measures the cost as it grows)
  ASSERT_EQ(big.suites.size(), 1u);
  EXPECT_EQ(big.suites[0].cases.back().stdout_text, "x");
}

TEST(JunitReader, ReferencesInText) {
  Case c = one_case(in_case("<failure>a &amp; b &#65;&#x42; &unknown; &#xZZ; &lt;&gt;&quot;&apos;</failure>"));
  // References that can't be resolved vanish in element text, leaving the three blanks around
  // them. In an attribute an unknown entity is an error instead, as in the table of messages.
  EXPECT_EQ(c.details, "a & b AB   <>\"'");
  // Attribute values are normalised: whitespace characters become spaces,
  // references are expanded after that.
  Case named = one_case("<testsuite><testcase name=\"a\tb\r\nc&#10;d\"/></testsuite>");
  // The tab and the CRLF become one space each, but the newline written as "&#10;" stays, because
  // it is expanded after that step.
  EXPECT_EQ(named.name, "a b c\nd");
}

TEST(JunitReader, DoctypeEntitiesAreNeverExpanded) {
  const std::string xml =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\"> <!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<testsuite><testcase name=\"t\"><failure>&b;&x;</failure></testcase></testsuite>";
  Case c = one_case(xml);
  // If the declarations were followed, "&b;" would give 30 letters and "&x;" a file's content.
  // Both references vanish like unknown ones, leaving blank text and so neither details nor
  // message.
  EXPECT_EQ(c.details, std::nullopt);
  EXPECT_EQ(c.message, std::nullopt);
}

TEST(JunitReader, TimeAttribute) {
  // A comma is a decimal point when it stands alone, as in "1,5", and a thousands separator when a
  // point follows. Half a nanosecond rounds up, so 1.0000000005 gives 1 ns. Values from
  // 1,000,000,000 seconds on are refused, while 999999999.999999999 is kept to its last digit,
  // which a double would round up to the refused value. Negative values are refused too, except a
  // negative zero.
  struct Row {
    const char* value;
    std::optional<Duration> d;
  } rows[] = {
      {"1,5", Duration{1, 500'000'000}},
      {"1,234.5", Duration{1234, 500'000'000}},
      {" 2 ", Duration{2, 0}},
      {"0.000123", Duration{0, 123'000}},
      {"1.0000000005", Duration{1, 1}},
      {"999999999.999999999", Duration{999'999'999, 999'999'999}},
      {"+3", Duration{3, 0}},
      {"2.5e-1", Duration{0, 250'000'000}},
      {"-0", Duration{0, 0}},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1e9", std::nullopt},
      {"1000000000", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(junit::time_value(r.value), r.d) << r.value;
  // A bad time costs the case its duration only, and "time2" is not taken for "time".
  EXPECT_EQ(one_case("<testsuite><testcase name=\"t\" time=\"x\" time2=\"1\"/></testsuite>").duration, std::nullopt);
}

TEST(JunitReader, ExpectedAndActual) {
  // Each pair is expected first, then actual. In the "left" and "right" form the right value is
  // the expected one, so left 4 and right 5 give 5 and 4, with backticks and comma removed. Half a
  // pair gives nothing, and of two pairs the first counts.
  struct Row {
    std::string text;
    std::optional<std::pair<std::string, std::string>> pair;
  } rows[] = {
      {"expected:<1> but was:<2>", std::pair{"1"s, "2"s}},
      {"x expected:< a > but was:<b>c> tail", std::pair{" a "s, "b>c"s}},
      {"expected:<1> but was:<2> expected:<3> but was:<4>", std::pair{"1"s, "2"s}},
      {"expected:<1> but was:<2", std::nullopt},
      {"expected:<1>", std::nullopt},
      {"  Expected: 5\n  Received: 6  \n", std::pair{"5"s, "6"s}},
      {"Expected: 5", std::nullopt},
      {"assertion failed\n  left: `4`,\n right: `5`\n", std::pair{"5"s, "4"s}},
      {"nothing here", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(junit::expected_actual(r.text), r.pair) << r.text;

  Case c = one_case(in_case("<failure message=\"expected:&lt;1&gt; but was:&lt;2&gt;\"/>"));
  EXPECT_EQ(c.expected, "1");
  EXPECT_EQ(c.actual, "2");
  Case props = one_case(in_case(
      "<properties><property name=\"expected\" value=\"E\"/><property name=\"actual\" value=\"A\"/></properties>"
      "<failure message=\"expected:&lt;1&gt; but was:&lt;2&gt;\"/>"));
  // Explicit properties win over values found in the failure's message.
  EXPECT_EQ(props.expected, "E");
  EXPECT_EQ(props.actual, "A");
  // A passing case keeps no extracted values.
  EXPECT_EQ(one_case(in_case("<system-out>expected:&lt;1&gt; but was:&lt;2&gt;</system-out>")).expected, std::nullopt);
}

TEST(JunitWriter, EmptyRun) {
  EXPECT_EQ(junit::write(TestRun{}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites tests=\"0\" failures=\"0\" errors=\"0\" skipped=\"0\">\n"
            "</testsuites>\n");
}

TEST(JunitWriter, EveryLine) {
  TestRun run;
  run.duration = Duration{2, 0};
  Suite s{"s<1>", {}, Duration{1, 500'000'000}};
  Case passed = Case::make("p", "C", CaseStatus::Passed);
  passed.duration = Duration{0, 123'000};
  Case failed = Case::make("f", "C", CaseStatus::Failed);
  failed.message = "a<b";
  // In element text newline and tab are written raw, but the carriage return becomes "&#13;": an
  // XML reader would turn a raw one into a newline.
  failed.details = "line1\nline2\tx\r";
  failed.expected = "1";
  failed.actual = "2";
  failed.stdout_text = "o\n\"";
  failed.stderr_text = "e";
  Case skipped = Case::make("s", "", CaseStatus::Skipped);
  // A newline in a name has to be written as "&#10;", since a raw one in an attribute reads back
  // as a space.
  Case errored = Case::make("e\nx", "", CaseStatus::Errored);
  errored.message = "m";
  // With one value of the pair set, only its own property is written.
  errored.actual = "only";
  errored.duration = Duration{1, 1};
  s.cases = {passed, failed, skipped, errored};
  run.suites.push_back(s);
  EXPECT_EQ(junit::write(run),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" time=\"2.000\">\n"
            "  <testsuite name=\"s&lt;1&gt;\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" time=\"1.500\">\n"
            "    <testcase name=\"p\" classname=\"C\" time=\"0.000123\">\n"
            "    </testcase>\n"
            "    <testcase name=\"f\" classname=\"C\">\n"
            "      <properties>\n"
            "        <property name=\"expected\" value=\"1\"/>\n"
            "        <property name=\"actual\" value=\"2\"/>\n"
            "      </properties>\n"
            "      <failure message=\"a&lt;b\">line1\nline2\tx&#13;</failure>\n"
            "      <system-out>o\n&quot;</system-out>\n"
            "      <system-err>e</system-err>\n"
            "    </testcase>\n"
            "    <testcase name=\"s\" classname=\"\">\n"
            "      <skipped/>\n"
            "    </testcase>\n"
            "    <testcase name=\"e&#10;x\" classname=\"\" time=\"1.000000001\">\n"
            "      <properties>\n"
            "        <property name=\"actual\" value=\"only\"/>\n"
            "      </properties>\n"
            "      <error message=\"m\"/>\n"
            "    </testcase>\n"
            "  </testsuite>\n"
            "</testsuites>\n");
}

TEST(JunitWriter, EscapeAndSeconds) {
  // Tab and newline become references here, as attributes need them. The apostrophe stays, because
  // the writer puts attributes in double quotes.
  EXPECT_EQ(junit::escape("\t\n\r\"&<>'\x7f"), "&#9;&#10;&#13;&quot;&amp;&lt;&gt;'\x7f");
  // The s suffix keeps the text after the zero byte. Control characters and U+FFFE and U+FFFF are
  // not allowed in XML 1.0 and are dropped, so "[31m" remains of the colour code, while U+FFFD is
  // kept. The literal is split before "d" because a hex escape would swallow it.
  EXPECT_EQ(junit::escape("a\0b\x1b[31mc\xEF\xBF\xBE\xEF\xBF\xBF" "d\xEF\xBF\xBD"s), "ab[31mcd\xEF\xBF\xBD");
  EXPECT_EQ(junit::escape("&#10;"), "&amp;#10;");
  struct Row {
    Duration d;
    const char* text;
  } rows[] = {{{1, 500'000'000}, "1.500"}, {{2, 0}, "2.000"},          {{0, 123'000}, "0.000123"},
              {{1, 1}, "1.000000001"},     {{0, 120'000'000}, "0.120"}, {{UINT64_MAX, 999'999'999}, "18446744073709551615.999999999"}};
  // The fraction has 3, 6 or 9 digits, the fewest that lose nothing: 120 ms gives ".120", 123,000
  // ns gives ".000123" and 1 ns needs nine.
  for (const Row& r : rows) EXPECT_EQ(junit::exact_seconds(r.d), r.text);
}

TEST(JunitWriter, WrittenRunsReadBack) {
  TestRun run;
  Case c = Case::make("n\xEF\xBF\xBE" "a\xEF\xBF\xBFme\x01", "cls\tx", CaseStatus::Failed);
  c.message = "first";
  c.details = "d1\n\td2";
  c.expected = "e\nx";
  c.actual = "a";
  c.stdout_text = "out & <stuff>";
  c.duration = Duration{123'456'789, 987'654'321};
  Case s = Case::make("skip", "", CaseStatus::Skipped);
  s.message = "why";
  run.suites.push_back(Suite{"suite \"q\"", {c, s, Case::make("ok", "", CaseStatus::Passed)}, Duration{0, 1}});
  run.suites.push_back(Suite{"", {}, std::nullopt});
  run.duration = Duration{7, 0};
  const TestRun back = read(junit::write(run));
  TestRun want = run;
  // The name is the one expected difference, as its three forbidden characters are dropped when
  // writing. The tab in the class name and the newline in the expected value survive as
  // references.
  want.suites[0].cases[0].name = "name";
  EXPECT_EQ(back, want);
  EXPECT_EQ(junit::write(back), junit::write(run));
}

}  // namespace
}  // namespace vorn_ext::diff::test_report::junit_test
