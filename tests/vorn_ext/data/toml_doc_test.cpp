/*
 * Parses short TOML texts and checks the resulting tree, the positions in node metadata and the
 * exact error for refused text. Trees are mostly compared as compact JSON, which shows structure,
 * key order and scalar forms in one string. Texts that must parse go through read, while the error
 * cases call the parser directly. Positions are line and column from 1, and columns count
 * characters, not bytes.
 */
#include "vorn_ext/data/toml_doc.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vorn_ext/data/display.h"
#include "vorn_ext/data/support.h"

namespace vorn_ext::data {
namespace toml_doc_test {

// A failed parse does not stop the test: it is recorded with its error, and the caller goes on
// with an empty Node.
Node read(std::string_view text) {
  auto r = toml_doc::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().fmt());
  return r.ok() ? r.value() : Node();
}

// Callers dereference the result unchecked, so the path must parse and name a node the document
// holds.
const Node* at(const Node& doc, std::string_view path) { return doc.at(Path::from_str(path).value()); }

TEST(DataToml, SourceOrderAndPositions) {
  EXPECT_EQ(compact_json(read("b = 1\na = 2")), R"({"b":1,"a":2})");
  const Node doc = read("[server]\nport = 8080\n");
  // A key's node is placed where the key starts, not at its value: column 1, though 8080 starts at
  // column 8.
  EXPECT_EQ(at(doc, "server.port")->meta->position, (Position{2, 1}));
  EXPECT_EQ(at(doc, "server")->meta->position, (Position{1, 2}));
  EXPECT_FALSE(doc.meta->position.has_value());
  const Node arr = read("x = [1,  2]");
  // Elements have no key, so each is placed at its own first character.
  EXPECT_EQ(at(arr, "x[0]")->meta->position, (Position{1, 6}));
  EXPECT_EQ(at(arr, "x[1]")->meta->position, (Position{1, 10}));
  EXPECT_EQ(at(arr, "x")->meta->position, (Position{1, 1}));
  // The three bytes of the byte order mark take up no column, so k stays at column 1.
  const Node bom = read("\xEF\xBB\xBFk = 1");
  EXPECT_EQ(at(bom, "k")->meta->position, (Position{1, 1}));
  // The tables of an array before its last are made as the next one starts,
  // nested arrays too, and keep their places and positions.
  const Node tables = read("[[a]]\nb = 1\n[[a.c]]\nd = 2\n[[a.c]]\n[[a]]\n[a.e]\nf = 3\n[[a]]\nx = 1\n[[z]]");
  EXPECT_EQ(compact_json(tables), R"({"a":[{"b":1,"c":[{"d":2},{}]},{"e":{"f":3}},{"x":1}],"z":[{}]})");
  EXPECT_EQ(at(tables, "a[0].c[1]")->meta->position, (Position{5, 1}));
  EXPECT_EQ(at(tables, "a[1].e.f")->meta->position, (Position{8, 1}));
  EXPECT_EQ(at(tables, "a[2]")->meta->position, (Position{9, 1}));
  EXPECT_EQ(at(tables, "a")->meta->position, (Position{1, 3}));
}

TEST(DataToml, Values) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  // In multiline strings a newline right after the opening quotes is dropped, a backslash at a
  // line's end swallows the break and the indent after it, and CRLF becomes LF. Of five quotes at
  // the end, two are content and three close the string. The key 3.14 is a dotted key, so 14 nests
  // under 3.
  const Case cases[] = {
      {"n = 9223372036854775807", R"({"n":9223372036854775807})"},
      {"n = 0xFFFFFFFFFFFFFFFF", R"({"n":18446744073709551615})"},
      {"n = 0o17\nm = 0b1010\nh = 0xdead_beef\nd = 1_000\np = +5\nq = -0", R"({"n":15,"m":10,"h":3735928559,"d":1000,"p":5,"q":0})"},
      {"f = 1.5\ng = -2e-2\nh = 6.626e-34\ni = 1_0.0_1", R"({"f":1.5,"g":-0.02,"h":6.626e-34,"i":10.01})"},
      {"s = \"a\\tb\\u00e9\\U0001F600\"", "{\"s\":\"a\\tb\xc3\xa9\xf0\x9f\x98\x80\"}"},
      {"s = 'C:\\path'", R"({"s":"C:\\path"})"},
      {"s = \"\"\"\nline\\\n    more \"\"quoted\"\"\"\"\"", R"({"s":"linemore \"\"quoted\"\""})"},
      {"s = '''\nraw\r\n''''", R"({"s":"raw\n'"})"},
      {"b = true\nc = false", R"({"b":true,"c":false})"},
      {"a = [1, 'x', [2], {k = 3},]\n", R"({"a":[1,"x",[2],{"k":3}]})"},
      {"a = [\n  1, # one\n  2\n]", R"({"a":[1,2]})"},
      // Commas and brackets in strings and comments are not the array's.
      {"a = [\"a,]\", 'b,[{', \"\"\"c,]\"\"\"\", '''d,''', # e,]\n  \"\\\",]\", [[], {}], 5]",
       R"({"a":["a,]","b,[{","c,]\"","d,","\",]",[[],{}],5]})"},
      {"a = [ ]\nb = [[1, [2, 3]], [4,],]", R"({"a":[],"b":[[1,[2,3]],[4]]})"},
      {"t = {x = 1, y.z = 2}", R"({"t":{"x":1,"y":{"z":2}}})"},
      {"a.b.c = 1\na.d = 2", R"({"a":{"b":{"c":1},"d":2}})"},
      {"[a.b]\nx = 1\n[a]\ny = 2", R"({"a":{"b":{"x":1},"y":2}})"},
      {"[[p]]\nn = 1\n[[p]]\nn = 2\n[p.q]\nz = 3", R"({"p":[{"n":1},{"n":2,"q":{"z":3}}]})"},
      {"\"quoted key\" = 1\n'lit' = 2\n3.14 = 'pi'", R"({"quoted key":1,"lit":2,"3":{"14":"pi"}})"},
      {"[empty]", R"({"empty":{}})"},
      {"a = 1 # comment\r\nb = 2\r\n", R"({"a":1,"b":2})"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_json(read(c.text)), c.json) << c.text;
  // JSON has no infinity or NaN, so these are read from the nodes; NaN is unequal even to itself
  // and needs isnan.
  const Node special = read("a = inf\nb = -inf\nc = nan\nd = +inf");
  EXPECT_EQ(*special.get("a")->value.as_float(), HUGE_VAL);
  EXPECT_EQ(*special.get("b")->value.as_float(), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(*special.get("c")->value.as_float()));
  EXPECT_EQ(special.get("b")->value.kind(), Value::Kind::Float);
  // The value is above the signed 64-bit maximum, so it is held as UInt, which its JSON digits
  // alone would not show.
  EXPECT_EQ(read("n = 0xFFFFFFFFFFFFFFFF").get("n")->value.kind(), Value::Kind::UInt);
}

