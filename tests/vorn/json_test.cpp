/*
 * Holds the JSON reader, writer and quoting helpers to exact text, spans and error messages. A
 * typical test runs text through Parser::parse into a Node tree and then through dumps, comparing
 * the written text with a literal or a golden table. Parser::parse also serves as the reference
 * for the pruned, bounded and tree-free readers, which must agree with it on success and on the
 * message. The tests share helpers and two KeepRule classes but no mutable state, so they can run
 * in any order; only the golden table test reads from disk.
 */
#include "vorn/json.h"
#include "vorn/json_source.h"
#include "vorn/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "test_support.h"
#include "vorn/pyformat.h"

namespace vorn::json {
namespace {

using testing::split_tabs;
using testing::unescape;

std::string short_name(TokenStyle style) {
  return std::string(style_name(style).substr(5));  // without "json."
}

// Token spans come first and key spans after them, so a key shows up twice: {"a": 1} yields
// 1-4:str among the tokens and 1-4:key at the end. The expected strings in the golden table and in
// SpansCoverEveryToken rely on this order.
std::string spans_text(const Dumped& d) {
  std::string out;
  auto add = [&](const TokenSpan& s) {
    if (!out.empty()) out += ' ';
    out += std::to_string(s.start) + "-" + std::to_string(s.end) + ":" + short_name(s.style);
  };
  for (const auto& s : d.spans) add(s);
  for (const auto& s : d.key_spans) add(s);
  return out;
}

// A parse failure is recorded without ending the test, since gtest's ASSERT macros cannot be used
// in a function that returns a value. The caller then gets an empty Dumped, so its own comparison
// usually fails as well.
Dumped dump_text(std::string_view text, JsonOptions options = {}) {
  auto node = Parser::parse(text);
  // The error is read only when the node is not ok, because the message operands are chosen by the
  // same test.
  EXPECT_TRUE(node.ok()) << text << ": " << (node.ok() ? "" : node.error().message());
  if (!node.ok()) return {};
  return dumps(node.value(), options);
}

// The default options indent by two spaces, so one-line output needs the indent removed. An empty
// string would not do: it still breaks lines, as WritesPythonLayout shows.
JsonOptions compact() {
  JsonOptions o;
  o.indent.reset();
  return o;
}

// Documents read by Python's json module and written back by json.dumps; the
// writer must give the same text, and whenever it vouches for its spans they must
// be exactly those the regular-expression highlighter finds.
TEST(Json, MatchesPythonDumpsOnGoldenTable) {
  // Binary mode keeps the bytes of the table as stored, with no newline translation on platforms
  // that do it.
  std::ifstream in(VORN_FIXTURES "/json/dumps.tsv", std::ios::binary);
  ASSERT_TRUE(in) << "missing golden table";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = split_tabs(line);
    // The six columns are input, indent name, sort flag, ascii flag, expected text and expected
    // spans. The check must come before the indexing below, which reads up to f[5].
    ASSERT_EQ(f.size(), 6u) << line;
    // Unescaping follows the split, so a tab that comes out of an escape stays inside its field
    // instead of starting a new one.
    const std::string input = unescape(f[0]);
    JsonOptions options;
    // Names other than "none" and "two" select the "->" indent. The optional<string> in the last
    // two arms gives the nested conditional one common type with nullopt.
    options.indent = f[1] == "none" ? std::nullopt
                     : f[1] == "two" ? std::optional<std::string>("  ")
                                     : std::optional<std::string>("->");
    options.sort_keys = f[2] == "1";
    options.ensure_ascii = f[3] == "1";
    auto node = Parser::parse(input);
    ASSERT_TRUE(node.ok()) << input << ": " << node.error().message();
    const Dumped d = dumps(node.value(), options);
    EXPECT_EQ(d.text, unescape(f[4])) << "input " << input << " indent " << f[1] << " sort "
                                      << f[2] << " ascii " << f[3];
    // Spans are compared only where the writer vouches for them; elsewhere they may differ from
    // the table without failing the test.
    if (d.spans_exact) {
      EXPECT_EQ(spans_text(d), f[5]) << "spans of " << d.text;
    }
    // An indent made of visible characters must make the writer withdraw its promise, so the span
    // check above can never run for these rows.
    if (f[1] == "arrow") {
      EXPECT_FALSE(d.spans_exact);
    }
    ++checked;
  }
  // Guards against a table that is empty or all comments, for which the loop would pass without
  // checking anything.
  EXPECT_GT(checked, 100);
}

// Pruned reads: nothing below the root, or members named "keep" (whole) of
// every element.
class KeepNone final : public KeepRule {
 public:
  // The rule is asked about what lies below the root, not about the root itself, so an object read
  // under it comes back as {} and not as an error.
  Keep member(std::size_t, std::string_view) const override { return Keep::None; }
  Keep element(std::size_t, std::size_t) const override { return Keep::None; }
};
class KeepNamed final : public KeepRule {
 public:
  // Keep::All takes the whole value without asking again: for {"keep": {"x": 1}} the inner x
  // survives although its own name would be refused.
  Keep member(std::size_t, std::string_view key) const override { return key == "keep" ? Keep::All : Keep::None; }
  // Keep::Some descends into an element and asks again for its members, so [{"a": 1, "keep": 2}]
  // becomes [{"keep": 2}]. An element that is a plain value, such as 4, is kept as it is.
  Keep element(std::size_t, std::size_t) const override { return Keep::Some; }
};

// Columns count from one and in characters, not bytes: in ["é" x] the x is the seventh byte but is
// reported at column 6. A bad number, escape or control character is reported at the start of its
// token, so [1.2.3] fails at column 2, while an unterminated plain string is reported at the end
// of the text.
TEST(Json, ParseErrorsCarryExactMessagesAndPositions) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The last row opens 10001 arrays and fails at the 10001st bracket, so 10000 nested containers
  // is the deepest the reader accepts.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"[", "EOF while parsing a value at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 6"},
      {"[1,]", "expected value at line 1 column 4"},
      {"nul", "expected value at line 1 column 1"},
      {"nan", "expected value at line 1 column 1"},
      {"inf", "expected value at line 1 column 1"},
      {"Nan", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xC2\xA0" "1", "expected value at line 1 column 1"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"01", "invalid number at line 1 column 1"},
      {"1.", "invalid number at line 1 column 1"},
      {"[1.2.3]", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-I", "invalid number at line 1 column 1"},
      {"1e", "invalid number at line 1 column 1"},
      {"1e+", "invalid number at line 1 column 1"},
      {"2-3", "invalid number at line 1 column 1"},
      {"-01", "invalid number at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 5"},
      {"[\"\\u12\"]", "EOF while parsing a string at line 1 column 2"},
      {"{", "key must be a string at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "expected `:` at line 1 column 5"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "expected `,` or `]` at line 1 column 3"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"[\"\xC3\xA9\" x]", "expected `,` or `]` at line 1 column 6"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1", "expected `,` or `}` at line 1 column 7"},
      {"{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"nullx", "trailing characters at line 1 column 5"},
      {"{} \n }", "trailing characters at line 2 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 1"},
      {"[1, \"x\ny\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
      {"[\"x\", \"a\\qb\"]", "invalid escape at line 1 column 7"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 1"},
      // A lone surrogate before the fatal problem: the strict decoder's message.
      {"\"\\ud800\\u0041\t\"", "lone leading surrogate in hex escape at line 1 column 1"},
      {"\"\\udc00\t\"", "lone leading surrogate in hex escape at line 1 column 1"},
      {"\"\\ud800x\\q\"", "unexpected end of hex escape at line 1 column 1"},
      // Forms the source check gives up on, before the error.
      {R"({"a": 1, "a": 2,})", "key must be a string at line 1 column 17"},
      {R"([{"a\"b": 1}, {"\u0061": 2} 3])", "expected `,` or `]` at line 1 column 29"},
      {R"(["a\\", "\ud800", x])", "expected value at line 1 column 19"},
      {std::string(10001, '['),
       "maximum recursion depth exceeded while decoding a JSON array from a unicode string at line 1 "
       "column 10001"},
  };
  // Four readers get the same text and must give the same message, so a change to one error path
  // has to be made in the others too.
  for (const auto& c : cases) {
    const auto r = Parser::parse(c.text);
    // Stops here if the text was accepted, since error() on the following lines needs a failed
    // result.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind(), VornError::Kind::Json);
    EXPECT_EQ(r.error().message(), c.message) << c.text;
    // A pruned read checks what it lets go as a whole read does.
    const auto pruned = Parser::parse_pruned(c.text, KeepNone());
    ASSERT_FALSE(pruned.ok()) << c.text;
    EXPECT_EQ(pruned.error().message(), c.message) << c.text;
    // So does the check without a tree, and the bounded read.
    const std::optional<VornError> first = Parser::first_error(c.text);
    ASSERT_TRUE(first.has_value()) << c.text;
    EXPECT_EQ(first->message(), c.message) << c.text;
    const auto bounded = Parser::parse_bounded(c.text);
    ASSERT_FALSE(bounded.ok()) << c.text;
    EXPECT_EQ(bounded.error().message(), c.message) << c.text;
  }
  // Each opening is five characters long, so the 10001st brace stands at 10000 * 5 + 1 = 50001.
  // The message names an object here and an array in the table above.
  std::string objects;
  for (int i = 0; i < 10001; ++i) objects += "{\"a\":";
  const auto r = Parser::parse(objects);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "maximum recursion depth exceeded while decoding a JSON object from a unicode string at "
            "line 1 column 50001");
  // rfind with position 0 is a prefix test: to_string puts the error's kind in front of the text
  // that message() returns alone.
  EXPECT_EQ(r.error().to_string().rfind("json parse error: maximum", 0), 0u);
}

// A bounded read of a text of small values checks the rest of the text
// without a tree once the tree is several times the text's size, from within
// the containers open there: it fails as a whole read fails, or reads the
// same tree.
TEST(Json, BoundedReadsCheckTheRestWithoutATree) {
  // 4000 one-digit numbers take 8000 characters, while their nodes need far more memory than that,
  // which is what drives a bounded read to go on without a tree.
  std::string ones;
  for (int i = 0; i < 4000; ++i) ones += "1,";
  // The two bracket rows pin the depth across the switch: the outer array plus 10000 more is one
  // too many and fails, while the outer array plus 9999 is exactly the limit and passes. The
  // remaining check therefore has to count the containers already open.
  const std::string cases[] = {
      "[" + ones + "]",
      "[" + ones + "1",
      "[" + ones + "1 2]",
      "[" + ones + "\"a\\qb\"]",
      "[" + ones + "\"abc",
      "[" + ones + std::string(10000, '[') + std::string(10000, ']') + "]",
      "[" + ones + std::string(9999, '[') + std::string(9999, ']') + "]",
      R"({"k": [)" + ones + R"(1], "x" 1})",
      R"({"k": [)" + ones + R"(1], "x": {"y": [1, 2, {"z": }]}})",
      R"({"k": [)" + ones + R"(1]} x)",
      R"({"k": [)" + ones + R"(1], "k": [[], {}, "\ud800", NaN, -Infinity, 1e999]})",
      R"([{"\u0061": 1}, )" + ones + R"({"a": 1, "a": [2]}])",
  };
  for (const std::string& text : cases) {
    const auto whole = Parser::parse(text);
    const auto bounded = Parser::parse_bounded(text);
    const std::optional<VornError> first = Parser::first_error(text);
    // The texts run to thousands of characters and differ mainly at the end, so the last 16 bytes
    // label a failure. The subtraction needs texts of at least 16 bytes, which the 8000 characters
    // of numbers ensure.
    const std::string_view end = std::string_view(text).substr(text.size() - 16);
    ASSERT_EQ(bounded.ok(), whole.ok()) << end;
    // first_error answers the opposite way round from the readers: a value means the text is bad,
    // an empty optional means it is well formed.
    ASSERT_EQ(first.has_value(), !whole.ok()) << end;
    if (!whole.ok()) {
      EXPECT_EQ(bounded.error().message(), whole.error().message()) << end;
      EXPECT_EQ(first->message(), whole.error().message()) << end;
    } else {
      // Trees are compared through their compact text, which shows order, merged keys and nesting.
      EXPECT_EQ(dumps(*bounded, compact()).text, dumps(*whole, compact()).text) << end;
    }
  }
}

// The check without a tree shows every string and key to a probe as read.
TEST(Json, FirstErrorShowsStringsAsRead) {
  // The probe looks for the character U+0007 itself. In the fourth row the JSON text has an
  // escaped backslash before u0007, which reads as six ordinary characters, so the probe must not
  // fire there.
  const auto bell = [](std::string_view s) { return s.find('\a') != std::string_view::npos; };
  const std::pair<const char*, bool> cases[] = {
      {R"({"a": ["b", 1, {"c": null}]})", false},
      {R"({"a": ["b", 1, {"c": "x\u0007"}]})", true},
      {R"({"a": ["b", 1, {"\u0007": 2}]})", true},
      {R"(["\\u0007"])", false},
      {R"("\u0007")", true},
  };
  for (const auto& [text, rung] : cases) {
    // Starts as the opposite of the expected answer, so the check below passes only if first_error
    // really stored a result, whether that is true or false.
    bool probed = !rung;
    // A probe that fires is not an error: the text is well formed, so the returned optional stays
    // empty.
    EXPECT_FALSE(Parser::first_error(text, bell, &probed).has_value()) << text;
    EXPECT_EQ(probed, rung) << text;
  }
}

// A pruned read keeps what its rule keeps, in order (a repeated kept key
// merging as ever), fails where a whole read fails, and tells whether what
// it let go held a non-finite word or a string that is not UTF-8.
TEST(Json, PrunedReadsKeepWhatTheRuleKeeps) {
  struct Case {
    std::string text;
    std::string kept;  // compact, or the error
    // Speaks only of what was let go: {"keep": NaN} gives false because the NaN is still in the
    // tree, while a NaN under a dropped member gives true. A dropped key with a lone surrogate
    // counts too, but a proper surrogate pair does not.
    bool dropped_nonstandard;
  };
  const Case cases[] = {
      {R"([{"a": 1, "keep": {"x": [1, {"y": 2}]}, "b": [3]}, 4, [{"keep": 5}], {"keep": 6, "keep": 7}])",
       R"([{"keep": {"x": [1, {"y": 2}]}}, 4, [{"keep": 5}], {"keep": 7}])", false},
      {R"({"keep": 1, "a": {"b": NaN}})", R"({"keep": 1})", true},
      {R"({"keep": 1, "a": ["\ud800"]})", R"({"keep": 1})", true},
      {R"({"keep": 1, "\udc00": 2})", R"({"keep": 1})", true},
      {R"({"keep": 1, "a": ["\ud83d\ude00", 1e5, -Infinity]})", R"({"keep": 1})", true},
      {R"({"keep": 1, "a": ["\ud83d\ude00", 1e5, "x"]})", R"({"keep": 1})", false},
      {R"({"keep": NaN})", R"({"keep": NaN})", false},
      {R"({"a": [1, {"b": [}]})", "expected value at line 1 column 18", false},
      {R"({"a": "x\qy", "keep": 1})", "invalid escape at line 1 column 7", false},
      {R"({"a": 01})", "invalid number at line 1 column 7", false},
      {R"({"a": [1, 2,]})", "", false},
      {R"(7)", "7", false},
  };
  for (const Case& c : cases) {
    const auto whole = Parser::parse(c.text);
    const auto pruned = Parser::parse_pruned(c.text, KeepNamed());
    // Dropped parts are still parsed in full, so a mistake inside a refused member must fail the
    // pruned read as well.
    ASSERT_EQ(pruned.ok(), whole.ok()) << c.text;
    if (!whole.ok()) {
      EXPECT_EQ(pruned.error().message(), whole.error().message()) << c.text;
      // An empty expectation on a failing row means that only agreement with the whole read is
      // asked for.
      if (!c.kept.empty()) {
        EXPECT_EQ(pruned.error().message(), c.kept) << c.text;
      }
      // A failed read has no root to dump, so the checks on the kept tree are skipped.
      continue;
    }
    EXPECT_EQ(dumps(pruned->root, compact()).text, c.kept) << c.text;
    EXPECT_EQ(pruned->dropped_nonstandard, c.dropped_nonstandard) << c.text;
  }
  const auto root_only = Parser::parse_pruned(R"({"a": [1, 2], "b": {"c": 3}})", KeepNone());
  ASSERT_TRUE(root_only.ok());
  EXPECT_EQ(dumps(root_only->root, compact()).text, "{}");
}

// A view of a file as it stands keeps a number that overflows a double as
// written, in the reader and in the writer from the text alike.
TEST(Json, NumbersPastADoubleAsWritten) {
  // The second argument turns on keeping overflowing numbers as written. It leaves other numbers
  // alone: 2.50 fits a double and is still written as 2.5.
  auto tree = Parser::parse("[1e400, -1E400, 2.50]", true);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(dumps(*tree, JsonOptions()).text, "[\n  1e400,\n  -1E400,\n  2.5\n]");
  auto bounded = Parser::parse_bounded("[1e400]", true);
  ASSERT_TRUE(bounded.ok());
  EXPECT_EQ(bounded->elements()[0].kind(), Node::Kind::Number);
  // Without the flag the same text becomes a NonFinite node, which would be written as Infinity.
  // The pair of checks shows that the flag changes the node's kind and not just its output.
  EXPECT_EQ(Parser::parse("[1e400]")->elements()[0].kind(), Node::Kind::NonFinite);
  JsonOptions as_written;
  as_written.numbers_as_written = true;
  const std::string text = "[1e400, 1.50]";
  // The facts come from this text and these options, and the writer below is built from the same
  // three values; they belong together.
  const std::optional<SourceFacts> facts = check_source(text, as_written);
  ASSERT_TRUE(facts);
  SourceWriter writer(text, as_written, *facts);
  // One MarkedDump is reused for each piece, so its text has to be appended to the total before
  // the next call replaces it.
  MarkedDump out;
  std::string all;
  while (writer.next(out, 1 << 16)) all += out.text;
  EXPECT_NE(all.find("1e400"), std::string::npos) << all;
  EXPECT_EQ(all.find("Infinity"), std::string::npos) << all;
}

TEST(Json, ReadsValuesAsPythonDoes) {

  // The first rows show integers and floats parting ways: -0 is an integer and loses its sign,
  // -0.0 is a float and keeps it. Likewise a long integer keeps all its digits, while a float
  // switches to an exponent from 1e+16 upward and below 0.0001, as in Python's repr.
  const std::pair<const char*, const char*> cases[] = {
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"1E400", "Infinity"},
      {"-1e400", "-Infinity"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"1.50", "1.5"},
      {"10000000000000000.0", "1e+16"},
      {"100000.0", "100000.0"},
      {"0.00001", "1e-05"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"[NaN, Infinity, -Infinity]", "[NaN, Infinity, -Infinity]"},
      {"{\"a\": 1, \"b\": 2, \"a\": 3}", "{\"a\": 3, \"b\": 2}"},
      {" \t\r\n[1 ,\t2]\n", "[1, 2]"},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\ud800\"", "\"\\ud800\""},
      {"\"\\ud800\\u0041\"", "\"\\ud800A\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(dump_text(text, compact()).text, written) << text;

  auto node = Parser::parse("[\"\\ud800\", \"\\udc00x\"]");
  ASSERT_TRUE(node.ok());
  EXPECT_EQ(node->elements()[0].text(), "\xED\xA0\x80");
  EXPECT_EQ(node->elements()[1].text(), "\xED\xB0\x80x");
  JsonOptions ascii = compact();
  ascii.ensure_ascii = true;
  EXPECT_EQ(dumps(node.value(), ascii).text, "[\"\\ud800\", \"\\udc00x\"]");

  auto repeated = Parser::parse("{\"a\": [1], \"b\": 2, \"a\": {\"c\": 3}}");
  ASSERT_TRUE(repeated.ok());
  ASSERT_EQ(repeated->members().size(), 2u);
  EXPECT_EQ(repeated->members()[0].first, "a");
  // The later value replaces the earlier one outright: the array under "a" is gone, and the object
  // takes its place ahead of "b".
  EXPECT_EQ(repeated->members()[0].second.kind(), Node::Kind::Object);
  // Takes the inside of a string, without quotes, and returns nullopt for an escape JSON does not
  // have.
  EXPECT_EQ(decode_with_surrogates("a\\ud800\\n"), std::optional<std::string>("a\xED\xA0\x80\n"));
  EXPECT_EQ(decode_with_surrogates("a\\x"), std::nullopt);
  // Asking a node for a payload of another kind gives an empty one.
  EXPECT_TRUE(Node::boolean(true).text().empty());
  EXPECT_TRUE(Node::string("x").elements().empty());
  EXPECT_FALSE(Node::null().as_bool());
}

// Objects small and large, and a small one read after a large one: every
// repeated key keeps its first place and takes its last value.
TEST(Json, RepeatedKeysMergeAtAnySize) {
  // The counts lie on both sides of 8 and 16 and reach 300, so lookups of repeated keys are tried
  // in objects of very different size.
  for (const int count : {1, 7, 8, 9, 16, 17, 40, 300}) {
    // With count 1 the text is [{"k0": 0, "k0": 1000}, {"k1": 1, "k0": 0, "k1": 2}] and the result
    // [{"k0": 1000}, {"k1": 2, "k0": 0}].
    std::string text = "[{";
    std::string expected = "[{";
    for (int i = 0; i < count; ++i) {
      text += fmt::format("{}\"k{}\": {}", i ? ", " : "", i, i);
      expected += fmt::format("{}\"k{}\": {}", i ? ", " : "", i, i % 3 == 0 ? i + 1000 : i);
    }
    // Repeats each third key after all first uses, which is why the expected line above gives i +
    // 1000 where i % 3 is 0.
    for (int i = 0; i < count; i += 3) text += fmt::format(", \"k{}\": {}", i, i + 1000);
    // The second object reuses k0 and k1 in the other order, so keys remembered from the first
    // object would show up as a changed order or value.
    text += "}, {\"k1\": 1, \"k0\": 0, \"k1\": 2}]";
    expected += "}, {\"k1\": 2, \"k0\": 0}]";
    EXPECT_EQ(dump_text(text, compact()).text, expected) << count;
  }
}

// The double a number reads as, in Python's repr: the general road of the reader.
std::string repr_of_double(const std::string& number) {
  double d = 0;
  // from_chars leaves d unchanged when the number is out of range, so this reference holds only
  // for numbers within a double's range. The callers ask for it only after short_float_repr has
  // accepted the number.
  std::from_chars(number.data(), number.data() + number.size(), d);
  return pyformat::float_repr(d);
}

// A decimal of up to 15 significant digits survives the trip through a double, so its own digits
// already give the repr. The rows pin that limit and the exponent range: 1e300 is accepted and
// 1e301 refused. Trailing zeros do not count, so 123456789012345.0 still qualifies.
TEST(Json, ShortFloatsAreWrittenFromTheirDigitsAsTheDoubleWould) {
  // (number, whether its digits are enough)
  const std::pair<const char*, bool> cases[] = {
      {"1.5", true},        {"-0.25", true},           {"1.50", true},       {"0.0", true},
      {"-0.0", true},       {"0e5", true},             {"-0.000E-3", true},  {"100.0", true},
      {"0.0001", true},     {"0.00001", true},         {"0.000099", true},   {"1e15", true},
      {"1e16", true},       {"1.2345e+16", true},      {"12.5e-7", true},    {"1002.968907", true},
      {"123456789012345.0", true}, {"0.100000000000000", true}, {"1E300", true}, {"1e-300", true},
      {"9.99999999999999e299", true},
      {"3.141592653589793", false},  // 16 digits
      {"1234567890123456.0", false}, {"0.1000000000000001", false}, {"1e301", false}, {"1e-301", false},
      {"1e400", false},     {"1e-400", false},         {"1e0000000000000000000001", true}, {"1e99999999", false},
  };
  std::string out;
  for (const auto& [number, fast] : cases) {
    // Reset for each row so that a refusal can be shown to leave the output string alone; a caller
    // may then fall back to the general conversion.
    out = "untouched";
    ASSERT_EQ(short_float_repr(number, out), fast) << number;
    if (fast) {
      EXPECT_EQ(out, repr_of_double(number)) << number;
    } else {
      EXPECT_EQ(out, "untouched") << number;
    }
  }
  // Random decimals of 1 to 17 digits, the point anywhere, with and without
  // an exponent.
  std::mt19937_64 rng(11);
  std::size_t fast = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::size_t digits = 1 + rng() % 17;
    std::string mantissa;
    for (std::size_t k = 0; k < digits; ++k) mantissa += static_cast<char>('0' + rng() % 10);
    // The point falls after digit number point, counted from zero, so the whole part has at least
    // one digit.
    const std::size_t point = rng() % digits;
    std::string whole = mantissa.substr(0, point + 1);
    // JSON allows no leading zeros, so 007 becomes 7. For 000 the search finds nothing and returns
    // npos; the minimum then leaves one zero standing instead of an empty whole part.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));  // no leading zeros
    // When the point lands after the last digit, a 0 is supplied, because a JSON number may not
    // end in a point. Digits 00725 with point 2 give 7.25, and with point 4 give 725.0.
    std::string number = (rng() % 2 ? "-" : "") + whole + "." + (point + 1 < digits ? mantissa.substr(point + 1) : "0");
    // Exponents run from -320 to 319, past both ends of the range the fast path accepts, so
    // refusals are drawn as well.
    if (rng() % 2) number += "e" + std::to_string(static_cast<int>(rng() % 640) - 320);
    if (short_float_repr(number, out)) {
      ++fast;
      ASSERT_EQ(out, repr_of_double(number)) << number;
    }
  }
  // Numbers the fast path refuses are skipped, so this makes sure that enough of the 20000 were
  // really compared.
  EXPECT_GT(fast, 5000u);
}

TEST(Json, WritesPythonLayout) {
  EXPECT_EQ(dump_text("[1, [2, 3], {}]").text, "[\n  1,\n  [\n    2,\n    3\n  ],\n  {}\n]");
  EXPECT_EQ(dump_text("[1, [2, 3], {}]", compact()).text, "[1, [2, 3], {}]");
  JsonOptions empty_indent;
  // An empty indent is not the same as none: each item still gets its own line, only without
  // leading space. Empty containers stay closed up as {} in either layout.
  empty_indent.indent = "";
  EXPECT_EQ(dump_text("{\"a\": [1]}", empty_indent).text, "{\n\"a\": [\n1\n]\n}");
  JsonOptions sorted = compact();
  sorted.sort_keys = true;
  // Sorting reaches nested objects too, and a shorter key goes before a longer one it begins, so
  // "a" precedes "aa".
  EXPECT_EQ(dump_text("{\"b\": 1, \"\xC3\xA9\": 2, \"a\": {\"z\": 0, \"y\": 1}, \"aa\": 3}", sorted).text,
            "{\"a\": {\"y\": 1, \"z\": 0}, \"aa\": 3, \"b\": 1, \"\xC3\xA9\": 2}");
}

TEST(Json, QuotesLikePythonAndNeverPassesControlCharacters) {
  struct Case {
    std::string bytes;
    const char* plain;
    const char* ascii;
  };
  const Case cases[] = {
      {"a\"b\\c/", "\"a\\\"b\\\\c/\"", "\"a\\\"b\\\\c/\""},
      {std::string("\b\f\n\r\t\x01\x1b\0", 8), "\"\\b\\f\\n\\r\\t\\u0001\\u001b\\u0000\"",
       "\"\\b\\f\\n\\r\\t\\u0001\\u001b\\u0000\""},
      {"\x7f", "\"\x7f\"", "\"\\u007f\""},
      {"\xC2\x85\xC2\x9B[31m\xC2\x9F", "\"\\u0085\\u009b[31m\\u009f\"", "\"\\u0085\\u009b[31m\\u009f\""},
      {"\xC2\xA0\xC3\xA9", "\"\xC2\xA0\xC3\xA9\"", "\"\\u00a0\\u00e9\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", "\"\\ud83d\\ude00\""},
      {"\xED\xA0\x80", "\"\\ud800\"", "\"\\ud800\""},
      {"a\xFF" "b\xC3", "\"a\\udcffb\\udcc3\"", "\"a\\udcffb\\udcc3\""},
      {"\xED\xA0", "\"\\udced\\udca0\"", "\"\\udced\\udca0\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_py(c.bytes, false), c.plain) << c.bytes;
    EXPECT_EQ(quote_py(c.bytes, true), c.ascii) << c.bytes;
  }
}

// Keys that are not UTF-8 (lone surrogates, stray bytes) are written so that the
// document reads back with every member, in sorted order under sort_keys.
TEST(Json, KeysThatAreNotUtf8StayDistinct) {
  // Each value names its key, so the order of the values alone tells how the keys were sorted.
  // U+FFFD is a key of its own here: replacing bad bytes with that character would merge several
  // members into one.
  const std::string document =
      "{\"\\ud800\": 1, \"\\udbff\": 2, \"\xFF\": 3, \"\xFE\": 4, \"\xEF\xBF\xBD\": 5, \"\\ue000\": 6, "
      "\"\\ud7ff\": 7}";
  for (const bool ascii : {false, true}) {
    for (const bool sort : {false, true}) {
      JsonOptions options = compact();
      options.ensure_ascii = ascii;
      options.sort_keys = sort;
      const Dumped written = dump_text(document, options);
      auto back = Parser::parse(written.text);
      ASSERT_TRUE(back.ok()) << written.text;
      // Reading back merges equal keys, so seven members prove that no two keys were written
      // alike.
      ASSERT_EQ(back->members().size(), 7u) << written.text;
      if (sort) {
        // U+D7FF, U+D800, U+DBFF, the bytes FE and FF (as U+DCFE, U+DCFF),
        // U+E000, U+FFFD.
        std::string order;
        for (const auto& [key, value] : back->members()) order += value.text();
        EXPECT_EQ(order, "7124365") << written.text;
      }
    }
  }
}

TEST(Json, SpansCoverEveryToken) {
  const Dumped d = dump_text("{\"a\": [1, 2.50, null, true, false, NaN, \"s\"], \"e\": {}}", compact());
  EXPECT_EQ(d.text, "{\"a\": [1, 2.5, null, true, false, NaN, \"s\"], \"e\": {}}");
  // Offsets are half-open and refer to the written text, not the input: 2.50 is written as 2.5 and
  // covers 10-13. NaN, commas and colons have no span, and square brackets carry the brace style.
  EXPECT_EQ(spans_text(d),
            "0-1:brace 1-4:str 6-7:brace 7-8:number 10-13:number 15-19:null 21-25:bool_true "
            "27-32:bool_false 39-42:str 42-43:brace 45-48:str 50-51:brace 51-52:brace 52-53:brace "
            "1-4:key 45-48:key");
  EXPECT_TRUE(d.spans_exact);
  const std::vector<Span> spans = text_spans(d);
  // The conversion keeps one Span for each token or key span, tokens first, which is why the last
  // one below is the key "e" at 45-48.
  ASSERT_EQ(spans.size(), d.spans.size() + d.key_spans.size());
  EXPECT_EQ(spans.front(), (Span{0, 1, StyleType("json.brace")}));
  EXPECT_EQ(spans[1], (Span{1, 4, StyleType("json.str")}));
  EXPECT_EQ(spans.back(), (Span{45, 48, StyleType("json.key")}));

  JsonOptions tabs;
  tabs.indent = "\t";
  EXPECT_TRUE(dump_text("[1]", tabs).spans_exact);
  JsonOptions dashes;
  dashes.indent = "--";
  EXPECT_FALSE(dump_text("[1]", dashes).spans_exact);
  // An escaped backslash right before the closing quote costs the promise of exact spans, in a
  // string or in a key. One in the middle, or an escaped quote at the end, does not, as the last
  // check shows.
  EXPECT_FALSE(dump_text("[\"x\\\\\"]").spans_exact);
  EXPECT_FALSE(dump_text("{\"k\\\\\": 1}").spans_exact);
  EXPECT_TRUE(dump_text("[\"x\\\\y\", \"q\\\"\"]").spans_exact);
}

// The marks the renderable takes are the writer's spans, the token spans then
// the key spans, put in order of start.
TEST(Json, MarkedDumpHoldsTheSpansInOrderOfStart) {
  const char* documents[] = {
      "{\"a\": [1, 2.50, null, true, false, NaN, \"s\"], \"e\": {}, \"\u00e9\": {\"k\": [[]]}}",
      "[\"x\\\\\", {\"k\\\\\": 1}]",
      "{\"b\": 1, \"a\": {\"z\": \"\\u0001\", \"y\": -Infinity}}",
      "[]",
      "\"lone\"",
  };
  JsonOptions sorted;
  sorted.sort_keys = true;
  JsonOptions ascii = compact();
  ascii.ensure_ascii = true;
  JsonOptions tabs;
  tabs.indent = "\t";
  for (const char* document : documents) {
    // The documents include one whose spans are not exact; its marks must still equal the lists,
    // since exactness and agreement between the two writers are separate matters.
    for (const JsonOptions& options : {JsonOptions(), compact(), sorted, ascii, tabs}) {
      auto node = Parser::parse(document);
      ASSERT_TRUE(node.ok()) << document;
      const Dumped lists = dumps(node.value(), options);
      const MarkedDump marked = dumps_marked(node.value(), options);
      EXPECT_EQ(marked.text, lists.text);
      EXPECT_EQ(marked.spans_exact, lists.spans_exact) << lists.text;
      EXPECT_TRUE(marked.fits);
      std::vector<std::tuple<std::size_t, std::size_t, std::size_t, TokenStyle>> expected;
      std::size_t order = 0;
      for (const auto* list : {&lists.spans, &lists.key_spans}) {
        // The counter runs on across both lists. A key's str and key spans start at the same
        // place, and the lower number puts the str first after sorting.
        for (const TokenSpan& span : *list) expected.emplace_back(span.start, order++, span.end, span.style);
      }
      // Sorts by start and then by order; the order numbers are unique, so end and style never
      // decide.
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(marked.marks.size(), expected.size()) << lists.text;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [start, place, end, style] = expected[i];
        const Mark& m = marked.marks[i];
        EXPECT_EQ(std::tuple(m.start, m.order, m.end, m.style),
                  std::tuple(start, place, end, static_cast<std::uint32_t>(style)))
            << lists.text << " mark " << i;
      }
    }
  }
}

TEST(Json, DeepDocumentsNeitherRecurseNorOverflow) {
  // Exactly 10000 levels, the deepest the reader allows; one more is the failing row in
  // ParseErrorsCarryExactMessagesAndPositions.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  auto parsed = Parser::parse(deep);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(dumps(parsed.value(), compact()).text, deep);
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "{\"k\": ";
    s += "0";
    for (int i = 0; i < 10000; ++i) s += "}";
    return s;
  }();
  auto objects = Parser::parse(deep_objects);
  ASSERT_TRUE(objects.ok());
  EXPECT_EQ(dumps(objects.value(), compact()).text, deep_objects);

  // Trees built directly may nest far deeper than the reader allows.
  Node root = Node::array({});
  Node* at = &root;
  // Even turns add an object holding an array under "k" and step into that array; odd turns add a
  // plain array. Each container gets a single child, so its vector never grows again and the
  // pointer to the child stays valid.
  for (int i = 0; i < 200'000; ++i) {
    at->elements().push_back(i % 2 ? Node::array({}) : Node::object({}));
    Node& child = at->elements().back();
    if (child.kind() == Node::Kind::Object) {
      child.members().emplace_back("k", Node::array({}));
      at = &child.members().back().second;
    } else {
      at = &child;
    }
  }
  const Dumped d = dumps(root, compact());
  // The root writes 2 characters, each of the 100000 objects 7 for its braces, key, colon and
  // space plus 2 for the inner array, and each plain array 2, which makes 1100002.
  EXPECT_EQ(d.text.size(), 2 + 100'000 * (2 + 7) + 100'000 * 2);
  {
    // The tree dies at the end of this block, so releasing it must not use a stack frame for each
    // level.
    Node moved = std::move(root);  // disposal of 200000 levels
  }
  // Moving a child over its own parent keeps the child.
  Node parent = Node::array({});
  parent.elements().push_back(Node::array({}));
  parent.elements()[0].elements().push_back(Node::boolean(true));
  // The source lives inside the target's own elements, so the assignment has to take the child's
  // contents out before it releases what the parent held.
  parent = std::move(parent.elements()[0]);
  ASSERT_EQ(parent.elements().size(), 1u);
  EXPECT_EQ(parent.elements()[0].kind(), Node::Kind::Bool);
}

}  // namespace
}  // namespace vorn::json
