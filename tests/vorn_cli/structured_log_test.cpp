// Log records as structured events, their field values, and the plain
// presentation of the log mode.
#include "vorn_cli/structured_log.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn_cli/json_lines.h"

namespace vorn_cli {
namespace {

using vorn::json::Node;
using vorn_ext::event::Value;

Node parse(std::string_view text) { return std::move(vorn::json::Parser::parse(text)).value(); }

TEST(StructuredLog, EventsKeepUnknownLevelsAsFields) {
  const structured_log::Event odd = structured_log::event_of(parse(R"({"level": "chatty", "message": "m"})"));
  EXPECT_EQ(odd.message, "m");
  EXPECT_EQ(odd.severity, std::nullopt);
  ASSERT_EQ(odd.fields.size(), 1u);
  EXPECT_EQ(odd.fields[0], (std::pair<std::string, std::string>{"level", "\"chatty\""}));

  const structured_log::Event warning = structured_log::event_of(parse(R"({"level": "WARNING"})"));
  EXPECT_EQ(warning.severity, structured_log::Severity::Warning);
  EXPECT_EQ(warning.message, std::nullopt);
  EXPECT_TRUE(warning.fields.empty());

  const structured_log::Event both = structured_log::event_of(parse(R"({"time": 1, "timestamp": "t", "msg": {"a": 1}})"));
  EXPECT_EQ(both.timestamp, "t");
  EXPECT_EQ(both.message, "{\"a\":1}");
  ASSERT_EQ(both.fields.size(), 1u);
  EXPECT_EQ(both.fields[0].first, "time");

  EXPECT_EQ(structured_log::event_of(parse("[1,2]")).message, "[1,2]");
}

// The level words of logcat, syslog and java.util.logging come out at the
// nearest of the six levels, in any letter case.
TEST(StructuredLog, OtherSystemsLevelWordsMapToTheNearestLevel) {
  using S = structured_log::Severity;
  const std::pair<const char*, S> cases[] = {
      {"V", S::Trace},       {"D", S::Debug},       {"I", S::Info},      {"W", S::Warning},  {"E", S::Error},
      {"F", S::Fatal},       {"notice", S::Info},   {"crit", S::Fatal},  {"alert", S::Fatal}, {"emerg", S::Fatal},
      {"err", S::Error},     {"SEVERE", S::Error},  {"FINE", S::Debug},  {"FINER", S::Trace}, {"FINEST", S::Trace},
      {"CONFIG", S::Info},   {"critical", S::Fatal}, {"Warning", S::Warning},
  };
  for (const auto& [word, severity] : cases) {
    const structured_log::Event e = structured_log::event_of(
        parse(std::string(R"({"level": ")") + word + R"(", "message": "m"})"));
    EXPECT_EQ(e.severity, severity) << word;
    EXPECT_TRUE(e.fields.empty()) << word;
  }
  EXPECT_EQ(structured_log::severity_of("X"), std::nullopt);
  EXPECT_EQ(structured_log::severity_of("fines"), std::nullopt);
}

TEST(StructuredLog, TypedValues) {
  const Value v = structured_log::typed(
      parse(R"({"n": null, "b": true, "i": -3, "u": 18446744073709551615, "f": 1.5, "s": "x", "l": [1, [2]], "m": {}})"));
  const auto& map = std::get<Value::Map>(v.value);
  ASSERT_EQ(map.size(), 8u);
  EXPECT_TRUE(map[0].second.is_null());
  EXPECT_EQ(map[1].second, Value(true));
  EXPECT_EQ(map[2].second, Value(std::int64_t{-3}));
  EXPECT_EQ(map[3].second, Value(std::uint64_t{18446744073709551615ull}));
  EXPECT_EQ(map[4].second, Value(1.5));
  EXPECT_EQ(map[5].second, Value(std::string("x")));
  EXPECT_EQ(map[6].second, Value(Value::List{Value(std::int64_t{1}), Value(Value::List{Value(std::int64_t{2})})}));
  EXPECT_EQ(map[7].second, Value(Value::Map{}));
}

TEST(StructuredLog, PlainRecords) {
  EXPECT_EQ(format_log_record(parse(R"({"time": "12:00", "level": "warn", "msg": "disk low", "disk": "/dev/sda"})")),
            "12:00 WARN disk low {\"disk\":\"/dev/sda\"}");
  EXPECT_EQ(format_log_record(parse(R"({"level": 30, "message": "x"})")), "30 x");
  EXPECT_EQ(format_log_record(parse("{}")), "{}");
  EXPECT_EQ(format_log_record(parse("[1, 2]")), "[1,2]");
  EXPECT_EQ(compact_json(parse(R"({"a": [1, {"b": "\u001b"}], "c": null})")), R"({"a":[1,{"b":"\u001b"}],"c":null})");
}

// A record's time, level and field names head or label its line: a line break
// in one of them would start a line that reads as another record. They are
// shown on one line; the message keeps its own line breaks.
TEST(StructuredLog, LineBreaksInTimeLevelOrNamesDoNotSplitTheRecord) {
  const Node record = parse(R"({"time": "12:00\n12:01 ERROR forged", "level": "in\nfo", "msg": "two\nlines", "k\nx": "v\n"})");
  EXPECT_EQ(format_log_record(record), "12:00\u240a12:01 ERROR forged IN\u240aFO two\nlines {\"k\\nx\":\"v\\n\"}");
  const vorn::Console console = vorn::testing::make_console(200);
  const std::string shown = vorn::testing::plain(console.render(*structured_log::event(record, false)));
  EXPECT_EQ(shown, "12:00\u240a12:01 ERROR forged two\nlines level=\"in\\nfo\" k\u240ax=\"v\\n\"") << shown;
}

// Only the twelve bidi controls become escapes; other characters that share
// their first byte, and controls (pictured elsewhere), stay as they are.
TEST(StructuredLog, BidiControlsBecomeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a\u2014b\u2026 \u0628\u200d", "a\u2014b\u2026 \u0628\u200d"},
      {"x\u202Ey", "x\\u{202E}y"},
      {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
       "\\u{061C}\\u{200E}\\u{200F}\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"\u2066\x1b[1m", "\\u{2066}\x1b[1m"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(structured_log::bidi_visible(in), out) << in;
}

// Python's json writes a name it could not decode with a lone surrogate
// escape; the reader keeps it as three bytes that are no character, and each
// of the log views shows it as one U+FFFD, where the JSON text keeps its
// escape.
TEST(StructuredLog, LoneSurrogateIsOneReplacementCharacter) {
  const Node record = parse(R"({"msg": "open /srv/a\udcff.txt", "level": "info", "f\ud800": "\udfff", "e": "x\ud83d\ude00"})");
  EXPECT_EQ(format_log_record(record), "INFO open /srv/a\uFFFD.txt {\"f\\ud800\":\"\\udfff\",\"e\":\"x\U0001F600\"}");
  const structured_log::Event e = structured_log::event_of(record);
  EXPECT_EQ(e.message, "open /srv/a\uFFFD.txt");
  ASSERT_EQ(e.fields.size(), 2u);
  EXPECT_EQ(e.fields[0], (std::pair<std::string, std::string>{"f\uFFFD", "\"\\udfff\""}));
  EXPECT_EQ(structured_log::event_of(parse(R"({"time": "\ud800", "msg": 1})")).timestamp, "\uFFFD");
  // Sanitised (the default), every string and key holding one shows one.
  EXPECT_EQ(*sanitize_json_source(R"({"k\udcff": ["a\ud800\u001b"]})"), "{\"k\uFFFD\":[\"a\uFFFD\xE2\x90\x9B\"]}");
  EXPECT_EQ(shown_string("\xEF\xBF\xBD plain \u00e9"), "\xEF\xBF\xBD plain \u00e9");
}

TEST(StructuredLog, SanitisingReachesKeysAtAnyDepth) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "[";
  deep += "\"\\u001b\"";
  for (int i = 0; i < 5000; ++i) deep += "]";
  auto clean = sanitize_json_source(deep);
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->find("\\u001b"), std::string::npos);
  EXPECT_EQ(*sanitize_json_source(R"({"\u001bkey": "v\u0007"})"), "{\"\xE2\x90\x9Bkey\":\"v\xE2\x90\x87\"}");
}

}  // namespace
}  // namespace vorn_cli
