/*
 * Runs YAML texts through yaml::parse and checks the Node trees, the typing of scalars, anchors
 * and aliases, positions and errors, and lastly the guess made by yaml::looks_like. Trees are
 * mostly compared as compact JSON, with kinds and meta checked where JSON cannot show the
 * difference. Inputs that must parse go through read, while failing ones are handed to
 * expect_error. A few helper functions build the long texts that reach the limits on nesting, node
 * count and expanded size.
 */
#include "vorn_ext/data/yaml.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/support.h"

namespace vorn_ext::data {
namespace yaml_test {

// Reports a failed parse without ending the test and gives back a default Node in its place, so
// the remaining rows of a table are still checked.
Node read(std::string_view text) {
  auto r = yaml::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().fmt());
  return r.ok() ? r.value() : Node();
}

// The number of documents decides the outermost node: none gives null, one gives its own value,
// and several give a list in order. Neither the null of an empty text nor that list has a
// position.
TEST(DataYaml, Documents) {
  EXPECT_EQ(read("").value.kind(), Value::Kind::Null);
  EXPECT_EQ(read("# only a comment\n").value.kind(), Value::Kind::Null);
  EXPECT_FALSE(read("").meta->position.has_value());
  const Node two = read("a: 1\n---\nb: 2\n");
  EXPECT_EQ(compact_json(two), R"([{"a":1},{"b":2}])");
  EXPECT_FALSE(two.meta->position.has_value());
  const Node one = read("a: 1\n");
  EXPECT_EQ(one.value.kind(), Value::Kind::Map);
  // A byte order mark after a header comment, at the start of a line.
  EXPECT_EQ(compact_json(read("# header\n\xEF\xBB\xBFkey: v\nother: [1, 2]\n")), R"({"key":"v","other":[1,2]})");
  // A byte order mark is dropped at the start of a line, here before the first comment and again
  // before k, but kept as a character inside the quoted string.
  EXPECT_EQ(compact_json(read("\xEF\xBB\xBF# a\n# b\n\xEF\xBB\xBFk: \"x\xEF\xBB\xBFy\"\n")), "{\"k\":\"x\xEF\xBB\xBFy\"}");
}

TEST(DataYaml, PositionsOfValuesAreTheirKeys) {
  // The value 1 stands at column 6, yet its position is that of its key b, column 3. A sequence
  // item has no key and reports its own start, so y is at column 7, after the dash.
  const Node doc = read("a:\n  b: 1\n  c:\n    - x\n    - y\n");
  const Node* b = doc.at(Path::from_str("a.b").value());
  EXPECT_EQ(b->meta->position, (Position{2, 3}));
  const Node* c = doc.at(Path::from_str("a.c").value());
  EXPECT_EQ(c->meta->position, (Position{3, 3}));
  EXPECT_EQ(c->value.as_seq()->at(1).meta->position, (Position{5, 7}));
}

TEST(DataYaml, AnchorsAndAliases) {
  // An alias yields a copy of the anchored value that records the alias name but not the anchor,
  // and takes the position of the key it sits under.
  const Node doc = read("base: &b {x: 1}\nc: *b\n<<: *b\n");
  const Node* c = doc.get("c");
  EXPECT_EQ(compact_json(*c), R"({"x":1})");
  EXPECT_EQ(c->meta->alias, "b");
  EXPECT_EQ(c->meta->anchor, std::nullopt);
  EXPECT_EQ(c->meta->position, (Position{2, 1}));
  EXPECT_EQ(doc.get("base")->meta->anchor, "b");
  // "<<" is an ordinary key here and merges nothing. The size check alone would not show this: a
  // merge would leave base, c and x, which is also three entries.
  EXPECT_NE(doc.get("<<"), nullptr);
  EXPECT_EQ(doc.value.as_map()->size(), 3u);
  // An anchored key can be aliased; a redefinition wins for later aliases.
  const Node keys = read("&k a: 1\nb: *k\nx: &v 1\nx2: &v 2\ny: *v\n");
  EXPECT_EQ(*keys.get("b")->value.as_str(), "a");
  EXPECT_EQ(*keys.get("y")->value.as_int(), 2);
  // Complex keys become their compact JSON text.
  EXPECT_NE(read("? [1, 2]\n: v\n").get("[1,2]"), nullptr);
}

TEST(DataYaml, ScalarTyping) {
  // The kind is checked beside the JSON because digits alone do not tell it: 9223372036854775808
  // is a UInt, while 18446744073709551616 looks just as whole but is a Float.
  struct Case {
    std::string_view text;
    std::string_view json;  // compact JSON of [value], "str:" prefix for strings
    Value::Kind kind;
  };
  // Only a lower-case, unsigned 0x or 0o prefix marks another base, and 0777 is plain decimal 777.
  // Quotes win over a tag, so !!int "42" stays a string, and !!float 3 stays an Int. An integer
  // goes to Int if it fits, then to UInt, and only then to Float. Words count in certain spellings
  // only: True is a Bool, tRUE a string.
  const Case cases[] = {
      {"0x1F", "31", Value::Kind::Int},
      {"0xFFFFFFFFFFFFFFFF", "18446744073709551615", Value::Kind::UInt},
      {"0x00000000000000001", "1", Value::Kind::Int},
      {"0o17", "15", Value::Kind::Int},
      {"-0x1F", "\"-0x1F\"", Value::Kind::Str},
      {"0X1F", "\"0X1F\"", Value::Kind::Str},
      {"0b101", "\"0b101\"", Value::Kind::Str},
      {"1_000", "\"1_000\"", Value::Kind::Str},
      {"yes", "\"yes\"", Value::Kind::Str},
      {"\"42\"", "\"42\"", Value::Kind::Str},
      {"!!str 42", "\"42\"", Value::Kind::Str},
      {"!!int \"42\"", "\"42\"", Value::Kind::Str},
      {"!!float 3", "3", Value::Kind::Int},
      {"9223372036854775807", "9223372036854775807", Value::Kind::Int},
      {"9223372036854775808", "9223372036854775808", Value::Kind::UInt},
      // Beyond 64 bits: the nearest double, shown and written as written.
      {"18446744073709551616", "18446744073709551616", Value::Kind::Float},
      {"-9223372036854775809", "-9223372036854775809", Value::Kind::Float},
      // ... as a JSON number: no plus sign, no leading zeros.
      {"+18446744073709551616", "18446744073709551616", Value::Kind::Float},
      {"000018446744073709551616", "18446744073709551616", Value::Kind::Float},
      {"-0009223372036854775809", "-9223372036854775809", Value::Kind::Float},
      {"0777", "777", Value::Kind::Int},
      {"+12", "12", Value::Kind::Int},
      {"1e3", "1000.0", Value::Kind::Float},
      {"1.", "1.0", Value::Kind::Float},
      {".5", "0.5", Value::Kind::Float},
      {"-.5", "-0.5", Value::Kind::Float},
      {"1.5E+3", "1500.0", Value::Kind::Float},
      {"1e", "\"1e\"", Value::Kind::Str},
      {"e5", "\"e5\"", Value::Kind::Str},
      {".", "\".\"", Value::Kind::Str},
      {"1.2.3", "\"1.2.3\"", Value::Kind::Str},
      {"2001-12-14", "\"2001-12-14\"", Value::Kind::Str},
      {"~", "null", Value::Kind::Null},
      {"NULL", "null", Value::Kind::Null},
      {"True", "true", Value::Kind::Bool},
      {"tRUE", "\"tRUE\"", Value::Kind::Str},
      {"+.nan", "\"+.nan\"", Value::Kind::Str},
  };
  for (const Case& c : cases) {
    // Each text is read as the only item of a block sequence, which front() then takes out.
    const Node doc = read("- " + std::string(c.text));
    const Node& item = doc.value.as_seq()->front();
    EXPECT_EQ(item.value.kind(), c.kind) << c.text;
    EXPECT_EQ(compact_json(item), c.json) << c.text;
  }
  // 1e400 is too large for a double and becomes infinity. NaN never equals itself, so it needs
  // isnan rather than a comparison.
  const Node special = read("[1e400, .inf, -.Inf, .NaN]");
  EXPECT_EQ(*special.value.as_seq()->at(0).value.as_float(), HUGE_VAL);
  EXPECT_EQ(*special.value.as_seq()->at(2).value.as_float(), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(*special.value.as_seq()->at(3).value.as_float()));
  // Plain keys keep their text.
  // Collection keys are their compact JSON, keys inside them included.
  EXPECT_EQ(compact_json(read("{? {? [1, \"a\"] : 1} : 2, [x]: 3}")), R"({"{\"[1,\\\"a\\\"]\":1}":2,"[\"x\"]":3})");
  const Node keys = read("1.0: a\n0x10: b\n~: c\n");
  EXPECT_EQ(compact_json(keys), R"({"1.0":"a","0x10":"b","~":"c"})");
}

TEST(DataYaml, NextLineAndSeparatorsAreOrdinaryCharacters) {
  // NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029)
  // break no line: quoted, plain, in block scalars, in keys and in comments
  // they are kept as they are, and the lines after them keep their numbers.
  const std::string nel = "\xC2\x85", ls = "\xE2\x80\xA8", ps = "\xE2\x80\xA9";
  // Of the three characters only NEL is escaped in the JSON output; the two separators are written
  // raw, so the expected strings use ls and ps directly.
  const std::string nel_json = "\\u0085";  // as JSON writes it
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a: \"x" + nel + "y\"\nb: 1", "{\"a\":\"x" + nel_json + "y\",\"b\":1}"},
      {"a: x" + nel + "y\nb: 1", "{\"a\":\"x" + nel_json + "y\",\"b\":1}"},
      {"a: x " + ls + " y", "{\"a\":\"x " + ls + " y\"}"},
      {"a: |\n  x" + ps + "y\nb: 1", "{\"a\":\"x" + ps + "y\\n\",\"b\":1}"},
      {"k: v # note" + ls + "b: 1", "{\"k\":\"v\"}"},
      {"\"" + ls + "k\": " + nel + "\nc: \"\\N\\L\\P\"", "{\"" + ls + "k\":\"" + nel_json + "\",\"c\":\"" + nel_json + ls + ps + "\"}"},
      // A text that holds private-use characters keeps them.
      {"a: \xEF\xA3\xBF" + nel + "\xEE\x80\x80", "{\"a\":\"\xEF\xA3\xBF" + nel_json + "\xEE\x80\x80\"}"},
      {"a: &x \"" + nel + "\"\nb: [*x, *x]", "{\"a\":\"" + nel_json + "\",\"b\":[\"" + nel_json + "\",\"" + nel_json + "\"]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_json(read(c.text)), c.json) << c.text;
  const Node doc = read("a: x" + ls + "y\nb: 1\n");
  EXPECT_EQ(doc.get("b")->meta->position, (Position{2, 1}));
  auto r = yaml::parse("\"" + nel + "\": 1\n\"" + nel + "\": 2");
  expect_error(r, Format::Yaml, "duplicate key `\\u0085`", Position{2, 1}, "repeated NEL key");
}

// flow(2) gives "[[]]". Bracket number n stands at column n, so the 513th, the first one too deep,
// is at column 513.
std::string flow(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string laughs() {
  std::string text = "a0: &a0 [\"lol\"]\n";
  for (int i = 1; i <= 9; ++i) {
    text += fmt::format("a{}: &a{} [", i, i);
    for (int k = 0; k < 10; ++k) text += fmt::format("{}*a{}", k ? ", " : "", i - 1);
    text += "]\n";
  }
  return text;
}

// Few nodes but much text: each alias repeats a 1 MiB string, so the size limit is met long before
// the node limit. Aliases start at column 5 and are four columns apart, which makes the expected
// column 257 the 64th of the 70.
std::string big_strings() {
  std::string text = "s: &s \"" + std::string(1 << 20, 'x') + "\"\nl: [";
  for (int k = 0; k < 70; ++k) text += k ? ", *s" : "*s";
  return text + "]\n";
}

std::string deep_aliases() {
  // Each anchor nests 300 levels around the previous alias: written out, no
  // collection is deeper than 301, but the copies would nest without bound.
  std::string text = "a0: &a0 1\n";
  // a1 wraps a plain number and fits. In a2 the alias sits below 300 brackets and brings 300 more
  // levels, past 512. The eight characters of "a2: &a2 " and those brackets put the alias at
  // column 309, where the error is expected.
  for (int i = 1; i <= 4; ++i) {
    text += fmt::format("a{}: &a{} ", i, i) + std::string(300, '[') + fmt::format("*a{}", i - 1) +
            std::string(300, ']') + "\n";
  }
  return text;
}

TEST(DataYaml, Errors) {
  struct Case {
    std::string text;
    std::string message;
    Position position;
  };
  const Case cases[] = {
      {"a: 1\na: 2", "duplicate key `a`", {2, 1}},
      {"1: x\n\"1\": y", "duplicate key `1`", {2, 1}},
      {"a: &x [1, *x]", "alias `*x` refers to its own anchor (recursive data)", {1, 11}},
      {"a: *nope", "found undefined alias `*nope`", {1, 4}},
      {flow(513), "nesting deeper than 512 levels", {1, 513}},
      {laughs(), "aliases expand to more than 1000000 nodes", {7, 20}},
      {big_strings(), "aliases expand to more than 64 MiB", {2, 257}},
      {deep_aliases(), "nesting deeper than 512 levels", {3, 309}},
      // A construct found unfinished names where it began.
      {"a: [1", "did not find expected ',' or ']' (while parsing a flow sequence at line 1, column 4)", {2, 1}},
      {"x: 1\ny: \"open\nz: 2\n", "found unexpected end of stream (while scanning a quoted scalar at line 2, column 4)",
       {4, 1}},
      {"a:\n\tb: 1", "found character that cannot start any token (YAML is indented with spaces, not tabs)", {2, 1}},
      {"Ã©Ã©: 1\nb: \"Ã©\"\n\t- y", "found character that cannot start any token (YAML is indented with spaces, not tabs)",
       {3, 1}},
      {"a: @x", "found character that cannot start any token", {1, 4}},
      {"a: 1\n b: 2", "mapping values are not allowed in this context", {2, 3}},
      {"a: \xff", "invalid leading UTF-8 octet", {1, 4}},
      {"\xFF\xFE" "a: 1", "invalid leading UTF-8 octet", {1, 1}},
  };
  for (const Case& c : cases) {
    auto r = yaml::parse(c.text);
    // The label is cut to 60 characters, as one of the texts is over 1 MiB long.
    expect_error(r, Format::Yaml, c.message, c.position, c.text.substr(0, 60));
  }
  // Exactly 512 levels are still accepted, the other side of the 513 row.
  EXPECT_TRUE(yaml::parse(flow(512)).ok());
  // 1 and 1.0 are equal as numbers but differ as text, so they are two keys.
  EXPECT_TRUE(yaml::parse("1: x\n1.0: y").ok());
}

TEST(DataYaml, LooksLike) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  // The guess is stricter than parse: "a: 1" and "- a\n- b" are valid YAML but are turned down.
  // The accepted rows have two top-level keys, each with its colon followed by a space or the
  // line's end. Two such lines are not enough if the text breaks off, as in "b: [1", and a later
  // document that is a bare 3 also spoils the match.
  const Case cases[] = {
      {"a: 1\nb: 2", true},
      {"a: 1", false},
      {"- a\n- b", false},
      {"key:value\nx: 1", false},
      {"x: 1\nplain words", false},
      {"--- \na: 1\nb: [1", false},
      {"a: 1\n---\n3\n", false},
      {"# c\n%YAML 1.2\n---\nlist:\n  - 1\n- k: v\n", false},
      {"\"q k\": 1\nb:\n  - x\n", true},
      {"a: 1\r\nb: 2\r\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(yaml::looks_like(c.text), c.expected) << c.text;
}

}  // namespace yaml_test
}  // namespace vorn_ext::data
