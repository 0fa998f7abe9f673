/*
 * Checks the dotenv parser through the JSON form of what it reads, along with the comments and
 * positions kept beside the values. Both modes are covered: the lenient one accepts spaces around
 * `=` and in bare values, the strict one rejects them. The guess whether a text is dotenv at all
 * is tested last.
 */
#include "vorn_ext/data/dotenv.h"

#include <gtest/gtest.h>

#include "vorn_ext/data/support.h"

#include "vorn_ext/data/display.h"

namespace vorn_ext::data {
namespace {

// A failed parse is recorded with its text and message, then an empty Node is returned so that the
// remaining cases still run.
Node read(std::string_view text, bool strict = false) {
  auto r = dotenv::parse_with(text, strict);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().fmt());
  return r.ok() ? r.value() : Node();
}

TEST(DataDotenv, Assignments) {
  const Node doc = read("A=1\nexport B = two words  # note\nC=\"x\\ny\"\n");
  EXPECT_EQ(compact_json(doc), R"({"A":"1","B":"two words","C":"x\ny"})");
  EXPECT_EQ(doc.get("B")->meta->comment, "note");
  // The position is that of the name, not of the line: after `export ` the B stands in column 8.
  EXPECT_EQ(doc.get("B")->meta->position, (Position{2, 8}));
  EXPECT_EQ(doc.get("A")->meta->comment, std::nullopt);
}

TEST(DataDotenv, Values) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  // A `#` starts a comment only at the start of a bare value or after a blank. Escapes that double
  // quotes do not know, such as `\$`, keep their backslash. A repeated key takes the last value
  // but keeps its first place. CRLF is dropped as a line end and kept inside quotes.
  const Case cases[] = {
      {R"(E="a \$HOME \u0041")", R"({"E":"a \\$HOME \\u0041"})"},
      {"F=a#b", R"({"F":"a#b"})"},
      {"F=a #b", R"({"F":"a"})"},
      {"F=#b", R"({"F":""})"},
      {"G='a\\n\"b'", R"({"G":"a\\n\"b"})"},
      {"H=\"one\ntwo\"", R"({"H":"one\ntwo"})"},
      {"K=1\nJ=0\nK=2", R"({"K":"2","J":"0"})"},
      {"export=1", R"({"export":"1"})"},
      {"A=1\r\nB=\"q\"\r\nC=\"x\r\ny\"\r\n", R"({"A":"1","B":"q","C":"x\r\ny"})"},
      {"", "{}"},
      {"# only\n", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_json(read(c.text)), c.json) << c.text;
}

TEST(DataDotenv, Comments) {
  // Comment lines directly above a key belong to it; a blank line cuts the tie, so `gone` is lost.
  const Node doc = read("# one\n# two\nK=v\n\n# gone\n\nL=w # own\n");
  EXPECT_EQ(doc.get("K")->meta->comment, "one\ntwo");
  EXPECT_EQ(doc.get("L")->meta->comment, "own");
  EXPECT_EQ(read("F=#b").get("F")->meta->comment, "b");
  EXPECT_EQ(read("H=\"a\nb\"").get("H")->meta->position, (Position{1, 1}));
}

TEST(DataDotenv, Errors) {
  struct Case {
    std::string_view text;
    bool strict;
    std::string_view message;
    Position position;
  };
  // An unterminated quote is reported where it opens, not where the text ends. For `D='it''s'` the
  // first quoted part ends in column 6, so the error is in column 7.
  const Case cases[] = {
      {"D='it''s'", false, "unexpected text after the closing quote", {1, 7}},
      {"H=\"\\", false, "unterminated \" quote", {1, 3}},
      {"x=1\nS='abc", false, "unterminated ' quote", {2, 3}},
      {"1X=1", false, "expected a variable name (letters, digits, `_` and `.`, not starting with a digit)", {1, 1}},
      {"=1", false, "expected a variable name (letters, digits, `_` and `.`, not starting with a digit)", {1, 1}},
      {"X-Y=1", false, "expected `=` after `X`", {1, 2}},
      {"A = 1", true, "expected `=` after `A`", {1, 2}},
      {"A=two words", true, "unquoted value with spaces", {1, 1}},
      {"A=\xc3", false, "invalid UTF-8", {1, 3}},
  };
  for (const Case& c : cases) {
    auto r = dotenv::parse_with(c.text, c.strict);
    expect_error(r, Format::Dotenv, c.message, c.position, c.text);
  }
}

TEST(DataDotenv, LooksLike) {
  EXPECT_TRUE(dotenv::looks_like("A=\"two words\"\nB=1"));
  // The guess is as narrow as the strict mode on spaces, and it needs at least one assignment:
  // empty or comment-only text does not count.
  EXPECT_FALSE(dotenv::looks_like("A = 1"));
  EXPECT_FALSE(dotenv::looks_like("A=two words"));
  EXPECT_FALSE(dotenv::looks_like(""));
  EXPECT_FALSE(dotenv::looks_like("# c\n"));
}

}  // namespace
}  // namespace vorn_ext::data