TEST(DataToml, DateTimesKeepTheirText) {
  const Node doc = read(
      "d = 1979-05-27 07:32:00Z\nt = 07:32:00\nl = 1979-05-27\nf = 1979-05-27T00:32:00.999999-07:00\n"
      "x = 2000-02-29t10:00:00");
  struct Case {
    std::string_view key, text;
  };
  // The text is kept as written, including a space or lowercase t as separator, the fraction and
  // the offset.
  const Case cases[] = {{"d", "1979-05-27 07:32:00Z"},
                        {"t", "07:32:00"},
                        {"l", "1979-05-27"},
                        {"f", "1979-05-27T00:32:00.999999-07:00"},
                        {"x", "2000-02-29t10:00:00"}};
  for (const Case& c : cases) {
    const Node* n = doc.get(c.key);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->value.kind(), Value::Kind::DateTime) << c.key;
    EXPECT_EQ(n->value.as_datetime()->text, c.text);
  }
}

// The nth opening bracket stands at column 4 + n, so the 513th, the first past the limit, is
// reported at column 517.
std::string nested_arrays(std::size_t n) { return "a = " + std::string(n, '[') + std::string(n, ']'); }
// For 3 this gives [k.k.k]. The nth key stands at column 2n, which puts the 513th at column 1026.
std::string deep_header(std::size_t n) {
  std::string h = "[k";
  for (std::size_t i = 1; i < n; ++i) h += ".k";
  return h + "]";
}

TEST(DataToml, Errors) {
  // The text is owned rather than viewed because the nesting cases come from temporaries that do
  // not outlive the array's initialization.
  struct Case {
    std::string text;
    std::string message;
    Position position;
  };
  // A bad number or an unterminated string is reported at its start, a bad escape at its backslash
  // and a repeated key at its second use. A tab inside a string is accepted and counts as one
  // column.
  const Case cases[] = {
      {"n = 18446744073709551616", "integer out of range", {1, 5}},
      {"n = -9223372036854775809", "integer out of range", {1, 5}},
      {"a = 1\na = 2", "duplicate key `a`", {2, 1}},
      {"[a]\n[a]", "table `[a]` is defined more than once", {2, 2}},
      {"a.b = 1\n[a]", "table `[a]` is defined more than once", {2, 2}},
      {"a = {x = 1}\na.y = 2", "cannot add keys to the inline table `a`", {2, 1}},
      {"a = [1]\n[[a]]", "key `a` is already defined and is not an array of tables", {2, 3}},
      {"[]", "expected a key", {1, 2}},
      {"a = ", "expected a value", {1, 5}},
      {"a 1", "expected `=` after a key", {1, 3}},
      {"a = 1 b = 2", "expected a newline after a key/value pair", {1, 7}},
      {"a = 01", "invalid number", {1, 5}},
      {"a = 1__0", "invalid number", {1, 5}},
      {"a = +0x1", "invalid number", {1, 5}},
      {"a = 1.", "invalid number", {1, 5}},
      {"a = yes", "expected a value, found `yes` (strings are written in quotes)", {1, 5}},
      {"a = True", "expected a value, found `True` (strings are written in quotes)", {1, 5}},
      {"a = [1, localhost.x]", "expected a value, found `localhost.x` (strings are written in quotes)", {1, 9}},
      {"a = -", "expected a value, found `-` (strings are written in quotes)", {1, 5}},
      {"a = .5", "invalid number", {1, 5}},
      {"a = 1979-13-01", "invalid date-time", {1, 5}},
      {"a = 2001-02-29", "invalid date-time", {1, 5}},
      {"a = \"abc", "unterminated string", {1, 5}},
      {"a = \"a\\qb\"", "invalid escape sequence", {1, 7}},
      {"a = \"\\uD800\"", "invalid unicode escape", {1, 6}},
      {"a = \"x\ty\x01\"", "control character in a string", {1, 9}},
      {"a = 1 # \x01", "control character in a comment", {1, 9}},
      {"a = {x = 1,}", "trailing comma in an inline table", {1, 12}},
      {"a = [1 2]", "expected `,` or `]` in the array that begins at line 1, column 5", {1, 8}},
      // An array left open is found on a later line; the message names where it began.
      {"x = 1\n\"\u00e9\" = [\n  \"a\",\n  \"b\"\n\n[tool]\n", "expected `,` or `]` in the array that begins at line 2, column 7",
       {6, 1}},
      {"a = {\n b = 1 }", "expected a key: an inline table is written on one line", {1, 6}},
      {"a = 1\rb = 2", "carriage return without a line feed", {1, 6}},
      {"a = '\xff'", "invalid UTF-8", {1, 6}},
      {nested_arrays(513), "nesting deeper than 512 levels", {1, 517}},
      {deep_header(513), "nesting deeper than 512 levels", {1, 1026}},
  };
  for (const Case& c : cases) {
    auto r = toml_doc::parse(c.text);
    // The label is cut because the nesting texts run past a thousand characters.
    expect_error(r, Format::Toml, c.message, c.position, c.text.substr(0, 60));
  }
  EXPECT_TRUE(toml_doc::parse(nested_arrays(512)).ok());
  EXPECT_TRUE(toml_doc::parse(deep_header(512)).ok());
}

// Empty text and comments alone are valid TOML but give false, as does [], which as a header lacks
// its key.
TEST(DataToml, LooksLike) {
  EXPECT_TRUE(toml_doc::looks_like("a = 1"));
  EXPECT_TRUE(toml_doc::looks_like("[empty]"));
  EXPECT_FALSE(toml_doc::looks_like(""));
  EXPECT_FALSE(toml_doc::looks_like("# only comments\n"));
  EXPECT_FALSE(toml_doc::looks_like("[]"));
}

}  // namespace toml_doc_test
}  // namespace vorn_ext::data
